// Windows API: drives and volumes.
#pragma once

#include "win32_base.h"
