// Real NTFS images for tests, made by mkntfs and filled through an ntfs-3g mount
// (tests/fixtures/ntfs_bild.py), once per build folder and kept there.
#pragma once

#include <optional>
#include <string>

struct NtfsArt {
  const char* name;  // file name stem in the cache
  unsigned cluster;
  unsigned sektor;     // 4096 gives 4,096-byte FILE records
  const char* inhalt;  // "reich", "klein", "masse:N"
  unsigned mb;
};

inline constexpr NtfsArt NTFS_REICH{"reich", 4096, 512, "reich", 32};
inline constexpr NtfsArt NTFS_C512{"c512", 512, 512, "klein", 48};
inline constexpr NtfsArt NTFS_C64K{"c64k", 65536, 512, "klein", 160};
inline constexpr NtfsArt NTFS_R4K{"r4k", 4096, 4096, "klein", 64};

// Why images cannot be made here (not root, no /dev/fuse, tools missing); none when they can.
std::optional<std::string> ntfs_grund_zum_auslassen();
// The path of the image, made on first use (under a lock, so parallel tests wait for it).
std::string ntfs_bild(const NtfsArt& art);

// The tools of ntfs-3g take an image only while nothing else has it open: every user of an
// image (mount, ntfsinfo, ntfsls) holds its lock, across test processes.
class NtfsSperre {
 public:
  explicit NtfsSperre(const std::string& bild);
  ~NtfsSperre();
  NtfsSperre(const NtfsSperre&) = delete;
  NtfsSperre& operator=(const NtfsSperre&) = delete;

 private:
  int fd_ = -1;
};

// An image mounted through ntfs-3g for the length of a test (holding its lock), read-only unless
// the test writes to it (then with permissions kept, so that a trash folder can be private).
class NtfsEinhaengung {
 public:
  explicit NtfsEinhaengung(const std::string& bild, bool schreibbar = false);
  ~NtfsEinhaengung();
  NtfsEinhaengung(const NtfsEinhaengung&) = delete;
  NtfsEinhaengung& operator=(const NtfsEinhaengung&) = delete;
  bool ok() const { return ok_; }
  const std::string& pfad() const { return ordner_; }

 private:
  NtfsSperre sperre_;
  std::string ordner_;
  int prozess_ = -1;
  bool ok_ = false;
};

// The record number of a path on the image (ntfsinfo), or none.
// Runs a command on an image under its lock and returns its standard output.
std::string ntfs_befehl(const std::string& bild, const std::string& befehl);
std::optional<uint64_t> ntfs_satznummer(const std::string& bild, const std::string& pfad);
