// Folder listings: FILE_ID_BOTH_DIR_INFO records from getdents64 and one statx per entry.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "internal.h"
#include "win32_files.h"

static_assert(offsetof(FILE_ID_BOTH_DIR_INFO, EndOfFile) == 40);
static_assert(offsetof(FILE_ID_BOTH_DIR_INFO, FileAttributes) == 56);
static_assert(offsetof(FILE_ID_BOTH_DIR_INFO, ShortName) == 70);
static_assert(offsetof(FILE_ID_BOTH_DIR_INFO, FileId) == 96);
static_assert(offsetof(FILE_ID_BOTH_DIR_INFO, FileName) == 104);
static_assert(sizeof(FILE_ID_BOTH_DIR_INFO) == 112);

namespace win32 {

namespace {

constexpr size_t dirents_capacity = 64 * 1024;
constexpr size_t record_header = offsetof(FILE_ID_BOTH_DIR_INFO, FileName);
constexpr unsigned entry_mask = STATX_BASIC_STATS | STATX_BTIME;

struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

size_t aligned(size_t size) { return (size + 7) & ~size_t{7}; }

LARGE_INTEGER large(uint64_t value) {
  LARGE_INTEGER out;
  out.QuadPart = static_cast<LONGLONG>(value);
  return out;
}

// The header of one record; false when the entry vanished after getdents64 saw it. An entry
// that statx may not look at (in a folder that may be read but not searched) is described from
// the listing alone. On an ntfs-3g mount the attributes are those the volume records.
bool describe(FILE_ID_BOTH_DIR_INFO& record, const linux_dirent64& entry, std::string_view name, int folder,
              bool on_ntfs) {
  struct statx info {};
  if (statx(folder, entry.d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, entry_mask, &info) != 0) {
    if (errno == ENOENT) return false;
    std::memset(&info, 0, sizeof info);
    info.stx_ino = entry.d_ino;
    info.stx_mode = static_cast<mode_t>(DTTOIF(entry.d_type));
  }
  std::optional<windows_attributes> recorded;
  if (on_ntfs) recorded = ntfs3g_attributes(info, folder, entry.d_name);
  windows_attributes attributes = recorded ? *recorded : attributes_of(info, name, folder, entry.d_name, false);
  bool sized = !(attributes.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  record.FileIndex = 0;
  record.CreationTime = large(filetime_from((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime));
  record.LastAccessTime = large(filetime_from(info.stx_atime));
  record.LastWriteTime = large(filetime_from(info.stx_mtime));
  record.ChangeTime = large(filetime_from(info.stx_ctime));
  record.EndOfFile = large(sized ? info.stx_size : 0);
  record.AllocationSize = large(sized ? info.stx_blocks * 512 : 0);
  record.FileAttributes = attributes.attributes;
  record.EaSize = attributes.reparse_tag;
  record.ShortNameLength = 0;
  std::memset(record.ShortName, 0, sizeof record.ShortName);
  record.FileId = large(info.stx_ino);
  return true;
}

BOOL list_folder(file_object& folder, unsigned char* buffer, DWORD size) {
  if (!folder.directory) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!folder.readable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!folder.dirents) {
    folder.dirents = std::make_unique<unsigned char[]>(dirents_capacity);
    folder.on_ntfs3g = on_ntfs3g(folder.fd);
  }
  size_t used = 0;
  size_t previous = SIZE_MAX;
  thread_local std::u16string name_units;
  while (true) {
    if (folder.dirents_next == folder.dirents_end) {
      if (folder.listing_ended || folder.listing_error != ERROR_SUCCESS) break;
      ssize_t got = getdents64(folder.fd, folder.dirents.get(), dirents_capacity);
      if (got < 0) {
        folder.listing_error = error_from_errno(errno);
        break;
      }
      if (got == 0) {
        folder.listing_ended = true;
        break;
      }
      folder.dirents_next = 0;
      folder.dirents_end = static_cast<size_t>(got);
    }
    const auto& entry = *reinterpret_cast<const linux_dirent64*>(folder.dirents.get() + folder.dirents_next);
    std::string_view name(entry.d_name);
    if (name_units.size() < name.size()) name_units.resize(name.size());
    size_t units = name_to_wide(name, name_units.data());
    size_t record_size = aligned(record_header + units * sizeof(char16_t));
    if (used + record_size > size) {
      if (used == 0) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
      }
      break;
    }
    FILE_ID_BOTH_DIR_INFO record;
    folder.dirents_next += entry.d_reclen;
    if (!describe(record, entry, name, folder.fd, folder.on_ntfs3g)) continue;
    record.NextEntryOffset = 0;
    record.FileNameLength = static_cast<DWORD>(units * sizeof(char16_t));
    unsigned char* at = buffer + used;
    std::memcpy(at, &record, record_header);
    std::memcpy(at + record_header, name_units.data(), units * sizeof(char16_t));
    std::memset(at + record_header + units * sizeof(char16_t), 0,
                record_size - record_header - units * sizeof(char16_t));
    if (previous != SIZE_MAX) {
      DWORD offset = static_cast<DWORD>(used - previous);
      std::memcpy(buffer + previous, &offset, sizeof offset);
    }
    previous = used;
    used += record_size;
  }
  if (used > 0) return TRUE;
  if (folder.listing_error != ERROR_SUCCESS) {
    SetLastError(folder.listing_error);
    return FALSE;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

}  // namespace

}  // namespace win32

using namespace win32;

BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                  LPVOID lpFileInformation, DWORD dwBufferSize) {
  file_object* file = handle_as<file_object>(hFile);
  if (file == nullptr) return FALSE;
  if (FileInformationClass != FileIdBothDirectoryInfo || lpFileInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwBufferSize < sizeof(FILE_ID_BOTH_DIR_INFO)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return list_folder(*file, static_cast<unsigned char*>(lpFileInformation), dwBufferSize);
}
