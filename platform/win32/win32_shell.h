// Windows API: shell open and show, known folders.
#pragma once

#include "win32_base.h"
