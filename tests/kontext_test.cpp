// The program's own generated context (tools/kontext.json through tools/kontext): the
// application's identity, its package information and the content security policy.
#include <gtest/gtest.h>

#include <string>

#include "shell.h"

namespace {

TEST(Kontext, IdentitaetUndPaketangaben) {
  const shell::Context kontext = generated_context();
  EXPECT_EQ(kontext.product_name, "Morvo");
  EXPECT_EQ(kontext.version, "1.0.0");
  EXPECT_EQ(kontext.identifier, "de.brenkamo.morvo");
  EXPECT_EQ(kontext.package.name, "morvo");
  EXPECT_EQ(kontext.package.description, "Morvo \u2013 sehen, was auf dem PC Platz frisst, und sicher aufr\u00e4umen");
  // The length is in UTF-8 bytes: 64 characters, of which the dash takes three bytes and the
  // umlaut two, make 64 + 2 + 1 = 67.
  EXPECT_EQ(kontext.package.description.size(), 67u);
  EXPECT_EQ(kontext.package.authors, "");
}

TEST(Kontext, RichtlinieMitFuenfAnweisungen) {
  const shell::Context kontext = generated_context();
  // The comparison is exact, so the order and spacing of the directives count too. The script hash
  // is held in a list of its own and does not appear in this text.
  EXPECT_EQ(kontext.csp,
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
            "script-src 'self'");
  // ASSERT ends the test on an empty list, before the index below would read past it.
  ASSERT_EQ(kontext.script_hashes.size(), 1u);
  EXPECT_EQ(kontext.script_hashes[0].size(), 53u);
  ASSERT_EQ(kontext.windows.size(), 1u);
  EXPECT_EQ(kontext.windows[0].label, "main");
  EXPECT_FALSE(kontext.windows[0].visible);
}

}  // namespace
