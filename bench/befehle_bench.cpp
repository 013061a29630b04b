// Time per call of the commands that read a large tree: `kinder` of a folder with 500,000
// children, `kacheln` at 1920 × 1080, `groesste` over the whole table and `loeschen_pruefen` of
// 100,000 files, on a tree of 1,000,000 entries built in memory. Each figure is the median (and the best) of several
// calls, dispatch and JSON text included.
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "main_befehle.h"
#include "messung.h"
#include "mikro.h"
#include "schutz.h"

namespace {

class Stumm final : public Ereignisziel {
 public:
  void ereignis_senden(std::string_view, const std::string&) override {}
};

class Merker final : public Antwortkanal {
 public:
  explicit Merker(Antwort& ziel) : ziel_(ziel) {}
  void antworten(const Antwort& antwort) override { ziel_ = antwort; }

 private:
  Antwort& ziel_;
};

Baum grosser_baum(uint32_t& grosser_ordner, uint32_t& gleicher_ordner) {
  std::mt19937_64 zufall(42);
  const char16_t* endungen[] = {u".mkv", u".jpg", u".mp3", u".zip", u".msi", u".pdf", u".exe", u".dat"};
  Baum baum = baum_neu("C:\\", false);
  auto datei = [&](uint32_t eltern, uint32_t nr) {
    Knoten k;
    k.eltern = eltern;
    k.groesse = 1 + (zufall() % 1000 == 0 ? zufall() % 10'000'000'000ull : zufall() % 1'000'000);
    k.belegt = k.groesse;
    k.zeit = 116'444'736'000'000'000ull + zufall() % 17'000'000'000'000'000ull;
    knoten_anfuegen(baum, k, u"datei-" + std::u16string(1, char16_t(u'a' + nr % 26)) + endungen[nr % 8]);
  };
  auto ordner = [&](uint32_t eltern, std::u16string_view name) {
    Knoten k;
    k.eltern = eltern;
    k.flags = ORDNER;
    return knoten_anfuegen(baum, k, name);
  };
  grosser_ordner = ordner(0, u"gross");
  for (uint32_t i = 0; i < 500'000; ++i) datei(grosser_ordner, i);
  // 60,000 files of one size: more tiles than the cap.
  gleicher_ordner = ordner(0, u"gleich");
  for (uint32_t i = 0; i < 60'000; ++i) {
    Knoten k;
    k.eltern = gleicher_ordner;
    k.groesse = k.belegt = 4096;
    knoten_anfuegen(baum, k, u"gleich.bin");
  }
  // About 440,000 further entries in a hierarchy: 88 folders of 50 folders of 100 files.
  for (uint32_t a = 0; a < 88; ++a) {
    uint32_t oben = ordner(0, u"ordner");
    for (uint32_t b = 0; b < 50; ++b) {
      uint32_t unten = ordner(oben, u"unter");
      for (uint32_t c = 0; c < 99; ++c) datei(unten, c);
    }
  }
  baum_abschliessen(baum, Schutzliste{});
  return baum;
}

struct Fall {
  const char* titel;
  const char* befehl;
  nlohmann::json args;
};

// One call: dispatch, the command and its JSON text; the answer's size as a counter.
void aufrufen(benchmark::State& state, Anwendung& app, const Fall& fall) {
  size_t bytes = 0;
  for (auto _ : state) {
    Antwort antwort;
    befehl_verteilen(app, Anfrage{fall.befehl, fall.args, std::make_unique<Merker>(antwort)});
    if (!antwort.erfolg) state.SkipWithError((std::string(fall.befehl) + " rejected: " + antwort.json).c_str());
    bytes = antwort.json.size();
  }
  state.counters["JSON bytes"] = double(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  Benchheim heim;
  Stumm stumm;
  Anwendung app(stumm);
  uint32_t gross = 0, gleich = 0;
  auto anfang = std::chrono::steady_clock::now();
  Baum baum = grosser_baum(gross, gleich);
  std::printf("tree of %zu entries built in %.0f ms\n", baum.knoten.size(),
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - anfang).count());
  app.zustand.aktueller_baum.schreiben().baum() = std::move(baum);

  nlohmann::json hunderttausend = nlohmann::json::array();
  for (uint32_t i = 1; i <= 100'000; ++i) hunderttausend.push_back(gross + i);

  const Fall faelle[] = {
      {"kinder, 500,000 children, stored order", "kinder", {{"id", gross}, {"sortierung", nullptr}}},
      {"kinder, 500,000 children, by name", "kinder", {{"id", gross}, {"sortierung", "name"}}},
      {"kinder, 500,000 children, by time", "kinder", {{"id", gross}, {"sortierung", "zeit"}}},
      {"kinder, 500,000 children, by files", "kinder", {{"id", gross}, {"sortierung", "dateien"}}},
      {"kacheln of the root, 1920 x 1080", "kacheln", {{"id", 0}, {"breite", 1920}, {"hoehe", 1080}}},
      {"kacheln of the large folder, 1920 x 1080", "kacheln", {{"id", gross}, {"breite", 1920}, {"hoehe", 1080}}},
      {"kacheln of 60,000 equal files (cap of 40,000)", "kacheln", {{"id", gleich}, {"breite", 1920}, {"hoehe", 1080}}},
      {"groesste, all kinds", "groesste", {{"art", nullptr}, {"alt", false}, {"alle", false}}},
      {"groesste, video, old only", "groesste", {{"art", "video"}, {"alt", true}, {"alle", true}}},
      {"uebersicht", "uebersicht", nlohmann::json::object()},
      {"loeschen_pruefen of 100,000 files", "loeschen_pruefen", {{"ids", hunderttausend}}},
  };
  // One call of each first, untimed: the figures are those of a command called again and again,
  // with the allocator's pools grown to it.
  for (const Fall& fall : faelle) {
    Antwort antwort;
    befehl_verteilen(app, Anfrage{fall.befehl, fall.args, std::make_unique<Merker>(antwort)});
  }
  for (const Fall& fall : faelle)
    reihe(benchmark::RegisterBenchmark(fall.titel, aufrufen, std::ref(app), std::cref(fall)), 9)
        ->Unit(benchmark::kMillisecond);
  mikro_ausfuehren(argc, argv);
  return 0;
}
