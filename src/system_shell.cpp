#include "system_shell.h"

#include "system_papierkorb.h"
#include "system_pfade.h"
#include "system_umgebung.h"
#include "typen.h"
#include "win32.h"

namespace {

bool oeffnen_ziel(const std::u16string& ziel_mit_nul) {
  HINSTANCE antwort = ShellExecuteW(nullptr, u"open", ziel_mit_nul.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<intptr_t>(antwort) > 32;
}

}  // namespace

std::optional<std::string> utf16_streng(std::u16string_view text) {
  if (!gueltiges_unicode(text)) return std::nullopt;
  return utf16_zu_text(text);
}

bool im_explorer_zeigen_com(const std::u16string& pfad) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool gezeigt = false;
  std::u16string breit = breit_mit_nul(pfad);
  PIDLIST_ABSOLUTE liste = nullptr;
  if (SUCCEEDED(SHParseDisplayName(breit.c_str(), nullptr, &liste, 0, nullptr)) && liste) {
    gezeigt = SUCCEEDED(SHOpenFolderAndSelectItems(liste, 0, nullptr, 0));
    CoTaskMemFree(liste);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return gezeigt;
}

bool shell_oeffnen(std::u16string_view pfad) { return oeffnen_ziel(breit_mit_nul(pfad)); }

bool einstellungen_oeffnen(std::string_view schluessel) {
  static constexpr std::pair<std::string_view, std::u16string_view> SEITEN[] = {
      {"apps", u"ms-settings:appsfeatures"},
      {"energie", u"ms-settings:powersleep"},
      {"speicher", u"ms-settings:storagesense"},
      {"empfehlungen", u"ms-settings:storagerecommendations"},
  };
  for (const auto& [name, ziel] : SEITEN)
    if (name == schluessel) return oeffnen_ziel(breit_mit_nul(ziel));
  return false;
}

std::optional<std::string> downloads_pfad() {
  PWSTR pfad = nullptr;
  std::optional<std::string> text;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &pfad)) && pfad) text = utf16_streng(pfad);
  CoTaskMemFree(pfad);
  return text;
}

std::optional<std::pair<uint64_t, uint64_t>> datei_stand(std::u16string_view pfad) {
  WIN32_FILE_ATTRIBUTE_DATA daten{};
  if (!GetFileAttributesExW(langer_pfad(pfad).c_str(), GetFileExInfoStandard, &daten)) return std::nullopt;
  uint64_t groesse = uint64_t{daten.nFileSizeHigh} << 32 | daten.nFileSizeLow;
  uint64_t zeit = uint64_t{daten.ftLastWriteTime.dwHighDateTime} << 32 | daten.ftLastWriteTime.dwLowDateTime;
  return std::pair{groesse, zeit};
}

std::optional<uint64_t> systemdatei_groesse(std::string_view pfad) {
  std::u16string breit = text_zu_utf16(pfad);
  WIN32_FIND_DATAW daten{};
  HANDLE suche = FindFirstFileW(breit.c_str(), &daten);
  if (suche == nullptr || suche == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(suche);
  return uint64_t{daten.nFileSizeHigh} << 32 | daten.nFileSizeLow;
}
