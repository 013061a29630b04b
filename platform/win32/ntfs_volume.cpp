// The NTFS driver's answers on a raw volume: the volume data from the boot sector and $MFT, and
// single FILE records located through the data runs of $MFT and its bitmap.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "internal.h"

namespace win32 {

namespace {

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return uint32_t(get16(p)) | uint32_t(get16(p + 2)) << 16; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

struct extent {
  uint64_t vcn = 0;
  uint64_t lcn = 0;  // UINT64_MAX for a sparse extent
  uint64_t length = 0;
};

struct volume_error {
  DWORD code;
};

// Reads exactly `length` bytes at `offset`. A descriptor opened with O_DIRECT takes only aligned
// transfers, so those go through an aligned bounce buffer.
void read_exact(int fd, uint64_t offset, size_t length, uint8_t* out) {
  const bool direct = (fcntl(fd, F_GETFL) & O_DIRECT) != 0;
  constexpr uint64_t align = 4096;
  uint64_t start = direct ? offset / align * align : offset;
  size_t span = direct ? size_t((offset + length + align - 1) / align * align - start) : length;
  std::unique_ptr<uint8_t, decltype(&std::free)> bounce(nullptr, &std::free);
  uint8_t* target = out;
  if (direct) {
    void* memory = nullptr;
    if (posix_memalign(&memory, align, span) != 0) throw volume_error{ERROR_NOT_ENOUGH_MEMORY};
    bounce.reset(static_cast<uint8_t*>(memory));
    target = bounce.get();
  }
  size_t done = 0;
  while (done < span) {
    ssize_t n = pread(fd, target + done, span - done, off_t(start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw volume_error{error_from_errno(errno)};
    if (n == 0) break;
    done += size_t(n);
  }
  if (done < offset - start + length) throw volume_error{ERROR_HANDLE_EOF};
  if (direct) std::memcpy(out, target + (offset - start), length);
}

// The update sequence of a multi-sector structure: the last word of every 512 bytes holds the
// sequence number and is put back from the array.
bool apply_update_sequence(uint8_t* record, size_t size) {
  const size_t offset = get16(record + 4), count = get16(record + 6);
  if (count == 0 || offset + 2 * count > size || (count - 1) * 512 > size) return false;
  for (size_t k = 1; k < count; ++k) {
    uint8_t* end = record + 512 * k - 2;
    if (std::memcmp(end, record + offset, 2) != 0) return false;
    std::memcpy(end, record + offset + 2 * k, 2);
  }
  return true;
}

// Data runs of a non-resident attribute (mapping pairs), starting at `vcn`.
std::vector<extent> decode_runs(const uint8_t* pairs, size_t size, uint64_t vcn) {
  std::vector<extent> runs;
  int64_t lcn = 0;
  size_t at = 0;
  while (at < size && pairs[at] != 0) {
    const unsigned length_size = pairs[at] & 0x0F, offset_size = pairs[at] >> 4;
    if (length_size == 0 || length_size > 8 || offset_size > 8 || at + 1 + length_size + offset_size > size) break;
    uint64_t length = 0;
    for (unsigned k = 0; k < length_size; ++k) length |= uint64_t(pairs[at + 1 + k]) << (8 * k);
    if (offset_size == 0) {
      runs.push_back({vcn, UINT64_MAX, length});
    } else {
      uint64_t delta = 0;
      for (unsigned k = 0; k < offset_size; ++k) delta |= uint64_t(pairs[at + 1 + length_size + k]) << (8 * k);
      if (offset_size < 8 && (delta >> (8 * offset_size - 1)) & 1) delta |= ~uint64_t(0) << (8 * offset_size);
      lcn += int64_t(delta);
      runs.push_back({vcn, uint64_t(lcn), length});
    }
    vcn += length;
    at += 1 + length_size + offset_size;
  }
  return runs;
}

// One attribute of a FILE record, as the driver sees it.
struct attribute {
  uint32_t type = 0;
  bool named = false;
  bool resident = false;
  const uint8_t* value = nullptr;  // resident value
  uint32_t value_length = 0;
  uint64_t lowest_vcn = 0;
  uint64_t data_size = 0;
  uint64_t initialized_size = 0;
  std::vector<extent> runs;
};

std::vector<attribute> attributes_of(const uint8_t* record, size_t size) {
  std::vector<attribute> found;
  size_t used = std::min<size_t>(get32(record + 24), size);
  size_t at = get16(record + 20);
  while (at + 16 <= used) {
    const uint8_t* a = record + at;
    const uint32_t type = get32(a), length = get32(a + 4);
    if (type == 0xFFFFFFFFu || length < 16 || at + length > used) break;
    attribute item;
    item.type = type;
    item.named = a[9] != 0;
    item.resident = a[8] == 0;
    if (item.resident && length >= 24) {
      const uint32_t value_length = get32(a + 16), value_offset = get16(a + 20);
      if (value_offset + uint64_t(value_length) <= length) {
        item.value = a + value_offset;
        item.value_length = value_length;
      }
    } else if (!item.resident && length >= 64) {
      item.lowest_vcn = get64(a + 16);
      item.data_size = get64(a + 48);
      item.initialized_size = get64(a + 56);
      const uint16_t pairs = get16(a + 32);
      if (pairs < length) item.runs = decode_runs(a + pairs, length - pairs, item.lowest_vcn);
    }
    found.push_back(std::move(item));
    at += length;
  }
  return found;
}

}  // namespace

struct ntfs_volume {
  int fd = -1;
  uint32_t sector_size = 0;
  uint32_t cluster_size = 0;
  uint32_t record_size = 0;
  uint64_t sectors = 0;
  uint64_t serial = 0;
  uint64_t mft_lcn = 0;
  uint64_t mirror_lcn = 0;
  uint64_t mft_valid_length = 0;
  mutable std::once_flag free_counted;
  mutable uint64_t free_clusters = 0;
  std::vector<extent> mft_runs;  // ordered by VCN
  std::vector<uint8_t> mft_bitmap;

  uint64_t clusters() const { return sectors * sector_size / cluster_size; }
  uint64_t records() const { return mft_valid_length / record_size; }

  // Bytes of a non-resident stream, through its runs; sparse parts read as zeros.
  void read_stream(const std::vector<extent>& runs, uint64_t offset, size_t length, uint8_t* out) const {
    while (length > 0) {
      const uint64_t vcn = offset / cluster_size;
      auto run = std::find_if(runs.begin(), runs.end(),
                              [vcn](const extent& e) { return vcn >= e.vcn && vcn < e.vcn + e.length; });
      if (run == runs.end()) throw volume_error{ERROR_DISK_CORRUPT};
      const uint64_t in_run = offset - run->vcn * cluster_size;
      const size_t piece = size_t(std::min<uint64_t>(length, run->length * cluster_size - in_run));
      if (run->lcn == UINT64_MAX)
        std::memset(out, 0, piece);
      else
        read_exact(fd, run->lcn * cluster_size + in_run, piece, out);
      offset += piece;
      out += piece;
      length -= piece;
    }
  }

  // FILE record `number` with its update sequence applied; false when it is no valid record.
  bool read_record(uint64_t number, uint8_t* out) const {
    read_stream(mft_runs, number * record_size, record_size, out);
    return std::memcmp(out, "FILE", 4) == 0 && apply_update_sequence(out, record_size);
  }

  std::vector<uint8_t> stream_of(const attribute& a) const {
    if (a.resident) return std::vector<uint8_t>(a.value, a.value + a.value_length);
    std::vector<uint8_t> data(size_t(a.data_size));
    read_stream(a.runs, 0, data.size(), data.data());
    return data;
  }

  void load() {
    uint8_t boot[512];
    read_exact(fd, 0, sizeof boot, boot);
    if (std::memcmp(boot + 3, "NTFS    ", 8) != 0 || get16(boot + 510) != 0xAA55)
      throw volume_error{ERROR_INVALID_FUNCTION};
    sector_size = get16(boot + 0x0B);
    const uint8_t per_cluster = boot[0x0D];
    const uint64_t sectors_per_cluster = per_cluster <= 0x80 ? per_cluster : uint64_t(1) << (256 - per_cluster);
    cluster_size = uint32_t(sector_size * sectors_per_cluster);
    const int8_t per_record = int8_t(boot[0x40]);
    record_size = per_record > 0 ? uint32_t(per_record) * cluster_size : uint32_t(1) << -per_record;
    sectors = get64(boot + 0x28);
    mft_lcn = get64(boot + 0x30);
    mirror_lcn = get64(boot + 0x38);
    serial = get64(boot + 0x48);
    if (sector_size < 256 || cluster_size == 0 || record_size < 256 || record_size > 65536)
      throw volume_error{ERROR_UNRECOGNIZED_VOLUME};

    // $MFT's own record lies at the start of the MFT; its data may continue in records that
    // the attribute list names, which lie in the part of the MFT already known.
    std::vector<uint8_t> record(record_size);
    read_exact(fd, mft_lcn * cluster_size, record_size, record.data());
    if (std::memcmp(record.data(), "FILE", 4) != 0 || !apply_update_sequence(record.data(), record_size))
      throw volume_error{ERROR_DISK_CORRUPT};
    std::vector<attribute> own = attributes_of(record.data(), record_size);
    std::vector<attribute> data, bitmap;
    const attribute* list = nullptr;
    for (const attribute& a : own) {
      if (a.type == 0x20) list = &a;
      if (a.type == 0x80 && !a.named && !a.resident) data.push_back(a);
      if (a.type == 0xB0 && !a.named) bitmap.push_back(a);
    }
    if (data.empty()) throw volume_error{ERROR_DISK_CORRUPT};
    mft_runs = data.front().runs;
    mft_valid_length = data.front().initialized_size;
    if (list) {
      mft_runs.clear();
      for (const attribute& a : data) mft_runs.insert(mft_runs.end(), a.runs.begin(), a.runs.end());
      const std::vector<uint8_t> entries = stream_of(*list);
      std::vector<uint64_t> seen{0};
      std::vector<uint8_t> other(record_size);
      for (size_t at = 0; at + 26 <= entries.size();) {
        const uint8_t* e = entries.data() + at;
        const uint32_t type = get32(e);
        const uint16_t length = get16(e + 4);
        const uint64_t segment = get64(e + 16) & 0xFFFFFFFFFFFFull;
        if ((type == 0x80 || type == 0xB0) && e[6] == 0 && std::find(seen.begin(), seen.end(), segment) == seen.end()) {
          seen.push_back(segment);
          if (read_record(segment, other.data())) {
            for (attribute& a : attributes_of(other.data(), record_size)) {
              if (a.named || a.resident) continue;
              if (a.type == 0x80) mft_runs.insert(mft_runs.end(), a.runs.begin(), a.runs.end());
              if (a.type == 0xB0) bitmap.push_back(std::move(a));
            }
          }
        }
        if (length == 0) break;
        at += length;
      }
      std::sort(mft_runs.begin(), mft_runs.end(), [](const extent& a, const extent& b) { return a.vcn < b.vcn; });
    }
    // The bitmap's runs may be spread over several records too; its first extent has the size.
    std::sort(bitmap.begin(), bitmap.end(),
              [](const attribute& a, const attribute& b) { return a.lowest_vcn < b.lowest_vcn; });
    if (!bitmap.empty()) {
      attribute whole = bitmap.front();
      for (size_t k = 1; k < bitmap.size(); ++k)
        whole.runs.insert(whole.runs.end(), bitmap[k].runs.begin(), bitmap[k].runs.end());
      try {
        mft_bitmap = stream_of(whole);
      } catch (const volume_error&) {
        mft_bitmap.clear();  // the record headers decide alone
      }
    }
  }

  // Free clusters from the volume bitmap ($Bitmap, record 6), counted on the first request.
  uint64_t free() const {
    std::call_once(free_counted, [this] {
      try {
        count_free_clusters();
      } catch (const volume_error&) {
      }
    });
    return free_clusters;
  }

  void count_free_clusters() const {
    std::vector<uint8_t> record(record_size);
    if (!read_record(6, record.data())) return;
    for (const attribute& a : attributes_of(record.data(), record_size)) {
      if (a.type != 0x80 || a.named) continue;
      const std::vector<uint8_t> bits = stream_of(a);
      const uint64_t total = clusters();
      uint64_t used = 0;
      for (uint64_t c = 0; c < total && c / 8 < bits.size(); ++c) used += (bits[c / 8] >> (c % 8)) & 1;
      free_clusters = total - used;
      return;
    }
  }

  bool in_use(uint64_t number) const {
    if (mft_bitmap.empty()) return true;  // the record header decides
    return number / 8 < mft_bitmap.size() && (mft_bitmap[number / 8] >> (number % 8)) & 1;
  }
};

namespace {

std::shared_ptr<const ntfs_volume> volume_of(file_object& file) {
  std::lock_guard lock(file.ntfs_lock);
  if (!file.ntfs) {
    auto volume = std::make_shared<ntfs_volume>();
    volume->fd = file.fd;
    volume->load();
    file.ntfs = std::move(volume);
  }
  return file.ntfs;
}

void volume_data(const ntfs_volume& v, NTFS_VOLUME_DATA_BUFFER& out) {
  out = {};
  out.VolumeSerialNumber.QuadPart = LONGLONG(v.serial);
  out.NumberSectors.QuadPart = LONGLONG(v.sectors);
  out.TotalClusters.QuadPart = LONGLONG(v.clusters());
  out.FreeClusters.QuadPart = LONGLONG(v.free());
  out.BytesPerSector = v.sector_size;
  out.BytesPerCluster = v.cluster_size;
  out.BytesPerFileRecordSegment = v.record_size;
  out.ClustersPerFileRecordSegment = v.record_size / v.cluster_size;
  out.MftValidDataLength.QuadPart = LONGLONG(v.mft_valid_length);
  out.MftStartLcn.QuadPart = LONGLONG(v.mft_lcn);
  out.Mft2StartLcn.QuadPart = LONGLONG(v.mirror_lcn);
  // The driver keeps its MFT zone in memory only; the volume does not record it.
  const uint64_t after_first_run = v.mft_runs.empty() ? v.mft_lcn : v.mft_runs.front().lcn + v.mft_runs.front().length;
  out.MftZoneStart.QuadPart = LONGLONG(after_first_run);
  out.MftZoneEnd.QuadPart = LONGLONG(after_first_run);
}

// The in-use record with the largest number not above `asked`.
DWORD file_record(const ntfs_volume& v, uint64_t asked, NTFS_FILE_RECORD_OUTPUT_BUFFER* out, DWORD out_size,
                  DWORD& returned) {
  const DWORD needed = DWORD(offsetof(NTFS_FILE_RECORD_OUTPUT_BUFFER, FileRecordBuffer) + v.record_size);
  if (out_size < needed) return ERROR_INSUFFICIENT_BUFFER;
  if (v.records() == 0) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> record(v.record_size);
  for (uint64_t number = std::min(asked, v.records() - 1);; --number) {
    // Whole bytes of the bitmap that mark nothing in use are skipped at once.
    while (!v.mft_bitmap.empty() && number >= 8 && number % 8 == 7 && number / 8 < v.mft_bitmap.size() &&
           v.mft_bitmap[number / 8] == 0)
      number -= 8;
    if (v.in_use(number) && v.read_record(number, record.data()) && (get16(record.data() + 22) & 1)) {
      out->FileReferenceNumber.QuadPart = LONGLONG(number | uint64_t(get16(record.data() + 16)) << 48);
      out->FileRecordLength = v.record_size;
      std::memcpy(out->FileRecordBuffer, record.data(), v.record_size);
      returned = needed;
      return ERROR_SUCCESS;
    }
    if (number == 0) return ERROR_FILE_NOT_FOUND;
  }
}

}  // namespace

}  // namespace win32

using namespace win32;

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED /*lpOverlapped*/) {
  file_object* file = handle_as<file_object>(hDevice);
  if (file == nullptr) return FALSE;
  DWORD returned = 0;
  DWORD error = ERROR_SUCCESS;
  try {
    if (dwIoControlCode != FSCTL_GET_NTFS_VOLUME_DATA && dwIoControlCode != FSCTL_GET_NTFS_FILE_RECORD)
      throw volume_error{ERROR_INVALID_FUNCTION};
    if (!file->raw_volume) throw volume_error{ERROR_INVALID_FUNCTION};
    auto volume = volume_of(*file);
    if (dwIoControlCode == FSCTL_GET_NTFS_VOLUME_DATA) {
      if (lpOutBuffer == nullptr || nOutBufferSize < sizeof(NTFS_VOLUME_DATA_BUFFER))
        throw volume_error{ERROR_INSUFFICIENT_BUFFER};
      NTFS_VOLUME_DATA_BUFFER data;
      volume_data(*volume, data);
      std::memcpy(lpOutBuffer, &data, sizeof data);
      returned = sizeof data;
    } else {
      if (lpInBuffer == nullptr || nInBufferSize < sizeof(NTFS_FILE_RECORD_INPUT_BUFFER) || lpOutBuffer == nullptr)
        throw volume_error{ERROR_INVALID_PARAMETER};
      NTFS_FILE_RECORD_INPUT_BUFFER in;
      std::memcpy(&in, lpInBuffer, sizeof in);
      const uint64_t asked = uint64_t(in.FileReferenceNumber.QuadPart) & 0xFFFFFFFFFFFFull;
      error = file_record(*volume, asked, static_cast<NTFS_FILE_RECORD_OUTPUT_BUFFER*>(lpOutBuffer), nOutBufferSize,
                          returned);
    }
  } catch (const volume_error& failure) {
    error = failure.code;
  }
  if (lpBytesReturned) *lpBytesReturned = returned;
  SetLastError(error);
  return error == ERROR_SUCCESS;
}
