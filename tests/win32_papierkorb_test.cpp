// The stand-in's recycle bin: the file operation over the freedesktop.org trash, counting and
// emptying the trash folders, and COM apartments.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "einhaengen.h"
#include "internal.h"
#include "testheim.h"
#include "testordner.h"
#include "win32.h"

#include <glib.h>  // after win32.h, which defines TRUE and FALSE as GLib does but unguarded

namespace fs = std::filesystem;

namespace {

struct Vorgang {
  HRESULT ausgefuehrt = E_FAIL;
  BOOL abgebrochen = FALSE;
};

// Deletes the items (Linux paths) through the shell's file operation with the program's flags.
Vorgang in_den_papierkorb(const std::vector<std::string>& pfade) {
  EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
  IFileOperation* op = nullptr;
  Vorgang v;
  EXPECT_EQ(
      CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, reinterpret_cast<void**>(&op)),
      S_OK);
  EXPECT_EQ(op->SetOperationFlags(0x84454), S_OK);
  for (const auto& pfad : pfade) {
    std::u16string breit = win32::linux_to_windows_path(pfad);
    IShellItem* item = nullptr;
    EXPECT_EQ(SHCreateItemFromParsingName(breit.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)),
              S_OK)
        << pfad;
    if (item == nullptr) continue;
    EXPECT_EQ(op->DeleteItem(item, nullptr), S_OK);
    item->Release();
  }
  v.ausgefuehrt = op->PerformOperations();
  EXPECT_EQ(op->GetAnyOperationsAborted(&v.abgebrochen), S_OK);
  op->Release();
  CoUninitialize();
  return v;
}

std::string lesen(const std::string& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  std::stringstream inhalt;
  inhalt << datei.rdbuf();
  return inhalt.str();
}

// What any reader of the trash takes the Path key for.
std::string entschluesseln(const std::string& wert) {
  char* text = g_uri_unescape_string(wert.c_str(), nullptr);
  EXPECT_NE(text, nullptr) << wert;
  std::string aus = text ? text : "";
  g_free(text);
  return aus;
}

// The Path key of a .trashinfo, unescaped; DeletionDate must be there in its format.
std::string wiederherstellpfad(const std::string& info) {
  std::string text = lesen(info);
  EXPECT_TRUE(text.starts_with("[Trash Info]\n")) << text;
  size_t p = text.find("\nPath=");
  size_t d = text.find("\nDeletionDate=");
  EXPECT_NE(d, std::string::npos);
  if (d != std::string::npos) {
    std::string datum = text.substr(d + 14, 19);
    EXPECT_EQ(datum.size(), 19u);
    EXPECT_EQ(datum[4], '-');
    EXPECT_EQ(datum[10], 'T');
    EXPECT_EQ(datum[16], ':');
  }
  if (p == std::string::npos) return {};
  size_t ende = text.find('\n', p + 6);
  std::string wert = text.substr(p + 6, ende - p - 6);
  // Only what a URI path keeps as it is: a blank, a newline or a byte above 127 must be escaped.
  EXPECT_EQ(wert.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%"),
            std::string::npos)
      << "must be escaped: " << wert;
  return entschluesseln(wert);
}

class Papierkorb : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
    setenv("XDG_DATA_HOME", daten.pfad().c_str(), 1);
  }
  std::string korb() const { return daten.unter("Trash"); }

  Testordner daten;   // XDG_DATA_HOME
  Testordner ordner;  // the items
};

TEST_F(Papierkorb, LegtInDenPapierkorbDesHeimsMitInfoZumWiederherstellen) {
  const std::vector<std::string> namen = {
      "mit leer zeichen.txt", "prozent%41.bin",        "gr\u00FC\u00DFe", "roh\xff\x80",
      "zeile\nneu\r",         "uri!*'()#?&=+;:@$,[]~", "ordner"};
  std::vector<std::string> pfade;
  pfade.reserve(namen.size());
  for (const auto& name : namen) pfade.push_back(name == "ordner" ? ordner.ordner(name) : ordner.datei(name, 7));
  ordner.datei("ordner/innen/a", 3);
  std::string bleibt = ordner.datei("bleibt.txt", 5);

  Vorgang v = in_den_papierkorb(pfade);
  EXPECT_EQ(v.ausgefuehrt, S_OK);
  EXPECT_FALSE(v.abgebrochen);
  for (size_t i = 0; i < namen.size(); ++i) {
    SCOPED_TRACE(namen[i]);
    EXPECT_FALSE(fs::exists(fs::symlink_status(pfade[i])));
    EXPECT_TRUE(fs::exists(korb() + "/files/" + namen[i]));
    EXPECT_EQ(wiederherstellpfad(korb() + "/info/" + namen[i] + ".trashinfo"), pfade[i]);
  }
  EXPECT_EQ(lesen(korb() + "/files/ordner/innen/a"), "xxx");
  EXPECT_EQ(lesen(bleibt), "xxxxx");
  struct stat st {};
  ASSERT_EQ(stat((korb() + "/info/ordner.trashinfo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Papierkorb, GleicherNameZweimalBekommtEinenEigenenUndNichtsWirdErsetzt) {
  std::string erst = ordner.datei("a/bericht.txt", 1);
  std::string zweit = ordner.datei("b/bericht.txt", 2);
  // A stray item in files/ without info keeps its place too.
  fs::create_directories(korb() + "/files");
  fs::create_directories(korb() + "/info");
  std::ofstream(korb() + "/files/bericht.3.txt") << "fremd";
  std::string dritt = ordner.datei("c/bericht.txt", 3);

  EXPECT_EQ(in_den_papierkorb({erst}).ausgefuehrt, S_OK);
  EXPECT_EQ(in_den_papierkorb({zweit, dritt}).ausgefuehrt, S_OK);
  EXPECT_EQ(lesen(korb() + "/files/bericht.txt"), "x");
  EXPECT_EQ(lesen(korb() + "/files/bericht.2.txt"), "xx");
  EXPECT_EQ(lesen(korb() + "/files/bericht.3.txt"), "fremd");
  EXPECT_EQ(lesen(korb() + "/files/bericht.4.txt"), "xxx");
  EXPECT_EQ(wiederherstellpfad(korb() + "/info/bericht.2.txt.trashinfo"), zweit);
  EXPECT_EQ(wiederherstellpfad(korb() + "/info/bericht.4.txt.trashinfo"), dritt);
  EXPECT_FALSE(fs::exists(korb() + "/info/bericht.3.txt.trashinfo"));
}

TEST_F(Papierkorb, LangeNamenWerdenAnZeichengrenzenGekuerzt) {
  std::string zwei, vier;
  for (int i = 0; i < 125; ++i) zwei += "\u00FC";
  for (int i = 0; i < 62; ++i) vier += "\U0001F600";
  // The cut falls after a character of several bytes, after ASCII behind one, into bytes that
  // lead no character, and between stray continuation bytes behind a whole character.
  for (const std::string& name : {zwei + ".txt", "a" + zwei + ".txt", vier + "ab.txt", zwei + "xyz",
                                  std::string(250, '\x80'), std::string(243, 'b') + "\xE2\x82\xAC\x80\x80\x80"}) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), 255u);
    std::string pfad = ordner.datei(name, 4);
    ASSERT_EQ(in_den_papierkorb({pfad}).ausgefuehrt, S_OK);
    std::vector<std::string> abgelegt;
    for (const auto& eintrag : fs::directory_iterator(korb() + "/files")) abgelegt.push_back(eintrag.path().filename());
    ASSERT_EQ(abgelegt.size(), 1u);
    const std::string& gekuerzt = abgelegt[0];
    EXPECT_LE(gekuerzt.size() + std::string(".trashinfo").size(), 255u);
    EXPECT_GE(gekuerzt.size() + std::string(".trashinfo").size(), 252u);
    if (g_utf8_validate(name.data(), gssize(name.size()), nullptr)) {
      EXPECT_TRUE(g_utf8_validate(gekuerzt.data(), gssize(gekuerzt.size()), nullptr)) << gekuerzt;
    }
    const std::string endung = name.ends_with(".txt") ? ".txt" : "";
    EXPECT_TRUE(gekuerzt.ends_with(endung)) << gekuerzt;
    EXPECT_TRUE(name.starts_with(gekuerzt.substr(0, gekuerzt.size() - endung.size()))) << gekuerzt;
    // Whole characters and escaped bytes as the names are read: the start of what the name reads as.
    EXPECT_TRUE(
        win32::name_to_wide(name).starts_with(win32::name_to_wide(gekuerzt.substr(0, gekuerzt.size() - endung.size()))))
        << gekuerzt;
    EXPECT_EQ(wiederherstellpfad(korb() + "/info/" + gekuerzt + ".trashinfo"), pfad);
    fs::remove_all(korb());
  }
}

TEST_F(Papierkorb, EintragAufAnderemDateisystemGehtInDessenPapierkorb) {
  if (!ist_root()) GTEST_SKIP() << "mounting a tmpfs needs root";
  Einhaengung platte(ordner.ordner("platte"));
  ASSERT_TRUE(platte.ok());
  std::string datei = ordner.datei("platte/sub/film.mkv", 9);
  Vorgang v = in_den_papierkorb({datei});
  EXPECT_EQ(v.ausgefuehrt, S_OK);
  std::string eigener = platte.pfad() + "/.Trash-" + std::to_string(geteuid());
  EXPECT_FALSE(fs::exists(datei));
  EXPECT_EQ(lesen(eigener + "/files/film.mkv"), "xxxxxxxxx");
  // Below a top folder the Path key is relative to it.
  EXPECT_EQ(wiederherstellpfad(eigener + "/info/film.mkv.trashinfo"), "sub/film.mkv");
  EXPECT_FALSE(fs::exists(korb() + "/files/film.mkv"));

  // An administrator's shared .Trash with the sticky bit takes precedence.
  fs::create_directory(platte.pfad() + "/.Trash");
  chmod((platte.pfad() + "/.Trash").c_str(), 01777);
  std::string zweite = ordner.datei("platte/zwei.txt", 2);
  EXPECT_EQ(in_den_papierkorb({zweite}).ausgefuehrt, S_OK);
  EXPECT_TRUE(fs::exists(platte.pfad() + "/.Trash/" + std::to_string(geteuid()) + "/files/zwei.txt"));
}

TEST_F(Papierkorb, EintragOhneNutzbarenPapierkorbBleibtUndDerVorgangGiltAlsAbgebrochen) {
  if (!ist_root()) GTEST_SKIP() << "mounting a tmpfs needs root";
  Einhaengung platte(ordner.ordner("platte"));
  ASSERT_TRUE(platte.ok());
  // Neither trash folder can be used: a file stands where the user's own trash would be, and a
  // shared .Trash without the sticky bit must not be used.
  std::ofstream(platte.pfad() + "/.Trash-" + std::to_string(geteuid())) << "kein ordner";
  fs::create_directory(platte.pfad() + "/.Trash");
  chmod((platte.pfad() + "/.Trash").c_str(), 0777);
  std::string datei = ordner.datei("platte/wichtig.doc", 4);
  std::string daheim = ordner.datei("daheim.txt", 1);

  Vorgang v = in_den_papierkorb({datei, daheim});
  EXPECT_TRUE(FAILED(v.ausgefuehrt));
  EXPECT_TRUE(v.abgebrochen);
  EXPECT_EQ(lesen(datei), "xxxx");
  EXPECT_FALSE(fs::exists(daheim));  // the other item still went
  EXPECT_FALSE(fs::exists(platte.pfad() + "/.Trash/" + std::to_string(geteuid())));
}

TEST_F(Papierkorb, SocketsUndSchreibgeschuetzteOrdnerBehaltenIhreEintraege) {
  std::string sockel_ordner = ordner.ordner("dienst");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  std::string sockel = sockel_ordner + "/sock";
  std::snprintf(adresse.sun_path, sizeof adresse.sun_path, "%s", sockel.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
  Vorgang v = in_den_papierkorb({sockel_ordner});
  close(s);
  EXPECT_EQ(v.ausgefuehrt, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(fs::exists(sockel));

  if (!ist_root()) GTEST_SKIP() << "the read-only case runs as user nobody and needs root";
  std::string fest = ordner.datei("fest/datei.txt", 2);
  chmod(ordner.pfad().c_str(), 0755);
  chmod(daten.pfad().c_str(), 0777);
  chmod(ordner.unter("fest").c_str(), 0555);
  int ergebnis = als_nobody([&] {
    Vorgang w = in_den_papierkorb({fest});
    return w.ausgefuehrt == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) && !w.abgebrochen ? 0 : 1;
  });
  EXPECT_EQ(ergebnis, 0);
  EXPECT_EQ(lesen(fest), "xx");
  EXPECT_TRUE(fs::is_empty(korb() + "/info"));
}

// Twenty folders of 250 bytes, "aaa…" to "ttt…", made folder by folder from the one numbered
// `erste` below `oben`, with "tief.txt" in the last unless `datei` is false: a path of more than
// 5000 bytes. Returns the last folder's path.
std::string tiefe_kette(const std::string& oben, int erste = 0, bool datei = true) {
  int folder = open(oben.c_str(), O_RDONLY | O_DIRECTORY);
  std::string pfad = oben;
  for (int i = erste; i < 20; ++i) {
    std::string name(250, static_cast<char>('a' + i));
    EXPECT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
    int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(folder);
    folder = inner;
    pfad += "/" + name;
  }
  if (datei) {
    int fd = openat(folder, "tief.txt", O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(write(fd, "tief", 4), 4);
    close(fd);
  }
  close(folder);
  return pfad;
}

TEST_F(Papierkorb, EintraegeUnterPfadenLaengerAlsDerKernelAufEinmalNimmt) {
  const std::string pfad = tiefe_kette(ordner.pfad());
  ASSERT_GT(pfad.size(), 4096u);

  EXPECT_EQ(in_den_papierkorb({pfad + "/tief.txt"}).ausgefuehrt, S_OK);
  EXPECT_EQ(lesen(korb() + "/files/tief.txt"), "tief");
  EXPECT_EQ(wiederherstellpfad(korb() + "/info/tief.txt.trashinfo"), pfad + "/tief.txt");
}

// A folder on the way to a long path that another process moves away and makes anew, with the
// folders below but not the item, between reaching the item and moving it: the item that went
// with the folder stays where it went.
TEST_F(Papierkorb, LangerPfadNachFremderVerschiebungFuehrtNichtZumVerschobenenEintrag) {
  const std::string pfad = tiefe_kette(ordner.pfad());
  ASSERT_GT(pfad.size(), 4096u);
  const std::string stufe = pfad.substr(0, ordner.pfad().size() + 11 * 251);

  // Reached as a scan reaches them: the folder, then the item in it.
  ASSERT_EQ(GetFileAttributesW(win32::linux_to_windows_path(pfad).c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
  IFileOperation* op = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, reinterpret_cast<void**>(&op)),
      S_OK);
  ASSERT_EQ(op->SetOperationFlags(0x84454), S_OK);
  IShellItem* item = nullptr;
  ASSERT_EQ(SHCreateItemFromParsingName(win32::linux_to_windows_path(pfad + "/tief.txt").c_str(), nullptr,
                                        IID_IShellItem, reinterpret_cast<void**>(&item)),
            S_OK);
  ASSERT_EQ(op->DeleteItem(item, nullptr), S_OK);
  item->Release();

  ASSERT_EQ(std::system(("mv '" + stufe + "' '" + ordner.unter("weg") + "' && mkdir '" + stufe + "'").c_str()), 0);
  ASSERT_EQ(tiefe_kette(stufe, 11, false), pfad);
  const std::string verschoben = ordner.unter("weg") + pfad.substr(stufe.size()) + "/tief.txt";
  EXPECT_NE(op->PerformOperations(), S_OK);
  op->Release();
  CoUninitialize();
  EXPECT_EQ(lesen(verschoben), "tief");
  EXPECT_FALSE(fs::exists(korb() + "/files/tief.txt"));
}

TEST_F(Papierkorb, AbfragenUndLeerenErfassenJedenPapierkorbUndNichtsSonst) {
  std::string draussen = ordner.datei("draussen/ziel.txt", 6);
  std::string a = ordner.datei("a.txt", 10);
  std::string b = ordner.datei("b/c.txt", 20);
  std::string verweis = ordner.unter("verweis");
  fs::create_symlink(ordner.unter("draussen"), verweis);
  ASSERT_EQ(in_den_papierkorb({a, ordner.unter("b"), verweis}).ausgefuehrt, S_OK);
  // A folder inside the trash that its owner may not write.
  chmod((korb() + "/files/b").c_str(), 0500);

  std::unique_ptr<Einhaengung> platte;
  if (ist_root()) {
    platte = std::make_unique<Einhaengung>(ordner.ordner("platte"));
    ASSERT_TRUE(platte->ok());
    ASSERT_EQ(in_den_papierkorb({ordner.datei("platte/d.txt", 5)}).ausgefuehrt, S_OK);
  }

  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  ASSERT_EQ(SHQueryRecycleBinW(nullptr, &info), S_OK);
  EXPECT_EQ(info.i64NumItems, platte ? 4 : 3);
  // The link counts its own length, never its target's bytes.
  int64_t link_laenge = static_cast<int64_t>(ordner.unter("draussen").size());
  EXPECT_EQ(info.i64Size, 30 + link_laenge + (platte ? 5 : 0));
  SHQUERYRBINFO falsch{};
  falsch.cbSize = 20;
  EXPECT_EQ(SHQueryRecycleBinW(nullptr, &falsch), E_INVALIDARG);

  EXPECT_EQ(SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION), S_OK);
  EXPECT_TRUE(fs::is_empty(korb() + "/files"));
  EXPECT_TRUE(fs::is_empty(korb() + "/info"));
  if (platte) {
    EXPECT_TRUE(fs::is_empty(platte->pfad() + "/.Trash-" + std::to_string(geteuid()) + "/files"));
  }
  EXPECT_EQ(lesen(draussen), "xxxxxx");
  ASSERT_EQ(SHQueryRecycleBinW(nullptr, &info), S_OK);
  EXPECT_EQ(info.i64NumItems, 0);
  EXPECT_EQ(info.i64Size, 0);
}

TEST(Com, ApartmentsUndDasFileOperationObjekt) {
  IFileOperation* op = nullptr;
  EXPECT_EQ(
      CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, reinterpret_cast<void**>(&op)),
      CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(CoCreateInstance(IID_IShellItem, nullptr, CLSCTX_ALL, IID_IFileOperation, reinterpret_cast<void**>(&op)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IShellItem, reinterpret_cast<void**>(&op)),
            E_NOINTERFACE);
  ASSERT_EQ(
      CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, reinterpret_cast<void**>(&op)),
      S_OK);
  EXPECT_EQ(op->PerformOperations(), E_UNEXPECTED);  // nothing queued
  BOOL abgebrochen = TRUE;
  EXPECT_EQ(op->GetAnyOperationsAborted(&abgebrochen), S_OK);
  EXPECT_FALSE(abgebrochen);
  IShellItem* item = nullptr;
  EXPECT_EQ(
      SHCreateItemFromParsingName(u"C:\\gibt\\es\\nicht", nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)),
      HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(
      SHCreateItemFromParsingName(u"\\\\server\\share\\x", nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)),
      HRESULT_FROM_WIN32(ERROR_BAD_NETPATH));
  op->Release();
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

}  // namespace
