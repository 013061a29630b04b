// The temporary folder.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "win32_processes.h"

DWORD GetTempPath2W(DWORD BufferLength, LPWSTR Buffer) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  std::u16string path = win32::linux_to_windows_path(folder);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (path.back() != u'\\') path.push_back(u'\\');
  if (path.size() + 1 > BufferLength || Buffer == nullptr) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(Buffer, path.data(), path.size() * sizeof(WCHAR));
  Buffer[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) { return GetTempPath2W(nBufferLength, lpBuffer); }
