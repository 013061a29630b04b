// The command driver `befehle` as a child process: requests go to its standard input, every
// line it writes is collected with the moment it arrived.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct Ausgabezeile {
  nlohmann::json wert;
  std::chrono::steady_clock::time_point ankunft;
};

// The command driver of the build.
std::string treiber_programm();

class Treiber {
 public:
  // Extra command-line arguments, environment variables set for the child only, and the driver
  // to run (the one in the build folder unless given).
  explicit Treiber(const std::vector<std::string>& argumente = {},
                   const std::map<std::string, std::string>& umgebung = {},
                   const std::string& programm = treiber_programm());
  ~Treiber();
  Treiber(const Treiber&) = delete;
  Treiber& operator=(const Treiber&) = delete;

  void senden(const nlohmann::json& anfrage);
  void senden_roh(const std::string& zeile);
  // Sends {"id": id, "befehl": befehl, "args": args}.
  void befehl(int id, const std::string& befehl, nlohmann::json args = nlohmann::json::object());

  // The first line so far or to come that `passt`; none after `frist`.
  std::optional<Ausgabezeile> warten(const std::function<bool(const nlohmann::json&)>& passt,
                                     std::chrono::milliseconds frist = std::chrono::seconds(30));
  // The outcome line of request `id` (antwort, abgelehnt or unbekannt); a JSON null on timeout.
  nlohmann::json ausgang(int id);
  // The event "suche" of job `nr` with the final `art` (fertig, fehler, abgebrochen).
  std::optional<Ausgabezeile> suche_ende(uint64_t nr, std::chrono::milliseconds frist = std::chrono::seconds(60));

  // Closes the input, waits for the end of the output and of the process; the exit status.
  int schliessen();
  std::vector<Ausgabezeile> zeilen();

 private:
  void lesen();

  pid_t kind_ = -1;
  int eingabe_ = -1;
  int ausgabe_ = -1;
  std::thread leser_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Ausgabezeile> zeilen_;
  bool ende_ = false;
  std::optional<int> status_;
};
