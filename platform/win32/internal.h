// Helpers shared by the files of the stand-in layer. The program's own code never includes this.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "win32_base.h"

namespace win32 {

// UTF-8 and UTF-16, lossily: ill-formed input becomes U+FFFD.
std::u16string utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::u16string_view wide);

// Linux file names as Windows names, exactly reversible: bytes that are not valid UTF-8 become
// the lone surrogates U+DC80 to U+DCFF, a backslash becomes U+F05C.
std::u16string name_to_wide(std::string_view bytes);
// The bytes of a Linux name; none when the name holds a unit no Linux name can hold
// (NUL, "/", a lone surrogate that is not an escaped byte).
std::optional<std::string> name_from_wide(std::u16string_view wide);

// A Linux path as a Windows path ("C:\..."), through the drive map.
std::u16string linux_to_windows_path(std::string_view linux_path);
// "L:\a\b" (or "\\?\L:\a\b") as a Linux path through the drive map; none (with the Win32
// error set) for a path that names no mapped drive or holds a name Linux cannot hold.
std::optional<std::string> windows_to_linux_path(std::u16string_view windows_path);

// The Win32 error code for an errno value.
DWORD error_from_errno(int error_number);

// Length of a NUL-terminated UTF-16 string.
size_t wide_length(LPCWSTR text);

}  // namespace win32
