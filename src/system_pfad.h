// The long-path form that every file call of the program's own takes.
#pragma once

#include <string>
#include <string_view>

// "\\?\" before the path ("\\?\UNC\" in place of the two backslashes of a server path), a path
// that has the prefix already unchanged; always ends with one NUL unit.
std::u16string langer_pfad(std::u16string_view pfad);
