// The helper's result file and progress text from outside: the readers on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t laenge) {
  auto tabelle = helfer_ergebnis_lesen(std::vector<uint8_t>(daten, daten + laenge));
  if (tabelle) {
    // What was accepted names only names inside its pool and writes back to the same bytes.
    for (const MftSatz& s : tabelle->saetze)
      if (s.namensraum != MftSatz::KEIN_NAMENSRAUM && s.name_start + s.name_laenge > tabelle->namenspool.size())
        __builtin_trap();
    if (helfer_ergebnis_bauen(*tabelle) != std::vector<uint8_t>(daten, daten + laenge)) __builtin_trap();
  }
  stand_lesen(std::string_view(reinterpret_cast<const char*>(daten), laenge));
  return 0;
}
