// The stand-in's registry file, volume names, find, the temporary and the Downloads folder.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "einhaengen.h"
#include "internal.h"
#include "testheim.h"
#include "testordner.h"
#include "win32.h"

namespace fs = std::filesystem;

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", konfig.pfad().c_str(), 1);
    fs::create_directories(konfig.unter("morvo"));
  }
  void schreiben(const std::string& json) { std::ofstream(konfig.unter("morvo/registry.json")) << json; }

  Testordner konfig;
};

TEST_F(Registry, DwordWerteTypenUndFehlendeEintraege) {
  auto lesen = [](LPCWSTR schluessel, LPCWSTR wert, DWORD* zahl) {
    DWORD groesse = 4;
    return RegGetValueW(HKEY_CURRENT_USER, schluessel, wert, RRF_RT_REG_DWORD, nullptr, zahl, &groesse);
  };
  DWORD zahl = 0;
  EXPECT_EQ(lesen(u"Software\\A", u"Wert", &zahl), LSTATUS(ERROR_FILE_NOT_FOUND));  // no file
  schreiben("kaputt {");
  EXPECT_EQ(lesen(u"Software\\A", u"Wert", &zahl), LSTATUS(ERROR_FILE_NOT_FOUND));
  schreiben(R"({"Software\\A": {"Wert": {"dword": 4294967295}, "Text": {"sz": "hallo"},
                "Gross": {"qword": 5}, "Leer": {}}})");
  EXPECT_EQ(lesen(u"Software\\A", u"Wert", &zahl), LSTATUS(ERROR_SUCCESS));
  EXPECT_EQ(zahl, 0xFFFFFFFFu);
  EXPECT_EQ(lesen(u"software\\a", u"WERT", &zahl), LSTATUS(ERROR_SUCCESS));  // names ignore case
  EXPECT_EQ(lesen(u"Software\\A", u"Text", &zahl), LSTATUS(ERROR_UNSUPPORTED_TYPE));
  EXPECT_EQ(lesen(u"Software\\A", u"Gross", &zahl), LSTATUS(ERROR_UNSUPPORTED_TYPE));
  EXPECT_EQ(lesen(u"Software\\A", u"Leer", &zahl), LSTATUS(ERROR_UNSUPPORTED_TYPE));
  EXPECT_EQ(lesen(u"Software\\A", u"Fehlt", &zahl), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(lesen(u"Software\\B", u"Wert", &zahl), LSTATUS(ERROR_FILE_NOT_FOUND));
  DWORD typ = 0, groesse = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\A", u"Text", RRF_RT_ANY, &typ, nullptr, &groesse),
            LSTATUS(ERROR_SUCCESS));
  EXPECT_EQ(typ, REG_SZ);
  EXPECT_EQ(groesse, 12u);
  char16_t klein[2];
  groesse = sizeof klein;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\A", u"Text", RRF_RT_REG_SZ, nullptr, klein, &groesse),
            LSTATUS(ERROR_MORE_DATA));
  EXPECT_EQ(groesse, 12u);
}

std::string breit_zu_text(const WCHAR* text) { return win32::wide_to_utf8(text); }

TEST(Volumen, EinhaengepunkteUndVolumennamen) {
  unsetenv("MORVO_LAUFWERKE");
  WCHAR puffer[300] = {};
  ASSERT_TRUE(GetVolumePathNameW(u"C:\\tmp\\gibt\\es\\nicht", puffer, 300));
  EXPECT_EQ(breit_zu_text(puffer), "C:\\");
  EXPECT_FALSE(GetVolumePathNameW(u"C:\\tmp", puffer, 2));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);

  WCHAR name[64] = {};
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(u"C:\\", name, 64));
  std::string wurzel = breit_zu_text(name);
  EXPECT_TRUE(wurzel.starts_with("\\\\?\\Volume{") && wurzel.ends_with("}\\")) << wurzel;
  EXPECT_EQ(wurzel.size(), 49u);
  EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(u"C:", name, 64));
  EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(u"C:\\tmp\\", name, 64));

  if (!ist_root()) GTEST_SKIP() << "mounting a tmpfs needs root";
  setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
  Testordner ordner;
  Einhaengung platte(ordner.ordner("platte"));
  ASSERT_TRUE(platte.ok());
  std::u16string innen = windows_pfad(ordner.unter("platte/neu/datei"));
  ASSERT_TRUE(GetVolumePathNameW(innen.c_str(), puffer, 300));
  EXPECT_EQ(breit_zu_text(puffer), win32::wide_to_utf8(windows_pfad(platte.pfad())) + "\\");
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(puffer, name, 64));
  std::string platte_name = breit_zu_text(name);
  EXPECT_NE(platte_name, wurzel);
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(puffer, name, 64));
  EXPECT_EQ(breit_zu_text(name), platte_name);  // stable

  // A drive that is a plain folder is a volume of its own.
  setenv("MORVO_LAUFWERKE", ("T=" + ordner.ordner("laufwerk")).c_str(), 1);
  ASSERT_TRUE(GetVolumePathNameW(u"T:\\a\\b", puffer, 300));
  EXPECT_EQ(breit_zu_text(puffer), "T:\\");
  ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(u"T:\\", name, 64));
  EXPECT_NE(breit_zu_text(name), wurzel);
}

TEST(FindFirstFile, GroesseAusDemVerzeichniseintragUndFehlendeDateien) {
  Testordner ordner;
  ordner.datei("gross.sys", 12345);
  WIN32_FIND_DATAW daten{};
  HANDLE suche = FindFirstFileW(windows_pfad(ordner.unter("gross.sys")).c_str(), &daten);
  ASSERT_NE(suche, INVALID_HANDLE_VALUE);
  EXPECT_EQ(daten.nFileSizeLow, 12345u);
  EXPECT_EQ(daten.nFileSizeHigh, 0u);
  EXPECT_EQ(breit_zu_text(daten.cFileName), "gross.sys");
  EXPECT_TRUE(FindClose(suche));
  EXPECT_FALSE(FindClose(suche));

  suche = FindFirstFileW(windows_pfad(ordner.unter("gro*.s?s")).c_str(), &daten);
  ASSERT_NE(suche, INVALID_HANDLE_VALUE);
  EXPECT_EQ(breit_zu_text(daten.cFileName), "gross.sys");
  FindClose(suche);

  EXPECT_EQ(FindFirstFileW(windows_pfad(ordner.unter("fehlt.sys")).c_str(), &daten), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(windows_pfad(ordner.unter("weg/fehlt.sys")).c_str(), &daten), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Ordner, TemporaererOrdner) {
  setenv("MORVO_LAUFWERKE", "C=/", 1);  // only named
  WCHAR puffer[300];
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(GetTempPath2W(300, puffer), 11u);
  EXPECT_EQ(breit_zu_text(puffer), "C:\\var\\tmp\\");
  EXPECT_EQ(GetTempPath2W(5, puffer), 12u);  // room needed, terminator included
  setenv("TMPDIR", "relativ", 1);
  GetTempPathW(300, puffer);
  EXPECT_EQ(breit_zu_text(puffer), "C:\\tmp\\");
}

TEST(Ordner, DownloadsAusUserDirsDannDemUeblichenOrdnerSonstFehler) {
  Testordner heim;
  setenv("HOME", heim.pfad().c_str(), 1);
  setenv("XDG_CONFIG_HOME", heim.ordner("konfig").c_str(), 1);
  auto downloads = []() -> std::optional<std::string> {
    PWSTR pfad = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &pfad);
    std::optional<std::string> text;
    if (SUCCEEDED(hr))
      text = breit_zu_text(pfad);
    else
      EXPECT_EQ(pfad, nullptr);
    CoTaskMemFree(pfad);
    return text;
  };
  std::string c_heim = win32::wide_to_utf8(windows_pfad(heim.pfad()));
  EXPECT_EQ(downloads(), std::nullopt);
  heim.ordner("Downloads");
  EXPECT_EQ(downloads(), c_heim + "\\Downloads");
  std::ofstream(heim.unter("konfig/user-dirs.dirs"))
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunter "
         "geladen\"\n";
  EXPECT_EQ(downloads(), c_heim + "\\Herunter geladen");
  std::ofstream(heim.unter("konfig/user-dirs.dirs")) << "XDG_DOWNLOAD_DIR=\"/srv/ablage\"\n";
  setenv("MORVO_LAUFWERKE", testlaufwerke("S=/srv").c_str(), 1);
  EXPECT_EQ(downloads(), "S:\\ablage");
  std::ofstream(heim.unter("konfig/user-dirs.dirs")) << "XDG_DOWNLOAD_DIR=\"$HOME/\"\n";  // switched off
  EXPECT_EQ(downloads(), c_heim + "\\Downloads");
  PWSTR pfad = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(IID_IShellItem, 0, nullptr, &pfad), E_INVALIDARG);
}

}  // namespace
