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

// Ties of every order fall back to the stored order: the position in the child list, or for
// children found by the pass the rule that made that list (larger counted size first, then
// the smaller id). So every order is total, and it is enough to select the first children and
// sort only those.
struct Gespeichert {
  bool aus_liste;
  bool operator()(const Kind& a, const Kind& b) const {
    if (aus_liste) return a.position < b.position;
    return a.wirksam != b.wirksam ? a.wirksam > b.wirksam : a.id < b.id;
  }
};

template <class Vor>
void erste_ordnen(std::vector<Kind>& kinder, Vor vor) {
  auto mitte = kinder.begin() + std::min(KINDER_HOECHSTENS, kinder.size());
  if (mitte != kinder.end()) std::nth_element(kinder.begin(), mitte, kinder.end(), vor);
  std::sort(kinder.begin(), mitte, vor);
}

// Folders first, then the lower-cased names byte by byte (a prefix before its extensions).
void kinder_nach_name(const Baum& baum, std::vector<Kind>& kinder, Gespeichert gespeichert) {
  std::string namen;
  for (Kind& k : kinder) {
    size_t start = namen.size();
    kleinen_namen_anfuegen(baum, k.id, namen);
    k.name_start = static_cast<uint32_t>(start);
    k.name_laenge = static_cast<uint32_t>(namen.size() - start);
  }
  const std::string_view alle(namen);
  erste_ordnen(kinder, [&](const Kind& a, const Kind& b) {
    if (a.ordner != b.ordner) return a.ordner;
    int c = alle.substr(a.name_start, a.name_laenge).compare(alle.substr(b.name_start, b.name_laenge));
    return c != 0 ? c < 0 : gespeichert(a, b);
  });
}

// Descending by a key: the time (newest first, no time last) or the file count.
void nach_schluessel(std::vector<Kind>& kinder, Gespeichert gespeichert) {
  erste_ordnen(kinder, [&](const Kind& a, const Kind& b) {
    return a.schluessel != b.schluessel ? a.schluessel > b.schluessel : gespeichert(a, b);
  });
}

void kinder_nach_zeit(const Baum& baum, std::vector<Kind>& kinder, Gespeichert gespeichert) {
  for (Kind& k : kinder) k.schluessel = baum.knoten[k.id].zeit;
  nach_schluessel(kinder, gespeichert);
}

void kinder_nach_dateien(const Baum& baum, std::vector<Kind>& kinder, Gespeichert gespeichert) {
  for (Kind& k : kinder) k.schluessel = baum.knoten[k.id].dateien;
  nach_schluessel(kinder, gespeichert);
}

}  // namespace

Antwort kinder(Zustand& z, uint32_t id, const std::optional<std::string>& sortierung) {
  std::vector<Zeile> zeilen;
  uint64_t mehr_anzahl = 0, mehr_groesse = 0;
  {
    auto zugriff = z.aktueller_baum.lesen();
    if (const char* fehler = zugriff.fehler(id)) return Antwort::fehler(fehler);
    const Baum& baum = zugriff.baum();
    const auto& tabelle = baum.knoten;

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

    const Gespeichert gespeichert{aus_liste};
    if (sortierung == "name")
      kinder_nach_name(baum, kinder, gespeichert);
    else if (sortierung == "zeit")
      kinder_nach_zeit(baum, kinder, gespeichert);
    else if (sortierung == "dateien")
      kinder_nach_dateien(baum, kinder, gespeichert);
    else if (!aus_liste)
      erste_ordnen(kinder, gespeichert);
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
