#include "einhaengen.h"

#include <sys/mount.h>

#include <utility>

Tmpfs::Tmpfs(std::string ordner, const char* optionen) : ordner_(std::move(ordner)) {
  ok_ = mount("morvo-test", ordner_.c_str(), "tmpfs", 0, optionen) == 0;
}

Tmpfs::~Tmpfs() {
  if (ok_) umount2(ordner_.c_str(), MNT_DETACH);
}
