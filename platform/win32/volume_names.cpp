// Volume mount points and volume GUID names.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "trash.h"
#include "win32_volumes.h"

namespace {

BOOL copy_out(const std::u16string& text, LPWSTR buffer, DWORD length) {
  if (text.size() + 1 > length) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
  return TRUE;
}

// The drive of a resolved Windows path: its letter and its Linux folder.
const win32::drive_mapping* drive_of(std::u16string_view windows_path, const win32::linux_path& resolved) {
  if (windows_path.starts_with(u"\\\\?\\")) windows_path.remove_prefix(4);
  if (windows_path.size() < 2 || windows_path[1] != u':' || !resolved.drives) return nullptr;
  return win32::find_drive(*resolved.drives, windows_path[0]);
}

bool inside(const std::string& path, const std::string& folder) {
  return folder == "/" || path == folder || path.starts_with(folder + "/");
}

}  // namespace

BOOL GetVolumePathNameW(LPCWSTR lpszFileName, LPWSTR lpszVolumePathName, DWORD cchBufferLength) {
  if (lpszFileName == nullptr || lpszVolumePathName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view name(lpszFileName, win32::wide_length(lpszFileName));
  auto resolved = win32::resolve_windows_path(name);
  if (!resolved) return FALSE;
  const win32::drive_mapping* drive = drive_of(name, *resolved);
  if (drive == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The path need not exist: its nearest existing folder decides.
  std::string probe = win32::trash::normalise(resolved->path);
  struct stat info {};
  while (probe != "/" && stat(probe.c_str(), &info) != 0)
    probe = probe.substr(0, std::max<size_t>(1, probe.rfind('/')));
  auto root = win32::trash::mount_root(probe);
  std::u16string volume;
  if (root && inside(*root, drive->folder) && *root != drive->folder) volume = win32::linux_to_windows_path(*root);
  if (volume.empty()) volume = std::u16string{static_cast<char16_t>(drive->letter), u':'};
  if (volume.back() != u'\\') volume.push_back(u'\\');
  return copy_out(volume, lpszVolumePathName, cchBufferLength);
}

BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR lpszVolumeMountPoint, LPWSTR lpszVolumeName, DWORD cchBufferLength) {
  if (lpszVolumeMountPoint == nullptr || lpszVolumeName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view name(lpszVolumeMountPoint, win32::wide_length(lpszVolumeMountPoint));
  if (name.empty() || name.back() != u'\\') {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  auto resolved = win32::resolve_windows_path(name);
  if (!resolved) return FALSE;
  std::string path = win32::trash::normalise(resolved->path);
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &info) != 0) {
    SetLastError(win32::error_from_errno(errno));
    return FALSE;
  }
  // A mount point, or the folder of a drive: anything else is no volume's mount point.
  bool mount_point = win32::trash::mount_root(path) == path;
  if (!mount_point && !resolved->drive_root) {
    SetLastError(ERROR_NOT_A_REPARSE_POINT);
    return FALSE;
  }
  // A stable GUID from the device number; a drive that is a plain folder adds its inode, so
  // that every drive has a volume of its own.
  uint64_t folder = mount_point ? 0 : info.stx_ino;
  char text[64];
  std::snprintf(text, sizeof text, "\\\\?\\Volume{%08x-%04x-%04x-%04x-%012llx}\\", info.stx_dev_major,
                (info.stx_dev_minor >> 16) & 0xFFFF, info.stx_dev_minor & 0xFFFF,
                static_cast<unsigned>((folder >> 48) & 0xFFFF) | 0x8000,
                static_cast<unsigned long long>(folder & 0xFFFFFFFFFFFFull));
  return copy_out(win32::utf8_to_wide(text), lpszVolumeName, cchBufferLength);
}
