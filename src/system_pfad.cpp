#include "system_pfad.h"

#include "baum.h"

std::u16string langer_pfad(std::u16string_view pfad) {
  std::u16string lang;
  if (pfad.starts_with(u"\\\\?\\")) {
    lang = pfad;
  } else if (pfad.starts_with(u"\\\\")) {
    // A server path is sent as well-formed UTF-16: an unpaired surrogate becomes U+FFFD.
    lang = u"\\\\?\\UNC\\" + text_zu_utf16(utf16_zu_text(pfad.substr(2)));
  } else {
    lang = u"\\\\?\\";
    lang += pfad;
  }
  lang.push_back(u'\0');
  return lang;
}
