// Real files for the duplicate finder's tests, and the outside tools that check its answers.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "baum.h"
#include "testordner.h"

// Writes a file below the folder (making the folders on the way) and answers its Linux path.
std::string schreiben(const Testordner& ordner, const std::string& name, const std::string& inhalt);
std::string zufallsbytes(uint64_t anzahl, uint32_t saat);

// A Windows path on drive C: (the test's own folder) as a Linux path.
std::string linux_pfad(const std::u16string& windows_pfad);

// The finished tree of a normal scan of the folder, with an empty protection list.
Baum baum_aus_ordner(const std::string& linux_pfad);

bool programm_vorhanden(const std::string& name);
// The lower-case hex digest b3sum prints for the file.
std::string b3sum(const std::string& datei);
// The duplicate sets jdupes -r finds in the folder, as sets of Linux paths.
std::set<std::set<std::string>> jdupes_gruppen(const std::string& ordner);
