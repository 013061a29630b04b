// Writing open files, their size; removing and renaming files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "internal.h"

using namespace win32;

namespace {

BOOL failed(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED /*lpOverlapped*/) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  file_object* file = handle_as<file_object>(hFile);
  if (file == nullptr) return FALSE;
  if (file->directory) return failed(ERROR_INVALID_FUNCTION);
  auto* in = static_cast<const unsigned char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = write(file->fd, in + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return failed(error_from_errno(errno));
    }
    done += DWORD(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  file_object* file = handle_as<file_object>(hFile);
  if (file == nullptr) return FALSE;
  struct stat info {};
  if (fstat(file->fd, &info) != 0) return failed(error_from_errno(errno));
  off_t size = info.st_size;
  if (S_ISBLK(info.st_mode)) size = lseek(file->fd, 0, SEEK_END) >= 0 ? lseek(file->fd, 0, SEEK_END) : 0;
  lpFileSize->QuadPart = size;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  if (lpFileName == nullptr) return failed(ERROR_INVALID_PARAMETER);
  auto path = windows_to_linux_path(std::u16string_view(lpFileName, wide_length(lpFileName)));
  if (!path) return FALSE;
  auto reachable = reach_for_change(*path);
  if (!reachable) return failed(error_from_errno(errno));
  if (unlinkat(reachable->folder, reachable->rest.c_str(), 0) != 0) {
    int error = errno;
    if (error == ENOENT) return failed(missing_file_error(*path));
    return failed(error == EISDIR ? ERROR_ACCESS_DENIED : error_from_errno(error));
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr) return failed(ERROR_INVALID_PARAMETER);
  auto from = windows_to_linux_path(std::u16string_view(lpExistingFileName, wide_length(lpExistingFileName)));
  if (!from) return FALSE;
  auto to = windows_to_linux_path(std::u16string_view(lpNewFileName, wide_length(lpNewFileName)));
  if (!to) return FALSE;
  auto source = reach_for_change(*from);
  auto target = reach_for_change(*to);
  if (!source || !target) return failed(error_from_errno(errno));
  // rename() replaces the target silently; without the flag Windows refuses an existing one.
  unsigned flags = (dwFlags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
  if (renameat2(source->folder, source->rest.c_str(), target->folder, target->rest.c_str(), flags) != 0) {
    int error = errno;
    if (error == ENOENT) return failed(missing_file_error(*from));
    if (error == EEXIST) return failed(ERROR_ALREADY_EXISTS);
    if (error == EXDEV) return failed(ERROR_NOT_SAME_DEVICE);
    return failed(error_from_errno(error));
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
