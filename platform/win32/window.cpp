// Window handles, display metrics, icon handles and WM_SETICON.
#include <map>
#include <mutex>
#include <set>

#include "internal.h"
#include "window_host.h"

namespace {

struct RegisteredWindow {
  win32::WindowHost* host;
  HICON big = nullptr;
  HICON small = nullptr;
};

std::mutex windows_mutex;
std::map<HWND, RegisteredWindow> windows;
uintptr_t next_window = 0x10000;

std::mutex icons_mutex;
std::set<HICON> live_icons;

}  // namespace

// An icon handle points at its pixels.
struct HICON__ {
  win32::IconImage image;
};

namespace win32 {

HWND register_window(WindowHost& host) {
  std::lock_guard lock(windows_mutex);
  next_window += 0x10;
  auto hwnd = reinterpret_cast<HWND>(next_window);
  windows.emplace(hwnd, RegisteredWindow{&host});
  return hwnd;
}

void unregister_window(HWND hwnd) {
  std::lock_guard lock(windows_mutex);
  windows.erase(hwnd);
}

const IconImage* icon_image(HICON icon) {
  std::lock_guard lock(icons_mutex);
  return live_icons.count(icon) ? &icon->image : nullptr;
}

HICON create_icon(IconImage image) {
  auto* icon = new HICON__{std::move(image)};
  std::lock_guard lock(icons_mutex);
  live_icons.insert(icon);
  return icon;
}

std::string windows_path_of(std::string_view linux_path) { return wide_to_utf8(linux_to_windows_path(linux_path)); }

}  // namespace win32

UINT GetDpiForWindow(HWND hwnd) {
  win32::WindowHost* host = nullptr;
  {
    std::lock_guard lock(windows_mutex);
    auto it = windows.find(hwnd);
    if (it == windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    host = it->second.host;
  }
  return static_cast<UINT>(USER_DEFAULT_SCREEN_DPI * host->scale_factor());
}

int GetSystemMetricsForDpi(int nIndex, UINT dpi) {
  // Sizes at 96 DPI, the defaults of Windows; they grow with the DPI.
  int at_96;
  switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON: at_96 = 32; break;
    case SM_CXSMICON:
    case SM_CYSMICON: at_96 = 16; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  if (dpi == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<int>((static_cast<uint64_t>(at_96) * dpi + USER_DEFAULT_SCREEN_DPI / 2) / USER_DEFAULT_SCREEN_DPI);
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(windows_mutex);
  auto it = windows.find(hWnd);
  if (it == windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (Msg != WM_SETICON) return 0;
  RegisteredWindow& window = it->second;
  auto icon = reinterpret_cast<HICON>(lParam);
  HICON previous;
  if (wParam == ICON_BIG) {
    previous = window.big;
    window.big = icon;
  } else if (wParam == ICON_SMALL) {
    previous = window.small;
    window.small = icon;
  } else {
    return 0;
  }
  window.host->show_icons(win32::icon_image(window.big), win32::icon_image(window.small));
  return reinterpret_cast<LRESULT>(previous);
}

BOOL DestroyIcon(HICON hIcon) {
  {
    std::lock_guard lock(icons_mutex);
    if (!live_icons.erase(hIcon)) {
      SetLastError(ERROR_INVALID_CURSOR_HANDLE);
      return FALSE;
    }
  }
  delete hIcon;
  return TRUE;
}
