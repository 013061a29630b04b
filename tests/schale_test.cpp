// The window shell's parts that need no display: the page policy, the asset table, the drop
// payload. The asset table is the probe program's generated context.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "message.h"
#include "shell_internal.h"
#include "testheim.h"
#include "testordner.h"

namespace {

TEST(Seitenrichtlinie, HaengtDieSkriptHashesAnScriptSrc) {
  struct Fall {
    std::string csp;
    std::vector<std::string> hashes;
    std::string erwartet;
  };
  const Fall faelle[] = {
      {"default-src 'self'; script-src 'self'; font-src 'self'",
       {"'sha256-A='"},
       "default-src 'self'; script-src 'self' 'sha256-A='; font-src 'self'"},
      {"default-src 'self'; script-src 'self'",
       {"'sha256-A='", "'sha256-B='"},
       "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='"},
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
      // A policy without script-src gets one, so the hash is not lost.
      {"default-src 'self'", {"'sha256-A='"}, "default-src 'self'; script-src 'self' 'sha256-A='"},
      // A directive that only begins like script-src is left alone.
      {"script-src-elem 'self'", {"'sha256-A='"}, "script-src-elem 'self'; script-src 'self' 'sha256-A='"},
  };
  for (const auto& fall : faelle) {
    shell::Context kontext;
    kontext.csp = fall.csp;
    kontext.script_hashes = fall.hashes;
    EXPECT_EQ(shell::page_policy(kontext), fall.erwartet) << fall.csp;
  }
}

std::string datei_lesen(const std::string& pfad) {
  std::ifstream ein(pfad, std::ios::binary);
  std::ostringstream aus;
  aus << ein.rdbuf();
  return aus.str();
}

TEST(Bestand, GibtDieDateienDerSeiteEntpacktZurueck) {
  shell::Context kontext = generated_context();
  EXPECT_EQ(shell::unpack_asset(kontext, "/app.js"), datei_lesen(SEITE "/app.js"));
  EXPECT_EQ(shell::unpack_asset(kontext, "/index.html"), datei_lesen(SEITE "/index.html"));
  for (std::string_view fremd : {"/nicht-da.js", "app.js", "/APP.JS", "/app.js/", ""})
    EXPECT_FALSE(shell::unpack_asset(kontext, fremd)) << fremd;
  // Bytes that do not unpack to the size the table states are not served.
  std::vector<shell::Asset> falsch(kontext.assets.begin(), kontext.assets.end());
  for (auto& asset : falsch) asset.size += 1;
  kontext.assets = falsch;
  EXPECT_FALSE(shell::unpack_asset(kontext, "/app.js"));
}

TEST(Bestand, MedienartNachEndung) {
  const std::pair<std::string_view, std::string_view> faelle[] = {
      {"/index.html", "text/html"},
      {"/app.js", "text/javascript"},
      {"/app.css", "text/css"},
      {"/schrift/inter-latin-opsz-normal.woff2", "font/woff2"},
      {"/schrift/OFL-inter.txt", "text/plain"},
      {"/ohne", "application/octet-stream"},
  };
  for (auto [pfad, art] : faelle) EXPECT_EQ(shell::media_type(pfad), art) << pfad;
}

TEST(Ablegen, MeldetDieWindowsPfadeDerLokalenDateien) {
  Testordner ordner;
  ordner.datei("ein ordner/ä.txt");
  std::string roh = ordner.ordner("roh");
  std::vector<std::string> uris = {
      "file://" + ordner.unter("ein%20ordner/%C3%A4.txt"), "http://127.0.0.1/nichts",
      "file://" + roh + "/%FF",  // a name that is not UTF-8 keeps its place, shown with U+FFFD
  };
  nlohmann::json nutzlast = nlohmann::json::parse(shell::drop_payload(uris, 12, 34));
  std::string basis = "C:" + ordner.pfad().substr(testheim().size());
  std::replace(basis.begin(), basis.end(), '/', '\\');
  ASSERT_EQ(nutzlast["paths"].size(), 2u) << nutzlast;
  EXPECT_EQ(nutzlast["paths"][0], basis + "\\ein ordner\\ä.txt");
  EXPECT_EQ(nutzlast["paths"][1], basis + "\\roh\\\xEF\xBF\xBD");
  EXPECT_EQ(nutzlast["position"], nlohmann::json({{"x", 12}, {"y", 34}}));
}

// Only a message of the bridge's own shape and token is taken; whatever else arrives is none.
TEST(Nachricht, NurDieFormDerBrueckeMitIhremSchluessel) {
  const std::string tief = std::string(100000, '[') + std::string(100000, ']');
  const std::string grenze =
      std::string(shell::max_message_depth - 1, '[') + std::string(shell::max_message_depth - 1, ']');
  const std::string abgewiesen[] = {
      "",
      "{",
      "null",
      "[]",
      "\"k\"",
      R"({"op":"invoke","command":"c"})",
      R"({"token":"x","op":"invoke","command":"c"})",
      R"({"token":1,"op":"invoke","command":"c"})",
      R"({"token":["k"],"op":"invoke","command":"c"})",
      R"({"token":"k","op":7})",
      R"({"token":"k"})",
      R"({"token":"k","op":"invoke"})",
      R"({"token":"k","op":"invoke","command":{}})",
      R"({"token":"k","op":"invoke","command":"c","args":)" + tief + "}",
      R"({"token":"k","op":"invoke","command":"c","args":[)" + grenze + "]}",
      tief,
  };
  for (const std::string& text : abgewiesen) EXPECT_FALSE(shell::decode_message(text, "k")) << text.substr(0, 80);

  auto m = shell::decode_message(R"({"token":"k","op":"invoke","command":"c","args":)" + grenze + "}", "k");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->op, "invoke");
  EXPECT_EQ(m->command, "c");
  m = shell::decode_message(R"({"token":"k","op":"window.show","command":5})", "k");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->op, "window.show");
  EXPECT_EQ(m->args, nlohmann::json::object());
}

}  // namespace
