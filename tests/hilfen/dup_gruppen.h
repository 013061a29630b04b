// Duplicate groups as jdupes and rmlint's fdupes output print them: paths one per line, groups
// separated by blank lines. Shared by the tests and the benchmark, which compare with them.
#pragma once

#include <istream>
#include <set>
#include <string>

inline std::set<std::set<std::string>> gruppen_lesen(std::istream& ein) {
  std::set<std::set<std::string>> gruppen;
  std::set<std::string> gruppe;
  std::string zeile;
  while (std::getline(ein, zeile)) {
    if (zeile.empty()) {
      if (!gruppe.empty()) gruppen.insert(gruppe);
      gruppe.clear();
    } else {
      gruppe.insert(zeile);
    }
  }
  if (!gruppe.empty()) gruppen.insert(gruppe);
  return gruppen;
}
