#include "baum.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t anfuegen(Baum& baum, uint32_t eltern, std::u16string_view name, uint16_t flags = 0,
                  uint64_t groesse = 0, uint64_t zeit = 0) {
  Knoten werte;
  werte.eltern = eltern;
  werte.flags = flags;
  werte.groesse = groesse;
  werte.belegt = groesse;
  werte.zeit = zeit;
  return knoten_anfuegen(baum, werte, name);
}

std::vector<uint32_t> kinder(const Baum& baum, uint32_t id) {
  std::vector<uint32_t> ids;
  for (uint32_t k : kinder_von(baum, id)) ids.push_back(k);
  return ids;
}

TEST(BaumNeu, WurzelIstEinOrdnerOhneVerbindungen) {
  Baum baum = baum_neu("C:\\", true);
  ASSERT_EQ(baum.knoten.size(), 1u);
  const Knoten& w = baum.knoten[0];
  EXPECT_EQ(w.flags, ORDNER);
  EXPECT_EQ(w.name_laenge, 3);
  EXPECT_EQ(w.dateien, 0u);
  EXPECT_EQ(w.eltern, KEIN_KNOTEN);
  EXPECT_EQ(w.erstes_kind, KEIN_KNOTEN);
  EXPECT_EQ(w.naechstes, KEIN_KNOTEN);
  EXPECT_EQ(baum.wurzelpfad, u"C:\\");
  EXPECT_EQ(knoten_pfad(baum, 0), u"C:\\");
  EXPECT_EQ(knoten_pfad(baum, KEIN_KNOTEN), u"C:\\");
  EXPECT_EQ(knoten_name(baum, 0), "C:\\");
  EXPECT_TRUE(baum.aus_mft);
  EXPECT_EQ(baum.unlesbar, 0u);
}

TEST(BaumNeu, LangeWurzelWirdNurImPoolGekuerzt) {
  std::string wurzel = "D:\\" + std::string(70000 - 3, 'x');
  Baum baum = baum_neu(wurzel, false);
  EXPECT_EQ(baum.knoten[0].name_laenge, 65535);
  EXPECT_EQ(baum.namenspool.size(), 65535u);
  EXPECT_EQ(baum.wurzelpfad.size(), 70000u);
  uint32_t a = anfuegen(baum, 0, u"a");
  EXPECT_EQ(knoten_pfad(baum, a).size(), 70002u);
  EXPECT_EQ(knoten_pfad_text(baum, a), wurzel + "\\a");
}

TEST(KnotenAnfuegen, SetztNameVerbindungenUndDateizahl) {
  Baum baum = baum_neu("D:\\x", false);
  Knoten werte;
  werte.eltern = 0;
  werte.erstes_kind = 7;  // ignored: links start empty
  werte.naechstes = 9;
  werte.dateien = 42;  // ignored: 1 for a file, 0 for a folder
  werte.art = 3;
  werte.schutz = 4;
  werte.groesse = 10;
  werte.flags = VERSTECKT;
  uint32_t datei = knoten_anfuegen(baum, werte, u"f.txt");
  werte.flags = ORDNER;
  uint32_t ordner = knoten_anfuegen(baum, werte, u"sub");
  std::u16string lang(70000, u'n');
  werte.eltern = ordner;
  werte.flags = 0;
  uint32_t langer = knoten_anfuegen(baum, werte, lang);

  const Knoten& d = baum.knoten[datei];
  EXPECT_EQ(datei, 1u);
  EXPECT_EQ(d.erstes_kind, KEIN_KNOTEN);
  EXPECT_EQ(d.naechstes, KEIN_KNOTEN);
  EXPECT_EQ(d.dateien, 1u);
  EXPECT_EQ(d.art, 0);
  EXPECT_EQ(d.schutz, 0);
  EXPECT_EQ(d.groesse, 10u);
  EXPECT_EQ(d.flags, VERSTECKT);
  EXPECT_EQ(d.name_start, 4u);
  EXPECT_EQ(knoten_name(baum, datei), "f.txt");
  EXPECT_EQ(baum.knoten[ordner].dateien, 0u);
  EXPECT_EQ(baum.knoten[langer].name_laenge, 65535);
  EXPECT_EQ(baum.namenspool.size(), 4u + 5 + 3 + 65535);
}

TEST(KnotenPfad, Backslashes) {
  Baum c = baum_neu("C:\\", false);
  uint32_t windows = anfuegen(c, 0, u"Windows", ORDNER);
  uint32_t leer = anfuegen(c, 0, u"", ORDNER);
  uint32_t unter_leer = anfuegen(c, leer, u"k");
  EXPECT_EQ(knoten_pfad(c, windows), u"C:\\Windows");
  EXPECT_EQ(knoten_pfad(c, leer), u"C:\\");
  EXPECT_EQ(knoten_pfad(c, unter_leer), u"C:\\k");

  Baum d = baum_neu("D:\\x", false);
  uint32_t a = anfuegen(d, 0, u"a", ORDNER);
  uint32_t b = anfuegen(d, a, u"b");
  uint32_t leer_d = anfuegen(d, a, u"", ORDNER);
  uint32_t unter = anfuegen(d, leer_d, u"c");
  EXPECT_EQ(knoten_pfad(d, b), u"D:\\x\\a\\b");
  EXPECT_EQ(knoten_pfad(d, leer_d), u"D:\\x\\a\\");
  EXPECT_EQ(knoten_pfad(d, unter), u"D:\\x\\a\\c");
}

TEST(Utf16, VerlustbehaftetesDekodieren) {
  struct Fall {
    std::u16string units;
    std::string text;
  } faelle[] = {
      {u"", ""},
      {u"abc", "abc"},
      {{0xD800, u'a'}, "\xEF\xBF\xBD" "a"},
      {{u'a', 0xDC00}, "a\xEF\xBF\xBD"},
      {{0xDBFF}, "\xEF\xBF\xBD"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {u"\u00e4\u212a", "\xC3\xA4\xE2\x84\xAA"},
  };
  for (const Fall& f : faelle) {
    EXPECT_EQ(utf16_zu_text(f.units), f.text);
  }
  EXPECT_EQ(text_zu_utf16(""), u"");
  EXPECT_EQ(text_zu_utf16("\xF0\x9F\x98\x80 x"), (std::u16string{0xD83D, 0xDE00, u' ', u'x'}));

  Baum baum = baum_neu("C:\\", false);
  uint32_t id = anfuegen(baum, 0, std::u16string{0xD800, u'a'});
  EXPECT_EQ(knoten_name(baum, id), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(knoten_pfad_text(baum, id), "C:\\\xEF\xBF\xBD" "a");
}

TEST(NachGroesseSortieren, GroessteZuerstGleicheNachId) {
  std::vector<Knoten> tabelle(12);
  tabelle[7].groesse = 10;
  tabelle[3].groesse = 10;
  tabelle[5].groesse = 20;
  std::vector<uint32_t> ids = {7, 3, 5};
  nach_groesse_sortieren(ids, tabelle);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 3, 7}));

  // Entries that count nothing sort as 0 bytes, ties by id.
  tabelle[8] = Knoten{.groesse = 1000, .flags = VERWEIS};
  tabelle[9] = Knoten{.groesse = 2000, .flags = CLOUD};
  tabelle[10] = Knoten{.groesse = 3000, .flags = HARTLINK};
  tabelle[11].groesse = 1;
  tabelle[2].groesse = 0;
  ids = {10, 9, 8, 11, 2, 5};
  nach_groesse_sortieren(ids, tabelle);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 11, 2, 8, 9, 10}));
}

TEST(KinderVon, OhneKinderLeer) {
  Baum baum = baum_neu("C:\\", false);
  uint32_t datei = anfuegen(baum, 0, u"f");
  uint32_t ordner = anfuegen(baum, 0, u"o", ORDNER);
  EXPECT_TRUE(kinder(baum, datei).empty());
  EXPECT_TRUE(kinder(baum, ordner).empty());
  EXPECT_TRUE(kinder(baum, 99).empty());
}

}  // namespace
