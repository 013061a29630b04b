/*
 * Checks how a path or a tree node gets its protection code. Environment variables are turned into
 * an ordered list of normalised paths with codes, and a path lookup consults that list before its
 * fixed name rules; for tree nodes the code comes from flags and reasons already stored in the
 * table. ListenUmgebung has to be set up before a list is built, because the variables are read at
 * that moment. The list from schutzliste() is built once and shared by the whole process, so the
 * other tests build their own.
 */
#include "schutz.h"

#include <gtest/gtest.h>

#include <thread>

#include "schutz_hilfen.h"

namespace {

using Eintraege = std::vector<std::pair<std::string, uint8_t>>;

TEST(SchutzNormalisieren, Formen) {
  struct Fall {
    const char* pfad;
    const char* form;
  } faelle[] = {
      {" C:/Users/Nutzer/ ", "c:\\users\\nutzer"},
      {"\\\\?\\C:\\Windows\\", "c:\\windows"},
      {"\\\\?\\UNC\\srv\\share", "unc\\srv\\share"},
      {"   ", ""},
      {"C:\\\\\\", "c:"},
      {"\u00A0D:\\\u00C4RGER\u3000", "d:\\\xC3\xA4rger"},
      {"//?/C:/x", "c:\\x"},
      {"\\\\.\\C:", "\\\\.\\c:"},
  };
  for (const Fall& f : faelle) EXPECT_EQ(schutz_normalisieren(f.pfad), f.form) << f.pfad;
}

TEST(SchutzSchluessel, Codes) {
  const char* erwartet[] = {"",       "windows",      "programm", "system", "spiel", "grundordner",
                            "zubrel", "windowsreste", "verweis"};
  // The array index is the code, so the strings must keep this order.
  for (uint8_t code = 0; code < 9; ++code) EXPECT_EQ(schutz_schluessel(code), erwartet[code]);
  EXPECT_EQ(schutz_schluessel(SCHUTZ_FREI), "");
}

TEST(SchutzlisteBauen, UeblichesProfil) {
  Schutzliste liste = uebliche_schutzliste();
  Eintraege erwartet = {
      {"c:\\windows", 1},
      {"c:\\program files", 2},
      {"c:\\program files (x86)", 2},
      {"c:\\program files", 2},
      {"c:\\programdata", 2},
      {"c:\\users\\nutzer", 5},
      {"c:\\users\\nutzer\\appdata", 5},
      {"c:\\users\\nutzer\\appdata\\locallow", 5},
      {"c:\\users\\nutzer\\desktop", 5},
      {"c:\\users\\nutzer\\documents", 5},
      {"c:\\users\\nutzer\\downloads", 5},
      {"c:\\users\\nutzer\\pictures", 5},
      {"c:\\users\\nutzer\\videos", 5},
      {"c:\\users\\nutzer\\music", 5},
      {"c:\\users\\nutzer\\favorites", 5},
      {"c:\\users\\nutzer\\links", 5},
      {"c:\\users\\nutzer\\contacts", 5},
      {"c:\\users\\nutzer\\searches", 5},
      {"c:\\users\\nutzer\\saved games", 5},
      {"c:\\users\\nutzer\\onedrive", 5},
      {"c:\\users\\nutzer\\3d objects", 5},
      {"c:\\users\\nutzer\\appdata\\local", 5},
      {"c:\\users\\nutzer\\appdata\\roaming", 5},
      {"c:\\users\\nutzer\\appdata\\local\\programs", 2},
      {"c:\\users\\nutzer\\appdata\\local\\microsoft", 1},
      {"c:\\users\\nutzer\\appdata\\local\\packages", 2},
      {"c:\\users\\nutzer\\appdata\\local\\zubrel", 6},
      {"c:\\users\\nutzer\\appdata\\local\\zubrel-bibliothek", 6},
      {"c:\\users\\nutzer\\appdata\\roaming\\microsoft", 1},
      {"c:\\users\\nutzer\\appdata\\roaming\\zubrel", 6},
      {"c:\\users\\default", 1},
      {"c:\\users\\all users", 1},
  };
  // Order and duplicates count: c:\program files is expected twice, since the list does not merge
  // equal paths.
  EXPECT_EQ(liste.eintraege, erwartet);
  // The deepest entries have six segments, as in c:, users, nutzer, appdata, local, programs.
  EXPECT_EQ(liste.max_tiefe, 6u);
}

TEST(SchutzlisteBauen, NichtGesetzteVariablen) {
  {
    ListenUmgebung umgebung;  // everything blank
    Schutzliste liste = schutzliste_bauen();
    EXPECT_TRUE(liste.eintraege.empty());
    EXPECT_EQ(liste.max_tiefe, 0u);
  }
  {
    // windir stands in only when SystemRoot is not set; blank, non-Unicode and unset count
    // as not set.
    ListenUmgebung umgebung;
    umgebung.setzen("SystemRoot", " \t ");
    umgebung.setzen("windir", "C:\\Win");
    umgebung.setzen("ProgramFiles", "C:\\Pro\xFF");  // not valid UTF-8: not valid Unicode
    umgebung.setzen("ProgramData", " C:\\Daten ");   // untrimmed until normalised
    EXPECT_EQ(schutzliste_bauen().eintraege, (Eintraege{{"c:\\win", 1}, {"c:\\daten", 2}}));
    // windir is still set here, but SystemRoot now has a usable value and wins.
    umgebung.setzen("SystemRoot", "C:\\WINDOWS");
    EXPECT_EQ(schutzliste_bauen().eintraege, (Eintraege{{"c:\\windows", 1}, {"c:\\daten", 2}}));
  }
  {
    // A base that normalises to nothing is dropped, its folders stay.
    ListenUmgebung umgebung;
    umgebung.setzen("APPDATA", "D:\\R");
    // The slash normalises to an empty string, so the base has no entry, while the folders
    // appended to it begin with a backslash.
    umgebung.setzen("LOCALAPPDATA", "/");
    Schutzliste liste = schutzliste_bauen();
    EXPECT_EQ(liste.eintraege, (Eintraege{{"d:\\r", 5},
                                          {"\\programs", 2},
                                          {"\\microsoft", 1},
                                          {"\\packages", 2},
                                          {"\\zubrel", 6},
                                          {"\\zubrel-bibliothek", 6},
                                          {"d:\\r\\microsoft", 1},
                                          {"d:\\r\\zubrel", 6}}));
    // Three segments from d:\r\microsoft; \programs counts as two, the empty one in front
    // included.
    EXPECT_EQ(liste.max_tiefe, 3u);
  }
}

TEST(SchutzlisteBauen, ElternDesProfils) {
  struct Fall {
    const char* profil;
    std::vector<std::string> erwartet;  // the Default and All Users entries
  } faelle[] = {
      {"C:\\Users\\Nutzer", {"c:\\users\\default", "c:\\users\\all users"}},
      {"C:\\Users\\Nutzer\\", {"c:\\users\\default", "c:\\users\\all users"}},
      {"C:/Users/Nutzer", {"c:\\users\\default", "c:\\users\\all users"}},
      {"C:\\Nutzer", {"c:\\default", "c:\\all users"}},
      {"C:\\", {}},
      {"Nutzer", {}},
  };
  for (const Fall& f : faelle) {
    ListenUmgebung umgebung;
    umgebung.setzen("USERPROFILE", f.profil);
    std::vector<std::string> windows;
    for (const auto& [pfad, code] : schutzliste_bauen().eintraege)
      if (code == SCHUTZ_WINDOWS) windows.push_back(pfad);
    EXPECT_EQ(windows, f.erwartet) << f.profil;
  }
}

TEST(SchutzlisteBauen, ProfilMitSchraegstrichAmEnde) {
  ListenUmgebung umgebung;
  umgebung.setzen("USERPROFILE", "C:\\Users\\Nutzer\\");
  Schutzliste liste = schutzliste_bauen();
  ASSERT_GE(liste.eintraege.size(), 2u);
  EXPECT_EQ(liste.eintraege[0].first, "c:\\users\\nutzer");
  // The trailing backslash must go before the subfolder is appended, or the entry would hold two
  // in a row.
  EXPECT_EQ(liste.eintraege[1].first, "c:\\users\\nutzer\\appdata");
  EXPECT_EQ(pfad_schutz(liste, "C:\\Users\\Nutzer\\Documents"), SCHUTZ_GRUNDORDNER);
}

TEST(Schutzliste, EinmalGebautAuchBeiGleichzeitigemZugriff) {
  const Schutzliste* gesehen[8] = {};
  std::vector<std::thread> threads;
  // Each thread writes to its own slot, and the slots are read only after the joins, so no lock is
  // needed.
  for (auto& g : gesehen) threads.emplace_back([&g] { g = &schutzliste(); });
  for (auto& t : threads) t.join();
  for (auto* g : gesehen) EXPECT_EQ(g, gesehen[0]);
  ListenUmgebung umgebung;  // later changes to the environment have no effect
  EXPECT_EQ(&schutzliste(), gesehen[0]);
}

TEST(PfadSchutz, UeblichesProfil) {
  // The name users counts only directly below a drive, while steamapps is also matched deeper down
  // and on shares. $WINDOWS.~BT gets 7 although other names starting with $ below a drive get 3,
  // so the full name takes precedence over the prefix.
  Schutzliste liste = uebliche_schutzliste();
  struct Fall {
    const char* pfad;
    uint8_t code;
  } faelle[] = {
      {"C:\\", 5},
      {"C:", 5},
      {"c:\\pagefile.sys", 3},
      {"D:\\$Extend", 3},
      {"D:\\$", 3},
      {"C:\\Windows.old", 7},
      {"C:\\$WINDOWS.~BT", 7},
      {"C:\\MSOCache", 2},
      {"C:\\Users", 5},
      {"E:\\Games\\SteamApps", 4},
      {"C:\\Program Files\\WindowsApps", 2},
      {"C:\\WINDOWS", 1},
      {"C:\\Users\\Nutzer\\AppData\\Roaming\\Microsoft", 1},  // the list before the tables
      {"c:\\data", 0},
      {"C:\\Users\\Nutzer\\Projekte", 0},
      {"C:\\Daten\\users", 0},  // only directly below a drive root
      {"C:\\Daten\\$x", 0},
      {"\\\\server\\share", 0},
      {"\\\\server\\share\\steamapps", 4},
      {"\\users", 0},  // two segments, but the first is no drive
      {"", 0},
      {"   ", 0},
  };
  for (const Fall& f : faelle) EXPECT_EQ(pfad_schutz(liste, f.pfad), f.code) << f.pfad;
}

// A finished-looking table built by hand: links and reasons set directly.
struct Tabelle {
  Knotentabelle knoten{Knoten{.flags = ORDNER}};

  uint32_t neu(uint32_t eltern, uint16_t flags, uint8_t schutz = 0) {
    uint32_t id = uint32_t(knoten.size());
    // The new node must be in the table before link is taken, because push_back may move the
    // nodes. eltern has to be an existing id.
    knoten.push_back(Knoten{.eltern = eltern, .flags = flags, .schutz = schutz});
    // Append at the end of the parent's list.
    uint32_t* link = &knoten[eltern].erstes_kind;
    while (*link != KEIN_KNOTEN) link = &knoten[*link].naechstes;
    *link = id;
    return id;
  }
};

TEST(KnotenSchutz, Sperrgruende) {
  Tabelle t;
  t.knoten[0].schutz = 0;
  uint32_t verweis = t.neu(0, VERWEIS | ORDNER);
  // A reason of its own wins over the one for being a link.
  uint32_t verweis_mit_grund = t.neu(0, VERWEIS, SCHUTZ_SYSTEM);
  uint32_t frei = t.neu(0, 0);
  // ENTHAELT announces a protected node below; the search passes through mitte to find it and
  // returns its reason.
  uint32_t oben = t.neu(0, ORDNER | ENTHAELT);
  uint32_t mitte = t.neu(oben, ORDNER | ENTHAELT);
  uint32_t geschuetzt = t.neu(mitte, 0, SCHUTZ_SPIEL);
  uint32_t leer_markiert = t.neu(0, ORDNER | ENTHAELT);  // nothing below: "system"

  EXPECT_EQ(knoten_schutz(t.knoten, 0), SCHUTZ_GRUNDORDNER);
  // The root answers with the same code whatever reason it carries itself.
  t.knoten[0].schutz = SCHUTZ_WINDOWS;
  EXPECT_EQ(knoten_schutz(t.knoten, 0), SCHUTZ_GRUNDORDNER);
  EXPECT_EQ(knoten_schutz(t.knoten, verweis), SCHUTZ_VERWEIS);
  EXPECT_EQ(knoten_schutz(t.knoten, verweis_mit_grund), SCHUTZ_SYSTEM);
  EXPECT_EQ(knoten_schutz(t.knoten, frei), SCHUTZ_FREI);
  EXPECT_EQ(knoten_schutz(t.knoten, oben), SCHUTZ_SPIEL);
  EXPECT_EQ(knoten_schutz(t.knoten, mitte), SCHUTZ_SPIEL);
  EXPECT_EQ(knoten_schutz(t.knoten, geschuetzt), SCHUTZ_SPIEL);
  EXPECT_EQ(knoten_schutz(t.knoten, leer_markiert), SCHUTZ_SYSTEM);
}

TEST(KnotenSchutz, ReihenfolgeDerSuche) {
  // All children of a folder are looked at before going deeper; deeper means below the child
  // pushed last, the last one in sibling order.
  Tabelle t;
  uint32_t a = t.neu(0, ORDNER | ENTHAELT);
  uint32_t erster = t.neu(a, ORDNER | ENTHAELT);
  uint32_t letzter = t.neu(a, ORDNER | ENTHAELT);
  t.neu(erster, 0, SCHUTZ_ZUBREL);
  t.neu(letzter, 0, SCHUTZ_SPIEL);
  // letzter is pushed last and taken first, so its child is found before that of erster.
  EXPECT_EQ(knoten_schutz(t.knoten, a), SCHUTZ_SPIEL);
  // A direct child of a is seen before anything deeper, so it beats both grandchildren.
  uint32_t direkt = t.neu(a, 0, SCHUTZ_WINDOWSRESTE);
  EXPECT_EQ(knoten_schutz(t.knoten, a), SCHUTZ_WINDOWSRESTE);
  (void)direkt;
}

}  // namespace
