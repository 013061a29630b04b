/*
 * Builds small trees by hand or at random, finishes them, and checks names, paths, text
 * conversion, sums, sibling order and protection reasons. A tree starts with a root from baum_neu;
 * entries are then appended parent first, and a finishing call fills in the results that are
 * compared. The hand-made trees pin down single rules with known numbers. The random ones are
 * compared with a slow recomputation from the raw tree, or with a second finishing routine that
 * gets the same entries with child ranges already noted. Seeds are fixed and one generator is
 * handed on by reference, so successive trees in a test differ.
 */
#include "baum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "schutz.h"
#include "schutz_hilfen.h"
#include "typen.h"

namespace {

// Sets belegt to the same value as groesse. A test that needs the two to differ has to overwrite
// belegt through the returned id, as the random tree builders do. The parent must already be in
// the tree.
uint32_t anfuegen(Baum& baum, uint32_t eltern, std::u16string_view name, uint16_t flags = 0, uint64_t groesse = 0,
                  uint64_t zeit = 0) {
  Knoten werte;
  werte.eltern = eltern;
  werte.flags = flags;
  werte.groesse = groesse;
  werte.belegt = groesse;
  werte.zeit = zeit;
  return knoten_anfuegen(baum, werte, name);
}

// Follows the child list in its stored order, so comparing the returned vector also checks the
// sibling order.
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

// The pool keeps 65535 units of the root name while wurzelpfad keeps the full 70000. Paths have to
// start from wurzelpfad: 70000 units, one backslash and "a" give 70002.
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
  // Like the links, these two are not taken over from the caller. They read 0 after appending,
  // until finishing fills them in.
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
  // Names lie back to back in the pool. The root "D:\x" takes units 0 to 3, so the first appended
  // name starts at 4.
  EXPECT_EQ(d.name_start, 4u);
  EXPECT_EQ(knoten_name(baum, datei), "f.txt");
  EXPECT_EQ(baum.knoten[ordner].dateien, 0u);
  EXPECT_EQ(baum.knoten[langer].name_laenge, 65535);
  // Root, "f.txt", "sub" and the long name after it was cut from 70000 units to 65535.
  EXPECT_EQ(baum.namenspool.size(), 4u + 5 + 3 + 65535);
}

TEST(KnotenAnfuegen, ElternMussVorherDaSein) {
  Baum baum = baum_neu("C:\\", false);
  Knoten werte;
  werte.eltern = 1;  // the id the new entry itself would get
  // A death test runs its statement in a child process, so this tree still holds just the root
  // when the second check starts.
  EXPECT_DEATH(knoten_anfuegen(baum, werte, u"x"), "before its parent");
  werte.eltern = KEIN_KNOTEN;
  EXPECT_DEATH(knoten_anfuegen(baum, werte, u"x"), "before its parent");
}

// A backslash is put between two parts unless the path so far already ends in one. "C:\" therefore
// gains none, and a folder with an empty name gives "D:\x\a\", to which the child "c" is added
// without a second backslash.
TEST(KnotenPfad, Rueckstriche) {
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
      {{0xD800, u'a'}, "\uFFFDa"},
      {{u'a', 0xDC00}, "a\xEF\xBF\xBD"},
      {{0xDBFF}, "\xEF\xBF\xBD"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {u"\u00e4\u212a", "\xC3\xA4\xE2\x84\xAA"},
  };
  // A lone surrogate, high or low, turns into one U+FFFD and the units around it survive. A proper
  // pair such as D83D DE00 becomes one four-byte sequence.
  for (const Fall& f : faelle) {
    EXPECT_EQ(utf16_zu_text(f.units), f.text);
  }
  EXPECT_EQ(text_zu_utf16(""), u"");
  EXPECT_EQ(text_zu_utf16("\xF0\x9F\x98\x80 x"), (std::u16string{0xD83D, 0xDE00, u' ', u'x'}));
  // One U+FFFD for each maximal ill-formed subsequence.
  struct Ungueltig {
    std::string text;
    std::u16string units;
  } ungueltige[] = {
      {"a\377b", u"a\uFFFDb"},       {"\xE2\x82", u"\uFFFD"},
      {"\xE2\x82x", u"\uFFFDx"},     {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"}, {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  // The cut-off E2 82 is one valid beginning and gives one U+FFFD. ED A0 80 would encode a
  // surrogate, so A0 may not follow ED and each of the three bytes is replaced separately; F4 90
  // lies beyond U+10FFFF and gives four in the same way. The octal \377 is needed because \xFFb
  // would read the b as a further hex digit.
  for (const Ungueltig& f : ungueltige) EXPECT_EQ(text_zu_utf16(f.text), f.units) << f.text;

  Baum baum = baum_neu("C:\\", false);
  uint32_t id = anfuegen(baum, 0, std::u16string{0xD800, u'a'});
  EXPECT_EQ(knoten_name(baum, id), "\uFFFDa");
  EXPECT_EQ(knoten_pfad_text(baum, id), "C:\\\uFFFDa");
}

TEST(NachGroesseSortieren, GroessteZuerstGleicheNachId) {
  Knotentabelle tabelle(12, Knoten{});
  tabelle[7].groesse = 10;
  tabelle[3].groesse = 10;
  tabelle[5].groesse = 20;
  std::vector<uint32_t> ids = {7, 3, 5};
  // Sorts ids, not entries: the table is looked up by id and stays as it is. Sizes 10, 10 and 20
  // for ids 7, 3 and 5 give 5 first, then 3 before 7 because the lower id wins a tie.
  nach_groesse_sortieren(ids, tabelle);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 3, 7}));

  // Entries that count nothing sort as 0 bytes, ties by id.
  tabelle[8] = Knoten{.groesse = 1000, .flags = VERWEIS};
  tabelle[9] = Knoten{.groesse = 2000, .flags = CLOUD};
  tabelle[10] = Knoten{.groesse = 3000, .flags = HARTLINK};
  tabelle[11].groesse = 1;
  tabelle[2].groesse = 0;
  // Effective sizes are 20 for id 5, 1 for id 11 and 0 for the other four. Ids 8, 9 and 10
  // therefore line up behind id 2 by id, although their recorded sizes are the largest in the
  // table.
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
  // The tree has three entries, so 99 is past the end of the table; such an id gives an empty list
  // too.
  EXPECT_TRUE(kinder(baum, 99).empty());
}

// Finishing.

// Appends a path of folders below `von`, one per backslash-separated part; returns the last.
uint32_t ordnerpfad(Baum& baum, uint32_t von, std::u16string_view teile) {
  size_t anfang = 0;
  // The last part has no backslash after it, so ende is clamped to the length and anfang moves one
  // past it, which ends the loop. For "Users\Nutzer" ende is 5, then 12, and anfang goes 0, 6, 13.
  // Because of the <=, an empty path still appends one folder with an empty name.
  while (anfang <= teile.size()) {
    size_t ende = std::min(teile.find(u'\\', anfang), teile.size());
    // Appends without looking for an existing folder of that name, so two calls with the same
    // beginning make two separate chains.
    von = anfuegen(baum, von, teile.substr(anfang, ende - anfang), ORDNER);
    anfang = ende + 1;
  }
  return von;
}

// Compares the full path of one entry after another, so among entries with equal paths the lowest
// id is found. A missing path fails the test but returns the root, which keeps the caller's
// indexing valid.
uint32_t suchen(const Baum& baum, std::string_view pfad) {
  for (uint32_t id = 0; id < baum.knoten.size(); ++id)
    if (knoten_pfad_text(baum, id) == pfad) return id;
  ADD_FAILURE() << "no entry " << pfad;
  return 0;
}

TEST(BaumAbschliessen, NurDieWurzel) {
  Schutzliste liste = uebliche_schutzliste();
  Baum baum = baum_neu("C:\\", false);
  baum_abschliessen(baum, liste);
  const Knoten& w = baum.knoten[0];
  EXPECT_EQ(w.erstes_kind, KEIN_KNOTEN);
  EXPECT_EQ(w.naechstes, KEIN_KNOTEN);
  EXPECT_EQ(w.groesse, 0u);
  EXPECT_EQ(w.dateien, 0u);
  EXPECT_EQ(w.schutz, SCHUTZ_GRUNDORDNER);
  // Equal to ORDNER alone, so the root's own reason does not set ENTHAELT; that flag speaks about
  // entries below.
  EXPECT_EQ(w.flags, ORDNER);
  EXPECT_EQ(w.art, 0);
}

TEST(BaumAbschliessen, SummenArtenUndReihenfolge) {
  Baum baum = baum_neu("D:\\Daten", false);
  uint32_t ordner = anfuegen(baum, 0, u"ordner", ORDNER, 7, 50);          // 1
  uint32_t gross = anfuegen(baum, ordner, u"a.mp4", 0, 10, 100);          // 2
  uint32_t klein = anfuegen(baum, ordner, u"b.txt", 0, 5, 300);           // 3
  uint32_t gleich = anfuegen(baum, ordner, u"c", 0, 10, 200);             // 4
  uint32_t verweis = anfuegen(baum, ordner, u"v.exe", VERWEIS, 50, 400);  // 5
  uint32_t wolke = anfuegen(baum, 0, u"wolke.zip", CLOUD, 1ull << 30, 0);
  uint32_t byte = anfuegen(baum, 0, u"ein.byte", 0, 1, 0);
  uint32_t hart = anfuegen(baum, 0, u"hart", HARTLINK, 1000, 0);
  uint32_t leerer = anfuegen(baum, 0, u"leer", ORDNER, 0, 0);
  baum_abschliessen(baum, Schutzliste{});

  const Knoten& o = baum.knoten[ordner];
  // The folder's own 7 bytes count as well. The link's 50 do not, yet it still counts as a file
  // and its time of 400 is the newest, so both show up in dateien and zeit.
  EXPECT_EQ(o.groesse, 7u + 10 + 5 + 10);
  EXPECT_EQ(o.belegt, 7u + 10 + 5 + 10);
  EXPECT_EQ(o.dateien, 4u);
  EXPECT_EQ(o.zeit, 400u);
  EXPECT_EQ(kinder(baum, ordner), (std::vector<uint32_t>{gross, gleich, klein, verweis}));
  // Sizes are 32 for the folder and 1 for the small file. The cloud file, the hard link and the
  // empty folder weigh 0 and follow by id.
  EXPECT_EQ(kinder(baum, 0), (std::vector<uint32_t>{ordner, byte, wolke, hart, leerer}));
  // 32 from the folder plus 1 from the small file; the cloud file and the hard link add nothing
  // here but are among the 7 files.
  EXPECT_EQ(baum.knoten[0].groesse, 33u);
  EXPECT_EQ(baum.knoten[0].dateien, 7u);
  EXPECT_EQ(baum.knoten[0].zeit, 400u);
  EXPECT_TRUE(kinder(baum, leerer).empty());

  EXPECT_EQ(baum.knoten[gross].art, ART_VIDEO);
  EXPECT_EQ(baum.knoten[klein].art, ART_DOKUMENT);
  EXPECT_EQ(baum.knoten[gleich].art, ART_SONST);
  EXPECT_EQ(baum.knoten[verweis].art, ART_PROGRAMM);  // links and cloud files keep their kind
  EXPECT_EQ(baum.knoten[wolke].art, ART_ARCHIV);
  EXPECT_EQ(o.art, 0);
  EXPECT_EQ(baum.knoten[0].schutz, 0);
  for (const Knoten& k : baum.knoten) EXPECT_FALSE(k.flags & ENTHAELT);
}

TEST(BaumAbschliessen, GrundDerWurzel) {
  Schutzliste liste = uebliche_schutzliste();
  struct Fall {
    const char* wurzel;
    uint8_t code;
  } faelle[] = {
      {"C:\\", SCHUTZ_GRUNDORDNER},
      {"C:", SCHUTZ_GRUNDORDNER},
      {"C:\\Windows\\System32", SCHUTZ_WINDOWS},
      {"D:\\Daten", 0},
      {"C:\\Users\\Nutzer\\Projekte", 0},
      {"C:\\Users\\Nutzer", SCHUTZ_GRUNDORDNER},
      {"C:\\Users\\Nutzer\\AppData\\Local\\Zubrel\\x", SCHUTZ_ZUBREL},
      {"E:\\Spiele\\steamapps\\common", SCHUTZ_SPIEL},
      {"\\\\?\\C:\\Program Files\\", SCHUTZ_PROGRAMM},
      {"", 0},
  };
  for (const Fall& f : faelle) {
    Baum baum = baum_neu(f.wurzel, false);
    uint32_t kind = anfuegen(baum, 0, u"kind", ORDNER);
    baum_abschliessen(baum, liste);
    EXPECT_EQ(baum.knoten[0].schutz, f.code) << f.wurzel;
    // SCHUTZ_GRUNDORDNER covers just the folder itself, while the other reasons in the table pass
    // to what lies below. For roots that pass nothing on, the child is not checked here.
    bool erbt = f.code != 0 && f.code != SCHUTZ_GRUNDORDNER;
    if (erbt) {
      EXPECT_EQ(baum.knoten[kind].schutz, f.code) << f.wurzel;
    }
  }
}

TEST(BaumAbschliessen, GruendeBeimLaufwerk) {
  Schutzliste liste = uebliche_schutzliste();
  Baum baum = baum_neu("C:\\", false);
  anfuegen(baum, 0, u"pagefile.sys");
  anfuegen(baum, 0, u"Notiz.txt");
  uint32_t nutzer = ordnerpfad(baum, 0, u"Users\\Nutzer");
  anfuegen(baum, nutzer, u"NTUSER.DAT");
  anfuegen(baum, nutzer, u"Notes.txt");
  uint32_t projekt = ordnerpfad(baum, nutzer, u"Projekte\\alt");
  // The file is recognised by its name at a depth where its folders have no reason. It marks both
  // Projekte and alt with ENTHAELT while their own schutz stays 0.
  anfuegen(baum, projekt, u"UsrClass.dat.LOG1");
  uint32_t ms = ordnerpfad(baum, nutzer, u"AppData\\Local\\Microsoft");
  uint32_t tief = ordnerpfad(baum, ms, u"Windows\\x");
  // Inheritance comes before the file's own name: below Microsoft this file is expected to carry
  // SCHUTZ_WINDOWS, not the SCHUTZ_SYSTEM that NTUSER.DAT gets in the user folder.
  anfuegen(baum, tief, u"ntuser.ini");
  anfuegen(baum, tief, u"a.txt");
  ordnerpfad(baum, 0, u"$Recycle.Bin\\S-1-5");
  // "Users" has a reason directly below the drive but none here, so the place counts and not just
  // the name.
  ordnerpfad(baum, 0, u"Daten\\Users");
  // Makes a second folder named Daten. Looking up "C:\Daten" finds the earlier one, and neither is
  // expected to be marked.
  uint32_t links = ordnerpfad(baum, 0, u"Daten\\Links");
  anfuegen(baum, links, u"ziel", VERWEIS | ORDNER);
  baum_abschliessen(baum, liste);

  struct Fall {
    const char* pfad;
    uint8_t schutz;
    bool enthaelt;
  } faelle[] = {
      {"C:\\", SCHUTZ_GRUNDORDNER, true},
      {"C:\\pagefile.sys", SCHUTZ_SYSTEM, false},
      {"C:\\Notiz.txt", 0, false},
      {"C:\\Users", SCHUTZ_GRUNDORDNER, true},
      {"C:\\Users\\Nutzer", SCHUTZ_GRUNDORDNER, true},
      {"C:\\Users\\Nutzer\\NTUSER.DAT", SCHUTZ_SYSTEM, false},
      {"C:\\Users\\Nutzer\\Notes.txt", 0, false},
      {"C:\\Users\\Nutzer\\Projekte", 0, true},
      {"C:\\Users\\Nutzer\\Projekte\\alt", 0, true},
      {"C:\\Users\\Nutzer\\Projekte\\alt\\UsrClass.dat.LOG1", SCHUTZ_SYSTEM, false},
      {"C:\\Users\\Nutzer\\AppData", SCHUTZ_GRUNDORDNER, true},
      {"C:\\Users\\Nutzer\\AppData\\Local", SCHUTZ_GRUNDORDNER, true},
      {"C:\\Users\\Nutzer\\AppData\\Local\\Microsoft", SCHUTZ_WINDOWS, true},
      {"C:\\Users\\Nutzer\\AppData\\Local\\Microsoft\\Windows\\x", SCHUTZ_WINDOWS, true},
      {"C:\\Users\\Nutzer\\AppData\\Local\\Microsoft\\Windows\\x\\ntuser.ini", SCHUTZ_WINDOWS, false},
      {"C:\\Users\\Nutzer\\AppData\\Local\\Microsoft\\Windows\\x\\a.txt", SCHUTZ_WINDOWS, false},
      {"C:\\$Recycle.Bin", SCHUTZ_SYSTEM, true},
      {"C:\\$Recycle.Bin\\S-1-5", SCHUTZ_SYSTEM, false},
      {"C:\\Daten", 0, false},
      {"C:\\Daten\\Users", 0, false},
      {"C:\\Daten\\Links", 0, false},  // a link without a reason marks nothing
      {"C:\\Daten\\Links\\ziel", 0, false},
  };
  for (const Fall& f : faelle) {
    const Knoten& k = baum.knoten[suchen(baum, f.pfad)];
    EXPECT_EQ(k.schutz, f.schutz) << f.pfad;
    EXPECT_EQ(bool(k.flags & ENTHAELT), f.enthaelt) << f.pfad;
  }
  // knoten_schutz goes beyond the stored code. A link without a reason reports SCHUTZ_VERWEIS, and
  // Projekte, whose own code is 0, reports the SCHUTZ_SYSTEM of the file below it. The folder
  // Links stays free because the link's stored code is 0.
  EXPECT_EQ(knoten_schutz(baum.knoten, suchen(baum, "C:\\Daten\\Links\\ziel")), SCHUTZ_VERWEIS);
  EXPECT_EQ(knoten_schutz(baum.knoten, suchen(baum, "C:\\Daten\\Links")), SCHUTZ_FREI);
  EXPECT_EQ(knoten_schutz(baum.knoten, suchen(baum, "C:\\Users\\Nutzer\\Projekte")), SCHUTZ_SYSTEM);
}

TEST(BaumAbschliessen, BibliothekenUndTiefe) {
  // schwelle 6 from the usual profile; nothing above these folders is protected.
  Schutzliste liste = uebliche_schutzliste();
  // The names below are placed on both sides of this limit: steamapps is the third folder under
  // the root in one chain and the eighth in another, WindowsApps the seventh. If the limit in the
  // profile changes, the chains must be adjusted to keep that.
  ASSERT_EQ(liste.max_tiefe, 6u);
  Baum baum = baum_neu("D:\\", false);
  uint32_t flach = ordnerpfad(baum, 0, u"Games\\SteamLibrary\\steamapps");
  uint32_t tief = ordnerpfad(baum, 0, u"a\\b\\c\\d\\e\\f\\g\\SteamApps");
  uint32_t apps = ordnerpfad(baum, 0, u"a\\b\\c\\d\\e\\f\\WindowsApps");
  uint32_t datei = anfuegen(baum, ordnerpfad(baum, 0, u"a\\b\\c\\d\\e\\f\\g"), u"steamapps");
  baum_abschliessen(baum, liste);
  EXPECT_EQ(baum.knoten[flach].schutz, SCHUTZ_SPIEL);
  EXPECT_EQ(baum.knoten[tief].schutz, SCHUTZ_SPIEL);
  EXPECT_EQ(baum.knoten[apps].schutz, SCHUTZ_PROGRAMM);
  EXPECT_EQ(baum.knoten[datei].schutz, 0);  // files only by their own rules
}

TEST(BaumAbschliessen, TiefeUeber255) {
  Schutzliste liste = uebliche_schutzliste();
  Baum baum = baum_neu("D:\\", false);
  uint32_t unten = 0;
  // Each folder becomes the parent of the next, giving ids 1 to 300. That is deeper than an 8-bit
  // depth could count, and the names at the bottom must still be recognised.
  for (int i = 0; i < 300; ++i) unten = anfuegen(baum, unten, u"d", ORDNER);
  uint32_t spiele = anfuegen(baum, unten, u"SteamApps", ORDNER);
  uint32_t hive = anfuegen(baum, unten, u"NTUSER.DAT");
  uint32_t datei = anfuegen(baum, spiele, u"x.pak", 0, 5);
  baum_abschliessen(baum, liste);
  EXPECT_EQ(baum.knoten[spiele].schutz, SCHUTZ_SPIEL);
  EXPECT_EQ(baum.knoten[hive].schutz, SCHUTZ_SYSTEM);
  EXPECT_EQ(baum.knoten[datei].schutz, SCHUTZ_SPIEL);
  EXPECT_EQ(baum.knoten[datei].art, ART_PROGRAMM);
  EXPECT_EQ(baum.knoten[0].groesse, 5u);
  EXPECT_TRUE(baum.knoten[0].flags & ENTHAELT);
  EXPECT_EQ(knoten_schutz(baum.knoten, 1), SCHUTZ_SPIEL);  // the larger sibling comes first
}

TEST(BaumAbschliessen, LeereListe) {
  // The clean-up scans: only the tables apply.
  Baum baum = baum_neu("C:\\", false);
  uint32_t windows = ordnerpfad(baum, 0, u"Windows");
  uint32_t seite = anfuegen(baum, 0, u"pagefile.sys");
  uint32_t spiele = ordnerpfad(baum, windows, u"steamapps");
  baum_abschliessen(baum, Schutzliste{});
  EXPECT_EQ(baum.knoten[0].schutz, SCHUTZ_GRUNDORDNER);
  // The reason for this folder comes from the list, so it has none here. That is why steamapps
  // below shows its own SCHUTZ_SPIEL instead of an inherited code.
  EXPECT_EQ(baum.knoten[windows].schutz, 0);
  EXPECT_EQ(baum.knoten[seite].schutz, SCHUTZ_SYSTEM);
  EXPECT_EQ(baum.knoten[spiele].schutz, SCHUTZ_SPIEL);
  EXPECT_TRUE(baum.knoten[windows].flags & ENTHAELT);
}

// Random trees against a direct recomputation of every result of finishing.
Baum zufallsbaum(std::mt19937& zufall, const char* wurzel, size_t anzahl) {
  // Mixes names that protection rules react to with ordinary ones, so random placement puts them
  // in matching and non-matching spots.
  static const std::u16string namen[] = {u"Users",
                                         u"Nutzer",
                                         u"AppData",
                                         u"Local",
                                         u"Roaming",
                                         u"Microsoft",
                                         u"Windows",
                                         u"Program Files",
                                         u"SteamApps",
                                         u"WindowsApps",
                                         u"pagefile.sys",
                                         u"NTUSER.DAT",
                                         u"UsrClass.dat",
                                         u"$Extend",
                                         u"Default",
                                         u"x.mp4",
                                         u"setup.exe",
                                         u"Daten",
                                         u"\u00C4rger",
                                         u"a",
                                         u"b",
                                         u"c",
                                         u"Zubrel",
                                         u"Saved Games"};
  Baum baum = baum_neu(wurzel, false);
  std::vector<uint32_t> ordner = {0};
  ordnerpfad(baum, 0, u"Users\\Nutzer\\AppData\\Local\\Microsoft");
  // Takes over all ids so far as possible parents. This works because nothing but folders has been
  // appended yet, so it must run before the random files are added.
  for (uint32_t id = 1; id < baum.knoten.size(); ++id) ordner.push_back(id);
  const uint16_t flag_wahl[] = {0, 0, 0, 0, VERWEIS, CLOUD, HARTLINK, VERSTECKT};
  while (baum.knoten.size() < anzahl) {
    // Prefer recent folders so the tree gets deep.
    uint32_t eltern = ordner[zufall() % 3 == 0 ? zufall() % ordner.size()
                                               : ordner.size() - 1 - zufall() % std::min<size_t>(ordner.size(), 8)];
    bool ist_ordner = zufall() % 3 == 0;
    uint16_t flags = flag_wahl[zufall() % std::size(flag_wahl)] | (ist_ordner ? ORDNER : 0);
    uint32_t id =
        anfuegen(baum, eltern, namen[zufall() % std::size(namen)], flags, zufall() % 4 * 100, zufall() % 1000);
    // Replaces the copy of groesse with 0 to 4, so that a mix-up of the two sums would show.
    baum.knoten[id].belegt = zufall() % 5;
    if (ist_ordner) ordner.push_back(id);
  }
  return baum;
}

// Finishes a copy and works out the expected values from the untouched raw tree with plain
// recursion. The assertions return from this function alone, so it has to return void, and the
// caller goes on with the next tree.
void mit_nachrechnung_vergleichen(const Baum& roh, const Schutzliste& liste) {
  Baum baum = roh;
  baum_abschliessen(baum, liste);
  const size_t n = baum.knoten.size();
  std::vector<std::vector<uint32_t>> kinder_liste(n);
  // Goes by the parent field and not by the links under test. Ids rise, so each list is in
  // ascending order.
  for (uint32_t id = 1; id < n; ++id) kinder_liste[roh.knoten[id].eltern].push_back(id);

  std::function<void(uint32_t, uint64_t&, uint64_t&, uint32_t&, uint64_t&)> summe =
      [&](uint32_t id, uint64_t& g, uint64_t& b, uint32_t& d, uint64_t& z) {
        g = roh.knoten[id].groesse, b = roh.knoten[id].belegt, d = roh.knoten[id].dateien, z = roh.knoten[id].zeit;
        for (uint32_t c : kinder_liste[id]) {
          uint64_t cg, cb, cz;
          uint32_t cd;
          summe(c, cg, cb, cd, cz);
          // Tests the child's flags, not those of the entry being summed. A link thus keeps its
          // own size while its parent leaves it out; file count and time are added regardless.
          if (!(roh.knoten[c].flags & ZAEHLT_NICHTS)) g += cg, b += cb;
          d += cd;
          z = std::max(z, cz);
        }
      };

  std::vector<uint8_t> grund(n);
  auto erbt = [](uint8_t c) { return c != 0 && c != SCHUTZ_GRUNDORDNER && c != SCHUTZ_VERWEIS; };
  // Parents have smaller ids than their children, so grund of the parent is settled when a child
  // needs it. The order of the branches below is the rule itself: inherited reason, folder path,
  // hive file name, then files directly on the drive.
  for (uint32_t id = 0; id < n; ++id) {
    const Knoten& k = baum.knoten[id];
    std::string pfad = knoten_pfad_text(baum, id);
    std::string form = schutz_normalisieren(pfad);
    size_t segmente = 1 + std::count(form.begin(), form.end(), '\\');
    std::string name = klein_schreiben(knoten_name(baum, id));
    if (id == 0) {
      grund[id] = k.schutz;  // checked by GrundDerWurzel
    } else if (erbt(grund[k.eltern])) {
      grund[id] = grund[k.eltern];
    } else if (k.flags & ORDNER) {
      grund[id] = pfad_schutz(liste, pfad);
    } else if (name.starts_with("ntuser.") || name.starts_with("usrclass.dat")) {
      grund[id] = SCHUTZ_SYSTEM;
    } else {
      // Two segments mean a file directly below the drive, such as "C:\pagefile.sys". With the
      // root "C:\Users" even a direct child has three, so its path is not looked up.
      grund[id] = segmente == 2 ? pfad_schutz(liste, pfad) : 0;
    }
    ASSERT_EQ(k.schutz, grund[id]) << pfad;
    ASSERT_EQ(k.art, (k.flags & ORDNER) ? 0 : datei_art(knoten_name(baum, id))) << pfad;

    uint64_t g, b, z;
    uint32_t d;
    summe(id, g, b, d, z);
    ASSERT_EQ(k.groesse, g) << pfad;
    ASSERT_EQ(k.belegt, b) << pfad;
    ASSERT_EQ(k.dateien, d) << pfad;
    ASSERT_EQ(k.zeit, z) << pfad;

    std::vector<uint32_t> erwartet = kinder_liste[id];
    // Compares finished sizes, because the order of folders depends on their sums. The id decides
    // ties, which are frequent with so few distinct sizes.
    std::sort(erwartet.begin(), erwartet.end(), [&](uint32_t a, uint32_t b) {
      return wirksame_groesse(baum.knoten[a]) != wirksame_groesse(baum.knoten[b])
                 ? wirksame_groesse(baum.knoten[a]) > wirksame_groesse(baum.knoten[b])
                 : a < b;
    });
    ASSERT_EQ(kinder(baum, id), erwartet) << pfad;
  }
  EXPECT_EQ(baum.knoten[0].naechstes, KEIN_KNOTEN);

  // ENTHAELT exactly where something below has a reason.
  std::function<bool(uint32_t)> unten_geschuetzt = [&](uint32_t id) {
    // Looks at descendants and leaves out the entry's own reason, matching what ENTHAELT stands
    // for.
    for (uint32_t c : kinder_liste[id])
      if (baum.knoten[c].schutz != 0 || unten_geschuetzt(c)) return true;
    return false;
  };
  for (uint32_t id = 0; id < n; ++id)
    ASSERT_EQ(bool(baum.knoten[id].flags & ENTHAELT), unten_geschuetzt(id)) << knoten_pfad_text(baum, id);

  // The one sort of all ids gives the same lists.
  std::vector<uint32_t> alle(n - 1), aneinander;
  for (uint32_t id = 1; id < n; ++id) alle[id - 1] = id;
  // Sorting the ids of the whole tree at once must group them by ascending parent id and order
  // each group like its child list. The root is left out because it has no siblings.
  geschwister_sortieren(alle, baum.knoten);
  for (uint32_t id = 0; id < n; ++id)
    for (uint32_t c : kinder_von(baum, id)) aneinander.push_back(c);
  EXPECT_EQ(alle, aneinander);
}

TEST(BaumAbschliessen, ZufallsbaeumeGegenNachrechnung) {
  Schutzliste liste = uebliche_schutzliste();
  std::mt19937 zufall(42);
  for (const char* wurzel : {"C:\\", "C:\\Users", "D:\\Daten", "C:\\Windows"}) {
    for (int runde = 0; runde < 5; ++runde) {
      SCOPED_TRACE(std::string(wurzel) + " Runde " + std::to_string(runde));
      mit_nachrechnung_vergleichen(zufallsbaum(zufall, wurzel, 1500), liste);
      mit_nachrechnung_vergleichen(zufallsbaum(zufall, wurzel, 300), Schutzliste{});
    }
  }
}

// A raw tree appended the way the normal scan appends: each listed folder's children in one
// batch, folders listed in a random order. `bereiche` gets the same tree with every folder's
// children noted as a range in its link fields.
Baum zufallsbaum_in_listen(std::mt19937& zufall, const char* wurzel, size_t anzahl, Baum& bereiche) {
  static const std::u16string namen[] = {
      u"Users",         u"Nutzer",    u"AppData",     u"Local",          u"Microsoft",  u"Windows",
      u"Program Files", u"SteamApps", u"WindowsApps", u"pagefile.sys",   u"NTUSER.DAT", u"UsrClass.dat.LOG1",
      u"$Extend",       u"x.mp4",     u"setup.exe",   u"\u00C4rger.txt", u"a",          u"b",
      u"Saved Games",   u"steamapps", u"System32"};
  const uint16_t flag_wahl[] = {0, 0, 0, 0, 0, VERWEIS, CLOUD, HARTLINK, VERSTECKT | SYSTEMDATEI};
  Baum baum = baum_neu(wurzel, false);
  std::vector<std::pair<uint32_t, uint32_t>> listen;  // folder, first child
  std::vector<uint32_t> offen = {0};
  // The size is checked between batches, so the tree can end up to 149 entries above anzahl. With
  // anzahl 1 the loop does not run and the root stays alone.
  while (!offen.empty() && baum.knoten.size() < anzahl) {
    // Three times out of four the newest open folder is taken, which drives the tree deep;
    // otherwise one is picked at random.
    const size_t wahl = zufall() % 4 == 0 ? zufall() % offen.size() : offen.size() - 1;
    const uint32_t ordner = offen[wahl];
    offen.erase(offen.begin() + long(wahl));
    const size_t kinder = zufall() % 20 == 0 ? 150 : zufall() % 9;
    // The batch gets consecutive ids from here on, which is what lets a folder's children be
    // described as a range.
    const uint32_t erstes = uint32_t(baum.knoten.size());
    for (size_t i = 0; i < kinder; ++i) {
      const bool ist_ordner = zufall() % 3 == 0;
      const uint16_t flags = flag_wahl[zufall() % std::size(flag_wahl)] | (ist_ordner ? ORDNER : 0);
      // Few distinct sizes give ties; a few huge ones make the sums wrap.
      const uint64_t groesse = ist_ordner ? 0 : zufall() % 50 == 0 ? UINT64_MAX - zufall() % 3 : zufall() % 4 * 100;
      const uint32_t id = anfuegen(baum, ordner, namen[zufall() % std::size(namen)], flags, groesse, zufall() % 1000);
      baum.knoten[id].belegt = ist_ordner ? 0 : zufall() % 5;
      // Folder links are not opened, so they stay without children.
      if (ist_ordner && !(flags & VERWEIS)) offen.push_back(id);
    }
    if (kinder > 0) listen.emplace_back(ordner, erstes);
  }
  // Copied before the ranges are written, so the returned tree keeps its empty links for the
  // ordinary finishing.
  bereiche = baum;
  for (const auto& [ordner, erstes] : listen) {
    bereiche.knoten[ordner].erstes_kind = erstes;
    // In this form naechstes holds the number of children, not a sibling. It starts at 0 here and
    // the loop below counts it up: children 10, 11 and 12 give erstes_kind 10 and naechstes 3.
    // Entries without children keep KEIN_KNOTEN in both fields.
    bereiche.knoten[ordner].naechstes = 0;
  }
  for (uint32_t id = 1; id < baum.knoten.size(); ++id) ++bereiche.knoten[baum.knoten[id].eltern].naechstes;
  return baum;
}

// Compares the links too, so the range fields must have been replaced by the same child lists that
// ordinary finishing makes. A new field in Knoten needs its own line here to be compared.
void gleich_abgeschlossen(const Baum& erwartet, const Baum& baum) {
  ASSERT_EQ(baum.knoten.size(), erwartet.knoten.size());
  for (uint32_t id = 0; id < baum.knoten.size(); ++id) {
    const Knoten &a = erwartet.knoten[id], &b = baum.knoten[id];
#define GLEICH(feld) ASSERT_EQ(a.feld, b.feld) << #feld << " of " << knoten_pfad_text(erwartet, id)
    GLEICH(groesse);
    GLEICH(belegt);
    GLEICH(zeit);
    GLEICH(datei_id);
    GLEICH(eltern);
    GLEICH(erstes_kind);
    GLEICH(naechstes);
    GLEICH(name_start);
    GLEICH(dateien);
    GLEICH(name_laenge);
    GLEICH(flags);
    GLEICH(art);
    GLEICH(schutz);
#undef GLEICH
  }
  EXPECT_EQ(baum.namenspool, erwartet.namenspool);
}

TEST(BaumAbschliessenInBereichen, WieDerGanzeDurchgang) {
  const Schutzliste liste = uebliche_schutzliste(), leer;
  std::mt19937 zufall(7);
  for (const char* wurzel : {"C:\\", "C:\\Users\\Nutzer", "D:\\", "C:\\Windows"}) {
    for (int runde = 0; runde < 6; ++runde) {
      SCOPED_TRACE(std::string(wurzel) + " Runde " + std::to_string(runde));
      for (const Schutzliste* l : {&liste, &leer}) {
        Baum bereiche;
        // Round 0 gives a tree of just the root. Each list gets a freshly drawn tree, and the same
        // entries come back in both forms.
        Baum erwartet = zufallsbaum_in_listen(zufall, wurzel, runde == 0 ? 1 : 4000, bereiche);
        baum_abschliessen(erwartet, *l);
        baum_abschliessen_in_bereichen(bereiche, *l);
        gleich_abgeschlossen(erwartet, bereiche);
      }
    }
  }
}

TEST(BaumAbschliessenInBereichen, TieferAls255) {
  Schutzliste liste = uebliche_schutzliste();
  Baum erwartet = baum_neu("D:\\", false);
  uint32_t unten = 0;
  for (int i = 0; i < 3000; ++i) {
    // Each level appends a file and then a folder, so the folder with id 2i gets the children 2i+1
    // and 2i+2. The loop that writes the ranges depends on this order.
    anfuegen(erwartet, unten, u"NTUSER.DAT", 0, 7);
    unten = anfuegen(erwartet, unten, i == 2000 ? u"SteamApps" : u"d", ORDNER);
  }
  Baum bereiche = erwartet;
  // Even ids are the folders. There are 6001 entries, and the condition leaves out id 6000, the
  // deepest folder, which has no children.
  for (uint32_t id = 0; id + 1 < bereiche.knoten.size(); id += 2) {
    bereiche.knoten[id].erstes_kind = id + 1;
    bereiche.knoten[id].naechstes = 2;
  }
  baum_abschliessen(erwartet, liste);
  baum_abschliessen_in_bereichen(bereiche, liste);
  gleich_abgeschlossen(erwartet, bereiche);
  EXPECT_EQ(bereiche.knoten[0].groesse, 3000u * 7);
}

}  // namespace
