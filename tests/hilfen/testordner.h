// Real folders for tests: a fresh folder in the test's own temporary folder, removed with
// everything in it at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Testordner {
 public:
  Testordner();
  ~Testordner();
  Testordner(const Testordner&) = delete;
  Testordner& operator=(const Testordner&) = delete;

  const std::string& pfad() const { return pfad_; }
  // The Linux path of a name below the folder ("a/b").
  std::string unter(std::string_view name) const;
  // Makes the folders on the way and writes `bytes` bytes.
  std::string datei(std::string_view name, size_t bytes = 0) const;
  std::string ordner(std::string_view name) const;

 private:
  std::string pfad_;
};

// A chain of folders one inside the other, also deeper than Linux takes a whole path at once:
// `kette_anlegen` makes the folders `namen` in `oben` and in the innermost one the files
// `dateien` (name and size); `kette_datei` gives the size of the file `name` there, none when it
// is missing.
void kette_anlegen(const std::string& oben, const std::vector<std::string>& namen,
                   const std::vector<std::pair<std::string, size_t>>& dateien);
std::optional<uint64_t> kette_datei(const std::string& oben, const std::vector<std::string>& namen,
                                    const std::string& name);

// The path as the program names it, on drive C: (the test's own folder) with backslashes.
std::u16string windows_pfad(std::string_view linux_pfad);

// Runs `arbeit` in a child process as the unprivileged user nobody (65534) and returns its
// result (the child's exit code; 124 when it threw, -1 when it did not end normally). Needs root.
// What nobody runs or opens must lie in a folder nobody can reach, such as a Testordner.
int als_nobody(const std::function<int()>& arbeit);
bool ist_root();

// A child process whose standard input and output are pipes of the test's: what the test writes
// to `eingabe` the child reads, what the child writes the test reads from `ausgabe`.
struct Kindprozess {
  pid_t pid = -1;
  int eingabe = -1;
  int ausgabe = -1;
};
// Starts `argumente` (the program's path first) with `umgebung` set for the child alone.
Kindprozess kind_starten(std::vector<std::string> argumente, const std::map<std::string, std::string>& umgebung = {});

// Runs a shell command and returns its standard output.
std::string befehl_ausgabe(const std::string& befehl);
