// Scan targets, the long-path form and the drive list.
#include <sys/statvfs.h>

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "system_laufwerke.h"
#include "system_pfade.h"
#include "testordner.h"

namespace {

TEST(ZielNormalisieren, Faelle) {
  const std::pair<const char*, const char*> faelle[] = {
      {"C:", "C:\\"},
      {"C:\\\\", "C:\\"},
      {"C:/", "C:\\"},
      {"d:", "d:\\"},
      {"C:\\Daten\\\\\\", "C:\\Daten"},
      {"C:/Daten/Fotos/", "C:\\Daten\\Fotos"},
      {"  \tC:\\x \n", "C:\\x"},
      {"\u3000C:\\x\u00a0", "C:\\x"},  // Unicode white space, not only ASCII
      {"///\\\\", ""},
      {"   ", ""},
      {"\\\\server\\share\\", "\\\\server\\share"},
      {"C:\\a\\\\b", "C:\\a\\\\b"},
      {"C:\\a\\..\\b", "C:\\a\\..\\b"},
      {"ab", "ab"},
      {"\xc3\xa4:", "\xc3\xa4:"},  // two bytes make a drive, not two characters
  };
  for (const auto& [ziel, erwartet] : faelle) EXPECT_EQ(ziel_normalisieren(ziel), erwartet) << ziel;
}

TEST(LangerPfad, Faelle) {
  const std::pair<std::u16string, std::u16string> faelle[] = {
      {u"C:\\", u"\\\\?\\C:\\"},
      {u"C:\\a\\b", u"\\\\?\\C:\\a\\b"},
      {u"\\\\?\\C:\\a", u"\\\\?\\C:\\a"},
      {u"\\\\server\\share\\d", u"\\\\?\\UNC\\server\\share\\d"},
      {u"", u"\\\\?\\"},
      {u"C:\\\xD800x", u"\\\\?\\C:\\\xD800x"},       // kept as it is
      {u"\\\\s\\\xDC00", u"\\\\?\\UNC\\s\\\xFFFD"},  // re-encoded from the text
  };
  for (const auto& [pfad, erwartet] : faelle) {
    std::u16string lang = langer_pfad(pfad);
    ASSERT_FALSE(lang.empty());
    EXPECT_EQ(lang.back(), u'\0');
    lang.pop_back();
    EXPECT_EQ(lang, erwartet);
    EXPECT_EQ(lang.find(u'\0'), std::u16string::npos);
  }
}

uint64_t df_zahl(const std::string& feld, const std::string& ordner) {
  return std::stoull(befehl_ausgabe("df -B1 --output=" + feld + " '" + ordner + "' | tail -1"));
}

TEST(Laufwerke, DieserRechnerWieDfIhnSieht) {
  unsetenv("MORVO_LAUFWERKE");
  unsetenv("SystemDrive");
  std::vector<Laufwerk> liste = laufwerke_ermitteln();
  ASSERT_FALSE(liste.empty());
  const Laufwerk& c = liste.front();
  EXPECT_EQ(c.buchstabe, "C");
  EXPECT_EQ(c.pfad, "C:\\");
  EXPECT_EQ(c.art, "fest");
  EXPECT_TRUE(c.system);
  EXPECT_EQ(c.gesamt, df_zahl("size", "/"));
  // Free space moves while other work runs; df's used figure gives the total free bytes.
  EXPECT_NEAR(double(c.frei), double(df_zahl("size", "/") - df_zahl("used", "/")), 512e6);
  EXPECT_FALSE(c.dateisystem.empty());
  for (size_t i = 1; i < liste.size(); ++i) {
    EXPECT_LT(liste[i - 1].buchstabe, liste[i].buchstabe);
    EXPECT_FALSE(liste[i].system);
  }
}

TEST(Laufwerke, VariableGibtGenauDieGenanntenLaufwerkeUndDieSystemlaufwerksregel) {
  Testordner t;
  std::string a = t.ordner("a");
  setenv("MORVO_LAUFWERKE", ("R=/dev/shm;G=" + a + ";H=" + t.unter("fehlt")).c_str(), 1);
  const std::pair<const char*, const char*> systemwerte[] = {{"g:", "G"}, {"G:", "G"}, {"G:\\", ""}, {"", ""}};
  for (const auto& [wert, markiert] : systemwerte) {
    setenv("SystemDrive", wert, 1);
    std::vector<Laufwerk> liste = laufwerke_ermitteln();
    ASSERT_EQ(liste.size(), 2u);  // H has no folder
    EXPECT_EQ(liste[0].buchstabe, "G");
    EXPECT_EQ(liste[1].buchstabe, "R");
    EXPECT_EQ(liste[1].art, "ram");
    EXPECT_EQ(liste[1].name, "");
    EXPECT_EQ(liste[0].system, std::string(markiert) == "G") << wert;
    EXPECT_FALSE(liste[1].system);
  }
  unsetenv("SystemDrive");
  std::vector<Laufwerk> liste = laufwerke_ermitteln();
  nlohmann::json json = nlohmann::json::parse(laufwerke_json(liste));
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[1]["pfad"], "R:\\");
  EXPECT_EQ(json[1]["dateisystem"], "TMPFS");
  EXPECT_EQ(json[1]["system"], false);
  EXPECT_TRUE(json[1]["gesamt"].is_number_unsigned());
  std::string text = laufwerke_json(liste);
  EXPECT_EQ(text.find("\"buchstabe\""), 2u);
  EXPECT_LT(text.find("\"art\""), text.find("\"gesamt\""));
  EXPECT_LT(text.find("\"frei\""), text.find("\"system\""));
  unsetenv("MORVO_LAUFWERKE");
  EXPECT_EQ(laufwerke_json({}), "[]");
}

}  // namespace
