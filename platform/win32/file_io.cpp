// Reading open files, moving their file pointer, and the identity of an open file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "internal.h"
#include "win32_files.h"

using namespace win32;

namespace {

// The open file behind a handle that may be read; null with the error set otherwise.
file_object* readable_file(HANDLE handle) {
  file_object* file = handle_as<file_object>(handle);
  if (file == nullptr) return nullptr;
  if (file->directory) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return nullptr;
  }
  if (!file->readable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return file;
}

FILETIME as_filetime(const struct statx_timestamp& time) {
  uint64_t ticks = filetime_from(time);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  file_object* file = readable_file(hFile);
  if (file == nullptr) return FALSE;
  if (lpBuffer == nullptr && nNumberOfBytesToRead > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A synchronous handle with an OVERLAPPED reads at the offset given there.
  off_t offset = -1;
  if (lpOverlapped) offset = off_t((uint64_t(lpOverlapped->OffsetHigh) << 32) | lpOverlapped->Offset);
  // Windows fills the whole request unless the file ends; Linux may answer in parts.
  DWORD done = 0;
  auto* out = static_cast<unsigned char*>(lpBuffer);
  while (done < nNumberOfBytesToRead) {
    size_t want = std::min<size_t>(nNumberOfBytesToRead - done, SSIZE_MAX);
    ssize_t n = offset >= 0 ? pread(file->fd, out + done, want, offset + done) : read(file->fd, out + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done > 0) break;  // report what arrived; the next call meets the error again
      SetLastError(error_from_errno(errno));
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpOverlapped) lseek(file->fd, offset + done, SEEK_SET);
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  file_object* file = handle_as<file_object>(hFile);
  if (file == nullptr) return FALSE;
  int whence;
  switch (dwMoveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  off_t position = lseek(file->fd, off_t(liDistanceToMove.QuadPart), whence);
  if (position < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : error_from_errno(errno));
    return FALSE;
  }
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  file_object* file = handle_as<file_object>(hFile);
  if (file == nullptr) return FALSE;
  if (lpFileInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct statx info {};
  if (statx(file->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    SetLastError(error_from_errno(errno));
    return FALSE;
  }
  std::string_view name = file->linux_path;
  name = name.substr(name.find_last_of('/') + 1);
  BY_HANDLE_FILE_INFORMATION out{};
  // The handle is the file itself (links were followed when it was opened).
  out.dwFileAttributes = attributes_of(info, name, file->fd, "", false).attributes;
  out.ftCreationTime = as_filetime((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime);
  out.ftLastAccessTime = as_filetime(info.stx_atime);
  out.ftLastWriteTime = as_filetime(info.stx_mtime);
  // The volume is told by the device that holds the file: equal for all files of one volume.
  out.dwVolumeSerialNumber = (info.stx_dev_major << 20) | (info.stx_dev_minor & 0xFFFFF);
  uint64_t size = (info.stx_mode & S_IFMT) == S_IFDIR ? 0 : info.stx_size;
  out.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  out.nFileSizeLow = static_cast<DWORD>(size);
  out.nNumberOfLinks = info.stx_nlink;
  out.nFileIndexHigh = static_cast<DWORD>(info.stx_ino >> 32);
  out.nFileIndexLow = static_cast<DWORD>(info.stx_ino);
  *lpFileInformation = out;
  return TRUE;
}
