// Windows API: processes, modules and the temporary folder.
#pragma once

#include "win32_base.h"

// The temporary folder: $TMPDIR when it is set and absolute, else /tmp, as a Windows path with a
// trailing backslash. Answers the length without the terminator, or the size needed when the
// buffer is too small, or 0 on failure.
DWORD GetTempPath2W(DWORD BufferLength, LPWSTR Buffer);
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

// The command line of this process, as one text; the program's path comes first.
LPWSTR GetCommandLineW();

typedef HANDLE HLOCAL;
HLOCAL LocalFree(HLOCAL hMem);
