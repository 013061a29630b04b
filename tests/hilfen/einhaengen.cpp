#include "einhaengen.h"

#include <sys/mount.h>

#include <utility>

Einhaengung::Einhaengung(std::string ordner, Art art) : ordner_(std::move(ordner)) {
  ok_ = art == bindung ? mount(ordner_.c_str(), ordner_.c_str(), nullptr, MS_BIND, nullptr) == 0
                       : mount("morvo-test", ordner_.c_str(), "tmpfs", 0, "size=16m") == 0;
}

Einhaengung::~Einhaengung() {
  if (ok_) umount2(ordner_.c_str(), MNT_DETACH);
}
