#include "baum_index.h"

#include <algorithm>
#include <memory>
#include <span>

#include "parallel.h"

void Indexplatz::Freigabe::operator()(Dateiindex* index) const { delete index; }

namespace {

bool gelistet(const Knoten& k) { return !(k.flags & (ORDNER | GELOESCHT | ZAEHLT_NICHTS)); }

size_t gruppe_von(const Knoten& k) { return (k.schutz != 0 ? ART_SONST + 1 : 0) + (k.art <= ART_SONST ? k.art : 0); }

void addieren(Dateisumme& summe, const Knoten& k) {
  ++summe.anzahl;
  summe.groesse += k.groesse;
}

void abziehen(Dateisumme& summe, const Knoten& k) {
  --summe.anzahl;
  summe.groesse -= k.groesse;
}

// One listed file as the sorts see it, so that they compare without reading the tree.
struct Eintrag {
  uint64_t schluessel;  // size or time
  uint32_t id;
  uint32_t gruppe;
};

// The listed files of the tree, in id order, each with `schluessel` its size or its time; and
// the sums per group of those (by time: of those whose time is below `grenze`).
struct Eintraege {
  std::unique_ptr<Eintrag[]> daten;
  size_t anzahl = 0;
  std::span<const Eintrag> alle() const { return {daten.get(), anzahl}; }
};

Eintraege eintraege(Fadenpool& pool, const Knotentabelle& tabelle, bool nach_zeit, uint64_t grenze,
                    std::array<Dateisumme, INDEX_GRUPPEN>& summen) {
  const size_t stuecke = pool.groesse() * 8, stueck = (tabelle.size() + stuecke - 1) / stuecke;
  std::vector<size_t> anfang(stuecke + 1, 0);
  std::vector<JeFaden<std::array<Dateisumme, INDEX_GRUPPEN>>> teile(pool.groesse());
  pool.bereiche(stuecke, 1, [&](size_t a, size_t e, size_t faden) {
    for (size_t s = a; s != e; ++s)
      for (size_t id = s * stueck; id < std::min(tabelle.size(), (s + 1) * stueck); ++id) {
        const Knoten& k = tabelle[id];
        if (!gelistet(k)) continue;
        ++anfang[s + 1];
        if (!nach_zeit || k.zeit < grenze) addieren(teile[faden].wert[gruppe_von(k)], k);
      }
  });
  for (size_t s = 0; s < stuecke; ++s) anfang[s + 1] += anfang[s];
  for (const auto& [teil] : teile)
    for (size_t g = 0; g < INDEX_GRUPPEN; ++g) {
      summen[g].anzahl += teil[g].anzahl;
      summen[g].groesse += teil[g].groesse;
    }
  Eintraege liste{std::make_unique_for_overwrite<Eintrag[]>(anfang[stuecke]), anfang[stuecke]};
  pool.bereiche(stuecke, 1, [&](size_t a, size_t e, size_t) {
    for (size_t s = a; s != e; ++s) {
      size_t stelle = anfang[s];
      for (size_t id = s * stueck; id < std::min(tabelle.size(), (s + 1) * stueck); ++id) {
        const Knoten& k = tabelle[id];
        if (gelistet(k))
          liste.daten[stelle++] = {nach_zeit ? k.zeit : k.groesse, uint32_t(id), uint32_t(gruppe_von(k))};
      }
    }
  });
  return liste;
}

void nach_groesse_aufbauen(Dateiindex& index, const Knotentabelle& tabelle) {
  Fadenpool pool(faeden_fuer(tabelle.size()));
  std::unique_ptr<Eintrag[]> sortiert;
  size_t n = 0;
  {
    const Eintraege liste = eintraege(pool, tabelle, false, 0, index.summen);
    n = liste.anzahl;
    sortiert = parallel_sortiert(pool, liste.alle(), [](const Eintrag& a, const Eintrag& b) {
      if (a.gruppe != b.gruppe) return a.gruppe < b.gruppe;
      return a.schluessel != b.schluessel ? a.schluessel > b.schluessel : a.id < b.id;
    });
  }
  std::array<size_t, INDEX_GRUPPEN + 1> anfang{};
  for (size_t g = 0; g < INDEX_GRUPPEN; ++g) anfang[g + 1] = anfang[g] + index.summen[g].anzahl;
  for (size_t g = 0; g < INDEX_GRUPPEN; ++g) index.nach_groesse[g].resize(index.summen[g].anzahl);
  pool.bereiche(n, 0, [&](size_t a, size_t e, size_t) {
    for (size_t i = a; i != e; ++i) {
      const Eintrag& eintrag = sortiert[i];
      index.nach_groesse[eintrag.gruppe][i - anfang[eintrag.gruppe]] = eintrag.id;
    }
  });
  index.gebaut = true;
}

// The time order, with the sums of the files below `grenze`.
void nach_zeit_aufbauen(Dateiindex& index, const Knotentabelle& tabelle, uint64_t grenze) {
  Fadenpool pool(faeden_fuer(tabelle.size()));
  std::unique_ptr<Eintrag[]> sortiert;
  size_t n = 0;
  {
    const Eintraege liste = eintraege(pool, tabelle, true, grenze, index.alt_summen);
    n = liste.anzahl;
    sortiert = parallel_sortiert(pool, liste.alle(), [](const Eintrag& a, const Eintrag& b) {
      return a.schluessel != b.schluessel ? a.schluessel < b.schluessel : a.id < b.id;
    });
  }
  index.alt_stelle = 0;
  for (const Dateisumme& summe : index.alt_summen) index.alt_stelle += summe.anzahl;
  index.alt_grenze = grenze;
  index.nach_zeit.resize(n);
  pool.bereiche(n, 0, [&](size_t a, size_t e, size_t) {
    for (size_t i = a; i != e; ++i) index.nach_zeit[i] = sortiert[i].id;
  });
  index.zeit_gebaut = true;
}

// Moves the age limit of the sums to `grenze`, over the files whose time lies in between.
void alt_verschieben(Dateiindex& index, const Knotentabelle& tabelle, uint64_t grenze) {
  size_t& stelle = index.alt_stelle;
  while (stelle < index.nach_zeit.size() && tabelle[index.nach_zeit[stelle]].zeit < grenze) {
    const Knoten& k = tabelle[index.nach_zeit[stelle++]];
    if (gelistet(k)) addieren(index.alt_summen[gruppe_von(k)], k);
  }
  while (stelle > 0 && tabelle[index.nach_zeit[stelle - 1]].zeit >= grenze) {
    const Knoten& k = tabelle[index.nach_zeit[--stelle]];
    if (gelistet(k)) abziehen(index.alt_summen[gruppe_von(k)], k);
  }
  index.alt_grenze = grenze;
}

Dateiindex& index_von(const Baum& baum) {
  static std::mutex anlegen;
  std::lock_guard sperre(anlegen);
  if (!baum.dateiindex.zeiger) baum.dateiindex.zeiger.reset(new Dateiindex);
  return *baum.dateiindex.zeiger;
}

bool groesser(const Knoten& a, uint32_t a_id, const Knoten& b, uint32_t b_id) {
  return a.groesse != b.groesse ? a.groesse > b.groesse : a_id < b_id;
}

// The candidates of the age filter from the old files themselves, for when the large files are
// mostly new ones.
std::vector<uint32_t> aus_alten(const Dateiindex& index, const Knotentabelle& tabelle,
                                const std::array<bool, INDEX_GRUPPEN>& gewaehlt, size_t hoechstens) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < index.alt_stelle; ++i) {
    const Knoten& k = tabelle[index.nach_zeit[i]];
    if (gelistet(k) && gewaehlt[gruppe_von(k)]) ids.push_back(index.nach_zeit[i]);
  }
  auto vor = [&](uint32_t a, uint32_t b) { return groesser(tabelle[a], a, tabelle[b], b); };
  if (ids.size() > hoechstens) {
    std::nth_element(ids.begin(), ids.begin() + ptrdiff_t(hoechstens), ids.end(), vor);
    ids.resize(hoechstens);
  }
  std::sort(ids.begin(), ids.end(), vor);
  return ids;
}

}  // namespace

void dateiindex_entfernen(Baum& baum, uint32_t id) {
  if (!baum.dateiindex.zeiger || id >= baum.knoten.size()) return;
  Dateiindex& index = *baum.dateiindex.zeiger;
  std::lock_guard sperre(index.sperre);
  const Knoten& k = baum.knoten[id];
  if (!gelistet(k)) return;
  if (index.gebaut) abziehen(index.summen[gruppe_von(k)], k);
  if (index.zeit_gebaut && k.zeit < index.alt_grenze) abziehen(index.alt_summen[gruppe_von(k)], k);
}

Groesstenauszug groesste_dateien(const Baum& baum, const Groesstenfrage& frage) {
  const Knotentabelle& tabelle = baum.knoten;
  Dateiindex& index = index_von(baum);
  std::lock_guard sperre(index.sperre);
  if (!index.gebaut) nach_groesse_aufbauen(index, tabelle);
  if (frage.alt) {
    if (!index.zeit_gebaut)
      nach_zeit_aufbauen(index, tabelle, frage.grenze);
    else
      alt_verschieben(index, tabelle, frage.grenze);
  }

  Groesstenauszug auszug;
  const auto& summen = frage.alt ? index.alt_summen : index.summen;
  std::array<bool, INDEX_GRUPPEN> gewaehlt{};
  for (size_t g = 0; g < INDEX_GRUPPEN; ++g) {
    const bool geschuetzt = g > ART_SONST;
    if (geschuetzt && !frage.alle) continue;
    const size_t art = g % (ART_SONST + 1);
    auszug.je_art[art].anzahl += summen[g].anzahl;
    auszug.je_art[art].groesse += summen[g].groesse;
    auszug.gesamt.anzahl += summen[g].anzahl;
    auszug.gesamt.groesse += summen[g].groesse;
    gewaehlt[g] = frage.art == 0 || art == frage.art;
  }

  // The chosen groups merged, largest first; removed files and, with the age filter, new ones
  // are passed over.
  std::array<size_t, INDEX_GRUPPEN> stelle{}, entfernt{};
  auto passt = [&](uint32_t id, size_t g) {
    const Knoten& k = tabelle[id];
    entfernt[g] += (k.flags & GELOESCHT) != 0;
    return !(k.flags & GELOESCHT) && !(frage.alt && k.zeit >= frage.grenze);
  };
  // Past as many files as there are old ones, the old ones themselves are the quicker way.
  const size_t hoechstens_gelesen = frage.alt ? index.alt_stelle : SIZE_MAX;
  size_t gelesen = 0;
  while (auszug.ids.size() < frage.hoechstens) {
    size_t beste = INDEX_GRUPPEN;
    for (size_t g = 0; g < INDEX_GRUPPEN && gelesen <= hoechstens_gelesen; ++g) {
      if (!gewaehlt[g]) continue;
      const std::vector<uint32_t>& liste = index.nach_groesse[g];
      while (stelle[g] < liste.size() && gelesen <= hoechstens_gelesen && !passt(liste[stelle[g]], g)) {
        ++stelle[g];
        ++gelesen;
      }
      if (stelle[g] == liste.size()) continue;
      const uint32_t id = liste[stelle[g]];
      if (beste == INDEX_GRUPPEN) {
        beste = g;
        continue;
      }
      const uint32_t bisher = index.nach_groesse[beste][stelle[beste]];
      if (groesser(tabelle[id], id, tabelle[bisher], bisher)) beste = g;
    }
    if (gelesen > hoechstens_gelesen) {
      auszug.ids = aus_alten(index, tabelle, gewaehlt, frage.hoechstens);
      break;
    }
    if (beste == INDEX_GRUPPEN) break;
    auszug.ids.push_back(index.nach_groesse[beste][stelle[beste]++]);
    ++gelesen;
  }
  // Removed files that cost a request more than its answer leave the index.
  for (size_t g = 0; g < INDEX_GRUPPEN; ++g)
    if (entfernt[g] > frage.hoechstens)
      std::erase_if(index.nach_groesse[g], [&](uint32_t id) { return (tabelle[id].flags & GELOESCHT) != 0; });
  return auszug;
}
