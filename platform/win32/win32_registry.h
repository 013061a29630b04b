// Windows API: the per-user registry.
#pragma once

#include "win32_base.h"
