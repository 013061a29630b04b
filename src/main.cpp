// The program's entry: the elevated helper mode without a window, or the window with its page.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "main_befehle.h"
#include "main_symbol.h"
#include "mft.h"
#include "schutz.h"
#include "shell.h"
#include "win32.h"

namespace {

[[noreturn]] void fataler_fehler(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// Events of the back end reach the pages through the shell, once the application exists.
class Schalenziel : public Ereignisziel {
 public:
  void ereignis_senden(std::string_view name, const std::string& nutzlast_json) override {
    if (shell::App* app = app_.load()) app->emit(name, nutzlast_json);
  }
  void verbinden(shell::App& app) { app_.store(&app); }

 private:
  std::atomic<shell::App*> app_{nullptr};
};

// A command's answer goes back to the page that asked.
class Schalenantwort : public Antwortkanal {
 public:
  explicit Schalenantwort(std::unique_ptr<shell::Reply> antwort) : antwort_(std::move(antwort)) {}
  void antworten(const Antwort& antwort) override {
    if (antwort.erfolg)
      antwort_->resolve(antwort.json);
    else
      antwort_->reject(antwort.json);
  }
  std::unique_ptr<shell::Reply> zurueckgeben() { return std::move(antwort_); }

 private:
  std::unique_ptr<shell::Reply> antwort_;
};

bool befehl_annehmen(shell::App& app, shell::Request&& anfrage) {
  auto kanal = std::make_unique<Schalenantwort>(std::move(anfrage.reply));
  Anfrage befehl{anfrage.command, std::move(anfrage.args), std::move(kanal)};
  if (befehl_verteilen(app.state<Anwendung>(), std::move(befehl))) return true;
  // Not one of the program's commands: the shell answers it.
  // NOLINTNEXTLINE(bugprone-use-after-move): befehl_verteilen takes the request only when it returns true
  anfrage.reply = static_cast<Schalenantwort&>(*befehl.kanal).zurueckgeben();
  return false;
}

void einrichten(shell::App& app) {
  Zustand& zustand = app.state<Anwendung>().zustand;
  if (shell::Window* fenster = app.get_webview_window("main"))
    if (auto handle = fenster->native_handle()) zustand.fenster = reinterpret_cast<uintptr_t>(*handle);
  schutzliste();
}

void fenster_bereit(shell::Window& fenster) {
  if (auto handle = fenster.native_handle()) fenster_symbol_setzen(*handle);
}

void fenster_ereignis(shell::App& app, const shell::RunEvent& ereignis) {
  if (ereignis.kind != shell::RunEventKind::ScaleFactorChanged) return;
  if (shell::Window* fenster = app.get_webview_window(ereignis.label))
    if (auto handle = fenster->native_handle()) fenster_symbol_setzen(*handle);
}

struct Kontextbau {
  std::optional<shell::Context> kontext;
  bool fehlgeschlagen = false;
};

DWORD WINAPI kontext_faden(LPVOID parameter) {
  auto& bau = *static_cast<Kontextbau*>(parameter);
  try {
    bau.kontext = generated_context();
  } catch (...) {
    bau.fehlgeschlagen = true;
  }
  return 0;
}

// The context is built on a thread of its own with an 8 MiB stack.
shell::Context kontext_bauen() {
  Kontextbau bau;
  HANDLE faden =
      CreateThread(nullptr, 8 * 1024 * 1024, kontext_faden, &bau, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (faden == nullptr) fataler_fehler("unable to create thread with 8MiB stack");
  WaitForSingleObject(faden, INFINITE);
  CloseHandle(faden);
  if (bau.fehlgeschlagen || !bau.kontext) fataler_fehler("the generated context failed during creation");
  return std::move(*bau.kontext);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> argumente(argv, argv + argc);
  if (argumente.size() >= 2 && argumente[1] == "--mft-helfer") return mft_helfer(argumente);

  shell::Builder builder;
  shell::Plugin symbol;
  symbol.name = "fenster-symbol";
  symbol.on_window_ready = fenster_bereit;
  symbol.on_event = fenster_ereignis;
  builder.plugin(std::move(symbol));
  builder.plugin(shell::dialog_plugin());
  auto& ziel = builder.manage<Schalenziel>();
  builder.manage<Anwendung>(ziel);
  builder.setup(einrichten);
  builder.command_handler(befehl_annehmen);

  std::string fehler;
  std::unique_ptr<shell::App> app = builder.build(kontext_bauen(), fehler);
  if (!app) fataler_fehler("Morvo startet nicht: " + fehler);
  ziel.verbinden(*app);
  shell::run(*app);
  sofort_beenden(0);
}
