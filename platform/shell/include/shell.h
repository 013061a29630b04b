// The window shell: native windows that each host one web view, built from a generated context.
//
// The shell serves the embedded page assets under the app's own origin (scheme "morvo", host
// "app") with the configured Content-Security-Policy, injects the bridge script before the page's
// own script, carries commands from the page to the program's command handler and events from
// any thread of the program to the page, keeps managed state, runs plugins and offers the folder
// dialog. Only the app's own origin is ever loaded; other navigation and new windows are refused.
//
// The page sees one global object, `window.shell`:
//   shell.core.invoke(command, args)      -> Promise: the command's JSON answer; rejected with the
//                                            rejection value (an error key or the shell's text)
//   shell.event.listen(event, handler)    -> Promise of a function that ends the subscription;
//                                            handler({event, payload})
//   shell.window.current().show()         -> Promise; also .hide(), .setFocus(), .label
//   shell.dialog.open({directory, multiple, title})
//                                         -> Promise: the chosen path (Windows form), a list of
//                                            them with multiple, or null when cancelled
// Files dropped on a window arrive as the event "shell:drop" with the payload
// {paths: [Windows paths], position: {x, y}}.
//
// Everything here runs on the main thread (the event-loop thread) unless it says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "win32_window.h"

namespace shell {

// ---- The generated context -------------------------------------------------------------------

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // the start page, a path of the asset table without its leading "/"
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool visible = true;
  Rgba background;
  // Shell operations the page of this window may use beyond the program's own commands and
  // event listening: "window.show", "window.hide", "window.focus", "dialog.open".
  std::vector<std::string> permissions;
};

// One embedded file: the key is its path with a leading "/", the bytes are compressed with brotli.
struct Asset {
  std::string_view path;
  std::string_view brotli;
  size_t size;  // bytes when unpacked
};

// The package information (its version is the context's `version`).
struct PackageInfo {
  std::string name;
  std::string description;
  std::string authors;
};

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::string csp;                         // directives separated by "; "
  std::vector<std::string> script_hashes;  // added to script-src of every served page
  std::span<const Asset> assets;
  int icon_width = 0, icon_height = 0;
  std::span<const uint8_t> icon_rgba;  // the default window icon, RGBA rows from the top
};

// ---- Requests, answers and events ------------------------------------------------------------

// The answer channel of one request from the page. Takes one answer, from any thread; a reply
// dropped without an answer rejects the request with "no answer".
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(std::string json) = 0;  // the answer, JSON text
  virtual void reject(std::string json) = 0;   // the rejection value, JSON text
};

struct Request {
  std::string command;
  nlohmann::json args;  // the page's object of named arguments (an empty object when absent)
  std::unique_ptr<Reply> reply;
};

enum class RunEventKind { Ready, ScaleFactorChanged, WindowDestroyed, Exit };

struct RunEvent {
  RunEventKind kind;
  std::string label;  // the window of a window event
  int scale_factor = 1;
};

class App;
class Window;

struct Plugin {
  std::string name;
  std::function<void(Window&)> on_window_ready;
  std::function<void(App&, const RunEvent&)> on_event;
  // Script run in every page after the bridge and before the page's script.
  std::string script;
  // Shell operations the plugin answers, by name (see WindowConfig::permissions).
  std::unordered_map<std::string, std::function<void(App&, Window&, const nlohmann::json&, std::unique_ptr<Reply>)>>
      operations;
};

// The folder and file dialog: shell.dialog.open.
Plugin dialog_plugin();

// ---- Windows and the application -------------------------------------------------------------

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // The window's handle for the Windows calls (GetDpiForWindow, SendMessageW); none once the
  // window is gone.
  virtual std::optional<HWND> native_handle() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual bool visible() const = 0;
  virtual int scale_factor() const = 0;
};

class App {
 public:
  virtual ~App() = default;
  // The window with that label that carries its web view; null when there is none.
  virtual Window* get_webview_window(std::string_view label) = 0;
  // Sends an event to the pages of all windows. Any thread; events reach the pages in the order
  // they were sent, whatever thread sent them.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Runs `work` on the main thread, after everything posted or emitted before. Any thread.
  virtual void post(std::function<void()> work) = 0;
  // Ends the event loop: `run` then returns.
  virtual void exit() = 0;

  template <class T>
  T& state() {
    return *static_cast<T*>(state_.at(typeid(T)).get());
  }

 protected:
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

// Decides whether a command is the program's: true when it took the request (and answers it, now
// or later), false when the name is none of its commands; the shell then rejects the request.
using CommandHandler = std::function<bool(App&, Request&&)>;

class Builder {
 public:
  Builder();
  ~Builder();

  Builder& plugin(Plugin plugin);
  // One instance of T for the whole run, reached through App::state<T>().
  template <class T, class... A>
  T& manage(A&&... args) {
    auto value = std::make_shared<T>(std::forward<A>(args)...);
    T& ref = *value;
    state_[typeid(T)] = std::move(value);
    return ref;
  }
  // Called once the event loop starts, after the windows were created and the plugins saw them.
  Builder& setup(std::function<void(App&)> callback);
  Builder& command_handler(CommandHandler handler);

  // The application, or none with the reason in `error` (no display, a bad context).
  std::unique_ptr<App> build(Context context, std::string& error);

 private:
  std::vector<Plugin> plugins_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  std::function<void(App&)> setup_;
  CommandHandler handler_;
};

// Creates the windows, calls the set-up and runs the event loop until App::exit or the last
// window is closed; then the plugins see RunEventKind::Exit.
void run(App& app);

}  // namespace shell

// The context the build makes from the page folder; defined by the generated source that is
// linked into the program.
shell::Context generated_context();
