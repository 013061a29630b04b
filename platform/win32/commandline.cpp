// The process's command line as Windows keeps it (one text, arguments quoted by the rules that
// CommandLineToArgvW undoes), the splitting of such a text, and elevation.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "internal.h"
#include "win32_processes.h"
#include "win32_shell.h"

namespace {

// Quotes one argument so that the splitting rules give it back unchanged: backslashes are
// literal except before a quote, where each must be doubled.
void append_quoted(std::u16string& out, std::u16string_view arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
    out += arg;
    return;
  }
  out += u'"';
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"')
      out.append(backslashes * 2 + 1, u'\\');
    else
      out.append(backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');
  out += u'"';
}

std::u16string build_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string line;
  size_t start = 0;
  bool first = true;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    std::u16string arg = win32::name_to_wide(std::string_view(bytes).substr(start, end - start));
    // An argument is no file name: only its backslashes keep their private-use form.
    for (char16_t& unit : arg)
      if (unit != win32::private_use_form + u'\\') unit = static_cast<char16_t>(win32::from_private_use_form(unit));
    if (!first) line += u' ';
    if (first) {
      // The program's path is taken up to the next quote or blank, without escapes.
      bool quote = arg.empty() || arg.find_first_of(u" \t") != std::u16string::npos;
      if (quote) line += u'"';
      line += arg;
      if (quote) line += u'"';
    } else {
      append_quoted(line, arg);
    }
    first = false;
    start = end + 1;
  }
  return line;
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

LPWSTR GetCommandLineW() {
  static std::u16string line = build_command_line();
  return line.data();
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (pNumArgs == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::u16string> args;
  std::u16string_view line = lpCmdLine ? std::u16string_view(lpCmdLine, win32::wide_length(lpCmdLine)) : u"";
  if (line.empty()) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    args.push_back(win32::linux_to_windows_path(std::string_view(path, n > 0 ? size_t(n) : 0)));
  } else {
    size_t i = 0;
    // The program's path: up to the closing quote, or up to the first blank.
    std::u16string program;
    if (line[0] == u'"') {
      size_t end = line.find(u'"', 1);
      program = line.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1);
      i = end == std::u16string_view::npos ? line.size() : end + 1;
    } else {
      while (i < line.size() && !is_blank(line[i])) program += line[i++];
    }
    args.push_back(program);
    while (true) {
      while (i < line.size() && is_blank(line[i])) ++i;
      if (i >= line.size()) break;
      std::u16string arg;
      bool quoted = false;
      while (i < line.size() && (quoted || !is_blank(line[i]))) {
        size_t backslashes = 0;
        while (i < line.size() && line[i] == u'\\') ++backslashes, ++i;
        if (i < line.size() && line[i] == u'"') {
          arg.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            arg += u'"';
          } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
            arg += u'"';  // a doubled quote inside quotes stands for one quote
            ++i;
          } else {
            quoted = !quoted;
          }
          ++i;
        } else {
          arg.append(backslashes, u'\\');
          if (i < line.size() && (quoted || !is_blank(line[i]))) arg += line[i++];
        }
      }
      args.push_back(std::move(arg));
    }
  }
  // One block: the pointer table, then the NUL-terminated texts.
  size_t units = 0;
  for (const auto& a : args) units += a.size() + 1;
  size_t table = (args.size() + 1) * sizeof(LPWSTR);
  auto* block = static_cast<char*>(std::malloc(table + units * sizeof(WCHAR)));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto** pointers = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + table);
  for (size_t k = 0; k < args.size(); ++k) {
    pointers[k] = text;
    std::memcpy(text, args[k].data(), args[k].size() * sizeof(WCHAR));
    text += args[k].size();
    *text++ = 0;
  }
  pointers[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return pointers;
}

BOOL IsUserAnAdmin() { return geteuid() == 0 ? TRUE : FALSE; }
