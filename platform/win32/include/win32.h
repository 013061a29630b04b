// The Windows API as the program uses it. This header is the only way the program's own code
// reaches the platform; each area has a header of its own.
#pragma once

#include "win32_base.h"       // base types, errors, HRESULT, strings, environment, system, time
#include "win32_com.h"        // COM, shell items, the file operation, the recycle bin
#include "win32_files.h"      // files, listings, paths
#include "win32_ntfs.h"       // raw NTFS volumes
#include "win32_processes.h"  // processes, modules, temporary folder
#include "win32_registry.h"   // the per-user registry
#include "win32_shell.h"      // shell open and show, known folders
#include "win32_volumes.h"    // drives and volumes
#include "win32_window.h"     // windows, icons, display metrics
