// The record table and the parser of FILE records.
#include <cstring>

#include "mft.h"
#include "mft_bytes.h"

MftTabelle mft_tabelle_neu(size_t anzahl) {
  MftTabelle tabelle;
  tabelle.saetze.resize(anzahl);
  tabelle.namenspool.reserve(16 * anzahl);
  return tabelle;
}

bool fixups_anwenden(uint8_t* satz, size_t laenge) {
  if (laenge < 48 || std::memcmp(satz, "FILE", 4) != 0) return false;
  const size_t versatz = le16(satz + 4);
  const size_t anzahl = le16(satz + 6);  // words, the sequence number included
  if (anzahl == 0 || versatz + 2 * anzahl > laenge) return false;
  const uint8_t* folge = satz + versatz;
  // The last word of every 512-byte stride holds the sequence number; the array keeps the
  // bytes that belong there.
  for (size_t k = 0; k + 1 < anzahl && k < laenge / 512; ++k) {
    uint8_t* ende = satz + 512 * k + 510;
    if (ende[0] != folge[0] || ende[1] != folge[1]) return false;
    ende[0] = folge[2 + 2 * k];
    ende[1] = folge[3 + 2 * k];
  }
  return true;
}

namespace {

constexpr uint32_t STANDARD_INFORMATION = 0x10, FILE_NAME = 0x30, DATA = 0x80, REPARSE_POINT = 0xC0;

// The value of a resident attribute of length `a` at `attr`, when it lies inside the attribute.
struct Wert {
  const uint8_t* daten = nullptr;
  uint64_t laenge = 0;
};
std::optional<Wert> resident_wert(const uint8_t* attr, uint64_t a) {
  if (attr[8] != 0 || a < 22) return std::nullopt;
  const uint64_t v = le32(attr + 16), o = le16(attr + 20);
  if (o + v > a) return std::nullopt;
  return Wert{attr + o, v};
}

void standard_information(MftSatz& satz, const uint8_t* attr, uint64_t a) {
  auto wert = resident_wert(attr, a);
  if (!wert) return;
  if (wert->laenge < 16) {
    satz.zeit = 0;
    satz.attribute = 0;
    return;
  }
  satz.zeit = le64(wert->daten + 8);
  satz.attribute = wert->laenge >= 36 ? le32(wert->daten + 32) : 0;
}

void datei_name(MftTabelle& tabelle, MftSatz& satz, const uint8_t* attr, uint64_t a) {
  auto wert = resident_wert(attr, a);
  if (!wert || wert->laenge < 66) return;
  const uint8_t raum = wert->daten[65];
  // The first name wins, except that a DOS-only name gives way to any other.
  const bool nehmen = satz.namensraum == MftSatz::KEIN_NAMENSRAUM || (satz.namensraum == 2 && raum != 2);
  if (!nehmen) return;
  const size_t n = wert->daten[64];
  if (66 + 2 * n > wert->laenge) return;
  const size_t anfang = tabelle.namenspool.size();
  // The record keeps a 32-bit offset; a pool beyond that takes no further names.
  if (anfang + n > UINT32_MAX) return;
  tabelle.namenspool.resize(anfang + n);
  for (size_t k = 0; k < n; ++k) tabelle.namenspool[anfang + k] = char16_t(le16(wert->daten + 66 + 2 * k));
  const uint64_t eltern = le64(wert->daten) & 0xFFFFFFFFFFFFull;
  satz.eltern = eltern < 0xFFFFFFFFull ? uint32_t(eltern) : 0xFFFFFFFFu;
  satz.name_start = uint32_t(anfang);
  satz.name_laenge = uint16_t(n);
  satz.namensraum = raum;
}

void daten(MftSatz& satz, const uint8_t* attr, uint64_t a) {
  if (attr[9] != 0) return;  // a named stream
  if (attr[8] == 0) {
    satz.groesse = a >= 20 ? le32(attr + 16) : 0;
    satz.belegt = 0;
    return;
  }
  // Only the first extent carries the sizes.
  if (a < 24 || le64(attr + 16) != 0) return;
  satz.groesse = a >= 56 ? le64(attr + 48) : 0;
  satz.belegt = a >= 48 ? le64(attr + 40) : 0;
  if (a >= 72 && (le16(attr + 12) & 0x8001)) satz.belegt = le64(attr + 64);  // compressed or sparse
}

void reparse_punkt(MftSatz& satz, const uint8_t* attr, uint64_t a) {
  auto wert = resident_wert(attr, a);
  if (!wert) return;
  satz.reparse_tag = wert->laenge >= 4 ? le32(wert->daten) : 0;
}

}  // namespace

void mft_satz_lesen(MftTabelle& tabelle, uint32_t nummer, const uint8_t* satz, size_t laenge) {
  if (laenge < 24) return;
  const uint16_t kopf_flags = le16(satz + 22);
  if (!(kopf_flags & 0x0001)) return;
  // An extension record names its base record; the reference keeps the base's sequence number
  // in its top 16 bits, so the extensions of record 0 ($MFT) have a reference that is not 0.
  const uint64_t basis = laenge >= 40 ? le64(satz + 32) : 0;
  const uint64_t ziel = basis != 0 ? basis & 0xFFFFFFFFFFFFull : nummer;
  if (ziel >= tabelle.saetze.size()) return;
  MftSatz& eintrag = tabelle.saetze[ziel];
  if (basis == 0) {
    eintrag.benutzt = true;
    eintrag.ist_ordner = (kopf_flags & 0x0002) != 0;
  }
  attribute_durchgehen(satz, laenge, [&](uint32_t typ, const uint8_t* attr, uint64_t a) {
    switch (typ) {
      case STANDARD_INFORMATION: standard_information(eintrag, attr, a); break;
      case FILE_NAME: datei_name(tabelle, eintrag, attr, a); break;
      case DATA: daten(eintrag, attr, a); break;
      case REPARSE_POINT: reparse_punkt(eintrag, attr, a); break;
      default: break;
    }
  });
}

void stapel_auswerten(std::mutex& sperre, MftTabelle& tabelle, size_t satzgroesse, std::vector<uint8_t>& puffer,
                      std::vector<uint32_t>& nummern) {
  std::lock_guard halten(sperre);
  for (size_t k = 0; k < nummern.size(); ++k)
    mft_satz_lesen(tabelle, nummern[k], puffer.data() + k * satzgroesse, satzgroesse);
  puffer.clear();
  nummern.clear();
}
