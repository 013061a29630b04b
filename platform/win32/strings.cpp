// Error state and UTF-8 / UTF-16 conversion.
#include <array>
#include <cerrno>
#include <cstring>

#include "internal.h"

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

constexpr char32_t replacement = 0xFFFD;

void append_wide(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes UTF-8. For every well-formed character calls valid(cp); for every maximal ill-formed
// subsequence (Unicode's "maximal subpart" rule) calls invalid(begin, end).
template <typename Valid, typename Invalid>
void decode_utf8(std::string_view s, Valid valid, Invalid invalid) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char lead = b[i];
    if (lead < 0x80) {
      valid(lead);
      ++i;
      continue;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2, cp = lead & 0x0F;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3, cp = lead & 0x07;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      invalid(i, i + 1);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n || b[j] < lo || b[j] > hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b[j] & 0x3F);
      lo = 0x80, hi = 0xBF;
    }
    if (ok) {
      valid(cp);
    } else {
      invalid(i, j);
    }
    i = j;
  }
}

// Decodes UTF-16: valid(cp) for characters and pairs, lone(unit) for unpaired surrogates.
template <typename Valid, typename Lone>
void decode_utf16(std::u16string_view w, Valid valid, Lone lone) {
  size_t n = w.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t u = w[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      valid(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(w[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      lone(u);
    } else {
      valid(u);
    }
  }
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
  std::u16string out;
  out.reserve(text.size());
  decode_utf8(
      text, [&](char32_t cp) { append_wide(out, cp); },
      [&](size_t, size_t) { out.push_back(replacement); });
  return out;
}

std::string wide_to_utf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  wide.remove_prefix(append_ascii(wide, out));
  decode_utf16(
      wide, [&](char32_t cp) { append_utf8(out, cp); },
      [&](char16_t) { append_utf8(out, replacement); });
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

size_t name_to_wide(std::string_view bytes, char16_t* out) {
  // Most names are ASCII without a character Windows forbids: copy those straight.
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80 || forbidden_in_windows_names(c)) break;
    out[i++] = c;
  }
  if (i == bytes.size()) return i;
  char16_t* next = out + i;
  decode_utf8(
      bytes.substr(i),
      [&](char32_t cp) {
        if (forbidden_in_windows_names(cp)) cp += private_use_form;
        if (cp < 0x10000) {
          *next++ = static_cast<char16_t>(cp);
        } else {
          cp -= 0x10000;
          *next++ = static_cast<char16_t>(0xD800 + (cp >> 10));
          *next++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
      },
      [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
          *next++ = static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i + k]));
      });
  return static_cast<size_t>(next - out);
}

char32_t from_private_use_form(char32_t c) {
  // No Linux name holds NUL, so U+F000 stands for itself.
  if (c > private_use_form && c < private_use_form + 128 && forbidden_in_windows_names(c - private_use_form))
    return c - private_use_form;
  return c;
}

std::u16string name_to_wide(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  out.resize(name_to_wide(bytes, out.data()));
  return out;
}

bool append_name(std::u16string_view wide, std::string& out) {
  wide.remove_prefix(append_ascii(wide, out, true));
  bool ok = true;
  decode_utf16(
      wide,
      [&](char32_t cp) {
        if (cp == 0 || cp == U'/') ok = false;
        cp = from_private_use_form(cp);
        append_utf8(out, cp);
      },
      [&](char16_t unit) {
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
          out.push_back(static_cast<char>(unit - 0xDC00));
        } else {
          ok = false;
        }
      });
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

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (CodePage != CP_UTF8 || (dwFlags & ~MB_ERR_INVALID_CHARS) != 0 || lpMultiByteStr == nullptr ||
      cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : size_t(cbMultiByte);
  std::string_view input(lpMultiByteStr, length);
  std::u16string converted;
  bool ill_formed = false;
  decode_utf8(
      input, [&](char32_t cp) { append_wide(converted, cp); },
      [&](size_t, size_t) {
        ill_formed = true;
        converted.push_back(replacement);
      });
  if (ill_formed && (dwFlags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return hand_out(converted, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  if (CodePage != CP_UTF8 || (dwFlags & ~WC_ERR_INVALID_CHARS) != 0 || lpWideCharStr == nullptr ||
      cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr) || lpDefaultChar != nullptr ||
      lpUsedDefaultChar != nullptr) {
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
  decode_utf16(
      input, [&](char32_t cp) { append_utf8(converted, cp); },
      [&](char16_t) {
        ill_formed = true;
        append_utf8(converted, replacement);
      });
  if (ill_formed && (dwFlags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return hand_out(converted, lpMultiByteStr, cbMultiByte);
}
