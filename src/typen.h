// File kinds by extension, and the text helpers the rules share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Kind codes 1 to 8; 0 for folders.
constexpr uint8_t ART_VIDEO = 1, ART_BILD = 2, ART_MUSIK = 3, ART_ARCHIV = 4, ART_INSTALLATION = 5, ART_DOKUMENT = 6,
                  ART_PROGRAMM = 7, ART_SONST = 8;

uint8_t datei_art(std::string_view name);
// The same rule for a name as stored in the tree (UTF-16, unpaired surrogates read as U+FFFD);
// ASCII names need no allocation.
uint8_t datei_art_utf16(std::u16string_view name);
bool ist_installer(std::string_view klein_name);
// "video", "bild", ... for codes 1 to 8; the empty text for any other code.
std::string_view art_schluessel(uint8_t art);

// Full Unicode lower-case mapping without locale tailoring.
std::string klein_schreiben(std::string_view text);
// The same for UTF-16 units, written into `puffer` (reused, so repeated calls need no
// allocation); returns a view of it.
std::u16string_view klein_utf16(std::u16string_view text, std::u16string& puffer);
// For rules that compare a lower-case name with ASCII words: an ASCII name comes back as it is
// (compare it through ascii_klein), any other name fully lower-cased into `puffer`.
std::u16string_view klein_fuer_vergleich(std::u16string_view name, std::u16string& puffer);
constexpr char16_t ascii_klein(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// UTF-8 text and UTF-16 units. Decoding is lossy: an unpaired surrogate, and each maximal
// ill-formed subsequence of UTF-8, becomes U+FFFD.
std::string utf16_zu_text(std::u16string_view units);
std::u16string text_zu_utf16(std::string_view text);

// An unsigned decimal number: optional "+", then ASCII digits only, no overflow.
std::optional<uint64_t> dezimalzahl(std::string_view text);

// The text without Unicode White_Space at both ends.
std::string_view leerraum_entfernen(std::string_view text);
