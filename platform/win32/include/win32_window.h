// Windows API: windows, icons and display metrics.
#pragma once

#include "win32_base.h"

typedef uint64_t UINT_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

// Handles of windows and icons. A window handle names a window of the window shell.
typedef struct HWND__* HWND;
typedef struct HICON__* HICON;

#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_INVALID_CURSOR_HANDLE 1402u

#define USER_DEFAULT_SCREEN_DPI 96

// Window messages.
#define WM_SETICON 0x0080u
#define ICON_SMALL 0
#define ICON_BIG 1

// System metrics.
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXSMICON 49
#define SM_CYSMICON 50

// The DPI of the display the window is on; 0 for a handle that names no window.
UINT GetDpiForWindow(HWND hwnd);
// A system metric scaled to the DPI; 0 for an index that is not supported.
int GetSystemMetricsForDpi(int nIndex, UINT dpi);

// WM_SETICON: wParam ICON_BIG or ICON_SMALL, lParam the new icon (or NULL); the result is the
// window's previous icon of that kind. The window does not own the icon: the caller destroys it
// once the window no longer uses it.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL DestroyIcon(HICON hIcon);

// Extracts icon iIndex of a program file at two sizes: LOWORD(nIconSize) for the large,
// HIWORD(nIconSize) for the small icon (0 for the default sizes). S_OK on success, S_FALSE when
// the file holds no such icon, E_FAIL when the file cannot be read.
HRESULT SHDefExtractIconW(LPCWSTR pszIconFile, int iIndex, UINT uFlags, HICON* phiconLarge, HICON* phiconSmall,
                          UINT nIconSize);
