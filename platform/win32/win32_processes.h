// Windows API: processes, modules and the temporary folder.
#pragma once

#include "win32_base.h"
