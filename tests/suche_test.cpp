// The normal scan on real folders made by the tests.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "halteordner.h"
#include "internal.h"
#include "suche.h"
#include "testordner.h"
#include "typen.h"
#include "win32.h"

namespace {

const Schutzliste keine_schutzliste{};

std::string windows_text(const std::string& linux_pfad) { return win32::wide_to_utf8(windows_pfad(linux_pfad)); }

Baum scan(const std::string& linux_pfad, bool unterordner = true, Fortschritt* fortschritt = nullptr) {
  Fortschritt eigener;
  SuchErgebnis ergebnis =
      durchsuchen(windows_text(linux_pfad), unterordner, fortschritt ? *fortschritt : eigener, keine_schutzliste);
  if (auto* fehler = std::get_if<std::string>(&ergebnis)) ADD_FAILURE() << "scan failed: " << *fehler;
  auto* baum = std::get_if<Baum>(&ergebnis);
  return baum ? std::move(*baum) : Baum{};
}

std::string fehler_von(const std::string& ziel) {
  Fortschritt fortschritt;
  SuchErgebnis ergebnis = durchsuchen(ziel, true, fortschritt, keine_schutzliste);
  auto* fehler = std::get_if<std::string>(&ergebnis);
  return fehler ? *fehler : "<tree>";
}

// The entry of a Linux path below the scanned root, found by name along the tree.
uint32_t finde(const Baum& baum, const std::string& relativ) {
  uint32_t id = 0;
  size_t i = 0;
  while (i < relativ.size()) {
    size_t ende = relativ.find('/', i);
    if (ende == std::string::npos) ende = relativ.size();
    std::u16string name = win32::name_to_wide(relativ.substr(i, ende - i));
    uint32_t gefunden = KEIN_KNOTEN;
    for (uint32_t kind : kinder_von(baum, id))
      if (knoten_name_utf16(baum, kind) == name) gefunden = kind;
    if (gefunden == KEIN_KNOTEN) return KEIN_KNOTEN;
    id = gefunden;
    i = ende + 1;
  }
  return id;
}

size_t kinderzahl(const Baum& baum, uint32_t id) {
  size_t n = 0;
  for ([[maybe_unused]] uint32_t kind : kinder_von(baum, id)) ++n;
  return n;
}

TEST(Durchsuchen, MarkiertVerweiseHartlinksEinhaengungenUndBehaeltGenaueNamen) {
  Testordner t;
  t.datei("a/eins", 1000);
  t.datei("a/b/zwei", 2000);
  t.datei("a/b/c/drei", 3000);
  t.ordner("leer");
  t.datei(".versteckt", 7);
  link(t.unter("a/eins").c_str(), t.unter("hart1").c_str());
  link(t.unter("a/eins").c_str(), t.unter("a/b/hart2").c_str());
  symlink("a/eins", t.unter("zu_datei").c_str());
  symlink("a", t.unter("zu_ordner").c_str());
  const std::string besondere[] = {"kaputt-\xff", "mit\\strich", std::string(255, 'n')};
  for (const auto& name : besondere) t.datei("namen/" + name, 11);
  bool eingehaengt = ist_root() && mount("morvo-test", t.ordner("mnt").c_str(), "tmpfs", 0, "size=1m") == 0;
  if (eingehaengt) t.datei("mnt/innen", 50);

  Fortschritt fortschritt;
  Baum baum = scan(t.pfad(), true, &fortschritt);
  if (eingehaengt) umount(t.unter("mnt").c_str());
  ASSERT_GT(baum.knoten.size(), 1u);

  // Three names of one file: only the smallest id counts.
  uint32_t namen[] = {finde(baum, "a/eins"), finde(baum, "hart1"), finde(baum, "a/b/hart2")};
  std::sort(std::begin(namen), std::end(namen));
  EXPECT_FALSE(baum.knoten[namen[0]].flags & HARTLINK);
  EXPECT_TRUE(baum.knoten[namen[1]].flags & HARTLINK);
  EXPECT_TRUE(baum.knoten[namen[2]].flags & HARTLINK);

  const Knoten& zu_datei = baum.knoten[finde(baum, "zu_datei")];
  EXPECT_EQ(zu_datei.flags, VERWEIS);
  const uint32_t zu_ordner = finde(baum, "zu_ordner");
  EXPECT_EQ(baum.knoten[zu_ordner].flags, ORDNER | VERWEIS);
  EXPECT_EQ(kinderzahl(baum, zu_ordner), 0u);
  EXPECT_EQ(baum.knoten[finde(baum, ".versteckt")].flags, VERSTECKT);
  const uint32_t leer = finde(baum, "leer");
  EXPECT_EQ(baum.knoten[leer].flags, ORDNER);
  EXPECT_EQ(kinderzahl(baum, leer), 0u);
  if (eingehaengt) {
    const uint32_t mnt = finde(baum, "mnt");
    EXPECT_EQ(baum.knoten[mnt].flags, ORDNER | VERWEIS);
    EXPECT_EQ(kinderzahl(baum, mnt), 0u);
  }

  // Every name leads back to the very file.
  for (const auto& name : besondere) {
    uint32_t id = finde(baum, "namen/" + name);
    ASSERT_NE(id, KEIN_KNOTEN) << name;
    EXPECT_EQ(win32::windows_to_linux_path(knoten_pfad(baum, id)), t.unter("namen/" + name));
    EXPECT_EQ(baum.knoten[id].groesse, 11u);
  }

  // Files: 3 + hidden + 2 hard links + file link + 3 names; bytes of the walk count every name.
  EXPECT_EQ(baum.knoten[0].dateien, 10u);
  EXPECT_EQ(baum.knoten[0].groesse, 1000u + 2000 + 3000 + 7 + 33);
  EXPECT_EQ(baum.unlesbar, 0u);
  EXPECT_EQ(fortschritt.dateien.load(), 10u);
  EXPECT_EQ(fortschritt.bytes.load(), 3000u + 2000 + 3000 + 7 + 33);
  EXPECT_EQ(fortschritt.ordner.load(), 6u);  // root, a, a/b, a/b/c, leer, namen; never mnt
  EXPECT_TRUE(fortschritt.aktuell.starts_with(windows_text(t.pfad()))) << fortschritt.aktuell;
}

// A generated tree, scanned and measured by du and find: the peers' figures must match.
TEST(Durchsuchen, SummenStimmenMitDuUndFindUeberein) {
  Testordner t;
  std::mt19937 zufall(7);
  std::vector<std::string> ordner{""};
  for (int i = 0; i < 300; ++i) {
    std::string eltern = ordner[zufall() % ordner.size()];
    ordner.push_back(eltern + "o" + std::to_string(i) + "/");
    t.ordner(ordner.back());
  }
  std::vector<std::string> dateien;
  for (int i = 0; i < 3000; ++i) {
    dateien.push_back(ordner[zufall() % ordner.size()] + "f" + std::to_string(i));
    t.datei(dateien.back(), zufall() % 20000);
  }
  for (int i = 0; i < 100; ++i)
    link(t.unter(dateien[zufall() % dateien.size()]).c_str(), t.unter("h" + std::to_string(i)).c_str());

  // Any number of workers walks the same tree.
  setenv("MORVO_THREADS", "1", 1);
  Baum einzeln = scan(t.pfad());
  setenv("MORVO_THREADS", "32", 1);
  Baum baum = scan(t.pfad());
  unsetenv("MORVO_THREADS");
  EXPECT_EQ(einzeln.knoten.size(), baum.knoten.size());
  EXPECT_EQ(einzeln.knoten[0].groesse, baum.knoten[0].groesse);
  EXPECT_EQ(einzeln.knoten[0].dateien, baum.knoten[0].dateien);
  const std::string q = "'" + t.pfad() + "'";
  uint64_t du_bytes = std::stoull(befehl_ausgabe("du -s -b " + q + " | cut -f1"));
  uint64_t du_belegt = std::stoull(befehl_ausgabe("du -s -B1 " + q + " | cut -f1"));
  uint64_t ordner_bytes =
      std::stoull(befehl_ausgabe("find " + q + " -type d -printf '%s\\n' | awk '{s+=$1} END {print s+0}'"));
  uint64_t ordner_belegt =
      std::stoull(befehl_ausgabe("find " + q + " -type d -printf '%b\\n' | awk '{s+=$1} END {print s*512}'"));
  uint64_t namen = std::stoull(befehl_ausgabe("find " + q + " -type f | wc -l"));
  EXPECT_EQ(baum.knoten[0].groesse, du_bytes - ordner_bytes);
  EXPECT_EQ(baum.knoten[0].belegt, du_belegt - ordner_belegt);
  EXPECT_EQ(baum.knoten[0].dateien, namen);
  EXPECT_EQ(baum.knoten.size(), 1 + ordner.size() - 1 + dateien.size() + 100);
}

TEST(Durchsuchen, WurzelfehlerUndOhneUnterordner) {
  Testordner t;
  t.datei("datei", 5);
  t.datei("unter/tief", 9);
  symlink("unter", t.unter("verweis").c_str());
  EXPECT_EQ(fehler_von(windows_text(t.unter("fehlt"))), "nicht_gefunden");
  EXPECT_EQ(fehler_von(windows_text(t.unter("datei"))), "nicht_gefunden");
  EXPECT_EQ(fehler_von("Q:\\"), "nicht_gefunden");

  Baum baum = scan(t.pfad(), false);
  EXPECT_EQ(utf16_zu_text(baum.wurzelpfad), windows_text(t.pfad()));
  ASSERT_EQ(baum.knoten.size(), 4u);
  const uint32_t unter = finde(baum, "unter");
  EXPECT_EQ(baum.knoten[unter].flags, ORDNER | NICHT_DURCHSUCHT);
  EXPECT_EQ(baum.knoten[unter].groesse, 0u);
  EXPECT_EQ(kinderzahl(baum, unter), 0u);
  EXPECT_EQ(baum.knoten[finde(baum, "verweis")].flags, ORDNER | VERWEIS);
  EXPECT_EQ(baum.knoten[0].groesse, 5u);

  Testordner leer;
  Fortschritt fortschritt;
  Baum nur_wurzel = scan(leer.pfad(), true, &fortschritt);
  EXPECT_EQ(nur_wurzel.knoten.size(), 1u);
  EXPECT_EQ(nur_wurzel.knoten[0].dateien, 0u);
  EXPECT_EQ(fortschritt.ordner.load(), 1u);
}

TEST(Durchsuchen, UnlesbareOrdnerWerdenMarkiertUndDerGangGehtWeiter) {
  if (!ist_root()) GTEST_SKIP() << "needs root to scan as another user";
  Testordner t;
  chmod(t.pfad().c_str(), 0755);
  t.datei("offen/x", 10);
  t.datei("zu/geheim", 20);
  t.datei("zu/tiefer/noch", 30);
  chmod(t.unter("zu").c_str(), 0700);
  std::string ziel = windows_text(t.pfad());
  std::string zu = windows_text(t.unter("zu"));
  int ergebnis = als_nobody([&] {
    Fortschritt fortschritt;
    SuchErgebnis e = durchsuchen(ziel, true, fortschritt, keine_schutzliste);
    auto* baum = std::get_if<Baum>(&e);
    if (!baum) return 10;
    uint32_t gesperrt = finde(*baum, "zu");
    if (gesperrt == KEIN_KNOTEN || baum->knoten[gesperrt].flags != (ORDNER | GESPERRT)) return 11;
    if (kinderzahl(*baum, gesperrt) != 0 || baum->unlesbar != 1) return 12;
    if (baum->knoten[0].groesse != 10 || fortschritt.ordner.load() != 3) return 13;
    Fortschritt zweiter;
    SuchErgebnis wurzel = durchsuchen(zu, true, zweiter, keine_schutzliste);
    auto* fehler = std::get_if<std::string>(&wurzel);
    return fehler && *fehler == "zugriff" ? 0 : 14;
  });
  EXPECT_EQ(ergebnis, 0);
}

TEST(Durchsuchen, PfadeLaengerAlsPathMax) {
  Testordner t;
  std::string relativ;
  for (int i = 0; i < 24; ++i) relativ += std::string(200, char('a' + i)) + "/";
  // Made with relative steps: the whole path is too long for one call.
  int fd = open(t.pfad().c_str(), O_PATH | O_DIRECTORY);
  for (int i = 0; i < 24; ++i) {
    std::string name(200, char('a' + i));
    mkdirat(fd, name.c_str(), 0755);
    int naechster = openat(fd, name.c_str(), O_PATH | O_DIRECTORY);
    close(fd);
    fd = naechster;
  }
  int datei = openat(fd, "ende", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(datei, "1234567", 7), 7);
  close(datei);
  close(fd);
  Baum baum = scan(t.pfad());
  uint32_t ende = finde(baum, relativ + "ende");
  ASSERT_NE(ende, KEIN_KNOTEN);
  EXPECT_EQ(baum.knoten[ende].groesse, 7u);
  EXPECT_GT(knoten_pfad(baum, ende).size(), 4800u);
  EXPECT_EQ(baum.unlesbar, 0u);
}

TEST(Durchsuchen, OrdnerMitHunderttausendEintraegen) {
  Testordner t;
  std::string ordner = t.ordner("gross");
  int fd = open(ordner.c_str(), O_PATH | O_DIRECTORY);
  for (int i = 0; i < 100000; ++i) {
    const int datei = openat(fd, ("datei-" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(datei, i), 0);
    close(datei);
  }
  close(fd);
  Baum baum = scan(t.pfad());
  EXPECT_EQ(baum.knoten.size(), 100002u);
  EXPECT_EQ(baum.knoten[0].dateien, 100000u);
  EXPECT_EQ(kinderzahl(baum, finde(baum, "gross")), 100000u);
  // The entries and names span many of the blocks the workers fill: each file keeps its own
  // name and size.
  size_t stimmen = 0;
  for (uint32_t id : kinder_von(baum, finde(baum, "gross")))
    stimmen += knoten_name(baum, id) == "datei-" + std::to_string(baum.knoten[id].groesse);
  EXPECT_EQ(stimmen, 100000u);
}

TEST(Durchsuchen, AbbruchGibtKeinenBaum) {
  Testordner t;
  for (int i = 0; i < 2000; ++i) t.ordner("o" + std::to_string(i % 40) + "/u" + std::to_string(i));
  Fortschritt vorher;
  vorher.abbruch = true;
  SuchErgebnis sofort = durchsuchen(windows_text(t.pfad()), true, vorher, keine_schutzliste);
  ASSERT_TRUE(std::holds_alternative<std::string>(sofort));
  EXPECT_EQ(std::get<std::string>(sofort), "abgebrochen");
  EXPECT_LE(vorher.ordner.load(), 32u);  // at most the folders in hand when the flag was seen

  // Cancelled while the walk waits for the listing of o7 (through a mirror): it stops short of the end.
  Halteordner spiegel(t.pfad(), {"liste:o7"});
  OHNE_FUSE_UEBERSPRINGEN(spiegel);
  Fortschritt waehrend;
  auto suche = std::async(std::launch::async,
                          [&] { return durchsuchen(windows_text(spiegel.pfad()), true, waehrend, keine_schutzliste); });
  ASSERT_TRUE(spiegel.erreicht("liste:o7"));
  waehrend.abbruch = true;
  spiegel.weiter("liste:o7");
  SuchErgebnis ergebnis = suche.get();
  ASSERT_TRUE(std::holds_alternative<std::string>(ergebnis));
  EXPECT_EQ(std::get<std::string>(ergebnis), "abgebrochen");
  EXPECT_LT(waehrend.ordner.load(), 2041u);
}

TEST(OrdnerAuflisten, LaufwerkswurzelDesWurzeldateisystems) {
  setenv("MORVO_LAUFWERKE", "C=/", 1);  // only listed
  Listenpuffer puffer;
  Eintragsliste eintraege;
  ListenErgebnis ergebnis = ordner_auflisten(u"C:\\", puffer, eintraege);
  EXPECT_FALSE(ergebnis.fehlgeschlagen);
  std::map<std::u16string, uint32_t> attribute;
  for (const Listeneintrag& e : eintraege.eintraege()) attribute[e.name] = e.attribute;
  EXPECT_EQ(attribute.count(u"."), 0u);
  EXPECT_EQ(attribute[u"etc"], FILE_ATTRIBUTE_DIRECTORY);
  // /proc is another file system: a mount point, never entered.
  EXPECT_EQ(attribute[u"proc"], FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  for (const Listeneintrag& e : eintraege.eintraege()) {
    if (e.name == u"proc") {
      EXPECT_EQ(e.reparse_tag, IO_REPARSE_TAG_MOUNT_POINT);
    }
  }

  eintraege.leeren();
  ergebnis = ordner_auflisten(u"C:\\gibt-es-nicht", puffer, eintraege);
  EXPECT_TRUE(ergebnis.fehlgeschlagen);
  EXPECT_EQ(ergebnis.fehlercode, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(eintraege.eintraege().empty());
}

TEST(Arbeiter, ZahlAusDerVariablenOderDenProzessoren) {
  cpu_set_t alle;
  sched_getaffinity(0, sizeof alle, &alle);
  const size_t regel = std::clamp<size_t>(CPU_COUNT(&alle), 8, 32);
  const struct {
    const char* wert;
    size_t anzahl;
  } faelle[] = {{"4", 4},      {"+4", 4},     {"40", 40},  {"0", 1},     {" 4", regel},
                {"-4", regel}, {"4a", regel}, {"", regel}, {"+", regel}, {"99999999999999999999", regel}};
  for (const auto& fall : faelle) {
    setenv("MORVO_THREADS", fall.wert, 1);
    EXPECT_EQ(arbeiter_anzahl(), fall.anzahl) << "'" << fall.wert << "'";
  }
  unsetenv("MORVO_THREADS");
  EXPECT_EQ(arbeiter_anzahl(), regel);
  // Two processors still give eight workers.
  cpu_set_t zwei;
  CPU_ZERO(&zwei);
  for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
    if (CPU_ISSET(cpu, &alle)) CPU_SET(cpu, &zwei), ++n;
  ASSERT_EQ(sched_setaffinity(0, sizeof zwei, &zwei), 0);
  EXPECT_EQ(arbeiter_anzahl(), 8u);
  sched_setaffinity(0, sizeof alle, &alle);
}

}  // namespace
