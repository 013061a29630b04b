// The helper's files: the result file with the whole record table, the progress text, and the
// names of the files beside the result.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>

#include "mft.h"
#include "mft_bytes.h"
#include "typen.h"

namespace {

// The result file holds a 24-byte header (8 magic bytes, then the record count and the count of
// name units, 64 bits each), 44 bytes per record, and 2 bytes per UTF-16 unit of the name pool.
// The writer and the reader below repeat the same offsets, so a change of layout must be made in
// both.
constexpr char MAGIE[] = "MORVOMF1";
constexpr size_t KOPF = 24, SATZ = 44;

}  // namespace

// Only a dot after the first character of the last path part starts an extension: "x.bin" with
// "stand" gives "x.stand", while ".bin" gives ".bin.stand", and a dot in a folder name is left
// alone.
std::u16string andere_endung(std::u16string_view pfad, std::u16string_view endung) {
  const size_t trenner = pfad.find_last_of(u"\\/");
  const size_t anfang = trenner == std::u16string::npos ? 0 : trenner + 1;
  size_t punkt = pfad.rfind(u'.');
  if (punkt == std::u16string::npos || punkt <= anfang) punkt = pfad.size();  // no extension
  return std::u16string(pfad.substr(0, punkt)) + u"." + std::u16string(endung);
}

// The full size is reserved up front, so the running pointer stays inside: 2 records and 5 name
// units take 24 + 88 + 10 = 122 bytes.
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
  // The order of these checks keeps the arithmetic from wrapping: n is bounded before the
  // multiplication, and the sums are compared by subtraction. The exact length match then ties n
  // and p to bytes really present before anything is allocated for them.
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
    if (z[11] & ~3u) return std::nullopt;  // a flag the helper never writes
    s.benutzt = z[11] & 1;
    s.ist_ordner = z[11] & 2;
    s.groesse = le64(z + 12);
    s.belegt = le64(z + 20);
    s.zeit = le64(z + 28);
    s.attribute = le32(z + 36);
    s.reparse_tag = le32(z + 40);
    // Added in 64 bits, since start plus length could wrap in 32. A record without a namespace may
    // carry any range, because the tree builder drops it before looking at its name.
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

// Words that dezimalzahl turns down are skipped, not reported, so the result is the next number
// anywhere further on, or none at the end of the text.
std::optional<uint64_t> naechste_zahl(Zerlegung& z) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(z.text.data());
  const int32_t laenge = int32_t(std::min<size_t>(z.text.size(), INT32_MAX));
  // A malformed byte sequence yields a negative c and counts as part of a word.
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
    // Moved on before the word is parsed, so a rejected word is not met again.
    z.position = size_t(i);
    if (auto zahl = dezimalzahl(z.text.substr(size_t(anfang), size_t(i - anfang)))) return zahl;
  }
}

// Takes the "read total" text of stand_schreiber, such as "4096 8192"; anything after the second
// number is ignored.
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
