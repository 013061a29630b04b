/*
 * Turns nodes of a small tree into rows and rows into JSON, and checks the results down to the
 * byte. TestBaum collects the nodes and hands over a finished tree, zeile_bauen reads one node of
 * it, and the row then goes either through the JsonText writer or into an nlohmann value. For
 * escaping and number forms, nlohmann's output is the yardstick for the project's own writer. Each
 * test builds its own data, so their order does not matter.
 */
#include "main_zeile.h"

#include <gtest/gtest.h>

#include "befehle_hilfen.h"

namespace {

// Ticks are 100 ns steps since 1601, so 10,000 make a millisecond and 116,444,736,000,000,000 is
// the start of 1970. A time of 0 means none and gives 0, not a date in 1601. Before 1970 the
// result is rounded down: tick 1 gives the full -11,644,473,600,000.
TEST(ZeitInMs, SchneidetAufGanzeMillisekundenAb) {
  const std::pair<uint64_t, int64_t> faelle[] = {
      {0, 0},
      {116'444'736'000'000'000, 0},
      {116'444'736'000'009'999, 0},
      {116'444'736'000'010'000, 1},
      {116'444'735'990'000'000, -1000},
      {1, -11'644'473'600'000},
  };
  for (auto [ticks, ms] : faelle) EXPECT_EQ(zeit_in_ms(ticks), ms) << ticks;
}

// The members are initialised from top to bottom, so `b` must stand first and `baum` last. Ids
// follow the same order: root 0, folder 1, film 2, then 3 to 5; the JSON test relies on 2 and 3.
struct Fixtur {
  TestBaum b{"C:\\"};
  uint32_t ordner = b.ordner(0, u"Ordner", 116'444'736'000'010'000);
  uint32_t datei = b.datei(ordner, u"film.mkv", 500, 116'444'736'000'010'000, VERSTECKT);
  uint32_t oben = b.datei(0, u"oben.txt", 7);
  uint32_t wolke = b.datei(0, u"wolke.doc", 900, 0, CLOUD);
  uint32_t verweis = b.datei(0, u"verweis", 0, 0, VERWEIS);
  Baum baum = b.fertig();
};

TEST(ZeileBauen, WurzelTraegtDenGanzenPfadUndKeinenOrt) {
  Fixtur f;
  Zeile z = zeile_bauen(f.baum, 0, true);
  EXPECT_EQ(z.name, "C:\\");
  EXPECT_EQ(z.schutz, "grundordner");
  EXPECT_TRUE(z.eigen);
  EXPECT_EQ(z.art, "");
  // The place is asked for here, but the root has no folder above it to name.
  EXPECT_FALSE(z.ort);
  EXPECT_EQ(z.groesse, 507u);  // the cloud file and the link add nothing
  EXPECT_TRUE(z.kinder);
}

TEST(ZeileBauen, DateienUndVerweise) {
  Fixtur f;
  Zeile oben = zeile_bauen(f.baum, f.oben, true);
  EXPECT_EQ(oben.ort, "C:\\");
  EXPECT_EQ(oben.schutz, "");
  EXPECT_FALSE(oben.eigen);
  EXPECT_FALSE(oben.kinder);
  EXPECT_EQ(oben.zeit, 0);
  Zeile film = zeile_bauen(f.baum, f.datei, true);
  EXPECT_EQ(film.ort, "C:\\Ordner");
  EXPECT_EQ(film.art, "video");
  // 10,000 ticks after the start of 1970 are one millisecond.
  EXPECT_EQ(film.zeit, 1);
  EXPECT_EQ(film.f, VERSTECKT);
  EXPECT_FALSE(zeile_bauen(f.baum, f.datei, false).ort);
  EXPECT_EQ(zeile_bauen(f.baum, f.wolke, false).groesse, 900u);  // stored size, not counted size
  Zeile verweis = zeile_bauen(f.baum, f.verweis, false);
  EXPECT_EQ(verweis.schutz, "verweis");
  EXPECT_TRUE(verweis.eigen);
}

TEST(ZeilenSchreiben, BeideFormenMitIhrerSchluesselordnung) {
  Fixtur f;
  // The first row is built with its place and the second without, so `ort` must end one object and
  // be missing from the other.
  std::vector<Zeile> zeilen = {zeile_bauen(f.baum, f.datei, true), zeile_bauen(f.baum, f.oben, false)};
  JsonText json;
  json.objekt_anfang();
  zeilen_schreiben(json, "ok", zeilen);
  json.feld("summe", uint64_t{3}).objekt_ende();
  EXPECT_EQ(json.text(),
            R"({"ok":[{"id":2,"name":"film.mkv","groesse":500,"belegt":500,"dateien":1,"ordner":false,"art":"video",)"
            R"("zeit":1,"kinder":false,"schutz":"","eigen":false,"f":2,"ort":"C:\\Ordner"},)"
            R"({"id":3,"name":"oben.txt","groesse":7,"belegt":7,"dateien":1,"ordner":false,"art":"dokument",)"
            R"("zeit":0,"kinder":false,"schutz":"","eigen":false,"f":0}],"summe":3})");
  // nlohmann sorts its keys by name, while the writer above keeps its fixed order; hence two
  // expected texts for the same row.
  EXPECT_EQ(zeile_als_wert(zeilen[1]).dump(),
            R"({"art":"dokument","belegt":7,"dateien":1,"eigen":false,"f":0,"groesse":7,"id":3,"kinder":false,)"
            R"("name":"oben.txt","ordner":false,"schutz":"","zeit":0})");
  EXPECT_TRUE(zeile_als_wert(zeilen[0]).contains("ort"));
}

TEST(JsonText, MaskiertZeichenWieJson) {
  const std::string texte[] = {"a\"b\\c", std::string("\x01\n\t\x1f", 4), "ümlaut ✓", ""};
  for (const auto& t : texte) {
    JsonText json;
    json.wert(t);
    EXPECT_EQ(json.text(), nlohmann::json(t).dump());
  }
  JsonText zahlen;
  zahlen.liste_anfang()
      .wert(int64_t{-5})
      .wert(0.5)
      .wert(std::nan(""))
      .wert(uint64_t{18446744073709551615u})
      .liste_ende();
  EXPECT_EQ(zahlen.text(), "[-5,0.5,null,18446744073709551615]");
}

TEST(JsonText, BytesDieKeinUtf8SindWieJsonText) {
  // The first text uses an octal escape because a hexadecimal one would take the following `b` as
  // another digit.
  const std::string texte[] = {
      "a\377b",
      "\xC3",                  // cut off at the end
      "\xF0\x9F\x98",          // cut off after three bytes
      "\xE2\x82x",             // one maximal subpart, then a letter
      "\xE2\x82\xE2\x82\xAC",  // the byte that ends a subpart begins the next character
      "\xED\xA0\x80",          // encoded surrogate
      "\xC0\xAF",              // overlong
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five-byte form
      "\x80\x80\xBF",          // trail bytes alone
      "\xFE\xFF",
      "C:\\Daten\\\xE4rger \xF0\x9F\x98\x80\n\"\x01\xFF",
  };
  for (const auto& t : texte) {
    JsonText json;
    // The text serves as key and as value, so both ways of writing a string are covered. accept()
    // also rejects bad UTF-8, so passing it means the bytes were replaced.
    json.objekt_anfang().feld(t, t).objekt_ende();
    nlohmann::json erwartet = nlohmann::json::object();
    erwartet[t] = t;
    EXPECT_EQ(json.text(), json_text(erwartet)) << t;
    EXPECT_TRUE(nlohmann::json::accept(json.text())) << t;
  }
}

}  // namespace
