// The recycle-bin move and the file services of the back end on real files.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "main_aufraeumen.h"
#include "system_papierkorb.h"
#include "system_shell.h"
#include "testheim.h"
#include "testordner.h"
#include "typen.h"

namespace fs = std::filesystem;

namespace {

TEST(InPapierkorb, JederPfadBekommtSeineAntwortVonDerPlatte) {
  Testordner daten, ordner;
  setenv("XDG_DATA_HOME", daten.pfad().c_str(), 1);
  PapierkorbErgebnis leer = in_papierkorb({}, 0);
  EXPECT_TRUE(leer.geloescht.empty());
  EXPECT_FALSE(leer.abgebrochen);

  std::string da = ordner.datei("da.txt", 3);
  PapierkorbErgebnis e = in_papierkorb({windows_pfad(ordner.unter("fehlt")), windows_pfad(da)}, 0);
  EXPECT_EQ(e.geloescht, (std::vector<bool>{true, true}));
  EXPECT_FALSE(e.abgebrochen);
  EXPECT_TRUE(fs::exists(daten.unter("Trash/files/da.txt")));
  EXPECT_TRUE(papierkorb_entleeren(0));
  EXPECT_FALSE(fs::exists(daten.unter("Trash/files/da.txt")));
}

TEST(AufComThread, LaeuftAufEigenemThreadUndMeldetSeinenFehler) {
  const auto hier = std::this_thread::get_id();
  EXPECT_NE(auf_com_thread([] { return std::this_thread::get_id(); }), hier);
  try {
    auf_com_thread([]() -> int { throw std::runtime_error("kaputt"); });
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "COM-Thread: kaputt");
  }
  EXPECT_EQ(breit_mit_nul(u"C:\\a"), std::u16string(u"C:\\a\0", 5));
}

TEST(Dateidienste, StandGroesseUndTemporaererOrdner) {
  Testordner ordner;
  std::string datei = ordner.datei("datei.bin", 4096);
  timespec zeiten[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, datei.c_str(), zeiten, 0);
  auto stand = datei_stand(windows_pfad(datei));
  ASSERT_TRUE(stand);
  EXPECT_EQ(stand->first, 4096u);
  EXPECT_EQ(stand->second, 116444736000000000ull + 1000000000ull * 10000000ull);
  EXPECT_EQ(datei_stand(windows_pfad(ordner.unter("fehlt"))), std::nullopt);
  EXPECT_EQ(systemdatei_groesse(utf16_zu_text(windows_pfad(datei))), 4096u);
  EXPECT_EQ(systemdatei_groesse(utf16_zu_text(windows_pfad(ordner.unter("fehlt")))), std::nullopt);

  setenv("TMPDIR", ordner.pfad().c_str(), 1);
  EXPECT_EQ(temp_pfad(), utf16_zu_text(windows_pfad(ordner.pfad())));
  setenv("TMPDIR", testheim().c_str(), 1);
  EXPECT_EQ(temp_pfad(), "C:\\");
}

}  // namespace
