// Windows API: raw NTFS volumes.
#pragma once

#include "win32_base.h"
