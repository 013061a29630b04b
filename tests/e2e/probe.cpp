// A program on the window shell with commands of its own, for the shell's end-to-end tests: its
// page never shows its window by itself.
//   echo       answers its arguments
//   ablehnen   rejects with "kaputt"
//   spaeter    answers true from another thread after 50 ms
//   reihe      {faeden, anzahl}: that many threads each send the event "zahl" {faden, n} for
//              n = 0 .. anzahl-1, then answers null
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "shell.h"

namespace {

bool befehl(shell::App& app, shell::Request&& anfrage) {
  if (anfrage.command == "echo") {
    anfrage.reply->resolve(anfrage.args.dump());
  } else if (anfrage.command == "ablehnen") {
    anfrage.reply->reject("\"kaputt\"");
  } else if (anfrage.command == "spaeter") {
    std::thread([antwort = std::move(anfrage.reply)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      antwort->resolve("true");
    }).detach();
  } else if (anfrage.command == "reihe") {
    int faeden = anfrage.args.value("faeden", 1), anzahl = anfrage.args.value("anzahl", 1);
    std::vector<std::thread> laeufer;
    laeufer.reserve(std::max(faeden, 0));
    for (int f = 0; f < faeden; ++f)
      laeufer.emplace_back([&app, f, anzahl] {
        for (int n = 0; n < anzahl; ++n) app.emit("zahl", nlohmann::json{{"faden", f}, {"n", n}}.dump());
      });
    for (auto& l : laeufer) l.join();
    anfrage.reply->resolve("null");
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  shell::Builder builder;
  builder.plugin(shell::dialog_plugin());
  builder.command_handler(befehl);
  std::string fehler;
  auto app = builder.build(generated_context(), fehler);
  if (!app) {
    std::fprintf(stderr, "probe: %s\n", fehler.c_str());
    return 101;
  }
  shell::run(*app);
  return 0;
}
