// File kinds by extension, and the Unicode text helpers the tree's rules share.
#include "typen.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <vector>

#include "baum.h"

namespace {

struct ArtListe {
  uint8_t art;
  std::vector<std::string_view> endungen;
};

// The extension lists in the order they are tested. "exe" is decided before the lists are
// looked at: an installation when the name looks like an installer, else a program.
const ArtListe art_listen[] = {
    {ART_VIDEO, {"mp4", "mkv", "mov", "avi", "wmv", "m4v", "flv", "mpg", "mts", "vob", "3gp", "ogv", "f4v",
                 "mxf", "ts", "webm", "mpeg", "m2ts", "rmvb"}},
    {ART_BILD, {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif", "jxl",
                "raw", "cr2", "cr3", "nef", "arw", "dng", "orf", "rw2", "raf", "psd", "psb", "kra", "xcf",
                "svg", "ico", "exr", "hdr", "tga"}},
    {ART_MUSIK, {"mp3", "wav", "flac", "aac", "ogg", "opus", "m4a", "wma", "aiff", "aif", "alac", "mid",
                 "midi", "ape", "wv", "dsf"}},
    {ART_INSTALLATION, {"msi", "msix", "msixbundle", "appx", "appxbundle", "msp", "msu", "apk", "xapk"}},
    {ART_ARCHIV, {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst", "lz4", "lzma", "cab", "iso",
                  "img", "vhd", "vhdx", "vmdk", "wim", "esd", "dmg", "bin", "cue", "nrg"}},
    {ART_DOKUMENT, {"pdf", "doc", "docx", "xls", "xlsx", "xlsm", "ppt", "pptx", "odt", "ods", "odp", "txt",
                    "rtf", "md", "csv", "epub", "mobi", "pages", "numbers", "key", "one", "xps", "djvu"}},
    {ART_PROGRAMM, {"exe", "dll", "sys", "ocx", "drv", "com", "scr", "cpl", "efi", "pak", "pck", "ucas",
                    "utoc", "vpk", "bsa", "ba2", "forge"}},
};

constexpr std::array<std::string_view, 9> installer_woerter = {
    "setup", "install", "redist", "vc_redist", "vcredist", "dotnet-", "windowsdesktop-runtime", "-installer",
    "_installer"};

constexpr size_t MAX_ENDUNG = 12;  // longer extensions are "sonst" without a list test

// Shorter first, then by bytes: a search compares the length before any byte.
bool kuerzer_oder_kleiner(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

struct Endung {
  std::string_view text;
  uint8_t art;
};

// All listed extensions in one sorted table. An extension in two lists keeps the kind of the
// list tested first.
const std::vector<Endung>& endungs_tabelle() {
  static const std::vector<Endung> tabelle = [] {
    std::vector<Endung> t;
    for (const ArtListe& liste : art_listen)
      for (std::string_view e : liste.endungen) t.push_back({e, liste.art});
    std::stable_sort(t.begin(), t.end(),
                     [](const Endung& a, const Endung& b) { return kuerzer_oder_kleiner(a.text, b.text); });
    t.erase(std::unique(t.begin(), t.end(), [](const Endung& a, const Endung& b) { return a.text == b.text; }),
            t.end());
    return t;
  }();
  return tabelle;
}

uint8_t art_der_endung(std::string_view endung) {
  const auto& t = endungs_tabelle();
  auto it = std::lower_bound(t.begin(), t.end(), endung,
                             [](const Endung& e, std::string_view x) { return kuerzer_oder_kleiner(e.text, x); });
  return it != t.end() && it->text == endung ? it->art : ART_SONST;
}

constexpr char16_t ascii_klein(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool ist_ascii(std::u16string_view text) {
  char16_t oder = 0;
  for (char16_t c : text) oder |= c;
  return oder < 0x80;
}

// Substring search of an ASCII word in UTF-16 units. UTF-8 encodes ASCII as itself and no
// other character with an ASCII byte, so this equals the byte search in the UTF-8 text.
bool enthaelt_wort(std::u16string_view text, std::string_view wort) {
  if (wort.size() > text.size()) return false;
  for (size_t i = 0; i + wort.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < wort.size() && text[i + j] == char16_t(static_cast<unsigned char>(wort[j]))) ++j;
    if (j == wort.size()) return true;
  }
  return false;
}

// The kind of a lower-case name in UTF-16.
uint8_t art_des_kleinen_namens(std::u16string_view klein) {
  size_t punkt = klein.rfind(u'.');
  if (punkt == std::u16string_view::npos) return ART_SONST;
  std::u16string_view endung = klein.substr(punkt + 1);
  // Listed extensions are ASCII, so an extension with any other unit is listed nowhere; the
  // UTF-8 length only decides between two ways of saying "sonst".
  if (endung.empty() || endung.size() > MAX_ENDUNG) return ART_SONST;
  std::array<char, MAX_ENDUNG> bytes;
  for (size_t i = 0; i < endung.size(); ++i) {
    if (endung[i] >= 0x80) return ART_SONST;
    bytes[i] = static_cast<char>(endung[i]);
  }
  std::string_view text(bytes.data(), endung.size());
  if (text == "exe") {
    for (std::string_view wort : installer_woerter)
      if (enthaelt_wort(klein, wort)) return ART_INSTALLATION;
    return ART_PROGRAMM;
  }
  return art_der_endung(text);
}

bool ist_leerraum(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::u16string_view klein_utf16(std::u16string_view text, std::u16string& puffer) {
  if (ist_ascii(text)) {
    puffer.resize(text.size());
    std::transform(text.begin(), text.end(), puffer.begin(), ascii_klein);
    return puffer;
  }
  // Unpaired surrogates first become U+FFFD, as lossy decoding reads them.
  std::u16string_view quelle = text;
  std::u16string ersetzt;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool hoch = c >= 0xD800 && c <= 0xDBFF, tief = c >= 0xDC00 && c <= 0xDFFF;
    if (hoch && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (hoch || tief) {
      if (ersetzt.empty()) ersetzt = text;
      ersetzt[i] = 0xFFFD;
    }
  }
  if (!ersetzt.empty()) quelle = ersetzt;
  puffer.resize(std::max<size_t>(puffer.capacity(), quelle.size() + 8));
  for (;;) {
    UErrorCode fehler = U_ZERO_ERROR;
    int32_t laenge = u_strToLower(puffer.data(), int32_t(puffer.size()), quelle.data(), int32_t(quelle.size()),
                                  "", &fehler);
    if (fehler == U_BUFFER_OVERFLOW_ERROR) {
      puffer.resize(size_t(laenge));
      continue;
    }
    puffer.resize(U_SUCCESS(fehler) ? size_t(laenge) : 0);
    return puffer;
  }
}

std::string klein_schreiben(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string klein(text);
    for (char& c : klein)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return klein;
  }
  std::u16string puffer;
  return utf16_zu_text(klein_utf16(text_zu_utf16(text), puffer));
}

std::string_view leerraum_entfernen(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t anfang = 0, ende = int32_t(text.size());
  while (anfang < ende) {
    int32_t i = anfang;
    UChar32 c;
    U8_NEXT(s, i, ende, c);
    if (!ist_leerraum(c)) break;
    anfang = i;
  }
  while (ende > anfang) {
    int32_t i = ende;
    UChar32 c;
    U8_PREV(s, anfang, i, c);
    if (!ist_leerraum(c)) break;
    ende = i;
  }
  return text.substr(size_t(anfang), size_t(ende - anfang));
}

uint8_t datei_art_utf16(std::u16string_view name) {
  thread_local std::u16string puffer;
  return art_des_kleinen_namens(klein_utf16(name, puffer));
}

uint8_t datei_art(std::string_view name) { return datei_art_utf16(text_zu_utf16(name)); }

bool ist_installer(std::string_view klein_name) {
  return std::any_of(installer_woerter.begin(), installer_woerter.end(),
                     [&](std::string_view wort) { return klein_name.find(wort) != std::string_view::npos; });
}

std::string_view art_schluessel(uint8_t art) {
  static constexpr std::array<std::string_view, 9> schluessel = {
      "", "video", "bild", "musik", "archiv", "installation", "dokument", "programm", "sonst"};
  return art < schluessel.size() ? schluessel[art] : std::string_view();
}
