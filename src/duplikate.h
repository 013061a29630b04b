// Records of a duplicate search: the candidates, the shared counters and cancel flag of one
// search, and the stored result.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// One candidate file, with the size and time the tree recorded when the search started.
struct Kandidat {
  std::u16string pfad;  // full path as knoten_pfad builds it, no terminating NUL
  uint64_t groesse = 0;
  uint64_t zeit = 0;
  uint32_t id = 0;
};

// The shared state of one search; its identity tells whether the search is still current.
struct DupAuftrag {
  std::atomic<uint64_t> erledigt{0};  // pass 1: candidates handled; pass 2: bytes read
  std::atomic<uint64_t> gesamt{0};    // pass 1: candidates; pass 2: bytes to read
  std::atomic<uint8_t> stufe{0};      // 0 before pass 1, then 1 or 2
  std::atomic<bool> abbruch{false};
};

// Files of equal size and content, at least two.
struct DupGruppe {
  std::vector<uint32_t> ids;
  uint64_t groesse = 0;
};

// Entry id to (groesse, zeit) of every candidate as recorded when the search started.
using Erfasst = std::unordered_map<uint32_t, std::pair<uint64_t, uint64_t>>;

struct DupErgebnis {
  std::vector<DupGruppe> gruppen;
  Erfasst erfasst;
  uint64_t verglichen = 0;
  uint64_t nicht_lesbar = 0;
  uint64_t cloud = 0;
};
