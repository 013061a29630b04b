// Real files for the duplicate finder's tests, and the outside tools that check its answers.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "baum.h"

// A fresh folder below the temporary folder, removed with everything in it at the end.
class TempOrdner {
 public:
  TempOrdner();
  ~TempOrdner();
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;
  const std::string& pfad() const { return pfad_; }
  // Writes a file below the folder and answers its Linux path.
  std::string datei(const std::string& name, const std::string& inhalt) const;

 private:
  std::string pfad_;
};

std::string zufallsbytes(uint64_t anzahl, uint32_t saat);

// A Linux path on drive C: (the root file system) as a Windows path, and back.
std::u16string windows_pfad(const std::string& linux_pfad);
std::string linux_pfad(const std::u16string& windows_pfad);

// A tree of the folder as the scan would record it: folders, files with size and time.
Baum baum_aus_ordner(const std::string& linux_pfad);

bool programm_vorhanden(const std::string& name);
// The lower-case hex digest b3sum prints for the file.
std::string b3sum(const std::string& datei);
// The duplicate sets jdupes -r finds in the folder, as sets of Linux paths.
std::set<std::set<std::string>> jdupes_gruppen(const std::string& ordner);
