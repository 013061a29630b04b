// The fast mode of the scan job: the Master File Table of a whole fixed NTFS drive, read in
// process when the program is elevated, else by the elevated helper through its result file.
#include <algorithm>

#include "main_suchen.h"
#include "main_zustand.h"
#include "mft.h"
#include "schutz.h"
#include "suche.h"
#include "typen.h"

namespace {

bool gleich_ohne_gross_klein(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto klein = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (klein(a[i]) != klein(b[i])) return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> datei_lesen(const std::u16string& pfad) {
  HANDLE h = CreateFileW(pfad.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<uint8_t> inhalt;
  std::vector<uint8_t> puffer(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD gelesen = 0;
    if (!ReadFile(h, puffer.data(), DWORD(puffer.size()), &gelesen, nullptr)) {
      ok = false;
      break;
    }
    if (gelesen == 0) break;
    inhalt.insert(inhalt.end(), puffer.begin(), puffer.begin() + gelesen);
  }
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return inhalt;
}

// Through the elevated helper; the tree, or an error text.
std::variant<Baum, std::string> ueber_helfer(Auftrag& auftrag, const std::string& ziel, uintptr_t fenster) {
  *auftrag.phase.sperren() = "uac";
  auto temp = temp_ordner();
  if (!temp) return std::string("schnell_fehler");
  const std::u16string ergebnis = *temp + text_zu_utf16("morvo-mft-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                        std::to_string(auftrag.nr) + ".bin");
  const std::u16string stand = andere_endung(ergebnis, u"stand");
  *auftrag.stand_datei.sperren() = stand;
  auto code = helfer_starten(char16_t(ziel[0]), utf16_zu_text(ergebnis), reinterpret_cast<HWND>(fenster),
                             auftrag.zaehler->abbruch);
  *auftrag.stand_datei.sperren() = std::nullopt;
  DeleteFileW(stand.c_str());
  if (std::holds_alternative<MftFehler>(code) || std::get<uint32_t>(code) != HELFER_OK) {
    // Nothing of a helper that failed or was stopped stays in the temporary folder.
    DeleteFileW(ergebnis.c_str());
    DeleteFileW(andere_endung(ergebnis, u"teil").c_str());
    if (auto* text = std::get_if<MftFehler>(&code)) return *text;
    return std::string("schnell_fehler");
  }
  *auftrag.phase.sperren() = "ordnen";
  auto inhalt = datei_lesen(ergebnis);
  DeleteFileW(ergebnis.c_str());
  if (!inhalt) return std::string("schnell_fehler");
  auto tabelle = helfer_ergebnis_lesen(std::move(*inhalt));
  if (!tabelle) return std::string("schnell_fehler");
  schutzliste();
  return mft_baum_bauen(*tabelle, ziel);
}

}  // namespace

Baum ordnen_schritt(Auftrag& auftrag, const std::string& ziel, const MftTabelle& tabelle) {
  *auftrag.phase.sperren() = "ordnen";
  schutzliste();
  return mft_baum_bauen(tabelle, ziel);
}

std::variant<Baum, std::string> schnellmodus(Anwendung&, Auftrag& auftrag, const std::string& ziel,
                                             const std::vector<Laufwerk>& laufwerke, uintptr_t fenster) {
  auto laufwerk = std::find_if(laufwerke.begin(), laufwerke.end(),
                               [&](const Laufwerk& l) { return gleich_ohne_gross_klein(l.pfad, ziel); });
  if (laufwerk == laufwerke.end() || !gleich_ohne_gross_klein(laufwerk->dateisystem, "ntfs") || laufwerk->art != "fest")
    return std::string("kein_ntfs");

  std::variant<Baum, std::string> ausgang;
  if (IsUserAnAdmin()) {
    *auftrag.phase.sperren() = "schnell";
    auto tabelle = mft_lesen(char16_t(ziel[0]), *auftrag.zaehler);
    if (auto* text = std::get_if<MftFehler>(&tabelle))
      ausgang = *text;
    else
      ausgang = ordnen_schritt(auftrag, ziel, std::get<MftTabelle>(tabelle));
  } else {
    ausgang = ueber_helfer(auftrag, ziel, fenster);
  }
  if (auto* text = std::get_if<std::string>(&ausgang); text && *text != "abgelehnt" && *text != "abgebrochen")
    *text = "schnell_fehler";
  return ausgang;
}

void helfer_stand_lesen(const std::u16string& stand_datei, Fortschritt& fortschritt) {
  auto inhalt = datei_lesen(stand_datei);
  if (!inhalt) return;
  auto zahlen = stand_lesen(std::string_view(reinterpret_cast<const char*>(inhalt->data()), inhalt->size()));
  if (!zahlen) return;
  fortschritt.gelesen = zahlen->first;
  fortschritt.gesamt = zahlen->second;
}
