// The deletion: the pre-check of a selection against the protection rules and the recycle-bin
// limits, and the move of the cleared entries into the recycle bin with the in-place update of
// the tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main_kanal.h"
#include "main_zeile.h"

// One blocked entry: its reason, and for the recycle-bin reasons the volume's limit.
struct Sperre {
  uint32_t id = 0;
  std::string name;
  std::string grund;
  std::optional<uint64_t> max;
};

struct Pruefergebnis {
  std::vector<Zeile> ok;
  std::vector<Sperre> gesperrt;
  uint64_t summe = 0;
  uint64_t dateien = 0;
};

// The caller holds the tree's read lock.
Pruefergebnis loesch_pruefung(const Baum& baum, const std::vector<uint32_t>& ids);
// `lauf`, when given, is the number of the scan job whose tree the ids were read from: ids meant
// for another tree than the loaded one are refused with "anderer_baum".
Antwort loeschen_pruefen(Zustand& z, const std::vector<uint32_t>& ids, std::optional<uint64_t> lauf = std::nullopt);

// Unlinks the entry, marks it and everything below it GELOESCHT, takes its amounts off every
// ancestor and puts each ancestor's children back in size order. The caller holds the write lock.
void knoten_entfernen(Baum& baum, uint32_t id);

// A broken tree lock is a fatal error of the task; `lauf` as for loeschen_pruefen.
boost::asio::awaitable<Antwort> loeschen(Anwendung& app, std::vector<uint32_t> ids, bool duplikate,
                                         std::optional<uint64_t> lauf = std::nullopt);
