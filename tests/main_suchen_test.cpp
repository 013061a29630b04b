// The scan job through the command driver, on real folders.
#include "main_suchen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "baum.h"
#include "befehle_hilfen.h"
#include "halteordner.h"
#include "testheim.h"
#include "testordner.h"
#include "treiber.h"
#include "typen.h"

namespace {

using namespace std::chrono_literals;

// The folder's path in the Windows spelling the driver takes as a target. The tests also use it as
// the expected value when "uebersicht" reports the target back.
std::string ziel_von(const Testordner& ordner) { return utf16_zu_text(windows_pfad(ordner.pfad())); }

// "schnell" is fixed to false here, so the scans in these tests run in the mode the overview
// reports as "normal".
nlohmann::json such_args(const std::string& ziel, bool unterordner = true) {
  return {{"ziel", ziel}, {"unterordner", unterordner}, {"schnell", false}};
}

// Drive H: mirrors a tree whose scan stays in progress until the test lets it go.
const std::string GEHALTENES_ZIEL = "H:\\";
// The entry holds only the mirror's path, so `g` has to outlive the driver or application that
// scans H:. The tests therefore declare it first.
std::map<std::string, std::string> gehalten_auf_h(const GehaltenerBaum& g) {
  return {{"MORVO_LAUFWERKE", testlaufwerke("H=" + g.spiegel.pfad())}};
}

// Progress and final events of one scan come back mixed. A caller that wants to judge the last
// one, or the absence of a final event, has to close the driver first so that no more lines can
// arrive.
std::vector<nlohmann::json> suche_ereignisse(Treiber& t, uint64_t nr) {
  std::vector<nlohmann::json> e;
  // Answers to commands stand among these lines too. The event name is tested first because
  // indexing a const JSON object with a missing key is undefined.
  for (const auto& z : t.zeilen())
    if (z.wert.value("ereignis", "") == "suche" && z.wert["nutzlast"]["nr"] == nr) e.push_back(z.wert["nutzlast"]);
  return e;
}

// Only accepted scans use up a number: after scan 1 come eight refusals, and the next accepted
// scan still gets number 2.
TEST(Suchen, NummerntUndLehntKeinenOrdnerAb) {
  Testordner ordner;
  ordner.datei("a/b.txt", 10);
  std::string datei = ordner.datei("nur.txt", 1);
  Treiber t;
  t.befehl(1, "suchen", such_args(ziel_von(ordner)));
  EXPECT_EQ(t.ausgang(1)["antwort"], 1);
  // A refused "suchen" also stops the running scan without a final event, so scan 1 must have
  // ended before the refusals start.
  ASSERT_TRUE(t.suche_ende(1));
  t.befehl(2, "suchen", such_args(ziel_von(ordner) + "\\gibt-es-nicht"));
  EXPECT_EQ(t.ausgang(2)["abgelehnt"], "kein_ordner");
  t.befehl(3, "suchen", such_args(utf16_zu_text(windows_pfad(datei))));
  EXPECT_EQ(t.ausgang(3)["abgelehnt"], "kein_ordner");
  // The folder exists up to the NUL or the character Windows forbids in names; none is scanned.
  int id = 10;
  // The explicit lengths keep the NUL in the string. Without the 4, the first literal would end
  // after its backslash and leave the existing folder with a trailing separator, which is a valid
  // target.
  for (const std::string& falsch : {std::string("\\\0\\a", 4), std::string("\\a\0", 3), std::string("?"),
                                    std::string("\\a|b"), std::string("\\a:b"), std::string("\\a\x01")}) {
    t.befehl(++id, "suchen", such_args(ziel_von(ordner) + falsch));
    // The dump writes NUL and control characters as escapes, so a failure message shows which
    // spelling was at fault.
    EXPECT_EQ(t.ausgang(id)["abgelehnt"], "kein_ordner") << nlohmann::json(falsch).dump();
  }
  // Target normalisation: forward slashes, trailing separators and blanks.
  std::string anders = "  " + ziel_von(ordner) + "//";
  // A target such as `C:\t` is sent as `  C:/t//` and has to come back below as `C:\t`.
  std::replace(anders.begin(), anders.end(), '\\', '/');
  t.befehl(4, "suchen", such_args(anders));
  EXPECT_EQ(t.ausgang(4)["antwort"], 2);
  auto ende = t.suche_ende(2);
  ASSERT_TRUE(ende);
  // The whole payload is compared, so a successful end may carry nothing besides its kind and
  // number.
  EXPECT_EQ(ende->wert["nutzlast"], (nlohmann::json{{"art", "fertig"}, {"nr", 2}}));
  t.befehl(5, "uebersicht");
  EXPECT_EQ(t.ausgang(5)["antwort"]["info"]["ziel"], ziel_von(ordner));
  EXPECT_EQ(t.schliessen(), 0);
}

// A blank before the trailing separator stays part of the name: the folder that was checked is
// the one scanned and reported, not its namesake without the blank.
TEST(Suchen, DurchsuchtGenauDasGepruefteZiel) {
  // The two folders differ only in the blank, and their sizes tell them apart: a total of 10 means
  // "x " was scanned, 99 would mean "x".
  Testordner ordner;
  ordner.datei("x /a.txt", 10);
  ordner.datei("x/b.txt", 99);
  Treiber t;
  t.befehl(1, "suchen", such_args(ziel_von(ordner) + "\\x \\"));
  EXPECT_EQ(t.ausgang(1)["antwort"], 1);
  auto ende = t.suche_ende(1);
  ASSERT_TRUE(ende);
  EXPECT_EQ(ende->wert["nutzlast"]["art"], "fertig");
  t.befehl(2, "uebersicht");
  EXPECT_EQ(t.ausgang(2)["antwort"]["groesse"], 10);
  EXPECT_EQ(t.ausgang(2)["antwort"]["info"]["ziel"], ziel_von(ordner) + "\\x ");
  EXPECT_EQ(t.schliessen(), 0);
}

// The four view commands are sent without waiting for one another, and the answers are matched by
// id. The expected total is 5000 + 100 + 300 = 5400. The two folders are "filme" and "leer"; the
// scanned folder itself is not counted.
TEST(Suchen, FertigKommtNachDemAblegenUndAnsichtenLesenDenNeuenBaum) {
  Testordner ordner;
  ordner.datei("filme/gross.mkv", 5000);
  ordner.datei("filme/klein.mp4", 100);
  ordner.datei("text.txt", 300);
  ordner.ordner("leer");
  Treiber t;
  t.befehl(1, "suchen", such_args(ziel_von(ordner)));
  ASSERT_TRUE(t.suche_ende(1));
  // Asked right after the event, every view already answers from the new tree.
  t.befehl(2, "uebersicht");
  t.befehl(3, "kinder", {{"id", 0}, {"sortierung", "name"}});
  t.befehl(4, "groesste", {{"art", "video"}, {"alt", false}, {"alle", false}});
  t.befehl(5, "kacheln", {{"id", 0}, {"breite", 400}, {"hoehe", 300}});
  nlohmann::json uebersicht = t.ausgang(2)["antwort"];
  EXPECT_EQ(uebersicht["groesse"], 5400);
  EXPECT_EQ(uebersicht["dateien"], 3);
  EXPECT_EQ(uebersicht["ordner"], 2);
  EXPECT_EQ(uebersicht["info"]["modus"], "normal");
  EXPECT_EQ(uebersicht["info"]["hinweis"], "");
  EXPECT_TRUE(uebersicht["info"]["unterordner"]);
  EXPECT_GT(uebersicht["info"]["laufwerk_gesamt"], 0);
  nlohmann::json kinder = t.ausgang(3)["antwort"];
  std::vector<std::string> namen;
  for (const auto& z : kinder["zeilen"]) namen.push_back(z["name"]);
  EXPECT_EQ(namen, (std::vector<std::string>{"filme", "leer", "text.txt"}));
  nlohmann::json groesste = t.ausgang(4)["antwort"];
  ASSERT_EQ(groesste["zeilen"].size(), 2u);
  EXPECT_EQ(groesste["zeilen"][0]["name"], "gross.mkv");
  EXPECT_EQ(groesste["zeilen"][0]["ort"], ziel_von(ordner) + "\\filme");
  // The sums cover the other kinds as well, although the rows were asked for videos only: text.txt
  // adds its 300 bytes under "dokument".
  EXPECT_EQ(groesste["summen"]["dokument"]["groesse"], 300);
  EXPECT_FALSE(t.ausgang(5)["antwort"]["kacheln"].empty());
  EXPECT_EQ(t.schliessen(), 0);
}

TEST(Suchen, LeererOrdnerSendetNurSeinEndereignis) {
  Testordner ordner;
  Treiber t;
  t.befehl(1, "suchen", such_args(ziel_von(ordner), false));
  ASSERT_TRUE(t.suche_ende(1));
  // Closing comes before the events are collected, so the last one in the list really is the last
  // one sent.
  EXPECT_EQ(t.schliessen(), 0);
  auto ereignisse = suche_ereignisse(t, 1);
  ASSERT_FALSE(ereignisse.empty());
  EXPECT_EQ(ereignisse.back()["art"], "fertig");
  // A progress event only if the machine was too slow to finish within one tick.
  for (size_t i = 0; i + 1 < ereignisse.size(); ++i) EXPECT_GE(ereignisse[i]["sekunden"], 0.125);
}

// The held tree keeps scan 2 from finishing however fast the machine is, so progress events come
// for as long as the test needs them.
TEST(Suchen, FortschrittAlle125msUndAbbrechen) {
  GehaltenerBaum g;
  OHNE_FUSE_UEBERSPRINGEN(g.spiegel);
  Testordner vorher;
  vorher.datei("x.txt", 1);
  Treiber t({}, gehalten_auf_h(g));
  t.befehl(1, "suchen", such_args(ziel_von(vorher)));
  ASSERT_TRUE(t.suche_ende(1));
  t.befehl(2, "suchen", such_args(GEHALTENES_ZIEL));
  ASSERT_EQ(t.ausgang(2)["antwort"], 2);
  ASSERT_TRUE(g.spiegel.erreicht(GehaltenerBaum::HALT));
  int gesehen = 0;
  // The counter rises only for events of scan 2, because the conditions before it short-circuit.
  // The wait ends at the fourth, which gives at least three intervals to measure below.
  ASSERT_TRUE(t.warten([&](const nlohmann::json& z) {
    return z.value("ereignis", "") == "suche" && z["nutzlast"]["nr"] == 2 && ++gesehen == 4;
  }));
  // The cancel is answered while the scan is still held. Only then is the tree let go, so that the
  // job can run on to its "abgebrochen" event.
  t.befehl(3, "abbrechen");
  EXPECT_TRUE(t.ausgang(3)["antwort"].is_null());
  g.spiegel.weiter(GehaltenerBaum::HALT);
  auto ende = t.suche_ende(2);
  ASSERT_TRUE(ende);
  EXPECT_EQ(ende->wert["nutzlast"], (nlohmann::json{{"art", "abgebrochen"}, {"grund", "abgebrochen"}, {"nr", 2}}));
  // The previous scan stays loaded.
  t.befehl(4, "uebersicht");
  EXPECT_EQ(t.ausgang(4)["antwort"]["info"]["ziel"], ziel_von(vorher));
  EXPECT_EQ(t.schliessen(), 0);

  // The small first scan reports progress only when it took longer than a tick; the large one does.
  std::vector<Ausgabezeile> fortschritt;
  for (const auto& z : t.zeilen())
    if (z.wert.value("ereignis", "") == "suche" && z.wert["nutzlast"]["art"] == "fortschritt" &&
        z.wert["nutzlast"]["nr"] == 2)
      fortschritt.push_back(z);
  ASSERT_GE(fortschritt.size(), 4u);
  for (size_t i = 0; i < fortschritt.size(); ++i) {
    const auto& n = fortschritt[i].wert["nutzlast"];
    EXPECT_EQ(n["phase"], "normal");
    for (const char* schluessel : {"dateien", "ordner", "bytes", "gelesen", "gesamt", "aktuell", "sekunden"})
      EXPECT_TRUE(n.contains(schluessel)) << schluessel;
    if (i == 0) continue;
    const auto& v = fortschritt[i - 1].wert["nutzlast"];
    // Times of 0.125 and 0.250 give a gap of 0.125. The lower bound lies just under the tick, and
    // the upper one tolerates a late tick. The folder count may stand still between two events,
    // since the scan is held, but it must not fall.
    double abstand = n["sekunden"].get<double>() - v["sekunden"].get<double>();
    EXPECT_GE(abstand, 0.124);
    EXPECT_LT(abstand, 0.5);
    EXPECT_GE(n["ordner"], v["ordner"]);
  }
  EXPECT_GT(fortschritt.back().wert["nutzlast"]["ordner"], 0);
}

TEST(Suchen, NeueSucheMachtDieLaufendeVeraltet) {
  GehaltenerBaum g;
  OHNE_FUSE_UEBERSPRINGEN(g.spiegel);
  Testordner klein;
  klein.datei("k.txt", 3);
  // This application runs inside the test process, so the drive mapping goes into the process's
  // own environment. It is set before the application is built and replaced further down, as it
  // would otherwise stay in force for later tests in the same process.
  setenv("MORVO_LAUFWERKE", gehalten_auf_h(g)["MORVO_LAUFWERKE"].c_str(), 1);
  TestAnwendung t;
  ASSERT_EQ(t("suchen", such_args(GEHALTENES_ZIEL)).wert, 1);
  ASSERT_TRUE(g.spiegel.erreicht(GehaltenerBaum::HALT));
  ASSERT_EQ(t("suchen", such_args(ziel_von(klein))).wert, 2);
  // Events from this index on arrived after scan 2 was accepted. If five were recorded by now, an
  // event of scan 1 at index 5 or later counts as late.
  const size_t bis_zur_zweiten = t.aufnahme.ereignisse().size();
  ASSERT_EQ(suche_ende(t, 2), "fertig");
  // The stale job goes on only now, after the new one loaded its tree, and ends before the look.
  g.spiegel.weiter(GehaltenerBaum::HALT);
  t.app.laufzeit.ruhe_abwarten();
  setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
  EXPECT_EQ(t("uebersicht").wert["info"]["ziel"], ziel_von(klein));
  // The stale job sent no final event, and at most one progress event built before it became stale.
  auto ereignisse = t.aufnahme.ereignisse();
  size_t spaete = 0;
  for (size_t i = 0; i < ereignisse.size(); ++i) {
    const auto& [name, nutzlast] = ereignisse[i];
    if (name != "suche" || nutzlast["nr"] != 1) continue;
    EXPECT_EQ(nutzlast["art"], "fortschritt");
    spaete += i >= bis_zur_zweiten;
  }
  EXPECT_LE(spaete, 1u);
}

// Overlapping scans each read the drive list while others build it anew (a memory fault shows
// under the asan preset).
TEST(Suchen, UeberlappendeSuchenMitEigenenLaufwerken) {
  // Every seventh command cancels; of the others, odd ids scan the drive and even ids its
  // subfolder. So 14 cancels, 15 scans `D:\` and 16 scans `D:\a`. Nothing waits between the
  // commands, which is what makes the jobs overlap, and afterwards each id only has to have some
  // answer.
  Testordner ordner;
  ordner.datei("a/b.txt", 10);
  Testordner anderer;
  Treiber t({}, {{"MORVO_LAUFWERKE", testlaufwerke("D=" + ordner.pfad() + ";E=" + anderer.pfad())}});
  constexpr int ANZAHL = 200;
  for (int id = 1; id <= ANZAHL; ++id) {
    if (id % 7 == 0)
      t.befehl(id, "abbrechen");
    else
      t.befehl(id, "suchen", such_args(id % 2 ? "D:\\" : "D:\\a"));
  }
  for (int id = 1; id <= ANZAHL; ++id) EXPECT_FALSE(t.ausgang(id).is_null()) << id;
  EXPECT_EQ(t.schliessen(), 0);
}

// Scan 1 is held when the bad target arrives, so it cannot have ended by itself. Finding nothing
// but "fortschritt" among its events at the close shows that the refusal ended it silently.
TEST(Suchen, AbgelehnteSucheStopptDieLaufendeOhneEreignis) {
  GehaltenerBaum g;
  OHNE_FUSE_UEBERSPRINGEN(g.spiegel);
  Treiber t({}, gehalten_auf_h(g));
  t.befehl(1, "suchen", such_args(GEHALTENES_ZIEL));
  ASSERT_EQ(t.ausgang(1)["antwort"], 1);
  ASSERT_TRUE(g.spiegel.erreicht(GehaltenerBaum::HALT));
  t.befehl(2, "suchen", such_args("C:\\gibt\\es\\nicht"));
  EXPECT_EQ(t.ausgang(2)["abgelehnt"], "kein_ordner");
  t.befehl(3, "abbrechen");  // nothing is registered any more
  EXPECT_TRUE(t.ausgang(3)["antwort"].is_null());
  g.spiegel.weiter(GehaltenerBaum::HALT);
  EXPECT_EQ(t.schliessen(), 0);  // the driver waits until the cancelled job has ended
  for (const auto& e : suche_ereignisse(t, 1)) EXPECT_EQ(e["art"], "fortschritt");
}

TEST(Suchen, FatalerFehlerDesAuftragsEndetMitFehlerEreignis) {
  Testordner ordner;
  ordner.datei("a.txt", 1);
  TestAnwendung t;
  // The exception leaves the block while the write guard is alive, so the guard is destroyed
  // during unwinding. The next scan is still accepted and numbered, but ends in "fehler".
  try {
    auto schreiben = t.app.zustand.aktueller_baum.schreiben();
    throw std::runtime_error("Schreiber scheitert");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(t("suchen", such_args(ziel_von(ordner))).wert, 1);
  t.app.laufzeit.ruhe_abwarten();  // returns: the job ended and its progress thread stopped
  auto ereignisse = t.aufnahme.ereignisse();
  ASSERT_FALSE(ereignisse.empty());
  const nlohmann::json& ende = ereignisse.back().second;
  EXPECT_EQ(ende["art"], "fehler");
  EXPECT_EQ(ende["nr"], 1);
  EXPECT_FALSE(ende["grund"].get<std::string>().empty());
}

// Option values are matched regardless of case and reported in lower case, while command names are
// case-sensitive: "Vorgaben" is unknown. A line that is not JSON is answered with a null id, and
// an id that is an object comes back as an object, which is how the two waits find their lines.
TEST(Treiber, ProtokollUndVorgaben) {
  Treiber t({"--theme", "DARK", "--lang", "EN"});
  t.befehl(1, "vorgaben");
  t.befehl(2, "Vorgaben");
  t.senden_roh("kein json");
  t.senden({{"id", {{"x", 1}}}, {"befehl", "kinder"}, {"roh", "abc"}});
  t.befehl(4, "laufwerke");
  EXPECT_EQ(t.ausgang(1)["antwort"], (nlohmann::json{{"theme", "dark"}, {"lang", "en"}, {"admin", geteuid() == 0}}));
  EXPECT_EQ(t.ausgang(2), (nlohmann::json{{"id", 2}, {"unbekannt", true}}));
  EXPECT_TRUE(t.warten([](const nlohmann::json& z) { return z.contains("id") && z["id"].is_null(); }, 5s));
  auto roh = t.warten([](const nlohmann::json& z) { return z.value("id", nlohmann::json()).is_object(); });
  ASSERT_TRUE(roh);
  EXPECT_TRUE(roh->wert.contains("abgelehnt"));
  nlohmann::json laufwerke = t.ausgang(4)["antwort"];
  ASSERT_TRUE(laufwerke.is_array());
  ASSERT_FALSE(laufwerke.empty());
  EXPECT_EQ(laufwerke[0]["buchstabe"], "C");
  EXPECT_EQ(t.schliessen(), 0);
}

// Requests nested 100,000 levels deep, in any member, are refused, and the driver goes on.
TEST(Treiber, ZuTiefVerschachtelteAnfragenWerdenAbgelehnt) {
  Treiber t;
  const std::string tief = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& zeile :
       {R"({"id":)" + tief + R"(,"befehl":"vorgaben"})", R"({"id":1,"befehl":"kinder","args":{"id":)" + tief + "}}",
        R"({"id":1,"befehl":"loeschen_pruefen","args":{"ids":)" + tief + "}}"})
    t.senden_roh(zeile);
  // The answer to this ordinary command shows that the driver survived the three lines before it.
  t.befehl(2, "vorgaben");
  EXPECT_FALSE(t.ausgang(2).is_null());
  EXPECT_EQ(t.schliessen(), 0);
  // The refusals carry a null id even where the request had id 1, so they are counted by that and
  // not looked up by number.
  int abgelehnt = 0;
  for (const auto& z : t.zeilen()) {
    if (z.wert.contains("id") && z.wert["id"].is_null()) {
      EXPECT_EQ(z.wert["abgelehnt"], "zu tief verschachtelt");
      ++abgelehnt;
    }
  }
  EXPECT_EQ(abgelehnt, 3);
}

}  // namespace
