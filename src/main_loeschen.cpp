#include "main_loeschen.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "baum_index.h"
#include "schutz.h"
#include "system_papierkorb.h"
#include "system_shell.h"

Pruefergebnis loesch_pruefung(const Baum& baum, const std::vector<uint32_t>& ids) {
  const std::unordered_set<uint32_t> aufgelistet(ids.begin(), ids.end());
  std::unordered_set<uint32_t> gesehen;
  Pruefergebnis ergebnis;
  const auto& tabelle = baum.knoten;
  Korbgrenzen grenzen;
  for (uint32_t id : ids) {
    if (id >= tabelle.size() || (tabelle[id].flags & GELOESCHT)) continue;
    if (!gesehen.insert(id).second) continue;
    bool abgedeckt = false;
    for (uint32_t e = tabelle[id].eltern; e < tabelle.size() && !abgedeckt; e = tabelle[e].eltern)
      abgedeckt = aufgelistet.contains(e);
    if (abgedeckt) continue;

    uint8_t code = knoten_schutz(tabelle, id);
    if (code != SCHUTZ_FREI) {
      ergebnis.gesperrt.push_back({id, knoten_name(baum, id), std::string(schutz_schluessel(code)), std::nullopt});
      continue;
    }
    const Korbvolumen& volumen = grenzen.fuer(knoten_pfad(baum, id));
    if (auto grund = volumen.pruefen(tabelle[id].groesse)) {
      ergebnis.gesperrt.push_back({id, knoten_name(baum, id), std::string(*grund), volumen.max().value_or(0)});
      continue;
    }
    ergebnis.summe += wirksame_groesse(tabelle[id]);
    ergebnis.dateien += tabelle[id].dateien;
    ergebnis.ok.push_back(zeile_bauen(baum, id, true));
  }
  return ergebnis;
}

Antwort loeschen_pruefen(Zustand& z, const std::vector<uint32_t>& ids, std::optional<uint64_t> lauf) {
  auto zugriff = z.aktueller_baum.lesen();
  if (const char* fehler = zugriff.fehler()) return Antwort::fehler(fehler);
  if (lauf && *lauf != zugriff.auftrag_nr()) return Antwort::fehler("anderer_baum");
  Pruefergebnis ergebnis = loesch_pruefung(zugriff.baum(), ids);
  zugriff.freigeben();

  JsonText json;
  json.objekt_anfang();
  zeilen_schreiben(json, "ok", ergebnis.ok);
  json.schluessel("gesperrt").liste_anfang();
  for (const Sperre& s : ergebnis.gesperrt) {
    json.objekt_anfang().feld("grund", s.grund).feld("id", s.id);
    if (s.max) json.feld("max", *s.max);
    json.feld("name", s.name).objekt_ende();
  }
  json.liste_ende();
  json.feld("summe", ergebnis.summe).feld("dateien", ergebnis.dateien).objekt_ende();
  return Antwort::text(json.nehmen());
}

void knoten_entfernen(Baum& baum, uint32_t id) {
  auto& tabelle = baum.knoten;
  if (id == 0 || id >= tabelle.size()) return;
  Knoten& e = tabelle[id];
  const bool zaehlt = (e.flags & ZAEHLT_NICHTS) == 0;
  const uint64_t groesse = zaehlt ? e.groesse : 0, belegt = zaehlt ? e.belegt : 0;
  const uint32_t dateien = e.dateien;
  const uint32_t p = e.eltern;

  if (p < tabelle.size()) {
    if (tabelle[p].erstes_kind == id) {
      tabelle[p].erstes_kind = e.naechstes;
    } else {
      for (uint32_t k = tabelle[p].erstes_kind; k < tabelle.size(); k = tabelle[k].naechstes) {
        if (tabelle[k].naechstes == id) {
          tabelle[k].naechstes = e.naechstes;
          break;
        }
      }
    }
  }

  // The entry and everything below it; children always have larger ids than their parent.
  std::vector<uint32_t> offen{id};
  while (!offen.empty()) {
    uint32_t k = offen.back();
    offen.pop_back();
    dateiindex_entfernen(baum, k);
    tabelle[k].flags |= GELOESCHT;
    for (uint32_t kind : kinder_von(tabelle, k))
      if (kind > k) offen.push_back(kind);
  }

  for (uint32_t a = p; a < tabelle.size(); a = tabelle[a].eltern) {
    Knoten& vorfahr = tabelle[a];
    vorfahr.groesse -= std::min(vorfahr.groesse, groesse);
    vorfahr.belegt -= std::min(vorfahr.belegt, belegt);
    vorfahr.dateien -= std::min(vorfahr.dateien, dateien);
  }
  std::vector<uint32_t> kinder;
  for (uint32_t a = p; a < tabelle.size(); a = tabelle[a].eltern) {
    kinder.assign(kinder_von(tabelle, a).begin(), kinder_von(tabelle, a).end());
    if (kinder.empty()) continue;
    nach_groesse_sortieren(kinder, tabelle);
    tabelle[a].erstes_kind = kinder.front();
    for (size_t i = 0; i + 1 < kinder.size(); ++i) tabelle[kinder[i]].naechstes = kinder[i + 1];
    tabelle[kinder.back()].naechstes = KEIN_KNOTEN;
  }
}

namespace {

nlohmann::json loesch_fehler(const std::string& name, std::string_view grund) {
  return {{"grund", grund}, {"name", name}};
}

// Whether the file is on disk as the duplicate search recorded it.
bool unveraendert(const Baum& baum, const Erfasst& erfasst, uint32_t id) {
  auto erfasst_it = erfasst.find(id);
  if (erfasst_it == erfasst.end()) return false;
  auto stand = datei_stand(knoten_pfad(baum, id));
  return stand && *stand == erfasst_it->second;
}

// The duplicate rules: a selected copy may go only when it is unchanged and another copy of its
// group remains unchanged on disk. Returns the ids that may go, in the order of `zu_loeschen`.
std::vector<uint32_t> duplikat_regeln(const Baum& baum, const DupErgebnis& dup,
                                      const std::vector<uint32_t>& zu_loeschen, nlohmann::json& fehler) {
  const std::unordered_set<uint32_t> gewaehlt(zu_loeschen.begin(), zu_loeschen.end());
  std::unordered_set<uint32_t> erlaubt;
  const auto& tabelle = baum.knoten;
  for (const DupGruppe& gruppe : dup.gruppen) {
    if (gewaehlt.empty()) break;
    std::vector<uint32_t> ausgewaehlt;
    for (uint32_t id : gruppe.ids)
      if (gewaehlt.contains(id)) ausgewaehlt.push_back(id);
    if (ausgewaehlt.empty()) continue;
    // A member of an older tree is never used as an index: it does not count as a copy.
    bool bleibt = false;
    for (uint32_t id : gruppe.ids) {
      if (gewaehlt.contains(id) || id >= tabelle.size() || (tabelle[id].flags & GELOESCHT)) continue;
      if (unveraendert(baum, dup.erfasst, id)) {
        bleibt = true;
        break;
      }
    }
    for (uint32_t id : ausgewaehlt) {
      bool gleich = unveraendert(baum, dup.erfasst, id);
      if (bleibt && gleich)
        erlaubt.insert(id);
      else
        fehler.push_back(loesch_fehler(knoten_name(baum, id), bleibt ? "geaendert" : "letzte_kopie"));
    }
  }
  std::vector<uint32_t> uebrig;
  for (uint32_t id : zu_loeschen)
    if (erlaubt.contains(id)) uebrig.push_back(id);
  return uebrig;
}

// A broken tree lock is no reason key here but a fatal error of the task.
constexpr const char* GEBROCHEN = "loeschen: the lock of the entry tree is broken";

}  // namespace

Antwort loeschung_eintragen(Zustand& z, uint64_t lauf, const std::vector<Loeschposten>& posten,
                            const PapierkorbErgebnis& korb, nlohmann::json fehler) {
  uint64_t entfernt = 0, groesse = 0;
  {
    auto schreiben = z.aktueller_baum.schreiben();
    if (schreiben.gebrochen()) throw std::runtime_error(GEBROCHEN);
    std::optional<Baum>& baum = schreiben.baum();
    if (!baum) return Antwort::fehler("kein_baum");
    // A scan that finished meanwhile already shows the disk as it is now; its ids are others.
    const bool derselbe = schreiben.auftrag_nr() == lauf;
    for (size_t i = 0; i < std::min(posten.size(), korb.geloescht.size()); ++i) {
      const Loeschposten& p = posten[i];
      if (!korb.geloescht[i]) {
        fehler.push_back(loesch_fehler(p.name, "nicht_moeglich"));
        continue;
      }
      if (derselbe && p.id != 0 && !(baum->knoten[p.id].flags & GELOESCHT)) knoten_entfernen(*baum, p.id);
      ++entfernt;
      groesse += p.groesse;
    }
  }
  return Antwort::wert(
      {{"abgebrochen", korb.abgebrochen}, {"entfernt", entfernt}, {"fehler", fehler}, {"groesse", groesse}});
}

boost::asio::awaitable<Antwort> loeschen(Anwendung& app, std::vector<uint32_t> ids, bool duplikate,
                                         std::optional<uint64_t> lauf) {
  Zustand& z = app.zustand;
  nlohmann::json fehler = nlohmann::json::array();
  std::vector<Loeschposten> posten;
  uint64_t gelesen = 0;
  {
    auto zugriff = z.aktueller_baum.lesen();
    if (const char* grund = zugriff.fehler()) {
      if (std::string_view(grund) == "baum") throw std::runtime_error(GEBROCHEN);
      co_return Antwort::fehler(grund);
    }
    if (lauf && *lauf != zugriff.auftrag_nr()) co_return Antwort::fehler("anderer_baum");
    const Baum& baum = zugriff.baum();
    gelesen = zugriff.auftrag_nr();
    Pruefergebnis pruefung = loesch_pruefung(baum, ids);
    for (const Sperre& s : pruefung.gesperrt) fehler.push_back(loesch_fehler(s.name, s.grund));
    std::vector<uint32_t> zu_loeschen;
    for (const Zeile& zeile : pruefung.ok) zu_loeschen.push_back(zeile.id);
    if (duplikate) {
      auto dup = z.dup_ergebnis.sperren();
      if (!dup->has_value()) co_return Antwort::fehler("keine_duplikate");
      zu_loeschen = duplikat_regeln(baum, **dup, zu_loeschen, fehler);
    }
    for (uint32_t id : zu_loeschen)
      posten.push_back({knoten_pfad(baum, id), id, wirksame_groesse(baum.knoten[id]), knoten_name(baum, id)});
  }

  PapierkorbErgebnis korb;
  if (!posten.empty()) {
    std::vector<std::u16string> pfade;
    pfade.reserve(posten.size());
    for (const auto& p : posten) pfade.push_back(p.pfad);
    const uintptr_t fenster = z.fenster;
    // The closure captures only plain values: GCC 12 destroys a coroutine's copied closure
    // parameter wrongly when it owns memory; the paths live in this frame while it waits.
    auto* liste = &pfade;
    try {
      korb = co_await blockierend(app.laufzeit, [liste, fenster] { return in_papierkorb(std::move(*liste), fenster); });
    } catch (const std::exception& e) {
      co_return Antwort::fehler(std::string("Papierkorb-Aufgabe fehlgeschlagen: ") + e.what());
    }
  }

  co_return loeschung_eintragen(z, gelesen, posten, korb, std::move(fehler));
}
