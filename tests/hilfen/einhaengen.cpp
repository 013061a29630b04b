#include "einhaengen.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "testheim.h"

namespace {

bool ext4_einhaengen(const std::string& abbild, const std::string& ordner) {
  std::string befehl = "truncate -s 16M '" + abbild + "' && mkfs.ext4 -q -F '" + abbild + "' && mount -o loop '" +
                       abbild + "' '" + ordner + "' 2>/dev/null";
  return std::system(befehl.c_str()) == 0;
}

}  // namespace

Einhaengung::Einhaengung(std::string ordner, Art art) : ordner_(std::move(ordner)) {
  switch (art) {
    case bindung: ok_ = mount(ordner_.c_str(), ordner_.c_str(), nullptr, MS_BIND, nullptr) == 0; break;
    case ext4: {
      abbild_ = testheim_temp() + "/morvo-ext4-XXXXXX";
      int fd = mkstemp(abbild_.data());
      if (fd >= 0) close(fd);
      ok_ = fd >= 0 && ext4_einhaengen(abbild_, ordner_);
      break;
    }
    case tmpfs: ok_ = mount("morvo-test", ordner_.c_str(), "tmpfs", 0, "size=16m") == 0; break;
  }
}

Einhaengung::Einhaengung(const std::string& quelle, std::string ordner) : ordner_(std::move(ordner)) {
  ok_ = mount(quelle.c_str(), ordner_.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

Einhaengung::~Einhaengung() {
  // The loop device of an image lets go of it once the last use of the mount is gone.
  if (ok_) umount2(ordner_.c_str(), MNT_DETACH);
  if (!abbild_.empty()) unlink(abbild_.c_str());
}
