#include "main_duplikate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "befehle_hilfen.h"
#include "dup_hilfen.h"
#include "halteordner.h"
#include "schutz.h"
#include "treiber.h"
#include "typen.h"

namespace {

using namespace std::chrono_literals;

std::vector<nlohmann::json> dup_ereignisse(TestAnwendung& t) {
  std::vector<nlohmann::json> liste;
  for (auto& [name, nutzlast] : t.aufnahme.ereignisse())
    if (name == "duplikate") liste.push_back(nutzlast);
  return liste;
}

std::vector<std::string> endereignisse(TestAnwendung& t) {
  std::vector<std::string> arten;
  for (const auto& e : dup_ereignisse(t))
    if (e["art"] != "fortschritt") arten.push_back(e["art"]);
  return arten;
}

// Waits until `anzahl` final events have arrived (at most 60 s).
void auf_ende_warten(TestAnwendung& t, size_t anzahl = 1) {
  for (int i = 0; i < 6000 && endereignisse(t).size() < anzahl; ++i) std::this_thread::sleep_for(10ms);
}

uint32_t id_von(const Baum& baum, const std::string& name) {
  for (uint32_t id = 0; id < baum.knoten.size(); ++id)
    if (knoten_name(baum, id) == name) return id;
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

// Equal sparse files that the second pass reads in full. Seen through a mirror that holds the
// read of the middle of gross0, a search over them stays in its second pass until the test lets
// it go.
constexpr const char* MITTE_VON_GROSS0 = "lesen:gross0@2097152";
void gleiche_dateien(const Testordner& ordner, int anzahl, off_t groesse = off_t(4) << 20) {
  for (int i = 0; i < anzahl; ++i) {
    std::string p = schreiben(ordner, "gross" + std::to_string(i), "");
    ASSERT_EQ(truncate(p.c_str(), groesse), 0);
  }
}

TEST(DuplikateBefehle, OhneBaumUndOhneSuche) {
  TestAnwendung t;
  EXPECT_EQ(t("duplikate").text, "null");
  EXPECT_EQ(t("duplikate_abbrechen").text, "null");
  Ergebnis e = t("duplikate_starten", {{"min", 0}});
  EXPECT_FALSE(e.erfolg);
  EXPECT_EQ(e.wert, "kein_baum");
  for (const char* min : {"-1", "1.5", "\"1\"", "null"})
    EXPECT_FALSE(t("duplikate_starten", {{"min", nlohmann::json::parse(min)}}).erfolg) << min;
  EXPECT_TRUE(dup_ereignisse(t).empty());
  EXPECT_FALSE(*t.app.zustand.dup_auftrag.sperren());
}

TEST(DuplikateBefehle, SucheSpeichertGruppenUndZeigtSieAlsZeilen) {
  Testordner ordner;
  std::string inhalt = zufallsbytes(200000, 5);
  for (const char* n : {"a1", "a2", "a3"}) schreiben(ordner, n, inhalt);
  schreiben(ordner, "b1", "zweimal");
  schreiben(ordner, "b2", "zweimal");
  schreiben(ordner, "c1", "einmal!");  // same size as the b files, other content
  schreiben(ordner, "leer1", "");
  schreiben(ordner, "leer2", "");
  TestAnwendung t;
  baum_laden(t.app.zustand, baum_aus_ordner(ordner.pfad()));

  ASSERT_EQ(t("duplikate_starten", {{"min", 0}}).text, "null");
  auf_ende_warten(t);
  ASSERT_EQ(endereignisse(t), std::vector<std::string>{"fertig"});
  // Progress events (the search may end before the first one goes out) carry the counters.
  for (const auto& e : dup_ereignisse(t)) {
    if (e["art"] == "fortschritt") {
      EXPECT_EQ(e.size(), 4u) << e.dump();
    }
  }

  Ergebnis e = t("duplikate");
  ASSERT_TRUE(e.erfolg) << e.text;
  EXPECT_EQ(e.wert["verglichen"], 6);  // the six non-empty files share their size with another
  EXPECT_EQ(e.wert["nicht_lesbar"], 0);
  EXPECT_EQ(e.wert["cloud"], 0);
  EXPECT_EQ(e.wert["verschwendet"], 2 * 200000 + 7);
  ASSERT_EQ(e.wert["gruppen"].size(), 2u);
  const auto& erste = e.wert["gruppen"][0];
  EXPECT_EQ(erste["groesse"], 200000);
  ASSERT_EQ(erste["zeilen"].size(), 3u);
  for (const auto& zeile : erste["zeilen"]) EXPECT_TRUE(zeile.contains("ort")) << zeile.dump();
  EXPECT_EQ(e.wert["gruppen"][1]["zeilen"].size(), 2u);

  // The stored record of sizes and times covers every candidate.
  {
    auto zugriff = t.app.zustand.aktueller_baum.lesen();
    auto gespeichert = t.app.zustand.dup_ergebnis.sperren();
    ASSERT_TRUE(*gespeichert);
    EXPECT_EQ((*gespeichert)->erfasst.size(), 6u);
    uint32_t a1 = id_von(zugriff.baum(), "a1");
    EXPECT_EQ((*gespeichert)->erfasst.at(a1), std::pair(uint64_t(200000), zugriff.baum().knoten[a1].zeit));
  }

  // Removed copies drop out; a group left with one copy disappears.
  {
    auto zugriff = t.app.zustand.aktueller_baum.schreiben();
    Baum& baum = *zugriff.baum();
    baum.knoten[id_von(baum, "a2")].flags |= GELOESCHT;
    baum.knoten[id_von(baum, "b1")].flags |= GELOESCHT;
  }
  e = t("duplikate");
  ASSERT_EQ(e.wert["gruppen"].size(), 1u);
  EXPECT_EQ(e.wert["gruppen"][0]["zeilen"].size(), 2u);
  EXPECT_EQ(e.wert["verschwendet"], 200000);
  EXPECT_EQ(e.wert["verglichen"], 6);
}

TEST(DuplikateBefehle, AbbrechenLaesstDasAlteErgebnisStehen) {
  Testordner ordner;
  schreiben(ordner, "x1", "gleich");
  schreiben(ordner, "x2", "gleich");
  Halteordner spiegel(ordner.pfad(), {MITTE_VON_GROSS0});
  OHNE_FUSE_UEBERSPRINGEN(spiegel);
  TestAnwendung t;
  baum_laden(t.app.zustand, baum_aus_ordner(spiegel.pfad()));
  t("duplikate_starten", {{"min", 0}});
  auf_ende_warten(t);
  ASSERT_EQ(t("duplikate").wert["gruppen"].size(), 1u);

  gleiche_dateien(ordner, 4);
  baum_laden(t.app.zustand, baum_aus_ordner(spiegel.pfad()));
  *t.app.zustand.dup_ergebnis.sperren() = DupErgebnis{{DupGruppe{{1, 2}, 6}}, {}, 2, 0, 0};
  t("duplikate_starten", {{"min", 0}});
  std::shared_ptr<DupAuftrag> laufend = *t.app.zustand.dup_auftrag.sperren();
  ASSERT_TRUE(spiegel.erreicht(MITTE_VON_GROSS0));
  // Without a tree a new start is rejected, and the running search goes on.
  t.app.zustand.aktueller_baum.schreiben().baum().reset();
  EXPECT_EQ(t("duplikate_starten", {{"min", 0}}).wert, "kein_baum");
  EXPECT_FALSE(laufend->abbruch.load());
  EXPECT_EQ(*t.app.zustand.dup_auftrag.sperren(), laufend);

  size_t bis_zum_abbruch = dup_ereignisse(t).size();
  EXPECT_EQ(t("duplikate_abbrechen").text, "null");
  spiegel.weiter(MITTE_VON_GROSS0);
  auf_ende_warten(t, 2);
  t.app.laufzeit.ruhe_abwarten();
  EXPECT_EQ(endereignisse(t), (std::vector<std::string>{"fertig", "abgebrochen"}));
  // The final event, and at most one progress event that was on its way.
  EXPECT_LE(dup_ereignisse(t).size(), bis_zum_abbruch + 2);
  auto gespeichert = t.app.zustand.dup_ergebnis.sperren();
  ASSERT_TRUE(*gespeichert);
  EXPECT_EQ((*gespeichert)->verglichen, 2u);
}

TEST(DuplikateBefehle, NeueSucheVerdraengtDieLaufendeStill) {
  Testordner gross;
  gleiche_dateien(gross, 4);
  Halteordner spiegel(gross.pfad(), {MITTE_VON_GROSS0});
  OHNE_FUSE_UEBERSPRINGEN(spiegel);
  Testordner klein;
  schreiben(klein, "k1", "inhalt");
  schreiben(klein, "k2", "inhalt");
  TestAnwendung t;
  baum_laden(t.app.zustand, baum_aus_ordner(spiegel.pfad()));
  t("duplikate_starten", {{"min", 0}});
  std::shared_ptr<DupAuftrag> erste = *t.app.zustand.dup_auftrag.sperren();
  ASSERT_TRUE(spiegel.erreicht(MITTE_VON_GROSS0));
  baum_laden(t.app.zustand, baum_aus_ordner(klein.pfad()));
  t("duplikate_starten", {{"min", 0}});
  EXPECT_TRUE(erste->abbruch.load());
  spiegel.weiter(MITTE_VON_GROSS0);
  t.app.laufzeit.ruhe_abwarten();
  EXPECT_EQ(endereignisse(t), std::vector<std::string>{"fertig"});
  Ergebnis e = t("duplikate");
  ASSERT_EQ(e.wert["gruppen"].size(), 1u);
  EXPECT_EQ(e.wert["gruppen"][0]["groesse"], 6);
}

// A scan that replaces the tree during a search: whether the search is still hashing or has
// just finished, no result for the replaced tree is offered for the new one.
TEST(DuplikateBefehle, NeuerScanWaehrendDerSucheHinterlaesstKeinErgebnis) {
  for (bool lange : {true, false}) {
    Testordner ordner;
    if (lange) gleiche_dateien(ordner, 4);
    schreiben(ordner, "k1", "inhalt");
    schreiben(ordner, "k2", "inhalt");
    Halteordner spiegel(ordner.pfad(), {MITTE_VON_GROSS0});
    OHNE_FUSE_UEBERSPRINGEN(spiegel);
    TestAnwendung t;
    baum_laden(t.app.zustand, baum_aus_ordner(spiegel.pfad()));
    t("duplikate_starten", {{"min", 0}});
    if (lange) {
      ASSERT_TRUE(spiegel.erreicht(MITTE_VON_GROSS0));
    } else {
      auf_ende_warten(t);
    }
    {
      auto zugriff = t.app.zustand.aktueller_baum.schreiben();
      zugriff.baum() = baum_aus_ordner(ordner.pfad());
      duplikate_verwerfen(t.app.zustand);
    }
    spiegel.weiter(MITTE_VON_GROSS0);
    t.app.laufzeit.ruhe_abwarten();
    EXPECT_EQ(t("duplikate").text, "null") << lange;
    EXPECT_EQ(endereignisse(t), std::vector<std::string>{lange ? "abgebrochen" : "fertig"}) << lange;
  }
}

// Through the command driver with the real scan.

std::optional<Ausgabezeile> dup_ende(Treiber& t) {
  return t.warten(
      [](const nlohmann::json& z) {
        return z.value("ereignis", "") == "duplikate" && z["nutzlast"]["art"] != "fortschritt";
      },
      std::chrono::seconds(60));
}

nlohmann::json scannen(Treiber& t, int id, const Testordner& ordner) {
  t.befehl(id, "suchen",
           {{"ziel", utf16_zu_text(windows_pfad(ordner.pfad()))}, {"unterordner", true}, {"schnell", false}});
  nlohmann::json nr = t.ausgang(id)["antwort"];
  EXPECT_TRUE(t.suche_ende(nr.get<uint64_t>()));
  return nr;
}

TEST(DuplikateTreiber, GescannterOrdnerHartlinksZaehlenEinmal) {
  Testordner ordner;
  std::string inhalt = zufallsbytes(150000, 9);
  std::string a = schreiben(ordner, "a", inhalt);
  schreiben(ordner, "unter/b", inhalt);
  ASSERT_EQ(link(a.c_str(), ordner.unter("unter/a_link").c_str()), 0);
  schreiben(ordner, "c", "kurz");
  ASSERT_EQ(symlink(a.c_str(), ordner.unter("verweis").c_str()), 0);
  Treiber t;
  scannen(t, 1, ordner);
  t.befehl(2, "duplikate_starten", {{"min", 0}});
  EXPECT_EQ(t.ausgang(2)["antwort"], nullptr);
  auto ende = dup_ende(t);
  ASSERT_TRUE(ende);
  EXPECT_EQ(ende->wert["nutzlast"], (nlohmann::json{{"art", "fertig"}}));
  t.befehl(3, "duplikate");
  nlohmann::json antwort = t.ausgang(3)["antwort"];
  ASSERT_EQ(antwort["gruppen"].size(), 1u) << antwort.dump();
  std::set<std::string> namen;
  for (const auto& zeile : antwort["gruppen"][0]["zeilen"]) namen.insert(zeile["name"]);
  // One of a and a_link is the further name of the other; b is the real copy.
  EXPECT_EQ(namen.size(), 2u);
  EXPECT_TRUE(namen.count("b"));
  EXPECT_EQ(antwort["verschwendet"], 150000);
  EXPECT_EQ(antwort["verglichen"], 2);
  EXPECT_EQ(t.schliessen(), 0);
}

TEST(DuplikateTreiber, NeuerScanWaehrendDerSuche) {
  Testordner ordner;
  gleiche_dateien(ordner, 8, off_t(512) << 20);  // the search may still run when the scan ends
  Treiber t;
  scannen(t, 1, ordner);
  t.befehl(2, "duplikate_starten", {{"min", 0}});
  ASSERT_EQ(t.ausgang(2)["antwort"], nullptr);
  scannen(t, 3, ordner);
  auto ende = dup_ende(t);
  ASSERT_TRUE(ende);
  t.befehl(4, "duplikate");
  // The page accepts "abgebrochen", or "fertig" followed by no result; never a result that
  // belongs to the tree before.
  EXPECT_EQ(t.ausgang(4)["antwort"], nullptr);
  EXPECT_NE(ende->wert["nutzlast"]["art"], "fehler");
  EXPECT_EQ(t.schliessen(), 0);
  size_t enden = 0;
  for (const auto& z : t.zeilen())
    enden += z.wert.value("ereignis", "") == "duplikate" && z.wert["nutzlast"]["art"] != "fortschritt";
  EXPECT_EQ(enden, 1u);
}

}  // namespace
