#include "main_kinder.h"

#include <algorithm>

#include "main_zeile.h"
#include "typen.h"

namespace {

// A folder with more children than this is not walked along its child list: its children are
// found by one sequential pass over the entry table instead, which costs far less than
// following hundreds of thousands of links through memory one cache miss at a time.
constexpr size_t KETTE_HOECHSTENS = 4 * KINDER_HOECHSTENS;

struct Kind {
  uint64_t schluessel;  // time or file count, for the order that asks for it
  uint64_t wirksam;     // counted size
  uint32_t id;
  uint32_t position;    // in the child list; 0 when the children were found by the pass
  uint32_t name_start;  // the lower-cased name in the name buffer, for the name order
  uint32_t name_laenge;
  bool ordner;
};

Kind kind_von(const Baum& baum, uint32_t id, uint32_t position) {
  const Knoten& k = baum.knoten[id];
  return {0, wirksame_groesse(k), id, position, 0, 0, (k.flags & ORDNER) != 0};
}

// Appends the name as `knoten_name` gives it, lower-cased with the full Unicode mapping; an
// ASCII name (most names are) is lower-cased right here.
void kleinen_namen_anfuegen(const Baum& baum, uint32_t id, std::string& ziel) {
  std::u16string_view name = knoten_name_utf16(baum, id);
  if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x80; })) {
    for (char16_t c : name)
      ziel.push_back(c >= u'A' && c <= u'Z' ? static_cast<char>(c + (u'a' - u'A')) : static_cast<char>(c));
    return;
  }
  ziel += klein_schreiben(knoten_name(baum, id));
}

// Puts the first `anzahl` children into the requested order. Every order is total: ties fall
// back to the stored order, which is the position in the child list, and for children found
// by the pass the rule that made that list: larger counted size first, then the smaller id.
void ersten_ordnen(const Baum& baum, std::vector<Kind>& kinder, const std::optional<std::string>& sortierung,
                   bool aus_liste, size_t anzahl) {
  auto gespeichert_vor = [aus_liste](const Kind& a, const Kind& b) {
    if (aus_liste) return a.position < b.position;
    return a.wirksam != b.wirksam ? a.wirksam > b.wirksam : a.id < b.id;
  };
  auto ordnen = [&](auto vor) {
    auto mitte = kinder.begin() + std::min(anzahl, kinder.size());
    if (mitte != kinder.end()) std::nth_element(kinder.begin(), mitte, kinder.end(), vor);
    std::sort(kinder.begin(), mitte, vor);
  };
  if (sortierung == "name") {
    std::string namen;
    for (Kind& k : kinder) {
      size_t start = namen.size();
      kleinen_namen_anfuegen(baum, k.id, namen);
      k.name_start = static_cast<uint32_t>(start);
      k.name_laenge = static_cast<uint32_t>(namen.size() - start);
    }
    const std::string_view alle(namen);
    ordnen([&](const Kind& a, const Kind& b) {
      if (a.ordner != b.ordner) return a.ordner;
      int c = alle.substr(a.name_start, a.name_laenge).compare(alle.substr(b.name_start, b.name_laenge));
      return c != 0 ? c < 0 : gespeichert_vor(a, b);
    });
  } else if (sortierung == "zeit" || sortierung == "dateien") {
    const bool zeit = sortierung == "zeit";
    for (Kind& k : kinder) k.schluessel = zeit ? baum.knoten[k.id].zeit : baum.knoten[k.id].dateien;
    ordnen([&](const Kind& a, const Kind& b) {
      return a.schluessel != b.schluessel ? a.schluessel > b.schluessel : gespeichert_vor(a, b);
    });
  } else if (!aus_liste) {
    ordnen(gespeichert_vor);
  }
}

}  // namespace

Antwort kinder(Zustand& z, uint32_t id, const std::optional<std::string>& sortierung) {
  std::vector<Zeile> zeilen;
  uint64_t mehr_anzahl = 0, mehr_groesse = 0;
  {
    auto zugriff = z.aktueller_baum.lesen();
    if (const char* fehler = zugriff.fehler()) return Antwort::fehler(fehler);
    const Baum& baum = zugriff.baum();
    const auto& tabelle = baum.knoten;
    if (id >= tabelle.size() || (tabelle[id].flags & GELOESCHT)) return Antwort::fehler("weg");

    std::vector<Kind> kinder;
    bool aus_liste = true;
    for (uint32_t kind : kinder_von(baum, id)) {
      if (kinder.size() == KETTE_HOECHSTENS) {
        aus_liste = false;
        break;
      }
      kinder.push_back(kind_von(baum, kind, static_cast<uint32_t>(kinder.size())));
    }
    if (!aus_liste) {
      // Every entry whose parent is this one and that is not removed (removed entries are
      // unlinked from their parent's list); a parent always has a smaller id than its children.
      kinder.clear();
      for (uint32_t i = id + 1; i < tabelle.size(); ++i)
        if (tabelle[i].eltern == id && !(tabelle[i].flags & GELOESCHT)) kinder.push_back(kind_von(baum, i, 0));
    }

    ersten_ordnen(baum, kinder, sortierung, aus_liste, KINDER_HOECHSTENS);
    if (kinder.size() > KINDER_HOECHSTENS) {
      mehr_anzahl = kinder.size() - KINDER_HOECHSTENS;
      for (size_t i = KINDER_HOECHSTENS; i < kinder.size(); ++i) mehr_groesse += kinder[i].wirksam;
      kinder.resize(KINDER_HOECHSTENS);
    }
    zeilen.reserve(kinder.size());
    for (const Kind& k : kinder) zeilen.push_back(zeile_bauen(baum, k.id, false));
  }
  JsonText json;
  json.objekt_anfang();
  zeilen_schreiben(json, "zeilen", zeilen);
  json.feld("mehr_anzahl", mehr_anzahl).feld("mehr_groesse", mehr_groesse).objekt_ende();
  return Antwort::text(json.nehmen());
}
