// The page's side of the shell: the bridge script, the drop payload, and the queue through which
// answers and events reach the pages in order.

#include "shell_internal.h"
#include "window_host.h"
// After the Windows headers, whose TRUE and FALSE GLib then keeps.
#include <glib.h>

namespace shell {

namespace {

// The global object. `call` sends one operation to the shell and resolves with its value;
// plugin scripts run inside, where they see `call` and add their namespaces to `shell`.
// The token is what tells the shell that a message comes from this bridge in the top frame, so no
// script of the page or of a frame inside it may see it: the bridge keeps the functions it sends
// with as they were before any such script ran, and the message has no prototype whose methods
// (a toJSON) a script could have replaced.
constexpr std::string_view bridge_head = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.shell;
  const post = channel.postMessage.bind(channel);
  const { stringify, parse } = JSON;
  const { assign, create } = Object;
  async function call(op, fields) {
    const message = assign(create(null), fields);
    message.op = op;
    message.token = token;
    const answer = parse(await post(stringify(message)));
    if (answer.ok) return answer.value;
    throw answer.error;
  }
  const listeners = new Map();
  let nextId = 1;
  const current = Object.freeze({
    label,
    show: () => call("window.show", {}),
    hide: () => call("window.hide", {}),
    setFocus: () => call("window.focus", {}),
  });
  const shell = {
    core: Object.freeze({
      invoke: (command, args) => call("invoke", { command, args: args === undefined ? {} : args }),
    }),
    event: Object.freeze({
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Map());
        const id = nextId++;
        listeners.get(event).set(id, handler);
        return Promise.resolve(() => { listeners.get(event).delete(id); });
      },
    }),
    window: Object.freeze({ current: () => current }),
  };
)JS";

constexpr std::string_view bridge_tail = R"JS(
  Object.defineProperty(window, "shell", { value: Object.freeze(shell), enumerable: true });
  Object.defineProperty(window, "__shell_deliver", {
    value: (key, event, payload) => {
      if (key !== token || !listeners.has(event)) return;
      for (const [id, handler] of [...listeners.get(event)]) {
        try { handler({ event, id, payload }); } catch (error) { setTimeout(() => { throw error; }); }
      }
    },
  });
})();
)JS";

std::string js_string(std::string_view text) { return nlohmann::json(text).dump(); }

}  // namespace

std::string bridge_script(std::string_view token, std::string_view label, const std::vector<Plugin>& plugins) {
  std::string script = "const token = " + js_string(token) + ", label = " + js_string(label) + ";\n";
  script.insert(0, "{\n");
  script += bridge_head;
  for (const auto& plugin : plugins) script += plugin.script;
  script += bridge_tail;
  script += "}\n";
  return script;
}

std::string drop_payload(const std::vector<std::string>& uris, int x, int y) {
  nlohmann::json paths = nlohmann::json::array();
  for (const auto& uri : uris) {
    char* file = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!file) continue;
    std::string path = win32::windows_path_of(file);
    g_free(file);
    if (!path.empty()) paths.push_back(path);
  }
  return nlohmann::json{{"paths", paths}, {"position", {{"x", x}, {"y", y}}}}.dump();
}

void MainQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(work));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }
}

int MainQueue::drain(void* self) {
  auto* queue = static_cast<MainQueue*>(self);
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(queue->mutex_);
    work.swap(queue->pending_);
    queue->scheduled_ = false;
  }
  for (auto& item : work) item();
  return G_SOURCE_REMOVE;
}

}  // namespace shell
