// Windows API: processes, modules and the temporary folder.
#pragma once

#include "win32_base.h"

typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

#define ERROR_MOD_NOT_FOUND 126u

// The path of the program file (hModule NULL). A buffer too small gets the path cut to fit with
// its NUL; the result is then nSize and the error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// The command line of this process, as one text; the program's path comes first.
LPWSTR GetCommandLineW();

typedef HANDLE HLOCAL;
HLOCAL LocalFree(HLOCAL hMem);

// The temporary folder: $TMPDIR when it is set and absolute, else /tmp, as a Windows path with a
// trailing backslash. Answers the length without the terminator, or the size needed when the
// buffer is too small, or 0 on failure.
DWORD GetTempPath2W(DWORD BufferLength, LPWSTR Buffer);
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
