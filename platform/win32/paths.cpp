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
