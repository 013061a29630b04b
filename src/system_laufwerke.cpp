/*
 * Finds the drives that can be used right now and turns the list into JSON text. The system drive
 * is read from the environment once per listing, then each letter in the logical drive mask is
 * checked by type and size, and a letter that fails either check is left out. The JSON step works
 * only on the finished records and asks the system nothing.
 */
#include "system_laufwerke.h"

#include <unicode/ustring.h>

#include <nlohmann/json.hpp>

#include "system_umgebung.h"
#include "typen.h"
#include "win32.h"

namespace {

// The system drive as the environment names it, upper-cased (full Unicode mapping).
std::string systemlaufwerk() {
  std::optional<std::u16string> wert = umgebungsvariable(u"SystemDrive");
  if (!wert || !gueltiges_unicode(*wert)) return "C:";
  // Full upper-casing can lengthen text, up to three UTF-16 units for one, so "c:" gets 2 * 3 + 1
  // = 7 units, cut back to 2 afterwards.
  std::u16string gross(wert->size() * 3 + 1, u'\0');
  UErrorCode fehler = U_ZERO_ERROR;
  int32_t laenge = u_strToUpper(gross.data(), int32_t(gross.size()), wert->data(), int32_t(wert->size()), "", &fehler);
  if (U_FAILURE(fehler)) return utf16_zu_text(*wert);
  gross.resize(size_t(laenge));
  return utf16_zu_text(gross);
}

const char* art_schluessel(UINT typ) {
  switch (typ) {
    case DRIVE_REMOVABLE: return "wechsel";
    case DRIVE_FIXED: return "fest";
    case DRIVE_REMOTE: return "netz";
    case DRIVE_CDROM: return "cd";
    case DRIVE_RAMDISK: return "ram";
    default: return nullptr;
  }
}

std::string bis_nul(const WCHAR* puffer, size_t groesse) {
  size_t laenge = 0;
  while (laenge < groesse && puffer[laenge] != 0) ++laenge;
  return utf16_zu_text(std::u16string_view(puffer, laenge));
}

}  // namespace

std::vector<Laufwerk> laufwerke_ermitteln() {
  const std::string system = systemlaufwerk();
  const DWORD vorhanden = GetLogicalDrives();
  std::vector<Laufwerk> liste;
  for (int bit = 0; bit < 26; ++bit) {
    // Bit 0 stands for A, so a mask of 12 (bits 2 and 3) yields C and D.
    if (!(vorhanden & (DWORD{1} << bit))) continue;
    const char buchstabe = char('A' + bit);
    const WCHAR wurzel[] = {WCHAR(buchstabe), u':', u'\\', 0};
    const char* art = art_schluessel(GetDriveTypeW(wurzel));
    if (art == nullptr) continue;
    ULARGE_INTEGER gesamt{}, frei{};
    // A drive without a readable medium, such as an empty card reader, fails here and is skipped.
    if (!GetDiskFreeSpaceExW(wurzel, nullptr, &gesamt, &frei)) continue;
    WCHAR name[261] = {}, dateisystem[64] = {};
    // The result is not checked: both buffers start zeroed, so a volume that gives no label still
    // gets listed, with an empty name.
    GetVolumeInformationW(wurzel, name, 261, nullptr, nullptr, nullptr, dateisystem, 64);
    Laufwerk laufwerk;
    laufwerk.buchstabe = std::string(1, buchstabe);
    laufwerk.pfad = laufwerk.buchstabe + ":\\";
    laufwerk.name = bis_nul(name, 261);
    laufwerk.dateisystem = bis_nul(dateisystem, 64);
    laufwerk.art = art;
    laufwerk.gesamt = gesamt.QuadPart;
    laufwerk.frei = frei.QuadPart;
    laufwerk.system = laufwerk.buchstabe + ":" == system;
    liste.push_back(std::move(laufwerk));
  }
  return liste;
}

std::string laufwerke_json(const std::vector<Laufwerk>& laufwerke) {
  nlohmann::ordered_json liste = nlohmann::ordered_json::array();
  for (const Laufwerk& l : laufwerke) {
    liste.push_back({{"buchstabe", l.buchstabe},
                     {"pfad", l.pfad},
                     {"name", l.name},
                     {"dateisystem", l.dateisystem},
                     {"art", l.art},
                     {"gesamt", l.gesamt},
                     {"frei", l.frei},
                     {"system", l.system}});
  }
  // Invalid UTF-8 in a text is replaced by U+FFFD; the default handler would throw.
  return liste.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
