/*
 * Runs the command driver as a child process, writes requests to its standard input and collects
 * its JSON output on a reader thread. The constructor checks the environment before it starts the
 * child, and starts the thread last. The thread appends each complete line to a list guarded by
 * the mutex and wakes the waiters, which search that list from its beginning. Closing ends the
 * child's input, reaps the process, joins the reader and only then closes the output pipe.
 */
#include "treiber.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "testheim.h"
#include "testordner.h"

#ifndef MORVO_BEFEHLE
#error "MORVO_BEFEHLE names the command driver"
#endif

std::string treiber_programm() { return MORVO_BEFEHLE; }

namespace {

// The check with the driver's own drive map, which decides which trash folders it reaches.
void mit_laufwerken_pruefen(const std::map<std::string, std::string>& umgebung) {
  auto karte = umgebung.find("MORVO_LAUFWERKE");
  if (karte == umgebung.end()) return;
  const char* bisher = std::getenv("MORVO_LAUFWERKE");
  // The value is copied because the setenv below may invalidate the pointer from getenv.
  std::optional<std::string> gerettet = bisher != nullptr ? std::optional<std::string>(bisher) : std::nullopt;
  // `fremder_ort` takes no map, so the child's value stands in this process's environment during
  // the call.
  setenv("MORVO_LAUFWERKE", karte->second.c_str(), 1);
  auto grund = fremder_ort();
  if (gerettet)
    setenv("MORVO_LAUFWERKE", gerettet->c_str(), 1);
  else
    unsetenv("MORVO_LAUFWERKE");
  if (grund) throw std::runtime_error("refusing to run the driver: " + *grund);
}

}  // namespace

Treiber::Treiber(const std::vector<std::string>& argumente, const std::map<std::string, std::string>& umgebung,
                 const std::string& programm) {
  heim_pruefen();
  for (const char* name : {"HOME", "XDG_DATA_HOME", "TMPDIR"})
    if (auto wert = umgebung.find(name); wert != umgebung.end() && !im_testheim(wert->second))
      throw std::runtime_error(std::string("refusing to run: the driver's ") + name + " " + wert->second +
                               " lies outside the test's own folder " + testheim());
  mit_laufwerken_pruefen(umgebung);
  std::vector<std::string> alle = {programm};
  alle.insert(alle.end(), argumente.begin(), argumente.end());
  Kindprozess kind = kind_starten(std::move(alle), umgebung);
  kind_ = kind.pid;
  eingabe_ = kind.eingabe;
  ausgabe_ = kind.ausgabe;
  leser_ = std::thread([this] { lesen(); });
}

Treiber::~Treiber() {
  // An empty `status_` means the child is not reaped yet, so its process number still belongs to
  // it and the kill cannot hit another process.
  if (!status_) {
    if (eingabe_ >= 0) close(eingabe_);
    eingabe_ = -1;
    // A test that failed half-way may leave a long scan behind.
    kill(kind_, SIGKILL);
    schliessen();
  }
}

void Treiber::lesen() {
  std::string puffer;
  char stueck[65536];
  while (true) {
    // A read may end in the middle of a line. After `{"a":1}\n{"b"` one line is stored and `{"b"`
    // stays in `puffer` for the next read.
    ssize_t n = read(ausgabe_, stueck, sizeof stueck);
    if (n <= 0) break;
    puffer.append(stueck, size_t(n));
    size_t ende;
    while ((ende = puffer.find('\n')) != std::string::npos) {
      // With exceptions switched off, text that is not JSON becomes a discarded value instead of
      // an exception that would end the whole test program from this thread.
      Ausgabezeile zeile{nlohmann::json::parse(puffer.substr(0, ende), nullptr, false),
                         std::chrono::steady_clock::now()};
      puffer.erase(0, ende + 1);
      std::lock_guard l(m_);
      zeilen_.push_back(std::move(zeile));
      cv_.notify_all();
    }
  }
  std::lock_guard l(m_);
  ende_ = true;
  cv_.notify_all();
}

void Treiber::senden_roh(const std::string& zeile) {
  std::string text = zeile + "\n";
  size_t fertig = 0;
  while (fertig < text.size()) {
    // A pipe may take only part of the text, so the loop goes on behind the bytes already written.
    ssize_t n = write(eingabe_, text.data() + fertig, text.size() - fertig);
    if (n <= 0) throw std::runtime_error("the driver does not read its input");
    fertig += size_t(n);
  }
}

void Treiber::senden(const nlohmann::json& anfrage) { senden_roh(anfrage.dump()); }

void Treiber::befehl(int id, const std::string& befehl, nlohmann::json args) {
  senden({{"id", id}, {"befehl", befehl}, {"args", std::move(args)}});
}

std::optional<Ausgabezeile> Treiber::warten(const std::function<bool(const nlohmann::json&)>& passt,
                                            std::chrono::milliseconds frist) {
  std::unique_lock l(m_);
  // Lives across wake-ups, so each line is tested once per call. `passt` runs with the mutex held
  // and must not call back into `warten` or `zeilen`.
  size_t geprueft = 0;
  auto bis = std::chrono::steady_clock::now() + frist;
  while (true) {
    for (; geprueft < zeilen_.size(); ++geprueft)
      if (passt(zeilen_[geprueft].wert)) return zeilen_[geprueft];
    if (ende_ || cv_.wait_until(l, bis) == std::cv_status::timeout) {
      // Lines may have arrived just as the wait timed out, so the rest is searched once more
      // before giving up.
      for (; geprueft < zeilen_.size(); ++geprueft)
        if (passt(zeilen_[geprueft].wert)) return zeilen_[geprueft];
      return std::nullopt;
    }
  }
}

nlohmann::json Treiber::ausgang(int id) {
  // Takes the first line with this id, so a test must not reuse an id within one driver.
  auto zeile = warten([id](const nlohmann::json& z) { return z.contains("id") && z["id"] == id; });
  return zeile ? zeile->wert : nlohmann::json();
}

std::optional<Ausgabezeile> Treiber::suche_ende(uint64_t nr, std::chrono::milliseconds frist) {
  return warten(
      [nr](const nlohmann::json& z) {
        return z.value("ereignis", "") == "suche" && z["nutzlast"]["nr"] == nr && z["nutzlast"]["art"] != "fortschritt";
      },
      frist);
}

int Treiber::schliessen() {
  if (status_) return *status_;
  if (eingabe_ >= 0) close(eingabe_);
  eingabe_ = -1;
  int status = 0;
  // The reader keeps draining the output during this wait; otherwise a child with a full pipe
  // could never exit.
  waitpid(kind_, &status, 0);
  if (leser_.joinable()) leser_.join();
  close(ausgabe_);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return *status_;
}

std::vector<Ausgabezeile> Treiber::zeilen() {
  std::lock_guard l(m_);
  return zeilen_;
}
