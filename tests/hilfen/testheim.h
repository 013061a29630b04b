// Every test process runs in a home of its own: a fresh folder for HOME, the XDG folders and the
// temporary folder, made before any test runs and removed at the end, so that no test reaches the
// trash, temporary folder or settings of whoever runs the suite.
#pragma once

#include <optional>
#include <string>

// The test process's own folder (empty before `testheim_einrichten`).
const std::string& testheim();
// Its temporary folder, where every Testordner is made.
std::string testheim_temp();

// Makes the folder and points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR and TMPDIR into it; MORVO_LAUFWERKE maps the folder alone, as C:, and the
// desktop session (display, session bus) is out of reach.
void testheim_einrichten();
// Points the environment into the home again (a test may have changed it).
void testheim_umgebung();
// The drive map for MORVO_LAUFWERKE: C: for the test's own folder, then `weitere`
// ("N=/folder=/image;M=/other").
std::string testlaufwerke(const std::string& weitere = "");
// "P=" and the folder of the running program, for a drive map in which the program file has a
// Windows path (its icon, starting it once more through pkexec).
std::string programmlaufwerk();
void testheim_entfernen();

// Why the program would reach a trash or temporary folder outside the test's own folder right now
// (a trash folder of a drive's file system, also one still to be made, the home trash the
// variables name, the temporary folder); none when everything it would use lies inside.
std::optional<std::string> fremder_ort();
// Throws with that reason.
void heim_pruefen();
// True when the path lies inside the test's own folder.
bool im_testheim(const std::string& pfad);

// The home's own trash and temporary folder, as the variables name them now.
struct Heimorte {
  std::string korb;
  std::string temp;
};
// Puts an item into the home's own trash ("im-korb.txt") and an entry dated 2020 ("alt.txt") into
// its own temporary folder; fails the test when either lies outside the home.
Heimorte heimorte_fuellen();

// The shared main of the test programs: the home, the check, the tests, the clean-up.
int tests_ausfuehren(int argc, char** argv);
