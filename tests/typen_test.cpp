#include "typen.h"

#include <gtest/gtest.h>

#include <random>

#include "baum.h"

namespace {

TEST(DateiArt, NachEndung) {
  struct Fall {
    const char* name;
    uint8_t art;
  } faelle[] = {
      {"Film.MP4", ART_VIDEO},
      {"FILM.mp4", ART_VIDEO},
      {"clip.TS", ART_VIDEO},
      {"urlaub.jpeg", ART_BILD},
      {"lied.Flac", ART_MUSIK},
      {"archiv.tar.gz", ART_ARCHIV},
      {"abbild.iso", ART_ARCHIV},
      {"ohne_punkt", ART_SONST},
      {"endet_mit.", ART_SONST},
      {".gitignore", ART_SONST},
      {"x.abcdefghijklm", ART_SONST},     // 13 bytes
      {"x.abcdefghijkl", ART_SONST},      // 12 bytes, listed nowhere
      {"x.\u00E4bcdefghijk", ART_SONST},  // 11 units but 12 bytes
      {"windowsdes\xE2\x84\xAAtop-runtime.exe", ART_INSTALLATION},
      {"setup.exe", ART_INSTALLATION},
      {"vc_redist.x64.exe", ART_INSTALLATION},
      {"dotnet-sdk-8.0.exe", ART_INSTALLATION},
      {"Foo-Installer.exe", ART_INSTALLATION},
      {"uninstall.exe", ART_INSTALLATION},
      {"SETUP.EXE", ART_INSTALLATION},
      {"tool.exe", ART_PROGRAMM},
      {"Paket.msixbundle", ART_INSTALLATION},
      {"Paket.appxbundle", ART_INSTALLATION},
      {"app.MSI", ART_INSTALLATION},
      {"spiel.forge", ART_PROGRAMM},
      {"daten.ucas", ART_PROGRAMM},
      {"treiber.sys", ART_PROGRAMM},
      {"Vertrag.pages", ART_DOKUMENT},
      {"tabelle.numbers", ART_DOKUMENT},
      {"x.\u212Aey", ART_DOKUMENT},  // Kelvin sign lower-cases to k: "key"
      {"\u00DCbersicht.PDF", ART_DOKUMENT},
      {"\u00DCbersicht.p\u00F6f", ART_SONST},
      {"\xD0\x9D\xD0\x90\xD0\xA1\xD0\xA2\xD0\xA0\xD0\x9E\xD0\x99\xD0\x9A\xD0\x90.EXE", ART_PROGRAMM},
      {"", ART_SONST},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(datei_art(f.name), f.art) << f.name;
    EXPECT_EQ(datei_art_utf16(text_zu_utf16(f.name)), f.art) << f.name;
  }
}

// The rule as stated: lower-case the whole name, then look at the text after its last dot.
uint8_t art_nach_regel(std::u16string_view name) {
  std::string klein = klein_schreiben(utf16_zu_text(name));
  size_t punkt = klein.rfind('.');
  if (punkt == std::string::npos) return ART_SONST;
  std::string endung = klein.substr(punkt + 1);
  if (endung.empty() || endung.size() > 12) return ART_SONST;
  if (endung == "exe") return ist_installer(klein) ? ART_INSTALLATION : ART_PROGRAMM;
  return datei_art("x." + endung);  // the lists alone
}

TEST(DateiArt, ZufallsnamenNachDerRegel) {
  // A small alphabet of dots, upper case, installer words, characters whose lower case is
  // longer, shorter in UTF-8 or depends on context, paired and unpaired surrogates, and runs
  // that put the last dot around the 12-byte limit.
  const std::u16string teile[] = {u".",
                                  u"E",
                                  u"X",
                                  u"e",
                                  u"MP4",
                                  u"SeTuP",
                                  u"\u212A",
                                  u"\u0130",
                                  u"\u03A3",
                                  u"\u00C4",
                                  u"key",
                                  u"\U0001F600",
                                  std::u16string(1, char16_t(0xD800)),
                                  std::u16string(1, char16_t(0xDC80)),
                                  u"abcdefghijk",
                                  u"WINDOWSDES",
                                  u"TOP-RUNTIME",
                                  u"a"};
  std::mt19937 zufall(7);
  for (int i = 0; i < 50000; ++i) {
    std::u16string name;
    int n = int(zufall() % 8);
    for (int j = 0; j < n; ++j) name += teile[zufall() % std::size(teile)];
    ASSERT_EQ(datei_art_utf16(name), art_nach_regel(name)) << utf16_zu_text(name);
    ASSERT_EQ(datei_art(utf16_zu_text(name)), art_nach_regel(name)) << utf16_zu_text(name);
  }
}

TEST(IstInstaller, Woerter) {
  EXPECT_TRUE(ist_installer("windowsdesktop-runtime-8.0.exe"));
  EXPECT_TRUE(ist_installer("vcredist_x86.exe"));
  EXPECT_TRUE(ist_installer("mein_installer.exe"));
  EXPECT_FALSE(ist_installer("dotnet.exe"));
  EXPECT_FALSE(ist_installer("SETUP.exe"));  // the name must already be lower case
}

TEST(ArtSchluessel, CodesUndUnbekannte) {
  const char* erwartet[] = {"", "video", "bild", "musik", "archiv", "installation", "dokument", "programm", "sonst"};
  for (uint8_t code = 0; code < 9; ++code) EXPECT_EQ(art_schluessel(code), erwartet[code]);
  EXPECT_EQ(art_schluessel(9), "");
  EXPECT_EQ(art_schluessel(255), "");
}

TEST(KleinSchreiben, VolleAbbildungOhneSprachanpassung) {
  EXPECT_EQ(klein_schreiben("C:\\Users"), "c:\\users");
  EXPECT_EQ(klein_schreiben("\xC3\x84RGER"), "\xC3\xA4rger");
  // U+0130 becomes i with a combining dot above: longer than before, and not Turkish dotless.
  EXPECT_EQ(klein_schreiben("\xC4\xB0I"), "i\xCC\x87i");
  EXPECT_EQ(klein_schreiben("\xE2\x84\xAA"), "k");
  std::u16string puffer;
  EXPECT_EQ(klein_utf16(u"ABC\u00C4", puffer), u"abc\u00E4");
  EXPECT_EQ(klein_utf16(u"", puffer), u"");
}

TEST(LeerraumEntfernen, UnicodeLeerraum) {
  struct Fall {
    const char* text;
    const char* ohne;
  } faelle[] = {
      {"  a b  ", "a b"},
      {"\t\n\r\v\fx\t", "x"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xE2\x80\xA8x\xC2\x85", "x"},      // line separator, next line
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero width space is not White_Space
      {"   ", ""},
      {"", ""},
      {"\xFF x \xFF", "\xFF x \xFF"},  // ill-formed bytes are not white space
  };
  for (const Fall& f : faelle) EXPECT_EQ(leerraum_entfernen(f.text), f.ohne) << f.text;
}

TEST(Dezimalzahl, NurZiffernOhneUeberlauf) {
  struct Fall {
    std::string_view text;
    std::optional<uint64_t> zahl;
  } faelle[] = {
      {"0", 0},
      {"007", 7},
      {"+4", 4},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++4", std::nullopt},
      {"-4", std::nullopt},
      {"-0", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"4a", std::nullopt},
      {"0x10", std::nullopt},
      {"\xEF\xBC\x94", std::nullopt},  // a full-width digit
  };
  for (const Fall& f : faelle) EXPECT_EQ(dezimalzahl(f.text), f.zahl) << "'" << f.text << "'";
}

}  // namespace
