// The command line of the stand-in: GetCommandLineW quotes the process's arguments so that
// CommandLineToArgvW gives them back, and the splitting follows the documented rules.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "win32.h"

namespace {

std::vector<std::u16string> teilen(const std::u16string& zeile) {
  int anzahl = 0;
  LPWSTR* liste = CommandLineToArgvW(zeile.c_str(), &anzahl);
  EXPECT_NE(liste, nullptr);
  std::vector<std::u16string> argumente(liste, liste + anzahl);
  EXPECT_EQ(LocalFree(liste), nullptr);
  return argumente;
}

TEST(CommandLineToArgvW, DokumentierteRegeln) {
  using V = std::vector<std::u16string>;
  const std::pair<std::u16string, V> faelle[] = {
      {uR"(prog "abc" d e)", {u"prog", u"abc", u"d", u"e"}},
      {uR"(prog a\\\b d"e f"g h)", {u"prog", uR"(a\\\b)", u"de fg", u"h"}},
      {uR"(prog a\\\"b c d)", {u"prog", uR"(a\"b)", u"c", u"d"}},
      {uR"(prog a\\\\"b c" d e)", {u"prog", uR"(a\\b c)", u"d", u"e"}},
      {uR"("C:\Program Files\m.exe" "" x)", {uR"(C:\Program Files\m.exe)", u"", u"x"}},
      {uR"(C:\a\m.exe  	 --lang   de  )", {uR"(C:\a\m.exe)", u"--lang", u"de"}},
  };
  for (const auto& [zeile, erwartet] : faelle) EXPECT_EQ(teilen(zeile), erwartet);
}

TEST(GetCommandLineW, GibtDieArgumenteDesProzessesZurueck) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> erwartet;
  for (size_t anfang = 0; anfang < bytes.size();) {
    size_t ende = bytes.find('\0', anfang);
    erwartet.push_back(bytes.substr(anfang, ende - anfang));
    anfang = ende + 1;
  }
  auto argumente = teilen(GetCommandLineW());
  ASSERT_EQ(argumente.size(), erwartet.size());
  for (size_t i = 1; i < argumente.size(); ++i) {
    std::string text(argumente[i].size(), '\0');
    for (size_t k = 0; k < text.size(); ++k) text[k] = char(argumente[i][k]);  // gtest's arguments are ASCII
    EXPECT_EQ(text, erwartet[i]);
  }
}

}  // namespace
