// Windows API: shell open and show, known folders.
#pragma once

#include "win32_base.h"

// Splits a command line into arguments; the result is one block, freed with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

// Whether the process runs with administrator rights.
BOOL IsUserAnAdmin();
