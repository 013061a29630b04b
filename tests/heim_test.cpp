// Every test runs in a home of its own: the destructive commands stay inside it, and the helpers
// refuse to start when the program would reach a trash or temporary folder outside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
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

// A trash folder on another mount counts too: emptying the trash empties those of every mount.
TEST(Heimwache, LehntDenPapierkorbEinerAnderenEinhaengungAb) {
  if (!ist_root()) GTEST_SKIP() << "mounting a file system needs root";
  Draussen draussen;
  fs::create_directories(draussen.unter("platte"));
  Einhaengung platte(draussen.unter("platte"));
  ASSERT_TRUE(platte.ok());
  const std::string fremd = draussen.unter("platte/.Trash-" + std::to_string(geteuid()));
  ASSERT_EQ(mkdir(fremd.c_str(), 0700), 0);
  auto grund = fremder_ort();
  ASSERT_TRUE(grund);
  EXPECT_EQ(*grund, "the trash folder " + fremd + " lies outside the test's own folder " + testheim());
  EXPECT_THROW(TestAnwendung anwendung, std::runtime_error);
}

}  // namespace
