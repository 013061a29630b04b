// Calling commands directly in tests: the application with a recorded event stream, calls that
// wait for their answer, and small in-memory trees.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "baum.h"
#include "main_befehle.h"

class Aufnahme final : public Ereignisziel {
 public:
  void ereignis_senden(std::string_view name, const std::string& nutzlast_json) override;
  std::vector<std::pair<std::string, nlohmann::json>> ereignisse();

 private:
  std::mutex m_;
  std::vector<std::pair<std::string, nlohmann::json>> ereignisse_;
};

struct Ergebnis {
  bool bekannt = false;     // the name is one of the commands
  bool erfolg = false;      // answered, not rejected
  bool beantwortet = true;  // false when the command's task ended without an answer
  nlohmann::json wert;      // the answer or the rejection value
  std::string text;         // the same as JSON text
};

// Sends one request and waits for its answer (asynchronous commands included), or until its task
// has ended without one.
Ergebnis aufrufen(Anwendung& app, const std::string& befehl, nlohmann::json args = nlohmann::json::object());

// Refuses (throws) when the program would reach a trash or temporary folder outside the test's
// own folder.
struct Heimwache {
  Heimwache();
};

// An application whose events are recorded, started only inside the test's own home.
struct TestAnwendung {
  Heimwache wache;
  Aufnahme aufnahme;
  Anwendung app{aufnahme};
  Ergebnis operator()(const std::string& befehl, nlohmann::json args = nlohmann::json::object()) {
    return aufrufen(app, befehl, std::move(args));
  }
};

// The final event of the scan job `nr`: its `art`, or the empty text after a minute without it.
std::string suche_ende(TestAnwendung& t, uint64_t nr);

// Builds a tree in memory; `fertig` finishes it with an empty protection list.
class TestBaum {
 public:
  explicit TestBaum(std::string_view wurzel = "C:\\daten");
  uint32_t ordner(uint32_t eltern, std::u16string_view name, uint64_t zeit = 0, uint16_t flags = 0);
  uint32_t datei(uint32_t eltern, std::u16string_view name, uint64_t groesse, uint64_t zeit = 0, uint16_t flags = 0);
  Knoten& knoten(uint32_t id) { return baum_.knoten[id]; }
  Baum fertig();

 private:
  Baum baum_;
};

// Loads the tree as the scan job `nr` would (0: as no job).
void baum_laden(Zustand& z, Baum baum, uint64_t nr = 0);
