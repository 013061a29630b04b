// What an ntfs-3g mount records of a file beyond stat: the attribute bits and the reparse tag of
// the volume, read from the extended attributes ntfs-3g offers.
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "internal.h"

namespace win32 {

namespace {

constexpr long fuse_super_magic = 0x65735546;
constexpr const char* attributes_name = "system.ntfs_attrib_be";
constexpr const char* reparse_name = "system.ntfs_reparse_data";
constexpr size_t largest_reparse_data = 16 * 1024;
// An Interix symbolic link: a system file holding this mark and the target in UTF-16.
constexpr uint64_t interix_mark_size = 8;

}  // namespace

bool on_ntfs3g(int folder) {
  struct statfs facts {};
  if (fstatfs(folder, &facts) != 0 || facts.f_type != fuse_super_magic) return false;
  unsigned char value[4];
  return fgetxattr(folder, attributes_name, value, sizeof value) == sizeof value;
}

std::optional<windows_attributes> ntfs3g_attributes(struct statx& info, int folder, const char* name) {
  // There is no getxattr relative to a folder: the folder's descriptor stands in for its path.
  thread_local std::string path;
  path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  unsigned char value[4];
  if (lgetxattr(path.c_str(), attributes_name, value, sizeof value) != sizeof value) return std::nullopt;
  windows_attributes out;
  out.attributes = DWORD(value[0]) << 24 | DWORD(value[1]) << 16 | DWORD(value[2]) << 8 | value[3];
  if (out.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    thread_local unsigned char data[largest_reparse_data];
    if (lgetxattr(path.c_str(), reparse_name, data, sizeof data) >= 4)
      out.reparse_tag = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
  } else if (S_ISLNK(info.stx_mode)) {
    // ntfs-3g shows an Interix link as a symbolic link; Windows lists the file with its data.
    char target[PATH_MAX];
    ssize_t length = readlinkat(folder, name, target, sizeof target);
    if (length >= 0)
      info.stx_size = interix_mark_size + 2 * utf8_to_wide(std::string_view(target, size_t(length))).size();
  }
  return out;
}

}  // namespace win32
