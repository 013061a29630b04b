#include "main_groesste.h"

#include <gtest/gtest.h>

#include "befehle_hilfen.h"
#include "win32.h"

namespace {

constexpr uint64_t TICKS_1970 = 116'444'736'000'000'000;
constexpr uint64_t TICKS_730_TAGE = 630'720'000'000'000;

uint64_t jetzt() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

TEST(AltersGrenze, GanzeMillisekundenMinusZweiJahre) {
  EXPECT_EQ(alters_grenze(TICKS_1970 + TICKS_730_TAGE + 12'345), TICKS_1970 + 10'000);
  EXPECT_EQ(alters_grenze(TICKS_1970 - 1), TICKS_1970 - TICKS_730_TAGE);
  EXPECT_EQ(alters_grenze(TICKS_1970), TICKS_1970 - TICKS_730_TAGE);
}

std::vector<std::string> namen(const Ergebnis& e) {
  std::vector<std::string> n;
  for (const auto& z : e.wert["zeilen"]) n.push_back(z["name"]);
  return n;
}

nlohmann::json args(nlohmann::json art, bool alt, bool alle) { return {{"art", art}, {"alt", alt}, {"alle", alle}}; }

class Groesste : public testing::Test {
 protected:
  void SetUp() override {
    const uint64_t alt = alters_grenze(jetzt()) - 1, neu = jetzt();
    TestBaum b;
    uint32_t o = b.ordner(0, u"o");
    b.datei(o, u"film.mkv", 900, neu);
    b.datei(0, u"alt.mp4", 800, alt);
    b.datei(0, u"bild.jpg", 700, 0);  // no time: old
    b.datei(o, u"text.txt", 700, neu);
    b.datei(0, u"leer.txt", 0, neu);
    uint32_t geschuetzt = b.datei(0, u"geschuetzt.zip", 600, neu);
    b.datei(0, u"wolke.mkv", 5000, neu, CLOUD);
    b.datei(0, u"verweis.mkv", 5000, neu, VERWEIS);
    b.datei(0, u"hart.mkv", 5000, neu, HARTLINK);
    uint32_t weg = b.datei(0, u"weg.mkv", 5000, neu);
    Baum baum = b.fertig();
    baum.knoten[weg].flags |= GELOESCHT;
    baum.knoten[geschuetzt].schutz = 1;
    baum_laden(t.app.zustand, std::move(baum));
  }
  TestAnwendung t;
};

TEST_F(Groesste, ListetZaehlendeDateienGroessteZuerst) {
  Ergebnis e = t("groesste", args(nullptr, false, false));
  ASSERT_TRUE(e.erfolg) << e.text;
  EXPECT_EQ(namen(e), (std::vector<std::string>{"film.mkv", "alt.mp4", "bild.jpg", "text.txt", "leer.txt"}));
  EXPECT_EQ(e.wert["alle"], (nlohmann::json{{"anzahl", 5}, {"groesse", 3100}}));
  EXPECT_EQ(e.wert["summen"], (nlohmann::json::parse(R"({"video":{"anzahl":2,"groesse":1700},
      "bild":{"anzahl":1,"groesse":700},"dokument":{"anzahl":2,"groesse":700}})")));
  EXPECT_EQ(e.wert["zeilen"][0]["ort"], "C:\\daten\\o");
  EXPECT_TRUE(e.text.starts_with(R"({"alle":{"anzahl":5,"groesse":3100},"summen":{"bild")")) << e.text;
}

TEST_F(Groesste, FilterNachArtAlterUndSchutz) {
  EXPECT_EQ(namen(t("groesste", args("video", false, false))), (std::vector<std::string>{"film.mkv", "alt.mp4"}));
  for (const char* kein_filter : {"Video", "", "filme"})
    EXPECT_EQ(namen(t("groesste", args(kein_filter, false, false))).size(), 5u) << kein_filter;
  Ergebnis musik = t("groesste", args("musik", false, false));
  EXPECT_TRUE(musik.wert["zeilen"].empty());
  EXPECT_EQ(musik.wert["alle"]["anzahl"], 5);
  EXPECT_EQ(namen(t("groesste", args(nullptr, true, false))), (std::vector<std::string>{"alt.mp4", "bild.jpg"}));
  EXPECT_EQ(namen(t("groesste", args(nullptr, false, true))),
            (std::vector<std::string>{"film.mkv", "alt.mp4", "bild.jpg", "text.txt", "geschuetzt.zip", "leer.txt"}));
}

TEST(GroessteSchnitt, TausendGroessteBleiben) {
  for (uint32_t anzahl : {1000u, 1001u, 3000u}) {
    TestAnwendung t;
    TestBaum b;
    for (uint32_t i = 0; i < anzahl; ++i) b.datei(0, u"d.bin", (i * 7919) % anzahl + 1);
    baum_laden(t.app.zustand, b.fertig());
    Ergebnis e = t("groesste", args(nullptr, false, false));
    ASSERT_EQ(e.wert["zeilen"].size(), 1000u);
    EXPECT_EQ(e.wert["zeilen"][0]["groesse"], anzahl);
    EXPECT_EQ(e.wert["zeilen"][999]["groesse"], anzahl - 999);
    EXPECT_EQ(e.wert["alle"]["anzahl"], anzahl);
  }
}

TEST(GroessteSchnitt, GleicheGroessenInIdOrdnung) {
  TestAnwendung t;
  TestBaum b;
  for (int i = 0; i < 1500; ++i) b.datei(0, u"d.bin", i % 3 == 0 ? 5 : 9);
  baum_laden(t.app.zustand, b.fertig());
  Ergebnis e = t("groesste", args(nullptr, false, false));
  ASSERT_EQ(e.wert["zeilen"].size(), 1000u);
  for (size_t i = 1; i < 1000; ++i) {
    const auto &a = e.wert["zeilen"][i - 1], &z = e.wert["zeilen"][i];
    ASSERT_TRUE(a["groesse"] > z["groesse"] || (a["groesse"] == z["groesse"] && a["id"] < z["id"])) << i;
  }
}

TEST(GroessteLeer, OhneDateienLeereListeUndSummen) {
  TestAnwendung t;
  TestBaum b;
  b.ordner(0, u"leer");
  baum_laden(t.app.zustand, b.fertig());
  EXPECT_EQ(t("groesste", args(nullptr, true, true)).text,
            R"({"alle":{"anzahl":0,"groesse":0},"summen":{},"zeilen":[]})");
}

}  // namespace
