#include "messung.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "dup_hilfen.h"
#include "testheim.h"

Lauf ausfuehren(const std::vector<std::string>& argumente, const std::string& eingabe, const std::string& ausgabe) {
  std::vector<char*> argv;
  argv.reserve(argumente.size() + 1);
  for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const auto beginn = std::chrono::steady_clock::now();
  const pid_t kind = fork();
  if (kind == 0) {
    const int ein = open(eingabe.c_str(), O_RDONLY);
    const int aus = open(ausgabe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int leer = open("/dev/null", O_WRONLY);
    if (ein < 0 || aus < 0 || leer < 0) _exit(126);
    dup2(ein, 0);
    dup2(aus, 1);
    dup2(leer, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Lauf lauf;
  int status = 0;
  rusage verbrauch{};
  if (kind < 0 || wait4(kind, &status, 0, &verbrauch) != kind) return lauf;
  lauf.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  lauf.spitze_kib = verbrauch.ru_maxrss;
  lauf.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return lauf;
}

double median(std::vector<double> werte) {
  std::sort(werte.begin(), werte.end());
  const size_t n = werte.size();
  return n == 0 ? 0 : n % 2 ? werte[n / 2] : (werte[n / 2 - 1] + werte[n / 2]) / 2;
}

double bestes(const std::vector<double>& werte) {
  return werte.empty() ? 0 : *std::min_element(werte.begin(), werte.end());
}

std::string spanne(const std::vector<double>& werte, const char* format) {
  if (werte.empty()) return "-";
  const auto [klein, gross] = std::minmax_element(werte.begin(), werte.end());
  char m[32], a[32], b[32], text[128];
  std::snprintf(m, sizeof m, format, median(werte));
  std::snprintf(a, sizeof a, format, *klein);
  std::snprintf(b, sizeof b, format, *gross);
  std::snprintf(text, sizeof text, "%s (%s-%s)", m, a, b);
  return text;
}

bool caches_leeren() {
  sync();
  std::ofstream datei("/proc/sys/vm/drop_caches");
  datei << "3\n";
  datei.flush();
  return bool(datei);
}

bool vorhanden(const std::string& programm, const std::string& wofuer) {
  if (programm_vorhanden(programm)) return true;
  std::printf("%s skipped: %s is not installed\n", wofuer.c_str(), programm.c_str());
  return false;
}

std::string wort(const std::string& text) {
  std::string aus = "'";
  for (char c : text) aus += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return aus + "'";
}

Benchheim::Benchheim() { testheim_einrichten(); }
Benchheim::~Benchheim() { testheim_entfernen(); }
std::string Benchheim::temp() const { return testheim_temp(); }
