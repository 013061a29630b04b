// Opening items with the desktop's default application (GIO), showing them in the file manager
// (org.freedesktop.FileManager1 over D-Bus), and item identifier lists.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "internal.h"
#include "win32_shell.h"

// After the Windows headers: GLib defines TRUE and FALSE only where they are not defined yet.
#include <gio/gio.h>

namespace {

template <typename T>
struct g_deleter {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using g_ptr = std::unique_ptr<T, g_deleter<T>>;

struct error_deleter {
  void operator()(GError* e) const { g_error_free(e); }
};

constexpr int opened = 42;  // any value above 32 means success

HINSTANCE shell_answer(int value) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(value)); }

// "scheme:rest" with a scheme of two or more characters (one letter and ":" is a drive).
std::optional<std::string> uri_scheme(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return std::nullopt;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0])) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::string(text.substr(0, colon));
}

// Starts the default application for an existing file or folder.
int open_file(const std::string& linux_path) {
  g_ptr<GFile> file(g_file_new_for_path(linux_path.c_str()));
  g_ptr<GFileInfo> info(
      g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
  g_ptr<GAppInfo> app(type ? g_app_info_get_default_for_type(type, FALSE) : nullptr);
  if (!app) return SE_ERR_NOASSOC;
  GList files{file.get(), nullptr, nullptr};
  GError* error = nullptr;
  if (!g_app_info_launch(app.get(), &files, nullptr, &error)) {
    std::unique_ptr<GError, error_deleter> owned(error);
    return SE_ERR_ACCESSDENIED;
  }
  return opened;
}

int open_uri(const std::string& uri, const std::string& scheme) {
  g_ptr<GAppInfo> app(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
  if (!app) return SE_ERR_NOASSOC;
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  GError* error = nullptr;
  if (!g_app_info_launch_uris(app.get(), &uris, nullptr, &error)) {
    std::unique_ptr<GError, error_deleter> owned(error);
    return SE_ERR_ACCESSDENIED;
  }
  return opened;
}

std::optional<std::string> text_of(LPCWSTR text) {
  if (text == nullptr) return std::nullopt;
  return win32::wide_to_utf8({text, win32::wide_length(text)});
}

// The Linux path of an existing item named by a Windows path; fails with the Win32 error set.
std::optional<std::string> existing_item(LPCWSTR windows_path) {
  if (windows_path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  auto path = win32::windows_to_linux_path({windows_path, win32::wide_length(windows_path)});
  if (!path) return std::nullopt;
  auto reachable = win32::reach(*path);
  struct stat info {};
  if (!reachable || fstatat(reachable->folder, reachable->rest.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastError(errno == ENOENT ? win32::missing_file_error(*path) : win32::error_from_errno(errno));
    return std::nullopt;
  }
  return path;
}

// Asks the desktop's file manager to show the item; false when no file manager answers.
bool file_manager_shows(const std::string& linux_path) {
  // Without a session bus address GIO would try to start a bus of its own.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || address[0] == 0) return false;
  GError* error = nullptr;
  g_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    g_error_free(error);
    return false;
  }
  char* uri = g_filename_to_uri(linux_path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return false;
  const char* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  g_free(uri);
  if (reply == nullptr) {
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

const KNOWNFOLDERID FOLDERID_Downloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};

HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR, LPCWSTR, int) {
  auto verb = text_of(lpOperation);
  if (verb && !verb->empty() && g_ascii_strcasecmp(verb->c_str(), "open") != 0) return shell_answer(SE_ERR_NOASSOC);
  auto file = text_of(lpFile);
  if (!file || file->empty()) return shell_answer(SE_ERR_FNF);
  if (auto scheme = uri_scheme(*file)) return shell_answer(open_uri(*file, *scheme));
  auto path = existing_item(lpFile);
  if (!path) return shell_answer(GetLastError() == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_PNF);
  return shell_answer(open_file(*path));
}

HRESULT SHParseDisplayName(PCWSTR pszName, IBindCtx*, PIDLIST_ABSOLUTE* ppidl, SFGAOF, SFGAOF* psfgaoOut) {
  if (ppidl == nullptr) return E_INVALIDARG;
  *ppidl = nullptr;
  if (psfgaoOut != nullptr) *psfgaoOut = 0;
  auto path = existing_item(pszName);
  if (!path) return HRESULT_FROM_WIN32(GetLastError());
  // One identifier holding the Linux path, then the terminating empty identifier.
  size_t length = path->size() + 1;
  if (length + sizeof(uint16_t) > 0xFFFF) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  auto* list = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(uint16_t) + length + sizeof(uint16_t)));
  if (list == nullptr) return E_OUTOFMEMORY;
  uint16_t cb = static_cast<uint16_t>(sizeof(uint16_t) + length), end = 0;
  std::memcpy(list, &cb, sizeof cb);
  std::memcpy(list + sizeof cb, path->c_str(), length);
  std::memcpy(list + cb, &end, sizeof end);
  *ppidl = reinterpret_cast<PIDLIST_ABSOLUTE>(list);
  return S_OK;
}

HRESULT SHOpenFolderAndSelectItems(PCIDLIST_ABSOLUTE pidlFolder, UINT cidl, PCUITEMID_CHILD_ARRAY, DWORD) {
  if (pidlFolder == nullptr || cidl != 0) return E_INVALIDARG;
  const BYTE* list = reinterpret_cast<const BYTE*>(pidlFolder);
  uint16_t cb = 0;
  std::memcpy(&cb, list, sizeof cb);
  if (cb <= sizeof cb || list[cb - 1] != 0) return E_INVALIDARG;
  std::string path(reinterpret_cast<const char*>(list + sizeof cb));
  if (file_manager_shows(path)) return S_OK;
  // No file manager answers: open the folder that holds the item.
  std::string folder = path.substr(0, std::max<size_t>(1, path.rfind('/')));
  return open_file(folder) > 32 ? S_OK : HRESULT_FROM_WIN32(1155);  // ERROR_NO_ASSOCIATION
}

namespace {

// The XDG user folder for downloads (XDG_DOWNLOAD_DIR in user-dirs.dirs); none when it is not
// set or names the home folder itself (the folder is switched off).
std::optional<std::string> xdg_download_folder(const std::string& home) {
  const char* config = g_getenv("XDG_CONFIG_HOME");
  std::string file =
      (config != nullptr && config[0] == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  char* contents = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, nullptr, nullptr)) return std::nullopt;
  std::unique_ptr<char, decltype(&g_free)> owned(contents, &g_free);
  std::optional<std::string> found;
  for (std::string_view rest = contents; !rest.empty();) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with("XDG_DOWNLOAD_DIR")) continue;
    line.remove_prefix(16);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with("=\"")) continue;
    line.remove_prefix(2);
    size_t quote = line.find('"');
    if (quote == std::string_view::npos) continue;
    std::string value;
    for (size_t i = 0; i < quote; ++i) {
      if (line[i] == '\\' && i + 1 < quote) ++i;
      value.push_back(line[i]);
    }
    if (value.starts_with("$HOME"))
      value.replace(0, 5, home);
    else if (!value.starts_with("/"))
      continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    found = value == home ? std::nullopt : std::optional(value);
  }
  return found;
}

}  // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD, HANDLE, PWSTR* ppszPath) {
  if (ppszPath == nullptr) return E_INVALIDARG;
  *ppszPath = nullptr;
  if (!(rfid == FOLDERID_Downloads)) return E_INVALIDARG;
  const char* home_value = g_getenv("HOME");
  if (home_value == nullptr || home_value[0] != '/') return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  std::string home = home_value;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  auto folder = xdg_download_folder(home);
  if (!folder) {
    struct stat info {};
    std::string fallback = home + "/Downloads";
    if (stat(fallback.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    folder = fallback;
  }
  std::u16string windows = win32::linux_to_windows_path(*folder);
  if (windows.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  auto* out = static_cast<PWSTR>(CoTaskMemAlloc((windows.size() + 1) * sizeof(WCHAR)));
  if (out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(out, windows.data(), windows.size() * sizeof(WCHAR));
  out[windows.size()] = 0;
  *ppszPath = out;
  return S_OK;
}
