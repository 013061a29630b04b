#include "duplikate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "baum.h"
#include "dup_hilfen.h"
#include "halteordner.h"

namespace fs = std::filesystem;

namespace {

std::string hex(const Digest& d) {
  static const char* ziffern = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) s += {ziffern[b >> 4], ziffern[b & 15]};
  return s;
}

// The groups as sorted sets of file names, for comparisons that ignore the unspecified order
// of groups with equal waste.
std::set<std::set<std::string>> namen_der_gruppen(const DupErgebnis& e, const std::vector<Kandidat>& kandidaten) {
  std::map<uint32_t, std::string> name;
  for (const Kandidat& k : kandidaten) name[k.id] = fs::path(linux_pfad(k.pfad)).filename();
  std::set<std::set<std::string>> gruppen;
  for (const DupGruppe& g : e.gruppen) {
    std::set<std::string> namen;
    for (uint32_t id : g.ids) namen.insert(name.at(id));
    gruppen.insert(namen);
  }
  return gruppen;
}

DupErgebnis finden(std::vector<Kandidat> kandidaten, uint64_t cloud = 0) {
  DupAuftrag auftrag;
  auto antwort = duplikate_finden(std::move(kandidaten), cloud, auftrag);
  if (auto* fehler = std::get_if<std::string>(&antwort)) ADD_FAILURE() << "duplikate_finden: " << *fehler;
  return std::holds_alternative<DupErgebnis>(antwort) ? std::get<DupErgebnis>(std::move(antwort)) : DupErgebnis{};
}

// --- Candidates ------------------------------------------------------------------------------

struct Eintrag {
  uint16_t flags;
  uint8_t schutz;
  uint64_t groesse;
  bool kandidat;
};

TEST(KandidatenSammeln, NurGleichGrosseWaehlbareDateien) {
  // Each size is held by one eligible file (which then must not be chosen) plus entries that
  // never take part; size 7 is shared by two eligible files.
  const Eintrag eintraege[] = {
      {0, 0, 5, false},       {ORDNER, 0, 5, false},   {GELOESCHT, 0, 5, false},
      {VERWEIS, 0, 5, false}, {HARTLINK, 0, 5, false}, {CLOUD, 0, 5, false},
      {0, 3, 5, false},       {0, 0, 7, true},         {VERSTECKT | SYSTEMDATEI, 0, 7, true},
      {0, 0, 0, false},       {0, 0, 0, false},        {CLOUD | VERWEIS, 2, 0, false},
      {0, 0, 9, true},        {0, 0, 9, true},         {0, 0, 9, true},
  };
  Baum baum = baum_neu("C:\\w", false);
  std::vector<uint32_t> erwartet;
  for (const Eintrag& e : eintraege) {
    Knoten k;
    k.eltern = 0;
    k.flags = e.flags;
    k.groesse = e.groesse;
    k.zeit = 1000 + baum.knoten.size();
    uint32_t id = knoten_anfuegen(baum, k, u"f" + std::u16string(1, char16_t(u'a' + baum.knoten.size())));
    baum.knoten[id].schutz = e.schutz;  // tree finishing fills it in; set by hand here
    if (e.kandidat) erwartet.push_back(id);
  }
  for (uint64_t min : {0, 1}) {
    KandidatenAuswahl a = kandidaten_sammeln(baum, min);
    EXPECT_EQ(a.cloud, 2u);
    std::vector<uint32_t> ids;
    for (const Kandidat& k : a.kandidaten) {
      ids.push_back(k.id);
      EXPECT_EQ(k.pfad, knoten_pfad(baum, k.id));
      EXPECT_EQ(k.groesse, baum.knoten[k.id].groesse);
      EXPECT_EQ(k.zeit, baum.knoten[k.id].zeit);
    }
    // Within one size ascending id; the sizes may come in any order.
    std::vector<uint32_t> sortiert = ids;
    std::stable_sort(sortiert.begin(), sortiert.end(),
                     [&](uint32_t a, uint32_t b) { return baum.knoten[a].groesse < baum.knoten[b].groesse; });
    EXPECT_EQ(sortiert, erwartet);
  }
  // The minimum size excludes size 7; the cloud files still count.
  KandidatenAuswahl a = kandidaten_sammeln(baum, 8);
  EXPECT_EQ(a.kandidaten.size(), 3u);
  EXPECT_EQ(a.cloud, 2u);
  EXPECT_TRUE(kandidaten_sammeln(baum, 10).kandidaten.empty());
}

// --- Digests of the two passes -----------------------------------------------------------------

class Hashwerte : public ::testing::TestWithParam<uint64_t> {};

// Pass 1 hashes the head (up to 64 KiB) and the tail from max(64 KiB, size - 64 KiB); b3sum over
// exactly those bytes, written to a file of their own, must give the same digest. Pass 2 hashes
// the whole file, which b3sum checks directly.
TEST_P(Hashwerte, StimmenMitB3sumUeberein) {
  if (!programm_vorhanden("b3sum")) GTEST_SKIP() << "b3sum is not installed";
  Testordner ordner;
  const uint64_t groesse = GetParam();
  std::string inhalt = zufallsbytes(groesse, uint32_t(groesse));
  std::string datei = schreiben(ordner, "d", inhalt);
  uint64_t ab = std::max<uint64_t>(65536, groesse < 65536 ? 0 : groesse - 65536);
  std::string teil = inhalt.substr(0, std::min<uint64_t>(groesse, 65536)) + (groesse > 65536 ? inhalt.substr(ab) : "");
  std::string teil_datei = schreiben(ordner, "teil", teil);

  DupAuftrag auftrag;
  std::vector<Kandidat> kandidaten = {{windows_pfad(datei), groesse, 0, 1}};
  TeilHash t = teil_hash(kandidaten[0], auftrag);
  EXPECT_EQ(t.art, 1u);
  EXPECT_EQ(hex(t.hash), b3sum(teil_datei));
  EXPECT_EQ(auftrag.erledigt.load(), 1u);
  struct stat st;
  ASSERT_EQ(stat(datei.c_str(), &st), 0);
  EXPECT_EQ(t.dateiindex, uint64_t(st.st_ino));

  VollHash v = voll_hash(kandidaten, 0, auftrag);
  EXPECT_TRUE(v.gueltig);
  EXPECT_EQ(v.index, 0u);
  EXPECT_EQ(hex(v.hash), b3sum(datei));
  EXPECT_EQ(auftrag.erledigt.load(), 1u + groesse);
}

INSTANTIATE_TEST_SUITE_P(Grenzen, Hashwerte,
                         ::testing::Values(0, 1, 65535, 65536, 65537, 131071, 131072, 131073, 3 * 1048576 + 17));

TEST(TeilHash, UnlesbarOderAbgebrochen) {
  Testordner ordner;
  std::string kurz = schreiben(ordner, "kurz", "12345");
  DupAuftrag auftrag;
  // Gone since the scan, shorter than recorded: not hashed, but handled.
  EXPECT_EQ(teil_hash({windows_pfad(ordner.pfad() + "/weg"), 10, 0, 1}, auftrag).art, 2u);
  EXPECT_EQ(teil_hash({windows_pfad(kurz), 10, 0, 2}, auftrag).art, 2u);
  EXPECT_EQ(teil_hash({windows_pfad(kurz), 70000, 0, 2}, auftrag).art, 2u);
  EXPECT_EQ(auftrag.erledigt.load(), 3u);
  // A file that grew is judged by its recorded length.
  EXPECT_EQ(teil_hash({windows_pfad(kurz), 3, 0, 2}, auftrag).art, 1u);
  std::vector<Kandidat> k = {{windows_pfad(kurz), 3, 0, 2}};
  EXPECT_FALSE(voll_hash(k, 0, auftrag).gueltig);

  auftrag.abbruch = true;
  auftrag.erledigt = 0;
  EXPECT_EQ(teil_hash({windows_pfad(kurz), 5, 0, 2}, auftrag).art, 2u);
  EXPECT_EQ(auftrag.erledigt.load(), 0u);
  k[0].groesse = 5;
  EXPECT_FALSE(voll_hash(k, 0, auftrag).gueltig);
}

// --- Groups ------------------------------------------------------------------------------------

// For every size around the pass boundaries: three equal copies, a fourth file of the same size
// that differs in its last byte, and for the large sizes a fifth that differs only in the middle
// (equal first and last 64 KiB, so pass 1 groups it and pass 2 must separate it).
TEST(DuplikateFinden, GruppenUmDieGrenzenDerPaesse) {
  Testordner ordner;
  std::vector<Kandidat> kandidaten;
  std::set<std::set<std::string>> erwartet;
  uint32_t id = 1;
  auto hinzu = [&](const std::string& name, const std::string& inhalt) {
    kandidaten.push_back({windows_pfad(schreiben(ordner, name, inhalt)), inhalt.size(), 0, id++});
  };
  for (uint64_t groesse : {1, 65535, 65536, 65537, 131072, 131073, 200000, 2 * 1048576 + 5}) {
    std::string inhalt = zufallsbytes(groesse, uint32_t(groesse));
    std::string g = std::to_string(groesse);
    for (int i = 0; i < 3; ++i) hinzu(g + "_kopie" + std::to_string(i), inhalt);
    erwartet.insert({g + "_kopie0", g + "_kopie1", g + "_kopie2"});
    std::string ende = inhalt;
    ende.back() ^= 1;
    hinzu(g + "_ende", ende);
    if (groesse > 131072) {
      std::string mitte = inhalt;
      mitte[groesse / 2] ^= 1;
      hinzu(g + "_mitte", mitte);
    }
  }
  DupErgebnis e = finden(kandidaten, 4);
  EXPECT_EQ(namen_der_gruppen(e, kandidaten), erwartet);
  EXPECT_EQ(e.verglichen, kandidaten.size());
  EXPECT_EQ(e.nicht_lesbar, 0u);
  EXPECT_EQ(e.cloud, 4u);
  for (const DupGruppe& g : e.gruppen) EXPECT_EQ(g.ids.size(), 3u);
  // Largest waste first.
  for (size_t i = 1; i < e.gruppen.size(); ++i) EXPECT_GE(e.gruppen[i - 1].groesse, e.gruppen[i].groesse);
}

TEST(DuplikateFinden, GleicherKopfUndSchwanzAberAndereMitte) {
  Testordner ordner;
  std::string a = zufallsbytes(1048576, 7);
  std::string b = a;
  b[500000] ^= 0x40;
  std::vector<Kandidat> k = {{windows_pfad(schreiben(ordner, "a", a)), a.size(), 0, 1},
                             {windows_pfad(schreiben(ordner, "b", b)), b.size(), 0, 2}};
  DupErgebnis e = finden(k);
  EXPECT_TRUE(e.gruppen.empty());
  EXPECT_EQ(e.nicht_lesbar, 0u);
}

TEST(DuplikateFinden, HartlinksZaehlenEinmal) {
  Testordner ordner;
  std::string inhalt = zufallsbytes(300000, 3);
  std::string a = schreiben(ordner, "a", inhalt);
  ASSERT_EQ(link(a.c_str(), (ordner.pfad() + "/a_link").c_str()), 0);
  std::string c = schreiben(ordner, "c", inhalt);
  std::string klein = schreiben(ordner, "klein", "xyz");
  ASSERT_EQ(link(klein.c_str(), (ordner.pfad() + "/klein_link").c_str()), 0);
  std::vector<Kandidat> k = {
      {windows_pfad(a), inhalt.size(), 0, 1},
      {windows_pfad(ordner.pfad() + "/a_link"), inhalt.size(), 0, 2},
      {windows_pfad(c), inhalt.size(), 0, 3},
      {windows_pfad(klein), 3, 0, 4},
      {windows_pfad(ordner.pfad() + "/klein_link"), 3, 0, 5},
  };
  DupErgebnis e = finden(k);
  ASSERT_EQ(e.gruppen.size(), 1u);
  EXPECT_EQ(e.gruppen[0].ids, (std::vector<uint32_t>{1, 3}));  // the first name in candidate order stays
  EXPECT_EQ(e.gruppen[0].groesse, inhalt.size());
  EXPECT_EQ(e.nicht_lesbar, 0u);
}

TEST(DuplikateFinden, UnlesbareUndGeaenderteDateien) {
  Testordner ordner;
  std::string gross = zufallsbytes(200000, 11);
  std::string klein = zufallsbytes(1000, 12);
  std::vector<Kandidat> k;
  uint32_t id = 1;
  for (const char* n : {"g1", "g2", "g3"})
    k.push_back({windows_pfad(schreiben(ordner, n, gross)), gross.size(), 0, id++});
  for (const char* n : {"k1", "k2", "k3"})
    k.push_back({windows_pfad(schreiben(ordner, n, klein)), klein.size(), 0, id++});
  // g3 grew after the scan: pass 1 reads only the recorded length and groups it, pass 2 sees the
  // other length. k3 vanished. A file without read permission cannot be opened (unless root).
  { std::ofstream(linux_pfad(k[2].pfad), std::ios::app) << "mehr"; }
  fs::remove(linux_pfad(k[5].pfad));
  DupErgebnis e = finden(k);
  EXPECT_EQ(namen_der_gruppen(e, k), (std::set<std::set<std::string>>{{"g1", "g2"}, {"k1", "k2"}}));
  EXPECT_EQ(e.nicht_lesbar, 2u);
  EXPECT_EQ(e.verglichen, k.size());
}

TEST(DuplikateFinden, DateiOhneLeserechtIstNichtLesbar) {
  // Root may read every file, so the search runs as user nobody when the test runs as root.
  Testordner ordner;
  chmod(ordner.pfad().c_str(), 0755);
  std::string inhalt = zufallsbytes(1000, 13);
  std::vector<Kandidat> k;
  uint32_t id = 1;
  for (const char* n : {"a", "b", "gesperrt"})
    k.push_back({windows_pfad(schreiben(ordner, n, inhalt)), inhalt.size(), 0, id++});
  chmod(linux_pfad(k[2].pfad).c_str(), 0);
  auto suchen = [&] {
    DupErgebnis e = finden(k);
    bool gruppe_ohne_gesperrte = e.gruppen.size() == 1 && e.gruppen[0].ids == std::vector<uint32_t>{1, 2};
    return gruppe_ohne_gesperrte && e.nicht_lesbar == 1 ? 0 : 1;
  };
  EXPECT_EQ(ist_root() ? als_nobody(suchen) : suchen(), 0);
}

TEST(DuplikateFinden, KopienAeltesteZuerstDannKuerzesterPfad) {
  Testordner ordner;
  fs::create_directory(ordner.pfad() + "/tief");
  std::string inhalt = "gleich";
  std::string kurz = schreiben(ordner, "x", inhalt), lang = schreiben(ordner, "tief/x", inhalt),
              mittel = schreiben(ordner, "xx", inhalt);
  std::string alt = schreiben(ordner, "xxx", inhalt);
  std::vector<Kandidat> k = {
      {windows_pfad(lang), 6, 50, 1},
      {windows_pfad(mittel), 6, 50, 2},
      {windows_pfad(kurz), 6, 50, 3},
      {windows_pfad(alt), 6, 40, 4},
      {windows_pfad(schreiben(ordner, "y", inhalt)), 6, 50, 5},
  };
  DupErgebnis e = finden(k);
  ASSERT_EQ(e.gruppen.size(), 1u);
  EXPECT_EQ(e.gruppen[0].ids, (std::vector<uint32_t>{4, 3, 5, 2, 1}));
}

TEST(DuplikateFinden, OhneKandidaten) {
  DupAuftrag auftrag;
  auto antwort = duplikate_finden({}, 9, auftrag);
  ASSERT_TRUE(std::holds_alternative<DupErgebnis>(antwort));
  const DupErgebnis& e = std::get<DupErgebnis>(antwort);
  EXPECT_TRUE(e.gruppen.empty());
  EXPECT_EQ(e.verglichen, 0u);
  EXPECT_EQ(e.cloud, 9u);
  EXPECT_EQ(auftrag.stufe.load(), 2);
}

TEST(DuplikateFinden, AbbruchVorUndWaehrendDesZweitenPasses) {
  Testordner ordner;
  // 8 equal sparse files go to pass 2; through the mirror the read of each file's middle waits.
  std::vector<std::string> halte;
  for (uint32_t i = 0; i < 8; ++i) {
    std::string p = schreiben(ordner, "s" + std::to_string(i), "");
    ASSERT_EQ(truncate(p.c_str(), off_t(4) << 20), 0);
    halte.push_back("lesen:s" + std::to_string(i) + "@" + std::to_string(2 << 20));
  }
  Halteordner spiegel(ordner.pfad(), halte);
  OHNE_FUSE_UEBERSPRINGEN(spiegel);
  std::vector<Kandidat> k;
  for (uint32_t i = 0; i < 8; ++i)
    k.push_back({windows_pfad(spiegel.pfad() + "/s" + std::to_string(i)), uint64_t(4) << 20, 0, i});
  {
    DupAuftrag auftrag;
    auftrag.abbruch = true;
    auto antwort = duplikate_finden(k, 0, auftrag);
    ASSERT_TRUE(std::holds_alternative<std::string>(antwort));
    EXPECT_EQ(std::get<std::string>(antwort), "abgebrochen");
    EXPECT_EQ(auftrag.erledigt.load(), 0u);  // no file was opened
  }
  DupAuftrag auftrag;
  auto suche = std::async(std::launch::async, [&] { return duplikate_finden(k, 0, auftrag); });
  // Each of the four workers waits in the middle of a file of its own; nothing moves meanwhile.
  ASSERT_TRUE(spiegel.erreicht(4));
  EXPECT_EQ(auftrag.stufe.load(), 2);
  const uint64_t gesehen = auftrag.erledigt.load();
  auftrag.abbruch = true;
  for (const std::string& halt : halte) spiegel.weiter(halt);
  auto antwort = suche.get();
  ASSERT_TRUE(std::holds_alternative<std::string>(antwort));
  EXPECT_EQ(std::get<std::string>(antwort), "abgebrochen");
  EXPECT_EQ(auftrag.gesamt.load(), uint64_t(8) << 22);
  // Each of the four workers reads at most one more block after the cancel.
  EXPECT_LE(auftrag.erledigt.load(), gesehen + 4u * 1048576u);
}

// The groups agree with those jdupes finds in the same folder (no hard links, no empty files:
// the two tools treat those alike only by these settings).
TEST(DuplikateFinden, GleicheGruppenWieJdupes) {
  if (!programm_vorhanden("jdupes")) GTEST_SKIP() << "jdupes is not installed";
  Testordner ordner;
  std::mt19937 zufall(42);
  std::vector<std::string> inhalte;
  for (int i = 0; i < 40; ++i) {
    uint64_t groesse = std::vector<uint64_t>{1, 100, 65536, 131072, 131073, 400000}[zufall() % 6];
    inhalte.push_back(zufallsbytes(groesse, zufall()));
  }
  fs::create_directories(ordner.pfad() + "/a/b");
  std::vector<std::string> dateien;
  for (int i = 0; i < 120; ++i) {
    std::string inhalt = inhalte[zufall() % inhalte.size()];
    if (zufall() % 4 == 0) inhalt[zufall() % inhalt.size()] ^= 1;  // same size, other content
    const char* unter[] = {"", "a/", "a/b/"};
    dateien.push_back(schreiben(ordner, std::string(unter[i % 3]) + "f" + std::to_string(i), inhalt));
  }
  Baum baum = baum_aus_ordner(ordner.pfad());
  KandidatenAuswahl a = kandidaten_sammeln(baum, 0);
  DupErgebnis e = finden(a.kandidaten);

  std::set<std::set<std::string>> unsere;
  for (const DupGruppe& g : e.gruppen) {
    std::set<std::string> pfade;
    for (uint32_t id : g.ids) pfade.insert(linux_pfad(knoten_pfad(baum, id)));
    unsere.insert(pfade);
  }
  EXPECT_EQ(unsere, jdupes_gruppen(ordner.pfad()));
  EXPECT_FALSE(unsere.empty());
}

}  // namespace
