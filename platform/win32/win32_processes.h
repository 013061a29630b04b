// Windows API: processes, modules and the temporary folder.
#pragma once

#include "win32_base.h"

// The command line of this process, as one text; the program's path comes first.
LPWSTR GetCommandLineW();

typedef HANDLE HLOCAL;
HLOCAL LocalFree(HLOCAL hMem);
