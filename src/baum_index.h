// The files of a tree by size and by age, for the list of the largest files: made on several
// threads when first asked for, kept with the tree and told of every removal, so that a request
// costs what its answer holds, not what the tree holds.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "baum.h"
#include "typen.h"

// A number of files and their bytes.
struct Dateisumme {
  uint64_t anzahl = 0;
  uint64_t groesse = 0;
};

struct Groesstenfrage {
  uint8_t art = 0;  // kind code; 0 for every kind
  bool alt = false;
  bool alle = false;
  uint64_t grenze = 0;  // with `alt`: only files with a time below it
  size_t hoechstens = 0;
};

struct Groesstenauszug {
  std::vector<uint32_t> ids;                       // largest first, equal sizes by ascending id
  std::array<Dateisumme, ART_SONST + 1> je_art{};  // index: kind code (0 for none)
  Dateisumme gesamt;
};

// The files that pass the filters, counted per kind, and the largest of the requested kind.
// Listed are files that are not removed and count bytes; without `alle` only those without a
// protection reason of their own.
Groesstenauszug groesste_dateien(const Baum& baum, const Groesstenfrage& frage);

// To be called for every file before it is marked removed.
void dateiindex_entfernen(Baum& baum, uint32_t id);

// Groups of the index: protection (unprotected first), then kind.
constexpr size_t INDEX_GRUPPEN = 2 * (ART_SONST + 1);

struct Dateiindex {
  std::mutex sperre;
  bool gebaut = false;
  std::array<std::vector<uint32_t>, INDEX_GRUPPEN> nach_groesse;  // largest first, ties by id
  std::array<Dateisumme, INDEX_GRUPPEN> summen{};                 // the files of each group now
  bool zeit_gebaut = false;
  std::vector<uint32_t> nach_zeit;  // every listed file, oldest first
  uint64_t alt_grenze = 0;          // alt_summen count the files below it,
  size_t alt_stelle = 0;            // which are nach_zeit up to here
  std::array<Dateisumme, INDEX_GRUPPEN> alt_summen{};
};
