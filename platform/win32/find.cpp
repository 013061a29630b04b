// Searching a folder by name pattern: the first match with its directory entry facts.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "internal.h"
#include "win32_files.h"

namespace {

class find_handle : public win32::handle_object {};

FILETIME filetime(const struct statx_timestamp& time) {
  uint64_t ticks = win32::filetime_from(time);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Fills the find data from the entry `name` of the folder; false when it vanished meanwhile.
bool describe(const std::string& folder, const std::string& name, WIN32_FIND_DATAW& data) {
  auto reachable = win32::reach(folder + (folder == "/" ? "" : "/") + name);
  struct statx info {};
  if (!reachable || statx(reachable->folder, reachable->rest.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                          STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    return false;
  std::u16string wide = win32::name_to_wide(name);
  if (wide.size() >= MAX_PATH) return false;
  data = {};
  auto attributes = win32::attributes_of(info, name, reachable->folder, reachable->rest.c_str(), false);
  data.dwFileAttributes = attributes.attributes;
  if (attributes.attributes & FILE_ATTRIBUTE_REPARSE_POINT) data.dwReserved0 = attributes.reparse_tag;
  data.ftCreationTime = filetime((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime);
  data.ftLastAccessTime = filetime(info.stx_atime);
  data.ftLastWriteTime = filetime(info.stx_mtime);
  uint64_t size =
      (attributes.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ? 0 : info.stx_size;
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  std::memcpy(data.cFileName, wide.data(), wide.size() * sizeof(WCHAR));
  return true;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto resolved = win32::resolve_windows_path({lpFileName, win32::wide_length(lpFileName)});
  if (!resolved) return INVALID_HANDLE_VALUE;
  const std::string& path = resolved->path;
  size_t cut = path.find_last_of('/');
  std::string folder = cut == 0 ? "/" : path.substr(0, cut);
  std::string pattern = path.substr(cut + 1);
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  bool found = false;
  if (pattern.find_first_of("*?") == std::string::npos) {
    found = describe(folder, pattern, *lpFindFileData);
  } else if (auto reachable = win32::reach(folder)) {
    int fd = openat(reachable->folder, reachable->rest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr) {
      while (dirent* entry = readdir(listing)) {
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_NOESCAPE) == 0 &&
            describe(folder, entry->d_name, *lpFindFileData)) {
          found = true;
          break;
        }
      }
      closedir(listing);
    } else if (fd >= 0) {
      close(fd);
    }
  }
  if (!found) {
    SetLastError(win32::missing_file_error(path));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return win32::handle_register(std::make_unique<find_handle>());
}

BOOL FindClose(HANDLE hFindFile) {
  if (win32::handle_as<find_handle>(hFindFile) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(hFindFile);
}
