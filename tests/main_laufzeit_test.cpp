// The end of a run while commands are still under way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "befehle_hilfen.h"

namespace {

using namespace std::chrono_literals;

// A child process that asks for the drive list on two threads and for the clean-up locations on a
// third, without pause, and ends the run after `frist`. Its exit status; -1 when it hangs.
int ende_mitten_in_befehlen(std::chrono::milliseconds frist) {
  std::fflush(nullptr);
  pid_t kind = fork();
  if (kind == 0) {
    // Like the program's, the application is never destroyed.
    auto* app = new Anwendung(*new Aufnahme);
    for (const char* befehl : {"laufwerke", "laufwerke", "aufraeumorte"})
      std::thread([app, befehl] {
        for (;;) aufrufen(*app, befehl);
      }).detach();
    std::this_thread::sleep_for(frist);
    sofort_beenden(0);
  }
  auto ende = std::chrono::steady_clock::now() + 20s;
  int status = 0;
  while (waitpid(kind, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > ende) {
      kill(kind, SIGKILL);
      waitpid(kind, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Programmende, MittenInBefehlenBleibtNichtsHaengenUndNichtsWirdZerstoert) {
  Heimwache wache;
  // The threads are still in the drive map and the scans when the end comes; nothing they use may
  // be gone by then.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ende_mitten_in_befehlen(std::chrono::milliseconds(10 + i)), 0) << i;
}

}  // namespace
