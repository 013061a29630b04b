// The drive list of the start page and of the scan job's fast-mode check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Laufwerk {
  std::string buchstabe;    // "C"
  std::string pfad;         // "C:\"
  std::string name;         // the volume label; empty when there is none
  std::string dateisystem;  // "NTFS", "FAT32", ...; empty when the volume cannot be asked
  std::string art;          // "fest", "wechsel", "netz", "cd", "ram"
  uint64_t gesamt = 0;
  uint64_t frei = 0;  // free bytes of the whole volume, not only the caller's share
  bool system = false;
};

// Every present drive of a known kind whose size can be read, in letter order.
std::vector<Laufwerk> laufwerke_ermitteln();

// A JSON array of objects with the keys in field order.
std::string laufwerke_json(const std::vector<Laufwerk>& laufwerke);
