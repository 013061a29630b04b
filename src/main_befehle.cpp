#include "main_befehle.h"

#include <boost/asio/detached.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "kachel.h"
#include "main_aufraeumen.h"
#include "main_duplikate.h"
#include "main_eintraege.h"
#include "main_groesste.h"
#include "main_kinder.h"
#include "main_loeschen.h"
#include "main_shellbefehle.h"
#include "main_suchen.h"

// --- Arguments --------------------------------------------------------------------------

const nlohmann::json* Argumente::suchen(std::string_view schluessel) const {
  if (std::holds_alternative<std::string>(koerper_)) ablehnen(schluessel, "the request carries raw bytes, not JSON");
  const auto& wert = std::get<nlohmann::json>(koerper_);
  if (!wert.is_object()) return nullptr;
  auto it = wert.find(schluessel);
  return it == wert.end() ? nullptr : &*it;
}

const nlohmann::json& Argumente::verlangen(std::string_view schluessel, std::string_view erwartet) const {
  const nlohmann::json* wert = suchen(schluessel);
  if (!wert) ablehnen(schluessel, "missing required key " + std::string(schluessel));
  if (wert->is_null()) ablehnen(schluessel, "invalid type: null, expected " + std::string(erwartet));
  return *wert;
}

void Argumente::ablehnen(std::string_view schluessel, std::string_view grund) const {
  throw Argumentfehler("invalid args `" + std::string(schluessel) + "` for command `" + std::string(befehl_) +
                       "`: " + std::string(grund));
}

namespace {

// The value as an unsigned integer not above `hoechstens`; none for any other JSON value
// (negative, fractional and too large numbers included).
std::optional<uint64_t> ganzzahl(const nlohmann::json& wert, uint64_t hoechstens) {
  if (wert.is_number_unsigned()) {
    uint64_t n = wert.get<uint64_t>();
    if (n <= hoechstens) return n;
  } else if (wert.is_number_integer()) {
    int64_t n = wert.get<int64_t>();
    if (n >= 0 && static_cast<uint64_t>(n) <= hoechstens) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::string beschreiben(const nlohmann::json& wert) {
  std::string text = wert.dump();
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  return std::string(wert.type_name()) + " " + text;
}

}  // namespace

uint32_t Argumente::knoten_id(std::string_view schluessel) const {
  constexpr std::string_view erwartet = "an entry id (an integer from 0 to 4294967295)";
  const auto& wert = verlangen(schluessel, erwartet);
  auto n = ganzzahl(wert, std::numeric_limits<uint32_t>::max());
  if (!n) ablehnen(schluessel, "invalid value: " + beschreiben(wert) + ", expected " + std::string(erwartet));
  return static_cast<uint32_t>(*n);
}

std::string Argumente::text(std::string_view schluessel) const {
  const auto& wert = verlangen(schluessel, "a string");
  if (!wert.is_string()) ablehnen(schluessel, "invalid type: " + beschreiben(wert) + ", expected a string");
  return wert.get<std::string>();
}

std::optional<std::string> Argumente::optionaler_text(std::string_view schluessel) const {
  const nlohmann::json* wert = suchen(schluessel);
  if (!wert || wert->is_null()) return std::nullopt;
  if (!wert->is_string()) ablehnen(schluessel, "invalid type: " + beschreiben(*wert) + ", expected a string or null");
  return wert->get<std::string>();
}

bool Argumente::flag(std::string_view schluessel) const {
  const auto& wert = verlangen(schluessel, "a boolean");
  if (!wert.is_boolean()) ablehnen(schluessel, "invalid type: " + beschreiben(wert) + ", expected a boolean");
  return wert.get<bool>();
}

float Argumente::pixel(std::string_view schluessel) const {
  const auto& wert = verlangen(schluessel, "a number");
  if (!wert.is_number()) ablehnen(schluessel, "invalid type: " + beschreiben(wert) + ", expected a number");
  return static_cast<float>(wert.get<double>());
}

std::vector<uint32_t> Argumente::knoten_ids(std::string_view schluessel) const {
  constexpr std::string_view erwartet = "an array of entry ids (integers from 0 to 4294967295)";
  const auto& wert = verlangen(schluessel, erwartet);
  if (!wert.is_array()) ablehnen(schluessel, "invalid type: " + beschreiben(wert) + ", expected " + std::string(erwartet));
  std::vector<uint32_t> ids;
  ids.reserve(wert.size());
  for (const auto& element : wert) {
    auto n = ganzzahl(element, std::numeric_limits<uint32_t>::max());
    if (!n) ablehnen(schluessel, "invalid element: " + beschreiben(element) + ", expected " + std::string(erwartet));
    ids.push_back(static_cast<uint32_t>(*n));
  }
  return ids;
}

uint64_t Argumente::bytes(std::string_view schluessel) const {
  constexpr std::string_view erwartet = "a byte count (an integer of at least 0)";
  const auto& wert = verlangen(schluessel, erwartet);
  auto n = ganzzahl(wert, std::numeric_limits<uint64_t>::max());
  if (!n) ablehnen(schluessel, "invalid value: " + beschreiben(wert) + ", expected " + std::string(erwartet));
  return *n;
}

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
    {"duplikate_starten",
     [](Anwendung& app, const Argumente& a) { return duplikate_starten(app, a.bytes("min")); }},
    {"duplikate", [](Anwendung& app, const Argumente&) { return duplikate(app.zustand); }},
    {"duplikate_abbrechen", [](Anwendung& app, const Argumente&) { return duplikate_abbrechen(app.zustand); }},
    // Deletion.
    {"loeschen_pruefen",
     [](Anwendung& app, const Argumente& a) { return loeschen_pruefen(app.zustand, a.knoten_ids("ids")); }},
    {"loeschen", nullptr,
     [](Anwendung& app, const Argumente& a) -> awaitable<Antwort> {
       auto ids = a.knoten_ids("ids");
       auto duplikate = a.flag("duplikate");
       co_return co_await loeschen(app, std::move(ids), duplikate);
     }},
    // Shell and clean-up commands.
    {"zeigen",
     [](Anwendung& app, const Argumente& a) { return zeigen(app.zustand, a.knoten_id("id")); }},
    {"oeffnen",
     [](Anwendung& app, const Argumente& a) { return oeffnen(app.zustand, a.knoten_id("id")); }},
    {"aufraeumorte", nullptr,
     [](Anwendung& app, const Argumente&) -> awaitable<Antwort> { co_return co_await aufraeumorte(app); }},
    {"papierkorb_leeren",
     [](Anwendung& app, const Argumente&) { return papierkorb_leeren(app.zustand); }},
    {"temp_leeren", nullptr,
     [](Anwendung& app, const Argumente&) -> awaitable<Antwort> { co_return co_await temp_leeren(app); }},
    {"ordner_oeffnen",
     [](Anwendung&, const Argumente& a) { return ordner_oeffnen(a.text("welcher")); }},
    {"windows_oeffnen",
     [](Anwendung&, const Argumente& a) { return windows_oeffnen(a.text("ziel")); }},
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
  } catch (const std::exception& e) {
    // An argument error, or the task's own failure: its text is the rejection.
    antwort = Antwort::fehler(e.what());
  }
  anfrage.kanal->antworten(antwort);
}

}  // namespace

bool befehl_eingang(Anwendung& app, Anfrage&& anfrage) { return befehl_verteilen(app, std::move(anfrage)); }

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
