// Windows paths and Linux paths, through the drive map.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>

#include "internal.h"

namespace win32 {

namespace {

bool starts_with(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool equal_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

bool is_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::string current_folder() {
  std::string buffer(PATH_MAX, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  return buffer;
}

}  // namespace

std::optional<WCHAR> raw_volume_letter(std::u16string_view path) {
  if (path.size() == 6 && starts_with(path, u"\\\\.\\") && is_letter(path[4]) && path[5] == u':') return path[4];
  return std::nullopt;
}

std::optional<linux_path> resolve_windows_path(std::u16string_view path) {
  // "\\?\" hands the rest to the file system as it stands: only "\" separates names then.
  bool verbatim = starts_with(path, u"\\\\?\\") || starts_with(path, u"\\\\.\\");
  if (verbatim) path.remove_prefix(4);
  auto is_separator = [verbatim](char16_t c) { return c == u'\\' || (!verbatim && c == u'/'); };

  if ((verbatim && path.size() >= 4 && equal_ignoring_ascii_case(path.substr(0, 4), u"UNC\\")) ||
      (!verbatim && path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]))) {
    SetLastError(ERROR_BAD_NETPATH);
    return std::nullopt;
  }
  if (path.size() < 2 || !is_letter(path[0]) || path[1] != u':') {
    if (verbatim || path.empty()) {
      SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
      return std::nullopt;
    }
    // A relative path, or one from the root of the current drive.
    std::u16string here = linux_to_windows_path(current_folder());
    if (here.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    std::u16string full = std::move(here);
    if (is_separator(path[0])) {
      full.resize(2);
    } else {
      full.push_back(u'\\');
    }
    full.append(path);
    return resolve_windows_path(full);
  }
  if (path.size() > 2 && !is_separator(path[2])) {  // "C:name", relative to a drive's own folder
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }

  linux_path result;
  result.drives = drive_map();
  const drive_mapping* drive = find_drive(*result.drives, path[0]);
  if (drive == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  result.path.reserve(drive->folder.size() + path.size());
  result.path = drive->folder;
  size_t root_length = result.path.size();
  for (size_t i = 2; i < path.size();) {
    while (i < path.size() && is_separator(path[i])) ++i;
    size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::u16string_view name = path.substr(i, end - i);
    i = end;
    if (name.empty() || name == u".") continue;
    if (name == u"..") {  // as Windows does: by name, and never above the drive's root
      size_t cut = result.path.rfind('/');
      if (result.path.size() > root_length && cut != std::string::npos) result.path.resize(std::max(cut, root_length));
      if (result.path.empty()) result.path = "/";
      continue;
    }
    if (result.path.back() != '/') result.path.push_back('/');
    if (!append_name(name, result.path)) {
      SetLastError(ERROR_INVALID_NAME);
      return std::nullopt;
    }
  }
  result.drive_root = result.path.size() == root_length;
  return result;
}

std::optional<std::string> windows_to_linux_path(std::u16string_view windows_path) {
  auto resolved = resolve_windows_path(windows_path);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

std::u16string linux_to_windows_path(std::string_view path) {
  auto drives = drive_map();
  const drive_mapping* best = nullptr;
  for (const drive_mapping& drive : *drives) {
    std::string_view folder = drive.folder;
    bool holds = folder == "/" ? !path.empty() && path[0] == '/'
                               : path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                     (path.size() == folder.size() || path[folder.size()] == '/');
    if (holds && (best == nullptr || folder.size() > best->folder.size())) best = &drive;
  }
  if (best == nullptr) return {};
  std::u16string out{static_cast<char16_t>(best->letter), u':'};
  size_t i = best->folder == "/" ? 0 : best->folder.size();
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(i, end - i);
    if (!name.empty() && name != ".") {
      out.push_back(u'\\');
      out += name_to_wide(name);
    }
    i = end;
  }
  if (out.size() == 2) out.push_back(u'\\');
  return out;
}

reachable_path::reachable_path(reachable_path&& other) noexcept : folder(other.folder), rest(std::move(other.rest)) {
  other.folder = AT_FDCWD;
}

reachable_path::~reachable_path() {
  if (folder != AT_FDCWD) close(folder);
}

namespace {

// The folders that walks of long paths reached last, most recently used at the back. A walk of a
// path below one of them starts there instead of at the root, so a deep tree costs one step per
// level and not one per name on the way down. A folder is held only when every folder on its way
// from the root was watched (inotify) from before the walk passed it and was found to be that
// one. Any of them moved by anyone drops them all, and a held folder that was removed is passed
// over. Mounts raise no inotify event: any change of the mount table since the walk that held a
// folder began drops them all too. So a held folder is always the one at its path. Without watches,
// or where the kernel does not tell of mount changes, every walk starts at the root.
struct held_folder {
  std::string path;
  int fd;
};
constexpr size_t folders_held = 16;
// More watches than these drop them all, and the next walks watch their way anew.
constexpr int watches_kept = 1 << 16;
constexpr uint32_t watched_changes = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
std::mutex held_lock;
std::vector<held_folder> held;
uint64_t held_under = 0;  // the generation of the mount table before the walks that held them
int watcher = -1;
bool watches_full = false;

void stop_watching() {
  for (const held_folder& folder : held) close(folder.fd);
  held.clear();
  if (watcher >= 0) close(watcher);
  watcher = -1;
  watches_full = false;
}

bool is_folder_prefix(std::string_view prefix, std::string_view path) {
  return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

// A descriptor of the deepest held folder above `path`, and that folder's path length; none when
// no held folder lies above it. Under held_lock.
std::optional<std::pair<int, size_t>> deepest_held_above(const std::string& path) {
  if (watcher < 0) return std::nullopt;
  alignas(inotify_event) char events[4096];
  if (read(watcher, events, sizeof events) != -1 || errno != EAGAIN) {
    stop_watching();  // something watched changed, or the watch itself failed
    return std::nullopt;
  }
  for (size_t i = held.size(); i-- > 0;) {
    if (!is_folder_prefix(held[i].path, path)) continue;
    // A removed folder is told of only once nothing holds it open.
    struct stat info {};
    if (fstat(held[i].fd, &info) != 0 || info.st_nlink == 0) {
      close(held[i].fd);
      held.erase(held.begin() + ptrdiff_t(i));
      continue;
    }
    int fd = fcntl(held[i].fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::rotate(held.begin() + ptrdiff_t(i), held.begin() + ptrdiff_t(i) + 1, held.end());
    return std::pair{fd, held.back().path.size()};
  }
  return std::nullopt;
}

// Under held_lock.
void hold(std::string path, int fd) {
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;
  if (held.size() == folders_held) {
    close(held.front().fd);
    held.erase(held.begin());
  }
  held.push_back({std::move(path), own});
}

std::string through_descriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Opens the folder `name` in `folder`. `watched` stays true when the name was watched before the
// folder was opened and the opened folder is the one watched; a link never is. Under held_lock.
int step(int folder, const std::string& name, bool& watched) {
  int watch = -1;
  if (watched) {
    watch =
        inotify_add_watch(watcher, (through_descriptor(folder) + "/" + name).c_str(), watched_changes | IN_DONT_FOLLOW);
    if (watch > watches_kept || (watch < 0 && errno == ENOSPC)) watches_full = true;
  }
  int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (watched && (watch < 0 || watch > watches_kept || next < 0 ||
                  inotify_add_watch(watcher, through_descriptor(next).c_str(), watched_changes) != watch))
    watched = false;
  return next;
}

}  // namespace

std::atomic<uint64_t> names_walked{0};

std::optional<reachable_path> reach(const std::string& path) {
  if (path.size() < PATH_MAX) return reachable_path(AT_FDCWD, path);
  // Walk to the folder that holds the last name, so that the next path below it starts there.
  const size_t last = path.rfind('/');
  std::lock_guard lock(held_lock);
  const uint64_t mounts = mount_generation();
  if (mounts != held_under) stop_watching();
  held_under = mounts;
  reachable_path walk(AT_FDCWD, {});
  size_t start = 0;
  if (auto above = deepest_held_above(path)) {
    walk.folder = above->first;
    start = above->second + 1;
  } else {
    if (watcher < 0) watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    walk.folder = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (walk.folder < 0) return std::nullopt;
  }
  bool watched = watcher >= 0 && path[0] == '/', walked = false;
  while (start < last) {
    size_t end = path.find('/', start);
    int next = -1;
    if (watched && end == start) {
      start = end + 1;
      continue;
    }
    if (watched) {
      next = step(walk.folder, path.substr(start, end - start), watched);
    } else {
      // Nothing to hold: the longest run of whole names that the kernel still takes in one piece.
      end = last - start < PATH_MAX ? last : path.rfind('/', start + PATH_MAX - 2);
      if (end == std::string::npos || end <= start) {
        errno = ENAMETOOLONG;
        return std::nullopt;
      }
      next = openat(walk.folder, path.substr(start, end - start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    names_walked += 1 + uint64_t(std::count(path.begin() + ptrdiff_t(start), path.begin() + ptrdiff_t(end), '/'));
    if (next < 0 && path.size() - start < PATH_MAX) break;  // the caller's own call meets the error
    if (next < 0) return std::nullopt;
    close(walk.folder);
    walk.folder = next;
    start = end + 1;
    walked = true;
  }
  if (watches_full) stop_watching();
  if (start < last) {
    walk.rest = path.substr(start);
    return walk;
  }
  if (walked && watched) hold(path.substr(0, last), walk.folder);
  walk.rest = path.substr(last + 1);
  if (walk.rest.empty()) walk.rest = ".";
  return walk;
}

}  // namespace win32
