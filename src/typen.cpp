// File kinds by extension, and the Unicode text helpers the tree's rules share.
#include "typen.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace {

struct ArtListe {
  uint8_t art;
  std::vector<std::string_view> endungen;
};

// The extension lists in the order they are tested. "exe" is decided before the lists are
// looked at: an installation when the name looks like an installer, else a program.
const ArtListe art_listen[] = {
    {ART_VIDEO,
     {"mp4", "mkv", "mov", "avi", "wmv", "m4v", "flv", "mpg", "mts", "vob", "3gp", "ogv", "f4v", "mxf", "ts", "webm",
      "mpeg", "m2ts", "rmvb"}},
    {ART_BILD,
     {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif", "jxl", "raw", "cr2", "cr3",
      "nef", "arw",  "dng", "orf", "rw2", "raf", "psd",  "psb",  "kra",  "xcf",  "svg",  "ico", "exr", "hdr", "tga"}},
    {ART_MUSIK,
     {"mp3", "wav", "flac", "aac", "ogg", "opus", "m4a", "wma", "aiff", "aif", "alac", "mid", "midi", "ape", "wv",
      "dsf"}},
    {ART_INSTALLATION, {"msi", "msix", "msixbundle", "appx", "appxbundle", "msp", "msu", "apk", "xapk"}},
    {ART_ARCHIV, {"zip", "rar", "7z",  "tar",  "gz",   "tgz", "bz2", "xz",  "zst", "lz4", "lzma", "cab",
                  "iso", "img", "vhd", "vhdx", "vmdk", "wim", "esd", "dmg", "bin", "cue", "nrg"}},
    {ART_DOKUMENT, {"pdf", "doc", "docx", "xls",  "xlsx", "xlsm",  "ppt",     "pptx", "odt", "ods", "odp", "txt",
                    "rtf", "md",  "csv",  "epub", "mobi", "pages", "numbers", "key",  "one", "xps", "djvu"}},
    {ART_PROGRAMM,
     {"exe", "dll", "sys", "ocx", "drv", "com", "scr", "cpl", "efi", "pak", "pck", "ucas", "utoc", "vpk", "bsa", "ba2",
      "forge"}},
};

constexpr std::array<std::string_view, 9> installer_woerter = {
    "setup",      "install",   "redist", "vc_redist", "vcredist", "dotnet-", "windowsdesktop-runtime",
    "-installer", "_installer"};

constexpr size_t MAX_ENDUNG = 12;  // longer extensions are "sonst" without a list test

// An ASCII extension of at most MAX_ENDUNG bytes, lower-cased and packed with its length: two
// keys are equal exactly when length and bytes are.
struct Schluessel {
  uint64_t vorn = 0, hinten = 0;
  bool operator==(const Schluessel&) const = default;
};

template <typename Einheit>
constexpr Schluessel packen(std::basic_string_view<Einheit> endung) {
  Schluessel s;
  s.vorn = uint64_t(endung.size()) << 56;
  for (size_t i = 0; i < endung.size(); ++i) {
    uint64_t byte = uint8_t(ascii_klein(char16_t(endung[i])));
    if (i < 7)
      s.vorn |= byte << (8 * (6 - i));
    else
      s.hinten |= byte << (8 * (7 - (i - 7)));
  }
  return s;
}

// All listed extensions in one open-addressing hash table. An extension in two lists keeps the
// kind of the list tested first.
class EndungsTabelle {
 public:
  EndungsTabelle() {
    for (const ArtListe& liste : art_listen)
      for (std::string_view e : liste.endungen) {
        size_t i = platz(packen(e));
        if (plaetze_[i].schluessel.vorn == 0) plaetze_[i] = {packen(e), liste.art};
      }
  }
  uint8_t art(const Schluessel& schluessel) const {
    const Platz& p = plaetze_[platz(schluessel)];
    return p.schluessel.vorn != 0 ? p.art : ART_SONST;
  }

 private:
  struct Platz {
    Schluessel schluessel;  // vorn == 0 (length 0) marks a free slot
    uint8_t art = 0;
  };
  static constexpr size_t GROESSE = 512;
  // The slot that holds the key, or the free slot where it would go.
  size_t platz(const Schluessel& s) const {
    size_t i = size_t(((s.vorn ^ (s.hinten * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull) >> 55);
    while (plaetze_[i].schluessel.vorn != 0 && !(plaetze_[i].schluessel == s)) i = (i + 1) % GROESSE;
    return i;
  }
  std::array<Platz, GROESSE> plaetze_{};
};

uint8_t art_der_endung(const Schluessel& schluessel) {
  static const EndungsTabelle tabelle;
  return tabelle.art(schluessel);
}

bool ist_ascii(std::u16string_view text) {
  char16_t oder = 0;
  for (char16_t c : text) oder |= c;
  return oder < 0x80;
}

// Substring search of a lower-case ASCII word in UTF-16 units, ASCII letters compared without
// case. UTF-8 encodes ASCII as itself and no other character with an ASCII byte, so on a
// lower-case name this equals the byte search in its UTF-8 text.
bool enthaelt_wort(std::u16string_view text, std::string_view wort) {
  if (wort.size() > text.size()) return false;
  for (size_t i = 0; i + wort.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < wort.size() && ascii_klein(text[i + j]) == char16_t(static_cast<unsigned char>(wort[j]))) ++j;
    if (j == wort.size()) return true;
  }
  return false;
}

bool ist_leerraum(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

constexpr UChar32 ERSATZ = 0xFFFD;
// ICU counts in int32_t: longer texts are converted in pieces of at most this many units.
constexpr size_t ICU_STUECK = size_t(1) << 28;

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
  for (size_t i = 0; i < text.size();) {
    const size_t stelle = i;
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (U_IS_SURROGATE(c)) {
      if (ersetzt.empty()) ersetzt = text;
      ersetzt[stelle] = ERSATZ;
    }
  }
  if (!ersetzt.empty()) quelle = ersetzt;
  puffer.resize(std::max<size_t>(puffer.capacity(), quelle.size() + 8));
  for (;;) {
    UErrorCode fehler = U_ZERO_ERROR;
    int32_t laenge =
        u_strToLower(puffer.data(), int32_t(puffer.size()), quelle.data(), int32_t(quelle.size()), "", &fehler);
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

std::optional<uint64_t> dezimalzahl(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  const char* ende = text.data() + text.size();
  uint64_t zahl = 0;
  auto [stelle, fehler] = std::from_chars(text.data(), ende, zahl);
  if (fehler != std::errc() || stelle != ende) return std::nullopt;
  return zahl;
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

std::u16string_view klein_fuer_vergleich(std::u16string_view name, std::u16string& puffer) {
  return ist_ascii(name) ? name : klein_utf16(name, puffer);
}

// Full lower-casing maps character by character (its one context rule, final sigma, only
// chooses between two non-ASCII letters), never makes or removes a dot and never shortens a
// text in UTF-16 units. So the last dot of the lower-case name is the last dot of the name, an
// extension of more than MAX_ENDUNG units stays longer than MAX_ENDUNG bytes, and the extension
// can be lower-cased on its own; only the installer test of an exe needs the whole name.
uint8_t datei_art_utf16(std::u16string_view name) {
  const size_t suche_ab = name.size() > MAX_ENDUNG + 1 ? name.size() - (MAX_ENDUNG + 1) : 0;
  const size_t punkt = name.substr(suche_ab).rfind(u'.');
  if (punkt == std::u16string_view::npos) return ART_SONST;  // no dot, or a longer extension
  std::u16string_view endung = name.substr(suche_ab + punkt + 1);
  thread_local std::u16string puffer;
  if (!ist_ascii(endung)) {
    endung = klein_utf16(endung, puffer);
    // Listed extensions are ASCII; the length of any other one only decides between two ways
    // of saying "sonst".
    if (!ist_ascii(endung)) return ART_SONST;
  }
  if (endung.empty() || endung.size() > MAX_ENDUNG) return ART_SONST;
  const Schluessel schluessel = packen(endung);
  constexpr Schluessel exe = packen(std::string_view("exe"));
  if (schluessel == exe) {
    std::u16string_view klein = klein_fuer_vergleich(name, puffer);
    for (std::string_view wort : installer_woerter)
      if (enthaelt_wort(klein, wort)) return ART_INSTALLATION;
    return ART_PROGRAMM;
  }
  return art_der_endung(schluessel);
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

// Both conversions measure first, so that the text takes no more room than it needs (short ones
// stay within the string itself).
std::string utf16_zu_text(std::u16string_view units) {
  if (ist_ascii(units)) return std::string(units.begin(), units.end());
  std::string text;
  while (!units.empty()) {
    size_t stueck = std::min(units.size(), ICU_STUECK);
    if (stueck < units.size() && U16_IS_LEAD(units[stueck - 1])) --stueck;
    int32_t laenge = 0;
    UErrorCode fehler = U_ZERO_ERROR;
    u_strToUTF8WithSub(nullptr, 0, &laenge, units.data(), int32_t(stueck), ERSATZ, nullptr, &fehler);
    const size_t alt = text.size();
    text.resize(alt + size_t(laenge));
    fehler = U_ZERO_ERROR;
    u_strToUTF8WithSub(text.data() + alt, laenge, nullptr, units.data(), int32_t(stueck), ERSATZ, nullptr, &fehler);
    units.remove_prefix(stueck);
  }
  return text;
}

std::u16string text_zu_utf16(std::string_view text) {
  std::u16string units;
  while (!text.empty()) {
    size_t stueck = std::min(text.size(), ICU_STUECK);
    while (stueck < text.size() && stueck > 1 && U8_IS_TRAIL(uint8_t(text[stueck]))) --stueck;
    int32_t laenge = 0;
    UErrorCode fehler = U_ZERO_ERROR;
    u_strFromUTF8WithSub(nullptr, 0, &laenge, text.data(), int32_t(stueck), ERSATZ, nullptr, &fehler);
    const size_t alt = units.size();
    units.resize(alt + size_t(laenge));
    fehler = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data() + alt, laenge, nullptr, text.data(), int32_t(stueck), ERSATZ, nullptr, &fehler);
    text.remove_prefix(stueck);
  }
  return units;
}
