// What every benchmark needs: programs run as child processes with their peak memory, the
// figures of a series of runs, the peers that may be missing, and a home of its own.
#pragma once

#include <string>
#include <vector>

struct Lauf {
  double sekunden = 0;
  long spitze_kib = 0;  // peak resident memory of the process
  bool ok = false;      // exited with 0
};

// Runs a program with `eingabe` as standard input, its output in `ausgabe` and its errors
// discarded, and waits for it.
Lauf ausfuehren(const std::vector<std::string>& argumente, const std::string& eingabe = "/dev/null",
                const std::string& ausgabe = "/dev/null");

double median(std::vector<double> werte);
double bestes(const std::vector<double>& werte);
// "median (smallest-largest)", each value in `format`.
std::string spanne(const std::vector<double>& werte, const char* format);

// Drops the page cache, dentries and inodes (needs root); false when that was refused.
bool caches_leeren();

// True when the program is on the PATH; otherwise says that `wofuer` skips it.
bool vorhanden(const std::string& programm, const std::string& wofuer);

// The text as one word of a shell command.
std::string wort(const std::string& text);

// The benchmark's own home and temporary folder for its lifetime, as every test has one; the
// temporary folder, trees and outputs in it included, is removed at the end.
class Benchheim {
 public:
  Benchheim();
  ~Benchheim();
  Benchheim(const Benchheim&) = delete;
  Benchheim& operator=(const Benchheim&) = delete;
  std::string temp() const;
};
