#include "halteordner.h"

#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#ifndef MORVO_HALTEFS
#error "MORVO_HALTEFS names the holding mirror"
#endif

Halteordner::Halteordner(const std::string& quelle, std::vector<std::string> halte) {
  if (access("/dev/fuse", F_OK) != 0) return;
  std::vector<std::string> alle = {MORVO_HALTEFS, quelle, pfad()};
  alle.insert(alle.end(), halte.begin(), halte.end());
  Kindprozess kind = kind_starten(std::move(alle));
  kind_ = kind.pid;
  eingabe_ = kind.eingabe;
  ausgabe_ = kind.ausgabe;
  std::string zeile;
  ok_ = zeile_lesen(zeile, std::chrono::steady_clock::now() + std::chrono::seconds(30)) && zeile == "bereit";
}

Halteordner::~Halteordner() {
  if (kind_ < 0) return;
  close(eingabe_);  // lets everything go; the mirror detaches itself and ends once nobody uses it
  int status = 0;
  const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(kind_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > bis) {  // something still uses it: cut it off
      kill(kind_, SIGKILL);
      waitpid(kind_, &status, 0);
      umount2(pfad().c_str(), MNT_DETACH);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(ausgabe_);
}

bool Halteordner::zeile_lesen(std::string& zeile, std::chrono::steady_clock::time_point bis) {
  for (;;) {
    if (size_t ende = gelesen_.find('\n'); ende != std::string::npos) {
      zeile = gelesen_.substr(0, ende);
      gelesen_.erase(0, ende + 1);
      return true;
    }
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - std::chrono::steady_clock::now());
    pollfd warten{ausgabe_, POLLIN, 0};
    if (rest.count() <= 0 || poll(&warten, 1, int(rest.count())) <= 0) return false;
    char puffer[512];
    ssize_t n = read(ausgabe_, puffer, sizeof puffer);
    if (n <= 0) return false;
    gelesen_.append(puffer, size_t(n));
  }
}

bool Halteordner::erreicht(const std::string& halt, std::chrono::seconds frist) {
  return warten([&] { return std::find(erreicht_.begin(), erreicht_.end(), halt) != erreicht_.end(); }, frist);
}

bool Halteordner::erreicht(size_t anzahl, std::chrono::seconds frist) {
  return warten([&] { return erreicht_.size() >= anzahl; }, frist);
}

bool Halteordner::warten(const std::function<bool()>& genug, std::chrono::seconds frist) {
  const auto bis = std::chrono::steady_clock::now() + frist;
  std::string zeile;
  while (!genug()) {
    if (!zeile_lesen(zeile, bis)) return false;
    if (zeile.starts_with("erreicht ")) erreicht_.push_back(zeile.substr(9));
  }
  return true;
}

void Halteordner::weiter(const std::string& halt) {
  std::string zeile = "weiter " + halt + "\n";
  if (write(eingabe_, zeile.data(), zeile.size()) != ssize_t(zeile.size())) throw std::runtime_error("weiter");
}

namespace {

const std::string& mit_baum(const Testordner& quelle) {
  quelle.datei("a/x.txt", 10);
  quelle.datei("b/c/y.txt", 20);
  return quelle.pfad();
}

}  // namespace

GehaltenerBaum::GehaltenerBaum() : spiegel(mit_baum(quelle), {HALT}) {}
