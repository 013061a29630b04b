// Windows API: processes, threads, modules and the temporary folder.
#pragma once

#include "win32_base.h"
#include "win32_files.h"  // SECURITY_ATTRIBUTES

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

// Process handles: waiting, the exit code, ending a process.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

// Process and thread handles are signalled once the process or thread has ended.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Ends the process; its exit code is then uExitCode.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
DWORD GetCurrentProcessId();

// Threads. dwStackSize is the stack the thread gets at least (0: the default); the layer takes no
// creation flag but STACK_SIZE_PARAM_IS_A_RESERVATION and no lpThreadId. Closing the handle
// leaves the thread running.
typedef ULONG_PTR SIZE_T;
#define WINAPI  // the one calling convention of 64-bit Windows
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);

// The canonical path of an open file or folder (links resolved), "\\?\C:\..." as Windows writes it.
#define FILE_NAME_NORMALIZED 0x0u
#define VOLUME_NAME_DOS 0x0u
DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags);
