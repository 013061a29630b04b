// Records of a duplicate search: the candidates, the shared counters and cancel flag of one
// search, and the stored result.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct Baum;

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
  // Set when a finished scan replaced the tree the candidates came from: the search must then
  // store nothing, since its entry ids belong to the replaced tree.
  std::atomic<bool> baum_ersetzt{false};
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

// The candidates of a search and the number of cloud files the tree holds.
struct KandidatenAuswahl {
  std::vector<Kandidat> kandidaten;
  uint64_t cloud = 0;
};

// Files that share their size with at least one other eligible file, grouped by size and in
// ascending entry id within one size. A `min` of 0 counts as 1. The caller holds the tree's
// read lock.
KandidatenAuswahl kandidaten_sammeln(const Baum& baum, uint64_t min);

// Finds the groups of equal files among the candidates on a pool of four threads: pass 1 hashes
// the first and the last 64 KiB of every file, pass 2 whole files above 128 KiB that pass 1 left
// in a group. Answers the groups, `verglichen`, `nicht_lesbar` and `cloud` (`erfasst` stays
// empty), or an error text: "abgebrochen" when cancelled, else the pool's failure.
std::variant<DupErgebnis, std::string> duplikate_finden(std::vector<Kandidat> kandidaten, uint64_t cloud,
                                                        DupAuftrag& auftrag);

using Digest = std::array<uint8_t, 32>;

// Pass 1 of one candidate.
struct TeilHash {
  Digest hash{};
  uint64_t art = 2;  // 0 hashed, identity unknown; 1 hashed, identity known; 2 not hashed
  uint32_t volumen = 0;
  uint64_t dateiindex = 0;
};

// Pass 2 of one candidate.
struct VollHash {
  uint64_t index = 0;
  bool gueltig = false;  // the whole file was read and had the recorded size
  Digest hash{};
};

TeilHash teil_hash(const Kandidat& kandidat, DupAuftrag& auftrag);
VollHash voll_hash(const std::vector<Kandidat>& kandidaten, uint64_t index, DupAuftrag& auftrag);
// BLAKE3 detects the processor's features on its first use and stores them without a lock:
// called once before the workers start, so that they only read them.
void hashen_vorbereiten();
