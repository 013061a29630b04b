// The scan job: the command `suchen`, its job thread and its progress thread, and `abbrechen`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "main_kanal.h"
#include "mft.h"
#include "system_laufwerke.h"

struct Fortschritt;

// Cancels the running scan, checks the target, registers a new job and starts its threads.
// Answers the job number or "kein_ordner".
Antwort suchen(Anwendung& app, const std::string& ziel, bool unterordner, bool schnell);
Antwort abbrechen(Zustand& z);
Antwort laufwerke();

// The job thread: scans the target that `suchen` normalised and checked, stores the tree and
// sends the final event.
void suchlauf(Anwendung& app, const std::string& normal, const std::shared_ptr<Auftrag>& auftrag, uintptr_t fenster,
              bool schnell, bool unterordner);
void fortschritt_melder(Anwendung& app, std::shared_ptr<Auftrag> auftrag);

// The fast-mode branch for a whole drive (main_schnell.cpp). Ends with a finished tree, with
// the text "abgebrochen" (the job ends as cancelled), or with the hint key for the normal scan.
std::variant<Baum, std::string> schnellmodus(Anwendung& app, Auftrag& auftrag, const std::string& ziel,
                                             const std::vector<Laufwerk>& laufwerke, uintptr_t fenster);

// The job's step from a table to a tree: phase "ordnen", then the tree (main_schnell.cpp).
Baum ordnen_schritt(Auftrag& auftrag, const std::string& ziel, const MftTabelle& tabelle);

// While the elevated helper runs: copies the numbers of its progress file into `gelesen` and
// `gesamt`; a file that cannot be read or understood changes nothing (main_schnell.cpp).
void helfer_stand_lesen(const std::u16string& stand_datei, Fortschritt& fortschritt);

// Seconds from the job's start until now; 0 when the clock reads earlier.
double sekunden_seit(std::chrono::steady_clock::time_point beginn);
