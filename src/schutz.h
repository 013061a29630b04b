// Protection rules: reason codes, the protection list and the blocking reason of an entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "baum.h"

constexpr uint8_t SCHUTZ_WINDOWS = 1, SCHUTZ_PROGRAMM = 2, SCHUTZ_SYSTEM = 3, SCHUTZ_SPIEL = 4, SCHUTZ_GRUNDORDNER = 5,
                  SCHUTZ_ZUBREL = 6, SCHUTZ_WINDOWSRESTE = 7, SCHUTZ_VERWEIS = 8;
constexpr uint8_t SCHUTZ_FREI = 255;  // knoten_schutz: nothing blocks the entry

struct Schutzliste {
  std::vector<std::pair<std::string, uint8_t>> eintraege;
  uint64_t max_tiefe = 0;
};

// "windows", "programm", ... for codes 1 to 8; the empty text for 0, 255 and any other code.
std::string_view schutz_schluessel(uint8_t code);

Schutzliste schutzliste_bauen();
void schutzliste_anfuegen(Schutzliste& liste, const std::optional<std::string>& basis, std::string_view unterordner,
                          uint8_t code);
std::string schutz_normalisieren(std::string_view pfad);
uint8_t pfad_schutz(const Schutzliste& liste, std::string_view pfad);
uint8_t knoten_schutz(const Knotentabelle& tabelle, uint32_t id);

// The protection pass of tree finishing: every entry's reason, from the root's path prefixes,
// inheritance, full-path checks up to the list's depth and the name rules.
void schutz_vergeben(Baum& baum, const Schutzliste& liste);

// The same pass entry by entry: the root's reason is set when the check begins; an entry's
// reason needs its parent's reason and its depth below the root (staying at 255).
struct Schutzpruefung {
  const Schutzliste& liste;
  size_t komponenten;  // non-empty segments of the root path
  size_t schwelle;     // deeper folders are only checked by name
};
Schutzpruefung schutzpruefung_beginnen(Baum& baum, const Schutzliste& liste);
uint8_t kind_schutz(const Schutzpruefung& pruefung, const Baum& baum, uint32_t id, uint8_t tiefe,
                    std::u16string& klein);

// The process-wide list, built on first use from the environment.
const Schutzliste& schutzliste();
