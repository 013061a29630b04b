// Command driver for tests: the application state and the dispatcher without a window.
// Reads one JSON request per line from standard input,
//   {"id": any JSON value, "befehl": name, "args": {...}}   ("roh": "text" sends a raw body)
// and writes one JSON line per outcome to standard output:
//   {"id": ..., "antwort": value} | {"id": ..., "abgelehnt": value} | {"id": ..., "unbekannt": true}
//   {"ereignis": name, "nutzlast": payload}
// At the end of its input it waits for every pending answer and every job, then exits 0.
// Like the program, it runs helper mode when its first argument is --mft-helfer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "main_befehle.h"
#include "mft.h"

namespace {

std::mutex ausgabe_sperre;

// Deeper nesting than any request has; deeper text is refused before it becomes a value that
// copying or writing out would walk recursively.
constexpr int HOECHSTE_TIEFE = 64;

// The request in the line; discarded when it is no JSON, `zu_tief` when it nests too deep.
nlohmann::json anfrage_lesen(const std::string& zeile, bool& zu_tief) {
  zu_tief = false;
  auto tiefe_pruefen = [&zu_tief](int tiefe, nlohmann::json::parse_event_t art, nlohmann::json&) {
    using Art = nlohmann::json::parse_event_t;
    if ((art == Art::object_start || art == Art::array_start) && tiefe >= HOECHSTE_TIEFE) zu_tief = true;
    return !zu_tief;
  };
  return nlohmann::json::parse(zeile, tiefe_pruefen, false);
}

// One line of the pieces in order, written as they are: an answer of megabytes is not copied
// into a line first.
void zeile_ausgeben(std::initializer_list<std::string_view> teile) {
  std::lock_guard l(ausgabe_sperre);
  for (std::string_view teil : teile) std::fwrite(teil.data(), 1, teil.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class Ausgabe final : public Ereignisziel {
 public:
  void ereignis_senden(std::string_view name, const std::string& nutzlast_json) override {
    zeile_ausgeben({"{\"ereignis\":", nlohmann::json(name).dump(), ",\"nutzlast\":", nutzlast_json, "}"});
  }
};

class Kanal final : public Antwortkanal {
 public:
  explicit Kanal(std::string id_json) : id_json_(std::move(id_json)) {}
  void antworten(const Antwort& antwort) override {
    zeile_ausgeben({"{\"id\":", id_json_, antwort.erfolg ? ",\"antwort\":" : ",\"abgelehnt\":", antwort.json, "}"});
  }

 private:
  std::string id_json_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> argumente(argv, argv + argc);
  if (argumente.size() >= 2 && argumente[1] == "--mft-helfer") return mft_helfer(argumente);
  // Answers of megabytes pass a pipe in a few turns of reader and writer, not in a hundred.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  Ausgabe ausgabe;
  Anwendung app(ausgabe);
  std::string zeile;
  while (std::getline(std::cin, zeile)) {
    if (zeile.find_first_not_of(" \t\r") == std::string::npos) continue;
    bool zu_tief = false;
    nlohmann::json anfrage_json = anfrage_lesen(zeile, zu_tief);
    if (zu_tief) {
      zeile_ausgeben({R"({"id":null,"abgelehnt":"zu tief verschachtelt"})"});
      continue;
    }
    if (anfrage_json.is_discarded() || !anfrage_json.is_object()) {
      zeile_ausgeben({R"({"id":null,"abgelehnt":"keine JSON-Anfrage"})"});
      continue;
    }
    std::string id_json = anfrage_json.value("id", nlohmann::json()).dump();
    const auto befehl = anfrage_json.find("befehl");
    if (befehl == anfrage_json.end() || !befehl->is_string()) {
      zeile_ausgeben({"{\"id\":", id_json, ",\"unbekannt\":true}"});
      continue;
    }
    Anfrage anfrage;
    anfrage.befehl = befehl->get<std::string>();
    if (auto roh = anfrage_json.find("roh"); roh != anfrage_json.end() && roh->is_string())
      anfrage.koerper = roh->get<std::string>();
    else if (auto args = anfrage_json.find("args"); args != anfrage_json.end())
      anfrage.koerper = *args;
    anfrage.kanal = std::make_unique<Kanal>(id_json);
    if (!befehl_verteilen(app, std::move(anfrage))) zeile_ausgeben({"{\"id\":", id_json, ",\"unbekannt\":true}"});
  }
  app.laufzeit.ruhe_abwarten();
  // Like the program: the end frees nothing, the system takes back the tree at once.
  std::fflush(stdout);
  std::exit(0);
}
