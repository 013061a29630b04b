#include "main_groesste.h"

#include <algorithm>
#include <map>
#include <vector>

#include "main_zeile.h"
#include "typen.h"
#include "win32.h"

constexpr uint64_t TICKS_1970 = 116'444'736'000'000'000;
constexpr uint64_t TICKS_730_TAGE = 630'720'000'000'000;

uint64_t alters_grenze(uint64_t jetzt) {
  if (jetzt < TICKS_1970) return TICKS_1970 - TICKS_730_TAGE;
  uint64_t ms = jetzt - jetzt % 10'000;
  return ms > TICKS_730_TAGE ? ms - TICKS_730_TAGE : 0;
}

static uint8_t art_code(const std::optional<std::string>& art) {
  if (!art) return 0;
  for (uint8_t code = ART_VIDEO; code <= ART_SONST; ++code)
    if (art_schluessel(code) == *art) return code;
  return 0;
}

Antwort groesste(Zustand& z, const std::optional<std::string>& art, bool alt, bool alle) {
  FILETIME jetzt_ft{};
  GetSystemTimePreciseAsFileTime(&jetzt_ft);
  const uint64_t grenze = alters_grenze((uint64_t{jetzt_ft.dwHighDateTime} << 32) | jetzt_ft.dwLowDateTime);
  const uint8_t filter = art_code(art);

  auto zugriff = z.aktueller_baum.lesen();
  if (const char* fehler = zugriff.fehler()) return Antwort::fehler(fehler);
  const Baum& baum = zugriff.baum();

  Umfang je_art[ART_SONST + 1]{};  // index: kind code; the eight kinds are 1 to 8
  Umfang gesamt;
  // Size and id side by side, so that the selection below reads no entry of the tree.
  std::vector<std::pair<uint64_t, uint32_t>> kandidaten;
  const auto& tabelle = baum.knoten;
  for (uint32_t id = 0; id < tabelle.size(); ++id) {
    const Knoten& k = tabelle[id];
    if (k.flags & (ORDNER | GELOESCHT | ZAEHLT_NICHTS)) continue;
    if (!alle && k.schutz != 0) continue;
    if (alt && !(k.zeit < grenze)) continue;
    Umfang& u = je_art[k.art <= ART_SONST ? k.art : 0];
    ++u.anzahl;
    u.groesse += k.groesse;
    ++gesamt.anzahl;
    gesamt.groesse += k.groesse;
    if (filter == 0 || k.art == filter) kandidaten.emplace_back(k.groesse, id);
  }

  // Largest first; equal sizes in ascending id order, with or without the selection.
  auto vor = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
  if (kandidaten.size() > GROESSTE_HOECHSTENS) {
    std::nth_element(kandidaten.begin(), kandidaten.begin() + GROESSTE_HOECHSTENS, kandidaten.end(), vor);
    kandidaten.resize(GROESSTE_HOECHSTENS);
  }
  std::sort(kandidaten.begin(), kandidaten.end(), vor);

  nlohmann::json zeilen = nlohmann::json::array();
  for (auto [groesse, id] : kandidaten) zeilen.push_back(zeile_als_wert(zeile_bauen(baum, id, true)));
  nlohmann::json summen = nlohmann::json::object();
  for (uint8_t code = ART_VIDEO; code <= ART_SONST; ++code)
    if (je_art[code].anzahl > 0)
      summen[std::string(art_schluessel(code))] = umfang_wert(je_art[code].anzahl, je_art[code].groesse);
  nlohmann::json antwort = {{"zeilen", std::move(zeilen)},
                            {"summen", std::move(summen)},
                            {"alle", umfang_wert(gesamt.anzahl, gesamt.groesse)}};
  zugriff.freigeben();
  return Antwort::wert(antwort);
}
