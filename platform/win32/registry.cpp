// The per-user registry: values of HKEY_CURRENT_USER, kept in $XDG_CONFIG_HOME/morvo/registry.json
// as {"key path": {"value name": {"dword": n}}}.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "internal.h"
#include "win32_registry.h"

namespace {

std::string registry_file() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
    return std::string(config) + "/morvo/registry.json";
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' ? std::string(home) + "/.config/morvo/registry.json" : std::string();
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (win32::equal_ignoring_ascii_case(it.key(), name)) return &it.value();
  return nullptr;
}

std::string key_name(LPCWSTR text) {
  std::string name = text == nullptr ? std::string() : win32::wide_to_utf8({text, win32::wide_length(text)});
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

}  // namespace

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                     LPDWORD pcbData) {
  if (hkey != HKEY_CURRENT_USER) return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
  if (pvData != nullptr && pcbData == nullptr) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
  std::string path = registry_file();
  std::ifstream file(path);
  if (path.empty() || !file) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  nlohmann::json registry = nlohmann::json::parse(file, nullptr, false);
  if (registry.is_discarded()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  const nlohmann::json* key = member(registry, key_name(lpSubKey));
  if (key == nullptr) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  std::string value_name =
      lpValue == nullptr ? std::string() : win32::wide_to_utf8({lpValue, win32::wide_length(lpValue)});
  const nlohmann::json* value = member(*key, value_name);
  if (value == nullptr || !value->is_object()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);

  // The stored value as its registry type and bytes.
  DWORD type = REG_NONE;
  std::string bytes;
  if (const auto* dword = member(*value, "dword");
      dword && dword->is_number_unsigned() && dword->get<uint64_t>() <= 0xFFFFFFFFu) {
    type = REG_DWORD;
    uint32_t n = dword->get<uint32_t>();
    bytes.assign(reinterpret_cast<const char*>(&n), 4);
  } else if (const auto* qword = member(*value, "qword"); qword && qword->is_number_unsigned()) {
    type = REG_QWORD;
    uint64_t n = qword->get<uint64_t>();
    bytes.assign(reinterpret_cast<const char*>(&n), 8);
  } else if (const auto* sz = member(*value, "sz"); sz && sz->is_string()) {
    type = REG_SZ;
    std::u16string wide = win32::utf8_to_wide(sz->get<std::string>());
    wide.push_back(0);
    bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
  } else {
    return static_cast<LSTATUS>(ERROR_UNSUPPORTED_TYPE);
  }
  DWORD allowed = type == REG_DWORD ? RRF_RT_REG_DWORD : type == REG_QWORD ? RRF_RT_REG_QWORD : RRF_RT_REG_SZ;
  if ((dwFlags & allowed) == 0) return static_cast<LSTATUS>(ERROR_UNSUPPORTED_TYPE);
  if (pdwType != nullptr) *pdwType = type;
  if (pcbData == nullptr) return static_cast<LSTATUS>(ERROR_SUCCESS);
  DWORD room = *pcbData;
  *pcbData = static_cast<DWORD>(bytes.size());
  if (pvData == nullptr) return static_cast<LSTATUS>(ERROR_SUCCESS);
  if (room < bytes.size()) return static_cast<LSTATUS>(ERROR_MORE_DATA);
  std::memcpy(pvData, bytes.data(), bytes.size());
  return static_cast<LSTATUS>(ERROR_SUCCESS);
}
