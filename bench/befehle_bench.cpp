// Time per call of the commands that read a large tree: `kinder` of a folder with 500,000
// children, `kacheln` at 1920 × 1080, `groesste` over the whole table and `loeschen_pruefen` of
// 100,000 files, on a tree of 1,000,000 entries built in memory; `kacheln` and `groesste` also on
// a grid of 100 × 100 folders of 100 files (1 M entries) and of 1000 files (10 M entries). Each
// figure is the median (and the best) of several calls, dispatch and JSON text included; the
// first call of each command on a tree, which may make what later calls use, is timed on its own.
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kachel.h"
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

// 100 folders of 100 folders of `dateien` files, and one folder of 100,000 files beside them.
Baum gitterbaum(uint32_t dateien, uint32_t& hunderttausend) {
  std::mt19937_64 zufall(7);
  const char16_t* endungen[] = {u".mkv", u".jpg", u".mp3", u".zip", u".msi", u".pdf", u".exe", u".dat"};
  Baum baum = baum_neu("C:\\", false);
  auto anfuegen = [&](uint32_t eltern, uint16_t flags, std::u16string_view name) {
    Knoten k;
    k.eltern = eltern;
    k.flags = flags;
    if (!(flags & ORDNER)) {
      k.groesse = k.belegt = 1 + zufall() % 1'000'000;
      k.zeit = 116'444'736'000'000'000ull + zufall() % 17'000'000'000'000'000ull;
    }
    return knoten_anfuegen(baum, k, name);
  };
  std::u16string name;
  for (uint32_t a = 0; a < 100; ++a) {
    const uint32_t oben = anfuegen(0, ORDNER, u"ordner_" + std::u16string(1, char16_t(u'0' + a % 10)));
    for (uint32_t b = 0; b < 100; ++b) {
      const uint32_t unten = anfuegen(oben, ORDNER, u"unter");
      for (uint32_t c = 0; c < dateien; ++c) {
        name = u"datei_";
        for (uint32_t z = c; z > 0 || name.size() == 6; z /= 10) name.push_back(char16_t(u'0' + z % 10));
        name += endungen[c % 8];
        anfuegen(unten, 0, name);
      }
    }
  }
  hunderttausend = anfuegen(0, ORDNER, u"hunderttausend");
  for (uint32_t c = 0; c < 100'000; ++c) anfuegen(hunderttausend, 0, u"klein.dat");
  baum_abschliessen(baum, Schutzliste{});
  return baum;
}

struct Fall {
  const char* titel;
  const char* befehl;
  nlohmann::json args;
  Anwendung* app = nullptr;
};

// One call: dispatch, the command and its JSON text; the answer's size as a counter.
void aufrufen(benchmark::State& state, const Fall& fall) {
  size_t bytes = 0;
  for (auto _ : state) {
    Antwort antwort;
    befehl_verteilen(*fall.app, Anfrage{fall.befehl, fall.args, std::make_unique<Merker>(antwort)});
    if (!antwort.erfolg) state.SkipWithError((std::string(fall.befehl) + " rejected: " + antwort.json).c_str());
    bytes = antwort.json.size();
  }
  state.counters["JSON bytes"] = double(bytes);
}

Baum gemessen(const char* was, const std::function<Baum()>& bauen) {
  auto anfang = std::chrono::steady_clock::now();
  Baum baum = bauen();
  std::printf("%s: %zu entries, built in %.0f ms\n", was, baum.knoten.size(),
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - anfang).count());
  return baum;
}

}  // namespace

int main(int argc, char** argv) {
  Benchheim heim;
  Stumm stumm;
  Anwendung app(stumm), gitter(stumm), zehn(stumm);
  uint32_t gross = 0, gleich = 0, gitter_ordner = 0, zehn_ordner = 0;
  app.zustand.aktueller_baum.schreiben().baum() = gemessen("tree", [&] { return grosser_baum(gross, gleich); });
  gitter.zustand.aktueller_baum.schreiben().baum() =
      gemessen("grid of 100 files", [&] { return gitterbaum(100, gitter_ordner); });
  zehn.zustand.aktueller_baum.schreiben().baum() =
      gemessen("grid of 1000 files", [&] { return gitterbaum(1000, zehn_ordner); });

  nlohmann::json hunderttausend = nlohmann::json::array();
  for (uint32_t i = 1; i <= 100'000; ++i) hunderttausend.push_back(gross + i);

  const nlohmann::json bild = {{"id", 0}, {"breite", 1920}, {"hoehe", 1080}};
  auto ordnerbild = [](uint32_t id) { return nlohmann::json{{"id", id}, {"breite", 1920}, {"hoehe", 1080}}; };
  auto frage = [](nlohmann::json art, bool alt, bool alle) {
    return nlohmann::json{{"art", art}, {"alt", alt}, {"alle", alle}};
  };
  const Fall faelle[] = {
      {"kinder, 500,000 children, stored order", "kinder", {{"id", gross}, {"sortierung", nullptr}}, &app},
      {"kinder, 500,000 children, by name", "kinder", {{"id", gross}, {"sortierung", "name"}}, &app},
      {"kinder, 500,000 children, by time", "kinder", {{"id", gross}, {"sortierung", "zeit"}}, &app},
      {"kinder, 500,000 children, by files", "kinder", {{"id", gross}, {"sortierung", "dateien"}}, &app},
      {"kacheln of the root, 1920 x 1080", "kacheln", bild, &app},
      {"kacheln of the large folder, 1920 x 1080", "kacheln", ordnerbild(gross), &app},
      {"kacheln of 60,000 equal files (cap of 40,000)", "kacheln", ordnerbild(gleich), &app},
      {"groesste, all kinds", "groesste", frage(nullptr, false, false), &app},
      {"groesste, video, old only", "groesste", frage("video", true, true), &app},
      {"uebersicht", "uebersicht", nlohmann::json::object(), &app},
      {"loeschen_pruefen of 100,000 files", "loeschen_pruefen", {{"ids", hunderttausend}}, &app},
      {"1 M grid: kacheln of the root", "kacheln", bild, &gitter},
      {"1 M grid: kacheln of 100,000 files", "kacheln", ordnerbild(gitter_ordner), &gitter},
      {"1 M grid: groesste, all kinds", "groesste", frage(nullptr, false, false), &gitter},
      {"10 M grid: kacheln of the root", "kacheln", bild, &zehn},
      {"10 M grid: kacheln of 100,000 files", "kacheln", ordnerbild(zehn_ordner), &zehn},
      {"10 M grid: groesste, all kinds", "groesste", frage(nullptr, false, false), &zehn},
      {"10 M grid: groesste, all kinds, protected too", "groesste", frage(nullptr, false, true), &zehn},
      {"10 M grid: groesste, video", "groesste", frage("video", false, false), &zehn},
      {"10 M grid: groesste, old only", "groesste", frage(nullptr, true, false), &zehn},
      {"10 M grid: groesste, video, old only", "groesste", frage("video", true, false), &zehn},
  };
  // One call of each first, timed on its own: later figures are those of a command called again
  // and again, with the allocator's pools grown to it.
  for (const Fall& fall : faelle) {
    Antwort antwort;
    auto anfang = std::chrono::steady_clock::now();
    befehl_verteilen(*fall.app, Anfrage{fall.befehl, fall.args, std::make_unique<Merker>(antwort)});
    std::printf("first call: %-50s %8.1f ms\n", fall.titel,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - anfang).count());
  }
  for (const Fall& fall : faelle)
    reihe(benchmark::RegisterBenchmark(fall.titel, aufrufen, std::cref(fall)), 9)->Unit(benchmark::kMillisecond);
  // The layout alone, without the answer's text: what of `kacheln` is the treemap's own.
  for (const auto& eintrag : {std::pair{"1 M grid: layout of the root alone", uint32_t{0}},
                              std::pair{"1 M grid: layout of 100,000 files alone", gitter_ordner}})
    reihe(benchmark::RegisterBenchmark(eintrag.first,
                                       [&gitter, ordner = eintrag.second](benchmark::State& state) {
                                         auto zugriff = gitter.zustand.aktueller_baum.lesen();
                                         for (auto _ : state)
                                           benchmark::DoNotOptimize(kacheln_legen(zugriff.baum(), ordner, 1920, 1080));
                                       }),
          9)
        ->Unit(benchmark::kMillisecond);
  mikro_ausfuehren(argc, argv);
  return 0;
}
