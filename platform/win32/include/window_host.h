// How the window shell makes its windows known to the stand-in layer: a window handle names a
// registered host, which answers the window's DPI and shows the icons set on it. Only the
// window shell includes this; the program reaches windows through their handles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win32_window.h"

namespace win32 {

// The pixels of an icon: width × height, 4 bytes per pixel (red, green, blue, alpha, not
// premultiplied), rows from the top.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Display scale of the window (1 at 96 DPI, 2 at 192 DPI).
  virtual int scale_factor() = 0;
  // The window's icons changed: the pixels of the big and the small icon; a null pointer for a
  // kind that has no icon. Called on the thread that sent WM_SETICON; the pixels are valid only
  // during the call.
  virtual void show_icons(const IconImage* big, const IconImage* small) = 0;
};

// Registers a window and gives it its handle; the host must stay alive until it is
// unregistered, which makes the handle invalid.
HWND register_window(WindowHost& host);
void unregister_window(HWND hwnd);

// The pixels an icon handle holds; null for a handle that names no live icon.
const IconImage* icon_image(HICON icon);
// A new icon handle holding the pixels; DestroyIcon frees it.
HICON create_icon(IconImage image);

// A Linux path as the program sees it: its Windows path through the drive map, as UTF-8; empty
// when no drive holds it.
std::string windows_path_of(std::string_view linux_path);

}  // namespace win32
