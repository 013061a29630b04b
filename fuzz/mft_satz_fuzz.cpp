// FILE records from outside: the update-sequence check and the parser on any bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t laenge) {
  // First byte: the record number; the rest: the record, in a buffer of exactly its length.
  if (laenge < 1) return 0;
  std::vector<uint8_t> satz(daten + 1, daten + laenge);
  MftTabelle tabelle = mft_tabelle_neu(64);
  fixups_anwenden(satz.data(), satz.size());
  mft_satz_lesen(tabelle, daten[0] % 64, satz.data(), satz.size());
  for (const MftSatz& s : tabelle.saetze)
    if (s.namensraum != MftSatz::KEIN_NAMENSRAUM && s.name_start + s.name_laenge > tabelle.namenspool.size())
      __builtin_trap();
  return 0;
}
