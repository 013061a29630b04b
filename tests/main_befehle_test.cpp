/*
 * Checks how commands are found by name, how their arguments are decoded and how failures become
 * answers. TestAnwendung runs one command and returns an Ergebnis that separates an unknown name
 * (bekannt is false) from a failed command and a successful one. Tree commands are asked without a
 * tree, with ids that are gone and with a broken lock. The last tests cover invalid UTF-8 in
 * answers and blocking work started from a coroutine.
 */
#include "main_befehle.h"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <filesystem>
#include <future>
#include <thread>

#include "befehle_hilfen.h"
#include "testheim.h"

namespace fs = std::filesystem;

namespace {

const char* const ALLE_BEFEHLE[] = {"vorgaben",
                                    "laufwerke",
                                    "suchen",
                                    "abbrechen",
                                    "uebersicht",
                                    "kinder",
                                    "eintrag",
                                    "pfad",
                                    "kacheln",
                                    "groesste",
                                    "duplikate_starten",
                                    "duplikate",
                                    "duplikate_abbrechen",
                                    "loeschen_pruefen",
                                    "loeschen",
                                    "zeigen",
                                    "oeffnen",
                                    "aufraeumorte",
                                    "papierkorb_leeren",
                                    "temp_leeren",
                                    "ordner_oeffnen",
                                    "windows_oeffnen"};

// Commands can also fail with a string such as "kein_baum", so the prefix is needed to recognise a
// rejected argument.
bool ist_argumentfehler(const Ergebnis& e) {
  return !e.erfolg && e.wert.is_string() && e.wert.get<std::string>().starts_with("invalid args");
}

// Every name runs, papierkorb_leeren and temp_leeren included: on the test's own trash and
// temporary folder, each holding an item the test put there.
TEST(Verteilen, KenntGenauDieZweiundzwanzigNamen) {
  const auto [korb, temp] = heimorte_fuellen();
  TestAnwendung t;
  // Many of these commands need more than an id and answer with a failure; here it only matters
  // that the name is known.
  for (const char* name : ALLE_BEFEHLE) EXPECT_TRUE(t(name, {{"id", 0}}).bekannt) << name;
  // Names match exactly: case, blanks and extra characters make them unknown.
  for (const char* name : {"Pfad", "pfad ", "", "PFAD", "kinder2", " kinder"}) EXPECT_FALSE(t(name).bekannt) << name;
  // Emptied, then handed the old entry.
  EXPECT_FALSE(fs::exists(korb + "/files/im-korb.txt"));
  EXPECT_FALSE(fs::exists(temp + "/alt.txt"));
  std::vector<std::string> im_korb;
  for (const auto& eintrag : fs::directory_iterator(korb + "/files")) im_korb.push_back(eintrag.path().filename());
  // This depends on the order of ALLE_BEFEHLE, where papierkorb_leeren comes before temp_leeren.
  // The other way round, the trash would be emptied of alt.txt as well.
  EXPECT_EQ(im_korb, std::vector<std::string>{"alt.txt"});
}

struct Fall {
  const char* befehl;
  const char* args;
  const char* schluessel;  // the key named in the rejection; nullptr: the arguments decode
  // GoogleTest prints a failing case with this function, so the command and its arguments are
  // readable.
  friend void PrintTo(const Fall& f, std::ostream* os) { *os << f.befehl << " " << f.args; }
};

class Argumentregeln : public testing::TestWithParam<Fall> {};

TEST_P(Argumentregeln, LehntAbOderLaesstDurch) {
  const Fall& f = GetParam();
  TestAnwendung t;
  Ergebnis e = t(f.befehl, nlohmann::json::parse(f.args));
  ASSERT_TRUE(e.bekannt);
  // No tree is loaded, so a case whose arguments decode may still fail with another error. Only a
  // rejection of the arguments counts against it.
  if (f.schluessel) {
    ASSERT_TRUE(ist_argumentfehler(e)) << e.text;
    // The message must name both the argument and the command, each in backticks.
    EXPECT_NE(e.wert.get<std::string>().find(std::string("`") + f.schluessel + "`"), std::string::npos) << e.text;
    EXPECT_NE(e.wert.get<std::string>().find(std::string("`") + f.befehl + "`"), std::string::npos) << e.text;
  } else {
    EXPECT_FALSE(ist_argumentfehler(e)) << e.text;
  }
}

// Integers must be written as integers, so 3.0 is rejected although it is whole. An id has 32
// bits: 4294967295 passes and 4294967296 does not, while `min` accepts the full 64 bits. Sizes
// such as `hoehe` may have fractions. Null is fine for an optional argument like `sortierung`,
// which may also be absent, but not for a required one like `welcher`.
INSTANTIATE_TEST_SUITE_P(
    Alle, Argumentregeln,
    testing::Values(Fall{"kinder", R"({"id":3.5})", "id"}, Fall{"kinder", R"({"id":-1})", "id"},
                    Fall{"kinder", R"({"id":4294967296})", "id"}, Fall{"kinder", R"({})", "id"},
                    Fall{"kinder", R"({"id":null})", "id"}, Fall{"kinder", R"({"id":"3"})", "id"},
                    Fall{"kinder", R"({"id":3.0})", "id"}, Fall{"kinder", R"({"id":4294967295})", nullptr},
                    Fall{"kinder", R"({"id":0,"sortierung":null})", nullptr},
                    Fall{"kinder", R"({"id":0,"sortierung":5})", "sortierung"},
                    // The first bad argument rejects; later ones are not looked at.
                    Fall{"kacheln", R"({"id":-1,"breite":"x"})", "id"},
                    Fall{"kacheln", R"({"id":0,"breite":800,"hoehe":600.5})", nullptr},
                    Fall{"kacheln", R"({"id":0,"breite":800,"hoehe":true})", "hoehe"},
                    Fall{"groesste", R"({"alt":false,"alle":false})", nullptr},
                    Fall{"groesste", R"({"art":"video","alt":0,"alle":false})", "alt"},
                    Fall{"suchen", R"({"ziel":"C:","unterordner":true})", "schnell"},
                    Fall{"loeschen_pruefen", R"({"ids":[1,"a"]})", "ids"},
                    Fall{"loeschen_pruefen", R"({"ids":[]})", nullptr}, Fall{"loeschen_pruefen", R"({"ids":7})", "ids"},
                    Fall{"loeschen", R"({"ids":[1,2.5],"duplikate":false})", "ids"},
                    Fall{"loeschen", R"({"ids":[1]})", "duplikate"},
                    Fall{"duplikate_starten", R"({"min":10485760.0})", "min"},
                    Fall{"duplikate_starten", R"({"min":-1})", "min"},
                    Fall{"duplikate_starten", R"({"min":18446744073709551615})", nullptr},
                    Fall{"ordner_oeffnen", R"({"welcher":null})", "welcher"}, Fall{"windows_oeffnen", R"({})", "ziel"},
                    // A body that is not an object has no members.
                    Fall{"kinder", R"([0])", "id"}, Fall{"groesste", R"("x")", "alt"}));

TEST(Verteilen, RoherKoerperLehntJedesGesuchteArgumentAb) {
  TestAnwendung t;
  // Passes the one answer to the waiting test; a promise can be set only once, so a second answer
  // would throw.
  struct Kanal final : Antwortkanal {
    std::promise<Antwort> p;
    void antworten(const Antwort& a) override { p.set_value(a); }
  };
  auto kanal = std::make_unique<Kanal>();
  // The future is taken before the channel moves into the request, because kanal is null after
  // that.
  auto zukunft = kanal->p.get_future();
  // True means that the name is known; the rejection itself arrives through the channel.
  ASSERT_TRUE(befehl_verteilen(t.app, Anfrage{"kinder", std::string("\x01\x02"), std::move(kanal)}));
  Antwort a = zukunft.get();
  EXPECT_FALSE(a.erfolg);
  EXPECT_NE(a.json.find("`id`"), std::string::npos) << a.json;
}

TEST(Verteilen, OhneBaumAntwortenDieBaumbefehleKeinBaum) {
  TestAnwendung t;
  // The arguments are complete and valid, so the missing tree is the only thing left to fail on.
  const std::pair<const char*, const char*> faelle[] = {
      {"uebersicht", "{}"},
      {"kinder", R"({"id":0})"},
      {"eintrag", R"({"id":0})"},
      {"pfad", R"({"id":0})"},
      {"kacheln", R"({"id":0,"breite":100,"hoehe":100})"},
      {"groesste", R"({"art":null,"alt":false,"alle":true})"},
  };
  for (auto [befehl, args] : faelle) {
    Ergebnis e = t(befehl, nlohmann::json::parse(args));
    EXPECT_FALSE(e.erfolg) << befehl;
    EXPECT_EQ(e.text, "\"kein_baum\"") << befehl;
  }
}

// An id beyond the table is "weg" for every command that takes one; a removed entry is "weg"
// for those that show entries, while its path stays known.
TEST(Verteilen, FremdeUndEntfernteIdsSindWeg) {
  TestAnwendung t;
  TestBaum b("C:\\d");
  const uint32_t entfernt = b.datei(0, u"a", 1);
  b.datei(0, u"b", 2);
  Baum baum = b.fertig();
  baum.knoten[entfernt].flags |= GELOESCHT;
  // Ids are indexes into knoten, so its size is the first id outside. It has to be read before the
  // tree is moved away.
  const uint32_t fremd = uint32_t(baum.knoten.size());
  baum_laden(t.app.zustand, std::move(baum));
  auto frage = [&](const char* befehl, uint32_t id) {
    nlohmann::json args = {{"id", id}};
    // Without a width and height "kacheln" would reject its arguments before it looks at the id.
    if (std::string_view(befehl) == "kacheln") args.update({{"breite", 100}, {"hoehe", 100}});
    return t(befehl, args).text;
  };
  for (const char* befehl : {"kinder", "eintrag", "pfad", "kacheln", "zeigen", "oeffnen"})
    EXPECT_EQ(frage(befehl, fremd), "\"weg\"") << befehl;
  for (const char* befehl : {"kinder", "eintrag", "kacheln"}) EXPECT_EQ(frage(befehl, entfernt), "\"weg\"") << befehl;
  // In the JSON text each backslash is doubled; the path itself is C:\d\a.
  EXPECT_EQ(frage("pfad", entfernt), R"("C:\\d\\a")");
}

TEST(Verteilen, GebrocheneBaumsperreAntwortetBaum) {
  TestAnwendung t;
  TestBaum b;
  b.datei(0, u"a", 1);
  baum_laden(t.app.zustand, b.fertig());
  try {
    // The exception leaves the block while the write guard is alive, which marks the lock as
    // broken. Readers then answer "baum", unlike the "kein_baum" of an application without a tree.
    auto schreiben = t.app.zustand.aktueller_baum.schreiben();
    throw std::runtime_error("Schreiber scheitert");
  } catch (const std::runtime_error&) {
  }
  for (const char* befehl : {"kinder", "pfad", "eintrag"}) EXPECT_EQ(t(befehl, {{"id", 0}}).text, "\"baum\"") << befehl;
  EXPECT_EQ(t("uebersicht").text, "\"baum\"");
}

}  // namespace

namespace {

TEST(Antwort, UngueltigesUtf8WirdErsetztStattZuScheitern) {
  // The byte FF never occurs in UTF-8, and C3 in the next case begins a two-byte character that is
  // cut off. Both become U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(Antwort::fehler("pfad \xff").json, "\"pfad \xEF\xBF\xBD\"");
  EXPECT_EQ(Antwort::wert({{"a", "\xc3"}}).json, "{\"a\":\"\xEF\xBF\xBD\"}");
}

}  // namespace

namespace {

// Blocking work of a task runs on the pool, and its failure comes back to the task.
TEST(Laufzeit, BlockierendeArbeitLaeuftAufDemPool) {
  TestAnwendung t;
  std::promise<std::pair<bool, std::string>> ergebnis;
  boost::asio::co_spawn(
      t.app.laufzeit.arbeiter(),
      [&]() -> boost::asio::awaitable<void> {
        auto arbeiter = std::this_thread::get_id();
        // The work reports the thread it ran on, which must differ from the coroutine's. After the
        // await the coroutine has to be back on its own thread, which the result checks too.
        auto pool = co_await blockierend(t.app.laufzeit, [] { return std::this_thread::get_id(); });
        std::string fehler;
        try {
          // The exception is thrown on the pool and comes out of co_await, where the coroutine can
          // catch it.
          co_await blockierend(t.app.laufzeit, []() -> int { throw std::runtime_error("kaputt"); });
        } catch (const std::exception& e) {
          fehler = e.what();
        }
        ergebnis.set_value({pool != arbeiter && std::this_thread::get_id() == arbeiter, fehler});
      },
      boost::asio::detached);
  // get() blocks until the coroutine has set its result, which keeps the locals it captured by
  // reference alive that long.
  auto [anderer_faden, fehler] = ergebnis.get_future().get();
  EXPECT_TRUE(anderer_faden);
  EXPECT_EQ(fehler, "kaputt");
}

}  // namespace
