// Windows API: files, listings and paths.
#pragma once

#include "win32_base.h"
