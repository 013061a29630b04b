#include "system_pfad.h"

#include <gtest/gtest.h>

namespace {

TEST(LangerPfad, PraefixJeNachForm) {
  const std::pair<std::u16string, std::u16string> faelle[] = {
      {u"C:\\", u"\\\\?\\C:\\"},
      {u"C:\\a\\b.txt", u"\\\\?\\C:\\a\\b.txt"},
      {u"\\\\?\\C:\\x", u"\\\\?\\C:\\x"},
      {u"\\\\server\\share\\dir", u"\\\\?\\UNC\\server\\share\\dir"},
      {u"", u"\\\\?\\"},
      // A lone surrogate stays in a drive path and becomes U+FFFD in a server path.
      {std::u16string(u"C:\\") + char16_t(0xDC80), std::u16string(u"\\\\?\\C:\\") + char16_t(0xDC80)},
      {std::u16string(u"\\\\s\\") + char16_t(0xD800), std::u16string(u"\\\\?\\UNC\\s\\") + char16_t(0xFFFD)},
  };
  for (const auto& [pfad, erwartet] : faelle) {
    std::u16string lang = langer_pfad(pfad);
    ASSERT_FALSE(lang.empty());
    EXPECT_EQ(lang.back(), u'\0');
    EXPECT_EQ(lang.substr(0, lang.size() - 1), erwartet);
  }
}

}  // namespace
