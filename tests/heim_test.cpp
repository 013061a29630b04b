// Every test runs in a home of its own: the destructive commands stay inside it, and the helpers
// refuse to start when the program would reach a trash or temporary folder outside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include <gtest/gtest.h>

#include "befehle_hilfen.h"
#include "einhaengen.h"
#include "suche.h"
#include "testheim.h"
#include "testordner.h"
#include "treiber.h"
#include "typen.h"
#include "win32.h"

namespace fs = std::filesystem;

namespace {

void alt_machen(const std::string& pfad) {
  timespec zeiten[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, pfad.c_str(), zeiten, AT_SYMLINK_NOFOLLOW), 0) << pfad;
}

std::string lesen(const std::string& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(datei), {});
}

void schreiben(const std::string& pfad, const std::string& inhalt) {
  fs::create_directories(fs::path(pfad).parent_path());
  std::ofstream(pfad, std::ios::binary) << inhalt;
}

// A folder in the temporary place the test program itself was started in, beside its home and
// outside it: it stands for the data of whoever runs the tests.
class Draussen {
 public:
  Draussen() {
    pfad_ = fs::path(testheim()).parent_path().string() + "/morvo-draussen-XXXXXX";
    if (mkdtemp(pfad_.data()) == nullptr) throw std::runtime_error("mkdtemp " + pfad_);
  }
  ~Draussen() {
    std::string befehl = "rm -rf '" + pfad_ + "'";
    [[maybe_unused]] int beendet = std::system(befehl.c_str());
  }
  Draussen(const Draussen&) = delete;
  Draussen& operator=(const Draussen&) = delete;
  std::string unter(const std::string& name) const { return pfad_ + "/" + name; }

 private:
  std::string pfad_;
};

// Runs the destructive commands in the test's own home, each on something the test put there:
// its own trash with an item in it, its own temporary folder with an old entry, a scanned file.
TEST(Heim, ZerstoerendeBefehleBleibenImEigenenHeim) {
  const auto [korb, temp] = heimorte_fuellen();
  Testordner ordner;
  std::string weg = ordner.datei("weg.bin", 5);

  TestAnwendung t;
  Fortschritt fortschritt;
  SuchErgebnis ergebnis = durchsuchen(utf16_zu_text(windows_pfad(ordner.pfad())), true, fortschritt, Schutzliste{});
  ASSERT_TRUE(std::holds_alternative<Baum>(ergebnis));
  baum_laden(t.app.zustand, std::get<Baum>(std::move(ergebnis)));

  Ergebnis geloescht = t("loeschen", {{"ids", {1}}, {"duplikate", false}});
  EXPECT_TRUE(geloescht.erfolg) << geloescht.text;
  EXPECT_FALSE(fs::exists(weg));
  EXPECT_TRUE(fs::exists(korb + "/files/weg.bin"));

  Ergebnis temp_geleert = t("temp_leeren");
  EXPECT_TRUE(temp_geleert.erfolg) << temp_geleert.text;
  EXPECT_EQ(temp_geleert.wert["anzahl"], 1) << temp_geleert.text;
  EXPECT_FALSE(fs::exists(temp + "/alt.txt"));
  EXPECT_TRUE(fs::exists(korb + "/files/alt.txt"));

  EXPECT_EQ(t("papierkorb_leeren").text, "true");
  EXPECT_TRUE(fs::is_empty(korb + "/files"));
  EXPECT_TRUE(fs::is_empty(korb + "/info"));
}

// The same commands in a test program started with the variables of a user whose trash holds an
// item and whose temporary folder holds an old entry: both stay exactly as they were.
TEST(Heim, FremderPapierkorbUndTempBleibenUnberuehrt) {
  Draussen draussen;
  const std::string korb = draussen.unter("heim/.local/share/Trash");
  schreiben(korb + "/files/kanarie.txt", "kanarie");
  schreiben(korb + "/info/kanarie.txt.trashinfo",
            "[Trash Info]\nPath=/kanarie.txt\nDeletionDate=2020-01-01T00:00:00\n");
  schreiben(draussen.unter("tmp/alte-kanarie.txt"), "alt");
  alt_machen(draussen.unter("tmp/alte-kanarie.txt"));

  const std::string programm = fs::canonical("/proc/self/exe").string();
  const std::string protokoll = testheim_temp() + "/kind.log";
  std::string befehl = "env -u MORVO_LAUFWERKE -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME='" + draussen.unter("heim") +
                       "' XDG_DATA_HOME='" + draussen.unter("heim/.local/share") + "' TMPDIR='" +
                       draussen.unter("tmp") + "' '" + programm +
                       "' --gtest_filter=Heim.ZerstoerendeBefehleBleibenImEigenenHeim >'" + protokoll + "' 2>&1";
  EXPECT_EQ(std::system(befehl.c_str()), 0) << lesen(protokoll);
  EXPECT_NE(lesen(protokoll).find("[  PASSED  ] 1 test"), std::string::npos) << lesen(protokoll);

  EXPECT_EQ(lesen(korb + "/files/kanarie.txt"), "kanarie");
  EXPECT_TRUE(fs::exists(korb + "/info/kanarie.txt.trashinfo"));
  EXPECT_EQ(lesen(draussen.unter("tmp/alte-kanarie.txt")), "alt");
  struct stat info {};
  ASSERT_EQ(stat(draussen.unter("tmp/alte-kanarie.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1577836800);
  // The child's home was made beside the old entry and is gone again.
  EXPECT_EQ(std::distance(fs::directory_iterator(draussen.unter("tmp")), fs::directory_iterator()), 1);
}

// Variables that lead the program out of the home: the check names the place, and neither the
// application nor the command driver starts.
TEST(Heimwache, LehntOrteAusserhalbDesHeimsAb) {
  Draussen draussen;
  ASSERT_EQ(fremder_ort(), std::nullopt);
  struct Fall {
    const char* name;
    const char* wert;  // below the outside folder
    const char* gemeldet;
  };
  const Fall faelle[] = {
      {"XDG_DATA_HOME", "daten", "the home trash "},
      {"HOME", "heim", "the home trash "},  // without XDG_DATA_HOME, HOME names the home trash
      {"TMPDIR", "tmp", "the temporary folder "},
  };
  for (const Fall& fall : faelle) {
    testheim_umgebung();
    if (std::string(fall.name) == "HOME") unsetenv("XDG_DATA_HOME");
    setenv(fall.name, draussen.unter(fall.wert).c_str(), 1);
    auto grund = fremder_ort();
    ASSERT_TRUE(grund) << fall.name;
    EXPECT_TRUE(grund->starts_with(fall.gemeldet)) << *grund;
    EXPECT_NE(grund->find(draussen.unter("")), std::string::npos) << *grund;
    EXPECT_THROW(TestAnwendung anwendung, std::runtime_error) << fall.name;
    EXPECT_THROW(Treiber{}, std::runtime_error) << fall.name;
  }
  testheim_umgebung();
  EXPECT_EQ(fremder_ort(), std::nullopt);
  EXPECT_THROW(Treiber({}, {{"TMPDIR", draussen.unter("tmp")}}), std::runtime_error);
}

// A trash folder on another mount counts once a drive reaches it: its folder is the mount's or
// holds it. Then the trash commands would read, empty and fill it.
TEST(Heimwache, LehntDenPapierkorbEinesFremdenLaufwerksAb) {
  if (!ist_root()) GTEST_SKIP() << "mounting a file system needs root";
  Draussen draussen;
  fs::create_directories(draussen.unter("platte"));
  Einhaengung platte(draussen.unter("platte"));
  ASSERT_TRUE(platte.ok());
  const std::string fremd = draussen.unter("platte/.Trash-" + std::to_string(geteuid()));
  ASSERT_EQ(mkdir(fremd.c_str(), 0700), 0);
  EXPECT_EQ(fremder_ort(), std::nullopt) << "no drive reaches it";
  for (const std::string& laufwerk : {platte.pfad(), draussen.unter("")}) {
    setenv("MORVO_LAUFWERKE", testlaufwerke("D=" + laufwerk).c_str(), 1);
    auto grund = fremder_ort();
    ASSERT_TRUE(grund) << laufwerk;
    EXPECT_EQ(*grund, "the trash folder " + fremd + " lies outside the test's own folder " + testheim());
    EXPECT_THROW(TestAnwendung anwendung, std::runtime_error) << laufwerk;
  }
  // The first deletion there would make it.
  ASSERT_EQ(rmdir(fremd.c_str()), 0);
  EXPECT_EQ(fremder_ort(), "the trash of the drive's file system at " + platte.pfad() +
                               " lies outside the test's own folder " + testheim());
  testheim_umgebung();
  EXPECT_THROW(Treiber({}, {{"MORVO_LAUFWERKE", testlaufwerke("D=" + platte.pfad())}}), std::runtime_error);
  EXPECT_EQ(fremder_ort(), std::nullopt);
}

// The user's trash folders on other file systems: one mounted outside the test's folder (a USB
// disk), one in the top folder of a file system that holds the drives without being one (as
// "/" holds the test's folder). The test programs start beside them, every trash command runs,
// and neither gains or loses anything.
TEST(Heim, FremdePapierkoerbeAufAnderenDateisystemenBleiben) {
  if (!ist_root()) GTEST_SKIP() << "mounting a file system needs root";
  const std::string korbname = "/.Trash-" + std::to_string(geteuid());
  auto kanarie = [&](const std::string& oben) {
    schreiben(oben + korbname + "/files/kanarie.txt", "kanarie");
    schreiben(oben + korbname + "/info/kanarie.txt.trashinfo",
              "[Trash Info]\nPath=kanarie.txt\nDeletionDate=2020-01-01T00:00:00\n");
    chmod((oben + korbname).c_str(), 0700);
  };
  auto unveraendert = [&](const std::string& oben) {
    EXPECT_EQ(lesen(oben + korbname + "/files/kanarie.txt"), "kanarie") << oben;
    for (const char* teil : {"/files", "/info"})
      EXPECT_EQ(std::distance(fs::directory_iterator(oben + korbname + teil), fs::directory_iterator()), 1)
          << oben << teil;
  };
  Draussen draussen;
  fs::create_directories(draussen.unter("usb"));
  Einhaengung usb(draussen.unter("usb"), Einhaengung::ext4);
  ASSERT_TRUE(usb.ok());
  kanarie(usb.pfad());
  Testordner ordner;
  Einhaengung platte(ordner.ordner("platte"), Einhaengung::ext4);
  ASSERT_TRUE(platte.ok());
  kanarie(platte.pfad());

  // A test program started now runs its destructive commands in its own home.
  const std::string protokoll = testheim_temp() + "/kind.log";
  std::string befehl = "'" + fs::canonical("/proc/self/exe").string() +
                       "' --gtest_filter=Heim.ZerstoerendeBefehleBleibenImEigenenHeim >'" + protokoll + "' 2>&1";
  EXPECT_EQ(std::system(befehl.c_str()), 0) << lesen(protokoll);

  // D: and T: lie on the second image, E: on the file system of the home's own trash.
  const std::string d = platte.pfad() + "/d", t = platte.pfad() + "/t/tmp", e = ordner.ordner("e");
  schreiben(d + "/weg.txt", "d");
  schreiben(t + "/alt.txt", "alt");
  alt_machen(t + "/alt.txt");
  schreiben(e + "/weg.txt", "e");
  Treiber treiber({}, {{"MORVO_LAUFWERKE", "D=" + d + ";E=" + e + ";T=" + platte.pfad() + "/t"}, {"TMPDIR", t}});
  int nr = 0;
  auto loeschen = [&](const std::string& laufwerk) {
    treiber.befehl(++nr, "suchen", {{"ziel", laufwerk}, {"unterordner", true}, {"schnell", false}});
    uint64_t suche = treiber.ausgang(nr)["antwort"];
    EXPECT_TRUE(treiber.suche_ende(suche)) << laufwerk;
    treiber.befehl(++nr, "loeschen", {{"ids", {1}}, {"duplikate", false}});
    return treiber.ausgang(nr)["antwort"];
  };
  EXPECT_EQ(loeschen("E:\\")["entfernt"], 1);
  EXPECT_FALSE(fs::exists(e + "/weg.txt"));
  nlohmann::json geblieben = loeschen("D:\\");
  EXPECT_EQ(geblieben["entfernt"], 0) << geblieben;
  EXPECT_EQ(lesen(d + "/weg.txt"), "d") << "no trash within reach takes it";

  treiber.befehl(++nr, "aufraeumorte");
  nlohmann::json orte = treiber.ausgang(nr)["antwort"];
  EXPECT_EQ(orte["papierkorb"], (nlohmann::json{{"anzahl", 1}, {"groesse", 1}})) << "the home trash alone";
  EXPECT_EQ(orte["temp"]["anzahl"], 1);
  treiber.befehl(++nr, "temp_leeren");
  EXPECT_EQ(treiber.ausgang(nr)["antwort"], (nlohmann::json{{"anzahl", 0}, {"groesse", 0}, {"uebrig", 1}}));
  EXPECT_EQ(lesen(t + "/alt.txt"), "alt");
  treiber.befehl(++nr, "papierkorb_leeren");
  EXPECT_EQ(treiber.ausgang(nr)["antwort"], true);
  EXPECT_EQ(treiber.schliessen(), 0);

  unveraendert(usb.pfad());
  unveraendert(platte.pfad());
}

}  // namespace
