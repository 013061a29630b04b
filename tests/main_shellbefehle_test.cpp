// The shell commands with a desktop of the test's own: a default application (a .desktop entry
// and mimeapps.list below test XDG folders) that records what it was asked to open, and a
// session bus (dbus-daemon) with a file manager service of the test.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "befehle_hilfen.h"
#include "testordner.h"
#include "typen.h"
#include "win32.h"

// After the Windows headers, which define TRUE and FALSE first.
#include <gio/gio.h>

// POSIX leaves this declaration to the program. The bus daemon is spawned with it and so inherits
// the folders that Schreibtisch has put into the environment by then.
extern char** environ;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// XDG folders of the test; with `mit_programm` a default application for files, folders and
// unknown data that appends every path it gets to a log.
class Schreibtisch {
 public:
  // The variables hold for the whole process and stay set after the object is gone, so a test
  // makes its own Schreibtisch before anything else that reads them.
  explicit Schreibtisch(bool mit_programm) {
    setenv("XDG_DATA_HOME", ordner.ordner("daten").c_str(), 1);
    setenv("XDG_CONFIG_HOME", ordner.ordner("konfig").c_str(), 1);
    setenv("HOME", ordner.ordner("heim").c_str(), 1);
    // The system's MIME database tells file types apart; its applications are not looked at.
    setenv("XDG_DATA_DIRS", (ordner.ordner("system") + (mit_programm ? ":/usr/share" : "")).c_str(), 1);
    setenv("TMPDIR", ordner.ordner("temp").c_str(), 1);
    // Keeps the session bus of whoever runs the tests out of play. Dateimanager sets the variable
    // again, so it has to be constructed after this class.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!mit_programm) return;
    std::string skript = ordner.unter("oeffner");
    // %F hands over all paths in one call, hence the loop; appending keeps the entries of earlier
    // calls. The temporary stream closes at the end of the statement, which matters because Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(skript) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << protokoll() << "'; done\n";
    chmod(skript.c_str(), 0755);
    ordner.ordner("daten/applications");
    std::ofstream(ordner.unter("daten/applications/morvo-test.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Morvo Test\nExec=" << skript
        << " %F\nMimeType=text/plain;inode/directory;application/octet-stream;\n";
    std::ofstream(ordner.unter("konfig/mimeapps.list"))
        << "[Default Applications]\ntext/plain=morvo-test.desktop\ninode/directory=morvo-test.desktop\n"
           "application/octet-stream=morvo-test.desktop\n";
  }

  std::string protokoll() const { return ordner.unter("geoeffnet"); }

  // Waits until the application has recorded `anzahl` paths and returns them.
  std::vector<std::string> geoeffnet(size_t anzahl) const {
    std::vector<std::string> zeilen;
    // At most 100 rounds of 50 ms, about five seconds. After that the shorter list is returned, so
    // a missing entry shows as a failed comparison and not as a hang.
    for (int versuch = 0; versuch < 100; ++versuch) {
      // Each round reads the log again from its start; without this, lines of the previous round
      // would count twice.
      zeilen.clear();
      std::ifstream datei(protokoll());
      for (std::string zeile; std::getline(datei, zeile);) zeilen.push_back(zeile);
      if (zeilen.size() >= anzahl) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return zeilen;
  }

  Testordner ordner;
};

// A session bus of the test's own, and a file manager on it that records ShowItems.
class Dateimanager {
 public:
  // Goes through pipe, daemon, address and service thread in turn and returns at the first step
  // that fails. ok() then stays false, and the destructor ends whatever was begun.
  explicit Dateimanager(const std::string& ordner) {
    std::string adresse = "unix:path=" + ordner + "/bus";
    int rohr[2];
    if (pipe(rohr) != 0) return;
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_adddup2(&aktionen, rohr[1], 1);
    posix_spawn_file_actions_addclose(&aktionen, rohr[0]);
    std::string adresse_option = "--address=" + adresse;
    // --nofork keeps the daemon at the process id that posix_spawnp reports, so the destructor's
    // kill and waitpid reach it.
    const char* argumente[] = {"dbus-daemon",          "--session", "--nofork", "--nopidfile", "--print-address",
                               adresse_option.c_str(), nullptr};
    bool gestartet =
        posix_spawnp(&daemon_, "dbus-daemon", &aktionen, nullptr, const_cast<char**>(argumente), environ) == 0;
    posix_spawn_file_actions_destroy(&aktionen);
    // The daemon must hold the last write end: if it exits without printing, read then returns 0.
    // With this copy still open the read would block for good.
    close(rohr[1]);
    char zeile[512] = {};
    // The daemon prints its address once it listens.
    bool bereit = gestartet && read(rohr[0], zeile, sizeof zeile - 1) > 0;
    close(rohr[0]);
    if (!bereit) return;
    // Comes before the service thread starts, because setenv must not run while another thread may
    // read the environment.
    setenv("DBUS_SESSION_BUS_ADDRESS", adresse.c_str(), 1);
    dienst_ = std::thread([this, adresse] { dienen(adresse); });
    for (int i = 0; i < 200 && !bereit_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  ~Dateimanager() {
    // The flag is set before the wakeup; the other way round the loop could wake, still see false
    // and block again.
    ende_ = true;
    if (kontext_) g_main_context_wakeup(kontext_);
    // The thread uses members of this object, and it closes its connection while the daemon still
    // runs.
    if (dienst_.joinable()) dienst_.join();
    // 0 means that no daemon was started; kill with 0 would signal the test's own process group.
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }

  bool ok() const { return bereit_.load(); }
  std::vector<std::string> gezeigt() {
    std::lock_guard<std::mutex> sperre(m_);
    return gezeigt_;
  }

 private:
  void dienen(const std::string& adresse) {
    kontext_ = g_main_context_new();
    // GDBus delivers method calls in the context that is the thread's default when the object is
    // registered. Without this they would go to the global context, which this thread does not
    // run.
    g_main_context_push_thread_default(kontext_);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(adresse.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    GDBusNodeInfo* schnittstelle = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable tabelle = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameter,
           GDBusMethodInvocation* aufruf, gpointer selbst) {
          GVariantIter* uris = nullptr;
          const char* start = nullptr;
          // The iterator for `as` is newly allocated and freed below, while `&s` only borrows from
          // the message; push_back makes the copy that outlives it.
          g_variant_get(parameter, "(as&s)", &uris, &start);
          auto* dm = static_cast<Dateimanager*>(selbst);
          for (const char* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) {
            std::lock_guard<std::mutex> sperre(dm->m_);
            dm->gezeigt_.push_back(uri);
          }
          g_variant_iter_free(uris);
          // The answer goes out after the addresses are stored, so a caller that waits for it
          // finds them in gezeigt() at once. It also uses up `aufruf`.
          g_dbus_method_invocation_return_value(aufruf, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    if (bus && schnittstelle) {
      // Registered before the name is requested, so that whoever finds the name also finds the
      // object behind it.
      g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", schnittstelle->interfaces[0], &tabelle,
                                        this, nullptr, nullptr);
      GVariant* antwort =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (antwort) {
        g_variant_unref(antwort);
        bereit_ = true;
      }
    }
    while (!ende_) g_main_context_iteration(kontext_, TRUE);
    if (schnittstelle) g_dbus_node_info_unref(schnittstelle);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // Has to happen on the thread that pushed the context.
    g_main_context_pop_thread_default(kontext_);
  }

  pid_t daemon_ = 0;
  std::thread dienst_;
  GMainContext* kontext_ = nullptr;
  std::atomic<bool> bereit_{false}, ende_{false};
  std::mutex m_;
  std::vector<std::string> gezeigt_;
};

// A tree over a real folder of the desktop, with one text file and one folder.
struct Fixture {
  explicit Fixture(const Schreibtisch& s) : wurzel(s.ordner.ordner("baum")) {
    s.ordner.datei("baum/notiz.txt", 12);
    // The tree's root bears the Windows form of the real folder's path, so paths built from tree
    // nodes lead to files on disk.
    TestBaum tb(utf16_zu_text(windows_pfad(wurzel)));
    notiz = tb.datei(0, u"notiz.txt", 12);
    // Stands in the tree but is never created on disk. With the root as 0 and the two files as 1
    // and 2, id 3 is the first one the tree lacks.
    weg = tb.datei(0, u"verschwunden.txt", 3);
    baum = tb.fertig();
  }
  std::string wurzel;
  uint32_t notiz = 0, weg = 0;
  Baum baum;
};

TEST(Shellbefehle, OeffnenMitDerStandardanwendung) {
  Schreibtisch s(true);
  Fixture f(s);
  TestAnwendung t;
  EXPECT_EQ(t("oeffnen", {{"id", f.notiz}}).wert, "kein_baum");
  baum_laden(t.app.zustand, std::move(f.baum));
  EXPECT_EQ(t("oeffnen", {{"id", 3}}).wert, "weg");
  EXPECT_EQ(t("zeigen", {{"id", 3}}).wert, "weg");

  EXPECT_EQ(t("oeffnen", {{"id", f.notiz}}).wert, true);
  EXPECT_EQ(t("oeffnen", {{"id", f.weg}}).wert, false);  // no longer on disk
  EXPECT_EQ(t("ordner_oeffnen", {{"welcher", "temp"}}).wert, true);
  EXPECT_EQ(t("ordner_oeffnen", {{"welcher", "Temp"}}).wert, false);
  EXPECT_EQ(t("ordner_oeffnen", {{"welcher", "downloads"}}).wert, false);  // not known
  // The same request as the line before; the folder's existence alone turns the answer from false
  // to true.
  s.ordner.ordner("heim/Downloads");
  EXPECT_EQ(t("ordner_oeffnen", {{"welcher", "downloads"}}).wert, true);
  for (const char* seite : {"apps", "energie", "speicher", "empfehlungen", "Apps", ""})
    EXPECT_EQ(t("windows_oeffnen", {{"ziel", seite}}).wert, false) << seite;  // nothing handles ms-settings:

  // Without a file manager on a session bus, showing opens the folder that holds the item.
  EXPECT_EQ(t("zeigen", {{"id", f.notiz}}).wert, true);
  std::vector<std::string> erwartet = {f.wurzel + "/notiz.txt", s.ordner.unter("temp"),
                                       s.ordner.unter("heim/Downloads"), f.wurzel};
  // The openers are separate processes whose log lines may come in another order than the
  // commands, so both lists are sorted before the comparison.
  std::vector<std::string> erhalten = s.geoeffnet(4);
  std::sort(erwartet.begin(), erwartet.end());
  std::sort(erhalten.begin(), erhalten.end());
  EXPECT_EQ(erhalten, erwartet);
}

TEST(Shellbefehle, OhneAnwendungOeffnetSichNichts) {
  Schreibtisch s(false);
  Fixture f(s);
  TestAnwendung t;
  baum_laden(t.app.zustand, std::move(f.baum));
  EXPECT_EQ(t("oeffnen", {{"id", f.notiz}}).wert, false);
  EXPECT_EQ(t("ordner_oeffnen", {{"welcher", "temp"}}).wert, false);
  EXPECT_EQ(t("zeigen", {{"id", f.notiz}}).wert, false);
  EXPECT_FALSE(fs::exists(s.protokoll()));
}

TEST(Shellbefehle, ZeigenFragtDenDateimanagerAufDemSitzungsbus) {
  Schreibtisch s(false);
  Fixture f(s);
  // Must follow Schreibtisch, which removes the bus address, and precede the command that looks
  // for the bus.
  Dateimanager dm(s.ordner.pfad());
  if (!dm.ok()) GTEST_SKIP() << "no dbus-daemon for a session bus of the test";
  TestAnwendung t;
  baum_laden(t.app.zustand, std::move(f.baum));
  EXPECT_EQ(t("zeigen", {{"id", f.notiz}}).wert, true);
  // The root can be shown too: the file manager gets the folder itself as the item, not its
  // parent.
  EXPECT_EQ(t("zeigen", {{"id", 0}}).wert, true);
  EXPECT_EQ(t("zeigen", {{"id", f.weg}}).wert, false);  // gone: nothing to show
  EXPECT_EQ(dm.gezeigt(), (std::vector<std::string>{"file://" + f.wurzel + "/notiz.txt", "file://" + f.wurzel}));
}

TEST(Shellbefehle, PapierkorbLeerenLeertDenPapierkorb) {
  Schreibtisch s(false);
  std::string datei = s.ordner.datei("weg.txt", 4);
  TestAnwendung t;
  ASSERT_EQ(t("papierkorb_leeren").wert, true);  // an empty trash empties fine
  IShellItem* item = nullptr;
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  IFileOperation* op = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, reinterpret_cast<void**>(&op)),
      S_OK);
  // With this flag a deletion moves the file to the trash, which lies below XDG_DATA_HOME and so
  // in the test's folder.
  op->SetOperationFlags(FOFX_RECYCLEONDELETE);
  ASSERT_EQ(SHCreateItemFromParsingName(windows_pfad(datei).c_str(), nullptr, IID_IShellItem,
                                        reinterpret_cast<void**>(&item)),
            S_OK);
  // Only queues the deletion; PerformOperations carries it out. The operation keeps its own
  // reference, so the item may be released in between.
  op->DeleteItem(item, nullptr);
  item->Release();
  ASSERT_EQ(op->PerformOperations(), S_OK);
  op->Release();
  CoUninitialize();
  ASSERT_TRUE(fs::exists(s.ordner.unter("daten/Trash/files/weg.txt")));
  EXPECT_EQ(t("papierkorb_leeren").wert, true);
  // The trash keeps a description in `info` for each entry in `files`, so emptying has to clear
  // both folders.
  EXPECT_TRUE(fs::is_empty(s.ordner.unter("daten/Trash/files")));
  EXPECT_TRUE(fs::is_empty(s.ordner.unter("daten/Trash/info")));
}

}  // namespace
