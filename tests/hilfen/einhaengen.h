// A tmpfs mounted for one test (needs root), unmounted at the end.
#pragma once

#include <string>

class Tmpfs {
 public:
  // Mounts a fresh tmpfs on `ordner` (which must exist); `ok()` tells whether that worked.
  explicit Tmpfs(std::string ordner, const char* optionen = "size=16m");
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool ok() const { return ok_; }
  const std::string& pfad() const { return ordner_; }

 private:
  std::string ordner_;
  bool ok_ = false;
};
