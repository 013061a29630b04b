#include "system_pfade.h"

#include "typen.h"

std::string ziel_normalisieren(std::string_view ziel) {
  std::string text(leerraum_entfernen(ziel));
  for (char& c : text)
    if (c == '/') c = '\\';
  while (!text.empty() && text.back() == '\\') text.pop_back();
  if (text.size() == 2 && text[1] == ':') text.push_back('\\');
  return text;
}

bool namen_erlaubt(std::string_view pfad) {
  if (pfad.starts_with("\\\\?\\")) pfad.remove_prefix(4);
  if (pfad.size() >= 2 && pfad[1] == ':') pfad.remove_prefix(2);
  for (unsigned char c : pfad)
    if (c < 0x20 || std::string_view("<>:\"|?*").find(char(c)) != std::string_view::npos) return false;
  return true;
}

std::u16string langer_pfad(std::u16string_view pfad) {
  // Both prefixes are ASCII, so the units show them as the decoded text would; only a server
  // path is re-encoded from its decoded text. A long path is not decoded just for the test.
  std::u16string ergebnis;
  if (pfad.starts_with(u"\\\\?\\")) {
    ergebnis.assign(pfad);
  } else if (pfad.starts_with(u"\\\\")) {
    std::string text = utf16_zu_text(pfad);
    ergebnis = u"\\\\?\\UNC\\" + text_zu_utf16(std::string_view(text).substr(2));
  } else {
    ergebnis.reserve(pfad.size() + 5);
    ergebnis = u"\\\\?\\";
    ergebnis.append(pfad);
  }
  ergebnis.push_back(u'\0');
  return ergebnis;
}
