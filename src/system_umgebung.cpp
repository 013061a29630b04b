#include "system_umgebung.h"

#include <unicode/utf16.h>

#include "win32.h"

std::optional<std::u16string> umgebungsvariable(const char16_t* name) {
  std::u16string wert;
  for (;;) {
    DWORD noetig = GetEnvironmentVariableW(name, nullptr, 0);
    if (noetig == 0) return std::nullopt;
    wert.assign(noetig, u'\0');
    SetLastError(ERROR_SUCCESS);
    DWORD laenge = GetEnvironmentVariableW(name, wert.data(), noetig);
    if (laenge < noetig) {
      if (laenge == 0 && GetLastError() != ERROR_SUCCESS) return std::nullopt;
      wert.resize(laenge);
      return wert;
    }
    // The value grew in between: ask again.
  }
}

bool gueltiges_unicode(std::u16string_view units) {
  for (size_t i = 0; i < units.size();) {
    UChar32 c;
    U16_NEXT(units.data(), i, units.size(), c);
    if (U_IS_SURROGATE(c)) return false;
  }
  return true;
}
