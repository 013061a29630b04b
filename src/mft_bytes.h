// Little-endian values inside on-disk structures and files, read and written byte by byte.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

inline void le_schreiben(uint8_t* p, uint64_t wert, int bytes) {
  for (int k = 0; k < bytes; ++k) p[k] = uint8_t(wert >> (8 * k));
}
