// File systems mounted for one test (needs root), unmounted at the end.
#pragma once

#include <string>

class Tmpfs {
 public:
  // Mounts a fresh tmpfs on `ordner` (which must exist); `ok()` tells whether that worked. With
  // `bindung`, `ordner` is instead bound onto itself: the same files as a mount of their own.
  explicit Tmpfs(std::string ordner, const char* optionen = "size=16m", bool bindung = false);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool ok() const { return ok_; }
  const std::string& pfad() const { return ordner_; }

 private:
  std::string ordner_;
  bool ok_ = false;
};
