// SHDefExtractIconW: the icons of a program file. A Windows program keeps its icons as resources;
// ours keeps them the same way, as one icon file (the ICO format, images stored as 32-bit
// bitmaps) in the ELF section ".rsrc" of the program file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "internal.h"
#include "window_host.h"

namespace {

struct ElfHeader {
  unsigned char ident[16];
  uint16_t type, machine;
  uint32_t version;
  uint64_t entry, phoff, shoff;
  uint32_t flags;
  uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
struct ElfSection {
  uint32_t name, type;
  uint64_t flags, addr, offset, size;
  uint32_t link, info;
  uint64_t addralign, entsize;
};
static_assert(sizeof(ElfHeader) == 64 && sizeof(ElfSection) == 64);

bool read_at(int fd, uint64_t offset, void* out, size_t size) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The bytes of the section ".rsrc"; none when the file is no 64-bit ELF file or has no such
// section.
std::optional<std::string> resource_section(int fd) {
  ElfHeader header;
  if (!read_at(fd, 0, &header, sizeof header) || std::memcmp(header.ident, "\177ELF", 4) != 0 || header.ident[4] != 2 ||
      header.shentsize != sizeof(ElfSection) || header.shstrndx >= header.shnum)
    return std::nullopt;
  auto section = [&](unsigned index) -> std::optional<ElfSection> {
    ElfSection s;
    if (!read_at(fd, header.shoff + uint64_t{index} * sizeof s, &s, sizeof s)) return std::nullopt;
    return s;
  };
  auto names = section(header.shstrndx);
  if (!names || names->size > (1u << 20)) return std::nullopt;
  std::string name_table(names->size, '\0');
  if (!read_at(fd, names->offset, name_table.data(), name_table.size())) return std::nullopt;
  for (unsigned i = 0; i < header.shnum; ++i) {
    auto s = section(i);
    if (!s || s->name >= name_table.size() || std::strcmp(name_table.c_str() + s->name, ".rsrc") != 0) continue;
    if (s->size > (64u << 20)) return std::nullopt;
    std::string bytes(s->size, '\0');
    if (!read_at(fd, s->offset, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t le16(const std::string& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// The images of an icon file stored as 32-bit bitmaps, as RGBA.
std::vector<win32::IconImage> icon_images(const std::string& ico) {
  std::vector<win32::IconImage> images;
  if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1) return images;
  unsigned count = le16(ico, 4);
  for (unsigned i = 0; i < count; ++i) {
    size_t entry = 6 + 16 * size_t{i};
    if (entry + 16 > ico.size()) break;
    uint32_t size = le32(ico, entry + 8), offset = le32(ico, entry + 12);
    if (offset > ico.size() || size > ico.size() - offset || size < 40) continue;
    // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
    int32_t width = static_cast<int32_t>(le32(ico, offset + 4));
    int32_t height = static_cast<int32_t>(le32(ico, offset + 8)) / 2;
    if (le32(ico, offset) != 40 || le16(ico, offset + 14) != 32 || width <= 0 || width > 1024 || height != width)
      continue;
    size_t pixels = size_t(width) * size_t(height);
    if (40 + pixels * 4 > size) continue;
    win32::IconImage image{width, height, std::vector<uint8_t>(pixels * 4)};
    const auto* bgra = reinterpret_cast<const uint8_t*>(ico.data() + offset + 40);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = bgra + size_t(height - 1 - y) * size_t(width) * 4;  // rows from the bottom
      uint8_t* out = image.rgba.data() + size_t(y) * size_t(width) * 4;
      for (int x = 0; x < width; ++x) {
        out[4 * x] = row[4 * x + 2];
        out[4 * x + 1] = row[4 * x + 1];
        out[4 * x + 2] = row[4 * x];
        out[4 * x + 3] = row[4 * x + 3];
      }
    }
    images.push_back(std::move(image));
  }
  return images;
}

// The image at `size` pixels: the stored image of that size, else the smallest larger one (or the
// largest) averaged down or repeated up to the size.
win32::IconImage at_size(const std::vector<win32::IconImage>& images, int size) {
  const win32::IconImage* best = nullptr;
  for (const auto& image : images) {
    if (!best) best = &image;
    bool fits = image.width >= size, best_fits = best->width >= size;
    if ((fits && (!best_fits || image.width < best->width)) || (!fits && !best_fits && image.width > best->width))
      best = &image;
  }
  if (best->width == size) return *best;
  win32::IconImage out{size, size, std::vector<uint8_t>(size_t(size) * size * 4)};
  const int from = best->width;
  for (int y = 0; y < size; ++y) {
    int y0 = y * from / size, y1 = std::max(y0 + 1, (y + 1) * from / size);
    for (int x = 0; x < size; ++x) {
      int x0 = x * from / size, x1 = std::max(x0 + 1, (x + 1) * from / size);
      // Averaged with premultiplied alpha, so transparent pixels lend no colour.
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* p = best->rgba.data() + (size_t(sy) * from + sx) * 4;
          for (int c = 0; c < 3; ++c) sum[c] += uint64_t{p[c]} * p[3];
          sum[3] += p[3];
        }
      uint8_t* q = out.rgba.data() + (size_t(y) * size + x) * 4;
      uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
      for (int c = 0; c < 3; ++c) q[c] = sum[3] ? static_cast<uint8_t>(sum[c] / sum[3]) : 0;
      q[3] = static_cast<uint8_t>(sum[3] / n);
    }
  }
  return out;
}

}  // namespace

HRESULT SHDefExtractIconW(LPCWSTR pszIconFile, int iIndex, UINT /*uFlags*/, HICON* phiconLarge, HICON* phiconSmall,
                          UINT nIconSize) {
  if (phiconLarge) *phiconLarge = nullptr;
  if (phiconSmall) *phiconSmall = nullptr;
  if (!pszIconFile) return E_FAIL;
  auto path = win32::windows_to_linux_path(std::u16string_view(pszIconFile, win32::wide_length(pszIconFile)));
  if (!path) return E_FAIL;
  int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return E_FAIL;
  auto section = resource_section(fd);
  close(fd);
  // A program file holds one icon, number 0.
  if (!section || iIndex != 0) return S_FALSE;
  auto images = icon_images(*section);
  if (images.empty()) return S_FALSE;
  int large = nIconSize & 0xFFFF, small = nIconSize >> 16;
  if (large == 0) large = GetSystemMetricsForDpi(SM_CXICON, USER_DEFAULT_SCREEN_DPI);
  if (small == 0) small = GetSystemMetricsForDpi(SM_CXSMICON, USER_DEFAULT_SCREEN_DPI);
  if (phiconLarge) *phiconLarge = win32::create_icon(at_size(images, large));
  if (phiconSmall) *phiconSmall = win32::create_icon(at_size(images, small));
  return S_OK;
}
