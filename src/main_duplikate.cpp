#include "main_duplikate.h"

#include <chrono>
#include <thread>

#include "main_zeile.h"

namespace {

void melden(Anwendung& app, const char* art) { app.ereignis("duplikate", {{"art", art}}); }

}  // namespace

void dup_fortschritt_melden(Anwendung& app, const DupFertig& dup_fertig, const std::shared_ptr<DupAuftrag>& auftrag) {
  while (!dup_fertig->load() && !auftrag->abbruch.load()) {
    unsigned stufe = auftrag->stufe.load();
    uint64_t erledigt = auftrag->erledigt.load();
    uint64_t gesamt = auftrag->gesamt.load();
    app.ereignis("duplikate", {{"art", "fortschritt"}, {"stufe", stufe}, {"erledigt", erledigt}, {"gesamt", gesamt}});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
}

void dup_auftrag_ausfuehren(Anwendung& app, std::vector<Kandidat> kandidaten, uint64_t cloud,
                            const std::shared_ptr<DupAuftrag>& auftrag, const DupFertig& dup_fertig, Erfasst erfasst) {
  auto antwort = duplikate_finden(std::move(kandidaten), cloud, *auftrag);
  dup_fertig->store(true);
  const char* art;
  {
    auto aktuell = app.zustand.dup_auftrag.sperren();
    if (*aktuell != auftrag) return;  // superseded: ends silently
    if (auto* fehler = std::get_if<std::string>(&antwort)) {
      art = *fehler == "abgebrochen" ? "abgebrochen" : "fehler";
    } else if (auftrag->baum_ersetzt.load()) {
      // The ids belong to a tree that a scan has replaced since.
      art = "abgebrochen";
    } else {
      DupErgebnis ergebnis = std::get<DupErgebnis>(std::move(antwort));
      ergebnis.erfasst = std::move(erfasst);
      *app.zustand.dup_ergebnis.sperren() = std::move(ergebnis);
      art = "fertig";
    }
  }
  melden(app, art);
}

Antwort duplikate_starten(Anwendung& app, uint64_t min) {
  Zustand& z = app.zustand;
  auto auftrag = std::make_shared<DupAuftrag>();
  KandidatenAuswahl auswahl;
  {
    auto zugriff = z.aktueller_baum.lesen();
    if (const char* fehler = zugriff.fehler()) return Antwort::fehler(fehler);
    auswahl = kandidaten_sammeln(zugriff.baum(), min);
    // Made current before the tree lock is released: a scan that replaces the tree after this
    // point finds this search and marks it (duplikate_verwerfen).
    auto aktuell = z.dup_auftrag.sperren();
    if (*aktuell) (*aktuell)->abbruch.store(true);
    *aktuell = auftrag;
  }
  Erfasst erfasst;
  erfasst.reserve(auswahl.kandidaten.size());
  for (const Kandidat& k : auswahl.kandidaten) erfasst.emplace(k.id, std::pair(k.groesse, k.zeit));
  auto dup_fertig = std::make_shared<std::atomic<bool>>(false);
  app.laufzeit.faden_starten([&app, dup_fertig, auftrag] { dup_fortschritt_melden(app, dup_fertig, auftrag); });
  app.laufzeit.faden_starten([&app, auswahl = std::move(auswahl), auftrag, dup_fertig,
                              erfasst = std::move(erfasst)]() mutable {
    dup_auftrag_ausfuehren(app, std::move(auswahl.kandidaten), auswahl.cloud, auftrag, dup_fertig, std::move(erfasst));
  });
  return Antwort::wert(nullptr);
}

Antwort duplikate_abbrechen(Zustand& z) {
  auto aktuell = z.dup_auftrag.sperren();
  if (*aktuell) (*aktuell)->abbruch.store(true);
  return Antwort::wert(nullptr);
}

Antwort duplikate(Zustand& z) {
  auto zugriff = z.aktueller_baum.lesen();
  auto gespeichert = z.dup_ergebnis.sperren();
  if (!*gespeichert) return Antwort::wert(nullptr);
  if (const char* fehler = zugriff.fehler()) return Antwort::fehler(fehler);
  const Baum& baum = zugriff.baum();
  const DupErgebnis& ergebnis = **gespeichert;
  nlohmann::json gruppen = nlohmann::json::array();
  uint64_t verschwendet = 0;
  for (const DupGruppe& g : ergebnis.gruppen) {
    nlohmann::json zeilen = nlohmann::json::array();
    // Removed copies are left out, and so is an id outside this tree's table.
    for (uint32_t id : g.ids)
      if (id < baum.knoten.size() && !(baum.knoten[id].flags & GELOESCHT))
        zeilen.push_back(zeile_als_wert(zeile_bauen(baum, id, true)));
    if (zeilen.size() < 2) continue;
    verschwendet += uint64_t(zeilen.size() - 1) * g.groesse;
    gruppen.push_back({{"groesse", g.groesse}, {"zeilen", std::move(zeilen)}});
  }
  return Antwort::wert({{"gruppen", std::move(gruppen)},
                        {"verschwendet", verschwendet},
                        {"verglichen", ergebnis.verglichen},
                        {"nicht_lesbar", ergebnis.nicht_lesbar},
                        {"cloud", ergebnis.cloud}});
}

void duplikate_verwerfen(Zustand& z) {
  {
    auto aktuell = z.dup_auftrag.sperren();
    if (*aktuell) {
      (*aktuell)->baum_ersetzt.store(true);
      (*aktuell)->abbruch.store(true);
    }
  }
  z.dup_ergebnis.sperren()->reset();
}
