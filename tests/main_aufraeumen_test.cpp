// The clean-up locations and the removal of old temporary entries, on a test temporary folder,
// Downloads folder, system drive and trash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "befehle_hilfen.h"
#include "main_aufraeumen.h"
#include "system_papierkorb.h"
#include "testheim.h"
#include "testordner.h"
#include "typen.h"
#include "win32.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr time_t STUNDE = 3600, TAG = 86400;

// Dates an entry `vor` seconds back. AT_SYMLINK_NOFOLLOW dates a link itself and leaves its target
// alone.
void zeit_setzen(const std::string& pfad, time_t vor) {
  timespec zeiten[2] = {{time(nullptr) - vor, 0}, {time(nullptr) - vor, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, pfad.c_str(), zeiten, AT_SYMLINK_NOFOLLOW), 0) << pfad;
}

std::string c_pfad(const std::string& linux_pfad) { return utf16_zu_text(windows_pfad(linux_pfad)); }

// Fills a temporary folder with known entries. Old are alt.txt (100 bytes) and altordner (30), so
// 2 entries with 130 bytes can go; with neu.txt (50) and gemischt (10 + 20) the total is 210. The
// link adds nothing, although its target holds 8 bytes.
class Aufraeumen : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value from the surroundings or an earlier test would otherwise choose the system drive.
    unsetenv("SystemDrive");
    setenv("TMPDIR", temp.pfad().c_str(), 1);
    setenv("HOME", heim.pfad().c_str(), 1);
    setenv("XDG_CONFIG_HOME", heim.ordner(".config").c_str(), 1);
    setenv("XDG_DATA_HOME", heim.ordner(".local/share").c_str(), 1);

    zeit_setzen(temp.datei("alt.txt", 100), 2 * TAG);
    temp.datei("neu.txt", 50);
    zeit_setzen(temp.datei("altordner/innen.bin", 30), 3 * TAG);
    // The folder is dated last, because creating a file in it sets its time to now.
    zeit_setzen(temp.unter("altordner"), 3 * TAG);
    zeit_setzen(temp.datei("gemischt/alt", 10), 5 * TAG);
    // One file an hour old keeps the whole folder, although the folder itself and its other file
    // are 5 days old.
    zeit_setzen(temp.datei("gemischt/frisch", 20), STUNDE);
    zeit_setzen(temp.unter("gemischt"), 5 * TAG);
    ziel = heim.datei("ziel/bleibt.txt", 8);
    fs::create_symlink(heim.unter("ziel"), temp.unter("verweis"));
    // By age alone the link would qualify, so its staying shows that links are exempt.
    zeit_setzen(temp.unter("verweis"), 9 * TAG);
  }

  // The folders are declared before the application and so are destroyed after it.
  Testordner temp, heim;
  std::string ziel;
  TestAnwendung t;
};

TEST_F(Aufraeumen, OrteAusIhrenOrdnernGemessen) {
  heim.datei("Downloads/a.iso", 10);
  heim.datei("Downloads/tief/b.zip", 20);
  Testordner system;
  system.datei("hiberfil.sys", 5);
  system.datei("swapfile.sys", 7);
  system.ordner("Windows.old");
  setenv("MORVO_LAUFWERKE", testlaufwerke("S=" + system.pfad()).c_str(), 1);
  // The lower-case letter still finds drive S: and comes back in the answer as it was given.
  setenv("SystemDrive", "s:", 1);
  std::string muell = heim.datei("muell.txt", 40);
  ASSERT_TRUE(in_papierkorb({windows_pfad(muell)}, 0).geloescht[0]);

  Ergebnis e = t("aufraeumorte");
  ASSERT_TRUE(e.erfolg) << e.text;
  // Downloads counts files at any depth, 10 + 20 = 30 bytes in 2 files. swapfile.sys supplies the
  // 7 and hiberfil.sys the 5.
  json erwartet = {
      {"auslagerung", 7},
      {"downloads", {{"dateien", 2}, {"groesse", 30}, {"pfad", c_pfad(heim.unter("Downloads"))}}},
      {"laufwerk", "s:"},
      {"papierkorb", {{"anzahl", 1}, {"groesse", 40}}},
      {"ruhezustand", 5},
      {"temp", {{"alt", 130}, {"anzahl", 2}, {"gesamt", 210}, {"pfad", c_pfad(temp.pfad())}}},
      {"windows_old", true},
  };
  EXPECT_EQ(e.wert, erwartet);
  // Comparing JSON values ignores the order of keys, so the text is looked at as well.
  EXPECT_EQ(e.text.find("{\"auslagerung\":"), 0u);  // keys in byte order
}

TEST_F(Aufraeumen, UnbekannteDownloadsUndFehlendesSystemlaufwerk) {
  Testordner system;
  fs::create_symlink(system.unter("fehlt"), system.unter("Windows.old"));  // dangling: no Windows.old
  setenv("MORVO_LAUFWERKE", testlaufwerke("S=" + system.pfad()).c_str(), 1);
  setenv("SystemDrive", "S:", 1);
  Ergebnis e = t("aufraeumorte");
  ASSERT_TRUE(e.erfolg) << e.text;
  EXPECT_EQ(e.wert["windows_old"], false);
  EXPECT_EQ(e.wert["auslagerung"], 0);
  EXPECT_EQ(e.wert["ruhezustand"], 0);
  setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
  // Without the variable the answer falls back to drive C:. No Downloads folder was made either,
  // which gives a null path with zero counts.
  unsetenv("SystemDrive");
  e = t("aufraeumorte");
  ASSERT_TRUE(e.erfolg) << e.text;
  EXPECT_EQ(e.wert["downloads"], (json{{"dateien", 0}, {"groesse", 0}, {"pfad", nullptr}}));
  EXPECT_EQ(e.wert["laufwerk"], "C:");
  EXPECT_EQ(e.wert["papierkorb"], (json{{"anzahl", 0}, {"groesse", 0}}));

  // A temporary folder that cannot be listed measures 0; emptying it fails and moves nothing.
  setenv("TMPDIR", temp.unter("fehlt").c_str(), 1);
  e = t("aufraeumorte");
  EXPECT_EQ(e.wert["temp"], (json{{"alt", 0}, {"anzahl", 0}, {"gesamt", 0}, {"pfad", c_pfad(temp.unter("fehlt"))}}));
  e = t("temp_leeren");
  EXPECT_FALSE(e.erfolg);
  EXPECT_EQ(e.wert, "nicht_gefunden");
}

TEST_F(Aufraeumen, TempLeerenVerschiebtGenauDieAltenEintraege) {
  Ergebnis e = t("temp_leeren");
  ASSERT_TRUE(e.erfolg) << e.text;
  // Two entries with 100 + 30 bytes are moved. Young entries and the link do not count as
  // `uebrig`.
  EXPECT_EQ(e.text, R"({"anzahl":2,"groesse":130,"uebrig":0})");
  std::string korb = heim.unter(".local/share/Trash/files/");
  EXPECT_TRUE(fs::exists(korb + "alt.txt"));
  EXPECT_TRUE(fs::exists(korb + "altordner/innen.bin"));
  for (const char* bleibt : {"neu.txt", "gemischt/alt", "gemischt/frisch"})
    EXPECT_TRUE(fs::exists(temp.unter(bleibt))) << bleibt;
  EXPECT_TRUE(fs::is_symlink(temp.unter("verweis")));
  EXPECT_TRUE(fs::exists(ziel));

  e = t("temp_leeren");
  EXPECT_EQ(e.text, R"({"anzahl":0,"groesse":0,"uebrig":0})");
}

TEST_F(Aufraeumen, TempOrdnerAufEinerLaufwerkswurzelWirdNieGeleert) {
  // The temporary folder becomes the root of drive T:, so its path reads "T:\" in the answer.
  setenv("MORVO_LAUFWERKE", testlaufwerke("T=" + temp.pfad()).c_str(), 1);
  setenv("TMPDIR", temp.pfad().c_str(), 1);
  // Nothing there is offered as removable, since nothing would be moved.
  Ergebnis orte = t("aufraeumorte");
  EXPECT_EQ(orte.wert["temp"], (json{{"alt", 0}, {"anzahl", 0}, {"gesamt", 210}, {"pfad", "T:\\"}}));
  Ergebnis e = t("temp_leeren");
  setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
  // The two old entries are reported as left over instead of moved.
  EXPECT_EQ(e.text, R"({"anzahl":0,"groesse":0,"uebrig":2})");
  EXPECT_TRUE(fs::exists(temp.unter("alt.txt")));
  EXPECT_TRUE(fs::exists(temp.unter("altordner/innen.bin")));
}

TEST(AlteTempEintraege, EinTagAltUnbekannteZeitenZaehlenVerweiseNie) {
  FILETIME jetzt{};
  GetSystemTimePreciseAsFileTime(&jetzt);
  // A FILETIME counts steps of 100 nanoseconds in two 32-bit halves. A day is therefore 86,400 *
  // 10,000,000 = 864,000,000,000 steps.
  const uint64_t ticks = uint64_t{jetzt.dwHighDateTime} << 32 | jetzt.dwLowDateTime;
  const uint64_t tag = 864000000000ull, sekunde = 10000000ull;
  TestBaum tb("C:\\tmp");
  // The time 0 stands for an unknown time and counts as old.
  uint32_t unbekannt = tb.datei(0, u"unbekannt", 1, 0);
  uint32_t alt = tb.datei(0, u"alt", 2, ticks - tag - sekunde);
  // The minute of margin keeps this entry younger than a day even if some time passes before the
  // function reads the clock.
  tb.datei(0, u"knapp", 3, ticks - tag + 60 * sekunde);
  tb.datei(0, u"verweis", 4, ticks - 9 * tag, VERWEIS);
  uint32_t ordner = tb.ordner(0, u"ordner", ticks - 4 * tag);
  // The file inside is old too, but only its top-level folder is listed.
  tb.datei(ordner, u"innen", 5, ticks - 3 * tag);
  Baum baum = tb.fertig();
  std::vector<uint32_t> alte = alte_temp_eintraege(baum.knoten);
  std::sort(alte.begin(), alte.end());
  EXPECT_EQ(alte, (std::vector<uint32_t>{unbekannt, alt, ordner}));
}

}  // namespace
