// Drives and volumes: the drive letters, their kinds, sizes, labels and file systems.
#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "internal.h"
#include "win32_files.h"
#include "win32_volumes.h"

namespace win32 {

namespace {

// The drive a root path ("L:\", "L:", "\\?\L:\", or none for the current folder's drive)
// names; none with ERROR_DIR_NOT_ROOT for a path below a root, or the path's own error.
struct drive_at_root {
  // The entry below points into this list, so the two travel together and the list lives as long
  // as its holder.
  std::shared_ptr<const std::vector<drive_mapping>> drives;
  const drive_mapping* drive = nullptr;
};

// With no root given, "." is resolved and turned back into a Windows path, and the function calls
// itself once with that path's first three characters. For "L:\music\new" that is "L:\". The inner
// call gets a non-null root, so the recursion ends there.
std::optional<drive_at_root> root_drive(LPCWSTR root) {
  std::u16string path = root ? std::u16string(root, wide_length(root)) : u".";
  // Only the bare two-character form gets the backslash, so that "L:" means the root of the drive.
  if (path.size() == 2 && path[1] == u':') path.push_back(u'\\');
  auto resolved = resolve_windows_path(path);
  if (!resolved) return std::nullopt;
  if (root == nullptr) {  // the drive that holds the current folder
    std::u16string here = linux_to_windows_path(resolved->path);
    if (here.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    return root_drive(here.substr(0, 3).c_str());
  }
  if (!resolved->drive_root) {
    SetLastError(ERROR_DIR_NOT_ROOT);
    return std::nullopt;
  }
  drive_at_root out;
  out.drives = resolved->drives;
  // The letter is the first character, or the fifth after the "\\?\" prefix.
  out.drive = find_drive(*out.drives, path[path.starts_with(u"\\\\?\\") ? 4 : 0]);
  if (out.drive == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return out;
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the kernel calls the disk behind a block device removable.
bool removable_disk(unsigned major, unsigned minor) {
  // For device 8:1 this is /sys/dev/block/8:1, a link to the device's own folder in sysfs. The
  // ".." below is taken from the link's target, so for a partition it reaches the disk's folder.
  std::string device = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::string flag;
  std::ifstream(device + "/removable") >> flag;
  if (flag.empty()) std::ifstream(device + "/../removable") >> flag;  // a partition: its disk
  return flag == "1";
}

// The order decides: a network mount is remote whatever its file system, and the file-system type
// comes before any look at the disk. Whatever matches nothing is reported as fixed.
UINT drive_type(const drive_mapping& drive) {
  const std::string& type = drive.mount.fs_type;
  if (drive.mount.network) return DRIVE_REMOTE;
  if (type == "iso9660" || type == "udf") return DRIVE_CDROM;
  if (type == "tmpfs" || type == "ramfs") return DRIVE_RAMDISK;
  unsigned major = drive.mount.major, minor = drive.mount.minor;
  struct stat source {};
  // Some file systems, btrfs among them, are mounted under an anonymous device number with major
  // 0. The number of the source's block device node therefore replaces the mount's where there is
  // one.
  if (stat(drive.mount.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode))
    major = ::major(source.st_rdev), minor = ::minor(source.st_rdev);
  if (major != 0 && removable_disk(major, minor)) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

// A field stays empty when the probe could not tell it, and the functions below take that as the
// sign to fall back.
struct volume_facts {
  std::string type, label, uuid, version;
};

// What the volume itself says, read with libblkid from its device or image file.
volume_facts probe(const std::string& source) {
  volume_facts facts;
  // A source such as "tmpfs" is no path and cannot be probed; like an unreadable device, it yields
  // empty facts rather than an error.
  if (source.empty() || source[0] != '/' || access(source.c_str(), R_OK) != 0) return facts;
  blkid_probe probe = blkid_new_probe_from_filename(source.c_str());
  if (probe == nullptr) return facts;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe,
                                    BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
  // Zero means one clear result. Nothing found, conflicting signatures and errors give other
  // values and leave the facts empty.
  if (blkid_do_safeprobe(probe) == 0) {
    // The data belongs to the probe, so each value is copied into a string before the probe is
    // freed.
    auto value = [&](const char* name, std::string& out) {
      const char* data = nullptr;
      if (blkid_probe_lookup_value(probe, name, &data, nullptr) == 0 && data) out = data;
    };
    value("TYPE", facts.type);
    value("LABEL", facts.label);
    value("UUID", facts.uuid);
    value("VERSION", facts.version);
  }
  blkid_free_probe(probe);
  return facts;
}

// udev's name for a label: "\xHH" stands for a byte that a file name may not hold.
std::string udev_unescape(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // "MY\x20DISK" becomes "MY DISK": both digits must exist and be hexadecimal, otherwise the
    // backslash is copied as it stands. The skip of 3 plus the loop's own step passes all four
    // characters.
    if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

// The label udev recorded for a device, where udev runs.
std::string udev_label(const std::string& source) {
  std::error_code error;
  auto device = std::filesystem::canonical(source, error);
  if (error) return {};
  // Where the folder is missing, the error code makes this an empty range, and the label stays
  // empty.
  for (const auto& link : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
    std::error_code ignored;
    // A link that cannot be resolved gives an empty path, which never equals the device.
    if (std::filesystem::canonical(link.path(), ignored) == device)
      return udev_unescape(link.path().filename().string());
  }
  return {};
}

// The file-system name as Windows reports it.
std::string windows_fs_name(const volume_facts& facts, const std::string& mount_type) {
  // The probed type comes first, because the mount type may name only the driver, as "fuseblk"
  // does.
  const std::string& type = facts.type.empty() ? mount_type : facts.type;
  if (type == "ntfs" || type == "ntfs3") return "NTFS";
  if (type == "vfat") return facts.version == "FAT32" ? "FAT32" : "FAT";
  if (type == "exfat") return "exFAT";
  if (type == "udf") return "UDF";
  if (type == "iso9660") return "CDFS";
  std::string upper = type;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// The last eight hexadecimal digits of the UUID, separators dropped: "1A2B-3C4D" gives 0x1A2B3C4D.
DWORD serial_number(const volume_facts& facts, const drive_mapping& drive) {
  std::string digits;
  for (char c : facts.uuid)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  if (digits.size() >= 8) return static_cast<DWORD>(std::stoul(digits.substr(digits.size() - 8), nullptr, 16));
  // With fewer than eight digits the device number serves instead: 8:1 gives 0x00800001.
  return (drive.mount.major << 20) | (drive.mount.minor & 0xFFFFF);
}

// A null buffer means the caller does not want the text and counts as success. The size is in
// characters and includes the final zero, so "NTFS" needs 5. A text that does not fit leaves the
// buffer untouched.
bool copy_out(const std::u16string& text, LPWSTR buffer, DWORD size) {
  if (buffer == nullptr) return true;
  if (text.size() >= size) return false;
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
  return true;
}

}  // namespace

}  // namespace win32

using namespace win32;

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  auto drives = drive_map(true);  // held while the loop reads it: another call may publish a newer map
  // Bit 0 is A, so L sets bit 11, 0x800.
  for (const drive_mapping& drive : *drives) mask |= DWORD{1} << (drive.letter - 'A');
  if (mask == 0) SetLastError(ERROR_SUCCESS);
  return mask;
}

UINT GetDriveTypeW(LPCWSTR lpRootPathName) {
  auto root = root_drive(lpRootPathName);
  if (!root || !is_directory(root->drive->folder)) return DRIVE_NO_ROOT_DIR;
  return drive_type(*root->drive);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  std::u16string path = lpDirectoryName ? std::u16string(lpDirectoryName, wide_length(lpDirectoryName)) : u".";
  auto resolved = windows_to_linux_path(path);
  if (!resolved) return FALSE;
  auto reachable = reach(*resolved);
  // O_PATH asks for no read permission on the folder itself, and the checks below all use this one
  // descriptor.
  int fd = reachable ? openat(reachable->folder, reachable->rest.c_str(), O_PATH | O_CLOEXEC) : -1;
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : error_from_errno(errno));
    return FALSE;
  }
  struct stat info {};
  struct statvfs space {};
  bool ok = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && fstatvfs(fd, &space) == 0;
  // Saved first, since close may change errno.
  int error = errno;
  close(fd);
  if (!ok) {
    // A mode still zero means fstat failed, and a folder's mode means fstatvfs did; both report
    // the saved error. Any other mode is an item that is not a folder.
    SetLastError(S_ISDIR(info.st_mode) || info.st_mode == 0 ? error_from_errno(error) : ERROR_DIRECTORY);
    return FALSE;
  }
  uint64_t unit = space.f_frsize ? space.f_frsize : space.f_bsize;
  // The caller's share leaves out blocks reserved for privileged users, which the total of free
  // bytes below includes.
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = uint64_t(space.f_bavail) * unit;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = uint64_t(space.f_blocks) * unit;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = uint64_t(space.f_bfree) * unit;
  return TRUE;
}

BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                           LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  auto root = root_drive(lpRootPathName);
  if (!root) return FALSE;
  const drive_mapping& drive = *root->drive;
  if (!is_directory(drive.folder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string& source = drive.raw_volume.empty() ? drive.mount.source : drive.raw_volume;
  volume_facts facts = probe(source);
  // Only when the probe told neither type nor label is udev asked; a known type with no label
  // means the volume has none.
  if (facts.label.empty() && facts.type.empty() && !source.empty() && source[0] == '/')
    facts.label = udev_label(source);
  // The numbers are written only after both texts fit. The label goes first, so it may already be
  // filled in when the file-system name fails.
  if (!copy_out(utf8_to_wide(facts.label), lpVolumeNameBuffer, nVolumeNameSize) ||
      !copy_out(utf8_to_wide(windows_fs_name(facts, drive.mount.fs_type)), lpFileSystemNameBuffer,
                nFileSystemNameSize)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (lpVolumeSerialNumber) *lpVolumeSerialNumber = serial_number(facts, drive);
  if (lpMaximumComponentLength) *lpMaximumComponentLength = 255;
  // Case-sensitive search, case-preserved names, Unicode names on disk.
  if (lpFileSystemFlags) *lpFileSystemFlags = 0x00000001u | 0x00000002u | 0x00000004u;
  return TRUE;
}
