// Environment variables, with the Linux counterparts of the variables Windows always sets.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

namespace {

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return {};
}

// An XDG base folder: the variable when it holds an absolute path, else the default below home.
std::string xdg_folder(const char* variable, const char* below_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  std::string home = home_folder();
  return home.empty() ? home : home + below_home;
}

// The Linux folder that stands for a Windows variable Linux does not set; empty when the
// variable has no counterpart.
std::string counterpart_folder(std::string_view name) {
  static const struct {
    const char* name;
    const char* folder;
  } fixed[] = {
      {"SystemRoot", "/usr"},
      {"windir", "/usr"},
      {"ProgramFiles", "/opt"},
      {"ProgramW6432", "/opt"},
      {"ProgramFiles(x86)", "/usr/local"},
      {"ProgramData", "/var/lib"},
  };
  for (const auto& row : fixed)
    if (win32::equal_ignoring_ascii_case(name, row.name)) return row.folder;
  if (win32::equal_ignoring_ascii_case(name, "USERPROFILE")) return home_folder();
  if (win32::equal_ignoring_ascii_case(name, "APPDATA")) return xdg_folder("XDG_CONFIG_HOME", "/.config");
  if (win32::equal_ignoring_ascii_case(name, "LOCALAPPDATA")) return xdg_folder("XDG_DATA_HOME", "/.local/share");
  return {};
}

std::optional<std::u16string> variable_value(std::string_view name) {
  std::string key(name);
  if (const char* value = std::getenv(key.c_str()); value != nullptr) {
    // Undecodable bytes become lone surrogates as in names, but a value is no file name: its
    // characters (backslashes of Windows paths such as C:\Windows, colons) stay as they are.
    std::u16string wide = win32::name_to_wide(value);
    for (char16_t& unit : wide) unit = static_cast<char16_t>(win32::from_private_use_form(unit));
    return wide;
  }
  if (win32::equal_ignoring_ascii_case(name, "SystemDrive")) return u"C:";
  std::string folder = counterpart_folder(name);
  if (folder.empty()) return std::nullopt;
  std::u16string windows = win32::linux_to_windows_path(folder);
  if (windows.empty()) return std::nullopt;  // no drive holds the folder
  return windows;
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (lpName == nullptr || (nSize > 0 && lpBuffer == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::optional<std::string> name = win32::name_from_wide(lpName);
  std::optional<std::u16string> value;
  if (name && !name->empty() && name->find('=') == std::string::npos) value = variable_value(*name);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  if (value->size() >= nSize) return static_cast<DWORD>(value->size() + 1);
  std::memcpy(lpBuffer, value->data(), value->size() * sizeof(WCHAR));
  lpBuffer[value->size()] = 0;
  // An empty value answers 0 like a missing one, but leaves the error code at success.
  if (value->empty()) SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value->size());
}
