#include "main_groesste.h"

#include "baum_index.h"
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
  const Groesstenauszug auszug = groesste_dateien(
      baum, {.art = filter, .alt = alt, .alle = alle, .grenze = grenze, .hoechstens = GROESSTE_HOECHSTENS});

  nlohmann::json zeilen = nlohmann::json::array();
  for (uint32_t id : auszug.ids) zeilen.push_back(zeile_als_wert(zeile_bauen(baum, id, true)));
  nlohmann::json summen = nlohmann::json::object();
  for (uint8_t code = ART_VIDEO; code <= ART_SONST; ++code)
    if (auszug.je_art[code].anzahl > 0)
      summen[std::string(art_schluessel(code))] = umfang_wert(auszug.je_art[code].anzahl, auszug.je_art[code].groesse);
  nlohmann::json antwort = {{"zeilen", std::move(zeilen)},
                            {"summen", std::move(summen)},
                            {"alle", umfang_wert(auszug.gesamt.anzahl, auszug.gesamt.groesse)}};
  zugriff.freigeben();
  return Antwort::wert(antwort);
}
