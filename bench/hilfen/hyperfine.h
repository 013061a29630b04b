// Whole programs timed by hyperfine, read back from its JSON export.
#pragma once

#include <string>
#include <vector>

struct Vergleich {
  std::string name;
  std::string befehl;  // a shell command
};

struct Zeitreihe {
  std::vector<double> sekunden;  // one per run
  bool ok = false;               // hyperfine ran and every run exited with 0
};

// Runs `hyperfine` over the commands in the order given, `runs` timed runs each after `warmup`
// untimed ones; `vorher`, when given, runs before every run of every command (untimed). The
// export lands in `json`; one series per command.
std::vector<Zeitreihe> hyperfine(const std::vector<Vergleich>& befehle, int runs, int warmup, const std::string& vorher,
                                 const std::string& json);

// `runden` rounds of one run of every command, the order turning from round to round, so that
// the runs of one round see the machine at one moment; with `warm`, the first round runs every
// command once untimed before its run. One series per command, in the order given.
std::vector<Zeitreihe> reihum(const std::vector<Vergleich>& befehle, int runden, bool warm, const std::string& vorher,
                              const std::string& json);
