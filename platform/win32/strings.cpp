// Error state and UTF-8 / UTF-16 conversion.
#include <array>
#include <cerrno>
#include <cstring>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "internal.h"

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

constexpr UChar32 replacement = 0xFFFD;

// Room for the UTF-8 of `units` UTF-16 units: three bytes at most for each.
constexpr size_t utf8_room(size_t units) { return 3 * units; }

// Decodes UTF-16: valid(cp) for characters and pairs, lone(unit) for unpaired surrogates.
template <typename Valid, typename Lone>
void decode_utf16(std::u16string_view w, Valid valid, Lone lone) {
  for (size_t i = 0; i < w.size();) {
    UChar32 cp;
    U16_NEXT(w.data(), i, w.size(), cp);
    if (U_IS_SURROGATE(cp))
      lone(char16_t(cp));
    else
      valid(cp);
  }
}

// UTF-8 to UTF-16 into `out`, which has room for text.size() units (no character takes more
// units than bytes); each maximal ill-formed subsequence becomes one U+FFFD. Returns the units
// written.
size_t lossy_to_wide(std::string_view text, char16_t* out, bool& ill_formed) {
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    UChar32 cp;
    U8_NEXT(b, i, text.size(), cp);
    if (cp < 0) {
      ill_formed = true;
      cp = replacement;
    }
    U16_APPEND_UNSAFE(out, n, cp);
  }
  return n;
}

// UTF-16 to UTF-8 appended to `out`; each unpaired surrogate becomes U+FFFD.
void append_lossy_utf8(std::u16string_view wide, std::string& out, bool& ill_formed) {
  size_t n = out.size();
  out.resize(n + utf8_room(wide.size()));
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  decode_utf16(
      wide, [&](UChar32 cp) { U8_APPEND_UNSAFE(bytes, n, cp); },
      [&](char16_t) {
        ill_formed = true;
        U8_APPEND_UNSAFE(bytes, n, replacement);
      });
  out.resize(n);
}

// Whether every unit is ASCII (and, for a name, neither NUL nor "/"): one pass without branches,
// which the compiler vectorises.
bool plain_ascii(std::u16string_view wide, bool name = false) {
  unsigned bad = 0;
  for (char16_t c : wide) bad |= unsigned(c >= 0x80) | unsigned(name & (c == 0 || c == u'/'));
  return bad == 0;
}

// Appends the leading units of `wide` that are ASCII as bytes (most names and paths are ASCII);
// returns how many it took. For a name it stops at a NUL or "/".
size_t append_ascii(std::u16string_view wide, std::string& out, bool name = false) {
  size_t n = wide.size();
  if (!plain_ascii(wide, name)) {
    n = 0;
    while (n < wide.size() && wide[n] < 0x80 && !(name && (wide[n] == 0 || wide[n] == u'/'))) ++n;
  }
  size_t old = out.size();
  out.resize(old + n);
  for (size_t i = 0; i < n; ++i) out[old + i] = char(wide[i]);
  return n;
}

}  // namespace

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD dwErrCode) { last_error = dwErrCode; }

namespace win32 {

std::u16string utf8_to_wide(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  bool ill_formed = false;
  out.resize(lossy_to_wide(text, out.data(), ill_formed));
  return out;
}

std::string wide_to_utf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  wide.remove_prefix(append_ascii(wide, out));
  bool ill_formed = false;
  append_lossy_utf8(wide, out, ill_formed);
  return out;
}

bool forbidden_in_windows_names(char32_t c) {
  static constexpr auto forbidden = [] {
    std::array<bool, 128> table{};
    for (int control = 0; control < 0x20; ++control) table[control] = true;
    for (char sign : std::string_view("\"*:<>?\\|")) table[static_cast<unsigned char>(sign)] = true;
    return table;
  }();
  return c < 128 && forbidden[c];
}

namespace {

// The private-use forms of the characters Windows forbids, all within U+F000 to U+F07F. No Linux
// name holds NUL, so U+F000 stands for itself.
bool is_private_use_form(char32_t c) {
  return c >> 7 == private_use_form >> 7 && c != private_use_form && forbidden_in_windows_names(c - private_use_form);
}

}  // namespace

size_t name_to_wide(std::string_view bytes, char16_t* out) {
  // Most names are ASCII without a character Windows forbids: copy those straight.
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80 || forbidden_in_windows_names(c)) break;
    out[i++] = c;
  }
  if (i == bytes.size()) return i;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = i;
  while (i < bytes.size()) {
    size_t begin = i;
    UChar32 cp;
    U8_NEXT(b, i, bytes.size(), cp);
    if (cp >= 0 && forbidden_in_windows_names(char32_t(cp))) {
      out[n++] = static_cast<char16_t>(private_use_form + char32_t(cp));
    } else if (cp < 0 || is_private_use_form(char32_t(cp))) {
      // Ill-formed bytes, and a character that would read back as one Windows forbids, go as
      // escaped bytes.
      while (begin < i) out[n++] = static_cast<char16_t>(0xDC00 + b[begin++]);
    } else {
      U16_APPEND_UNSAFE(out, n, cp);
    }
  }
  return n;
}

char32_t from_private_use_form(char32_t c) { return is_private_use_form(c) ? c - private_use_form : c; }

std::u16string name_to_wide(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  out.resize(name_to_wide(bytes, out.data()));
  return out;
}

bool append_name(std::u16string_view wide, std::string& out) {
  wide.remove_prefix(append_ascii(wide, out, true));
  bool ok = true;
  size_t n = out.size();
  out.resize(n + utf8_room(wide.size()));
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  decode_utf16(
      wide,
      [&](UChar32 cp) {
        if (cp == 0 || cp == U'/') ok = false;
        U8_APPEND_UNSAFE(bytes, n, from_private_use_form(char32_t(cp)));
      },
      [&](char16_t unit) {
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
          bytes[n++] = static_cast<uint8_t>(unit - 0xDC00);
        } else {
          ok = false;
        }
      });
  out.resize(n);
  return ok;
}

std::optional<std::string> name_from_wide(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  if (!append_name(wide, out)) return std::nullopt;
  return out;
}

DWORD error_from_errno(int error_number) {
  switch (error_number) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_DIRECTORY;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEDIUM:
    case ENXIO: return ERROR_NOT_READY;
    case EACCES:
    case EPERM:
    case EROFS: return error_number == EROFS ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EIO: return ERROR_GEN_FAILURE;
    case ELOOP: return ERROR_CANT_ACCESS_FILE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    default: return ERROR_GEN_FAILURE;
  }
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

size_t wide_length(LPCWSTR text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace win32

namespace {

// Copies a converted string into a caller's buffer the way both conversion calls do: a size of
// 0 asks for the length; a buffer that is too small fails with ERROR_INSUFFICIENT_BUFFER.
template <typename Unit, typename Out>
int hand_out(const std::basic_string<Unit>& converted, Out* buffer, int capacity) {
  if (converted.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int length = static_cast<int>(converted.size());
  if (capacity == 0) return length;
  if (length > capacity) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the terminator is copied only when the input has one
  std::memcpy(buffer, converted.data(), converted.size() * sizeof(Unit));
  return length;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if (CodePage != CP_UTF8 || (dwFlags & ~MB_ERR_INVALID_CHARS) != 0 || lpMultiByteStr == nullptr || cbMultiByte == 0 ||
      cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : size_t(cbMultiByte);
  std::string_view input(lpMultiByteStr, length);
  std::u16string converted(input.size(), u'\0');
  bool ill_formed = false;
  converted.resize(lossy_to_wide(input, converted.data(), ill_formed));
  if (ill_formed && (dwFlags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return hand_out(converted, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (CodePage != CP_UTF8 || (dwFlags & ~WC_ERR_INVALID_CHARS) != 0 || lpWideCharStr == nullptr || cchWideChar == 0 ||
      cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr) ||
      lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = cchWideChar == -1 ? win32::wide_length(lpWideCharStr) + 1 : size_t(cchWideChar);
  std::u16string_view input(lpWideCharStr, length);
  if (plain_ascii(input)) {  // its own UTF-8, counted or copied without a string in between
    if (cbMultiByte == 0) return int(length);
    if (length > size_t(cbMultiByte)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    for (size_t i = 0; i < length; ++i) lpMultiByteStr[i] = char(input[i]);
    return int(length);
  }
  std::string converted;
  converted.reserve(input.size());
  input.remove_prefix(append_ascii(input, converted));
  bool ill_formed = false;
  append_lossy_utf8(input, converted, ill_formed);
  if (ill_formed && (dwFlags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return hand_out(converted, lpMultiByteStr, cbMultiByte);
}
