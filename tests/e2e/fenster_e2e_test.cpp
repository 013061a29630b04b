// The real window under Xvfb, driven through WebKitWebDriver: the program Morvo with its page,
// and a probe program on the same window shell whose page never shows its window itself.
#include <glib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "anzeige.h"
#include "testheim.h"
#include "webdriver.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the condition about every 50 ms until it is true or the limit has passed, and returns its
// last result. The condition may run many times, so it must bear repetition. The limit is looked
// at only between runs, so a condition that blocks can overrun it.
template <class Bedingung>
bool warten_bis(Bedingung bedingung, std::chrono::milliseconds hoechstens = 15s) {
  auto ende = std::chrono::steady_clock::now() + hoechstens;
  while (std::chrono::steady_clock::now() < ende) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // A last look after the deadline, so that a change during the final sleep still counts and a
  // limit of zero still checks once.
  return bedingung();
}

// Calls a command through the page's bridge: {"ok": answer} or {"err": rejection}.
constexpr const char* aufruf = R"JS(
  const [befehl, argumente, fertig] = arguments;
  const zusage = argumente === null ? shell.core.invoke(befehl) : shell.core.invoke(befehl, argumente);
  zusage.then((wert) => fertig({ ok: wert === undefined ? null : wert }), (fehler) => fertig({ err: fehler }));
)JS";

// Common ground of the tests: a derived SetUp calls starten() with its program, and the tests then
// look at that program from two sides, through the page by WebDriver and through the X display by
// Anzeige.
class Fenster : public ::testing::Test {
 protected:
  // GTEST_SKIP and ASSERT leave only this function, not the SetUp that called it. A SetUp that
  // goes on afterwards has to ask for a skip or a fatal failure first.
  void starten(const std::string& programm, const std::string& titel, const std::vector<std::string>& argumente = {}) {
    titel_ = titel;
    anzeige_ = std::make_unique<Anzeige>();
    if (anzeige_->name().empty()) GTEST_SKIP() << "no X server: " << anzeige_->fehler();
    treiber_ = std::make_unique<WebDriver>(anzeige_->name(), programm, argumente);
    ASSERT_EQ(treiber_->fehler(), "");
    // A complete document says nothing about the window being on the screen; tests that need it
    // there wait for hauptfenster() themselves.
    ASSERT_TRUE(warten_bis([&] { return treiber_->skript("return document.readyState") == "complete"; }));
  }

  // The program's window once it is on the screen.
  std::optional<Anzeige::Fenster> hauptfenster() {
    // Hidden windows of the same title are passed over, so an empty result means "not shown" as
    // well as "not there".
    for (const auto& fenster : anzeige_->fenster(titel_))
      if (fenster.sichtbar) return fenster;
    return std::nullopt;
  }

  // With null, the bridge's invoke gets no second argument at all; json::object() sends an empty
  // object instead. A rejection comes back as a value under "err", so tests can compare it like an
  // answer.
  json rufe(const std::string& befehl, json argumente = nullptr) {
    return treiber_->skript_warten(aufruf, json::array({befehl, std::move(argumente)}));
  }

  std::string titel_;
  std::unique_ptr<Anzeige> anzeige_;
  // Declared after anzeige_ and so destroyed before it: the driver and its session end while the
  // display object still exists.
  std::unique_ptr<WebDriver> treiber_;
};

class ProbeFenster : public Fenster {
 protected:
  void SetUp() override {
    starten(SCHALE_PROBE, "Probe");
    // After a skip for want of an X server treiber_ is still null, and the next line would use it.
    if (IsSkipped() || HasFatalFailure()) return;
    // The page sets window.bereit itself, so the tests start only once its own script has got that
    // far, not merely once the document has loaded.
    ASSERT_TRUE(warten_bis([&] { return treiber_->skript("return window.bereit === true") == true; }));
  }
};

class MorvoFenster : public Fenster {
 protected:
  void SetUp() override { starten(MORVO_PROGRAMM, "Morvo"); }
};

TEST_F(ProbeFenster, BleibtVerborgenBisDieSeiteEsZeigt) {
  // The page is loaded and running, and its window is not on the screen.
  std::this_thread::sleep_for(300ms);
  // Looked at after a pause, because a window that wrongly shows itself might do so a little after
  // the page has loaded.
  EXPECT_FALSE(hauptfenster());
  // An arrow function has no arguments of its own, so arguments[0] is the one of the surrounding
  // script: the callback that ends skript_warten.
  EXPECT_EQ(treiber_->skript_warten("shell.window.current().show().then(() => arguments[0](true))"), true);
  EXPECT_TRUE(warten_bis([&] { return hauptfenster().has_value(); }));
}

TEST_F(ProbeFenster, BefehleAntworten) {
  struct Fall {
    std::string befehl;
    json argumente, erwartet;
  };
  // U+2028 may stand unescaped in JSON but was long a line break in JavaScript source, so it shows
  // whether text survives the way in and out. The null case expects the command to receive an
  // empty object.
  const Fall faelle[] = {
      {"echo",
       {{"a", json::array({1, "ü\u2028", nullptr})}, {"b", {{"c", true}}}},
       {{"ok", {{"a", json::array({1, "ü\u2028", nullptr})}, {"b", {{"c", true}}}}}}},
      {"echo", nullptr, {{"ok", json::object()}}},
      {"ablehnen", json::object(), {{"err", "kaputt"}}},
      {"spaeter", json::object(), {{"ok", true}}},
      {"gibtsnicht", json::object(), {{"err", "command gibtsnicht not found"}}},
  };
  for (const auto& fall : faelle) EXPECT_EQ(rufe(fall.befehl, fall.argumente), fall.erwartet) << fall.befehl;
}

TEST_F(ProbeFenster, EreignisseAusFaedenKommenInIhrerReihenfolgeVorDerAntwort) {
  // Must match the numbers written out in the script below, which is a raw string and takes
  // nothing from here.
  constexpr int faeden = 4, anzahl = 500;
  json gesehen = treiber_->skript_warten(R"JS(
    const fertig = arguments[0];
    shell.core.invoke("reihe", { faeden: 4, anzahl: 500 }).then(() => fertig(window.gesehen), (e) => fertig(e));
  )JS");
  // A rejected call hands its error to the same callback, so anything but an array is printed as
  // the reason.
  ASSERT_TRUE(gesehen.is_array()) << gesehen;
  // The answer was sent after the last event, so every event is in before it.
  ASSERT_EQ(gesehen.size(), size_t{faeden * anzahl});
  // The next number due from each thread. Threads may mix freely: (0,0), (1,0), (0,1) as (thread,
  // n) passes, while (0,1) before (0,0) fails.
  std::vector<int> naechste(faeden, 0);
  for (const auto& e : gesehen) {
    int faden = e["faden"];
    ASSERT_EQ(e["n"], naechste[faden]) << "thread " << faden;
    ++naechste[faden];
  }
}

TEST_F(ProbeFenster, FremdeAnfragenUndNavigationWerdenAbgewiesen) {
  // A message without the page's key is refused; so is a shell operation the window may not use.
  EXPECT_EQ(treiber_->skript_warten(R"JS(
    window.webkit.messageHandlers.shell.postMessage(JSON.stringify({ op: "invoke", command: "echo", args: {} }))
      .then((text) => arguments[0](JSON.parse(text)));
  )JS"),
            json({{"ok", false}, {"error", "refused"}}));
  EXPECT_EQ(treiber_->skript_warten("shell.dialog.open({}).then(arguments[0], (e) => arguments[0]({ err: e }))"),
            json({{"err", "dialog.open not allowed"}}));
  // No new window, no other origin.
  EXPECT_EQ(treiber_->skript("return window.open('morvo://app/index.html') === null"), true);
  // Assigning location only starts a navigation, so the address is read after a pause; read at
  // once, it could still be the old one even if the navigation went through.
  treiber_->skript("location.href = 'http://127.0.0.1:9/'; return null");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(treiber_->skript("return location.href"), "morvo://app/index.html");
}

// Messages of any shape, from the page or from a frame it made, are refused and change nothing;
// the window stays and answers its page.
TEST_F(ProbeFenster, FalschGeformteNachrichtenAuchAusEinemRahmenWerdenAbgewiesen) {
  // Objects are turned into JSON text before sending; the strings, the number 5 and null go out as
  // they are. An exception in the script arrives as a string and fails the array check.
  json antworten = treiber_->skript_warten(R"JS(
    const fertig = arguments[0];
    (async () => {
      const rahmen = document.createElement("iframe");
      document.body.appendChild(rahmen);
      const kanaele = [window.webkit.messageHandlers.shell, rahmen.contentWindow.webkit.messageHandlers.shell];
      const tief = "[".repeat(100000) + "]".repeat(100000);
      const nachrichten = [
        { token: 1, op: "invoke", command: "echo" }, { token: {}, op: "window.show" },
        { token: null, op: ["invoke"], command: 5 }, { token: "x", op: 7 }, { op: "invoke", command: {}, args: {} },
        '{"op":"invoke","command":"echo","args":' + tief + "}", tief, "null", '"text"', "[]", "{", "", 5, null,
      ];
      const antworten = [];
      for (const kanal of kanaele)
        for (const n of nachrichten) {
          const text = typeof n === "object" && n !== null && !Array.isArray(n) ? JSON.stringify(n) : n;
          antworten.push(JSON.parse(await kanal.postMessage(text)));
        }
      // Too deep for the shell, from the page's own bridge.
      let tiefer = [];
      for (let i = 0; i < 1000; ++i) tiefer = [tiefer];
      antworten.push(await shell.core.invoke("echo", { tiefer }).then((w) => ({ ok: w }), (e) => ({ ok: false, error: e })));
      fertig(antworten);
    })().catch((e) => fertig(String(e)));
  )JS");
  ASSERT_TRUE(antworten.is_array()) << antworten;
  // 14 messages over 2 channels, the page's and the frame's, make 28 answers; the deeply nested
  // call through the bridge is the 29th.
  EXPECT_EQ(antworten.size(), 29u);
  for (const auto& a : antworten) EXPECT_EQ(a, json({{"ok", false}, {"error", "refused"}}));
  // One of the messages asks for window.show, and the probe's window starts hidden, so a shown
  // window would mean that the message took effect.
  EXPECT_FALSE(hauptfenster()) << "a refused window.show showed the window";
  EXPECT_EQ(rufe("echo", {{"a", 1}}), json({{"ok", {{"a", 1}}}}));
}

// Scripts of the page that replace what the bridge sends with get nothing that a frame could
// pass off as the bridge's own message.
TEST_F(ProbeFenster, DerSchluesselDerBrueckeBleibtVerborgen) {
  // Replaces JSON.stringify, toJSON and postMessage, makes one ordinary call and searches all the
  // text caught for a key in UUID form. The frame then sends a message with what was found, or
  // with an empty token. stringify and toJSON are put back first, so that this message is built
  // unaltered.
  json ergebnis = treiber_->skript_warten(R"JS(
    const fertig = arguments[0];
    (async () => {
      const gesehen = [];
      const stringify = JSON.stringify;
      JSON.stringify = function (...werte) { const text = stringify(...werte); gesehen.push(text); return text; };
      Object.defineProperty(Object.prototype, "toJSON", {
        configurable: true,
        value: function () { gesehen.push(...Object.values(this).filter((w) => typeof w === "string")); return this; },
      });
      const kanal = window.webkit.messageHandlers.shell;
      const senden = kanal.postMessage;
      try { kanal.postMessage = function (text) { gesehen.push(text); return senden.call(kanal, text); }; } catch (e) {}
      const antwort = await shell.core.invoke("echo", { a: 1 });
      JSON.stringify = stringify;
      delete Object.prototype.toJSON;
      const schluessel = gesehen.join(" ").match(/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/);
      const rahmen = document.createElement("iframe");
      document.body.appendChild(rahmen);
      const nachricht = JSON.stringify({ token: schluessel ? schluessel[0] : "", op: "invoke", command: "echo", args: {} });
      const fremd = JSON.parse(await rahmen.contentWindow.webkit.messageHandlers.shell.postMessage(nachricht));
      fertig({ antwort, gefunden: schluessel !== null, fremd });
    })().catch((e) => fertig(String(e)));
  )JS");
  // The call must still succeed with the functions replaced; otherwise finding no key would prove
  // nothing.
  EXPECT_EQ(ergebnis,
            json({{"antwort", {{"a", 1}}}, {"gefunden", false}, {"fremd", {{"ok", false}, {"error", "refused"}}}}));
}

TEST_F(ProbeFenster, AbgelegteDateienKommenMitIhrenWindowsPfaden) {
  // The probe's window starts hidden, and a drop needs a shown window to land on.
  EXPECT_EQ(treiber_->skript_warten("shell.window.current().show().then(() => arguments[0](true))"), true);
  ASSERT_TRUE(warten_bis([&] { return hauptfenster().has_value(); }));
  auto fenster = *hauptfenster();
  std::string vorlage = testheim_temp() + "/morvo-ablage-XXXXXX";
  // mkdtemp writes the final name into vorlage itself, so the real path can be copied only after
  // this call.
  ASSERT_TRUE(mkdtemp(vorlage.data()));
  std::string ordner = vorlage;
  // Cuts the testheim() prefix off and puts C: in its place, so the folder must lie below
  // testheim(). With /h as that prefix, /h/tmp/x becomes C:\tmp\x once the slashes are turned.
  std::string windows = "C:" + ordner.substr(testheim().size()) + "\\zwei wörter";
  std::replace(windows.begin(), windows.end(), '/', '\\');
  // A URI list with CR LF after each entry. %20 is the space and %C3%B6 the two UTF-8 bytes of ö,
  // so the expected path also checks the decoding. Neither file is created.
  std::string uris = "file://" + ordner + "/zwei%20w%C3%B6rter\r\nfile://" + ordner + "/b\r\n";
  // The drop takes screen coordinates, hence the window's origin plus 100; the page must report
  // 100, 100 inside the window.
  ASSERT_TRUE(anzeige_->ablegen(fenster.id, fenster.x + 100, fenster.y + 100, uris));
  EXPECT_TRUE(warten_bis([&] { return treiber_->skript("return window.abgelegt.length") == 1; }));
  std::this_thread::sleep_for(300ms);  // one drop is one event
  json abgelegt = treiber_->skript("return window.abgelegt");
  ASSERT_EQ(abgelegt.size(), 1u) << abgelegt;
  std::string b = "C:" + ordner.substr(testheim().size()) + "\\b";
  std::replace(b.begin(), b.end(), '/', '\\');
  EXPECT_EQ(abgelegt[0]["paths"], json::array({windows, b}));
  EXPECT_EQ(abgelegt[0]["position"], json({{"x", 100}, {"y", 100}}));
  rmdir(vorlage.c_str());
}

TEST_F(MorvoFenster, ZeigtSichMitProgrammsymbolUndHaeltDieMindestgroesse) {
  ASSERT_TRUE(warten_bis([&] { return hauptfenster().has_value(); }));
  auto fenster = *hauptfenster();
  EXPECT_EQ(fenster.breite, 1280);
  EXPECT_EQ(fenster.hoehe, 820);
  // The program file's icon at 96 DPI: 32 and 16 pixels; the default icon has only 16.
  EXPECT_TRUE(warten_bis([&] {
    auto groessen = anzeige_->symbolgroessen(fenster.id);
    return std::find(groessen.begin(), groessen.end(), 32) != groessen.end() &&
           std::find(groessen.begin(), groessen.end(), 16) != groessen.end();
  }));
  EXPECT_EQ(anzeige_->mindestgroesse(fenster.id), std::make_pair(760, 520));
  // Shrinking stops at the minimum size.
  json klein{{"width", 300}, {"height", 200}};
  // Both sizes asked for lie below the minimum, so width and height are each tested. The result is
  // polled, since the new size may take a moment to settle.
  treiber_->sitzung("POST", "/window/rect", &klein);
  EXPECT_TRUE(warten_bis([&] {
    json rahmen = treiber_->sitzung("GET", "/window/rect");
    return rahmen["width"] == 760 && rahmen["height"] == 520;
  })) << treiber_->sitzung("GET", "/window/rect");
}

// Reads in binary so that line ends reach skript_hash() unchanged. A file that cannot be opened
// gives an empty string, which shows up later as a differing hash.
std::string datei_lesen(const std::string& pfad) {
  std::ifstream ein(pfad, std::ios::binary);
  std::ostringstream aus;
  aus << ein.rdbuf();
  return aus.str();
}

// The page script's digest, computed here on its own: SHA-256 over the text with CR LF as LF.
std::string skript_hash(std::string text) {
  // Removes only the CR, so "a\r\nb" becomes "a\nb"; a CR without an LF after it stays.
  for (size_t i; (i = text.find("\r\n")) != std::string::npos;) text.erase(i, 1);
  GChecksum* pruefsumme = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(pruefsumme, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  // Goes in as the size of the buffer and comes back as the number of bytes written, 32 for
  // SHA-256.
  gsize laenge = sizeof digest;
  g_checksum_get_digest(pruefsumme, digest, &laenge);
  g_checksum_free(pruefsumme);
  gchar* base64 = g_base64_encode(digest, laenge);
  // The quotes belong to the policy's syntax for a hash. The text is copied here, so the GLib
  // buffer can be freed afterwards.
  std::string hash = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return hash;
}

TEST_F(MorvoFenster, SeiteTraegtDieRichtlinieMitDemSkriptHash) {
  json kopf = treiber_->skript_warten(
      "fetch('index.html').then((r) => arguments[0](r.headers.get('Content-Security-Policy')))");
  // Compared as a whole string, so the order and spacing of the directives count too.
  EXPECT_EQ(kopf,
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self'; script-src 'self' " +
                skript_hash(datei_lesen(MORVO_SEITE "/app.js")));
  // The policy holds: no inline script runs, style attributes take effect.
  EXPECT_EQ(treiber_->skript(R"JS(
    const skript = document.createElement("script");
    skript.textContent = "window.eingeschleust = true";
    document.head.append(skript);
    const kasten = document.createElement("div");
    kasten.setAttribute("style", "width: 33px");
    document.body.append(kasten);
    return [window.eingeschleust === undefined, kasten.getBoundingClientRect().width];
  )JS"),
            json::array({true, 33}));
}

TEST_F(MorvoFenster, BefehleErreichenDenVerteiler) {
  EXPECT_EQ(rufe("kinder", {{"id", 0}, {"sortierung", nullptr}}), json({{"err", "kein_baum"}}));
  // The required id is missing. Only the names of the argument and the command are looked for,
  // which leaves the rest of the message free to change.
  json fehler = rufe("kinder", json::object());
  ASSERT_TRUE(fehler["err"].is_string()) << fehler;
  std::string text = fehler["err"];
  EXPECT_NE(text.find("`id`"), std::string::npos) << text;
  EXPECT_NE(text.find("`kinder`"), std::string::npos) << text;
  EXPECT_EQ(rufe("Pfad", {{"id", 0}}), json({{"err", "command Pfad not found"}}));
}

class MorvoMitVorgaben : public Fenster {
 protected:
  void SetUp() override { starten(MORVO_PROGRAMM, "Morvo", {"--theme", "dark", "--lang", "en"}); }
};

TEST_F(MorvoMitVorgaben, SeiteUebernimmtDieVorgabenBevorSieDasFensterZeigt) {
  ASSERT_TRUE(warten_bis([&] { return hauptfenster().has_value(); }));
  // Read once, without polling, as soon as the window is seen: values that came only after showing
  // could be caught missing here.
  EXPECT_EQ(treiber_->skript("return [document.documentElement.dataset.theme, document.documentElement.lang]"),
            json::array({"dark", "en"}));
  json vorgaben = rufe("vorgaben");
  EXPECT_EQ(vorgaben["ok"]["theme"], "dark") << vorgaben;
  EXPECT_EQ(vorgaben["ok"]["lang"], "en") << vorgaben;
  // Only the type is checked, so the test holds whichever value the running account gives.
  EXPECT_TRUE(vorgaben["ok"]["admin"].is_boolean()) << vorgaben;
}

TEST_F(MorvoFenster, OrdnerdialogOeffnetSich) {
  // The script ends only when the dialog is closed, so it waits on a second thread while this one
  // finds and closes the dialog. Until it is done, this thread leaves treiber_ alone.
  auto ergebnis = std::async(std::launch::async, [&] {
    return treiber_->skript_warten(
        "shell.dialog.open({ directory: true, multiple: false }).then(arguments[0], (e) => arguments[0]({ err: e }))");
  });
  std::optional<Anzeige::Fenster> dialog;
  EXPECT_TRUE(warten_bis([&] {
    auto fenster = anzeige_->fenster("Choose a folder");
    if (fenster.empty() || !fenster.front().sichtbar) return false;
    dialog = fenster.front();
    return true;
  }));
  // Needed for the test to end: the script waits for the dialog, and the future from std::async
  // waits for the script when it is destroyed.
  if (dialog) anzeige_->schliessen(dialog->id);
  ASSERT_EQ(ergebnis.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(ergebnis.get(), nullptr);  // closed without a choice
}

}  // namespace
