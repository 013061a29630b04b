// Parts of the window shell that its files share and its tests reach.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell.h"

typedef struct _GtkWidget GtkWidget;

namespace shell {

// The GTK window of a shell window.
GtkWidget* toplevel_of(Window& window);

// The app's own origin; nothing else is ever loaded.
inline constexpr std::string_view app_origin = "morvo://app/";

// The Content-Security-Policy header of a served page: the configured policy with the script
// hashes added to its script-src directive.
std::string page_policy(const Context& context);
// The unpacked bytes of the asset with that key; none for a key the table does not hold or bytes
// that do not unpack to the stated size.
std::optional<std::string> unpack_asset(const Context& context, std::string_view path);
// The media type for a key, by its extension.
std::string_view media_type(std::string_view path);

// The payload of the drop event for the dropped URIs: the Windows paths of the local files among
// them, in order.
std::string drop_payload(const std::vector<std::string>& uris, int x, int y);

// The script injected into each page of a window before the page's own script: the global
// `shell` object with the plugins' parts, bound to the window's token.
std::string bridge_script(std::string_view token, std::string_view label, const std::vector<Plugin>& plugins);

// Work handed to the main loop from any thread, run in the order it was posted, at one priority.
class MainQueue {
 public:
  void post(std::function<void()> work);

 private:
  static int drain(void* self);
  std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
  bool scheduled_ = false;
};

}  // namespace shell
