#include "main_zeile.h"

#include "schutz.h"
#include "typen.h"

constexpr uint64_t TICKS_JE_MS = 10'000;
constexpr int64_t MS_1601_BIS_1970 = 11'644'473'600'000;

int64_t zeit_in_ms(uint64_t ticks) {
  if (ticks == 0) return 0;
  return static_cast<int64_t>(ticks / TICKS_JE_MS) - MS_1601_BIS_1970;
}

Zeile zeile_bauen(const Baum& baum, uint32_t id, bool mit_ort) {
  const Knoten& k = baum.knoten[id];
  Zeile z;
  z.id = id;
  z.name = id == 0 ? utf16_zu_text(baum.wurzelpfad) : knoten_name(baum, id);
  z.groesse = k.groesse;
  z.belegt = k.belegt;
  z.dateien = k.dateien;
  z.ordner = k.flags & ORDNER;
  z.art = art_schluessel(k.art);
  z.zeit = zeit_in_ms(k.zeit);
  z.kinder = k.erstes_kind != KEIN_KNOTEN;
  z.schutz = schutz_schluessel(knoten_schutz(baum.knoten, id));
  z.eigen = id == 0 || k.schutz != 0 || (k.flags & VERWEIS);
  z.f = k.flags;
  if (mit_ort && id != 0) z.ort = knoten_pfad_text(baum, k.eltern);
  return z;
}

nlohmann::json zeile_als_wert(const Zeile& z) {
  nlohmann::json w = {
      {"id", z.id},           {"name", z.name},     {"groesse", z.groesse}, {"belegt", z.belegt},
      {"dateien", z.dateien}, {"ordner", z.ordner}, {"art", z.art},         {"zeit", z.zeit},
      {"kinder", z.kinder},   {"schutz", z.schutz}, {"eigen", z.eigen},     {"f", z.f},
  };
  if (z.ort) w["ort"] = *z.ort;
  return w;
}

void zeilen_schreiben(JsonText& json, std::string_view schluessel, std::span<const Zeile> zeilen) {
  json.schluessel(schluessel).liste_anfang();
  for (const Zeile& z : zeilen) {
    json.objekt_anfang()
        .feld("id", z.id)
        .feld("name", z.name)
        .feld("groesse", z.groesse)
        .feld("belegt", z.belegt)
        .feld("dateien", z.dateien)
        .feld("ordner", z.ordner)
        .feld("art", z.art)
        .feld("zeit", z.zeit)
        .feld("kinder", z.kinder)
        .feld("schutz", z.schutz)
        .feld("eigen", z.eigen)
        .feld("f", z.f);
    if (z.ort) json.feld("ort", *z.ort);
    json.objekt_ende();
  }
  json.liste_ende();
}

nlohmann::json umfang_wert(uint64_t anzahl, uint64_t groesse) { return {{"anzahl", anzahl}, {"groesse", groesse}}; }
