#include "main_befehle.h"

#include <boost/asio/detached.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "kachel.h"
#include "main_argumente.h"
#include "main_aufraeumen.h"
#include "main_duplikate.h"
#include "main_eintraege.h"
#include "main_groesste.h"
#include "main_kinder.h"
#include "main_loeschen.h"
#include "main_shellbefehle.h"
#include "main_suchen.h"

// --- The command table ----------------------------------------------------------------------

namespace {

using boost::asio::awaitable;

// Synchronous commands: decode the arguments in table order, run the body, answer.
using SyncBefehl = Antwort (*)(Anwendung& app, const Argumente& a);
// Asynchronous commands: the same, as a task of the runtime's worker.
using AsyncBefehl = awaitable<Antwort> (*)(Anwendung& app, const Argumente& a);

struct Befehl {
  std::string_view name;
  SyncBefehl sync = nullptr;
  AsyncBefehl async = nullptr;
};

const Befehl BEFEHLE[] = {
    {"vorgaben", [](Anwendung&, const Argumente&) { return vorgaben(); }},
    {"laufwerke", [](Anwendung&, const Argumente&) { return laufwerke(); }},
    {"suchen",
     [](Anwendung& app, const Argumente& a) {
       auto ziel = a.text("ziel");
       auto unterordner = a.flag("unterordner");
       auto schnell = a.flag("schnell");
       return suchen(app, ziel, unterordner, schnell);
     }},
    {"abbrechen", [](Anwendung& app, const Argumente&) { return abbrechen(app.zustand); }},
    {"uebersicht", [](Anwendung& app, const Argumente&) { return uebersicht(app.zustand); }},
    {"kinder",
     [](Anwendung& app, const Argumente& a) {
       auto id = a.knoten_id("id");
       auto sortierung = a.optionaler_text("sortierung");
       return kinder(app.zustand, id, sortierung);
     }},
    {"eintrag", [](Anwendung& app, const Argumente& a) { return eintrag(app.zustand, a.knoten_id("id")); }},
    {"pfad", [](Anwendung& app, const Argumente& a) { return pfad(app.zustand, a.knoten_id("id")); }},
    {"kacheln",
     [](Anwendung& app, const Argumente& a) {
       auto id = a.knoten_id("id");
       auto breite = a.pixel("breite");
       auto hoehe = a.pixel("hoehe");
       return kacheln(app.zustand, id, breite, hoehe);
     }},
    {"groesste",
     [](Anwendung& app, const Argumente& a) {
       auto art = a.optionaler_text("art");
       auto alt = a.flag("alt");
       auto alle = a.flag("alle");
       return groesste(app.zustand, art, alt, alle);
     }},
    // Duplicate commands.
    {"duplikate_starten", [](Anwendung& app, const Argumente& a) { return duplikate_starten(app, a.bytes("min")); }},
    {"duplikate", [](Anwendung& app, const Argumente&) { return duplikate(app.zustand); }},
    {"duplikate_abbrechen", [](Anwendung& app, const Argumente&) { return duplikate_abbrechen(app.zustand); }},
    // Deletion.
    {"loeschen_pruefen",
     [](Anwendung& app, const Argumente& a) {
       auto ids = a.knoten_ids("ids");
       auto lauf = a.optionale_nummer("lauf");
       return loeschen_pruefen(app.zustand, ids, lauf);
     }},
    {"loeschen", nullptr,
     [](Anwendung& app, const Argumente& a) -> awaitable<Antwort> {
       auto ids = a.knoten_ids("ids");
       auto duplikate = a.flag("duplikate");
       auto lauf = a.optionale_nummer("lauf");
       co_return co_await loeschen(app, std::move(ids), duplikate, lauf);
     }},
    // Shell and clean-up commands.
    {"zeigen", [](Anwendung& app, const Argumente& a) { return zeigen(app.zustand, a.knoten_id("id")); }},
    {"oeffnen", [](Anwendung& app, const Argumente& a) { return oeffnen(app.zustand, a.knoten_id("id")); }},
    {"aufraeumorte", nullptr,
     [](Anwendung& app, const Argumente&) -> awaitable<Antwort> { co_return co_await aufraeumorte(app); }},
    {"papierkorb_leeren", [](Anwendung& app, const Argumente&) { return papierkorb_leeren(app.zustand); }},
    {"temp_leeren", nullptr,
     [](Anwendung& app, const Argumente&) -> awaitable<Antwort> { co_return co_await temp_leeren(app); }},
    {"ordner_oeffnen", [](Anwendung&, const Argumente& a) { return ordner_oeffnen(a.text("welcher")); }},
    {"windows_oeffnen", [](Anwendung&, const Argumente& a) { return windows_oeffnen(a.text("ziel")); }},
};

const Befehl* befehl_finden(std::string_view name) {
  for (const auto& befehl : BEFEHLE)
    if (befehl.name == name) return &befehl;
  return nullptr;
}

awaitable<void> aufgabe(Anwendung& app, AsyncBefehl befehl, Anfrage anfrage) {
  Antwort antwort;
  try {
    antwort = co_await befehl(app, Argumente(anfrage.befehl, anfrage.koerper));
  } catch (const Argumentfehler& e) {
    antwort = Antwort::fehler(e.what());
  } catch (const std::exception& e) {
    // A fatal error (such as a broken tree lock) ends the task, as it ends a thread of the
    // program: the request stays unanswered, and the shell refuses it with its own text when
    // its dropped channel goes.
    std::fprintf(stderr, "Morvo: Aufgabe beendet: %s\n", e.what());
    std::fflush(stderr);
    co_return;
  }
  anfrage.kanal->antworten(antwort);
}

}  // namespace

bool befehl_verteilen(Anwendung& app, Anfrage&& anfrage) {
  const Befehl* befehl = befehl_finden(anfrage.befehl);
  if (!befehl) return false;
  if (befehl->async) {
    boost::asio::co_spawn(app.laufzeit.arbeiter(), aufgabe(app, befehl->async, std::move(anfrage)),
                          boost::asio::detached);
    return true;
  }
  Antwort antwort;
  try {
    antwort = befehl->sync(app, Argumente(anfrage.befehl, anfrage.koerper));
  } catch (const Argumentfehler& e) {
    antwort = Antwort::fehler(e.what());
  } catch (const std::exception& e) {
    // A fatal error on the thread that runs the commands ends the program.
    std::fprintf(stderr, "Morvo: %s\n", e.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
  anfrage.kanal->antworten(antwort);
  return true;
}
