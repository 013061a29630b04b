// The stand-in's files, listings and paths, on real folders.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "einhaengen.h"
#include "internal.h"
#include "testordner.h"
#include "win32.h"

namespace {

struct Eintrag {
  std::u16string name;
  DWORD attribute = 0;
  DWORD tag = 0;
  uint64_t groesse = 0, belegt = 0, zeit = 0, id = 0;
};

// Lists a folder through the layer with a buffer of `puffer_groesse` bytes.
std::map<std::u16string, Eintrag> auflisten(const std::u16string& pfad, DWORD puffer_groesse, DWORD* fehler) {
  std::map<std::u16string, Eintrag> eintraege;
  HANDLE h = CreateFileW(pfad.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *fehler = GetLastError();
    return eintraege;
  }
  std::vector<uint64_t> puffer(puffer_groesse / 8 + 1);
  while (GetFileInformationByHandleEx(h, FileIdBothDirectoryInfo, puffer.data(), puffer_groesse)) {
    auto* bytes = reinterpret_cast<unsigned char*>(puffer.data());
    for (size_t at = 0;;) {
      auto* info = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(bytes + at);
      EXPECT_EQ(at % 8, 0u);
      Eintrag e;
      e.name.assign(info->FileName, info->FileNameLength / 2);
      e.attribute = info->FileAttributes;
      e.tag = info->EaSize;
      e.groesse = info->EndOfFile.QuadPart;
      e.belegt = info->AllocationSize.QuadPart;
      e.zeit = info->LastWriteTime.QuadPart;
      e.id = info->FileId.QuadPart;
      EXPECT_FALSE(eintraege.count(e.name)) << "twice: " << win32::wide_to_utf8(e.name);
      eintraege[e.name] = e;
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  *fehler = GetLastError();
  EXPECT_TRUE(CloseHandle(h));
  return eintraege;
}

ino_t inode(const std::string& pfad) {
  struct stat st {};
  lstat(pfad.c_str(), &st);
  return st.st_ino;
}

TEST(Auflisten, MeldetJedeArtVonEintragWieWindows) {
  Testordner t;
  t.datei("datei", 5000);
  t.datei(".versteckt", 1);
  t.ordner("unter");
  symlink("datei", t.unter("zu_datei").c_str());
  symlink("unter", t.unter("zu_ordner").c_str());
  symlink("nirgends", t.unter("kaputt").c_str());
  mkfifo(t.unter("rohr").c_str(), 0644);
  link(t.unter("datei").c_str(), t.unter("zweitname").c_str());

  DWORD fehler = 0;
  auto liste = auflisten(windows_pfad(t.pfad()), 128 * 1024, &fehler);
  EXPECT_EQ(fehler, ERROR_NO_MORE_FILES);
  ASSERT_EQ(liste.size(), 10u);  // with "." and ".."
  EXPECT_TRUE(liste.count(u".") && liste.count(u".."));

  const Eintrag& datei = liste[u"datei"];
  EXPECT_EQ(datei.attribute, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(datei.groesse, 5000u);
  EXPECT_GE(datei.belegt, 4096u);
  EXPECT_EQ(datei.id, inode(t.unter("datei")));
  EXPECT_EQ(liste[u"zweitname"].id, datei.id);
  struct stat st {};
  stat(t.unter("datei").c_str(), &st);
  EXPECT_EQ(datei.zeit, 116444736000000000ull + uint64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100);

  EXPECT_EQ(liste[u".versteckt"].attribute, FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(liste[u"unter"].attribute, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(liste[u"unter"].groesse, 0u);
  EXPECT_EQ(liste[u"zu_datei"].attribute, FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(liste[u"zu_datei"].tag, IO_REPARSE_TAG_SYMLINK);
  EXPECT_EQ(liste[u"zu_datei"].groesse, 0u);
  EXPECT_EQ(liste[u"zu_ordner"].attribute, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(liste[u"zu_ordner"].tag, IO_REPARSE_TAG_SYMLINK);
  EXPECT_EQ(liste[u"kaputt"].attribute, FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(liste[u"rohr"].attribute, FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(liste[u"datei"].tag, 0u);
}

TEST(Auflisten, KleinePufferMachenWeiterWoDerVorigeAufrufAufhoerte) {
  Testordner t;
  std::vector<std::u16string> namen;
  for (int i = 0; i < 300; ++i) {
    std::string name = "datei-" + std::to_string(i) + std::string(i % 40, 'n');
    t.datei(name);
    namen.push_back(win32::utf8_to_wide(name));
  }
  for (DWORD puffer : {200u, 333u, 1000u, 131072u}) {
    DWORD fehler = 0;
    auto liste = auflisten(windows_pfad(t.pfad()), puffer, &fehler);
    EXPECT_EQ(fehler, ERROR_NO_MORE_FILES);
    EXPECT_EQ(liste.size(), namen.size() + 2) << "buffer " << puffer;
    for (const auto& name : namen) EXPECT_TRUE(liste.count(name));
  }
}

TEST(Auflisten, LehntZuKleinePufferUndHandlesOhneOrdnerAb) {
  Testordner t;
  t.datei(std::string(200, 'l'));
  std::u16string ordner = windows_pfad(t.pfad());
  HANDLE h =
      CreateFileW(ordner.c_str(), FILE_READ_DATA, 7, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<uint64_t> puffer(64);
  EXPECT_FALSE(GetFileInformationByHandleEx(h, FileIdBothDirectoryInfo, puffer.data(), 100));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // "." and ".." fit into 160 bytes, the long name does not fit at all.
  int aufrufe = 0;
  while (GetFileInformationByHandleEx(h, FileIdBothDirectoryInfo, puffer.data(), 160)) ++aufrufe;
  EXPECT_GE(aufrufe, 1);
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  CloseHandle(h);

  std::u16string datei = windows_pfad(t.datei("x", 3));
  h = CreateFileW(datei.c_str(), FILE_READ_DATA, 7, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(GetFileInformationByHandleEx(h, FileIdBothDirectoryInfo, puffer.data(), 512));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(h);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Auflisten, EingehaengtesDateisystemIstEinEinhaengepunkt) {
  if (!ist_root()) GTEST_SKIP() << "mounting a tmpfs needs root";
  Testordner t;
  std::string punkt = t.ordner("eingehaengt");
  ASSERT_EQ(mount("morvo-test", punkt.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  DWORD fehler = 0;
  auto liste = auflisten(windows_pfad(t.pfad()), 4096, &fehler);
  umount(punkt.c_str());
  EXPECT_EQ(liste[u"eingehaengt"].attribute, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(liste[u"eingehaengt"].tag, IO_REPARSE_TAG_MOUNT_POINT);
}

TEST(Namen, JederLinuxNameWirdAufgelistetUndOeffnetSeineDatei) {
  Testordner t;
  const std::string namen[] = {"kaputt-\xff\xfe-bytes", "mit\\backslash", "mit\357\201\234backslash", "\xc3\xa4rger",
                               std::string(255, 'z'),   "halb-\xe2\x82",  "um 10:30 <*?> \"|\x01\""};
  for (const auto& name : namen) t.datei(name, name.size());
  DWORD fehler = 0;
  auto liste = auflisten(windows_pfad(t.pfad()), 131072, &fehler);
  for (const auto& name : namen) {
    std::u16string breit = win32::name_to_wide(name);
    ASSERT_TRUE(liste.count(breit)) << name;
    EXPECT_EQ(win32::name_from_wide(breit), name);
    EXPECT_EQ(liste[breit].groesse, name.size());
    // The listed name opens the very file.
    std::u16string pfad = windows_pfad(t.pfad()) + u"\\" + breit;
    HANDLE h = CreateFileW(pfad.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
    CloseHandle(h);
  }
  EXPECT_EQ(win32::name_to_wide("a\\b"), u"a\uF05Cb");
  EXPECT_EQ(win32::name_to_wide("\xff"), u"\xDCFF");
}

TEST(Pfade, LaengerAlsLinuxAufEinmalNimmt) {
  Testordner t;
  // 30 levels of 200-byte names: the full path is far beyond PATH_MAX.
  std::string name(200, 'd');
  int fd = open(t.pfad().c_str(), O_PATH | O_DIRECTORY);
  std::u16string pfad = u"\\\\?\\" + windows_pfad(t.pfad());
  std::string linux_pfad = t.pfad();
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY);
    close(fd);
    fd = next;
    pfad += u"\\" + win32::utf8_to_wide(name);
    linux_pfad += "/" + name;
  }
  int datei = openat(fd, "tief", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(datei, "12345", 5), 5);
  close(datei);
  close(fd);
  ASSERT_GT(linux_pfad.size(), 6000u);

  EXPECT_EQ(GetFileAttributesW(pfad.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  DWORD fehler = 0;
  auto liste = auflisten(pfad, 4096, &fehler);
  EXPECT_EQ(liste[u"tief"].groesse, 5u);
  WIN32_FILE_ATTRIBUTE_DATA daten{};
  EXPECT_TRUE(GetFileAttributesExW((pfad + u"\\tief").c_str(), GetFileExInfoStandard, &daten));
  EXPECT_EQ(daten.nFileSizeLow, 5u);
  HANDLE h = CreateFileW((pfad + u"\\neu").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesW((pfad + u"\\fehlt\\x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A chain of 4,000 folders walked down as a scan walks it. Each level costs the kernel one name,
// since the walk of a long path starts from the folder the walk before it reached; opened from
// the root every time, the kernel's share grew with the square of the depth. Moving or replacing
// a folder on the way is still seen.
TEST(Pfade, TiefeKetteKostetDenKernelEinenSchrittJeEbene) {
  Testordner t;
  constexpr int TIEFE = 4000;
  auto name = [](int i) { return "stufe" + std::to_string(10000 + i); };
  int fd = open(t.pfad().c_str(), O_PATH | O_DIRECTORY);
  for (int i = 0; i < TIEFE; ++i) {
    ASSERT_EQ(mkdirat(fd, name(i).c_str(), 0755), 0);
    int next = openat(fd, name(i).c_str(), O_PATH | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  close(fd);

  const std::u16string wurzel = u"\\\\?\\" + windows_pfad(t.pfad());
  std::u16string pfad = wurzel;
  const uint64_t vorher = win32::names_walked;
  for (int i = 0; i < TIEFE; ++i) {
    pfad += u"\\" + win32::utf8_to_wide(name(i));
    DWORD fehler = 0;
    auto liste = auflisten(pfad, 4096, &fehler);
    ASSERT_EQ(fehler, DWORD(ERROR_NO_MORE_FILES)) << i;
    if (i + 1 < TIEFE) {
      ASSERT_TRUE(liste.count(win32::utf8_to_wide(name(i + 1)))) << i;
    }
  }
  // Each name of the chain is handed to the kernel once: the first long path is walked from the
  // root, every later one from the held folder above it.
  const auto ueber = uint64_t(std::count(t.pfad().begin(), t.pfad().end(), '/'));
  EXPECT_LE(win32::names_walked - vorher, ueber + TIEFE);

  // A folder on the way moved through the layer: the old path leads nowhere, the new one on.
  const std::u16string halb = wurzel + u"\\" + win32::utf8_to_wide(name(0));
  ASSERT_TRUE(MoveFileExW(halb.c_str(), (wurzel + u"\\weg").c_str(), 0));
  EXPECT_EQ(GetFileAttributesW(pfad.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((wurzel + u"\\weg" + pfad.substr(halb.size())).c_str()), FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(MoveFileExW((wurzel + u"\\weg").c_str(), halb.c_str(), 0));
  // The last two folders removed and made anew: the path names the new ones.
  std::string linux_pfad = t.pfad() + win32::wide_to_utf8(pfad.substr(wurzel.size()));
  std::replace(linux_pfad.begin(), linux_pfad.end(), '\\', '/');
  const std::string eltern_pfad = linux_pfad.substr(0, linux_pfad.rfind('/'));
  auto grosseltern = win32::reach(eltern_pfad);
  ASSERT_TRUE(grosseltern);
  const std::string eltern = grosseltern->rest, kind = name(TIEFE - 1);
  int e = openat(grosseltern->folder, eltern.c_str(), O_PATH | O_DIRECTORY);
  ASSERT_EQ(unlinkat(e, kind.c_str(), AT_REMOVEDIR), 0);
  close(e);
  ASSERT_EQ(unlinkat(grosseltern->folder, eltern.c_str(), AT_REMOVEDIR), 0);
  ASSERT_EQ(mkdirat(grosseltern->folder, eltern.c_str(), 0755), 0);
  e = openat(grosseltern->folder, eltern.c_str(), O_PATH | O_DIRECTORY);
  ASSERT_EQ(mkdirat(e, kind.c_str(), 0755), 0);
  ASSERT_EQ(mknodat(e, (kind + "/neu").c_str(), S_IFREG | 0644, 0), 0);
  close(e);
  DWORD fehler = 0;
  EXPECT_TRUE(auflisten(pfad, 4096, &fehler).count(u"neu"));
}

// A long path through a link that another process points elsewhere between two walks: the second
// walk follows the link as it is now.
TEST(Pfade, LangerPfadUeberEinenVerweisFolgtIhmWieErJetztIst) {
  Testordner t;
  std::string kette;
  for (int i = 0; i < 20; ++i) kette += "/" + std::string(250, static_cast<char>('a' + i));
  for (const char* ziel : {"eins", "zwei"}) {
    int fd = open(t.ordner(ziel).c_str(), O_PATH | O_DIRECTORY);
    for (int i = 0; i < 20; ++i) {
      const std::string name(250, static_cast<char>('a' + i));
      ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
      int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    ASSERT_EQ(mknodat(fd, ziel, S_IFREG | 0644, 0), 0);
    close(fd);
  }
  ASSERT_EQ(symlink("eins", t.unter("zeiger").c_str()), 0);
  const std::u16string pfad = windows_pfad(t.unter("zeiger")) + win32::utf8_to_wide(kette);
  DWORD fehler = 0;
  EXPECT_TRUE(auflisten(pfad, 4096, &fehler).count(u"eins"));
  ASSERT_EQ(std::system(("ln -sfn zwei '" + t.unter("zeiger") + "'").c_str()), 0);
  auto liste = auflisten(pfad, 4096, &fehler);
  EXPECT_TRUE(liste.count(u"zwei"));
  EXPECT_FALSE(liste.count(u"eins"));
}

// Mounts raise no inotify event. Once a folder on the way of a long path is mounted over, or
// unmounted again, a walk reaches the folder at the path as it is now, although the walk before
// it held folders below that one.
TEST(Pfade, LangerPfadFuehrtDurchEinhaengungenAufDemWegWieSieJetztSind) {
  if (!ist_root()) GTEST_SKIP() << "a bind mount needs root";
  std::vector<std::string> namen(25);
  for (size_t i = 0; i < namen.size(); ++i) namen[i].assign(200, static_cast<char>('a' + i));
  using Namen = std::vector<std::u16string>;
  for (bool zuerst_eingehaengt : {false, true}) {
    SCOPED_TRACE(zuerst_eingehaengt ? "unmounted after the first walk" : "mounted after the first walk");
    Testordner t;
    kette_anlegen(t.ordner("echt"), namen, {{"nur_echt", 0}});
    kette_anlegen(t.ordner("darueber"), {namen.begin() + 3, namen.end()}, {{"nur_darueber", 0}});
    std::u16string pfad = u"\\\\?\\" + windows_pfad(t.unter("echt"));
    for (const std::string& name : namen) pfad += u"\\" + win32::utf8_to_wide(name);
    auto liste = [&pfad] {
      DWORD fehler = 0;
      Namen gefunden;
      for (const auto& [name, eintrag] : auflisten(pfad, 4096, &fehler))
        if (name != u"." && name != u"..") gefunden.push_back(name);
      return gefunden;
    };
    std::optional<Einhaengung> bindung;
    auto einhaengen = [&] {
      bindung.emplace(t.unter("darueber"), t.unter("echt/" + namen[0] + "/" + namen[1] + "/" + namen[2]));
      ASSERT_TRUE(bindung->ok());
    };

    if (zuerst_eingehaengt) einhaengen();
    ASSERT_EQ(liste(), zuerst_eingehaengt ? Namen{u"nur_darueber"} : Namen{u"nur_echt"});
    if (zuerst_eingehaengt)
      bindung.reset();
    else
      einhaengen();
    EXPECT_EQ(liste(), zuerst_eingehaengt ? Namen{u"nur_echt"} : Namen{u"nur_darueber"});
  }
}

TEST(Pfade, WindowsPfadeUeberDieLaufwerkskarte) {
  setenv("MORVO_LAUFWERKE", "T=/tmp/x;u=/srv/y/=/dev/null;V=/tmp/x/tief;kaputt;W=relativ", 1);
  struct Fall {
    std::u16string windows;
    const char* linux_pfad;  // nullptr: fails
    DWORD fehler;
  } faelle[] = {
      {u"T:\\a\\b", "/tmp/x/a/b", 0},
      {u"T:", "/tmp/x", 0},
      {u"t:\\a/b\\\\c\\", "/tmp/x/a/b/c", 0},
      {u"\\\\?\\T:\\a", "/tmp/x/a", 0},
      {u"T:\\a\\..\\..\\..\\b\\.\\c", "/tmp/x/b/c", 0},
      {u"U:\\", "/srv/y", 0},
      {u"T:\\mit\uF05Cstrich\\\xDCFF", "/tmp/x/mit\\strich/\xff", 0},
      {u"\\\\?\\T:\\a/b", nullptr, ERROR_INVALID_NAME},
      {u"T:\\\xD800x", nullptr, ERROR_INVALID_NAME},
      {u"\\\\server\\share\\a", nullptr, ERROR_BAD_NETPATH},
      {u"\\\\?\\UNC\\server\\share", nullptr, ERROR_BAD_NETPATH},
      {u"Q:\\a", nullptr, ERROR_PATH_NOT_FOUND},
      {u"W:\\a", nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& fall : faelle) {
    SetLastError(0);
    auto linux_pfad = win32::windows_to_linux_path(fall.windows);
    if (fall.linux_pfad) {
      EXPECT_EQ(linux_pfad, std::string(fall.linux_pfad)) << win32::wide_to_utf8(fall.windows);
    } else {
      EXPECT_FALSE(linux_pfad) << win32::wide_to_utf8(fall.windows);
      EXPECT_EQ(GetLastError(), fall.fehler) << win32::wide_to_utf8(fall.windows);
    }
  }
  EXPECT_EQ(win32::linux_to_windows_path("/tmp/x/a"), u"T:\\a");
  EXPECT_EQ(win32::linux_to_windows_path("/tmp/x"), u"T:\\");
  EXPECT_EQ(win32::linux_to_windows_path("/tmp/x/tief/f"), u"V:\\f");
  EXPECT_EQ(win32::linux_to_windows_path("/tmp/xy"), u"");
  EXPECT_EQ(win32::linux_to_windows_path("/srv/y/a\\b/\xff"), u"U:\\a\uF05Cb\\\xDCFF");
  EXPECT_EQ(GetLogicalDrives(), (1u << ('T' - 'A')) | (1u << ('U' - 'A')) | (1u << ('V' - 'A')));
  unsetenv("MORVO_LAUFWERKE");
  EXPECT_EQ(win32::windows_to_linux_path(u"C:\\etc"), std::string("/etc"));
  EXPECT_EQ(win32::linux_to_windows_path("/etc/hosts"), u"C:\\etc\\hosts");
}

TEST(CreateFile, OeffnetErstelltUndScheitertWieWindows) {
  Testordner t;
  std::u16string ordner = windows_pfad(t.pfad());
  std::u16string datei = windows_pfad(t.datei("da", 4));
  auto oeffnen = [](const std::u16string& pfad, DWORD zugriff, DWORD art, DWORD flags) {
    HANDLE h = CreateFileW(pfad.c_str(), zugriff, 7, nullptr, art, flags, nullptr);
    DWORD fehler = GetLastError();
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return h == nullptr ? ~0u : fehler;
    }
    return fehler | 0x10000000u;  // marks a failure
  };
  constexpr DWORD fehlschlag = 0x10000000u;
  EXPECT_EQ(oeffnen(datei, GENERIC_READ, OPEN_EXISTING, 0), ERROR_SUCCESS);
  EXPECT_EQ(oeffnen(ordner + u"\\fehlt", GENERIC_READ, OPEN_EXISTING, 0), fehlschlag | ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(oeffnen(ordner + u"\\fehlt\\x", GENERIC_READ, OPEN_EXISTING, 0), fehlschlag | ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(oeffnen(datei + u"\\x", GENERIC_READ, OPEN_EXISTING, 0), fehlschlag | ERROR_DIRECTORY);
  EXPECT_EQ(oeffnen(ordner, GENERIC_READ, OPEN_EXISTING, 0), fehlschlag | ERROR_ACCESS_DENIED);
  EXPECT_EQ(oeffnen(ordner, FILE_READ_DATA, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS), ERROR_SUCCESS);
  EXPECT_EQ(oeffnen(datei, GENERIC_WRITE, CREATE_NEW, 0), fehlschlag | ERROR_FILE_EXISTS);
  EXPECT_EQ(oeffnen(datei, GENERIC_WRITE, OPEN_ALWAYS, 0), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(oeffnen(ordner + u"\\neu", GENERIC_WRITE, OPEN_ALWAYS, 0), ERROR_SUCCESS);
  EXPECT_EQ(oeffnen(ordner + u"\\neu", GENERIC_WRITE, CREATE_ALWAYS, 0), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(oeffnen(datei, GENERIC_READ, TRUNCATE_EXISTING, 0), fehlschlag | ERROR_INVALID_PARAMETER);
  EXPECT_EQ(oeffnen(u"\\\\server\\share\\x", GENERIC_READ, OPEN_EXISTING, 0), fehlschlag | ERROR_BAD_NETPATH);
  EXPECT_EQ(oeffnen(u"\\\\.\\Q:", GENERIC_READ, OPEN_EXISTING, 0), fehlschlag | ERROR_FILE_NOT_FOUND);
  struct stat st {};
  EXPECT_EQ(stat(t.unter("da").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);  // OPEN_ALWAYS keeps the content
}

TEST(CreateFile, RohesVolumenOeffnetDasGenannteGeraetOderAbbild) {
  Testordner t;
  std::string abbild = t.datei("abbild.img", 4096);
  setenv("MORVO_LAUFWERKE", ("N=" + t.pfad() + "=" + abbild).c_str(), 1);
  HANDLE h = CreateFileW(u"\\\\.\\n:", GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto* datei = win32::handle_as<win32::file_object>(h);
  ASSERT_NE(datei, nullptr);
  EXPECT_TRUE(datei->raw_volume);
  EXPECT_EQ(datei->linux_path, abbild);
  CloseHandle(h);
  setenv("MORVO_LAUFWERKE", ("N=" + t.pfad()).c_str(), 1);
  EXPECT_EQ(CreateFileW(u"\\\\.\\N:", GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  unsetenv("MORVO_LAUFWERKE");
}

TEST(Attribute, NachPfadOhneVerweisenZuFolgen) {
  Testordner t;
  t.datei("d", 7);
  symlink("d", t.unter("l").c_str());
  std::u16string ordner = windows_pfad(t.pfad());
  EXPECT_EQ(GetFileAttributesW((ordner + u"\\d").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW((ordner + u"\\l").c_str()), FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesW(ordner.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"C:\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW((ordner + u"\\fehlt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  WIN32_FILE_ATTRIBUTE_DATA daten{};
  ASSERT_TRUE(GetFileAttributesExW((ordner + u"\\d").c_str(), GetFileExInfoStandard, &daten));
  EXPECT_EQ(daten.nFileSizeLow, 7u);
  EXPECT_EQ(daten.nFileSizeHigh, 0u);
  EXPECT_GT(daten.ftLastWriteTime.dwHighDateTime, 0u);
}

TEST(Attribute, UnlesbarerOrdnerVerweigertSeineAuflistung) {
  if (!ist_root()) GTEST_SKIP() << "needs root to act as another user";
  Testordner t;
  chmod(t.pfad().c_str(), 0755);
  std::string zu = t.ordner("zu");
  t.datei("zu/innen", 1);
  chmod(zu.c_str(), 0700);
  std::u16string pfad = windows_pfad(zu);
  int ergebnis = als_nobody([&] {
    HANDLE h = CreateFileW(pfad.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) return 1;
    if (GetLastError() != ERROR_ACCESS_DENIED) return 2;
    if (GetFileAttributesW((pfad + u"\\innen").c_str()) != INVALID_FILE_ATTRIBUTES) return 3;
    return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 4;
  });
  EXPECT_EQ(ergebnis, 0);
}

}  // namespace
