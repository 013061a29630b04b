// The command channel between the page and the back end: requests, answers, events, and the
// application handle that command bodies and jobs use.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "main_laufzeit.h"
#include "main_zustand.h"

// Compact JSON text of a value; bytes that are not UTF-8 (say, in an error text that quotes a
// path) become U+FFFD instead of failing the answer.
inline std::string json_text(const nlohmann::json& wert) {
  return wert.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The outcome of a command: a JSON answer, or a rejection with its value. Both carry JSON text.
struct Antwort {
  bool erfolg = false;
  std::string json;

  static Antwort wert(const nlohmann::json& wert) { return {true, json_text(wert)}; }
  static Antwort text(std::string json_text) { return {true, std::move(json_text)}; }
  // A rejection carrying the text as a JSON string: an error key ("kein_baum") or a message.
  static Antwort fehler(std::string_view text) { return {false, json_text(text)}; }
};

// Where one request's answer goes. Takes exactly one answer, from any thread.
class Antwortkanal {
 public:
  virtual ~Antwortkanal() = default;
  virtual void antworten(const Antwort& antwort) = 0;
};

// Where events go: to all of the page's listeners. Called from any thread; events of one
// thread keep their order. A failed emission is ignored.
class Ereignisziel {
 public:
  virtual ~Ereignisziel() = default;
  virtual void ereignis_senden(std::string_view name, const std::string& nutzlast_json) = 0;
};

// One request as the window shell hands it over: the command name, the arguments (a JSON
// value, or a raw byte body), and the channel for its one answer.
struct Anfrage {
  std::string befehl;
  std::variant<nlohmann::json, std::string> koerper = nlohmann::json::object();
  std::unique_ptr<Antwortkanal> kanal;
};

// The application handle: the state, the runtime and the event emission. It outlives every
// command, task and thread of the run.
class Anwendung {
 public:
  explicit Anwendung(Ereignisziel& ziel) : ziel_(ziel) {}

  Zustand zustand;
  Laufzeit laufzeit;

  void ereignis(std::string_view name, const nlohmann::json& nutzlast) {
    ziel_.ereignis_senden(name, json_text(nutzlast));
  }

 private:
  Ereignisziel& ziel_;
};
