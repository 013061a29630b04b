// Helper mode: the elevated second process that reads the MFT and hands it back through a file
// in the temporary folder, its progress file, and the start and supervision of the helper.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "mft.h"
#include "mft_bytes.h"

namespace {

constexpr char MAGIE[] = "MORVOMF1";
constexpr size_t KOPF = 24, SATZ = 44;

}  // namespace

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

size_t letzter_trenner(std::u16string_view pfad) { return pfad.find_last_of(u"\\/"); }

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

bool argumente_gueltig(const std::vector<std::string>& a) {
  if (a.size() < 4 || a[2].empty()) return false;
  const char c = a[2][0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  const std::u16string pfad = text_zu_utf16(a[3]);
  const size_t trenner = letzter_trenner(pfad);
  const std::u16string_view name = trenner == std::u16string::npos ? std::u16string_view(pfad)
                                                                   : std::u16string_view(pfad).substr(trenner + 1);
  if (!name.starts_with(u"morvo-mft-") || !name.ends_with(u".bin")) return false;
  if (trenner == std::u16string::npos || trenner == 0) return false;
  auto ordner = kanonisch(pfad.substr(0, trenner + 1));
  auto temp = temp_ordner();
  if (!ordner || !temp) return false;
  auto temp_kanonisch = kanonisch(*temp);
  return temp_kanonisch && *ordner == *temp_kanonisch;
}

}  // namespace

std::u16string andere_endung(std::u16string_view pfad, std::u16string_view endung) {
  const size_t trenner = letzter_trenner(pfad);
  const size_t anfang = trenner == std::u16string::npos ? 0 : trenner + 1;
  size_t punkt = pfad.rfind(u'.');
  if (punkt == std::u16string::npos || punkt <= anfang) punkt = pfad.size();  // no extension
  return std::u16string(pfad.substr(0, punkt)) + u"." + std::u16string(endung);
}

std::vector<uint8_t> helfer_ergebnis_bauen(const MftTabelle& tabelle) {
  const size_t n = tabelle.saetze.size(), p = tabelle.namenspool.size();
  std::vector<uint8_t> bytes(KOPF + SATZ * n + 2 * p);
  std::memcpy(bytes.data(), MAGIE, 8);
  le_schreiben(&bytes[8], n, 8);
  le_schreiben(&bytes[16], p, 8);
  uint8_t* z = bytes.data() + KOPF;
  for (const MftSatz& s : tabelle.saetze) {
    le_schreiben(z + 0, s.eltern, 4);
    le_schreiben(z + 4, s.name_start, 4);
    le_schreiben(z + 8, s.name_laenge, 2);
    z[10] = s.namensraum;
    z[11] = uint8_t((s.benutzt ? 1 : 0) | (s.ist_ordner ? 2 : 0));
    le_schreiben(z + 12, s.groesse, 8);
    le_schreiben(z + 20, s.belegt, 8);
    le_schreiben(z + 28, s.zeit, 8);
    le_schreiben(z + 36, s.attribute, 4);
    le_schreiben(z + 40, s.reparse_tag, 4);
    z += SATZ;
  }
  for (char16_t einheit : tabelle.namenspool) {
    le_schreiben(z, einheit, 2);
    z += 2;
  }
  return bytes;
}

std::optional<MftTabelle> helfer_ergebnis_lesen(std::vector<uint8_t> inhalt) {
  const uint64_t l = inhalt.size();
  if (l < KOPF || std::memcmp(inhalt.data(), MAGIE, 8) != 0) return std::nullopt;
  const uint64_t n = le64(&inhalt[8]);
  const int64_t p = int64_t(le64(&inhalt[16]));
  if (n > UINT64_MAX / SATZ || p < 0) return std::nullopt;
  const uint64_t saetze = n * SATZ, namen = 2 * uint64_t(p);  // p < 2^63, so 2p fits
  if (saetze > UINT64_MAX - KOPF || namen > UINT64_MAX - KOPF - saetze || l != KOPF + saetze + namen)
    return std::nullopt;
  MftTabelle tabelle;
  tabelle.saetze.resize(size_t(n));
  const uint8_t* z = inhalt.data() + KOPF;
  for (MftSatz& s : tabelle.saetze) {
    s.eltern = le32(z + 0);
    s.name_start = le32(z + 4);
    s.name_laenge = le16(z + 8);
    s.namensraum = z[10];
    s.benutzt = z[11] & 1;
    s.ist_ordner = z[11] & 2;
    s.groesse = le64(z + 12);
    s.belegt = le64(z + 20);
    s.zeit = le64(z + 28);
    s.attribute = le32(z + 36);
    s.reparse_tag = le32(z + 40);
    if (s.namensraum != MftSatz::KEIN_NAMENSRAUM && uint64_t(s.name_start) + s.name_laenge > uint64_t(p))
      return std::nullopt;
    z += SATZ;
  }
  tabelle.namenspool.resize(size_t(p));
  for (char16_t& einheit : tabelle.namenspool) {
    einheit = char16_t(le16(z));
    z += 2;
  }
  return tabelle;
}

std::optional<uint64_t> naechste_zahl(Zerlegung& z) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(z.text.data());
  const int32_t laenge = int32_t(std::min<size_t>(z.text.size(), INT32_MAX));
  auto ist_leer = [&](int32_t stelle, int32_t& danach) {
    UChar32 c;
    danach = stelle;
    U8_NEXT(bytes, danach, laenge, c);
    return c >= 0 && u_isUWhiteSpace(c);
  };
  for (;;) {
    int32_t i = int32_t(z.position), danach = 0;
    while (i < laenge && ist_leer(i, danach)) i = danach;
    if (i >= laenge) {
      z.position = size_t(laenge);
      return std::nullopt;
    }
    const int32_t anfang = i;
    while (i < laenge && !ist_leer(i, danach)) i = danach;
    z.position = size_t(i);
    if (auto zahl = dezimalzahl(z.text.substr(size_t(anfang), size_t(i - anfang)))) return zahl;
  }
}

std::optional<std::pair<uint64_t, uint64_t>> stand_lesen(std::string_view text) {
  // Valid UTF-8 only.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (int32_t i = 0, laenge = int32_t(std::min<size_t>(text.size(), INT32_MAX)); i < laenge;) {
    UChar32 c;
    U8_NEXT(bytes, i, laenge, c);
    if (c < 0) return std::nullopt;
  }
  Zerlegung z{text};
  auto gelesen = naechste_zahl(z);
  auto gesamt = naechste_zahl(z);
  if (!gelesen || !gesamt) return std::nullopt;
  return std::pair(*gelesen, *gesamt);
}

void stand_schreiber(const std::atomic<bool>& stopp, const Fortschritt& fortschritt, const std::u16string& pfad) {
  // Each text goes to a file of its own that then replaces the progress file, so a reader
  // never meets a text half written.
  const std::u16string teil = pfad + u".teil";
  while (!stopp) {
    const std::string text = std::to_string(fortschritt.gelesen.load()) + " " + std::to_string(fortschritt.gesamt.load());
    if (neu_schreiben(teil, std::vector<uint8_t>(text.begin(), text.end())))
      MoveFileExW(teil.c_str(), pfad.c_str(), MOVEFILE_REPLACE_EXISTING);
    for (int schritt = 0; schritt < 15 && !stopp; ++schritt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int mft_helfer(const std::vector<std::string>& argumente) {
  if (!argumente_gueltig(argumente)) return HELFER_ARGUMENTE;
  const std::u16string ergebnis = text_zu_utf16(argumente[3]);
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
    if (fehler == ERROR_CANCELLED || HRESULT(fehler) == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return MftFehler("abgelehnt");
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
