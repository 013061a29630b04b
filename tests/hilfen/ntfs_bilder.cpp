#include "ntfs_bilder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testheim.h"
#include "testordner.h"

namespace fs = std::filesystem;

namespace {

fs::path skript() { return fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "ntfs_bild.py"; }

bool programm_da(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

std::optional<std::string> ntfs_grund_zum_auslassen() {
  if (geteuid() != 0) return "NTFS images are mounted through FUSE, which needs root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  for (const char* name : {"mkntfs", "ntfs-3g", "ntfsinfo", "ntfsls", "python3"})
    if (!programm_da(name)) return std::string(name) + " is not installed";
  return std::nullopt;
}

std::string ntfs_bild(const NtfsArt& art) {
  // The script's text is part of the name, so a changed recipe makes new images.
  std::ifstream quelle(skript());
  std::stringstream text;
  text << quelle.rdbuf();
  const size_t stempel = std::hash<std::string>{}(text.str() + art.inhalt);
  // Beside the test programs, whichever folder a test runs in.
  fs::path ordner = fs::canonical("/proc/self/exe").parent_path() / "ntfs-bilder";
  fs::create_directories(ordner);
  std::ostringstream name;
  name << art.name << '-' << std::hex << stempel << ".img";
  fs::path bild = ordner / name.str();
  int sperre = open((bild.string() + ".sperre").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (sperre < 0 || flock(sperre, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + bild.string());
  if (!fs::exists(bild)) {
    std::ostringstream befehl;
    befehl << "python3 '" << skript().string() << "' '" << bild.string() << "' " << art.cluster << ' ' << art.sektor
           << ' ' << art.inhalt << ' ' << art.mb;
    if (std::system(befehl.str().c_str()) != 0) {
      close(sperre);
      throw std::runtime_error("making the NTFS image failed: " + befehl.str());
    }
  }
  close(sperre);
  return bild.string();
}

NtfsSperre::NtfsSperre(const std::string& bild) {
  fd_ = open((bild + ".sperre").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (fd_ >= 0) flock(fd_, LOCK_EX);
}

NtfsSperre::~NtfsSperre() {
  if (fd_ >= 0) close(fd_);
}

std::string ntfs_befehl(const std::string& bild, const std::string& befehl) {
  NtfsSperre sperre(bild);
  return befehl_ausgabe(befehl);
}

NtfsEinhaengung::NtfsEinhaengung(const std::string& bild, bool schreibbar) : sperre_(bild) {
  std::string muster = testheim_temp() + "/morvo-ntfs-XXXXXX";
  if (mkdtemp(muster.data()) == nullptr) return;
  ordner_ = muster;
  const char* optionen = schreibbar ? "permissions,no_detach" : "ro,no_detach";
  const char* argv[] = {"ntfs-3g", "-o", optionen, bild.c_str(), ordner_.c_str(), nullptr};
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_addopen(&aktionen, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&aktionen, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ntfs-3g", &aktionen, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&aktionen);
  prozess_ = pid;
  if (pid < 0) return;
  struct stat oben {
  }, unten{};
  for (int versuch = 0; versuch < 400 && !ok_; ++versuch) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Mounted when the folder lies on another device than its parent.
    ok_ =
        stat(ordner_.c_str(), &unten) == 0 && stat(testheim_temp().c_str(), &oben) == 0 && unten.st_dev != oben.st_dev;
  }
}

NtfsEinhaengung::~NtfsEinhaengung() {
  if (ok_) umount2(ordner_.c_str(), 0) == 0 || umount2(ordner_.c_str(), MNT_DETACH);
  if (prozess_ > 0) {
    if (!ok_) kill(prozess_, SIGTERM);
    waitpid(prozess_, nullptr, 0);
  }
  if (!ordner_.empty()) rmdir(ordner_.c_str());
}

std::optional<uint64_t> ntfs_satznummer(const std::string& bild, const std::string& pfad) {
  std::string aus = ntfs_befehl(bild, "ntfsinfo -F '" + pfad + "' '" + bild + "' 2>/dev/null | head -1");
  // "Dumping Inode 2110 (0x83e)"
  auto stelle = aus.find("Inode ");
  if (stelle == std::string::npos) return std::nullopt;
  return std::stoull(aus.substr(stelle + 6));
}
