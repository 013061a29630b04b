/*
 * Makes and removes trees of groups, folders and files, handing out the work by index to threads
 * that share one atomic counter. Each parallel step ends only when its threads have joined, so the
 * next can rely on its results. Random sizes are seeded from the index of the work, not the
 * thread, so the same arguments ask for the same sizes on every run.
 */
#include "ordnerbaum.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

// Calls `arbeit(i)` for every i below `anzahl`, spread over the machine's cores.
void parallel(size_t anzahl, const std::function<void(size_t)>& arbeit) {
  // Declared before the threads: their destructors join while the counter still exists.
  std::atomic<size_t> naechster{0};
  std::vector<std::jthread> helfer;
  for (size_t t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    helfer.emplace_back([&] {
      for (size_t i; (i = naechster++) < anzahl;) arbeit(i);
    });
}

// A file of a random size below 200,000 bytes, all of it a hole.
void datei_anlegen(int fd_ordner, const std::string& name, std::mt19937_64& zufall) {
  const int fd = openat(fd_ordner, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (ftruncate(fd, off_t(zufall() % 200000)) != 0) {
  }
  close(fd);
}

std::vector<std::string> namen(const std::string& ordner) {
  std::vector<std::string> liste;
  if (DIR* d = opendir(ordner.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") liste.emplace_back(e->d_name);
    closedir(d);
  }
  return liste;
}

}  // namespace

void ordnerbaum_erzeugen(const std::string& wurzel, size_t ordner, size_t dateien) {
  // Rounds up: 250 folders need 3 groups.
  const size_t gruppen = (ordner + 99) / 100;
  parallel(gruppen, [&](size_t g) { mkdir((wurzel + "/gruppe_" + std::to_string(g)).c_str(), 0755); });
  parallel(ordner, [&](size_t o) {
    const std::string blatt = wurzel + "/gruppe_" + std::to_string(o / 100) + "/ordner_" + std::to_string(o);
    mkdir(blatt.c_str(), 0755);
    const int fd_ordner = open(blatt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ordner < 0) return;
    std::mt19937_64 zufall(o);
    // Numbers run on across folders: with 100 files each, folder 2 holds datei_200 to datei_299.
    for (size_t d = 0; d < dateien; ++d)
      datei_anlegen(fd_ordner, "datei_" + std::to_string(o * dateien + d) + ".dat", zufall);
    close(fd_ordner);
  });
}

void ordner_fuellen(const std::string& ordner, size_t dateien) {
  const int fd_ordner = open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ordner < 0) return;
  // Batches of 1,000, each with its own generator, as threads must not share one; 2,500 files make
  // three batches, the last from 2000 to 2499.
  parallel((dateien + 999) / 1000, [&](size_t teil) {
    std::mt19937_64 zufall(100 + teil);
    for (size_t d = teil * 1000; d < std::min(dateien, (teil + 1) * 1000); ++d)
      datei_anlegen(fd_ordner, "datei_" + std::to_string(d) + ".dat", zufall);
  });
  close(fd_ordner);
}

void ordnerbaum_entfernen(const std::string& wurzel) {
  std::vector<std::string> blaetter;
  for (const std::string& gruppe : namen(wurzel)) {
    std::string oben = wurzel;
    oben.append("/").append(gruppe).append("/");
    for (const std::string& blatt : namen(oben)) blaetter.push_back(oben + blatt);
  }
  parallel(blaetter.size(), [&](size_t i) {
    // An entry that is not a folder fails to open here and is left to remove_all.
    const int fd = open(blaetter[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    for (const std::string& name : namen(blaetter[i])) unlinkat(fd, name.c_str(), 0);
    close(fd);
  });
  std::error_code fehler;
  // With the error code, a failed removal does not throw.
  std::filesystem::remove_all(wurzel, fehler);
}
