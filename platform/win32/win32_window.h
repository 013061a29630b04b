// Windows API: windows, icons and display metrics.
#pragma once

#include "win32_base.h"
