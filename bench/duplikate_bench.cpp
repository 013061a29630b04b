// The duplicate search against jdupes and rmlint on one generated folder, warm cache, each as a
// process timed by hyperfine; morvo's run is this program's own mode that scans the folder and
// searches its tree, and its scan alone shows the scan's share; beside them the same search
// called again inside this process (Google Benchmark).
// Usage: duplikate_bench [number of files, default 30000]
//        duplikate_bench --suchen FOLDER   (scan and search; the groups as jdupes prints them)
//        duplikate_bench --scannen FOLDER  (the scan alone)
// Each of these runs in a home of its own, as the tests do.
// The folder (about 4 GiB for the default) lives in the benchmark's own temporary folder and is
// removed at the end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "baum.h"
#include "dup_gruppen.h"
#include "dup_hilfen.h"
#include "duplikate.h"
#include "hyperfine.h"
#include "messung.h"
#include "mikro.h"
#include "schutz.h"
#include "suche.h"
#include "testheim.h"
#include "testordner.h"

namespace fs = std::filesystem;

namespace {

using Gruppen = std::set<std::set<std::string>>;

// --- The generated folder --------------------------------------------------------------------

class Daten {
 public:
  explicit Daten(size_t dateien) : zufall_(2024) {
    vorrat_.resize(32u << 20);
    for (size_t i = 0; i < vorrat_.size(); i += 8) {
      uint64_t w = zufall_();
      std::copy_n(reinterpret_cast<const char*>(&w), 8, vorrat_.data() + i);
    }
    // Shares of the files: a third in equal pairs, a third in same-size pairs that differ (half
    // of them only in the middle, so the first and last 64 KiB agree), a third of sizes of
    // their own. Sizes: mostly small, a fifth between 64 KiB and 600 KiB, a few of several MiB.
    while (anzahl_ < dateien) {
      uint64_t groesse = groesse_waehlen();
      switch (zufall_() % 3) {
        case 0: {
          std::string inhalt = inhalt_machen(groesse);
          schreiben(inhalt);
          schreiben(inhalt);
          break;
        }
        case 1: {
          std::string inhalt = inhalt_machen(groesse);
          schreiben(inhalt);
          size_t stelle = zufall_() % 2 ? groesse / 2 : zufall_() % groesse;
          inhalt[stelle] ^= 0x5A;
          schreiben(inhalt);
          break;
        }
        default: schreiben(inhalt_machen(groesse));
      }
    }
  }
  const std::string& wurzel() const { return ordner_.pfad(); }
  uint64_t bytes() const { return bytes_; }
  size_t anzahl() const { return anzahl_; }

 private:
  uint64_t groesse_waehlen() {
    uint64_t wurf = zufall_() % 1000;
    if (wurf < 4) return (2u << 20) + zufall_() % (22u << 20);
    if (wurf < 200) return 65536 + zufall_() % (600000 - 65536);
    return 1 + zufall_() % 65536;
  }

  // Distinct content: a unique number at the start, then a slice of the random stock.
  std::string inhalt_machen(uint64_t groesse) {
    std::string inhalt(groesse, '\0');
    uint64_t nummer = ++inhalte_;
    for (uint64_t i = 0; i < groesse;) {
      uint64_t ab = zufall_() % (vorrat_.size() - 4096);
      uint64_t stueck = std::min<uint64_t>(groesse - i, vorrat_.size() - ab);
      std::copy_n(vorrat_.data() + ab, stueck, inhalt.data() + i);
      i += stueck;
    }
    std::copy_n(reinterpret_cast<const char*>(&nummer), std::min<uint64_t>(8, groesse), inhalt.data());
    return inhalt;
  }

  void schreiben(const std::string& inhalt) {
    // A few hundred files per folder, three levels.
    size_t n = anzahl_++;
    ::schreiben(ordner_, std::to_string(n % 7) + "/" + std::to_string(n / 300 % 50) + "/f" + std::to_string(n), inhalt);
    bytes_ += inhalt.size();
  }

  Testordner ordner_;  // first, so that it is removed also when the generation fails
  std::mt19937_64 zufall_;
  std::string vorrat_;
  size_t anzahl_ = 0;
  uint64_t inhalte_ = 0;
  uint64_t bytes_ = 0;
};

// --- Morvo ---------------------------------------------------------------------------------

// The normal scan of the folder, named as drive D: beside the home's own C: (the folder lies in
// the home of the process that made it, not necessarily in this one's).
Baum laufwerk_scannen(const std::string& wurzel) {
  setenv("MORVO_LAUFWERKE", testlaufwerke("D=" + wurzel).c_str(), 1);
  Fortschritt fortschritt;
  SuchErgebnis ergebnis = durchsuchen("D:\\", true, fortschritt, Schutzliste{});
  if (auto* fehler = std::get_if<std::string>(&ergebnis)) throw std::runtime_error("scan failed: " + *fehler);
  return std::get<Baum>(std::move(ergebnis));
}

// The scan, then the duplicate search over its tree; the groups as jdupes prints them.
std::string morvo_suchen(const std::string& wurzel) {
  Baum baum = laufwerk_scannen(wurzel);
  KandidatenAuswahl auswahl = kandidaten_sammeln(baum, 1);
  DupAuftrag auftrag;
  auto antwort = duplikate_finden(std::move(auswahl.kandidaten), auswahl.cloud, auftrag);
  if (!std::holds_alternative<DupErgebnis>(antwort))
    throw std::runtime_error("duplikate_finden: " + std::get<std::string>(antwort));
  std::string text;
  for (const DupGruppe& g : std::get<DupErgebnis>(antwort).gruppen) {
    for (uint32_t id : g.ids) {
      std::string pfad = knoten_pfad_text(baum, id).substr(2);  // after "D:"
      std::replace(pfad.begin(), pfad.end(), '\\', '/');
      text += wurzel + pfad + "\n";
    }
    text += "\n";
  }
  return text;
}

void im_prozess(benchmark::State& state, const std::string& wurzel) {
  for (auto _ : state) benchmark::DoNotOptimize(morvo_suchen(wurzel));
}

struct Teilnehmer {
  std::string name;
  std::vector<std::string> befehl;
  Gruppen gruppen;
};

std::string als_befehl(const std::vector<std::string>& teile) {
  std::string text;
  for (const std::string& teil : teile) text += (text.empty() ? "" : " ") + wort(teil);
  return text;
}

}  // namespace

int laufen(size_t dateien, char** argv) {
  if (!vorhanden("hyperfine", "duplikate_bench")) return 0;
  Benchheim heim;
  std::printf("generating %zu files ...\n", dateien);
  Daten daten(dateien);
  std::printf("%zu files, %.2f GiB\n", daten.anzahl(), double(daten.bytes()) / (1u << 30));

  const std::string ich = fs::canonical("/proc/self/exe").string();
  std::vector<Teilnehmer> teilnehmer = {{"morvo", {ich, "--suchen", daten.wurzel()}, {}},
                                        {"scan", {ich, "--scannen", daten.wurzel()}, {}}};
  if (vorhanden("jdupes", "jdupes")) teilnehmer.push_back({"jdupes -r", {"jdupes", "-r", "-q", daten.wurzel()}, {}});
  if (vorhanden("rmlint", "rmlint"))
    teilnehmer.push_back({"rmlint", {"rmlint", "-T", "df", "-o", "fdupes:stdout", daten.wurzel()}, {}});

  // One run of each for its groups (it also warms the cache), then rounds in turn so that every
  // tool sees the same machine.
  const std::string ausgabe = heim.temp() + "/gruppen.txt";
  std::vector<Vergleich> befehle;
  for (Teilnehmer& t : teilnehmer) {
    if (!ausfuehren(t.befehl, "/dev/null", ausgabe).ok) throw std::runtime_error("failed: " + als_befehl(t.befehl));
    std::ifstream ein(ausgabe);
    t.gruppen = gruppen_lesen(ein);
    befehle.push_back({t.name, als_befehl(t.befehl)});
  }
  constexpr int RUNDEN = 3;
  const std::vector<Zeitreihe> zeiten = reihum(befehle, RUNDEN, false, "", heim.temp() + "/hyperfine.json");
  for (size_t i = 0; i < zeiten.size(); ++i)
    if (!zeiten[i].ok) throw std::runtime_error("failed under hyperfine: " + befehle[i].befehl);

  // The same inside this process, called again and again (its pools and allocator warm, as in
  // the program after its first search).
  morvo_suchen(daten.wurzel());
  reihe(benchmark::RegisterBenchmark("morvo inside one process", im_prozess, daten.wurzel()), RUNDEN)
      ->Unit(benchmark::kMillisecond);
  const double innen = beste_zeit(mikro_ausfuehren(1, argv), "morvo inside one process");

  const Teilnehmer& wir = teilnehmer.front();
  const double unsere = median(zeiten[0].sekunden), scan = median(zeiten[1].sekunden);
  std::printf("%-10s %8.3f s  %zu groups (scan %.3f s, search %.3f s; inside one process %.3f s)\n", wir.name.c_str(),
              unsere, wir.gruppen.size(), scan, unsere - scan, innen);
  int fehler = 0;
  for (size_t i = 2; i < teilnehmer.size(); ++i) {
    const Teilnehmer& t = teilnehmer[i];
    double ihre = median(zeiten[i].sekunden);
    bool gleich = t.gruppen == wir.gruppen;
    fehler += !gleich;
    std::printf("%-10s %8.3f s  %zu groups  %s  ratio %s/morvo = %.2f\n", t.name.c_str(), ihre, t.gruppen.size(),
                gleich ? "same groups" : "OTHER GROUPS", t.name.c_str(), ihre / unsere);
  }
  return fehler ? 1 : 0;
}

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--suchen") {
      Benchheim heim;
      const std::string text = morvo_suchen(argv[2]);
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--scannen") {
      Benchheim heim;
      return laufwerk_scannen(argv[2]).knoten.empty() ? 1 : 0;
    }
    return laufen(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30000, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duplikate_bench: %s\n", e.what());
    return 2;
  }
}
