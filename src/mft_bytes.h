// Little-endian values inside on-disk structures and files, read and written byte by byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

inline void le_schreiben(uint8_t* p, uint64_t wert, int bytes) {
  for (int k = 0; k < bytes; ++k) p[k] = uint8_t(wert >> (8 * k));
}

// The attribute records of a FILE record of `laenge` bytes, as far as they lie within its bytes
// in use: `tun(typ, attribut, laenge_des_attributs)` for each, up to the end marker.
template <typename Tun>
void attribute_durchgehen(const uint8_t* satz, size_t laenge, Tun tun) {
  if (laenge < 28) return;
  const uint64_t ende = std::min<uint64_t>(laenge, le32(satz + 24));
  uint64_t pos = le16(satz + 20);
  if (pos + 16 > ende) return;
  for (;;) {
    if (pos + 4 > laenge) return;
    const uint32_t typ = le32(satz + pos);
    if (typ == 0xFFFFFFFFu || pos + 8 > laenge) return;
    const uint64_t a = le32(satz + pos + 4);
    if (a < 16 || pos + a > ende) return;
    tun(typ, satz + pos, a);
    if (pos + a + 16 > ende) return;
    pos += a;
  }
}
