// The duplicate finder: candidate files from the tree, two hashing passes on a pool of four
// threads, and the groups of equal files in their order.
#include "duplikate.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>

#include "baum.h"
#include "parallel.h"

KandidatenAuswahl kandidaten_sammeln(const Baum& baum, uint64_t min) {
  if (min == 0) min = 1;
  KandidatenAuswahl auswahl;
  std::unordered_map<uint64_t, std::vector<uint32_t>> nach_groesse;
  for (uint32_t id = 0; id < baum.knoten.size(); ++id) {
    const Knoten& k = baum.knoten[id];
    if (k.flags & (ORDNER | GELOESCHT)) continue;
    if (k.flags & CLOUD) {
      ++auswahl.cloud;
      continue;
    }
    if ((k.flags & (VERWEIS | HARTLINK)) || k.schutz != 0 || k.groesse < min) continue;
    nach_groesse[k.groesse].push_back(id);
  }
  for (const auto& [groesse, ids] : nach_groesse) {
    if (ids.size() < 2) continue;
    for (uint32_t id : ids) {
      const Knoten& k = baum.knoten[id];
      auswahl.kandidaten.push_back({knoten_pfad(baum, id), k.groesse, k.zeit, id});
    }
  }
  return auswahl;
}

namespace {

constexpr uint64_t GANZ_IN_PASS_1 = 131072;  // pass 1 reads files up to this size completely

struct Schluessel {
  uint64_t groesse;
  Digest hash;
  bool operator==(const Schluessel&) const = default;
};

struct SchluesselHash {
  size_t operator()(const Schluessel& s) const {
    uint64_t teil;
    std::memcpy(&teil, s.hash.data(), sizeof teil);  // a digest is already uniformly spread
    return size_t(teil ^ (s.groesse * 0x9E3779B97F4A7C15ull));
  }
};

using Gruppierung = std::unordered_map<Schluessel, std::vector<uint64_t>, SchluesselHash>;

// Runs `abbilden(i)` for every i below `anzahl` on the pool's threads; answer i goes to
// position i of the result, so the order of the input is kept.
template <class T, class F>
std::vector<T> parallel_abbilden(Fadenpool& pool, size_t anzahl, const F& abbilden) {
  std::vector<T> antworten(anzahl);
  // One item at a time: files differ in size by orders of magnitude, so fixed chunks would
  // leave threads idle while one reads a large file.
  pool.bereiche(anzahl, 1, [&](size_t anfang, size_t ende, size_t) {
    for (size_t i = anfang; i != ende; ++i) antworten[i] = abbilden(i);
  });
  return antworten;
}

// Oldest last-write time first, then the shorter full path; a stable sort keeps ascending id.
void kopien_ordnen(std::vector<uint64_t>& positionen, const std::vector<Kandidat>& kandidaten) {
  std::stable_sort(positionen.begin(), positionen.end(), [&](uint64_t a, uint64_t b) {
    const Kandidat& ka = kandidaten[a];
    const Kandidat& kb = kandidaten[b];
    if (ka.zeit != kb.zeit) return ka.zeit < kb.zeit;
    return ka.pfad.size() < kb.pfad.size();
  });
}

// Largest waste first; the waste wraps in 64 bits like every size sum.
void gruppen_ordnen(std::vector<DupGruppe>& gruppen) {
  auto verschwendet = [](const DupGruppe& g) { return uint64_t(g.ids.size() - 1) * g.groesse; };
  std::stable_sort(gruppen.begin(), gruppen.end(),
                   [&](const DupGruppe& a, const DupGruppe& b) { return verschwendet(a) > verschwendet(b); });
}

// Step 4 and 5: drops unreadable files and further names of a file already counted, groups the
// rest by size and digest; small groups are final, large ones go on to pass 2.
void pass_1_auswerten(const std::vector<TeilHash>& teile, const std::vector<Kandidat>& kandidaten,
                      std::vector<std::vector<uint64_t>>& gruppen, std::vector<uint64_t>& pass_2,
                      uint64_t& nicht_lesbar) {
  std::set<std::pair<uint32_t, uint64_t>> gesehen;
  Gruppierung nach_inhalt;
  for (uint64_t i = 0; i < teile.size(); ++i) {
    const TeilHash& t = teile[i];
    if (t.art == 2) {
      ++nicht_lesbar;
      continue;
    }
    if (t.art == 1 && !gesehen.insert({t.volumen, t.dateiindex}).second) continue;
    nach_inhalt[{kandidaten[i].groesse, t.hash}].push_back(i);
  }
  for (auto& [schluessel, positionen] : nach_inhalt) {
    if (positionen.size() < 2) continue;
    if (kandidaten[positionen.front()].groesse > GANZ_IN_PASS_1)
      pass_2.insert(pass_2.end(), positionen.begin(), positionen.end());
    else
      gruppen.push_back(std::move(positionen));
  }
}

void pass_2_auswerten(const std::vector<VollHash>& volle, const std::vector<Kandidat>& kandidaten,
                      std::vector<std::vector<uint64_t>>& gruppen, uint64_t& nicht_lesbar) {
  Gruppierung nach_inhalt;
  for (const VollHash& v : volle) {
    if (!v.gueltig) {
      ++nicht_lesbar;
      continue;
    }
    nach_inhalt[{kandidaten[v.index].groesse, v.hash}].push_back(v.index);
  }
  for (auto& [schluessel, positionen] : nach_inhalt)
    if (positionen.size() >= 2) gruppen.push_back(std::move(positionen));
}

}  // namespace

std::variant<DupErgebnis, std::string> duplikate_finden(std::vector<Kandidat> kandidaten, uint64_t cloud,
                                                        DupAuftrag& auftrag) {
  try {
    hashen_vorbereiten();
    Fadenpool pool(4);

    auftrag.stufe.store(1);
    auftrag.gesamt.store(kandidaten.size());
    auftrag.erledigt.store(0);
    std::vector<TeilHash> teile = parallel_abbilden<TeilHash>(
        pool, kandidaten.size(), [&](size_t i) { return teil_hash(kandidaten[i], auftrag); });
    if (auftrag.abbruch.load()) return std::string("abgebrochen");

    DupErgebnis ergebnis;
    std::vector<std::vector<uint64_t>> gruppen;
    std::vector<uint64_t> pass_2;
    pass_1_auswerten(teile, kandidaten, gruppen, pass_2, ergebnis.nicht_lesbar);
    teile = {};

    auftrag.stufe.store(2);
    auftrag.erledigt.store(0);
    uint64_t zu_lesen = 0;
    for (uint64_t i : pass_2) zu_lesen += kandidaten[i].groesse;
    auftrag.gesamt.store(zu_lesen);
    std::vector<VollHash> volle = parallel_abbilden<VollHash>(
        pool, pass_2.size(), [&](size_t i) { return voll_hash(kandidaten, pass_2[i], auftrag); });
    if (auftrag.abbruch.load()) return std::string("abgebrochen");
    pass_2_auswerten(volle, kandidaten, gruppen, ergebnis.nicht_lesbar);

    ergebnis.gruppen.reserve(gruppen.size());
    for (auto& positionen : gruppen) {
      kopien_ordnen(positionen, kandidaten);
      DupGruppe gruppe;
      gruppe.groesse = kandidaten[positionen.front()].groesse;
      for (uint64_t i : positionen) gruppe.ids.push_back(kandidaten[i].id);
      ergebnis.gruppen.push_back(std::move(gruppe));
    }
    gruppen_ordnen(ergebnis.gruppen);
    ergebnis.verglichen = kandidaten.size();
    ergebnis.cloud = cloud;
    return ergebnis;
  } catch (const std::exception& e) {
    // The pool could not be made, or memory ran out.
    return std::string(e.what());
  }
}
