// The stand-in's NTFS driver side on real images: volume data and single FILE records.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "ntfs_bilder.h"
#include "testheim.h"
#include "testordner.h"
#include "win32.h"

namespace {

// Sends the two NTFS control codes, volume data and single FILE record, through DeviceIoControl to
// image files that stand in for drive N:, and compares the answers with what ntfsinfo and the
// record bytes say. A test first skips itself when images are unavailable, then sets up the drive
// through the MORVO_LAUFWERKE environment variable, and after that opens the volume. The volume
// data supplies the record size that reading a record needs, so that query comes first. The last
// two tests cover refusals and their error codes.
#define NTFS_BRAUCHT_BILDER() \
  if (auto grund = ntfs_grund_zum_auslassen()) GTEST_SKIP() << *grund

// Drive N: is `ordner` with `bild` as its raw volume for the length of a test.
struct RohesLaufwerk {
  RohesLaufwerk(const std::string& ordner, const std::string& bild) {
    setenv("MORVO_LAUFWERKE", testlaufwerke("N=" + ordner + "=" + bild).c_str(), 1);
  }
  // Puts back the plain drive list, not the value found before. Declared after the Testordner in
  // each test, the drive goes before its folder object does.
  ~RohesLaufwerk() { setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1); }
};

// Without a trailing backslash the path names the volume itself; with one it would name the root
// directory.
HANDLE oeffnen(DWORD flags = 0) {
  return CreateFileW(u"\\\\.\\N:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

NTFS_VOLUME_DATA_BUFFER volumendaten(HANDLE h) {
  NTFS_VOLUME_DATA_BUFFER daten{};
  DWORD n = 0;
  EXPECT_TRUE(DeviceIoControl(h, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &daten, sizeof daten, &n, nullptr));
  EXPECT_EQ(n, sizeof daten);
  return daten;
}

struct Satz {
  uint64_t nummer = 0;
  std::vector<uint8_t> bytes;
};
// `groesse` must be the volume's own record size, since the length checks and the copy rely on it.
// A refused call gives nullopt, with the reason left in GetLastError.
std::optional<Satz> satz(HANDLE h, uint64_t nummer, DWORD groesse) {
  NTFS_FILE_RECORD_INPUT_BUFFER ein{};
  ein.FileReferenceNumber.QuadPart = LONGLONG(nummer);
  // The record follows a 12-byte header (8 for the reference, 4 for the length), while the padded
  // struct takes 16. For 1024-byte records the buffer has 1040 bytes and 1036 are returned.
  std::vector<uint8_t> aus(groesse + 16);
  DWORD n = 0;
  if (!DeviceIoControl(h, FSCTL_GET_NTFS_FILE_RECORD, &ein, sizeof ein, aus.data(), DWORD(aus.size()), &n, nullptr))
    return std::nullopt;
  auto* kopf = reinterpret_cast<NTFS_FILE_RECORD_OUTPUT_BUFFER*>(aus.data());
  EXPECT_EQ(kopf->FileRecordLength, groesse);
  EXPECT_EQ(n, 12 + groesse);
  // The low 48 bits are the record number, the upper 16 a sequence number: 0x0005000000000005
  // gives 5.
  return Satz{uint64_t(kopf->FileReferenceNumber.QuadPart) & 0xFFFFFFFFFFFFull,
              std::vector<uint8_t>(aus.begin() + 12, aus.begin() + 12 + groesse)};
}

// Compares raw UTF-16 bytes, so case matters and the name may start at any byte offset.
bool enthaelt_name(const std::vector<uint8_t>& bytes, std::u16string_view name) {
  std::string_view roh(reinterpret_cast<const char*>(name.data()), name.size() * 2);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(roh) !=
         std::string_view::npos;
}

// Takes the number after the first colon, so "MFT Record Size: 1024" gives 1024; with no matching
// line the result is 0.
uint64_t ntfsinfo_wert(const std::string& bild, const std::string& schluessel) {
  std::string aus = ntfs_befehl(bild, "ntfsinfo -m '" + bild + "' 2>/dev/null | grep '" + schluessel + "'");
  auto stelle = aus.find(':');
  return stelle == std::string::npos ? 0 : std::stoull(aus.substr(stelle + 1));
}

class NtfsVolumen : public testing::TestWithParam<NtfsArt> {};

TEST_P(NtfsVolumen, VolumendatenWieDasDateisystemSieBeschreibt) {
  NTFS_BRAUCHT_BILDER();
  std::string bild = ntfs_bild(GetParam());
  Testordner ordner;
  RohesLaufwerk laufwerk(ordner.pfad(), bild);
  for (DWORD flags : {0u, unsigned(FILE_FLAG_NO_BUFFERING)}) {
    HANDLE h = oeffnen(flags);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    NTFS_VOLUME_DATA_BUFFER d = volumendaten(h);
    EXPECT_EQ(d.BytesPerCluster, GetParam().cluster);
    EXPECT_EQ(d.BytesPerSector, GetParam().sektor);
    EXPECT_EQ(d.BytesPerFileRecordSegment, ntfsinfo_wert(bild, "MFT Record Size"));
    EXPECT_EQ(uint64_t(d.TotalClusters.QuadPart), ntfsinfo_wert(bild, "Volume Size in Clusters"));
    EXPECT_EQ(uint64_t(d.MftStartLcn.QuadPart), ntfsinfo_wert(bild, "LCN of Data Attribute for FILE_MFT"));
    EXPECT_EQ(d.MftValidDataLength.QuadPart % d.BytesPerFileRecordSegment, 0);
    EXPECT_GT(d.FreeClusters.QuadPart, 0);
    EXPECT_LT(d.FreeClusters.QuadPart, d.TotalClusters.QuadPart);
    CloseHandle(h);
  }
}

TEST_P(NtfsVolumen, SaetzeMitFixupsUndDemNaechstenBenutztenDarunter) {
  NTFS_BRAUCHT_BILDER();
  std::string bild = ntfs_bild(GetParam());
  Testordner ordner;
  RohesLaufwerk laufwerk(ordner.pfad(), bild);
  HANDLE h = oeffnen();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const DWORD groesse = volumendaten(h).BytesPerFileRecordSegment;
  const uint64_t anzahl = uint64_t(volumendaten(h).MftValidDataLength.QuadPart) / groesse;

  // Record 5 is the root directory on NTFS and in use, so the answer must be exactly this record.
  auto wurzel = satz(h, 5, groesse);
  ASSERT_TRUE(wurzel);
  EXPECT_EQ(wurzel->nummer, 5u);
  EXPECT_EQ(std::memcmp(wurzel->bytes.data(), "FILE", 4), 0);
  EXPECT_TRUE(wurzel->bytes[22] & 0x2) << "the root is a directory";
  // The update sequence is applied: no 512-byte stride still ends with the sequence number.
  const uint16_t usa = uint16_t(wurzel->bytes[4] | wurzel->bytes[5] << 8);
  // Entry 0 of the array is the sequence number, entry k the true last two bytes of stride k. With
  // 1024-byte records, offset 510 is compared with usa + 2 and 1022 with usa + 4.
  for (size_t k = 1; k * 512 <= groesse; ++k)
    EXPECT_EQ(std::memcmp(&wurzel->bytes[k * 512 - 2], &wurzel->bytes[usa + 2 * k], 2), 0);

  auto datei = ntfs_satznummer(bild, "/daten/resident.txt");
  ASSERT_TRUE(datei);
  auto gefunden = satz(h, *datei, groesse);
  ASSERT_TRUE(gefunden);
  EXPECT_EQ(gefunden->nummer, *datei);
  EXPECT_TRUE(enthaelt_name(gefunden->bytes, u"resident.txt"));

  // Every answer is in use and never above the number asked; beyond the end comes the last.
  uint64_t gesehen = 0;
  // Walks downwards, skipping unused records: if 30 is free and 29 in use, asking for 30 gives 29
  // and the next question is 28. Stopping at record 0 keeps the unsigned `e` from wrapping.
  for (uint64_t e = anzahl - 1;;) {
    auto s = satz(h, e, groesse);
    ASSERT_TRUE(s);
    ASSERT_LE(s->nummer, e);
    EXPECT_TRUE(s->bytes[22] & 0x1);
    ++gesehen;
    if (s->nummer == 0) break;
    e = s->nummer - 1;
  }
  // Without this count, answers that jumped straight to record 0 would pass the loop.
  EXPECT_GT(gesehen, 2000u);
  auto letzter = satz(h, uint64_t(1) << 40, groesse);
  ASSERT_TRUE(letzter);
  EXPECT_LT(letzter->nummer, anzahl);
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Bilder, NtfsVolumen, testing::Values(NTFS_REICH, NTFS_C512, NTFS_C64K, NTFS_R4K),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NtfsVolumenFehler, AndereVolumenUndHandlesWieWindows) {
  NTFS_BRAUCHT_BILDER();
  Testordner ordner;
  std::string leer = ordner.datei("leer.img", 1 << 20);
  RohesLaufwerk laufwerk(ordner.pfad(), leer);
  // Opening succeeds even without NTFS on the volume; only the query is refused.
  HANDLE h = oeffnen();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  NTFS_VOLUME_DATA_BUFFER d{};
  DWORD n = 0;
  EXPECT_FALSE(DeviceIoControl(h, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &d, sizeof d, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(h);

  // A file handle is no volume handle.
  std::u16string pfad = windows_pfad(leer);
  HANDLE datei = CreateFileW(pfad.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(datei, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeviceIoControl(datei, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &d, sizeof d, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(datei);
  // The closed handle gets a different error from the open one of the wrong kind.
  EXPECT_FALSE(DeviceIoControl(datei, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &d, sizeof d, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(NtfsVolumenFehler, ZuKleinerPuffer) {
  NTFS_BRAUCHT_BILDER();
  std::string bild = ntfs_bild(NTFS_REICH);
  Testordner ordner;
  RohesLaufwerk laufwerk(ordner.pfad(), bild);
  HANDLE h = oeffnen();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  NTFS_FILE_RECORD_INPUT_BUFFER ein{};
  // Room for the header but not for a record.
  std::vector<uint8_t> aus(100);
  DWORD n = 0;
  EXPECT_FALSE(
      DeviceIoControl(h, FSCTL_GET_NTFS_FILE_RECORD, &ein, sizeof ein, aus.data(), DWORD(aus.size()), &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  NTFS_VOLUME_DATA_BUFFER d{};
  // The size passed counts, not that of `d`, which is large enough.
  EXPECT_FALSE(DeviceIoControl(h, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &d, 64, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  CloseHandle(h);
}

}  // namespace
