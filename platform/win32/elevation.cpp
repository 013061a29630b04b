// Files that an elevated helper creates for the user who started it.
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace win32 {

namespace {

std::optional<uid_t> caller() {
  if (geteuid() != 0) return std::nullopt;
  const char* text = std::getenv("PKEXEC_UID");
  if (text == nullptr || *text == '\0') return std::nullopt;
  const char* end = text + std::strlen(text);
  uint32_t uid = 0;
  auto [stop, error] = std::from_chars(text, end, uid);
  if (error != std::errc() || stop != end || uid == 0 || uid == uint32_t(-1)) return std::nullopt;
  return uid_t(uid);
}

}  // namespace

bool elevated_for_caller() { return caller().has_value(); }

void hand_to_caller(int fd) {
  auto uid = caller();
  if (!uid) return;
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  gid_t gid = getpwuid_r(*uid, &entry, buffer, sizeof buffer, &found) == 0 && found ? found->pw_gid : gid_t(-1);
  fchmod(fd, 0600);
  if (fchown(fd, *uid, gid) != 0) fchown(fd, *uid, gid_t(-1));
}

std::optional<reachable_path> reach_for_change(const std::string& linux_path) {
  if (!elevated_for_caller()) return reach(linux_path);
  // Another user may own a folder on the way and swap it for a link at any moment: the kernel
  // refuses every link while it walks, so the folder reached is one that was really there.
  size_t cut = linux_path.rfind('/');
  if (cut == std::string::npos || cut + 1 == linux_path.size()) {
    errno = EINVAL;
    return std::nullopt;
  }
  std::string folder = cut == 0 ? "/" : linux_path.substr(0, cut);
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  int fd = int(syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how));
  if (fd < 0) return std::nullopt;
  return reachable_path(fd, linux_path.substr(cut + 1));
}

}  // namespace win32
