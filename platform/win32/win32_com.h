// Windows API: COM, shell items, the file operation and the recycle bin.
#pragma once

#include "win32_base.h"
