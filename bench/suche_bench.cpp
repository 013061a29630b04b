// The normal scan as a whole process (the command driver: start, `suchen`, answer, exit) beside
// the floor (a bare parallel getdents64 + statx walk, bodenlauf.h), gdu, ncdu and du, timed by
// hyperfine: generated trees of 303,000 and 1,010,000 entries (folders of 100 files, made in the
// benchmark's own temporary folder) and one real folder, with a warm cache and, as root, a cold
// one (page cache, dentries and inodes dropped before each program). Rounds run the programs in
// turn, so every ratio compares runs of one moment. Memory: each program's peak RSS less its peak
// on an empty folder, per entry.
//
// --zehn-millionen adds a tree of 10,010,101 entries (10,000 folders of 1,000 files), warm only
// and without ncdu and du (half a minute each per run there). It takes minutes and about 13 GB of
// kernel cache for its dentries and inodes; the figures say how much of the tree the cache held
// and what the rounds read from the disk.
//
//   suche_bench [--laeufe N] [--kalt N] [--echt /usr] [--nur-warm] [--zehn-millionen]
//   suche_bench --boden PATH   (the floor as a process of its own)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bodenlauf.h"
#include "hyperfine.h"
#include "messung.h"
#include "ordnerbaum.h"
#include "suche.h"
#include "testheim.h"
#include "testordner.h"
#include "typen.h"

namespace {

namespace fs = std::filesystem;

// The real folder is the benchmark's drive R:; the generated trees lie on its drive C:.
std::string echter_ordner;

std::string laufwerkspfad(const std::string& ziel) {
  return ziel == echter_ordner ? "R:\\" : utf16_zu_text(windows_pfad(ziel));
}

struct Programm {
  std::string name;
  std::function<std::vector<std::string>(const std::string&)> befehl;  // for a folder
  bool anfrage = false;  // reads the driver's request for the folder from standard input
};

struct Reihe {
  std::vector<double> zeiten;
  long spitze_kib = 0, leer_kib = 0;
  bool ok = true;
};

class Messplatz {
 public:
  Messplatz(std::vector<Programm> programme, std::string arbeitsordner)
      : programme_(std::move(programme)), ordner_(std::move(arbeitsordner)) {}

  // Every program once per round through hyperfine, the order turning from round to round.
  std::vector<Reihe> zeiten(const std::string& ziel, int runden, bool kalt) {
    std::vector<Vergleich> befehle;
    for (size_t i = 0; i < programme_.size(); ++i) befehle.push_back(vergleich(i, ziel));
    const std::vector<Zeitreihe> gemessen = reihum(
        befehle, runden, !kalt, kalt ? "sync; echo 3 > /proc/sys/vm/drop_caches" : "", ordner_ + "/hyperfine.json");
    std::vector<Reihe> reihen(programme_.size());
    for (size_t i = 0; i < reihen.size(); ++i) {
      reihen[i].zeiten = gemessen[i].sekunden;
      reihen[i].ok = gemessen[i].ok;
    }
    return reihen;
  }

  // Each program's peak memory on the folder and on an empty one.
  void speicher(std::vector<Reihe>& reihen, const std::string& ziel, const std::string& leer) {
    for (size_t i = 0; i < programme_.size(); ++i) {
      const Lauf lauf = einmal(i, ziel);
      reihen[i].ok = reihen[i].ok && lauf.ok;
      reihen[i].spitze_kib = lauf.spitze_kib;
      reihen[i].leer_kib = einmal(i, leer).spitze_kib;
    }
  }

  // The output of the last direct run of program i.
  std::string ausgabe(size_t i) const { return ordner_ + "/ausgabe-" + std::to_string(i); }

 private:
  std::string anfrage(size_t i, const std::string& ziel) const {
    std::string datei = ordner_ + "/anfrage-" + std::to_string(i);
    const nlohmann::json args = {{"ziel", laufwerkspfad(ziel)}, {"unterordner", true}, {"schnell", false}};
    std::ofstream(datei) << nlohmann::json{{"id", 1}, {"befehl", "suchen"}, {"args", args}}.dump() << "\n";
    return datei;
  }

  Vergleich vergleich(size_t i, const std::string& ziel) const {
    std::string befehl;
    for (const std::string& teil : programme_[i].befehl(ziel)) befehl += (befehl.empty() ? "" : " ") + wort(teil);
    if (programme_[i].anfrage) befehl += " < " + wort(anfrage(i, ziel));
    return {programme_[i].name, befehl};
  }

  Lauf einmal(size_t i, const std::string& ziel) const {
    return ausfuehren(programme_[i].befehl(ziel), programme_[i].anfrage ? anfrage(i, ziel) : "/dev/null", ausgabe(i));
  }

  std::vector<Programm> programme_;
  std::string ordner_;
};

struct Ziel {
  std::string pfad;
  bool gross = false;  // warm only, without the single-threaded peers
};

// A figure of /proc/vmstat or /proc/slabinfo (active objects), or -1.
long long kernzahl(const char* datei, const std::string& name, int spalte) {
  std::ifstream ein(datei);
  for (std::string zeile; std::getline(ein, zeile);) {
    if (zeile.compare(0, name.size() + 1, name + " ") != 0) continue;
    std::istringstream teile(zeile);
    std::string wert;
    for (int i = 0; i <= spalte; ++i) teile >> wert;
    return std::atoll(wert.c_str());
  }
  return -1;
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
    SuchErgebnis ergebnis = durchsuchen(laufwerkspfad(ordner), true, fortschritt, Schutzliste{});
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
  size_t gdu = 0;  // the floor when gdu is missing
  for (size_t i = 0; i < programme.size(); ++i)
    if (programme[i].name == "gdu") gdu = i;
  std::printf("\n%s\n", titel);
  std::printf("  %-10s %-26s %-24s %-24s %s\n", "", "seconds median (range)", "/ floor", gdu ? "/ gdu" : "/ floor",
              speicher ? "bytes/entry" : "");
  for (size_t i = 0; i < programme.size(); ++i) {
    std::vector<double> zum_boden, zu_gdu;
    for (size_t r = 0; r < reihen[i].zeiten.size(); ++r) {
      zum_boden.push_back(reihen[i].zeiten[r] / reihen[0].zeiten[r]);
      zu_gdu.push_back(reihen[i].zeiten[r] / reihen[gdu].zeiten[r]);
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
  std::string echt = "/usr";
  bool nur_warm = false, zehn_millionen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--nur-warm")
      nur_warm = true;
    else if (name == "--zehn-millionen")
      zehn_millionen = true;
    else if (i + 1 < argc && name == "--laeufe")
      runden = std::max(1, std::atoi(argv[++i]));
    else if (i + 1 < argc && name == "--kalt")
      kalt_runden = std::max(1, std::atoi(argv[++i]));
    else if (i + 1 < argc && name == "--echt")
      echt = argv[++i];
  }
  if (!vorhanden("hyperfine", "suche_bench")) return 0;
  const fs::path ich = fs::canonical("/proc/self/exe");
  const std::string treiber = (ich.parent_path() / "befehle").string();
  Benchheim heim;
  Testordner arbeit;
  const std::string leer = arbeit.ordner("leer");

  std::vector<Ziel> ziele;
  for (size_t anzahl : {3000, 10000}) {
    const std::string baum = arbeit.ordner("ordner-" + std::to_string(anzahl));
    std::printf("generating %zu folders of 100 files ...\n", anzahl);
    ordnerbaum_erzeugen(baum, anzahl);
    ziele.push_back({baum});
  }
  if (!echt.empty() && fs::is_directory(echt)) {
    echter_ordner = echt;
    ziele.push_back({echt});
    setenv("MORVO_LAUFWERKE", testlaufwerke("R=" + fs::canonical(echt).string()).c_str(), 1);
  }

  std::vector<Programm> programme = {
      {"floor",
       [&](const std::string& z) {
         return std::vector<std::string>{ich.string(), "--boden", z};
       }},
      {"morvo", [&](const std::string&) { return std::vector<std::string>{treiber}; }, true},
  };
  if (vorhanden("gdu", "gdu"))
    programme.push_back({"gdu", [](const std::string& z) { return std::vector<std::string>{"gdu", "-npc", z}; }});
  if (vorhanden("ncdu", "ncdu"))
    programme.push_back({"ncdu", [](const std::string& z) {
                           return std::vector<std::string>{"ncdu", "-0", "-o", "/dev/null", z};
                         }});
  programme.push_back({"du", [](const std::string& z) { return std::vector<std::string>{"du", "-s", z}; }});
  Messplatz platz(programme, arbeit.pfad());
  std::vector<Programm> parallele;
  for (const Programm& p : programme)
    if (p.name != "ncdu" && p.name != "du") parallele.push_back(p);
  Messplatz platz_gross(parallele, arbeit.pfad());
  if (zehn_millionen) {
    const std::string baum = arbeit.ordner("ordner-10000x1000");
    std::printf("generating 10,000 folders of 1,000 files ...\n");
    const auto beginn = std::chrono::steady_clock::now();
    ordnerbaum_erzeugen(baum, 10000, 1000);
    std::printf("   made in %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count());
    ziele.push_back({baum, true});
  }

  std::printf("workers: %zu (floor and scan), gdu: %u cores; %d warm rounds, %d cold rounds\n", faeden,
              std::thread::hardware_concurrency(), runden, kalt_runden);
  const bool kalt_moeglich = !nur_warm && geteuid() == 0 && caches_leeren();
  for (const auto& [ziel, gross] : ziele) {
    Messplatz& messplatz = gross ? platz_gross : platz;
    const std::vector<Programm>& gemessene = gross ? parallele : programme;
    const long long gelesen_vorher = kernzahl("/proc/vmstat", "pgpgin", 1);
    std::vector<Reihe> warm = messplatz.zeiten(ziel, runden, false);
    const long long gelesen = kernzahl("/proc/vmstat", "pgpgin", 1) - gelesen_vorher;
    messplatz.speicher(warm, ziel, leer);
    // The scan's own figures against the floor's count, so a walk that misses entries shows.
    const Innen innen = innen_messen(ziel);
    FILE* rohr = popen((wort(ich.string()) + " --boden " + wort(ziel)).c_str(), "r");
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
    for (size_t i = 0; i < gemessene.size(); ++i)
      if (!warm[i].ok) fehlt += " " + gemessene[i].name;
    {
      std::ifstream aus(messplatz.ausgabe(1));
      std::string text((std::istreambuf_iterator<char>(aus)), {});
      if (text.find("\"art\":\"fertig\"") == std::string::npos) fehlt += " morvo(no \"fertig\")";
    }
    if (!fehlt.empty()) std::printf("   failed:%s\n", fehlt.c_str());
    tabelle_drucken("   warm cache", gemessene, warm, std::max<uint64_t>(b_eintraege + 1, 1), true);
    std::printf(
        "   read from the disk during the warm rounds: %.1f MiB; in the kernel's cache now: %lld dentries, "
        "%lld ext4 inodes\n",
        double(gelesen) / 1024.0, kernzahl("/proc/slabinfo", "dentry", 1),
        kernzahl("/proc/slabinfo", "ext4_inode_cache", 1));
    if (gross) {
      std::printf("   removing the tree ...\n");
      ordnerbaum_entfernen(ziel);
    } else if (kalt_moeglich) {
      std::vector<Reihe> kalt = platz.zeiten(ziel, kalt_runden, true);
      tabelle_drucken("   cold cache", gemessene, kalt, std::max<uint64_t>(b_eintraege + 1, 1), false);
    }
  }
  if (!kalt_moeglich && !nur_warm) std::printf("\ncold cache skipped: dropping the page cache needs root\n");
  return 0;
}
