// Tree finishing on generated trees of 1 M and 10 M entries: entries per second (linear when
// the figure stays flat) and bytes per entry of the finished tree, measured; beside it one
// std::sort of all ids instead of the grouped sort.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "baum.h"
#include "mikro.h"
#include "schutz.h"

// Counting allocator: live and peak bytes while `zaehlen` is on.
namespace {
std::atomic<bool> zaehlen{false};
std::atomic<int64_t> lebend{0}, spitze{0};

void* holen(size_t groesse) {
  void* p = std::malloc(groesse ? groesse : 1);
  if (!p) throw std::bad_alloc();
  if (zaehlen.load(std::memory_order_relaxed)) {
    int64_t jetzt = lebend += int64_t(malloc_usable_size(p));
    int64_t alt = spitze.load();
    while (jetzt > alt && !spitze.compare_exchange_weak(alt, jetzt)) {
    }
  }
  return p;
}

void freigeben(void* p) {
  if (!p) return;
  if (zaehlen.load(std::memory_order_relaxed)) lebend -= int64_t(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return holen(n); }
void* operator new[](size_t n) { return holen(n); }
void operator delete(void* p) noexcept { freigeben(p); }
void operator delete[](void* p) noexcept { freigeben(p); }
void operator delete(void* p, size_t) noexcept { freigeben(p); }
void operator delete[](void* p, size_t) noexcept { freigeben(p); }

namespace {

const char* const endungen[] = {"txt", "jpg", "dll", "exe", "mp4", "png", "json", "xml", "h",   "cpp",
                                "pdf", "zip", "dat", "log", "ini", "mp3", "sys",  "js",  "css", "html"};

std::u16string zufallsname(std::mt19937_64& zufall, bool ordner) {
  static const char16_t zeichen[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_- ";
  size_t laenge = 5 + zufall() % 36;  // 5 to 40 characters
  std::u16string name;
  for (size_t i = 0; i < laenge; ++i) name.push_back(zeichen[zufall() % (std::size(zeichen) - 1)]);
  if (zufall() % 50 == 0) name[0] = u'\u00C4';  // a few names are not ASCII
  if (!ordner) {
    std::string endung = endungen[zufall() % std::size(endungen)];
    name.push_back(u'.');
    for (char c : endung) name.push_back(char16_t(c));
    if (name.size() > 40) name.erase(0, name.size() - 40);
  }
  return name;
}

uint32_t ordner(Baum& baum, uint32_t eltern, std::u16string_view name) {
  Knoten werte;
  werte.eltern = eltern;
  werte.flags = ORDNER;
  return knoten_anfuegen(baum, werte, name);
}

// A drive C:\ with Windows, the program folders and a profile, filled breadth-first with folders
// of 1 to 5,000 entries (log-uniform), a tenth of them folders.
Baum laufwerk(size_t anzahl, uint64_t saat) {
  std::mt19937_64 zufall(saat);
  Baum baum = baum_neu("C:\\", false);
  std::vector<uint32_t> offen;
  for (const char16_t* n : {u"Windows", u"Program Files", u"Program Files (x86)", u"ProgramData", u"Daten"})
    offen.push_back(ordner(baum, 0, n));
  uint32_t nutzer = ordner(baum, ordner(baum, 0, u"Users"), u"Name");
  uint32_t appdata = ordner(baum, nutzer, u"AppData");
  for (const char16_t* n : {u"Local", u"Roaming", u"LocalLow"}) offen.push_back(ordner(baum, appdata, n));
  for (const char16_t* n : {u"Documents", u"Downloads", u"Pictures", u"Music", u"Videos"})
    offen.push_back(ordner(baum, nutzer, n));
  std::uniform_real_distribution<double> log_anzahl(0.0, std::log(5000.0));
  for (size_t i = 0; baum.knoten.size() < anzahl; ++i) {
    if (i == offen.size()) {  // every folder filled: open a new one below a random folder
      offen.push_back(ordner(baum, offen[zufall() % offen.size()], zufallsname(zufall, true)));
    }
    uint32_t eltern = offen[i];
    size_t kinder = std::min<size_t>(size_t(std::exp(log_anzahl(zufall))), anzahl - baum.knoten.size());
    for (size_t k = 0; k < kinder; ++k) {
      bool ist_ordner = zufall() % 10 == 0;
      Knoten werte;
      werte.eltern = eltern;
      werte.flags = ist_ordner ? ORDNER : 0;
      if (!ist_ordner) {
        werte.groesse = zufall() % (1u << (zufall() % 30));
        werte.belegt = (werte.groesse + 4095) & ~uint64_t(4095);
        werte.zeit = 133000000000000000ull + zufall() % 10000000000000ull;
        if (zufall() % 200 == 0) werte.flags |= HARTLINK;
      }
      uint32_t id = knoten_anfuegen(baum, werte, zufallsname(zufall, ist_ordner));
      if (ist_ordner) offen.push_back(id);
    }
  }
  return baum;
}

Schutzliste profil_liste() {
  Schutzliste liste;
  for (const char* p : {"C:\\Windows", "C:\\Program Files", "C:\\Program Files (x86)", "C:\\ProgramData"})
    liste.eintraege.emplace_back(p, p[3] == 'W' ? SCHUTZ_WINDOWS : SCHUTZ_PROGRAMM);
  const char* profil = "C:\\Users\\Name";
  schutzliste_anfuegen(liste, profil, "", SCHUTZ_GRUNDORDNER);
  for (const char* unter : {"AppData", "AppData\\LocalLow", "Desktop", "Documents", "Downloads", "Pictures", "Videos",
                            "Music", "AppData\\Local", "AppData\\Roaming"})
    schutzliste_anfuegen(liste, profil, unter, SCHUTZ_GRUNDORDNER);
  schutzliste_anfuegen(liste, profil, "AppData\\Local\\Microsoft", SCHUTZ_WINDOWS);
  schutzliste_anfuegen(liste, profil, "AppData\\Roaming\\Microsoft", SCHUTZ_WINDOWS);
  schutzliste_anfuegen(liste, profil, "AppData\\Local\\Zubrel", SCHUTZ_ZUBREL);
  for (auto& [pfad, code] : liste.eintraege) pfad = schutz_normalisieren(pfad);
  liste.max_tiefe = 6;
  return liste;
}

// One generated tree per size, made once: every run finishes a fresh copy of it.
const Baum& roh(size_t anzahl) {
  static std::map<size_t, Baum> baeume;
  auto [stelle, neu] = baeume.try_emplace(anzahl);
  if (neu) stelle->second = laufwerk(anzahl, anzahl);
  return stelle->second;
}

const Schutzliste& liste() {
  static const Schutzliste profil = profil_liste();
  return profil;
}

double sekunden_seit(std::chrono::steady_clock::time_point beginn) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
}

// Counters: bytes/entry is the entry table and name pool at their size plus the peak working
// memory; "grown" the same with the capacities the tables grew to while a scanner appended;
// "working" the peak working memory of finishing alone.
void abschliessen(benchmark::State& state) {
  const Baum& vorlage = roh(size_t(state.range(0)));
  const double n = double(vorlage.knoten.size());
  for (auto _ : state) {
    Baum baum = vorlage;
    lebend = 0;
    spitze = 0;
    zaehlen = true;
    const auto beginn = std::chrono::steady_clock::now();
    baum_abschliessen(baum, liste());
    state.SetIterationTime(sekunden_seit(beginn));
    zaehlen = false;
  }
  const double arbeit = double(spitze.load()) / n;
  const double tabellen = double(vorlage.knoten.size() * sizeof(Knoten) + vorlage.namenspool.size() * sizeof(char16_t));
  const double gewachsen =
      double(vorlage.knoten.capacity() * sizeof(Knoten) + vorlage.namenspool.capacity() * sizeof(char16_t));
  state.counters["per entry"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes/entry"] = tabellen / n + arbeit;
  state.counters["grown"] = gewachsen / n + arbeit;
  state.counters["working"] = arbeit;
}

// One std::sort of all ids in sibling order, for comparison with the grouped sort of finishing.
void sortieren(benchmark::State& state) {
  const Baum& vorlage = roh(size_t(state.range(0)));
  Baum baum = vorlage;
  baum_abschliessen(baum, liste());
  const uint32_t n = uint32_t(baum.knoten.size());
  for (auto _ : state) {
    std::vector<uint32_t> ids(n - 1);
    for (uint32_t id = 1; id < n; ++id) ids[id - 1] = id;
    const auto beginn = std::chrono::steady_clock::now();
    geschwister_sortieren(ids, baum.knoten);
    state.SetIterationTime(sekunden_seit(beginn));
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int64_t groessen[2] = {1'000'000, 10'000'000};
  constexpr int laeufe[2] = {7, 3};
  for (int i = 0; i < 2; ++i) {
    reihe(benchmark::RegisterBenchmark("baum_abschliessen", abschliessen), laeufe[i])
        ->Arg(groessen[i])
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    reihe(benchmark::RegisterBenchmark("std::sort of all ids", sortieren), laeufe[i])
        ->Arg(groessen[i])
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  const std::map<std::string, double> zeiten = mikro_ausfuehren(argc, argv);
  double pro_sekunde[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const double beste = beste_zeit(zeiten, "baum_abschliessen/" + std::to_string(groessen[i]));
    if (beste <= 0) continue;
    pro_sekunde[i] = double(groessen[i]) / beste;
    std::printf("baum_abschliessen %3.0f M entries: best %6.3f s, %5.2f M entries/s\n", double(groessen[i]) / 1e6,
                beste, pro_sekunde[i] / 1e6);
  }
  if (pro_sekunde[0] > 0 && pro_sekunde[1] > 0)
    std::printf("entries/s at 10 M over entries/s at 1 M: %.2f (1.00 = linear)\n", pro_sekunde[1] / pro_sekunde[0]);
}
