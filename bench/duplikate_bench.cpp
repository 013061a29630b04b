// The duplicate search against jdupes and rmlint on one generated folder, warm cache.
// Usage: duplikate_bench [number of files, default 30000]
// The folder (about 3 GiB for the default) lives below $TMPDIR or /tmp and is removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "baum.h"
#include "dup_gruppen.h"
#include "duplikate.h"
#include "suche.h"

namespace fs = std::filesystem;

namespace {

using Gruppen = std::set<std::set<std::string>>;

// --- The generated folder --------------------------------------------------------------------

// A fresh folder below the temporary folder, removed with its contents at the end.
struct TempOrdner {
  TempOrdner() {
    pfad = (fs::temp_directory_path() / "morvo-dup-bench-XXXXXX").string();
    if (!mkdtemp(pfad.data())) throw std::runtime_error("mkdtemp failed");
  }
  ~TempOrdner() {
    std::error_code fehler;
    fs::remove_all(pfad, fehler);
    fs::remove(pfad + ".out", fehler);
  }
  std::string pfad;
};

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
  const std::string& wurzel() const { return ordner_.pfad; }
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
    fs::path ordner = fs::path(ordner_.pfad) / std::to_string(n % 7) / std::to_string(n / 300 % 50);
    fs::create_directories(ordner);
    std::ofstream aus(ordner / ("f" + std::to_string(n)), std::ios::binary);
    aus.write(inhalt.data(), std::streamsize(inhalt.size()));
    bytes_ += inhalt.size();
  }

  TempOrdner ordner_;  // first, so that it is removed also when the generation fails
  std::mt19937_64 zufall_;
  std::string vorrat_;
  size_t anzahl_ = 0;
  uint64_t inhalte_ = 0;
  uint64_t bytes_ = 0;
};

// --- Morvo -----------------------------------------------------------------------------------

// Paths on drive C: (the root file system); the generated names are ASCII.
std::u16string als_windows_pfad(const std::string& linux_pfad) {
  std::u16string pfad = u"C:";
  for (char c : linux_pfad) pfad.push_back(c == '/' ? u'\\' : char16_t(c));
  return pfad;
}

std::string als_linux_pfad(const std::u16string& pfad) {
  std::string aus;
  for (char16_t c : pfad.substr(2)) aus.push_back(c == u'\\' ? '/' : char(c));
  return aus;
}

double scan_sekunden = 0;  // the share of the last run that the scan took

// The normal scan of the folder, then the duplicate search over its tree.
Gruppen morvo_suchen(const std::string& wurzel) {
  auto beginn = std::chrono::steady_clock::now();
  Fortschritt fortschritt;
  std::u16string w = als_windows_pfad(wurzel);
  SuchErgebnis scan = durchsuchen(std::string(w.begin(), w.end()), true, fortschritt, Schutzliste{});
  if (!std::holds_alternative<Baum>(scan)) throw std::runtime_error("scan: " + std::get<std::string>(scan));
  Baum& baum = std::get<Baum>(scan);
  scan_sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  KandidatenAuswahl auswahl = kandidaten_sammeln(baum, 1);
  DupAuftrag auftrag;
  auto antwort = duplikate_finden(std::move(auswahl.kandidaten), auswahl.cloud, auftrag);
  if (!std::holds_alternative<DupErgebnis>(antwort))
    throw std::runtime_error("duplikate_finden: " + std::get<std::string>(antwort));
  Gruppen gruppen;
  for (const DupGruppe& g : std::get<DupErgebnis>(antwort).gruppen) {
    std::set<std::string> pfade;
    for (uint32_t id : g.ids) pfade.insert(als_linux_pfad(knoten_pfad(baum, id)));
    gruppen.insert(std::move(pfade));
  }
  return gruppen;
}

// --- The peers -------------------------------------------------------------------------------

Gruppen datei_gruppen(const std::string& datei) {
  std::ifstream ein(datei);
  return gruppen_lesen(ein);
}

std::function<Gruppen()> werkzeug(const std::string& befehl, const std::string& ausgabe) {
  return [=] {
    if (std::system((befehl + " > " + ausgabe + " 2>/dev/null").c_str()) != 0)
      throw std::runtime_error("failed: " + befehl);
    return datei_gruppen(ausgabe);
  };
}

bool vorhanden(const char* programm) {
  return std::system(("command -v " + std::string(programm) + " >/dev/null 2>&1").c_str()) == 0;
}

struct Teilnehmer {
  std::string name;
  std::function<Gruppen()> lauf;
  std::vector<double> sekunden;
  Gruppen gruppen;
};

double median(std::vector<double> werte) {
  std::sort(werte.begin(), werte.end());
  return werte[werte.size() / 2];
}

}  // namespace

int laufen(size_t dateien) {
  std::printf("generating %zu files ...\n", dateien);
  Daten daten(dateien);
  std::printf("%zu files, %.2f GiB in %s\n", daten.anzahl(), double(daten.bytes()) / (1u << 30), daten.wurzel().c_str());

  std::string ausgabe = daten.wurzel() + ".out";
  std::vector<double> scans;
  std::vector<Teilnehmer> teilnehmer = {{"morvo", [&] { return morvo_suchen(daten.wurzel()); }, {}, {}}};
  if (vorhanden("jdupes")) teilnehmer.push_back({"jdupes -r", werkzeug("jdupes -r -q " + daten.wurzel(), ausgabe), {}, {}});
  if (vorhanden("rmlint"))
    teilnehmer.push_back({"rmlint", werkzeug("rmlint -T df -o fdupes:stdout " + daten.wurzel(), ausgabe), {}, {}});

  // One round to warm the cache, then rounds in turn so that every tool sees the same machine.
  constexpr int RUNDEN = 3;
  for (int runde = 0; runde <= RUNDEN; ++runde) {
    for (Teilnehmer& t : teilnehmer) {
      auto beginn = std::chrono::steady_clock::now();
      Gruppen gruppen = t.lauf();
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
      if (runde == 0) {
        t.gruppen = std::move(gruppen);
      } else {
        t.sekunden.push_back(s);
        if (&t == &teilnehmer.front()) scans.push_back(scan_sekunden);
      }
    }
  }

  const Teilnehmer& wir = teilnehmer.front();
  double unsere = median(wir.sekunden);
  std::printf("%-10s %8.3f s  %zu groups (scan %.3f s, search %.3f s)\n", wir.name.c_str(), unsere,
              wir.gruppen.size(), median(scans), unsere - median(scans));
  int fehler = 0;
  for (size_t i = 1; i < teilnehmer.size(); ++i) {
    const Teilnehmer& t = teilnehmer[i];
    double ihre = median(t.sekunden);
    bool gleich = t.gruppen == wir.gruppen;
    fehler += !gleich;
    std::printf("%-10s %8.3f s  %zu groups  %s  ratio %s/morvo = %.2f\n", t.name.c_str(), ihre, t.gruppen.size(),
                gleich ? "same groups" : "OTHER GROUPS", t.name.c_str(), ihre / unsere);
  }
  return fehler ? 1 : 0;
}

int main(int argc, char** argv) {
  try {
    return laufen(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "duplikate_bench: %s\n", e.what());
    return 2;
  }
}
