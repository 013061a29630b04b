// Opening files, folders and raw volumes; attributes and times of a file by its path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal.h"
#include "win32_files.h"

namespace win32 {

uint64_t filetime_from(const struct statx_timestamp& time) {
  // FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
  constexpr int64_t seconds_1601_to_1970 = 11644473600;
  if (time.tv_sec < -seconds_1601_to_1970) return 0;
  return uint64_t(time.tv_sec + seconds_1601_to_1970) * 10000000u + time.tv_nsec / 100;
}

windows_attributes attributes_of(const struct statx& info, std::string_view name, int folder,
                                 const char* path_in_folder, bool volume_root) {
  windows_attributes out;
  mode_t type = info.stx_mode & S_IFMT;
  if (type == S_IFDIR) out.attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") out.attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (type == S_IFSOCK || type == S_IFIFO || type == S_IFCHR || type == S_IFBLK)
    out.attributes |= FILE_ATTRIBUTE_SYSTEM;
  if (type == S_IFLNK) {
    out.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    out.reparse_tag = IO_REPARSE_TAG_SYMLINK;
    struct statx target {};
    if (statx(folder, path_in_folder, AT_NO_AUTOMOUNT, STATX_TYPE, &target) == 0 && S_ISDIR(target.stx_mode))
      out.attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (!volume_root && (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
             (info.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
    // Another file system is mounted here; Windows shows a mounted volume as a mount point.
    out.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    out.reparse_tag = IO_REPARSE_TAG_MOUNT_POINT;
  }
  if (out.attributes == 0) out.attributes = FILE_ATTRIBUTE_NORMAL;
  return out;
}

DWORD missing_file_error(const std::string& linux_path) {
  size_t cut = linux_path.find_last_of('/');
  if (cut == std::string::npos) return ERROR_FILE_NOT_FOUND;
  std::string parent = cut == 0 ? std::string("/") : linux_path.substr(0, cut);
  auto reachable = reach(parent);
  struct statx info {};
  if (reachable && statx(reachable->folder, reachable->rest.c_str(), 0, STATX_TYPE, &info) == 0 &&
      S_ISDIR(info.stx_mode))
    return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

namespace {

constexpr unsigned facts_mask = STATX_BASIC_STATS | STATX_BTIME;

// statx of a Windows path, links not followed.
struct path_facts {
  struct statx info {};
  windows_attributes attributes;
};

std::optional<path_facts> facts_of(LPCWSTR windows_path) {
  if (windows_path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  auto resolved = resolve_windows_path(std::u16string_view(windows_path, wide_length(windows_path)));
  if (!resolved) return std::nullopt;
  auto reachable = reach(resolved->path);
  path_facts facts;
  if (!reachable || statx(reachable->folder, reachable->rest.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, facts_mask,
                          &facts.info) != 0) {
    SetLastError(errno == ENOENT ? missing_file_error(resolved->path) : error_from_errno(errno));
    return std::nullopt;
  }
  std::string_view name = resolved->path;
  name.remove_prefix(name.find_last_of('/') + 1);
  facts.attributes = attributes_of(facts.info, resolved->drive_root ? std::string_view() : name, reachable->folder,
                                   reachable->rest.c_str(), resolved->drive_root);
  return facts;
}

FILETIME to_filetime(uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

int open_flags(DWORD access, DWORD disposition, DWORD flags, bool& valid) {
  bool read = access & (GENERIC_READ | FILE_READ_DATA);
  bool write = access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA);
  int open_flags = O_CLOEXEC | O_NOCTTY;
  if (read && write) {
    open_flags |= O_RDWR;
  } else if (write) {
    open_flags |= O_WRONLY;
  } else if (read) {
    open_flags |= O_RDONLY | O_NONBLOCK;  // a FIFO must not block the open
  } else {
    open_flags |= O_PATH;  // attributes only
  }
  if (access & FILE_APPEND_DATA && !(access & (GENERIC_WRITE | FILE_WRITE_DATA))) open_flags |= O_APPEND;
  if (flags & FILE_FLAG_NO_BUFFERING) open_flags |= O_DIRECT;
  valid = true;
  switch (disposition) {
    case CREATE_NEW: open_flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: open_flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: open_flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      open_flags |= O_TRUNC;
      valid = write;
      break;
    default: valid = false;
  }
  if ((open_flags & O_PATH) && (open_flags & (O_CREAT | O_TRUNC))) open_flags = (open_flags & ~O_PATH) | O_RDONLY;
  return open_flags;
}

HANDLE open_failed(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

}  // namespace win32

using namespace win32;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
  // Linux knows no sharing modes and no security descriptors; both are left as they are.
  if (lpFileName == nullptr) return open_failed(ERROR_INVALID_PARAMETER);
  std::u16string_view name(lpFileName, wide_length(lpFileName));
  bool valid = false;
  int flags = open_flags(dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes, valid);
  if (!valid) return open_failed(ERROR_INVALID_PARAMETER);

  std::string path;
  bool raw_volume = false;
  if (auto letter = raw_volume_letter(name)) {
    auto drives = drive_map();
    const drive_mapping* drive = find_drive(*drives, *letter);
    if (drive == nullptr || drive->raw_volume.empty()) return open_failed(ERROR_FILE_NOT_FOUND);
    path = drive->raw_volume;
    raw_volume = true;
    flags &= ~(O_CREAT | O_EXCL | O_TRUNC);
  } else {
    auto resolved = windows_to_linux_path(name);
    if (!resolved) return INVALID_HANDLE_VALUE;
    path = std::move(*resolved);
  }

  // An elevated helper writes into folders other users can write to: it never follows a
  // link there when it may create a file, neither the file's own name nor a folder on the way.
  if ((flags & O_CREAT) && elevated_for_caller()) flags |= O_NOFOLLOW;
  auto reachable = (flags & O_CREAT) ? reach_for_change(path) : reach(path);
  if (!reachable) return open_failed(error_from_errno(errno));
  bool existed = true;
  int fd = -1;
  if (flags & O_CREAT && !(flags & O_EXCL)) {
    // Find out whether the file was there, which Windows reports with ERROR_ALREADY_EXISTS.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
      fd = openat(reachable->folder, reachable->rest.c_str(), flags & ~O_CREAT, 0666);
      if (fd >= 0 || errno != ENOENT) break;
      fd = openat(reachable->folder, reachable->rest.c_str(), flags | O_EXCL, 0666);
      existed = false;
      if (fd < 0 && errno != EEXIST) break;
    }
  } else {
    fd = openat(reachable->folder, reachable->rest.c_str(), flags, 0666);
    if (fd < 0 && errno == EINVAL && (flags & O_DIRECT))  // no unbuffered I/O on this file system
      fd = openat(reachable->folder, reachable->rest.c_str(), flags & ~O_DIRECT, 0666);
    existed = !(flags & O_CREAT);
  }
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT) return open_failed(missing_file_error(path));
    if (error == EEXIST) return open_failed(ERROR_FILE_EXISTS);
    return open_failed(error_from_errno(error));
  }

  if (!existed) hand_to_caller(fd);
  auto file = std::make_unique<file_object>(fd);
  struct stat info {};
  if (fstat(fd, &info) != 0) return open_failed(error_from_errno(errno));
  file->directory = S_ISDIR(info.st_mode);
  // Folders open only for backup semantics, as on Windows.
  if (file->directory && !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) return open_failed(ERROR_ACCESS_DENIED);
  if ((flags & O_NONBLOCK) && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)))
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file->raw_volume = raw_volume;
  file->readable = (flags & O_ACCMODE) != O_WRONLY && !(flags & O_PATH);
  file->linux_path = std::move(path);
  HANDLE handle = handle_register(std::move(file));
  SetLastError(existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return handle;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  auto facts = facts_of(lpFileName);
  return facts ? facts->attributes.attributes : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || lpFileInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto facts = facts_of(lpFileName);
  if (!facts) return FALSE;
  const struct statx& info = facts->info;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  data.dwFileAttributes = facts->attributes.attributes;
  data.ftCreationTime = to_filetime(filetime_from((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime));
  data.ftLastAccessTime = to_filetime(filetime_from(info.stx_atime));
  data.ftLastWriteTime = to_filetime(filetime_from(info.stx_mtime));
  // Folders and links have no size of their own on Windows.
  uint64_t size =
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ? 0 : info.stx_size;
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  std::memcpy(lpFileInformation, &data, sizeof data);
  return TRUE;
}
