// The mount table of this process (/proc/self/mountinfo).
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "internal.h"

namespace win32 {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::optional<mount_entry> parse_line(const std::string& line) {
  std::istringstream fields(line);
  mount_entry entry;
  std::string device, root, point, options, word;
  if (!(fields >> entry.id >> entry.parent >> device >> root >> point >> options)) return std::nullopt;
  // Optional fields up to the separator "-".
  while (fields >> word && word != "-") {
  }
  std::string type, source;
  if (word != "-" || !(fields >> type >> source)) return std::nullopt;
  if (std::sscanf(device.c_str(), "%u:%u", &entry.major, &entry.minor) != 2) return std::nullopt;
  entry.root = unescape(root);
  entry.mount_point = unescape(point);
  entry.fs_type = unescape(type);
  entry.source = unescape(source);
  return entry;
}

bool is_within(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

std::vector<mount_entry> read_mounts() {
  std::vector<mount_entry> mounts;
  std::ifstream file("/proc/self/mountinfo");
  std::string line;
  while (std::getline(file, line))
    if (auto entry = parse_line(line)) mounts.push_back(std::move(*entry));
  return mounts;
}

std::optional<mount_entry> mount_holding(const std::vector<mount_entry>& mounts,
                                         const std::string& linux_path) {
  // The kernel knows which mount a path lies on; a lexical match is only the fallback for paths
  // it cannot look at.
  auto reachable = reach(linux_path);
  struct statx info {};
  if (reachable && statx(reachable->folder, reachable->rest.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &info) == 0 &&
      (info.stx_mask & STATX_MNT_ID)) {
    for (const mount_entry& entry : mounts)
      if (static_cast<uint64_t>(entry.id) == info.stx_mnt_id) return entry;
  }
  const mount_entry* best = nullptr;
  for (const mount_entry& entry : mounts)  // later lines cover earlier ones at the same place
    if (is_within(linux_path, entry.mount_point) &&
        (best == nullptr || entry.mount_point.size() >= best->mount_point.size()))
      best = &entry;
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace win32
