// Helper mode: the elevated second process that reads the MFT and hands it back through a file
// in the temporary folder, its progress file, and the start and supervision of the helper.
#include <chrono>
#include <thread>

#include "mft.h"
#include "typen.h"

std::optional<std::u16string> temp_ordner() {
  std::u16string puffer(MAX_PATH + 1, u'\0');
  DWORD n = GetTempPath2W(DWORD(puffer.size()), puffer.data());
  if (n > puffer.size()) {
    puffer.resize(n);
    n = GetTempPath2W(DWORD(puffer.size()), puffer.data());
  }
  if (n == 0 || n > puffer.size()) return std::nullopt;
  puffer.resize(n);
  return puffer;
}

namespace {

// The folder's canonical path (links resolved), or none when it cannot be opened.
std::optional<std::u16string> kanonisch(const std::u16string& ordner) {
  HANDLE h = CreateFileW(ordner.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::u16string pfad(MAX_PATH + 1, u'\0');
  DWORD n = GetFinalPathNameByHandleW(h, pfad.data(), DWORD(pfad.size()), FILE_NAME_NORMALIZED);
  if (n >= pfad.size()) {
    pfad.resize(n);
    n = GetFinalPathNameByHandleW(h, pfad.data(), DWORD(pfad.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= pfad.size()) return std::nullopt;
  pfad.resize(n);
  while (pfad.size() > 1 && pfad.back() == u'\\') pfad.pop_back();
  return pfad;
}

// Writes the bytes to a file that is made anew: a file or link of that name is removed first and
// the new one is created exclusively, so the helper never writes through a planted link.
bool neu_schreiben(const std::u16string& pfad, const std::vector<uint8_t>& bytes) {
  DeleteFileW(pfad.c_str());
  HANDLE h = CreateFileW(pfad.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (size_t fertig = 0; ok && fertig < bytes.size();) {
    const DWORD stueck = DWORD(std::min<size_t>(bytes.size() - fertig, 1u << 30));
    DWORD geschrieben = 0;
    ok = WriteFile(h, bytes.data() + fertig, stueck, &geschrieben, nullptr) && geschrieben == stueck;
    fertig += stueck;
  }
  return CloseHandle(h) && ok;
}

// The result file's path when the arguments are valid: its name inside the canonical path of
// its folder, which is the temporary folder. Every later file call goes through that path, never
// again through the path as given, whose links another user may point elsewhere meanwhile.
std::optional<std::u16string> ergebnis_pfad(const std::vector<std::string>& a) {
  if (a.size() < 4 || a[2].empty()) return std::nullopt;
  const char c = a[2][0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
  const std::u16string pfad = text_zu_utf16(a[3]);
  const size_t trenner = pfad.find_last_of(u"\\/");
  const std::u16string_view name =
      trenner == std::u16string::npos ? std::u16string_view(pfad) : std::u16string_view(pfad).substr(trenner + 1);
  if (!name.starts_with(u"morvo-mft-") || !name.ends_with(u".bin")) return std::nullopt;
  if (trenner == std::u16string::npos || trenner == 0) return std::nullopt;
  auto ordner = kanonisch(pfad.substr(0, trenner + 1));
  auto temp = temp_ordner();
  if (!ordner || !temp) return std::nullopt;
  auto temp_kanonisch = kanonisch(*temp);
  if (!temp_kanonisch || *ordner != *temp_kanonisch) return std::nullopt;
  return *ordner + u"\\" + std::u16string(name);
}

}  // namespace

void stand_schreiber(const std::atomic<bool>& stopp, const Fortschritt& fortschritt, const std::u16string& pfad) {
  // Each text goes to a file of its own that then replaces the progress file, so a reader
  // never meets a text half written.
  const std::u16string teil = pfad + u".teil";
  while (!stopp) {
    const std::string text =
        std::to_string(fortschritt.gelesen.load()) + " " + std::to_string(fortschritt.gesamt.load());
    if (neu_schreiben(teil, std::vector<uint8_t>(text.begin(), text.end())))
      MoveFileExW(teil.c_str(), pfad.c_str(), MOVEFILE_REPLACE_EXISTING);
    for (int schritt = 0; schritt < 15 && !stopp; ++schritt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int mft_helfer(const std::vector<std::string>& argumente) {
  const std::optional<std::u16string> gueltig = ergebnis_pfad(argumente);
  if (!gueltig) return HELFER_ARGUMENTE;
  const std::u16string& ergebnis = *gueltig;
  Fortschritt fortschritt;
  std::atomic<bool> stopp{false};
  std::thread schreiber(stand_schreiber, std::cref(stopp), std::cref(fortschritt), andere_endung(ergebnis, u"stand"));
  auto tabelle = mft_lesen(char16_t(argumente[2][0]), fortschritt);
  stopp = true;
  schreiber.join();
  if (tabelle.index() != 0) return HELFER_FEHLER;
  const std::u16string teil = andere_endung(ergebnis, u"teil");
  if (!neu_schreiben(teil, helfer_ergebnis_bauen(std::get<0>(tabelle)))) return HELFER_FEHLER;
  if (!MoveFileExW(teil.c_str(), ergebnis.c_str(), MOVEFILE_REPLACE_EXISTING)) return HELFER_FEHLER;
  return HELFER_OK;
}

MftErgebnis<uint32_t> helfer_starten(char16_t laufwerk, const std::string& ergebnis_pfad, HWND fenster,
                                     const std::atomic<bool>& abbruch) {
  std::u16string programm(MAX_PATH + 1, u'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, programm.data(), DWORD(programm.size()));
    if (n == 0) return systemfehler(GetLastError());
    if (n < programm.size()) {
      programm.resize(n);
      break;
    }
    programm.resize(programm.size() * 2);
  }
  const std::u16string parameter =
      u"--mft-helfer " + std::u16string(1, laufwerk) + u" \"" + text_zu_utf16(ergebnis_pfad) + u"\"";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.hwnd = fenster;
  info.lpVerb = u"runas";
  info.lpFile = programm.c_str();
  info.lpParameters = parameter.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    const DWORD fehler = GetLastError();
    if (fehler == ERROR_CANCELLED || HRESULT(fehler) == HRESULT_FROM_WIN32(ERROR_CANCELLED))
      return MftFehler("abgelehnt");
    return systemfehler(fehler);
  }
  if (info.hProcess == nullptr || info.hProcess == INVALID_HANDLE_VALUE) return MftFehler("kein_prozess");
  for (;;) {
    const DWORD warten = WaitForSingleObject(info.hProcess, 100);
    if (warten == WAIT_OBJECT_0) break;
    if (warten == WAIT_FAILED) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (abbruch) {
      TerminateProcess(info.hProcess, HELFER_ABGEBROCHEN);
      CloseHandle(info.hProcess);
      return MftFehler("abgebrochen");
    }
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(info.hProcess, &code)) code = HELFER_FEHLER;
  CloseHandle(info.hProcess);
  return uint32_t(code);
}
