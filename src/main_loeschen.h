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

// One entry that the read phase of a deletion cleared for the recycle bin.
struct Loeschposten {
  std::u16string pfad;
  uint32_t id = 0;
  uint64_t groesse = 0;
  std::string name;  // for the answer, also when the tree was replaced meanwhile
};

struct PapierkorbErgebnis;

// The write phase of a deletion, after `korb` tells which of `posten` went into the recycle bin:
// their entries leave the loaded tree only while it is the tree of scan job `lauf`, the one the
// read phase read (a tree that replaced it may lie where that one lay). `fehler` holds the
// refusals so far. A broken tree lock is a fatal error (std::runtime_error).
Antwort loeschung_eintragen(Zustand& z, uint64_t lauf, const std::vector<Loeschposten>& posten,
                            const PapierkorbErgebnis& korb, nlohmann::json fehler);

// A broken tree lock is a fatal error of the task; `lauf` as for loeschen_pruefen.
boost::asio::awaitable<Antwort> loeschen(Anwendung& app, std::vector<uint32_t> ids, bool duplikate,
                                         std::optional<uint64_t> lauf = std::nullopt);
