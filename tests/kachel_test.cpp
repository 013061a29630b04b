/*
 * Checks the treemap layout of kacheln_legen and the JSON text that the "kacheln" command makes of
 * it. Tests build a tree with TestBaum, whose root is id 0, and either lay it out directly or load
 * it into a TestAnwendung and ask the command. Small trees are compared with rectangles worked out
 * by hand. Large random trees, grown from fixed seeds, are checked for geometric properties and
 * against an independently assembled answer.
 */
#include "kachel.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "befehle_hilfen.h"
#include "main_json.h"

namespace {

struct Rechteck {
  double x, y, w, h;
};

// A folder of one folder child whose single file child fills it; the folder tile is the area.
Baum ordner_mit_einer_datei() {
  // The tests count on these ids: root 0, folder 1, file 2. Laying out 0 gives the folder tile and
  // then the file tile; laying out 1 gives the file tile alone.
  TestBaum b;
  uint32_t o = b.ordner(0, u"o");
  b.datei(o, u"d", 100);
  return b.fertig();
}

TEST(Kacheln, ZuKleineFlaecheDateiUndLeeresGebenNichts) {
  Baum baum = ordner_mit_einer_datei();
  // One side just below 4 is enough to get no tiles, however long the other side is.
  EXPECT_TRUE(kacheln_legen(baum, 0, 3.9f, 100).empty());
  EXPECT_TRUE(kacheln_legen(baum, 0, 100, 3.9f).empty());
  EXPECT_TRUE(kacheln_legen(baum, 2, 100, 100).empty());  // a file
  TestBaum leer;
  leer.ordner(0, u"leer");
  Baum leerer = leer.fertig();
  // Neither the root nor its empty folder holds anything with a size, so there is no area to
  // divide.
  EXPECT_TRUE(kacheln_legen(leerer, 0, 100, 100).empty());
  EXPECT_TRUE(kacheln_legen(leerer, 1, 100, 100).empty());
}

TEST(Kacheln, EinzigesKindFuelltDieFlaeche) {
  Baum baum = ordner_mit_einer_datei();
  auto k = kacheln_legen(baum, 1, 300, 200);
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].id, 2u);
  // Depth counts from the folder being laid out, so a file two levels below the root has depth 1
  // here.
  EXPECT_EQ(k[0].tiefe, 1);
  EXPECT_EQ(k[0].w, 300);
  EXPECT_EQ(k[0].h, 200);
  EXPECT_EQ(k[0].x, 0);
  EXPECT_EQ(k[0].y, 0);
  EXPECT_FALSE(k[0].ordner);
}

TEST(Kacheln, KopfleisteUndRand) {
  struct Fall {
    float breite, hoehe;
    bool kopf;
    Rechteck innen;  // the file tile inside the folder tile
  };
  // The inner area loses 1 pixel left, right and below, and on top 17 with a header or 1 without.
  // So 64 x 41 leaves 64 - 2 = 62 by 41 - 17 - 1 = 23, while 63 x 100 is too narrow for a header
  // and leaves 61 x 98. The last case has exactly 48 square pixels and is still laid out.
  const Fall faelle[] = {
      {64, 41, true, {1, 17, 62, 23}},
      {63, 100, false, {1, 1, 61, 98}},
      {6, 8, false, {1, 1, 4, 6}},
  };
  Baum baum = ordner_mit_einer_datei();
  for (const auto& f : faelle) {
    auto k = kacheln_legen(baum, 0, f.breite, f.hoehe);
    ASSERT_EQ(k.size(), 2u) << f.breite;
    EXPECT_TRUE(k[0].ordner);
    EXPECT_EQ(k[0].kopf, f.kopf);
    EXPECT_EQ(k[1].tiefe, 2);
    EXPECT_FLOAT_EQ(k[1].x, f.innen.x);
    EXPECT_FLOAT_EQ(k[1].y, f.innen.y);
    EXPECT_FLOAT_EQ(k[1].w, f.innen.w);
    EXPECT_FLOAT_EQ(k[1].h, f.innen.h);
  }
  // Below 48 square pixels a folder tile is not laid out.
  EXPECT_EQ(kacheln_legen(baum, 0, 6, 7.9f).size(), 1u);
}

TEST(Kacheln, KleineKinderImRestNichtZaehlendeGarNicht) {
  TestBaum b;
  b.datei(0, u"gross", 1'000'000);
  // The counted sizes add up to 1,000,000 + 50 * 10 = 1,000,500. One small file would get about
  // 0.1 square pixels, so all fifty share a single rest tile of about 5. The cloud file and the
  // hard link add neither a tile nor to the total.
  for (int i = 0; i < 50; ++i) b.datei(0, u"klein", 10);
  b.datei(0, u"wolke", 500'000, 0, CLOUD);
  b.datei(0, u"hart", 500'000, 0, HARTLINK);
  Baum baum = b.fertig();
  auto k = kacheln_legen(baum, 0, 100, 100);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0].id, 1u);
  EXPECT_TRUE(k[1].rest);
  // A rest tile stands for several children and carries the id of their parent.
  EXPECT_EQ(k[1].id, 0u);
  EXPECT_EQ(k[1].art, 0);
  EXPECT_NEAR(double(k[0].w) * k[0].h + double(k[1].w) * k[1].h, 10'000, 0.01);
  EXPECT_NEAR(double(k[1].w) * k[1].h, 10'000 * 500.0 / 1'000'500, 0.01);
}

TEST(Kacheln, NamenAbGroesseUndMitKopf) {
  TestBaum b;
  b.datei(0, u"d", 1);
  Baum baum = b.fertig();
  TestAnwendung t;
  baum_laden(t.app.zustand, std::move(baum));
  // The only file fills the whole area, so the requested size is also its tile size. A name needs
  // at least 46 x 28, and the two cases below miss one side by 0.1 each.
  auto namen = [&](double breite, double hoehe) {
    return t("kacheln", {{"id", 0}, {"breite", breite}, {"hoehe", hoehe}}).wert["namen"];
  };
  EXPECT_EQ(namen(46, 28), (nlohmann::json{{"1", "d"}}));
  EXPECT_EQ(namen(45.9, 28), nlohmann::json::object());
  EXPECT_EQ(namen(46, 27.9), nlohmann::json::object());
  EXPECT_EQ(t("kacheln", {{"id", 5}, {"breite", 100}, {"hoehe", 100}}).text, "\"weg\"");
  // Sizes beyond single precision answer no tiles, as sizes below 4 do.
  for (double riesig : {1e39, 1e308, -1e39})
    for (auto [breite, hoehe] : {std::pair{riesig, 100.0}, std::pair{100.0, riesig}})
      EXPECT_EQ(t("kacheln", {{"id", 0}, {"breite", breite}, {"hoehe", hoehe}}).text, R"({"kacheln":[],"namen":{}})")
          << breite << " x " << hoehe;
}

// A random tree: every tile lies inside its parent's inner area, the tiles of one parent fill
// it, their areas are proportional to their sizes, and depth never decreases along the list.
TEST(Kacheln, EigenschaftenAufZufallsbaum) {
  // The fixed seed repeats the same tree from run to run, so a failure can be reproduced.
  std::mt19937 zufall(7);
  TestBaum b;
  std::vector<uint32_t> ordner = {0};
  for (int i = 0; i < 3000; ++i) {
    uint32_t eltern = ordner[zufall() % ordner.size()];
    if (zufall() % 5 == 0)
      ordner.push_back(b.ordner(eltern, u"o"));
    else
      b.datei(eltern, u"d.mp4", 1 + zufall() % (zufall() % 3 == 0 ? 1'000'000 : 1000));
  }
  Baum baum = b.fertig();
  auto kacheln = kacheln_legen(baum, 0, 1280, 720);
  ASSERT_GT(kacheln.size(), 100u);

  // Inner areas by folder id. The area of the root is the whole request without a border; the
  // others are added when their folder tile comes up, which works because parents precede their
  // children in the list.
  std::map<uint32_t, Rechteck> innen = {{0, {0, 0, 1280, 720}}};
  std::map<uint32_t, double> gefuellt;
  std::map<uint32_t, std::vector<std::pair<double, double>>> flaeche_je_groesse;  // parent -> (area, size)
  uint16_t tiefe = 1;
  for (const Kachel& k : kacheln) {
    ASSERT_GE(k.tiefe, tiefe);
    tiefe = k.tiefe;
    // A rest tile already names its parent, while another tile's parent is looked up in the tree.
    uint32_t eltern = k.rest ? k.id : baum.knoten[k.id].eltern;
    ASSERT_TRUE(innen.count(eltern)) << "tile of an area that was never laid out";
    const Rechteck& r = innen[eltern];
    constexpr double EPS = 1e-3;
    EXPECT_GE(k.x, r.x - EPS);
    EXPECT_GE(k.y, r.y - EPS);
    EXPECT_LE(k.x + k.w, r.x + r.w + EPS);
    EXPECT_LE(k.y + k.h, r.y + r.h + EPS);
    // Rest tiles count towards filling the parent but not towards the proportions below, since the
    // size stored under their id is that of the whole parent.
    gefuellt[eltern] += double(k.w) * k.h;
    if (!k.rest) flaeche_je_groesse[eltern].emplace_back(double(k.w) * k.h, double(baum.knoten[k.id].groesse));
    if (k.ordner && double(k.w) * k.h >= 48) {
      double kopf = k.kopf ? 17 : 1;
      // This repeats the layout rule: from 48 square pixels on, and with at least 2 x 2 left
      // inside. A 3 x 20 tile has 60 square pixels but only 1 pixel of inner width, so it gets no
      // entry, and a child tile in it would fail the ASSERT_TRUE above.
      if (k.w - 2 >= 2 && k.h - kopf - 1 >= 2) innen[k.id] = {k.x + 1.0, k.y + kopf, k.w - 2.0, k.h - kopf - 1};
    }
  }
  for (const auto& [eltern, flaeche] : gefuellt)
    EXPECT_NEAR(flaeche, innen[eltern].w * innen[eltern].h, 1e-3 * innen[eltern].w * innen[eltern].h) << eltern;
  for (const auto& [eltern, paare] : flaeche_je_groesse) {
    // The first tile sets the area per byte for its parent; a list exists only once a pair was
    // added, so index 0 is valid.
    double verhaeltnis = paare[0].first / paare[0].second;
    for (auto [f, g] : paare) EXPECT_NEAR(f / g, verhaeltnis, 1e-4 * verhaeltnis) << eltern;
  }
}

TEST(Kacheln, HoechstensVierzigtausendFlacheEbenenZuerst) {
  TestBaum b;
  // 300 folders with 300 files each make 90,300 entries competing for KACHELN_HOECHSTENS tiles.
  for (int i = 0; i < 300; ++i) {
    uint32_t o = b.ordner(0, u"o");
    for (int j = 0; j < 300; ++j) b.datei(o, u"d", 100);
  }
  Baum baum = b.fertig();
  auto k = kacheln_legen(baum, 0, 1920, 1080);
  ASSERT_EQ(k.size(), KACHELN_HOECHSTENS);
  // The whole first level comes before the second, so the limit cuts off deeper tiles and not
  // folders of the first level.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(k[i].tiefe, 1);
  EXPECT_EQ(k.back().tiefe, 2);
}

TEST(Kacheln, AntwortIstGleichUndNamenSindTextGeordnet) {
  TestBaum b;
  // Sizes fall from 1000 to 881, close enough together that over a hundred tiles are large enough
  // for a name.
  for (int i = 0; i < 120; ++i) b.datei(0, u"d" + std::u16string(1, char16_t(u'a' + i % 26)), 1000 - i);
  TestAnwendung t;
  baum_laden(t.app.zustand, b.fertig());
  nlohmann::json args = {{"id", 0}, {"breite", 1920}, {"hoehe", 1080}};
  Ergebnis erste = t("kacheln", args), zweite = t("kacheln", args);
  EXPECT_EQ(erste.text, zweite.text);
  // ordered_json keeps the keys as they stand in the text; the plain json type would sort them
  // while parsing and hide a wrong order.
  auto geordnet = nlohmann::ordered_json::parse(erste.text);
  std::vector<std::string> schluessel;
  for (const auto& [s, w] : geordnet["namen"].items()) schluessel.push_back(s);
  ASSERT_GT(schluessel.size(), 100u);
  EXPECT_TRUE(std::is_sorted(schluessel.begin(), schluessel.end()));
  EXPECT_EQ(schluessel[0], "1");
  // Ids are compared as text, so "10" follows "1" and comes before "2".
  EXPECT_EQ(schluessel[1], "10");
  EXPECT_TRUE(erste.text.starts_with(R"({"kacheln":[{"art":)")) << erste.text.substr(0, 60);
  EXPECT_EQ(geordnet["kacheln"][0].dump().substr(0, 8), R"({"art":8)");
}

// The answer's text is what the general JSON writer makes of the tiles and their names: numbers
// as the shortest text of the double, keys in byte order, names with quotes, controls,
// surrogates and private-use characters escaped or replaced as everywhere, empty folders, files
// of no size and links among them.
TEST(Kacheln, AntworttextWieVomAllgemeinenSchreiber) {
  std::mt19937 zufall(11);
  // Random joining also puts the lone surrogate before or after the other pieces, where it must
  // not merge with its neighbour.
  const std::u16string stuecke[] = {u"a",      u"\"",     u"\\",     u"\x01", u"\n", u"\u00e4", u"\xd83d\xde00",
                                    u"\xd800", u"\ue000", u"\uf8ff", u".mp4"};
  TestBaum b;
  std::vector<uint32_t> ordner = {0};
  for (int i = 0; i < 3000; ++i) {
    const uint32_t eltern = ordner[zufall() % ordner.size()];
    std::u16string name;
    for (int n = 1 + int(zufall() % 4); n > 0; --n) name += stuecke[zufall() % std::size(stuecke)];
    const uint32_t wahl = zufall() % 12;  // a link, a folder, a file of no size, a hard link, a file
    if (wahl == 0)
      b.ordner(eltern, name, 0, VERWEIS);
    else if (wahl == 1)
      ordner.push_back(b.ordner(eltern, name));
    else
      b.datei(eltern, name, wahl == 2 ? 0 : 1 + zufall() % (zufall() % 3 == 0 ? 10'000'000 : 5000), 0,
              wahl == 3 ? HARTLINK : 0);
  }
  const Baum baum = b.fertig();
  TestAnwendung t;
  baum_laden(t.app.zustand, baum);
  size_t benannt = 0;
  for (auto [breite, hoehe] : {std::pair{1920.0f, 1080.0f}, std::pair{333.3f, 77.7f}, std::pair{64.0f, 41.0f}})
    for (uint32_t id : {0u, ordner[1], ordner[2], ordner.back()}) {
      JsonText erwartet;
      erwartet.objekt_anfang().schluessel("kacheln").liste_anfang();
      // Text keys give the order the answer needs, with "10" before "2"; integer keys would not.
      std::map<std::string, std::string> namen;
      for (const Kachel& k : kacheln_legen(baum, id, breite, hoehe)) {
        // The fields are written by hand in byte order of their keys. Widening to double decides
        // the digits: a float of 77.7 is written as 77.69999694824219.
        erwartet.objekt_anfang()
            .feld("art", uint64_t{k.art})
            .feld("h", double{k.h})
            .feld("id", k.id)
            .feld("kopf", k.kopf)
            .feld("ordner", k.ordner)
            .feld("rest", k.rest)
            .feld("tiefe", k.tiefe)
            .feld("w", double{k.w})
            .feld("x", double{k.x})
            .feld("y", double{k.y})
            .objekt_ende();
        // A header always brings a name; without one the tile needs 46 x 28. Rest tiles have no
        // name of their own.
        if (!k.rest && (k.kopf || (k.w >= 46 && k.h >= 28))) namen[std::to_string(k.id)] = knoten_name(baum, k.id);
      }
      erwartet.liste_ende().schluessel("namen").objekt_anfang();
      for (const auto& [schluessel, name] : namen) erwartet.feld(schluessel, name);
      benannt += namen.size();
      erwartet.objekt_ende().objekt_ende();
      EXPECT_EQ(t("kacheln", {{"id", id}, {"breite", breite}, {"hoehe", hoehe}}).text, erwartet.text())
          << id << " at " << breite << " x " << hoehe;
    }
  // Guards against the comparison passing on answers that hold hardly any names.
  EXPECT_GT(benannt, 100u);
}

}  // namespace
