#include "main_kinder.h"

#include <algorithm>
#include <tuple>

#include "main_zeile.h"
#include "typen.h"

void kinder_nach_name(const Baum& baum, std::vector<uint32_t>& ids) {
  struct Schluessel {
    bool kein_ordner;
    std::string name;
    uint32_t position;
  };
  std::vector<Schluessel> schluessel;
  schluessel.reserve(ids.size());
  for (uint32_t i = 0; i < ids.size(); ++i)
    schluessel.push_back({!(baum.knoten[ids[i]].flags & ORDNER), klein_schreiben(knoten_name(baum, ids[i])), i});
  std::sort(schluessel.begin(), schluessel.end(), [](const Schluessel& a, const Schluessel& b) {
    return std::tie(a.kein_ordner, a.name, a.position) < std::tie(b.kein_ordner, b.name, b.position);
  });
  std::vector<uint32_t> geordnet;
  geordnet.reserve(ids.size());
  for (const auto& s : schluessel) geordnet.push_back(ids[s.position]);
  ids = std::move(geordnet);
}

void kinder_nach_zeit(const Baum& baum, std::vector<uint32_t>& ids) {
  std::stable_sort(ids.begin(), ids.end(),
                   [&](uint32_t a, uint32_t b) { return baum.knoten[a].zeit > baum.knoten[b].zeit; });
}

void kinder_nach_dateien(const Baum& baum, std::vector<uint32_t>& ids) {
  std::stable_sort(ids.begin(), ids.end(),
                   [&](uint32_t a, uint32_t b) { return baum.knoten[a].dateien > baum.knoten[b].dateien; });
}

Antwort kinder(Zustand& z, uint32_t id, const std::optional<std::string>& sortierung) {
  std::vector<Zeile> zeilen;
  uint64_t mehr_anzahl = 0, mehr_groesse = 0;
  {
    auto zugriff = z.aktueller_baum.lesen();
    if (const char* fehler = zugriff.fehler()) return Antwort::fehler(fehler);
    const Baum& baum = zugriff.baum();
    if (id >= baum.knoten.size() || (baum.knoten[id].flags & GELOESCHT)) return Antwort::fehler("weg");

    std::vector<uint32_t> ids;
    for (uint32_t kind : kinder_von(baum, id)) ids.push_back(kind);
    if (sortierung && ids.size() >= 2) {
      if (*sortierung == "name") kinder_nach_name(baum, ids);
      else if (*sortierung == "zeit") kinder_nach_zeit(baum, ids);
      else if (*sortierung == "dateien") kinder_nach_dateien(baum, ids);
    }
    if (ids.size() > KINDER_HOECHSTENS) {
      mehr_anzahl = ids.size() - KINDER_HOECHSTENS;
      for (size_t i = KINDER_HOECHSTENS; i < ids.size(); ++i) mehr_groesse += wirksame_groesse(baum.knoten[ids[i]]);
      ids.resize(KINDER_HOECHSTENS);
    }
    zeilen.reserve(ids.size());
    for (uint32_t kind : ids) zeilen.push_back(zeile_bauen(baum, kind, false));
  }
  JsonText json;
  json.objekt_anfang();
  zeilen_schreiben(json, "zeilen", zeilen);
  json.feld("mehr_anzahl", mehr_anzahl).feld("mehr_groesse", mehr_groesse).objekt_ende();
  return Antwort::text(json.nehmen());
}
