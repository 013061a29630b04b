// The deletion pre-check and the deletion: real folders, the real trash under a test
// XDG_DATA_HOME, recycle-bin settings from a test registry file.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "befehle_hilfen.h"
#include "einhaengen.h"
#include "halteordner.h"
#include "main_loeschen.h"
#include "schutz.h"
#include "suche.h"
#include "system_papierkorb.h"
#include "system_shell.h"
#include "testheim.h"
#include "testordner.h"
#include "typen.h"
#include "win32.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string text_von(const std::u16string& breit) { return utf16_zu_text(breit); }

// A file that cannot be opened reads as an empty string, so a missing file shows up in the size or
// content check of the caller.
std::string lesen(const std::string& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(datei), {});
}

// The volume's key below BitBucket\Volume, as the registry names it: "{GUID}".
std::string volumen_guid(std::u16string_view pfad) {
  std::u16string breit = breit_mit_nul(pfad);
  WCHAR mount[300] = {}, name[64] = {};
  EXPECT_TRUE(GetVolumePathNameW(breit.c_str(), mount, 300));
  EXPECT_TRUE(GetVolumeNameForVolumeMountPointW(mount, name, 64));
  std::string text = utf16_zu_text(std::u16string_view(name));
  // Cuts from the opening to the closing brace, both included: in `\\?\Volume{1234}\` they stand
  // at 10 and 15, which gives the 6 characters `{1234}`.
  return text.substr(text.find('{'), text.find('}') - text.find('{') + 1);
}

// Gives each test its own data folder, which holds the trash and the registry file, a second
// folder for the items to delete, and a fresh application. The application is declared last and so
// destroyed first, while both folders still exist. `scannen` or `baum_laden` must have loaded a
// tree before `baum` and `id_von` are used.
class Loeschen : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set anew before each test, so a drive map that an earlier test of this fixture put in place
    // does not carry over.
    setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
    setenv("XDG_DATA_HOME", daten.pfad().c_str(), 1);
    setenv("XDG_CONFIG_HOME", daten.ordner("konfig").c_str(), 1);
  }

  // Writes the whole file anew, so only the volume of the latest call has settings. A test that
  // needs two volumes at once has to write the file itself.
  void registry(const std::string& guid, const json& werte) {
    fs::create_directories(daten.unter("konfig/morvo"));
    json datei = {{"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\" + guid, werte}};
    std::ofstream(daten.unter("konfig/morvo/registry.json")) << datei.dump();
  }

  // Scans the folder with the normal scan and loads the tree.
  const Baum& scannen(const std::string& linux_pfad) {
    Fortschritt fortschritt;
    SuchErgebnis ergebnis = durchsuchen(text_von(windows_pfad(linux_pfad)), true, fortschritt, Schutzliste{});
    EXPECT_TRUE(std::holds_alternative<Baum>(ergebnis)) << std::get<std::string>(ergebnis);
    // A failed scan holds a string instead of a tree, and `std::get` then throws, which ends the
    // test after the expectation above has reported the text.
    baum_laden(t.app.zustand, std::get<Baum>(std::move(ergebnis)));
    return baum();
  }
  const Baum& baum() {
    // The read access ends with this function, so the returned reference is no longer covered by
    // the lock. It refers to the loaded tree itself and shows what later commands change there.
    auto zugriff = t.app.zustand.aktueller_baum.lesen();
    return zugriff.baum();  // tests read while no command runs
  }
  // Returns the lowest id with that name, so the names a test looks up must be unique in its tree,
  // folders included.
  uint32_t id_von(const std::string& name) {
    const Baum& b = baum();
    for (uint32_t i = 0; i < b.knoten.size(); ++i)
      if (knoten_name(b, i) == name) return i;
    ADD_FAILURE() << "no entry " << name;
    return KEIN_KNOTEN;
  }
  std::string korb(const std::string& teil) const { return daten.unter("Trash/" + teil); }

  Testordner daten;
  Testordner ordner;
  TestAnwendung t;
};

TEST_F(Loeschen, LegtInDenPapierkorbUndAendertDenBaumAnOrtUndStelle) {
  ordner.datei("gross/a b %.bin", 3000);
  ordner.datei("gross/innen/\xc3\xa4.txt", 1000);
  ordner.datei("mittel.dat", 2500);
  ordner.datei("klein.txt", 100);
  ordner.datei("andere/x", 2000);
  scannen(ordner.pfad());
  // The five files add up to 3000 + 1000 + 2500 + 100 + 2000 = 8600 bytes.
  const uint64_t vorher = baum().knoten[0].groesse;
  ASSERT_EQ(vorher, 8600u);
  uint32_t gross = id_von("gross"), innen = id_von("innen"), datei = id_von("a b %.bin");

  // `entfernt` counts the requested items, not the files in them: the folder with its two files
  // and the single file make 2. The size covers the contents, 3000 + 1000 + 100 = 4100.
  Ergebnis e = t("loeschen", {{"ids", {gross, id_von("klein.txt")}}, {"duplikate", false}});
  ASSERT_TRUE(e.erfolg) << e.text;
  EXPECT_EQ(e.text, R"({"abgebrochen":false,"entfernt":2,"fehler":[],"groesse":4100})");

  EXPECT_FALSE(fs::exists(ordner.unter("gross")));
  EXPECT_EQ(lesen(korb("files/gross/innen/\xc3\xa4.txt")).size(), 1000u);
  std::string info = lesen(korb("info/gross.trashinfo"));
  EXPECT_NE(info.find("Path=" + ordner.pfad() + "/gross\n"), std::string::npos) << info;
  EXPECT_TRUE(fs::exists(ordner.unter("mittel.dat")));

  const Baum& b = baum();
  EXPECT_EQ(b.knoten[0].groesse, vorher - 4100);
  EXPECT_EQ(b.knoten[0].dateien, 2u);
  // The mark has to reach the entries below the removed folder as well, since their ids can still
  // be named in later requests.
  for (uint32_t id : {gross, innen, datei}) EXPECT_TRUE(b.knoten[id].flags & GELOESCHT);
  // The remaining children come largest first, 2500 bytes before 2000, and the removed ones are no
  // longer linked.
  std::vector<std::string> reihe;
  for (uint32_t k : kinder_von(b, 0)) reihe.push_back(knoten_name(b, k));
  EXPECT_EQ(reihe, (std::vector<std::string>{"mittel.dat", "andere"}));

  // Once removed, the same ids are dropped silently.
  e = t("loeschen", {{"ids", {gross}}, {"duplikate", false}});
  EXPECT_EQ(e.text, R"({"abgebrochen":false,"entfernt":0,"fehler":[],"groesse":0})");
}

TEST_F(Loeschen, BleibenderEintragWirdGemeldetUndBleibtImBaum) {
  ordner.datei("dienst/daten.txt", 10);
  std::string sockel = ordner.unter("dienst/sock");
  // Binding creates a socket file in the folder. That one entry keeps the whole folder from being
  // moved, while the ordinary file requested with it still goes.
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  // `sun_path` is a short fixed array, and a longer path would be cut off here. The test folder's
  // path therefore has to stay short.
  std::snprintf(adresse.sun_path, sizeof adresse.sun_path, "%s", sockel.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  ordner.datei("weg.txt", 5);
  scannen(ordner.pfad());
  uint32_t dienst = id_von("dienst");

  Ergebnis e = t("loeschen", {{"ids", {dienst, id_von("weg.txt")}}, {"duplikate", false}});
  close(s);
  EXPECT_EQ(e.text,
            R"({"abgebrochen":false,"entfernt":1,"fehler":[{"grund":"nicht_moeglich","name":"dienst"}],"groesse":5})");
  // The folder must stay complete: the ordinary file beside the socket may not have been moved on
  // its own.
  EXPECT_TRUE(fs::exists(ordner.unter("dienst/daten.txt")));
  EXPECT_FALSE(baum().knoten[dienst].flags & GELOESCHT);
  // The tree held 10 + 5 bytes and only the 5 of the removed file go; the socket adds nothing to
  // the size.
  EXPECT_EQ(baum().knoten[0].groesse, 10u);
}

TEST_F(Loeschen, EintragAufLaufwerkOhneNutzbarenPapierkorbBleibtWoErWar) {
  if (!ist_root()) GTEST_SKIP() << "a mount of its own needs root";
  // A drive of its own (a fixed drive, so the pre-check lets the item through) on which no
  // trash folder can be made: a file stands where the user's trash would be.
  std::string platte = ordner.ordner("platte");
  // The bind mount turns an ordinary folder into a mount point of its own, so a trash folder for
  // this drive would belong at its top.
  Einhaengung bindung(platte, Einhaengung::bindung);
  ASSERT_TRUE(bindung.ok());
  std::ofstream(platte + "/.Trash-" + std::to_string(geteuid())) << "kein ordner";
  ordner.datei("platte/film.mkv", 50);
  setenv("MORVO_LAUFWERKE", testlaufwerke("T=" + platte).c_str(), 1);
  Fortschritt fortschritt;
  SuchErgebnis ergebnis = durchsuchen("T:\\", true, fortschritt, Schutzliste{});
  ASSERT_TRUE(std::holds_alternative<Baum>(ergebnis));
  baum_laden(t.app.zustand, std::get<Baum>(std::move(ergebnis)));
  // Here the answer says `abgebrochen` as well as naming the item, unlike the socket case, where
  // the run goes on to the next item.
  Ergebnis e = t("loeschen", {{"ids", {id_von("film.mkv")}}, {"duplikate", false}});
  EXPECT_EQ(e.text,
            R"({"abgebrochen":true,"entfernt":0,"fehler":[{"grund":"nicht_moeglich","name":"film.mkv"}],"groesse":0})");
  EXPECT_EQ(lesen(platte + "/film.mkv").size(), 50u);
  setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
}

// Mounts raise no inotify event. A drive deep in a chain of long names, scanned once; then a
// folder above the drive is mounted over, or unmounted again, and the drive scanned anew: the
// tree shows and the deletion moves the file at the path now, while the covered one stays.
TEST_F(Loeschen, NachEinhaengungUeberDemLaufwerkZaehltDieDateiAmPfad) {
  if (!ist_root()) GTEST_SKIP() << "a bind mount needs root";
  // 25 names of 200 characters, each with a slash, make 25 * 201 = 5025 bytes, more than the 4096
  // Linux takes in one path. The chains are therefore made and read through the `kette_` helpers.
  std::vector<std::string> namen(25);
  for (size_t i = 0; i < namen.size(); ++i) namen[i].assign(200, static_cast<char>('a' + i));
  // The mount point lies three folders deep, so the covering chain starts with the fourth name.
  // Below the mount point both chains have the same folder names, and the same path leads to
  // either file.
  const std::vector<std::string> unter_der_bindung(namen.begin() + 3, namen.end());
  for (bool zuerst_eingehaengt : {false, true}) {
    SCOPED_TRACE(zuerst_eingehaengt ? "unmounted after the first scan" : "mounted after the first scan");
    Testordner ort;
    const std::string echt = ort.ordner("echt"), darueber = ort.ordner("darueber");
    // The two files named `opfer` differ in size, 8000 and 7 bytes, and each chain has a marker
    // file of its own. Size and marker together tell which chain a scan has read.
    kette_anlegen(echt, namen, {{"opfer", 8000}, {"nur_echt", 0}});
    kette_anlegen(darueber, unter_der_bindung, {{"opfer", 7}, {"nur_darueber", 0}});
    std::string punkt = echt;
    for (size_t i = 0; i < 3; ++i) punkt += "/" + namen[i];
    // The drive starts two folders below the mount point, so mounting and unmounting happen above
    // it and change nothing in its own folders.
    const std::string laufwerk = punkt + "/" + namen[3] + "/" + namen[4];
    setenv("MORVO_LAUFWERKE", testlaufwerke("E=" + laufwerk).c_str(), 1);
    std::optional<Einhaengung> bindung;
    auto einhaengen = [&] {
      bindung.emplace(darueber, punkt);
      ASSERT_TRUE(bindung->ok());
    };
    // Hides the fixture's method of the same name, because this scan has to go through drive E:
    // and not through the folder's path on C:.
    auto scannen = [&] {
      Fortschritt fortschritt;
      SuchErgebnis ergebnis = durchsuchen("E:\\", true, fortschritt, Schutzliste{});
      ASSERT_TRUE(std::holds_alternative<Baum>(ergebnis)) << std::get<std::string>(ergebnis);
      baum_laden(t.app.zustand, std::get<Baum>(std::move(ergebnis)));
    };
    auto namen_im_baum = [&] {
      std::set<std::string> gefunden;
      for (uint32_t i = 0; i < baum().knoten.size(); ++i) gefunden.insert(knoten_name(baum(), i));
      return gefunden;
    };

    // The first scan sees one state, then the mount is added or removed, and the second scan has
    // to see the other. Anything remembered from the first scan would bring back the wrong marker
    // and size.
    if (zuerst_eingehaengt) einhaengen();
    scannen();
    if (zuerst_eingehaengt)
      bindung.reset();
    else
      einhaengen();
    scannen();
    // If the mount came first, it is gone by the second scan: the 8000 bytes of `echt` lie at the
    // path and the 7 of `darueber` are the other file. In the other order the two swap.
    const uint64_t am_pfad = zuerst_eingehaengt ? 8000 : 7, verdeckt = zuerst_eingehaengt ? 7 : 8000;
    EXPECT_TRUE(namen_im_baum().contains(zuerst_eingehaengt ? "nur_echt" : "nur_darueber"));
    EXPECT_FALSE(namen_im_baum().contains(zuerst_eingehaengt ? "nur_darueber" : "nur_echt"));
    const uint32_t opfer = id_von("opfer");
    EXPECT_EQ(baum().knoten[opfer].groesse, am_pfad);

    Ergebnis e = t("loeschen", {{"ids", {opfer}}, {"duplikate", false}});
    EXPECT_EQ(e.text, R"({"abgebrochen":false,"entfernt":1,"fehler":[],"groesse":)" + std::to_string(am_pfad) + "}");
    // The mount has to go before the check, since the way through `echt` would otherwise lead into
    // the covering chain. In the round that unmounted earlier this does nothing.
    bindung.reset();
    const std::optional<uint64_t> in_echt = kette_datei(echt, namen, "opfer"),
                                  in_darueber = kette_datei(darueber, unter_der_bindung, "opfer");
    // The file that was not at the path keeps its full size, and the one that was there is gone
    // from its chain.
    EXPECT_EQ(zuerst_eingehaengt ? in_darueber : in_echt, verdeckt);
    EXPECT_EQ(zuerst_eingehaengt ? in_echt : in_darueber, std::nullopt);
  }
}

TEST_F(Loeschen, VorpruefungLaesstWegUndSperrtNachDenRegeln) {
  // Ids follow the order of the calls, with 0 for the root: `a` is 1, `verweis` 4, `wolke` 5,
  // `geschuetzt` 6 and `huelle` 8. The expected texts below contain these numbers, so an entry
  // added in between shifts them.
  TestBaum tb("C:\\tmp");
  uint32_t a = tb.ordner(0, u"a");
  uint32_t a1 = tb.datei(a, u"a1", 100);
  uint32_t b = tb.datei(0, u"b", 300);
  uint32_t verweis = tb.datei(0, u"verweis", 7, 0, VERWEIS);
  uint32_t wolke = tb.datei(0, u"wolke", 1000, 0, CLOUD);
  uint32_t geschuetzt = tb.ordner(0, u"programme");
  uint32_t weg = tb.datei(0, u"weg", 5);
  uint32_t huelle = tb.ordner(0, u"huelle");
  uint32_t innen = tb.ordner(huelle, u"innen");
  Baum baum = tb.fertig();
  baum.knoten[geschuetzt].schutz = SCHUTZ_PROGRAMM;
  baum.knoten[innen].schutz = SCHUTZ_SPIEL;
  // The shell folder has no protection of its own, only the mark that something protected lies
  // below. The expected reason `spiel` therefore has to come from `innen`.
  baum.knoten[huelle].flags |= ENTHAELT;
  baum.knoten[weg].flags |= GELOESCHT;
  baum_laden(t.app.zustand, std::move(baum));

  // An empty `erwartet` sends the case to the separate checks at the end of the loop. In the third
  // case the root blocks the whole request: `a` and `b` could be deleted alone, yet `ok` stays
  // empty and only the root is named.
  struct Fall {
    json ids;
    std::string erwartet;
  } faelle[] = {
      {json::array(), R"({"ok":[],"gesperrt":[],"summe":0,"dateien":0})"},
      {{a1, a, a1, b, 4711, weg}, ""},
      {{b, 0, a}, R"({"ok":[],"gesperrt":[{"grund":"grundordner","id":0,"name":"C:\\tmp"}],"summe":0,"dateien":0})"},
      {{verweis, geschuetzt, huelle},
       R"({"ok":[],"gesperrt":[{"grund":"verweis","id":4,"name":"verweis"},{"grund":"programm","id":6,"name":"programme"},)"
       R"({"grund":"spiel","id":8,"name":"huelle"}],"summe":0,"dateien":0})"},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.ids.dump());
    Ergebnis e = t("loeschen_pruefen", {{"ids", fall.ids}});
    ASSERT_TRUE(e.erfolg) << e.text;
    if (!fall.erwartet.empty()) {
      EXPECT_EQ(e.text, fall.erwartet);
      continue;
    }
    // The folder covers its file wherever it stands; repeats, unknown and removed ids vanish.
    ASSERT_EQ(e.wert["ok"].size(), 2u);
    EXPECT_EQ(e.wert["ok"][0]["id"], a);
    EXPECT_EQ(e.wert["ok"][0]["ort"], "C:\\tmp");
    EXPECT_EQ(e.wert["ok"][1]["id"], b);
    // `a1` is requested twice and also lies in `a`, but its 100 bytes count once: 100 + 300 = 400
    // in two files.
    EXPECT_EQ(e.wert["summe"], 400);
    EXPECT_EQ(e.wert["dateien"], 2);
  }
  // A cloud placeholder adds nothing, but its stored size meets the limit.
  registry(volumen_guid(u"C:\\tmp"), {{"MaxCapacity", {{"dword", 0}}}});
  Ergebnis e = t("loeschen_pruefen", {{"ids", {wolke}}});
  EXPECT_EQ(e.text,
            R"({"ok":[],"gesperrt":[{"grund":"zu_gross","id":5,"max":0,"name":"wolke"}],"summe":0,"dateien":0})");
}

// Entries of two volumes in turns: each gets the verdict and the limit of its own volume.
TEST_F(Loeschen, VorpruefungUeberZweiVolumen) {
  if (!ist_root()) GTEST_SKIP() << "a RAM drive needs a tmpfs, which needs root";
  Einhaengung platte(ordner.ordner("ram"));
  ASSERT_TRUE(platte.ok());
  // Written by hand because `registry` replaces the whole file and would leave only one of the two
  // volumes.
  fs::create_directories(daten.unter("konfig/morvo"));
  const std::string volumen = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\";
  json registry = {{volumen + volumen_guid(windows_pfad(ordner.pfad())), {{"MaxCapacity", {{"dword", 1}}}}},
                   {volumen + volumen_guid(windows_pfad(platte.pfad())), {{"MaxCapacity", {{"dword", 3}}}}}};
  std::ofstream(daten.unter("konfig/morvo/registry.json")) << registry.dump();

  // The files exist only in this tree, not on disk. Their paths alone decide the volume: what lies
  // below `ram` falls on the tmpfs, the rest on the folder's own volume.
  TestBaum tb(text_von(windows_pfad(ordner.pfad())));
  const uint32_t ram = tb.ordner(0, u"ram");
  std::vector<uint32_t> ids;
  // Each round adds a file of exactly 1 MiB, one on the other volume and one of 1 MiB plus one
  // byte. Because the volumes alternate, a verdict carried over from the entry before would show
  // at once.
  for (int i = 0; i < 30; ++i) {
    const std::u16string nr = text_zu_utf16(std::to_string(i));
    ids.push_back(tb.datei(0, u"genau" + nr, 1 << 20));
    ids.push_back(tb.datei(ram, u"ram" + nr, 5));
    ids.push_back(tb.datei(0, u"mehr" + nr, (1 << 20) + 1));
  }
  baum_laden(t.app.zustand, tb.fertig());
  Ergebnis e = t("loeschen_pruefen", {{"ids", ids}});
  ASSERT_TRUE(e.erfolg) << e.text;
  ASSERT_EQ(e.wert["ok"].size(), 30u);
  ASSERT_EQ(e.wert["gesperrt"].size(), 60u);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    // The answers keep the order of the request. In round i the ids start at 3 * i: the first is
    // allowed, the next two fill places 2 * i and 2 * i + 1 of the blocked list.
    EXPECT_EQ(e.wert["ok"][i]["id"], ids[3 * i]);
    // Five bytes are far below the limit of 3 MiB, so the reason is the missing recycle bin; the
    // volume's limit is still reported with it.
    EXPECT_EQ(e.wert["gesperrt"][2 * i], (json{{"grund", "kein_papierkorb"},
                                               {"id", ids[3 * i + 1]},
                                               {"max", 3 << 20},
                                               {"name", "ram" + std::to_string(i)}}));
    EXPECT_EQ(
        e.wert["gesperrt"][2 * i + 1],
        (json{{"grund", "zu_gross"}, {"id", ids[3 * i + 2]}, {"max", 1 << 20}, {"name", "mehr" + std::to_string(i)}}));
  }
}

TEST_F(Loeschen, PapierkorbGrenzenAusDerRegistry) {
  const std::u16string pfad = windows_pfad(ordner.pfad());
  const std::string guid = volumen_guid(pfad);
  constexpr uint64_t MIB100 = 104857600;
  // `MaxCapacity` counts in MiB: 100 gives 104857600 bytes, which still fits, while one byte more
  // is too large. `NukeOnDelete` switches the bin off only with 1, not with 2, and then takes
  // precedence over the size. Values of another type than `dword` count as not set, and without a
  // limit any size passes.
  struct Fall {
    json werte;
    uint64_t groesse;
    std::optional<std::string_view> grund;
    std::optional<uint64_t> max;
  } faelle[] = {
      {json::object(), 1ull << 40, std::nullopt, std::nullopt},
      {{{"NukeOnDelete", {{"dword", 1}}}, {"MaxCapacity", {{"dword", 1}}}}, 5ull << 20, "papierkorb_aus", 1ull << 20},
      {{{"NukeOnDelete", {{"dword", 0}}}, {"MaxCapacity", {{"dword", 100}}}}, MIB100, std::nullopt, MIB100},
      {{{"NukeOnDelete", {{"dword", 2}}}, {"MaxCapacity", {{"dword", 100}}}}, MIB100 + 1, "zu_gross", MIB100},
      {{{"MaxCapacity", {{"dword", 0}}}}, 0, std::nullopt, 0},
      {{{"MaxCapacity", {{"dword", 0}}}}, 1, "zu_gross", 0},
      {{{"MaxCapacity", {{"sz", "1"}}}, {"NukeOnDelete", {{"qword", 1}}}}, 1ull << 40, std::nullopt, std::nullopt},
      {{{"MaxCapacity", {{"dword", 4294967295u}}}}, 4294967295ull << 20, std::nullopt, 4294967295ull << 20},
  };
  // The largest `dword`, 4294967295, gives a limit of 4294967295 * 1048576 bytes, so the
  // calculation has to be done in 64 bits.
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.werte.dump() + " " + std::to_string(fall.groesse));
    registry(guid, fall.werte);
    EXPECT_EQ(papierkorb_pruefen(pfad, fall.groesse), fall.grund);
    EXPECT_EQ(papierkorb_max(pfad), fall.max);
  }
  // Another volume's settings do not count.
  registry("{00000000-0000-0000-0000-000000000000}", {{"NukeOnDelete", {{"dword", 1}}}});
  // The file now holds only the foreign volume, so this volume has neither switch nor limit. The
  // direct read below proves that the foreign setting is really there and was not just missed.
  EXPECT_EQ(papierkorb_pruefen(pfad, 1), std::nullopt);
  EXPECT_EQ(hkcu_dword("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\"
                       "{00000000-0000-0000-0000-000000000000}",
                       "NukeOnDelete"),
            1u);

  // Skipping here leaves out only the checks on the RAM drive; those above have already run.
  if (!ist_root()) GTEST_SKIP() << "a RAM drive needs a tmpfs, which needs root";
  Einhaengung platte(ordner.ordner("ram"));
  ASSERT_TRUE(platte.ok());
  setenv("MORVO_LAUFWERKE", testlaufwerke("R=" + platte.pfad()).c_str(), 1);
  EXPECT_EQ(papierkorb_pruefen(u"R:\\datei", 1), "kein_papierkorb");
  EXPECT_EQ(papierkorb_pruefen(u"Q:\\datei", 1), "kein_papierkorb");  // no such drive
  registry(volumen_guid(u"R:\\"), {{"MaxCapacity", {{"dword", 3}}}});
  // The limit is read from the registry even for a drive that was refused above for having no
  // recycle bin.
  EXPECT_EQ(papierkorb_max(u"R:\\datei"), 3ull << 20);
}

// Runs deletions in duplicate mode against a search result built by hand: one group of two, one
// group with a single copy, and one file that is in no group although it has the same size. The
// recorded state of each file comes from the disk, so a test changes files only after `SetUp`.
class Duplikate : public Loeschen {
 protected:
  // Three equal files and one alone; the search recorded them as they are now.
  void SetUp() override {
    Loeschen::SetUp();
    for (const char* name : {"k1", "k2", "k3", "einzeln"}) ordner.datei(name, 64);
    scannen(ordner.pfad());
    k1 = id_von("k1"), k2 = id_von("k2"), k3 = id_von("k3"), einzeln = id_von("einzeln");
    DupErgebnis dup;
    dup.gruppen.push_back({{k1, k2}, 64});
    dup.gruppen.push_back({{k3}, 64});
    for (uint32_t id : {k1, k2, k3, einzeln}) dup.erfasst[id] = *datei_stand(knoten_pfad(baum(), id));
    *t.app.zustand.dup_ergebnis.sperren() = std::move(dup);
  }
  Ergebnis loeschen(json ids) { return t("loeschen", {{"ids", ids}, {"duplikate", true}}); }
  // One byte more than the recorded 64, so the change shows in the size even if the file time is
  // too coarse to differ.
  void aendern(const char* name) { ordner.datei(name, 65); }

  uint32_t k1 = 0, k2 = 0, k3 = 0, einzeln = 0;
};

TEST_F(Duplikate, EineKopieBleibtImmer) {
  // With every copy of the group requested, none is moved; the deletion does not pick one of them
  // to keep.
  EXPECT_EQ(loeschen({k1, k2}).text,
            R"({"abgebrochen":false,"entfernt":0,"fehler":[{"grund":"letzte_kopie","name":"k1"},)"
            R"({"grund":"letzte_kopie","name":"k2"}],"groesse":0})");
  EXPECT_EQ(loeschen({k3}).text,
            R"({"abgebrochen":false,"entfernt":0,"fehler":[{"grund":"letzte_kopie","name":"k3"}],"groesse":0})");
  // In no group: dropped without a word.
  EXPECT_EQ(loeschen({einzeln}).text, R"({"abgebrochen":false,"entfernt":0,"fehler":[],"groesse":0})");
  EXPECT_TRUE(fs::exists(ordner.unter("k1")));
  EXPECT_TRUE(fs::exists(ordner.unter("einzeln")));

  // `k2` is unchanged and not requested, so `k1` may go.
  EXPECT_EQ(loeschen({k1}).text, R"({"abgebrochen":false,"entfernt":1,"fehler":[],"groesse":64})");
  EXPECT_FALSE(fs::exists(ordner.unter("k1")));
  // k1 is gone now, so k2 is the last copy.
  EXPECT_EQ(loeschen({k2}).text,
            R"({"abgebrochen":false,"entfernt":0,"fehler":[{"grund":"letzte_kopie","name":"k2"}],"groesse":0})");
}

TEST_F(Duplikate, GeaenderteKopien) {
  aendern("k2");
  // `k2` no longer matches its recorded state and does not count as a copy, which makes `k1` the
  // last one although both files exist.
  EXPECT_EQ(loeschen({k1}).text,
            R"({"abgebrochen":false,"entfernt":0,"fehler":[{"grund":"letzte_kopie","name":"k1"}],"groesse":0})");
  EXPECT_EQ(loeschen({k2}).text,
            R"({"abgebrochen":false,"entfernt":0,"fehler":[{"grund":"geaendert","name":"k2"}],"groesse":0})");
  fs::remove(ordner.unter("k2"));
  // A missing file is reported like a changed one, not as an error of its own.
  EXPECT_EQ(loeschen({k2}).text,
            R"({"abgebrochen":false,"entfernt":0,"fehler":[{"grund":"geaendert","name":"k2"}],"groesse":0})");
  EXPECT_TRUE(fs::exists(ordner.unter("k1")));
}

TEST_F(Duplikate, OhneGespeichertesErgebnisBewegtSichNichts) {
  // Only the stored result is dropped and the tree stays loaded, so the refusal comes from the
  // missing result and not from a missing tree.
  t.app.zustand.dup_ergebnis.sperren()->reset();
  Ergebnis e = loeschen({k1});
  EXPECT_FALSE(e.erfolg);
  EXPECT_EQ(e.wert, "keine_duplikate");
  EXPECT_TRUE(fs::exists(ordner.unter("k1")));
}

TEST(LoeschenOhneBaum, KeinBaum) {
  TestAnwendung t;
  EXPECT_EQ(t("loeschen", {{"ids", {1}}, {"duplikate", false}}).wert, "kein_baum");
  EXPECT_EQ(t("loeschen_pruefen", {{"ids", {1}}}).wert, "kein_baum");
}

TEST(KnotenEntfernen, ZiehtGesaettigtAbUndHaeltVerknuepfteZaehlerGetrennt) {
  TestBaum tb;
  uint32_t o = tb.ordner(0, u"o");
  uint32_t wolke = tb.datei(o, u"wolke", 500, 0, CLOUD);
  uint32_t x = tb.datei(o, u"x", 40);
  uint32_t y = tb.datei(0, u"y", 30);
  Baum b = tb.fertig();
  // The 500 bytes of the cloud file are not part of the total: 40 + 30 = 70.
  ASSERT_EQ(b.knoten[0].groesse, 70u);
  knoten_entfernen(b, wolke);
  // Since the cloud file was never counted, removing it must take away neither bytes nor a file.
  EXPECT_EQ(b.knoten[o].groesse, 40u);
  EXPECT_EQ(b.knoten[o].dateien, 1u);
  EXPECT_EQ(b.knoten[0].dateien, 2u);
  b.knoten[o].groesse = 10;  // smaller than what goes: never below 0
  knoten_entfernen(b, x);
  // 10 - 40 stops at 0; in an unsigned number it would otherwise wrap to a huge size.
  EXPECT_EQ(b.knoten[o].groesse, 0u);
  EXPECT_EQ(b.knoten[o].erstes_kind, KEIN_KNOTEN);
  // The order follows the new sizes: `y` with 30 bytes now stands before the emptied folder with
  // 0.
  EXPECT_EQ(b.knoten[0].erstes_kind, y);
  EXPECT_EQ(b.knoten[y].naechstes, o);
}

// The write phase after the recycle-bin move knows the tree the read phase read by the number of
// its scan job: a tree that replaced it meanwhile keeps its entries, even with its tables where
// the earlier ones lay (here: the very same tables under a new number).
TEST_F(Loeschen, EintragenErkenntDenGelesenenBaumAnDerNummerSeinesLaufs) {
  TestBaum tb;
  const uint32_t a = tb.datei(0, u"a.txt", 10);
  tb.datei(0, u"b.txt", 20);
  baum_laden(t.app.zustand, tb.fertig(), 1);
  const std::vector<Loeschposten> posten{{u"C:\\daten\\a.txt", a, 10, "a.txt"}};
  // Claims that the one item was moved and the run was not aborted. No file is touched; only the
  // entry into the tree is under test.
  const PapierkorbErgebnis korb{{true}, false};
  const std::string antwort = R"({"abgebrochen":false,"entfernt":1,"fehler":[],"groesse":10})";

  // Changes nothing but the number, so it alone can tell the two trees apart.
  t.app.zustand.aktueller_baum.schreiben().auftrag_nr() = 2;
  // The answer still reports the item as removed, because the move has already happened. Only the
  // tree of the other job stays as it is, with 10 + 20 = 30 bytes.
  EXPECT_EQ(loeschung_eintragen(t.app.zustand, 1, posten, korb, json::array()).json, antwort);
  EXPECT_FALSE(baum().knoten[a].flags & GELOESCHT);
  EXPECT_EQ(baum().knoten[0].groesse, 30u);

  EXPECT_EQ(loeschung_eintragen(t.app.zustand, 2, posten, korb, json::array()).json, antwort);
  EXPECT_TRUE(baum().knoten[a].flags & GELOESCHT);
  // With the matching number the same call takes effect: 30 - 10 = 20.
  EXPECT_EQ(baum().knoten[0].groesse, 20u);
}

json such_args(const std::string& ziel) { return {{"ziel", ziel}, {"unterordner", true}, {"schnell", false}}; }

// The trees come from real scan jobs, each of which numbers the tree it loads.
TEST_F(Loeschen, IdsEinesAnderenBaumsWerdenNachDerNummerDesLaufsAbgelehnt) {
  GehaltenerBaum gehalten;
  OHNE_FUSE_UEBERSPRINGEN(gehalten.spiegel);
  ordner.datei("erster/a.txt", 10);
  ordner.datei("erster/b.txt", 20);
  ordner.datei("zweiter/x.bin", 30);
  ordner.datei("zweiter/y.bin", 40);
  // Jobs are numbered from 1 in the order they start. The cancelled one uses up 2, which is why
  // the last scan is 3.
  ASSERT_EQ(t("suchen", such_args(text_von(windows_pfad(ordner.unter("erster"))))).wert, 1);
  ASSERT_EQ(suche_ende(t, 1), "fertig");
  const uint32_t a = id_von("a.txt");
  Ergebnis e = t("loeschen_pruefen", {{"ids", {a}}, {"lauf", 1}});
  ASSERT_TRUE(e.erfolg) << e.text;
  EXPECT_EQ(e.wert["ok"][0]["name"], "a.txt");
  e = t("loeschen_pruefen", {{"ids", {a}}, {"lauf", 2}});
  EXPECT_FALSE(e.erfolg);
  EXPECT_EQ(e.wert, "anderer_baum");

  // A cancelled job leaves the tree as it was: the tree keeps its own number, whatever the
  // latest job's is.
  setenv("MORVO_LAUFWERKE", testlaufwerke("H=" + gehalten.spiegel.pfad()).c_str(), 1);
  ASSERT_EQ(t("suchen", such_args("H:\\")).wert, 2);
  // The mirror holds the scan at a known point, so the cancellation reaches a running job and not
  // one that has already finished. The hold must then be released, or the job would never end.
  ASSERT_TRUE(gehalten.spiegel.erreicht(GehaltenerBaum::HALT));
  t("abbrechen");
  gehalten.spiegel.weiter(GehaltenerBaum::HALT);
  ASSERT_EQ(suche_ende(t, 2), "abgebrochen");
  setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
  EXPECT_TRUE(t("loeschen_pruefen", {{"ids", {a}}, {"lauf", 1}}).erfolg);
  EXPECT_EQ(t("loeschen_pruefen", {{"ids", {a}}, {"lauf", 2}}).wert, "anderer_baum");
  EXPECT_EQ(t("loeschen", {{"ids", {a}}, {"duplikate", false}, {"lauf", 2}}).wert, "anderer_baum");
  EXPECT_TRUE(fs::exists(ordner.unter("erster/a.txt")));

  // Another tree: the first tree's ids, named by its number, are refused and nothing moves.
  ASSERT_EQ(t("suchen", such_args(text_von(windows_pfad(ordner.unter("zweiter"))))).wert, 3);
  ASSERT_EQ(suche_ende(t, 3), "fertig");
  ASSERT_LT(a, baum().knoten.size());  // the id names an entry of the new tree too
  for (const char* befehl : {"loeschen_pruefen", "loeschen"}) {
    e = t(befehl, {{"ids", {a}}, {"duplikate", false}, {"lauf", 1}});
    EXPECT_FALSE(e.erfolg) << befehl;
    EXPECT_EQ(e.wert, "anderer_baum") << befehl;
  }
  for (const char* pfad : {"erster/a.txt", "erster/b.txt", "zweiter/x.bin", "zweiter/y.bin"})
    EXPECT_TRUE(fs::exists(ordner.unter(pfad))) << pfad;
  // The trash folder does not exist yet, so none of the refused requests has moved anything.
  EXPECT_FALSE(fs::exists(korb("files")));

  // Without the number, as before: the ids are taken for the loaded tree, whatever they name there.
  e = t("loeschen_pruefen", {{"ids", {a}}, {"lauf", nullptr}});
  ASSERT_TRUE(e.erfolg) << e.text;
  // The old id now names an entry of the second tree, and the answer shows that entry's name. This
  // is the mix-up that sending the number prevents.
  EXPECT_EQ(e.wert["ok"][0]["name"], knoten_name(baum(), a));
  e = t("loeschen", {{"ids", {id_von("y.bin")}}, {"duplikate", false}});
  EXPECT_EQ(e.text, R"({"abgebrochen":false,"entfernt":1,"fehler":[],"groesse":40})");
  // With the tree's own number the deletion goes ahead.
  e = t("loeschen", {{"ids", {id_von("x.bin")}}, {"duplikate", false}, {"lauf", 3}});
  EXPECT_EQ(e.text, R"({"abgebrochen":false,"entfernt":1,"fehler":[],"groesse":30})");
  EXPECT_FALSE(fs::exists(ordner.unter("zweiter/x.bin")));

  // A number that is none is the argument decoder's refusal.
  e = t("loeschen_pruefen", {{"ids", {a}}, {"lauf", -1}});
  EXPECT_FALSE(e.erfolg);
  EXPECT_NE(e.wert.get<std::string>().find("invalid args `lauf` for command `loeschen_pruefen`"), std::string::npos)
      << e.text;
  // The text "3" is refused although the loaded tree has the number 3: the decoder does not
  // convert strings.
  e = t("loeschen", {{"ids", {a}}, {"duplikate", false}, {"lauf", "3"}});
  EXPECT_NE(e.wert.get<std::string>().find("invalid args `lauf` for command `loeschen`"), std::string::npos) << e.text;
}

// A broken tree lock is not answered with "baum" by the deletion but ends
// its task as a fatal error; the readers still answer "baum".
TEST_F(Loeschen, GebrocheneBaumsperreEndetDieAufgabeOhneAntwort) {
  ordner.datei("bleibt.txt", 5);
  scannen(ordner.pfad());
  const uint32_t id = id_von("bleibt.txt");
  try {
    auto schreiben = t.app.zustand.aktueller_baum.schreiben();
    // The exception leaves the block while the write access is still held, and this is what breaks
    // the lock for all later users.
    throw std::runtime_error("Schreiber scheitert");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(t("loeschen_pruefen", {{"ids", {id}}}).wert, "baum");
  Ergebnis e = t("loeschen", {{"ids", {id}}, {"duplikate", false}});
  // The deletion gives no answer at all, neither success nor error, and the file has to stay where
  // it is.
  EXPECT_FALSE(e.beantwortet);
  EXPECT_TRUE(fs::exists(ordner.unter("bleibt.txt")));
  // Arguments that do not decode are still answered with the decoder's text.
  e = t("loeschen", {{"ids", "keine"}, {"duplikate", false}});
  // Arguments are decoded before the tree lock is touched, so this request gets its refusal even
  // with the lock broken.
  EXPECT_TRUE(e.beantwortet);
  EXPECT_FALSE(e.erfolg);
}

}  // namespace
