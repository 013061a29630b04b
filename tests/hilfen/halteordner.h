// A folder of the test's own seen through a mirror that holds chosen operations until the test
// lets them go (tests/fixtures/haltefs.c): a scan or a duplicate search stays in progress exactly
// as long as the test needs, whatever the machine's speed or load.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "testordner.h"

class Halteordner {
 public:
  // Mirrors `quelle`; holds the first operation that meets each of `halte`: "liste:REL" (the
  // listing of the folder REL, "." for the root) or "lesen:REL@OFFSET" (a read that takes in the byte at OFFSET).
  Halteordner(const std::string& quelle, std::vector<std::string> halte);
  // Lets everything go and unmounts.
  ~Halteordner();
  Halteordner(const Halteordner&) = delete;
  Halteordner& operator=(const Halteordner&) = delete;

  // Whether the mirror could be mounted (it needs /dev/fuse).
  bool ok() const { return ok_; }
  // The mirror's folder.
  const std::string& pfad() const { return einhaengepunkt_.pfad(); }
  // Waits until an operation waits at `halt`; false after `frist`, a guard against a hang.
  bool erreicht(const std::string& halt, std::chrono::seconds frist = std::chrono::seconds(60));
  // Waits until operations wait at `anzahl` of the holds.
  bool erreicht(size_t anzahl, std::chrono::seconds frist = std::chrono::seconds(60));
  // Lets the operation waiting at `halt` go; every later one passes.
  void weiter(const std::string& halt);

 private:
  bool warten(const std::function<bool()>& genug, std::chrono::seconds frist);
  bool zeile_lesen(std::string& zeile, std::chrono::steady_clock::time_point bis);

  Testordner einhaengepunkt_;
  pid_t kind_ = -1;
  int eingabe_ = -1;
  int ausgabe_ = -1;
  std::string gelesen_;
  std::vector<std::string> erreicht_;
  bool ok_ = false;
};

// A scan that stays in progress until the test lets it go: a small tree whose folder "b" is
// listed only then, by the time the rest ("a" with a file) has been counted.
struct GehaltenerBaum {
  static constexpr const char* HALT = "liste:b";
  GehaltenerBaum();
  Testordner quelle;
  Halteordner spiegel;
};

// In a test: reports the test skipped where the mirror could not be mounted.
#define OHNE_FUSE_UEBERSPRINGEN(spiegel) \
  if (!(spiegel).ok()) GTEST_SKIP() << "the holding mirror needs FUSE (/dev/fuse)"
