// Files that an elevated helper creates for the user who started it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "internal.h"

namespace win32 {

namespace {

std::optional<uid_t> caller() {
  if (geteuid() != 0) return std::nullopt;
  const char* text = std::getenv("PKEXEC_UID");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  unsigned long uid = std::strtoul(text, &end, 10);
  if (*end != '\0' || uid == 0 || uid > 0xFFFFFFFEul) return std::nullopt;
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

}  // namespace win32
