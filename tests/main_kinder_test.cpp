#include "main_kinder.h"

#include <gtest/gtest.h>

#include "befehle_hilfen.h"
#include "typen.h"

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
  for (const nlohmann::json& s :
       {nlohmann::json(), nlohmann::json("Name"), nlohmann::json("groesse"), nlohmann::json("")})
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

namespace {

// Splices an entry out of its parent's child list and marks it removed, as a deletion does.
void entfernen(Baum& baum, uint32_t id) {
  uint32_t* verweis = &baum.knoten[baum.knoten[id].eltern].erstes_kind;
  while (*verweis != id) verweis = &baum.knoten[*verweis].naechstes;
  *verweis = baum.knoten[id].naechstes;
  baum.knoten[id].flags |= GELOESCHT;
}

// The orders as stable sorts of the child list, for comparison.
std::vector<uint32_t> vergleichsordnung(const Baum& baum, uint32_t id, const std::string& sortierung) {
  std::vector<uint32_t> ids;
  for (uint32_t k : kinder_von(baum, id)) ids.push_back(k);
  const auto& t = baum.knoten;
  if (sortierung == "zeit")
    std::stable_sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) { return t[a].zeit > t[b].zeit; });
  if (sortierung == "dateien")
    std::stable_sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) { return t[a].dateien > t[b].dateien; });
  if (sortierung == "name")
    std::stable_sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
      bool oa = t[a].flags & ORDNER, ob = t[b].flags & ORDNER;
      if (oa != ob) return oa;
      return klein_schreiben(knoten_name(baum, a)) < klein_schreiben(knoten_name(baum, b));
    });
  return ids;
}

// Large folders are not walked along their child list; every order must come out the same.
TEST(KinderGrosserOrdner, GleicheOrdnungWieDieKinderliste) {
  for (uint32_t anzahl : {1999u, 9000u}) {
    TestAnwendung t;
    TestBaum b;
    uint32_t gross = b.ordner(0, u"gross");
    const char16_t* namen[] = {u"Beta", u"alpha", u"ALPHA", u"Ärger", u"zeta", u"ärger", u"ΣΟΦΟΣ"};
    std::vector<uint32_t> kinder;
    for (uint32_t i = 0; i < anzahl; ++i) {
      if (i % 50 == 0) {
        uint32_t o = b.ordner(gross, namen[i % 7], 0);
        b.datei(o, u"innen", i % 3, 116'444'736'000'000'000ull + i % 11);
        kinder.push_back(o);
      } else {
        uint16_t flags = i % 97 == 0 ? CLOUD : 0;
        kinder.push_back(
            b.datei(gross, namen[i % 7], i % 13, i % 5 == 0 ? 0 : 116'444'736'000'000'000ull + i % 17, flags));
      }
    }
    Baum baum = b.fertig();
    for (size_t i = 0; i < kinder.size(); i += 37) entfernen(baum, kinder[i]);
    for (const char* sortierung : {"", "name", "zeit", "dateien"}) {
      std::vector<uint32_t> erwartet = vergleichsordnung(baum, gross, sortierung);
      uint64_t rest = 0;
      for (size_t i = 2000; i < erwartet.size(); ++i) rest += wirksame_groesse(baum.knoten[erwartet[i]]);
      size_t mehr = erwartet.size() > 2000 ? erwartet.size() - 2000 : 0;
      erwartet.resize(std::min<size_t>(erwartet.size(), 2000));
      Anwendung& app = t.app;
      baum_laden(app.zustand, baum);
      Ergebnis e = t("kinder", kinder_args(gross, sortierung));
      std::vector<uint32_t> ids;
      for (const auto& z : e.wert["zeilen"]) ids.push_back(z["id"]);
      EXPECT_EQ(ids, erwartet) << anzahl << " " << sortierung;
      EXPECT_EQ(e.wert["mehr_anzahl"], mehr) << anzahl << " " << sortierung;
      EXPECT_EQ(e.wert["mehr_groesse"], rest) << anzahl << " " << sortierung;
    }
  }
}

}  // namespace
