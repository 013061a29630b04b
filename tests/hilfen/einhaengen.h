// A file system mounted for one test (needs root), unmounted at the end.
#pragma once

#include <string>

class Einhaengung {
 public:
  enum Art {
    tmpfs,    // a fresh, empty tmpfs of 16 MiB
    bindung,  // the folder bound onto itself: the same files, as a mount of their own
    ext4,     // a fresh ext4 image of 16 MiB in the test's temporary folder, through a loop device
  };
  // Mounts on `ordner` (which must exist); `ok()` tells whether that worked.
  explicit Einhaengung(std::string ordner, Art art = tmpfs);
  // Binds the folder `quelle` onto `ordner`: its files show there in place of those below.
  Einhaengung(const std::string& quelle, std::string ordner);
  ~Einhaengung();
  Einhaengung(const Einhaengung&) = delete;
  Einhaengung& operator=(const Einhaengung&) = delete;

  bool ok() const { return ok_; }
  const std::string& pfad() const { return ordner_; }

 private:
  std::string ordner_;
  std::string abbild_;  // the image of an ext4 mount
  bool ok_ = false;
};
