#include "system_papierkorb.h"

#include "system_pfade.h"
#include "typen.h"
#include "win32.h"

namespace {

constexpr DWORD COM_ART = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE;
// Silent, no questions but the one before an item would be destroyed, undo kept, into the bin.
constexpr DWORD PAPIERKORB_FLAGS =
    FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_WANTNUKEWARNING | FOFX_RECYCLEONDELETE;

HWND fenster_handle(uintptr_t fenster) { return reinterpret_cast<HWND>(fenster); }

// Releases a COM object when it goes out of scope.
template <class T>
struct ComZeiger {
  T* p = nullptr;
  ~ComZeiger() {
    if (p) p->Release();
  }
  void** ziel() { return reinterpret_cast<void**>(&p); }
};

// The registry key of the recycle-bin settings of the volume at the mount point; none when the
// volume has no GUID name.
std::optional<std::string> volumenschluessel(const std::u16string& mount) {
  WCHAR volume[64] = {};
  if (!GetVolumeNameForVolumeMountPointW(mount.c_str(), volume, 64)) return std::nullopt;
  std::string name = utf16_zu_text(std::u16string_view(volume));
  size_t auf = name.find('{');
  size_t zu = auf == std::string::npos ? std::string::npos : name.find('}', auf);
  if (zu == std::string::npos) return std::nullopt;
  return "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\" + name.substr(auf, zu - auf + 1);
}

Korbvolumen volumen_lesen(const std::u16string& mount) {
  Korbvolumen v;
  v.fest = GetDriveTypeW(mount.c_str()) == DRIVE_FIXED;
  if (auto schluessel = volumenschluessel(mount)) {
    v.aus = hkcu_dword(*schluessel, "NukeOnDelete");
    v.max_mib = hkcu_dword(*schluessel, "MaxCapacity");
  }
  return v;
}

}  // namespace

std::u16string breit_mit_nul(std::u16string_view pfad) {
  std::u16string breit(pfad);
  breit.push_back(0);
  return breit;
}

PapierkorbErgebnis in_papierkorb(std::vector<std::u16string> pfade, uintptr_t fenster) {
  return auf_com_thread([&pfade, fenster] { return in_papierkorb_com(pfade, fenster); });
}

PapierkorbErgebnis in_papierkorb_com(const std::vector<std::u16string>& pfade, uintptr_t fenster) {
  HRESULT com = CoInitializeEx(nullptr, COM_ART);
  PapierkorbErgebnis ergebnis;
  {
    ComZeiger<IFileOperation> op;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, op.ziel())) && op.p) {
      bool eingestellt = fenster == 0 || SUCCEEDED(op.p->SetOwnerWindow(fenster_handle(fenster)));
      eingestellt = eingestellt && SUCCEEDED(op.p->SetOperationFlags(PAPIERKORB_FLAGS));
      bool eingereiht = false;
      for (const auto& pfad : pfade) {
        if (!eingestellt) break;
        std::u16string breit = breit_mit_nul(pfad);
        ComZeiger<IShellItem> item;
        if (FAILED(SHCreateItemFromParsingName(breit.c_str(), nullptr, IID_IShellItem, item.ziel())) || !item.p)
          continue;
        if (SUCCEEDED(op.p->DeleteItem(item.p, nullptr))) eingereiht = true;
      }
      if (eingereiht) {
        op.p->PerformOperations();
        BOOL abgebrochen = FALSE;
        ergebnis.abgebrochen = SUCCEEDED(op.p->GetAnyOperationsAborted(&abgebrochen)) && abgebrochen != FALSE;
      }
    }
  }
  for (const auto& pfad : pfade)
    ergebnis.geloescht.push_back(GetFileAttributesW(langer_pfad(pfad).c_str()) == INVALID_FILE_ATTRIBUTES);
  if (SUCCEEDED(com)) CoUninitialize();
  return ergebnis;
}

bool papierkorb_entleeren(uintptr_t fenster) {
  return auf_com_thread([fenster] { return papierkorb_entleeren_com(fenster); });
}

bool papierkorb_entleeren_com(uintptr_t fenster) {
  HRESULT com = CoInitializeEx(nullptr, COM_ART);
  HRESULT ergebnis = SHEmptyRecycleBinW(fenster_handle(fenster), nullptr, SHERB_NOCONFIRMATION);
  if (SUCCEEDED(com)) CoUninitialize();
  return SUCCEEDED(ergebnis);
}

std::optional<std::string_view> Korbvolumen::pruefen(uint64_t groesse) const {
  if (!fest) return "kein_papierkorb";
  if (aus == 1u) return "papierkorb_aus";
  if (max_mib && groesse > (uint64_t{*max_mib} << 20)) return "zu_gross";
  return std::nullopt;
}

std::optional<uint64_t> Korbvolumen::max() const {
  if (!max_mib) return std::nullopt;
  return uint64_t{*max_mib} << 20;
}

const Korbvolumen& Korbgrenzen::fuer(std::u16string_view pfad) {
  std::u16string breit = breit_mit_nul(pfad);
  WCHAR mount[300] = {};
  if (!GetVolumePathNameW(breit.c_str(), mount, 300)) return unbekannt_;
  auto [eintrag, neu] = je_einhaengepunkt_.try_emplace(mount);
  if (neu) eintrag->second = volumen_lesen(eintrag->first);
  return eintrag->second;
}

std::optional<std::string_view> papierkorb_pruefen(std::u16string_view pfad, uint64_t groesse) {
  return Korbgrenzen().fuer(pfad).pruefen(groesse);
}

std::optional<uint64_t> papierkorb_max(std::u16string_view pfad) { return Korbgrenzen().fuer(pfad).max(); }

std::optional<uint32_t> hkcu_dword(std::string_view schluessel, std::string_view wert) {
  std::u16string s = text_zu_utf16(schluessel), w = text_zu_utf16(wert);
  DWORD zahl = 0, groesse = sizeof zahl;
  if (RegGetValueW(HKEY_CURRENT_USER, s.c_str(), w.c_str(), RRF_RT_REG_DWORD, nullptr, &zahl, &groesse) !=
      static_cast<LSTATUS>(ERROR_SUCCESS))
    return std::nullopt;
  return zahl;
}
