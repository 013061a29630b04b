// The normal scan against du, gdu and ncdu on one generated tree of a million entries (warm
// cache): wall time, ratios, and memory per entry (peak RSS difference).
//
//   suche_bench [--eintraege N] [--ordner /path] [--laeufe N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "suche.h"

namespace {

// Folders in four levels of ten, files spread over the leaves; sizes are sparse, so the tree
// takes little room however large its byte total.
void baum_erzeugen(const std::string& wurzel, size_t eintraege) {
  std::vector<std::string> blaetter;
  std::vector<std::string> ordner{wurzel};
  for (int ebene = 0; ebene < 4; ++ebene) {
    std::vector<std::string> naechste;
    for (const auto& o : ordner)
      for (int i = 0; i < 10; ++i) naechste.push_back(o + "/d" + std::to_string(ebene) + "_" + std::to_string(i));
    for (const auto& o : naechste) mkdir(o.c_str(), 0755);
    ordner = std::move(naechste);
  }
  const size_t ordner_gesamt = 10 + 100 + 1000 + 10000;
  const size_t dateien = eintraege > ordner_gesamt ? eintraege - ordner_gesamt : 0;
  std::vector<std::thread> helfer;
  const size_t teile = 8;
  for (size_t teil = 0; teil < teile; ++teil) {
    helfer.emplace_back([&, teil] {
      std::mt19937_64 zufall(teil);
      for (size_t i = teil; i < dateien; i += teile) {
        std::string pfad = ordner[i % ordner.size()] + "/datei_" + std::to_string(i) + ".dat";
        int fd = open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        if (ftruncate(fd, off_t(zufall() % 200000)) != 0) {
        }
        close(fd);
      }
    });
  }
  for (auto& h : helfer) h.join();
}

uint64_t zahl_aus(const std::string& befehl) {
  FILE* rohr = popen(befehl.c_str(), "r");
  unsigned long long wert = 0;
  if (rohr) {
    if (std::fscanf(rohr, "%llu", &wert) != 1) wert = 0;
    pclose(rohr);
  }
  return wert;
}

struct Messung {
  double sekunden = 0;
  long spitze_kib = 0;  // peak resident set of the child
};

// Runs `arbeit` in a child process; wall time and the child's peak RSS.
Messung im_kind(const std::function<void()>& arbeit) {
  std::fflush(nullptr);
  auto beginn = std::chrono::steady_clock::now();
  pid_t kind = fork();
  if (kind == 0) {
    arbeit();
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  rusage verbrauch{};
  wait4(kind, &status, 0, &verbrauch);
  Messung m;
  m.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  m.spitze_kib = verbrauch.ru_maxrss;
  return m;
}

Messung programm(const std::vector<std::string>& argumente) {
  return im_kind([&] {
    int leer = open("/dev/null", O_WRONLY);
    dup2(leer, 1);
    dup2(leer, 2);
    std::vector<char*> argv;
    for (const auto& a : argumente) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  });
}

// The best of several runs after one warm-up run.
Messung beste(int laeufe, const std::function<Messung()>& messen) {
  messen();
  Messung best = messen();
  for (int i = 1; i < laeufe; ++i) {
    Messung m = messen();
    if (m.sekunden < best.sekunden) best.sekunden = m.sekunden;
    best.spitze_kib = std::max(best.spitze_kib, m.spitze_kib);
  }
  return best;
}

std::string windows_form(const std::string& pfad) {
  std::string out = "C:";
  for (char c : pfad) out.push_back(c == '/' ? '\\' : c);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  size_t eintraege = 1000000;
  std::string ordner = "/tmp/morvo-bench-suche";
  int laeufe = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--eintraege") eintraege = std::stoull(argv[i + 1]);
    else if (name == "--ordner") ordner = argv[i + 1];
    else if (name == "--laeufe") laeufe = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string baum_ordner = ordner + "/baum-" + std::to_string(eintraege);
  const std::string fertig = baum_ordner + ".fertig";
  if (access(fertig.c_str(), F_OK) != 0) {
    std::printf("generating %zu entries in %s ...\n", eintraege, baum_ordner.c_str());
    std::system(("rm -rf '" + baum_ordner + "'; mkdir -p '" + baum_ordner + "'").c_str());
    baum_erzeugen(baum_ordner, eintraege);
    std::ofstream(fertig) << "ok\n";
  }
  const std::string leer_ordner = ordner + "/leer";
  mkdir(leer_ordner.c_str(), 0755);

  // Memory: the scanner's own peak beyond its state before the scan, per entry.
  const std::string ziel = windows_form(baum_ordner);
  uint64_t scan_dateien = 0, scan_bytes = 0, scan_eintraege = 0;
  int rohr[2];
  if (pipe(rohr) != 0) return 1;
  auto durchsuchen_messen = [&](const std::string& was, bool berichten) {
    return im_kind([&, berichten] {
      Fortschritt fortschritt;
      SuchErgebnis ergebnis = durchsuchen(was, true, fortschritt, Schutzliste{});
      if (berichten) {
        const Baum* baum = std::get_if<Baum>(&ergebnis);
        uint64_t werte[3] = {baum ? baum->knoten[0].dateien : 0, baum ? baum->knoten[0].groesse : 0,
                             baum ? baum->knoten.size() : 0};
        if (write(rohr[1], werte, sizeof werte) != sizeof werte) {
        }
      }
    });
  };
  Messung unser = beste(laeufe, [&] { return durchsuchen_messen(ziel, false); });
  Messung unser_leer = durchsuchen_messen(windows_form(leer_ordner), false);
  durchsuchen_messen(ziel, true);
  uint64_t werte[3] = {};
  if (read(rohr[0], werte, sizeof werte) == sizeof werte) {
    scan_dateien = werte[0];
    scan_bytes = werte[1];
    scan_eintraege = werte[2];
  }

  struct Peer {
    const char* name;
    std::vector<std::string> befehl;
    Messung zeit, leer;
  } peers[] = {
      {"du -s", {"du", "-s", baum_ordner}, {}, {}},
      {"gdu -npc", {"gdu", "-npc", baum_ordner}, {}, {}},
      {"ncdu -0 -o /dev/null", {"ncdu", "-0", "-o", "/dev/null", baum_ordner}, {}, {}},
  };
  for (Peer& p : peers) {
    p.zeit = beste(laeufe, [&] { return programm(p.befehl); });
    std::vector<std::string> leer = p.befehl;
    leer.back() = leer_ordner;
    p.leer = programm(leer);
  }

  const std::string q = "'" + baum_ordner + "'";
  uint64_t du_bytes = zahl_aus("du -s -b " + q);
  uint64_t ordner_bytes = zahl_aus("find " + q + " -type d -printf '%s\\n' | awk '{s+=$1} END {print s+0}'");
  uint64_t find_dateien = zahl_aus("find " + q + " -type f | wc -l");

  std::printf("tree: %s, %llu entries\n", baum_ordner.c_str(), (unsigned long long)scan_eintraege);
  std::printf("files: scan %llu, find %llu %s\n", (unsigned long long)scan_dateien,
              (unsigned long long)find_dateien, scan_dateien == find_dateien ? "(same)" : "(DIFFERENT)");
  std::printf("bytes: scan %llu, du -sb without folders %llu %s\n", (unsigned long long)scan_bytes,
              (unsigned long long)(du_bytes - ordner_bytes), scan_bytes == du_bytes - ordner_bytes ? "(same)" : "(DIFFERENT)");
  std::printf("workers: %zu\n\n", arbeiter_anzahl());
  auto pro_eintrag = [&](const Messung& m, const Messung& leer) {
    return double(std::max(0L, m.spitze_kib - leer.spitze_kib)) * 1024.0 / double(std::max<uint64_t>(scan_eintraege, 1));
  };
  std::printf("%-24s %10s %12s %14s\n", "", "seconds", "scan/this", "bytes/entry");
  std::printf("%-24s %10.3f %12s %14.1f\n", "durchsuchen", unser.sekunden, "1.00", pro_eintrag(unser, unser_leer));
  double schnellster = 1e300;
  for (const Peer& p : peers) {
    std::printf("%-24s %10.3f %12.2f %14.1f\n", p.name, p.zeit.sekunden, unser.sekunden / p.zeit.sekunden,
                pro_eintrag(p.zeit, p.leer));
    schnellster = std::min(schnellster, p.zeit.sekunden);
  }
  std::printf("\nscan / fastest peer: %.2f\n", unser.sekunden / schnellster);
  return 0;
}
