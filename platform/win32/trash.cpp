// The freedesktop.org trash: moving items in, counting and emptying the trash folders.
#include "trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <set>
#include <utility>

#include <unicode/utf8.h>

#include "internal.h"

namespace win32::trash {
namespace {

// An open descriptor, closed when it goes out of scope.
class descriptor {
 public:
  explicit descriptor(int fd = -1) : fd_(fd) {}
  descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  descriptor& operator=(descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string home_trash() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    return normalise(std::string(data) + "/Trash");
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return normalise(std::string(home) + "/.local/share/Trash");
}

// Makes a folder owned by the user, readable by nobody else. An existing one is kept.
bool make_private_folder(int at, const char* name) { return mkdirat(at, name, 0700) == 0 || errno == EEXIST; }

// The trash folder at `path` opened with files/ and info/ inside, created where missing. With
// `strict` (trash folders in a shared top folder) the trash must be a real folder of our own,
// never a link.
struct open_trash {
  std::string path;
  descriptor files;
  descriptor info;
  bool relative_paths = false;  // Path keys are relative to the top folder
  std::string topdir;
};

std::optional<open_trash> open_trash_folder(const std::string& path, bool strict) {
  if (strict) {
    if (!make_private_folder(AT_FDCWD, path.c_str())) return std::nullopt;
  } else {
    // The home trash and the folders above it are created as needed.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      std::string step = slash == std::string::npos ? path : path.substr(0, slash);
      if (mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
      if (slash == std::string::npos) break;
    }
  }
  descriptor folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (strict ? O_NOFOLLOW : 0)));
  if (!folder.valid()) return std::nullopt;
  struct stat info {};
  if (fstat(folder.get(), &info) != 0) return std::nullopt;
  if (strict && (info.st_uid != geteuid() || (info.st_mode & 0077) != 0)) return std::nullopt;
  open_trash trash;
  trash.path = path;
  for (auto [name, into] : {std::pair{"files", &trash.files}, std::pair{"info", &trash.info}}) {
    if (!make_private_folder(folder.get(), name)) return std::nullopt;
    *into = descriptor(openat(folder.get(), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!into->valid()) return std::nullopt;
  }
  return trash;
}

// $topdir/.Trash/$uid when $topdir/.Trash is a real folder with the sticky bit (set up by an
// administrator for all users); else none.
std::optional<std::string> shared_trash(const std::string& topdir) {
  std::string shared = (topdir == "/" ? "" : topdir) + "/.Trash";
  struct stat info {};
  if (lstat(shared.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || (info.st_mode & S_ISVTX) == 0) return std::nullopt;
  return shared + "/" + std::to_string(geteuid());
}

std::string own_trash(const std::string& topdir) {
  return (topdir == "/" ? "" : topdir) + "/.Trash-" + std::to_string(geteuid());
}

// True when the item is a socket or holds one (links are not followed).
bool holds_socket(int at, const char* name) {
  struct stat info {};
  if (fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISSOCK(info.st_mode)) return true;
  if (!S_ISDIR(info.st_mode)) return false;
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  bool found = false;
  while (dirent* entry = readdir(listing)) {
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    if (entry->d_type == DT_SOCK ||
        ((entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) && holds_socket(dirfd(listing), entry->d_name))) {
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}

// The Path key escaped as GIO's own trash writes it: every byte but the unreserved characters
// of a URI and "/", so that every reader of the trash can read it.
std::string escape_path(const std::string& path) {
  char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

std::string trash_info_text(const std::string& recorded_path) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char date[32];
  strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + escape_path(recorded_path) + "\nDeletionDate=" + date + "\n";
}

// The length of the longest start of `name` of at most `room` bytes that ends where the names'
// decoder ends a character or an escaped byte: a character goes whole, bytes that form none one by
// one.
size_t whole_characters(const std::string& name, size_t room) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  size_t whole = 0;
  for (size_t i = 0; i < name.size();) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, name.size(), c);
    if (i <= room) {
      whole = i;
    } else {
      if (c < 0) whole = room;
      break;
    }
  }
  return whole;
}

// The n-th name tried for an item in files/: the name itself, then "stem.2.ext", "stem.3.ext" ...,
// cut so that the name with ".trashinfo" fits a file name.
std::string candidate_name(const std::string& name, unsigned n) {
  size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  std::string stem = name.substr(0, dot), ext = name.substr(dot);
  std::string counter = n < 2 ? "" : "." + std::to_string(n);
  constexpr size_t limit = NAME_MAX - sizeof(".trashinfo") + 1;
  if (ext.size() > limit / 2) stem += std::exchange(ext, "");
  const size_t room = limit - std::min(limit, counter.size() + ext.size());
  if (stem.size() > room) stem.resize(whole_characters(stem, room));
  return stem + counter + ext;
}

// Moves the item into one trash: the .trashinfo is created exclusively first, then the item is
// renamed into files/ under the same name, never replacing anything there.
int move_into(const open_trash& trash, const reachable_path& item, const std::string& name,
              const std::string& recorded_path) {
  std::string text = trash_info_text(recorded_path);
  for (unsigned n = 1; n < 100000; ++n) {
    std::string candidate = candidate_name(name, n);
    std::string info_name = candidate + ".trashinfo";
    struct stat existing {};
    if (fstatat(trash.files.get(), candidate.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) continue;
    int fd = openat(trash.info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    ssize_t written = write(fd, text.data(), text.size());
    int write_error = written == static_cast<ssize_t>(text.size()) ? 0 : (written < 0 ? errno : ENOSPC);
    if (close(fd) != 0 && write_error == 0) write_error = errno;
    if (write_error != 0) {
      unlinkat(trash.info.get(), info_name.c_str(), 0);
      return write_error;
    }
    int result = renameat2(item.folder, item.rest.c_str(), trash.files.get(), candidate.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: the name was free a moment ago.
      if (fstatat(trash.files.get(), candidate.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0)
        result = renameat(item.folder, item.rest.c_str(), trash.files.get(), candidate.c_str());
      else
        errno = EEXIST;
    }
    if (result == 0) return 0;
    int error = errno;
    unlinkat(trash.info.get(), info_name.c_str(), 0);
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

}  // namespace

std::string normalise(const std::string& linux_path) {
  std::string input = linux_path;
  if (input.empty() || input[0] != '/') {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr) input = std::string(here) + "/" + input;
  }
  std::vector<std::string> parts;
  for (size_t i = 0; i < input.size();) {
    size_t end = input.find('/', i);
    if (end == std::string::npos) end = input.size();
    std::string part = input.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = end + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::optional<uint64_t> mount_id(const std::string& linux_path, bool follow) {
  auto reachable = reach(linux_path);
  struct statx info {};
  if (!reachable ||
      statx(reachable->folder, reachable->rest.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0)
    return std::nullopt;
  if (info.stx_mask & STATX_MNT_ID) return info.stx_mnt_id;
  return (uint64_t{info.stx_dev_major} << 32 | info.stx_dev_minor) | (uint64_t{1} << 63);
}

std::optional<std::string> mount_root(const std::string& linux_path) {
  std::string path = normalise(linux_path);
  auto id = mount_id(path, true);
  if (!id) return std::nullopt;
  while (path != "/") {
    std::string parent = parent_of(path);
    if (mount_id(parent, true) != id) break;
    path = parent;
  }
  return path;
}

move_result move(const std::string& linux_path) {
  std::string item = normalise(linux_path);
  if (item == "/") return {ERROR_ACCESS_DENIED};
  auto reachable = reach(item);
  struct stat info {};
  if (!reachable || fstatat(reachable->folder, reachable->rest.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return {error_from_errno(errno)};
  if (holds_socket(reachable->folder, reachable->rest.c_str())) return {ERROR_SHARING_VIOLATION};

  // The Path key names the item through the real folder that holds it (a path too long for the
  // kernel to resolve in one piece is kept as given).
  std::string parent = parent_of(item);
  if (char* real_parent = realpath(parent.c_str(), nullptr)) {
    parent = real_parent;
    free(real_parent);
  } else if (errno != ENAMETOOLONG) {
    return {error_from_errno(errno)};
  }
  std::string original = (parent == "/" ? "" : parent) + "/" + base_of(item);
  auto item_mount = mount_id(item);
  auto topdir = mount_root(parent);
  if (!item_mount || !topdir) return {error_from_errno(errno)};

  // The home trash when it lies on the item's file system, then the trash folders of its top
  // folder when that is a drive's; a rename that still crosses file systems (a bind mount) tries
  // the next one.
  std::vector<std::pair<std::string, bool>> candidates;
  std::string home = home_trash();
  if (!home.empty()) {
    std::string probe = home;
    while (probe != "/" && !mount_id(probe, true)) probe = parent_of(probe);
    if (mount_id(probe, true) == item_mount) candidates.emplace_back(home, false);
  }
  if (in_a_drive(*topdir)) {
    if (auto shared = shared_trash(*topdir)) candidates.emplace_back(*shared, true);
    candidates.emplace_back(own_trash(*topdir), true);
  }

  for (const auto& [path, strict] : candidates) {
    if (item == path || path.starts_with(item + "/")) continue;  // a trash never goes into itself
    auto trash = open_trash_folder(path, strict);
    if (!trash) continue;
    std::string recorded = original;
    if (strict && *topdir != "/")
      recorded = original.substr(topdir->size() + 1);
    else if (strict)
      recorded = original.substr(1);
    int error = move_into(*trash, *reachable, base_of(item), recorded);
    if (error == 0) return {};
    if (error != EXDEV) return {error_from_errno(error)};
  }
  return {ERROR_NOT_SAME_DEVICE, true};
}

std::vector<std::string> folders(const std::optional<std::string>& volume) {
  std::vector<std::string> candidates;
  if (std::string home = home_trash(); !home.empty()) candidates.push_back(home);
  for (const mount_entry& mount : read_mounts()) {
    if (!in_a_drive(mount.mount_point)) continue;
    if (auto shared = shared_trash(mount.mount_point)) candidates.push_back(*shared);
    candidates.push_back(own_trash(mount.mount_point));
  }
  std::optional<uint64_t> wanted = volume ? mount_id(*volume, true) : std::nullopt;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<std::string> found;
  for (size_t i = 0; i < candidates.size(); ++i) {
    struct stat info {};
    bool home = i == 0 && candidates[0] == home_trash();
    // Trash folders in shared top folders count only when they are real folders of our own.
    if ((home ? stat(candidates[i].c_str(), &info) : lstat(candidates[i].c_str(), &info)) != 0 ||
        !S_ISDIR(info.st_mode) || (!home && info.st_uid != geteuid()))
      continue;
    if (!seen.insert({info.st_dev, info.st_ino}).second) continue;
    if (volume && mount_id(candidates[i], true) != wanted) continue;
    found.push_back(candidates[i]);
  }
  return found;
}

namespace {

// Adds up the bytes below an open folder, never following links nor leaving its file system.
void add_bytes(int folder, dev_t device, uint64_t& bytes) {
  DIR* listing = fdopendir(folder);
  if (listing == nullptr) {
    close(folder);
    return;
  }
  rewinddir(listing);  // a duplicated descriptor shares its position with the original
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (info.st_dev != device) continue;
      int inner = openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) add_bytes(inner, device, bytes);
    } else {
      bytes += static_cast<uint64_t>(info.st_size);
    }
  }
  closedir(listing);
}

// Removes the entry `name` of an open folder and everything below it; links are removed as
// links, and nothing on another file system is entered.
bool remove_entry(int folder, const char* name, dev_t device) {
  struct stat info {};
  if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return unlinkat(folder, name, 0) == 0 || errno == ENOENT;
  if (info.st_dev != device) return false;
  int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0 && errno == EACCES && fchmodat(folder, name, info.st_mode | S_IRWXU, 0) == 0)
    inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return false;
  // An item may have been trashed without write permission on its own folders.
  if ((info.st_mode & S_IRWXU) != S_IRWXU) fchmod(inner, info.st_mode | S_IRWXU);
  DIR* listing = fdopendir(inner);
  if (listing == nullptr) {
    close(inner);
    return false;
  }
  bool all = true;
  std::vector<std::string> names;
  while (dirent* entry = readdir(listing)) {
    std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  for (const auto& entry_name : names) all = remove_entry(dirfd(listing), entry_name.c_str(), device) && all;
  closedir(listing);
  return all && (unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

std::vector<std::string> entry_names(int folder) {
  std::vector<std::string> names;
  int copy = dup(folder);
  if (copy < 0) return names;
  DIR* listing = fdopendir(copy);
  if (listing == nullptr) {
    close(copy);
    return names;
  }
  rewinddir(listing);  // a duplicated descriptor shares its position with the original
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(listing);
  return names;
}

descriptor open_part(const std::string& trash, const char* part) {
  descriptor folder(open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return folder;
  return descriptor(openat(folder.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

totals count(const std::vector<std::string>& trash_folders) {
  totals sum;
  for (const auto& trash : trash_folders) {
    descriptor files = open_part(trash, "files");
    if (!files.valid()) continue;
    struct stat folder_info {};
    if (fstat(files.get(), &folder_info) != 0) continue;
    sum.items += entry_names(files.get()).size();
    add_bytes(dup(files.get()), folder_info.st_dev, sum.bytes);
  }
  return sum;
}

bool empty(const std::vector<std::string>& trash_folders) {
  bool all = true;
  for (const auto& trash : trash_folders) {
    descriptor files = open_part(trash, "files");
    struct stat folder_info {};
    if (files.valid() && fstat(files.get(), &folder_info) == 0) {
      for (const auto& name : entry_names(files.get()))
        all = remove_entry(files.get(), name.c_str(), folder_info.st_dev) && all;
    } else if (errno != ENOENT) {
      all = false;
    }
    // An item's .trashinfo goes only once the item itself is gone, so that whatever stays in
    // the trash can still be restored.
    if (descriptor info = open_part(trash, "info"); info.valid()) {
      for (const auto& name : entry_names(info.get())) {
        if (!name.ends_with(".trashinfo")) continue;
        std::string item = name.substr(0, name.size() - sizeof(".trashinfo") + 1);
        struct stat item_info {};
        if (files.valid() && fstatat(files.get(), item.c_str(), &item_info, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (unlinkat(info.get(), name.c_str(), 0) != 0 && errno != ENOENT) all = false;
      }
    }
    if (descriptor folder(open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.valid())
      unlinkat(folder.get(), "directorysizes", 0);
  }
  return all;
}

}  // namespace win32::trash
