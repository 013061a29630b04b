#include "main_symbol.h"

#include <algorithm>
#include <string>

Symbolregister& gesetzte_symbole() {
  static Symbolregister register_;
  return register_;
}

namespace {

// The path of the running program file, NUL-terminated; empty when it cannot be had.
std::u16string programmpfad() {
  std::u16string pfad(MAX_PATH, u'\0');
  for (;;) {
    DWORD laenge = GetModuleFileNameW(nullptr, pfad.data(), static_cast<DWORD>(pfad.size()));
    if (laenge == 0) return {};
    if (laenge < pfad.size()) {
      pfad.resize(laenge + 1);
      return pfad;
    }
    pfad.resize(pfad.size() * 2);
  }
}

}  // namespace

void fenster_symbol_setzen(HWND fenster) {
  if (!fenster) return;
  std::u16string pfad = programmpfad();
  if (pfad.empty()) return;
  UINT dpi = GetDpiForWindow(fenster);
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  int gross = std::max(GetSystemMetricsForDpi(SM_CXICON, dpi), 16);
  int klein = std::max(GetSystemMetricsForDpi(SM_CXSMICON, dpi), 16);
  HICON gross_symbol = nullptr, klein_symbol = nullptr;
  UINT groessen = (static_cast<UINT>(gross) & 0xFFFF) | (static_cast<UINT>(klein) << 16);
  HRESULT hr = SHDefExtractIconW(pfad.c_str(), 0, 0, &gross_symbol, &klein_symbol, groessen);
  if (hr != S_OK || !gross_symbol || !klein_symbol) {
    // A partial extraction changes nothing; what it gave is not kept.
    if (gross_symbol) DestroyIcon(gross_symbol);
    if (klein_symbol) DestroyIcon(klein_symbol);
    return;
  }
  SendMessageW(fenster, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(gross_symbol));
  SendMessageW(fenster, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(klein_symbol));
  auto& register_ = gesetzte_symbole();
  std::lock_guard sperre(register_.sperre);
  for (HICON alt : register_.symbole) DestroyIcon(alt);
  register_.symbole = {gross_symbol, klein_symbol};
}
