// The entry tree: making a tree, appending entries, names and paths, size order.
#include "baum.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "parallel.h"
#include "schutz.h"
#include "typen.h"

namespace {

[[noreturn]] void baum_kaputt(const char* grund) {
  std::fprintf(stderr, "Morvo: entry tree: %s\n", grund);
  std::abort();
}

// Appends at most MAX_NAMENSLAENGE units of the name to the pool and records its range.
void name_ablegen(Baum& baum, Knoten& knoten, std::u16string_view name) {
  name = name.substr(0, MAX_NAMENSLAENGE);
  if (baum.namenspool.size() + name.size() > UINT32_MAX) baum_zu_gross();
  knoten.name_start = static_cast<uint32_t>(baum.namenspool.size());
  knoten.name_laenge = static_cast<uint16_t>(name.size());
  baum.namenspool.insert(baum.namenspool.end(), name.begin(), name.end());
}

}  // namespace

void baum_zu_gross() { baum_kaputt("the tree exceeds its 32-bit limits"); }

Baum baum_neu(std::string_view wurzel, bool aus_mft) {
  Baum baum;
  baum.wurzelpfad = text_zu_utf16(wurzel);
  Knoten wurzelknoten;
  wurzelknoten.flags = ORDNER;
  name_ablegen(baum, wurzelknoten, baum.wurzelpfad);
  baum.knoten.push_back(wurzelknoten);
  baum.aus_mft = aus_mft;
  return baum;
}

uint32_t knoten_anfuegen(Baum& baum, const Knoten& werte, std::u16string_view name) {
  // KEIN_KNOTEN must stay free as the "none" value.
  if (baum.knoten.size() >= KEIN_KNOTEN) baum_zu_gross();
  // Finishing relies on every parent coming first; a builder that breaks this is a fault.
  if (werte.eltern >= baum.knoten.size()) baum_kaputt("an entry was appended before its parent");
  Knoten neu = werte;
  name_ablegen(baum, neu, name);
  neu.erstes_kind = KEIN_KNOTEN;
  neu.naechstes = KEIN_KNOTEN;
  neu.dateien = (neu.flags & ORDNER) ? 0 : 1;
  neu.art = 0;
  neu.schutz = 0;
  uint32_t id = static_cast<uint32_t>(baum.knoten.size());
  baum.knoten.push_back(neu);
  return id;
}

std::u16string_view knoten_name_utf16(const Baum& baum, uint32_t id) {
  if (id >= baum.knoten.size()) return {};
  const Knoten& k = baum.knoten[id];
  if (k.name_start > baum.namenspool.size()) return {};
  return std::u16string_view(baum.namenspool.data(), baum.namenspool.size()).substr(k.name_start, k.name_laenge);
}

std::string knoten_name(const Baum& baum, uint32_t id) { return utf16_zu_text(knoten_name_utf16(baum, id)); }

std::u16string knoten_pfad(const Baum& baum, uint32_t id) {
  // The chain from the entry up to (not including) the root; a broken chain ends the walk.
  std::vector<uint32_t> kette;
  size_t laenge = baum.wurzelpfad.size();
  for (uint32_t i = id; i != 0 && i < baum.knoten.size() && kette.size() < baum.knoten.size();
       i = baum.knoten[i].eltern) {
    kette.push_back(i);
    laenge += 1 + baum.knoten[i].name_laenge;
  }
  std::u16string pfad;
  pfad.reserve(laenge);
  pfad = baum.wurzelpfad;
  for (auto it = kette.rbegin(); it != kette.rend(); ++it) {
    if (pfad.empty() || pfad.back() != u'\\') pfad.push_back(u'\\');
    pfad.append(knoten_name_utf16(baum, *it));
  }
  return pfad;
}

std::string knoten_pfad_text(const Baum& baum, uint32_t id) { return utf16_zu_text(knoten_pfad(baum, id)); }

namespace {

bool geschwister_vor(uint32_t a, uint32_t b, const Knotentabelle& tabelle) {
  uint64_t ga = wirksame_groesse(tabelle[a]), gb = wirksame_groesse(tabelle[b]);
  return ga != gb ? ga > gb : a < b;
}

void arten_vergeben(Baum& baum) {
  for (uint32_t id = 0; id < baum.knoten.size(); ++id)
    if (!(baum.knoten[id].flags & ORDNER)) baum.knoten[id].art = datei_art_utf16(knoten_name_utf16(baum, id));
}

// Children before parents: every entry adds its counted sizes, files and newest time to its
// parent, after it has received those of its own children.
void summen_bilden(Knotentabelle& tabelle) {
  for (size_t id = tabelle.size() - 1; id >= 1; --id) {
    const Knoten& k = tabelle[id];
    Knoten& p = tabelle[k.eltern];
    if (!(k.flags & ZAEHLT_NICHTS)) {
      p.groesse += k.groesse;
      p.belegt += k.belegt;
    }
    p.dateien += k.dateien;
    p.zeit = std::max(p.zeit, k.zeit);
  }
}

// Threads every parent's children in sibling order. The ids are placed in groups by parent
// (a counting sort, so each group is already in id order), then each group is sorted by size.
// The group bounds live in the parents' `erstes_kind` until the group is linked, so the only
// working memory is the id list.
void geschwister_verketten(Knotentabelle& tabelle) {
  const size_t n = tabelle.size();
  for (Knoten& k : tabelle) {
    k.erstes_kind = 0;
    k.naechstes = KEIN_KNOTEN;
  }
  for (size_t id = 1; id < n; ++id) ++tabelle[tabelle[id].eltern].erstes_kind;
  uint32_t anfang = 0;
  for (Knoten& k : tabelle) {
    uint32_t anzahl = k.erstes_kind;
    k.erstes_kind = anfang;
    anfang += anzahl;
  }
  // Each parent's `erstes_kind` moves from the start to the end of its group.
  std::vector<uint32_t> ids(n - 1);
  for (uint32_t id = 1; id < n; ++id) ids[tabelle[tabelle[id].eltern].erstes_kind++] = id;

  // Each group is sorted as (size, id) pairs, so the sort compares without reading entries.
  struct Schluessel {
    uint64_t groesse;
    uint32_t id;
  };
  std::vector<Schluessel> gruppe;
  anfang = 0;
  for (Knoten& p : tabelle) {
    const uint32_t ende = p.erstes_kind;
    p.erstes_kind = KEIN_KNOTEN;
    if (anfang == ende) continue;
    gruppe.clear();
    for (uint32_t i = anfang; i < ende; ++i) gruppe.push_back({wirksame_groesse(tabelle[ids[i]]), ids[i]});
    std::sort(gruppe.begin(), gruppe.end(), [](const Schluessel& a, const Schluessel& b) {
      return a.groesse != b.groesse ? a.groesse > b.groesse : a.id < b.id;
    });
    p.erstes_kind = gruppe.front().id;
    for (size_t i = 0; i + 1 < gruppe.size(); ++i) tabelle[gruppe[i].id].naechstes = gruppe[i + 1].id;
    anfang = ende;
  }
}

// Every entry with a reason, or with something protected below, marks its parent.
void enthaelt_markieren(Knotentabelle& tabelle) {
  for (size_t id = tabelle.size() - 1; id >= 1; --id) {
    const Knoten& k = tabelle[id];
    if ((k.schutz != 0 || (k.flags & ENTHAELT)) && k.eltern != KEIN_KNOTEN) tabelle[k.eltern].flags |= ENTHAELT;
  }
}

}  // namespace

void geschwister_sortieren(std::span<uint32_t> ids, const Knotentabelle& tabelle) {
  std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
    uint32_t pa = tabelle[a].eltern, pb = tabelle[b].eltern;
    return pa != pb ? pa < pb : geschwister_vor(a, b, tabelle);
  });
}

void baum_abschliessen(Baum& baum, const Schutzliste& liste) {
  arten_vergeben(baum);
  if (baum.knoten.size() >= 2) {
    summen_bilden(baum.knoten);
    geschwister_verketten(baum.knoten);
  }
  schutz_vergeben(baum, liste);
  if (baum.knoten.size() >= 2) enthaelt_markieren(baum.knoten);
}

namespace {

uint32_t& bereich_anfang(Knoten& ordner) { return ordner.erstes_kind; }
uint32_t bereich_laenge(const Knoten& ordner) { return ordner.erstes_kind == KEIN_KNOTEN ? 0 : ordner.naechstes; }

// Before the bottom-up pass a folder's `dateien` (0 as appended) counts its child folders that
// are still to be finished.
std::atomic_ref<uint32_t> offene_unterordner(Knoten& ordner) { return std::atomic_ref<uint32_t>(ordner.dateien); }

// Top-down, one level of folders at a time: kinds and protection reasons of every child, since
// a reason needs the parent's. Gives the folders whose children are all finished already (files
// and folders without children).
std::vector<uint32_t> von_oben(Fadenpool& pool, Baum& baum, const Schutzliste& liste) {
  Knotentabelle& tabelle = baum.knoten;
  const Schutzpruefung pruefung = schutzpruefung_beginnen(baum, liste);
  struct Ertrag {
    std::vector<uint32_t> naechste, blaetter;
    std::u16string klein;
  };
  std::vector<JeFaden<Ertrag>> ertraege(pool.groesse());
  std::vector<uint32_t> blaetter, ebene;
  if (bereich_laenge(tabelle[0]) > 0) ebene.push_back(0);
  uint8_t tiefe = 0;
  while (!ebene.empty()) {
    tiefe = tiefe == 255 ? 255 : uint8_t(tiefe + 1);
    pool.bereiche(ebene.size(), 0, [&](size_t anfang_ebene, size_t ende_ebene, size_t faden) {
      Ertrag& ertrag = ertraege[faden].wert;
      for (size_t i = anfang_ebene; i != ende_ebene; ++i) {
        Knoten& ordner = tabelle[ebene[i]];
        const uint32_t anfang = bereich_anfang(ordner), ende = anfang + bereich_laenge(ordner);
        uint32_t offen = 0;
        for (uint32_t id = anfang; id < ende; ++id) {
          Knoten& kind = tabelle[id];
          if (!(kind.flags & ORDNER)) kind.art = datei_art_utf16(knoten_name_utf16(baum, id));
          kind.schutz = kind_schutz(pruefung, baum, id, tiefe, ertrag.klein);
          if ((kind.flags & ORDNER) && bereich_laenge(kind) > 0) {
            ertrag.naechste.push_back(id);
            ++offen;
          }
        }
        ordner.dateien = offen;
        if (offen == 0) ertrag.blaetter.push_back(ebene[i]);
      }
    });
    ebene.clear();
    for (auto& [ertrag] : ertraege) {
      ebene.insert(ebene.end(), ertrag.naechste.begin(), ertrag.naechste.end());
      blaetter.insert(blaetter.end(), ertrag.blaetter.begin(), ertrag.blaetter.end());
      ertrag.naechste.clear();
      ertrag.blaetter.clear();
    }
  }
  return blaetter;
}

struct Schluessel {
  uint64_t groesse;
  uint32_t id;
};

// A folder whose children are all finished: its sums, its children in sibling order and its
// containment mark, as the whole-tree passes give them.
void ordner_abschliessen(Knotentabelle& tabelle, uint32_t ordner_id, std::vector<Schluessel>& gruppe) {
  Knoten& ordner = tabelle[ordner_id];
  const uint32_t anfang = bereich_anfang(ordner), ende = anfang + bereich_laenge(ordner);
  uint64_t groesse = ordner.groesse, belegt = ordner.belegt, zeit = ordner.zeit;
  uint32_t dateien = 0;
  bool enthaelt = false;
  gruppe.clear();
  for (uint32_t id = anfang; id < ende; ++id) {
    const Knoten& k = tabelle[id];
    if (!(k.flags & ZAEHLT_NICHTS)) {
      groesse += k.groesse;
      belegt += k.belegt;
    }
    dateien += k.dateien;
    zeit = std::max(zeit, k.zeit);
    enthaelt = enthaelt || k.schutz != 0 || (k.flags & ENTHAELT);
    gruppe.push_back({wirksame_groesse(k), id});
  }
  std::sort(gruppe.begin(), gruppe.end(), [](const Schluessel& a, const Schluessel& b) {
    return a.groesse != b.groesse ? a.groesse > b.groesse : a.id < b.id;
  });
  for (size_t i = 0; i + 1 < gruppe.size(); ++i) tabelle[gruppe[i].id].naechstes = gruppe[i + 1].id;
  tabelle[gruppe.back().id].naechstes = KEIN_KNOTEN;
  ordner.erstes_kind = gruppe.front().id;
  ordner.groesse = groesse;
  ordner.belegt = belegt;
  ordner.zeit = zeit;
  ordner.dateien = dateien;
  if (enthaelt) ordner.flags |= ENTHAELT;
}

}  // namespace

void baum_abschliessen_in_bereichen(Baum& baum, const Schutzliste& liste) {
  Knotentabelle& tabelle = baum.knoten;
  Fadenpool pool(faeden_fuer(tabelle.size()));
  const std::vector<uint32_t> blaetter = von_oben(pool, baum, liste);
  // Bottom-up: each folder is finished by the thread that finished its last open subfolder.
  std::vector<JeFaden<std::vector<Schluessel>>> gruppen(pool.groesse());
  pool.bereiche(blaetter.size(), 0, [&](size_t anfang, size_t ende, size_t faden) {
    std::vector<Schluessel>& gruppe = gruppen[faden].wert;
    for (size_t i = anfang; i != ende; ++i) {
      uint32_t id = blaetter[i];
      for (;;) {
        ordner_abschliessen(tabelle, id, gruppe);
        if (id == 0) break;
        id = tabelle[id].eltern;
        if (offene_unterordner(tabelle[id]).fetch_sub(1, std::memory_order_acq_rel) != 1) break;
      }
    }
  });
  tabelle[0].naechstes = KEIN_KNOTEN;
}

void nach_groesse_sortieren(std::span<uint32_t> ids, const Knotentabelle& tabelle) {
  std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) { return geschwister_vor(a, b, tabelle); });
}
