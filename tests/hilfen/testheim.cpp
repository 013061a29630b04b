#include "testheim.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal.h"
#include "trash.h"
#include "win32.h"

namespace {

std::string wurzel;

// A mount namespace of the process's own holds copies of the mounts that other tests running at
// the same time had made in the temporary folder. Those copies go when the others remove their
// folders, which changes this process's mount table in the middle of its tests: they go now.
void fremde_einhaengungen_loesen(const std::string& temp) {
  std::vector<std::string> punkte;
  for (const win32::mount_entry& eintrag : win32::read_mounts()) punkte.push_back(eintrag.mount_point);
  std::sort(punkte.begin(), punkte.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& punkt : punkte)
    if (punkt.starts_with(temp + "/")) umount2(punkt.c_str(), MNT_DETACH);
}

void ordner_machen(const std::string& pfad) {
  if (mkdir(pfad.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("cannot make " + pfad);
}

// Every test starts in the home, whatever the test before it in the same process changed.
class Heimwechsel final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { testheim_umgebung(); }
};

}  // namespace

const std::string& testheim() { return wurzel; }

bool im_testheim(const std::string& pfad) {
  if (wurzel.empty()) return false;
  std::string normal = win32::trash::normalise(pfad);
  return normal == wurzel || normal.starts_with(wurzel + "/");
}

std::string testheim_temp() {
  if (wurzel.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  }
  return wurzel + "/tmp";
}

void testheim_einrichten() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string vorlage = std::string(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp") + "/morvo-heim-XXXXXX";
  if (mkdtemp(vorlage.data()) == nullptr) throw std::runtime_error("cannot make a home for the test in " + vorlage);
  char* echt = realpath(vorlage.c_str(), nullptr);
  if (echt == nullptr) throw std::runtime_error("realpath " + vorlage);
  wurzel = echt;
  free(echt);
  for (const char* unter :
       {"/heim", "/heim/.config", "/heim/.local", "/heim/.local/share", "/heim/.cache", "/lauf", "/tmp"})
    ordner_machen(wurzel + unter);
  // Open to all like /tmp, for the tests that run parts as another user.
  chmod(wurzel.c_str(), 0755);
  chmod((wurzel + "/tmp").c_str(), 01777);
  // As root, the mounts a test makes are its own: test processes running at the same time see
  // neither them nor the trash folders in them.
  if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
    fremde_einhaengungen_loesen(std::filesystem::path(wurzel).parent_path());
  testheim_umgebung();
}

void testheim_umgebung() {
  if (wurzel.empty()) return;
  setenv("HOME", (wurzel + "/heim").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (wurzel + "/heim/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (wurzel + "/heim/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (wurzel + "/heim/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (wurzel + "/lauf").c_str(), 1);
  setenv("TMPDIR", (wurzel + "/tmp").c_str(), 1);
  setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
  // Items are neither shown nor opened on the desktop of whoever runs the tests.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) unsetenv(name);
}

std::string testlaufwerke(const std::string& weitere) {
  // The test's own folder is C:; as it is no mount point, no trash of the machine is in reach.
  return "C=" + wurzel + (weitere.empty() ? "" : ";" + weitere);
}

std::string programmlaufwerk() {
  char programm[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", programm, sizeof programm - 1);
  if (n <= 0) throw std::runtime_error("readlink /proc/self/exe");
  std::string pfad(programm, size_t(n));
  return "P=" + pfad.substr(0, pfad.rfind('/'));
}

void testheim_entfernen() {
  if (wurzel.empty()) return;
  std::string befehl = "chmod -R u+rwx '" + wurzel + "' 2>/dev/null; rm -rf '" + wurzel + "'";
  [[maybe_unused]] int beendet = std::system(befehl.c_str());
  wurzel.clear();
}

std::optional<std::string> fremder_ort() {
  if (wurzel.empty()) return "the test has no home of its own";
  const std::string ausserhalb = " lies outside the test's own folder " + wurzel;
  for (const std::string& korb : win32::trash::folders())
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): the loop ends with this return
    if (!im_testheim(korb)) return "the trash folder " + korb + ausserhalb;
  // A drive's file system gets its trash folder on the first deletion there.
  for (const win32::mount_entry& einhaengung : win32::read_mounts())
    if (win32::in_a_drive(einhaengung.mount_point) && !im_testheim(einhaengung.mount_point))
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): the loop ends with this return
      return "the trash of the drive's file system at " + einhaengung.mount_point + ausserhalb;
  // The home trash the variables name, also before it exists.
  std::string daten;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    daten = xdg;
  else if (const char* heim = std::getenv("HOME"); heim != nullptr && heim[0] == '/')
    daten = std::string(heim) + "/.local/share";
  if (!daten.empty() && !im_testheim(daten + "/Trash"))
    return "the home trash " + win32::trash::normalise(daten + "/Trash") + ausserhalb;
  WCHAR puffer[32768];
  DWORD n = GetTempPath2W(32768, puffer);
  if (n > 0 && n < 32768) {
    std::optional<std::string> temp = win32::windows_to_linux_path(std::u16string_view(puffer, n));
    if (temp && !im_testheim(*temp)) return "the temporary folder " + *temp + ausserhalb;
  }
  // Also a temporary folder on no drive, which the program cannot name today.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string temp = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  if (!im_testheim(temp)) return "the temporary folder " + temp + ausserhalb;
  return std::nullopt;
}

void heim_pruefen() {
  if (auto grund = fremder_ort()) throw std::runtime_error("refusing to run: " + *grund);
}

Heimorte heimorte_fuellen() {
  const char* daten = std::getenv("XDG_DATA_HOME");
  const char* temp = std::getenv("TMPDIR");
  if (daten == nullptr || temp == nullptr) throw std::runtime_error("XDG_DATA_HOME or TMPDIR is not set");
  Heimorte orte{std::string(daten) + "/Trash", temp};
  if (!im_testheim(orte.korb) || !im_testheim(orte.temp))
    throw std::runtime_error("the trash or temporary folder lies outside the home");
  for (const char* teil : {"", "/files", "/info"}) ordner_machen(orte.korb + teil);
  std::ofstream(orte.korb + "/files/im-korb.txt") << "korb";
  std::ofstream(orte.korb + "/info/im-korb.txt.trashinfo")
      << "[Trash Info]\nPath=/im-korb.txt\nDeletionDate=2020-01-01T00:00:00\n";
  std::ofstream(orte.temp + "/alt.txt") << "alt";
  timespec zeiten[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020-01-01
  if (utimensat(AT_FDCWD, (orte.temp + "/alt.txt").c_str(), zeiten, 0) != 0) throw std::runtime_error("utimensat");
  return orte;
}

int tests_ausfuehren(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  try {
    testheim_einrichten();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (auto grund = fremder_ort()) {
    std::fprintf(stderr, "The tests refuse to start: %s. They would change data that is not theirs.\n", grund->c_str());
    testheim_entfernen();
    return 1;
  }
  testing::UnitTest::GetInstance()->listeners().Append(new Heimwechsel);
  int ergebnis = RUN_ALL_TESTS();
  testheim_entfernen();
  return ergebnis;
}
