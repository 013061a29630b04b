// The program's entry as a process: the helper switch and a start without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Lauf {
  int code;
  std::string fehlerausgabe;
};

// Runs the program without a display and with the arguments; its exit code and standard error.
Lauf starten(const std::string& argumente) {
  std::string befehl =
      "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(MORVO_PROGRAMM) + " " + argumente + " 2>&1 >/dev/null";
  FILE* rohr = popen(befehl.c_str(), "r");
  std::string ausgabe;
  char puffer[4096];
  while (size_t n = fread(puffer, 1, sizeof puffer, rohr)) ausgabe.append(puffer, n);
  int status = pclose(rohr);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ausgabe};
}

TEST(Programmstart, HelferschalterNurAlsErstesArgument) {
  // Helper mode: no window is made; until it reads volumes it refuses every command line.
  for (std::string argumente : {"--mft-helfer", "--mft-helfer C C:\\\\x.bin"}) {
    Lauf lauf = starten(argumente);
    EXPECT_EQ(lauf.code, 2) << argumente;
    EXPECT_EQ(lauf.fehlerausgabe, "") << argumente;
  }
  // Anywhere else, or in other letters, the window is built, which fails without a display.
  for (std::string argumente : {"--lang en --mft-helfer", "--MFT-HELFER", ""}) {
    Lauf lauf = starten(argumente);
    EXPECT_EQ(lauf.code, 101) << argumente;
    EXPECT_NE(lauf.fehlerausgabe.find("Morvo startet nicht: cannot open the display"), std::string::npos)
        << lauf.fehlerausgabe;
  }
}

}  // namespace
