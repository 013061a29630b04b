// The stand-in's drives and volumes on this machine.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "internal.h"
#include "ntfs_bilder.h"
#include "testordner.h"
#include "win32.h"

namespace {

// Returns the volume label and hands the file system name back through `dateisystem`. When the
// query fails it returns "<error>" and leaves `dateisystem` as it was; an empty label is a valid
// result and so stays distinct from a failure.
std::string etikett(LPCWSTR wurzel, std::string* dateisystem) {
  WCHAR name[261] = {}, system[64] = {};
  if (!GetVolumeInformationW(wurzel, name, 261, nullptr, nullptr, nullptr, system, 64)) return "<error>";
  *dateisystem = win32::wide_to_utf8(system);
  return win32::wide_to_utf8(name);
}

TEST(LogischeLaufwerke, CIstDasWurzeldateisystem) {
  unsetenv("MORVO_LAUFWERKE");
  // Bit 0 stands for A:, so C: is bit 2, value 4.
  EXPECT_TRUE(GetLogicalDrives() & (1u << ('C' - 'A')));
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_FIXED);
  // The root counts with or without its backslash; a folder below it is no root, even one that
  // exists.
  EXPECT_EQ(GetDriveTypeW(u"C:"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeW(u"C:\\etc"), DRIVE_NO_ROOT_DIR);

  ULARGE_INTEGER frei_nutzer{}, gesamt{}, frei{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &frei_nutzer, &gesamt, &frei));
  struct statvfs st {};
  statvfs("/", &st);
  // statvfs counts blocks in units of f_frsize, not f_bsize; the cast makes the product 64 bits
  // wide.
  EXPECT_EQ(gesamt.QuadPart, uint64_t(st.f_blocks) * st.f_frsize);
  // Other processes may write between the two queries, so free space may differ by 512 MB; the
  // total has to match exactly.
  EXPECT_NEAR(double(frei.QuadPart), double(uint64_t(st.f_bfree) * st.f_frsize), 512e6);
  EXPECT_LE(frei_nutzer.QuadPart, frei.QuadPart);
  // Unlike the drive type, free space can be asked for a folder below the root, and unwanted
  // results may be null.
  EXPECT_TRUE(GetDiskFreeSpaceExW(u"C:\\tmp", nullptr, &gesamt, nullptr));
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"C:\\gibt\\es\\nicht", nullptr, &gesamt, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // What blkid says of the root device, when it can be read.
  std::string erwartet = befehl_ausgabe("blkid -o value -s TYPE \"$(findmnt -n -o SOURCE /)\" 2>/dev/null");
  std::string dateisystem;
  etikett(u"C:\\", &dateisystem);
  if (!erwartet.empty()) {
    // Drops the newline that ends the command's output; the check above keeps this from running on
    // an empty string.
    erwartet.pop_back();
    for (char& c : erwartet) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(dateisystem, erwartet == "NTFS" ? "NTFS" : erwartet);
  }
  EXPECT_FALSE(GetVolumeInformationW(u"C:\\etc\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_ROOT);
}

TEST(LogischeLaufwerke, VariableGibtGenauDieGenanntenLaufwerke) {
  Testordner t;
  std::string a = t.ordner("a");
  setenv("MORVO_LAUFWERKE", ("Y=" + a + ";E=" + t.unter("fehlt") + ";M=/dev/shm").c_str(), 1);
  // E: has its bit although its folder is missing: being named is enough. The sum is 16 (E) + 4096
  // (M) + 16777216 (Y).
  EXPECT_EQ(GetLogicalDrives(), (1u << ('E' - 'A')) | (1u << ('M' - 'A')) | (1u << ('Y' - 'A')));
  EXPECT_EQ(GetDriveTypeW(u"Y:\\"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeW(u"E:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeW(u"M:\\"), DRIVE_RAMDISK);
  // The variable replaces the usual drives, so even C: is gone when it isn't named.
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"E:\\", nullptr, nullptr, nullptr));
  std::string dateisystem;
  EXPECT_EQ(etikett(u"M:\\", &dateisystem), "");
  EXPECT_EQ(dateisystem, "TMPFS");
  // The environment belongs to the whole process, so the list would otherwise reach later tests.
  unsetenv("MORVO_LAUFWERKE");
}

// A labelled ext4 image mounted through a loop device becomes the next drive letter.
TEST(LogischeLaufwerke, EingehaengtesVolumenWirdLaufwerkMitSeinerBezeichnung) {
  if (!ist_root()) GTEST_SKIP() << "mounting needs root";
  unsetenv("MORVO_LAUFWERKE");
  Testordner t;
  std::string abbild = t.unter("vol.img");
  std::string punkt = t.ordner("mnt mit\\leer\tzeichen");  // the mount table escapes these
  if (std::system(("truncate -s 8M " + abbild + " && mkfs.ext4 -q -L MorvoTest " + abbild).c_str()) != 0 ||
      std::system(("mount -o loop " + abbild + " '" + punkt + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no loop device to mount an image";
  // Read after the mount, whatever the name suggests: the new letter's bit must already be set
  // here.
  DWORD vorher = GetLogicalDrives();
  std::u16string buchstabe = win32::linux_to_windows_path(punkt).substr(0, 3);
  std::string dateisystem;
  std::string name = etikett(buchstabe.c_str(), &dateisystem);
  UINT art = GetDriveTypeW(buchstabe.c_str());
  ULARGE_INTEGER gesamt{};
  bool groesse = GetDiskFreeSpaceExW(buchstabe.c_str(), nullptr, &gesamt, nullptr);
  // Everything that needs the mounted volume is collected above; the checks then work on saved
  // values, with the image already unmounted.
  std::system(("umount '" + punkt + "'").c_str());
  EXPECT_NE(buchstabe, u"C:\\");
  EXPECT_TRUE(vorher & (1u << (buchstabe[0] - u'A')));
  EXPECT_EQ(name, "MorvoTest");
  EXPECT_EQ(dateisystem, "EXT4");
  EXPECT_EQ(art, DRIVE_FIXED);
  EXPECT_TRUE(groesse);
  // The file system's own structures take part of the 8 MiB image, so the total is only bounded:
  // above 4 MiB, at most 8 MiB.
  EXPECT_GT(gesamt.QuadPart, 4u << 20);
  EXPECT_LE(gesamt.QuadPart, 8u << 20);
  // Unmounted, the folder lies on drive C: again.
  EXPECT_EQ(win32::linux_to_windows_path(punkt).substr(0, 3), u"C:\\");
}

// ntfs-3g mounts an image file as type "fuse", which the mount table's library takes for a pseudo
// file system; the image is a drive all the same, and \\.\L: opens the image.
TEST(LogischeLaufwerke, Ntfs3gAbbildWirdEinLaufwerk) {
  if (auto grund = ntfs_grund_zum_auslassen()) GTEST_SKIP() << *grund;
  unsetenv("MORVO_LAUFWERKE");
  std::string bild = ntfs_bild(NTFS_C512);
  NtfsEinhaengung mnt(bild);
  ASSERT_TRUE(mnt.ok());
  GetLogicalDrives();
  const win32::drive_mapping* laufwerk = nullptr;
  // `laufwerk` will point into this table, so the handle is kept in a variable until the last
  // check.
  auto laufwerke = win32::drive_map();
  for (const auto& drive : *laufwerke)
    if (drive.folder == mnt.pfad()) laufwerk = &drive;
  ASSERT_NE(laufwerk, nullptr);
  // The drive table keeps the mount table's type, while the volume query below reports NTFS for
  // the same drive.
  EXPECT_EQ(laufwerk->mount.fs_type, "fuse");
  EXPECT_EQ(laufwerk->raw_volume, bild);
  std::u16string wurzel{static_cast<char16_t>(laufwerk->letter), u':', u'\\'};
  std::string dateisystem;
  etikett(wurzel.c_str(), &dateisystem);
  EXPECT_EQ(dateisystem, "NTFS");
  EXPECT_EQ(GetDriveTypeW(wurzel.c_str()), DRIVE_FIXED);
}

TEST(LogischeLaufwerke, PseudoUndRamDateisystemeSindKeineLaufwerke) {
  if (!ist_root()) GTEST_SKIP() << "mounting needs root";
  unsetenv("MORVO_LAUFWERKE");
  Testordner t;
  std::string punkt = t.ordner("ram");
  ASSERT_EQ(mount("morvo-test", punkt.c_str(), "tmpfs", 0, "size=1m"), 0);
  GetLogicalDrives();
  bool laufwerk = false;
  for (const auto& drive : *win32::drive_map()) laufwerk |= drive.folder == punkt;
  // Has to be translated while the tmpfs is still mounted; afterwards the folder would lie on C:
  // anyway and the check would prove nothing.
  std::u16string pfad = win32::linux_to_windows_path(punkt);
  umount(punkt.c_str());
  EXPECT_FALSE(laufwerk);
  EXPECT_EQ(pfad.substr(0, 3), u"C:\\");
}

}  // namespace
