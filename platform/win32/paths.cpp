// Linux paths as Windows paths.
#include "internal.h"

namespace win32 {

// Until further drives are mapped, every Linux path lies on drive C:, the root file system.
std::u16string linux_to_windows_path(std::string_view linux_path) {
  std::u16string out = u"C:";
  size_t i = 0;
  while (i < linux_path.size()) {
    while (i < linux_path.size() && linux_path[i] == '/') ++i;
    size_t end = linux_path.find('/', i);
    if (end == std::string_view::npos) end = linux_path.size();
    if (end > i) {
      out.push_back(u'\\');
      out += name_to_wide(linux_path.substr(i, end - i));
    }
    i = end;
  }
  if (out.size() == 2) out.push_back(u'\\');
  return out;
}

}  // namespace win32

namespace win32 {

std::optional<std::string> windows_to_linux_path(std::u16string_view windows_path) {
  if (windows_path.starts_with(u"\\\\?\\")) windows_path.remove_prefix(4);
  if (windows_path.size() < 2 || windows_path[1] != u':' ||
      (windows_path[0] != u'C' && windows_path[0] != u'c')) {
    SetLastError(windows_path.starts_with(u"\\\\") ? ERROR_BAD_NETPATH : ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  std::string out;
  size_t i = 2;
  while (i < windows_path.size()) {
    while (i < windows_path.size() && (windows_path[i] == u'\\' || windows_path[i] == u'/')) ++i;
    size_t end = windows_path.find_first_of(u"\\/", i);
    if (end == std::u16string_view::npos) end = windows_path.size();
    if (end > i) {
      auto name = name_from_wide(windows_path.substr(i, end - i));
      if (!name) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
      }
      out += '/';
      out += *name;
    }
    i = end;
  }
  return out.empty() ? "/" : out;
}

}  // namespace win32
