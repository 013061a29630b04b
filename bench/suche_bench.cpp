// The normal scan as a whole process (the command driver: start, `suchen`, answer, exit) beside
// the floor (a bare parallel getdents64 + statx walk, bodenlauf.h), gdu and du, in one run:
// generated trees of 303,000 and 1,010,000 entries (folders of 100 files) and one real folder,
// with a warm cache and, as root, a cold one (page cache, dentries and inodes dropped before each
// program). Rounds run the programs in turn, so every ratio compares runs of one moment.
// Memory: each program's peak RSS less its peak on an empty folder, per entry.
//
//   suche_bench [--laeufe N] [--kalt N] [--ordner /tmp/...] [--echt /usr] [--nur-warm]
//   suche_bench --boden PATH   (the floor as a process of its own)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bodenlauf.h"
#include "suche.h"

namespace {

namespace fs = std::filesystem;

// `ordner` folders of 100 files, in groups of 100 below the root; sparse sizes.
void baum_erzeugen(const std::string& wurzel, size_t ordner) {
  std::vector<std::string> blaetter;
  for (size_t i = 0; i < ordner; ++i) {
    const std::string gruppe = wurzel + "/gruppe_" + std::to_string(i / 100);
    if (i % 100 == 0) mkdir(gruppe.c_str(), 0755);
    blaetter.push_back(gruppe + "/ordner_" + std::to_string(i));
    mkdir(blaetter.back().c_str(), 0755);
  }
  std::vector<std::jthread> helfer;
  for (size_t teil = 0; teil < 8; ++teil) {
    helfer.emplace_back([&, teil] {
      std::mt19937_64 zufall(teil);
      for (size_t o = teil; o < blaetter.size(); o += 8)
        for (size_t d = 0; d < 100; ++d) {
          const std::string pfad = blaetter[o] + "/datei_" + std::to_string(o * 100 + d) + ".dat";
          const int fd = open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0) continue;
          if (ftruncate(fd, off_t(zufall() % 200000)) != 0) {
          }
          close(fd);
        }
    });
  }
}

std::string windows_form(const std::string& pfad) {
  std::string out = "C:";
  for (char c : pfad) out.push_back(c == '/' ? '\\' : c);
  return out;
}

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

struct Messung {
  double sekunden = 0;
  long spitze_kib = 0;
  bool ok = false;
};

// Runs a program with `eingabe` as standard input and its output in `ausgabe`.
Messung ausfuehren(const std::vector<std::string>& argumente, const std::string& eingabe, const std::string& ausgabe) {
  std::fflush(nullptr);
  const auto beginn = std::chrono::steady_clock::now();
  const pid_t kind = fork();
  if (kind == 0) {
    const int ein = open(eingabe.c_str(), O_RDONLY);
    const int aus = open(ausgabe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int leer = open("/dev/null", O_WRONLY);
    dup2(ein, 0);
    dup2(aus, 1);
    dup2(leer, 2);
    std::vector<char*> argv;
    argv.reserve(argumente.size() + 1);
    for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage verbrauch{};
  wait4(kind, &status, 0, &verbrauch);
  Messung m;
  m.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  m.spitze_kib = verbrauch.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

bool caches_leeren() {
  sync();
  std::ofstream datei("/proc/sys/vm/drop_caches");
  datei << "3\n";
  datei.flush();
  return bool(datei);
}

struct Programm {
  std::string name;
  std::function<std::vector<std::string>(const std::string&)> befehl;  // for a folder
  std::string eingabe = "/dev/null";
  std::function<std::string(const std::string&)> eingabe_fuer;  // the driver's request
};

struct Reihe {
  std::vector<double> zeiten;
  long spitze_kib = 0, leer_kib = 0;
  bool ok = true;
};

double median(std::vector<double> werte) {
  std::sort(werte.begin(), werte.end());
  const size_t n = werte.size();
  return n == 0 ? 0 : n % 2 ? werte[n / 2] : (werte[n / 2 - 1] + werte[n / 2]) / 2;
}

std::string spanne(const std::vector<double>& werte, const char* format) {
  char text[128];
  const auto [klein, gross] = std::minmax_element(werte.begin(), werte.end());
  char a[32], b[32], m[32];
  std::snprintf(m, sizeof m, format, median(werte));
  std::snprintf(a, sizeof a, format, *klein);
  std::snprintf(b, sizeof b, format, *gross);
  std::snprintf(text, sizeof text, "%s (%s-%s)", m, a, b);
  return text;
}

const std::string arbeitsordner = "/tmp/morvo-bench-suche-lauf";

// Every program once per round, the order turning from round to round.
std::vector<Reihe> messen(std::vector<Programm>& programme, const std::string& ordner, const std::string& leer,
                          int runden, bool kalt) {
  std::vector<Reihe> reihen(programme.size());
  auto einmal = [&](size_t i, const std::string& ziel) {
    Programm& p = programme[i];
    std::string eingabe = p.eingabe;
    if (p.eingabe_fuer) {
      eingabe = arbeitsordner + "/anfrage-" + std::to_string(i);
      std::ofstream(eingabe) << p.eingabe_fuer(ziel);
    }
    if (kalt) caches_leeren();
    return ausfuehren(p.befehl(ziel), eingabe, arbeitsordner + "/ausgabe-" + std::to_string(i));
  };
  if (!kalt)
    for (size_t i = 0; i < programme.size(); ++i) einmal(i, ordner);  // warm-up
  for (int r = 0; r < runden; ++r)
    for (size_t k = 0; k < programme.size(); ++k) {
      const size_t i = (k + size_t(r)) % programme.size();
      const Messung m = einmal(i, ordner);
      reihen[i].zeiten.push_back(m.sekunden);
      reihen[i].spitze_kib = std::max(reihen[i].spitze_kib, m.spitze_kib);
      reihen[i].ok = reihen[i].ok && m.ok;
    }
  if (!kalt)
    for (size_t i = 0; i < programme.size(); ++i) reihen[i].leer_kib = einmal(i, leer).spitze_kib;
  return reihen;
}

// The scan inside one process: seconds of the durchsuchen call, and the tree's figures.
struct Innen {
  double sekunden = 0;
  uint64_t eintraege = 0, dateien = 0, bytes = 0;
};

Innen innen_messen(const std::string& ordner) {
  int rohr[2];
  if (pipe(rohr) != 0) return {};
  std::fflush(nullptr);
  const pid_t kind = fork();
  if (kind == 0) {
    Fortschritt fortschritt;
    const auto beginn = std::chrono::steady_clock::now();
    SuchErgebnis ergebnis = durchsuchen(windows_form(ordner), true, fortschritt, Schutzliste{});
    Innen innen;
    innen.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
    if (const Baum* baum = std::get_if<Baum>(&ergebnis)) {
      innen.eintraege = baum->knoten.size();
      innen.dateien = baum->knoten[0].dateien;
      innen.bytes = baum->knoten[0].groesse;
    }
    if (write(rohr[1], &innen, sizeof innen) != sizeof innen) _exit(1);
    _exit(0);
  }
  Innen innen;
  if (read(rohr[0], &innen, sizeof innen) != sizeof innen) innen = {};
  waitpid(kind, nullptr, 0);
  close(rohr[0]);
  close(rohr[1]);
  return innen;
}

void tabelle_drucken(const char* titel, const std::vector<Programm>& programme, const std::vector<Reihe>& reihen,
                     uint64_t eintraege, bool speicher) {
  std::printf("\n%s\n", titel);
  std::printf("  %-10s %-26s %-24s %-24s %s\n", "", "seconds median (range)", "/ floor", "/ gdu",
              speicher ? "bytes/entry" : "");
  for (size_t i = 0; i < programme.size(); ++i) {
    std::vector<double> zum_boden, zu_gdu;
    for (size_t r = 0; r < reihen[i].zeiten.size(); ++r) {
      zum_boden.push_back(reihen[i].zeiten[r] / reihen[0].zeiten[r]);
      zu_gdu.push_back(reihen[i].zeiten[r] / reihen[2].zeiten[r]);
    }
    std::string pro_eintrag;
    if (speicher) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f",
                    double(std::max(0L, reihen[i].spitze_kib - reihen[i].leer_kib)) * 1024.0 / double(eintraege));
      pro_eintrag = text;
    }
    std::printf("  %-10s %-26s %-24s %-24s %s%s\n", programme[i].name.c_str(), spanne(reihen[i].zeiten, "%.3f").c_str(),
                spanne(zum_boden, "%.2f").c_str(), spanne(zu_gdu, "%.2f").c_str(), pro_eintrag.c_str(),
                reihen[i].ok ? "" : "  (FAILED)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t faeden = arbeiter_anzahl();
  if (argc == 3 && std::string(argv[1]) == "--boden") {
    const Bodenergebnis e = bodenlauf(argv[2], faeden);
    std::printf("%llu %llu %llu\n", (unsigned long long)e.eintraege, (unsigned long long)e.dateien,
                (unsigned long long)e.bytes);
    return 0;
  }
  int runden = 7, kalt_runden = 3;
  std::string ordner = "/tmp/morvo-bench-suche";
  std::string echt = "/usr";
  bool nur_warm = false;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--nur-warm") nur_warm = true;
    else if (i + 1 < argc && name == "--laeufe") runden = std::max(1, std::atoi(argv[++i]));
    else if (i + 1 < argc && name == "--kalt") kalt_runden = std::max(1, std::atoi(argv[++i]));
    else if (i + 1 < argc && name == "--ordner") ordner = argv[++i];
    else if (i + 1 < argc && name == "--echt") echt = argv[++i];
  }
  const fs::path ich = fs::canonical("/proc/self/exe");
  const std::string treiber = (ich.parent_path() / "befehle").string();
  fs::create_directories(arbeitsordner);
  const std::string leer = arbeitsordner + "/leer";
  fs::create_directories(leer);

  std::vector<std::string> ziele;
  for (size_t anzahl : {3000, 10000}) {
    const std::string baum = ordner + "/ordner-" + std::to_string(anzahl);
    if (!fs::exists(baum + ".fertig")) {
      std::printf("generating %zu folders of 100 files in %s ...\n", anzahl, baum.c_str());
      fs::remove_all(baum);
      fs::create_directories(baum);
      baum_erzeugen(baum, anzahl);
      std::ofstream(baum + ".fertig") << "ok\n";
    }
    ziele.push_back(baum);
  }
  if (!echt.empty() && fs::is_directory(echt)) ziele.push_back(echt);

  std::vector<Programm> programme = {
      {"floor", [&](const std::string& z) { return std::vector<std::string>{ich.string(), "--boden", z}; }, "/dev/null", {}},
      {"morvo", [&](const std::string&) { return std::vector<std::string>{treiber}; }, "",
       [](const std::string& z) {
         return R"({"id":1,"befehl":"suchen","args":{"ziel":)" + json_text(windows_form(z)) +
                R"(,"unterordner":true,"schnell":false}})" + "\n";
       }},
      {"gdu", [](const std::string& z) { return std::vector<std::string>{"gdu", "-npc", z}; }, "/dev/null", {}},
      {"du", [](const std::string& z) { return std::vector<std::string>{"du", "-s", z}; }, "/dev/null", {}},
  };

  std::printf("workers: %zu (floor and scan), gdu: %u cores; %d warm rounds, %d cold rounds\n", faeden,
              std::thread::hardware_concurrency(), runden, kalt_runden);
  const bool kalt_moeglich = !nur_warm && geteuid() == 0 && caches_leeren();
  for (const std::string& ziel : ziele) {
    std::vector<Reihe> warm = messen(programme, ziel, leer, runden, false);
    // The scan's own figures against the floor's count, so a walk that misses entries shows.
    const Innen innen = innen_messen(ziel);
    FILE* rohr = popen(("'" + ich.string() + "' --boden '" + ziel + "'").c_str(), "r");
    unsigned long long b_eintraege = 0, b_dateien = 0, b_bytes = 0;
    if (rohr) {
      if (std::fscanf(rohr, "%llu %llu %llu", &b_eintraege, &b_dateien, &b_bytes) != 3) b_eintraege = 0;
      pclose(rohr);
    }
    std::printf("\n== %s: %llu entries below the root (floor), scan %llu in its tree%s; files %llu / %llu\n",
                ziel.c_str(), b_eintraege, (unsigned long long)innen.eintraege - 1,
                b_eintraege + 1 == innen.eintraege ? "" : " (DIFFERENT)", (unsigned long long)innen.dateien, b_dateien);
    std::printf("   durchsuchen inside one process: %.3f s\n", innen.sekunden);
    std::string fehlt;
    for (size_t i = 0; i < programme.size(); ++i)
      if (!warm[i].ok) fehlt += " " + programme[i].name;
    {
      std::ifstream aus(arbeitsordner + "/ausgabe-1");
      std::string text((std::istreambuf_iterator<char>(aus)), {});
      if (text.find("\"art\":\"fertig\"") == std::string::npos) fehlt += " morvo(no \"fertig\")";
    }
    if (!fehlt.empty()) std::printf("   failed:%s\n", fehlt.c_str());
    tabelle_drucken("   warm cache", programme, warm, std::max<uint64_t>(b_eintraege + 1, 1), true);
    if (kalt_moeglich) {
      std::vector<Reihe> kalt = messen(programme, ziel, leer, kalt_runden, true);
      tabelle_drucken("   cold cache", programme, kalt, std::max<uint64_t>(b_eintraege + 1, 1), false);
    }
  }
  if (!kalt_moeglich && !nur_warm) std::printf("\ncold cache skipped: dropping the page cache needs root\n");
  return 0;
}
