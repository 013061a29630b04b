#include "main_kinder.h"

#include <gtest/gtest.h>

#include "befehle_hilfen.h"

namespace {

std::vector<std::string> namen(const Ergebnis& e) {
  std::vector<std::string> n;
  for (const auto& z : e.wert["zeilen"]) n.push_back(z["name"]);
  return n;
}

nlohmann::json kinder_args(uint32_t id, nlohmann::json sortierung = nullptr) {
  return {{"id", id}, {"sortierung", sortierung}};
}

class Ordnungen : public testing::Test {
 protected:
  void SetUp() override {
    TestBaum b;
    // Stored order: largest first, then ascending id.
    uint32_t ordner_b = b.ordner(0, u"b");
    b.datei(ordner_b, u"x1", 10, 300);
    b.datei(ordner_b, u"x2", 10, 100);
    b.datei(0, u"a", 40, 0);
    b.datei(0, u"Readme", 30, 200);
    b.datei(0, u"readme", 30, 200);
    b.datei(0, u"abcd", 5, 0);
    b.datei(0, u"abc", 5, 500);
    b.datei(0, u"ΣΟΦΟΣ", 1, 50);
    baum_laden(t.app.zustand, b.fertig());
  }
  TestAnwendung t;
};

TEST_F(Ordnungen, GespeicherteOrdnungFuerNullUndUnbekannteTexte) {
  const std::vector<std::string> gespeichert = {"a", "Readme", "readme", "b", "abcd", "abc", "ΣΟΦΟΣ"};
  for (nlohmann::json s : {nlohmann::json(), nlohmann::json("Name"), nlohmann::json("groesse"), nlohmann::json("")})
    EXPECT_EQ(namen(t("kinder", kinder_args(0, s))), gespeichert) << s;
  EXPECT_EQ(namen(t("kinder", {{"id", 0}})), gespeichert);
}

TEST_F(Ordnungen, NachNameZeitUndDateien) {
  // Folders first; lower-cased names byte by byte; equal names in stored order; a prefix first.
  EXPECT_EQ(namen(t("kinder", kinder_args(0, "name"))),
            (std::vector<std::string>{"b", "a", "abc", "abcd", "Readme", "readme", "ΣΟΦΟΣ"}));
  // Newest first (a folder carries its newest time below), no time last, ties in stored order.
  EXPECT_EQ(namen(t("kinder", kinder_args(0, "zeit"))),
            (std::vector<std::string>{"abc", "b", "Readme", "readme", "ΣΟΦΟΣ", "a", "abcd"}));
  EXPECT_EQ(namen(t("kinder", kinder_args(0, "dateien"))),
            (std::vector<std::string>{"b", "a", "Readme", "readme", "abcd", "abc", "ΣΟΦΟΣ"}));
}

TEST_F(Ordnungen, DateiHatKeineKinderUndFalscheIdsSindWeg) {
  Ergebnis datei = t("kinder", kinder_args(3));
  EXPECT_EQ(datei.text, R"({"zeilen":[],"mehr_anzahl":0,"mehr_groesse":0})");
  EXPECT_EQ(t("kinder", kinder_args(10)).text, "\"weg\"");
  EXPECT_EQ(t("kinder", kinder_args(4294967295u)).text, "\"weg\"");
}

TEST(KinderSchnitt, ZweitausendZeilenUndDerRestAlsSumme) {
  for (uint32_t anzahl : {2000u, 2001u, 2500u}) {
    TestAnwendung t;
    TestBaum b;
    for (uint32_t i = 0; i < anzahl; ++i) b.datei(0, u"f" + std::u16string(1, char16_t(u'a' + i % 26)), 10'000 - i);
    // Beyond the cut, entries that count no bytes count in mehr_anzahl only.
    b.datei(0, u"wolke", 1'000'000, 0, CLOUD);
    b.datei(0, u"verweis", 1'000'000, 0, VERWEIS);
    baum_laden(t.app.zustand, b.fertig());
    Ergebnis e = t("kinder", kinder_args(0));
    ASSERT_TRUE(e.erfolg);
    ASSERT_EQ(e.wert["zeilen"].size(), 2000u);
    EXPECT_EQ(e.wert["zeilen"][0]["groesse"], 10'000);
    uint64_t rest = 0;
    for (uint32_t i = 2000; i < anzahl; ++i) rest += 10'000 - i;
    EXPECT_EQ(e.wert["mehr_anzahl"], anzahl + 2 - 2000) << anzahl;
    EXPECT_EQ(e.wert["mehr_groesse"], rest) << anzahl;
    EXPECT_TRUE(e.text.starts_with(R"({"zeilen":[{"id":1,"name":"fa","groesse":10000,)")) << e.text.substr(0, 80);
  }
}

TEST(KinderSchnitt, GenauZweitausendOhneRest) {
  TestAnwendung t;
  TestBaum b;
  for (uint32_t i = 0; i < 2000; ++i) b.datei(0, u"f", i + 1);
  baum_laden(t.app.zustand, b.fertig());
  Ergebnis e = t("kinder", kinder_args(0, "name"));
  EXPECT_EQ(e.wert["zeilen"].size(), 2000u);
  EXPECT_EQ(e.wert["mehr_anzahl"], 0);
  EXPECT_EQ(e.wert["mehr_groesse"], 0);
}

TEST(KinderGeloescht, EntfernterEintragIstWeg) {
  TestAnwendung t;
  TestBaum b;
  uint32_t o = b.ordner(0, u"o");
  b.datei(o, u"x", 1);
  Baum baum = b.fertig();
  baum.knoten[o].flags |= GELOESCHT;
  baum_laden(t.app.zustand, std::move(baum));
  EXPECT_EQ(t("kinder", kinder_args(o)).text, "\"weg\"");
}

}  // namespace
