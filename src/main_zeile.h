// The row record that every list of entries sent to the page is made of, and its two JSON
// forms: a generic value (keys in byte order) and straight text (keys in declared order).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "baum.h"
#include "main_json.h"

struct Zeile {
  uint32_t id = 0;
  std::string name;
  uint64_t groesse = 0;
  uint64_t belegt = 0;
  uint32_t dateien = 0;
  bool ordner = false;
  std::string_view art;
  int64_t zeit = 0;
  bool kinder = false;
  std::string_view schutz;
  bool eigen = false;
  uint16_t f = 0;
  std::optional<std::string> ort;
};

// Milliseconds since 1970-01-01 UTC for FILETIME ticks; 0 for 0 (no time recorded).
int64_t zeit_in_ms(uint64_t ticks);

// The row of entry `id` (below the number of entries); the caller holds the tree's read lock.
Zeile zeile_bauen(const Baum& baum, uint32_t id, bool mit_ort);
nlohmann::json zeile_als_wert(const Zeile& zeile);
// Writes the member `schluessel` of the open object `json`: the rows as an array.
void zeilen_schreiben(JsonText& json, std::string_view schluessel, std::span<const Zeile> zeilen);

nlohmann::json umfang_wert(uint64_t anzahl, uint64_t groesse);
