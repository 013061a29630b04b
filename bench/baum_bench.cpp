// Tree finishing on generated trees of 1 M and 10 M entries: entries per second (linear when
// the figure stays flat) and bytes per entry of the finished tree, measured.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "baum.h"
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

const char* const endungen[] = {"txt", "jpg", "dll", "exe", "mp4", "png", "json", "xml", "h", "cpp",
                                "pdf", "zip", "dat", "log", "ini", "mp3", "sys", "js", "css", "html"};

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
  for (const char* unter : {"AppData", "AppData\\LocalLow", "Desktop", "Documents", "Downloads", "Pictures",
                            "Videos", "Music", "AppData\\Local", "AppData\\Roaming"})
    schutzliste_anfuegen(liste, profil, unter, SCHUTZ_GRUNDORDNER);
  schutzliste_anfuegen(liste, profil, "AppData\\Local\\Microsoft", SCHUTZ_WINDOWS);
  schutzliste_anfuegen(liste, profil, "AppData\\Roaming\\Microsoft", SCHUTZ_WINDOWS);
  schutzliste_anfuegen(liste, profil, "AppData\\Local\\Zubrel", SCHUTZ_ZUBREL);
  for (auto& [pfad, code] : liste.eintraege) pfad = schutz_normalisieren(pfad);
  liste.max_tiefe = 6;
  return liste;
}

struct Messung {
  double sekunden;            // the best run
  double bytes_pro_eintrag;   // entry table + name pool at their size + peak working memory
  double gewachsen_pro_eintrag;  // the same with the capacities the tables grew to
  double arbeit_pro_eintrag;  // the peak working memory of finishing alone
  double sortieren_sekunden;  // one std::sort of all ids in sibling order, the best run
};

template <typename F>
double dauer(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Finishes fresh copies of one generated tree several times: the machine is shared, so the
// best run stands for the cost.
Messung messen(size_t anzahl, int laeufe, const Schutzliste& liste) {
  const Baum roh = laufwerk(anzahl, anzahl);
  const size_t n = roh.knoten.size();
  Messung m{1e300, 0, 0, 0, 1e300};
  for (int lauf = 0; lauf < laeufe; ++lauf) {
    Baum baum = roh;
    lebend = 0;
    spitze = 0;
    zaehlen = true;
    m.sekunden = std::min(m.sekunden, dauer([&] { baum_abschliessen(baum, liste); }));
    zaehlen = false;
    m.arbeit_pro_eintrag = double(spitze.load()) / double(n);
    double tabellen = double(roh.knoten.size() * sizeof(Knoten) + roh.namenspool.size() * sizeof(char16_t));
    // As a scanner leaves them: grown by doubling while entries were appended.
    double gewachsen =
        double(roh.knoten.capacity() * sizeof(Knoten) + roh.namenspool.capacity() * sizeof(char16_t));
    m.bytes_pro_eintrag = tabellen / double(n) + m.arbeit_pro_eintrag;
    m.gewachsen_pro_eintrag = gewachsen / double(n) + m.arbeit_pro_eintrag;

    std::vector<uint32_t> ids(n - 1);
    for (uint32_t id = 1; id < n; ++id) ids[id - 1] = id;
    m.sortieren_sekunden = std::min(m.sortieren_sekunden, dauer([&] { geschwister_sortieren(ids, baum.knoten); }));
  }
  return m;
}

}  // namespace

int main() {
  Schutzliste liste = profil_liste();
  double pro_sekunde[2];
  const size_t groessen[2] = {1'000'000, 10'000'000};
  const int laeufe[2] = {7, 3};
  for (int i = 0; i < 2; ++i) {
    Messung m = messen(groessen[i], laeufe[i], liste);
    pro_sekunde[i] = double(groessen[i]) / m.sekunden;
    std::printf(
        "baum_abschliessen %3.0f M entries: %6.3f s, %5.2f M entries/s, %5.1f ns/entry; bytes/entry %5.1f "
        "(%5.1f with the tables' grown capacity), of them finishing's working memory %.1f; "
        "one std::sort of all ids instead of the grouped sort: %6.3f s\n",
        double(groessen[i]) / 1e6, m.sekunden, pro_sekunde[i] / 1e6, 1e9 / pro_sekunde[i], m.bytes_pro_eintrag,
        m.gewachsen_pro_eintrag, m.arbeit_pro_eintrag, m.sortieren_sekunden);
  }
  std::printf("entries/s at 10 M over entries/s at 1 M: %.2f (1.00 = linear)\n", pro_sekunde[1] / pro_sekunde[0]);
}
