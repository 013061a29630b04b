#include "main_suchen.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "main_duplikate.h"
#include "schutz.h"
#include "suche.h"
#include "system_pfade.h"
#include "typen.h"
#include "win32.h"

namespace {

constexpr auto FORTSCHRITT_TAKT = std::chrono::milliseconds(125);

bool ist_aktuell(Zustand& z, const Auftrag& auftrag) {
  auto gemeldet = z.suchauftrag.sperren();
  return *gemeldet && (*gemeldet)->nr == auftrag.nr;
}

std::u16string mit_nul(std::string_view text) {
  std::u16string breit = text_zu_utf16(text);
  breit.push_back(u'\0');
  return breit;
}

// Stores a finished tree with the number of the job that made it and its information; drops
// the duplicate result of the old tree and keeps a search still running on the old tree from
// storing its result for the new one.
void ergebnis_ablegen(Zustand& z, Baum baum, uint64_t nr, SuchInfo info) {
  std::optional<Baum> alt;
  {
    auto schreiben = z.aktueller_baum.schreiben();
    if (schreiben.gebrochen()) throw std::runtime_error("the lock of the entry tree is broken");
    alt = std::exchange(schreiben.baum(), std::move(baum));
    schreiben.auftrag_nr() = nr;
    duplikate_verwerfen(z);
  }
  alt.reset();  // the old tree is freed outside the lock
  *z.suchinfo.sperren() = std::move(info);
}

// Sets the phase "fertig" and wakes the progress thread, which then ends without an event.
void auftrag_beenden(Auftrag& auftrag) {
  *auftrag.phase.sperren() = "fertig";
  std::lock_guard sperre(auftrag.ende_sperre);
  auftrag.beendet = true;
  auftrag.ende_signal.notify_all();
}

}  // namespace

double sekunden_seit(std::chrono::steady_clock::time_point beginn) {
  auto jetzt = std::chrono::steady_clock::now();
  if (jetzt < beginn) return 0.0;
  return std::chrono::duration<double>(jetzt - beginn).count();
}

Antwort suchen(Anwendung& app, const std::string& ziel, bool unterordner, bool schnell) {
  Zustand& z = app.zustand;
  std::shared_ptr<Auftrag> vorher = std::exchange(*z.suchauftrag.sperren(), nullptr);
  if (vorher) vorher->zaehler->abbruch.store(true);

  // A folder, or a link that leads to one (its attributes show the folder it leads to). A NUL
  // would end the path early for every call that takes it, so such names never get that far.
  const std::string normal = ziel_normalisieren(ziel);
  if (!namen_erlaubt(normal)) return Antwort::fehler("kein_ordner");
  std::u16string pfad = langer_pfad(text_zu_utf16(normal));
  DWORD attribute = GetFileAttributesW(pfad.c_str());
  if (attribute == INVALID_FILE_ATTRIBUTES || !(attribute & FILE_ATTRIBUTE_DIRECTORY))
    return Antwort::fehler("kein_ordner");

  auto auftrag = std::make_shared<Auftrag>();
  auftrag->nr = z.suche_nr.fetch_add(1) + 1;
  auftrag->zaehler = std::make_shared<Fortschritt>();
  auftrag->beginn = std::chrono::steady_clock::now();
  *z.suchauftrag.sperren() = auftrag;
  const uintptr_t fenster = z.fenster;

  app.laufzeit.faden_starten([&app, auftrag] { fortschritt_melder(app, auftrag); });
  app.laufzeit.faden_starten([&app, normal, auftrag, fenster, schnell, unterordner] {
    suchlauf(app, normal, auftrag, fenster, schnell, unterordner);
  });
  return Antwort::wert(auftrag->nr);
}

namespace {

void suchlauf_ausfuehren(Anwendung& app, const std::string& normal, const std::shared_ptr<Auftrag>& auftrag,
                         uintptr_t fenster, bool schnell, bool unterordner) {
  Zustand& z = app.zustand;
  const bool laufwerkswurzel = normal.size() == 3 && normal[1] == ':' && normal[2] == '\\';
  const std::vector<Laufwerk> laufwerke = laufwerke_ermitteln();

  std::string hinweis;
  std::optional<SuchErgebnis> ergebnis;
  if (schnell && unterordner && laufwerkswurzel) {
    auto ausgang = schnellmodus(app, *auftrag, normal, laufwerke, fenster);
    if (auto* text = std::get_if<std::string>(&ausgang); text && *text != "abgebrochen")
      hinweis = std::move(*text);
    else
      ergebnis = std::move(ausgang);
  }
  if (!ergebnis) {
    *auftrag->phase.sperren() = "normal";
    ergebnis = durchsuchen(normal, unterordner, *auftrag->zaehler, schutzliste());
  }

  const bool aktuell = ist_aktuell(z, *auftrag);
  auftrag_beenden(*auftrag);
  if (!aktuell) return;

  if (Baum* baum = std::get_if<Baum>(&*ergebnis)) {
    ULARGE_INTEGER gesamt{}, frei{};
    std::u16string wurzel = mit_nul(normal);
    if (!GetDiskFreeSpaceExW(wurzel.c_str(), nullptr, &gesamt, &frei)) gesamt.QuadPart = frei.QuadPart = 0;
    SuchInfo info{.ziel = normal,
                  .modus = baum->aus_mft ? "schnell" : "normal",
                  .hinweis = hinweis,
                  .sekunden = sekunden_seit(auftrag->beginn),
                  .laufwerk_gesamt = gesamt.QuadPart,
                  .laufwerk_frei = frei.QuadPart,
                  .unterordner = unterordner};
    ergebnis_ablegen(z, std::move(*baum), auftrag->nr, std::move(info));
    app.ereignis("suche", {{"art", "fertig"}, {"nr", auftrag->nr}});
  } else {
    const std::string& grund = std::get<std::string>(*ergebnis);
    app.ereignis("suche",
                 {{"art", grund == "abgebrochen" ? "abgebrochen" : "fehler"}, {"grund", grund}, {"nr", auftrag->nr}});
  }
}

}  // namespace

void suchlauf(Anwendung& app, const std::string& normal, const std::shared_ptr<Auftrag>& auftrag, uintptr_t fenster,
              bool schnell, bool unterordner) {
  try {
    suchlauf_ausfuehren(app, normal, auftrag, fenster, schnell, unterordner);
  } catch (const std::exception& e) {
    // A job that fails on its way still ends: its progress thread stops, and the page hears of
    // the failure instead of waiting for a scan that will never finish.
    const bool aktuell = ist_aktuell(app.zustand, *auftrag);
    auftrag_beenden(*auftrag);
    if (aktuell) app.ereignis("suche", {{"art", "fehler"}, {"grund", e.what()}, {"nr", auftrag->nr}});
  }
}

void fortschritt_melder(Anwendung& app, std::shared_ptr<Auftrag> auftrag) {
  Fortschritt& f = *auftrag->zaehler;
  while (true) {
    {
      std::unique_lock sperre(auftrag->ende_sperre);
      auftrag->ende_signal.wait_for(sperre, FORTSCHRITT_TAKT, [&] { return auftrag->beendet; });
    }
    const bool aktuell = ist_aktuell(app.zustand, *auftrag);
    const std::string phase(*auftrag->phase.sperren());
    if (!aktuell || phase == "fertig") return;
    {
      auto stand = auftrag->stand_datei.sperren();
      if (*stand) helfer_stand_lesen(**stand, f);
    }
    std::string aktuell_text;
    {
      std::lock_guard sperre(f.aktuell_sperre);
      aktuell_text = f.aktuell;
    }
    app.ereignis("suche", {{"art", "fortschritt"},
                           {"nr", auftrag->nr},
                           {"phase", phase},
                           {"dateien", f.dateien.load()},
                           {"ordner", f.ordner.load()},
                           {"bytes", f.bytes.load()},
                           {"gelesen", f.gelesen.load()},
                           {"gesamt", f.gesamt.load()},
                           {"aktuell", aktuell_text},
                           {"sekunden", sekunden_seit(auftrag->beginn)}});
  }
}

Antwort abbrechen(Zustand& z) {
  auto gemeldet = z.suchauftrag.sperren();
  if (*gemeldet) (*gemeldet)->zaehler->abbruch.store(true);
  return Antwort::wert(nullptr);
}

Antwort laufwerke() { return Antwort::text(laufwerke_json(laufwerke_ermitteln())); }
