// Reading open files, moving the file pointer and the identity of an open file, on real files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testordner.h"
#include "win32.h"

namespace {

HANDLE oeffnen(const std::string& pfad, DWORD zugriff = GENERIC_READ, DWORD flags = 0) {
  return CreateFileW(windows_pfad(pfad).c_str(), zugriff, 7, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::string lesen(HANDLE h, DWORD anzahl, BOOL* ok) {
  std::string puffer(anzahl, '\0');
  DWORD gelesen = 12345;
  *ok = ReadFile(h, puffer.data(), anzahl, &gelesen, nullptr);
  puffer.resize(gelesen);
  return puffer;
}

TEST(ReadFile, LiestAbDemDateizeigerBisZumEnde) {
  Testordner ordner;
  std::string pfad = ordner.datei("d", 10);  // "xxxxxxxxxx"
  HANDLE h = oeffnen(pfad);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BOOL ok;
  EXPECT_EQ(lesen(h, 4, &ok), "xxxx");
  EXPECT_TRUE(ok);
  EXPECT_EQ(lesen(h, 100, &ok).size(), 6u);  // the rest, in one call
  EXPECT_EQ(lesen(h, 100, &ok).size(), 0u);  // end of file: success with nothing read
  EXPECT_TRUE(ok);

  LARGE_INTEGER ab, neu;
  ab.QuadPart = 8;
  ASSERT_TRUE(SetFilePointerEx(h, ab, &neu, FILE_BEGIN));
  EXPECT_EQ(neu.QuadPart, 8);
  EXPECT_EQ(lesen(h, 100, &ok).size(), 2u);
  ab.QuadPart = -3;
  ASSERT_TRUE(SetFilePointerEx(h, ab, &neu, FILE_END));
  EXPECT_EQ(neu.QuadPart, 7);
  ab.QuadPart = 100;  // beyond the end is allowed; reading there gives nothing
  ASSERT_TRUE(SetFilePointerEx(h, ab, nullptr, FILE_CURRENT));
  EXPECT_EQ(lesen(h, 5, &ok).size(), 0u);
  ab.QuadPart = -1;
  EXPECT_FALSE(SetFilePointerEx(h, ab, nullptr, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  ab.QuadPart = 0;
  EXPECT_FALSE(SetFilePointerEx(h, ab, nullptr, 7));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  OVERLAPPED an{};
  an.Offset = 9;
  std::string puffer(5, '\0');
  DWORD gelesen = 0;
  EXPECT_TRUE(ReadFile(h, puffer.data(), 5, &gelesen, &an));
  EXPECT_EQ(gelesen, 1u);
  EXPECT_TRUE(CloseHandle(h));
}

TEST(ReadFile, FehlerWieUnterWindows) {
  Testordner ordner;
  std::string pfad = ordner.datei("d", 10);
  BOOL ok;
  // Attributes only: no read access.
  HANDLE nur_attribute = oeffnen(pfad, FILE_READ_ATTRIBUTES);
  ASSERT_NE(nur_attribute, INVALID_HANDLE_VALUE);
  lesen(nur_attribute, 4, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(nur_attribute);
  HANDLE ordner_handle = oeffnen(ordner.pfad(), GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(ordner_handle, INVALID_HANDLE_VALUE);
  lesen(ordner_handle, 4, &ok);
  EXPECT_FALSE(ok);
  CloseHandle(ordner_handle);
  HANDLE h = oeffnen(pfad);
  CloseHandle(h);
  lesen(h, 4, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  BY_HANDLE_FILE_INFORMATION info;
  EXPECT_FALSE(GetFileInformationByHandle(h, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GetFileInformationByHandle, HartlinksTeilenVolumeUndIndex) {
  Testordner ordner;
  std::string a = ordner.datei("a", 70000);
  std::string b = ordner.unter("b");
  ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
  std::string c = ordner.datei(".c", 3);
  BY_HANDLE_FILE_INFORMATION ia, ib, ic;
  for (auto [pfad, info] : {std::pair{a, &ia}, std::pair{b, &ib}, std::pair{c, &ic}}) {
    HANDLE h = oeffnen(pfad);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileInformationByHandle(h, info));
    CloseHandle(h);
  }
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ((uint64_t(ia.nFileIndexHigh) << 32) | ia.nFileIndexLow, uint64_t(st.st_ino));
  EXPECT_EQ(ia.nFileIndexLow, ib.nFileIndexLow);
  EXPECT_EQ(ia.nFileIndexHigh, ib.nFileIndexHigh);
  EXPECT_EQ(ia.dwVolumeSerialNumber, ib.dwVolumeSerialNumber);
  EXPECT_EQ(ia.dwVolumeSerialNumber, ic.dwVolumeSerialNumber);
  EXPECT_NE(ia.nFileIndexLow, ic.nFileIndexLow);
  EXPECT_EQ(ia.nNumberOfLinks, 2u);
  EXPECT_EQ(ia.nFileSizeLow, 70000u);
  EXPECT_EQ(ia.nFileSizeHigh, 0u);
  EXPECT_EQ(ia.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ic.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
  uint64_t zeit = (uint64_t(ia.ftLastWriteTime.dwHighDateTime) << 32) | ia.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(zeit / 10000000u, uint64_t(st.st_mtim.tv_sec) + 11644473600u);
}

}  // namespace
