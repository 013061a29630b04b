// Helper mode: its files byte for byte, its argument checks, the elevated start through a pkexec
// of the test's own, and the files an elevated helper leaves for its caller.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "mft.h"
#include "ntfs_bilder.h"
#include "testheim.h"
#include "testordner.h"
#include "typen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty vector, so a missing result fails in the comparison
// that follows.
std::vector<uint8_t> bytes_von(const std::string& pfad) {
  std::ifstream f(pfad, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The stream is closed before chmod runs, and chmod sets the mode regardless of the umask, which
// matters for scripts and for the modes checked later.
void schreiben(const std::string& pfad, const std::string& text, mode_t modus = 0644) {
  std::ofstream(pfad, std::ios::binary) << text;
  chmod(pfad.c_str(), modus);
}

// Nearly every field has a value of its own, so two swapped fields show up in the byte comparison.
// The second record is in use without a name, which the format marks in a way of its own.
MftTabelle beispiel() {
  MftTabelle t = mft_tabelle_neu(2);
  t.namenspool = u"ab";
  t.saetze[0] = {.groesse = 0x1122334455667788,
                 .belegt = 7,
                 .zeit = 9,
                 .eltern = 5,
                 .name_start = 0,
                 .attribute = 0x26,
                 .reparse_tag = 0xA000000C,
                 .name_laenge = 2,
                 .namensraum = 1,
                 .benutzt = true,
                 .ist_ordner = true};
  t.saetze[1].benutzt = true;  // in use, no name
  return t;
}

TEST(HelferErgebnis, BytesGenauUndZurueck) {
  std::vector<uint8_t> b = helfer_ergebnis_bauen(beispiel());
  // A head of 24 bytes, two records of 44 and a pool of two UTF-16 units: 116 bytes in all.
  ASSERT_EQ(b.size(), 24u + 2 * 44 + 4);
  // Eight bytes of identification, then the number of records and the pool length in units, each
  // in eight bytes with the lowest first.
  const std::vector<uint8_t> kopf = {'M', 'O', 'R', 'V', 'O', 'M', 'F', '1', 2, 0, 0, 0,
                                     0,   0,   0,   0,   2,   0,   0,   0,   0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 24), kopf);
  // Parent and name start take four bytes each, the name length two, name space and flags one
  // each. The flags 3 are 1 for in use plus 2 for a folder.
  const std::vector<uint8_t> satz0 = {
      5,    0,    0,    0,    0,    0,    0,    0,    2, 0, 1, 3,              // eltern, start, laenge, raum, flags
      0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,                          // groesse
      7,    0,    0,    0,    0,    0,    0,    0,    9, 0, 0, 0, 0, 0, 0, 0,  // belegt, zeit
      0x26, 0,    0,    0,    0x0C, 0,    0,    0xA0};                         // attribute, reparse
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 24, b.begin() + 68), satz0);
  EXPECT_EQ(b[68 + 10], 255) << "no name";
  EXPECT_EQ(b[68 + 11], 1) << "in use, not a folder";
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 4, b.end()), (std::vector<uint8_t>{'a', 0, 'b', 0}));

  auto zurueck = helfer_ergebnis_lesen(b);
  ASSERT_TRUE(zurueck);
  EXPECT_EQ(zurueck->namenspool, u"ab");
  // Building again from the table that was read gives the same bytes, which covers the fields not
  // compared one by one.
  EXPECT_EQ(helfer_ergebnis_bauen(*zurueck), b);

  auto leer = helfer_ergebnis_bauen(mft_tabelle_neu(0));
  EXPECT_EQ(leer.size(), 24u);
  auto leer_zurueck = helfer_ergebnis_lesen(leer);
  ASSERT_TRUE(leer_zurueck);
  EXPECT_TRUE(leer_zurueck->saetze.empty() && leer_zurueck->namenspool.empty());
}

TEST(HelferErgebnis, UngueltigeInhalte) {
  const std::vector<uint8_t> gut = helfer_ergebnis_bauen(beispiel());
  // Changes a copy of a valid result and tells whether it can still be read, so each case differs
  // from a good file in one point.
  auto mit = [&](auto aendern) {
    std::vector<uint8_t> b = gut;
    aendern(b);
    return helfer_ergebnis_lesen(b).has_value();
  };
  EXPECT_FALSE(mit([](auto& b) { b.resize(23); }));
  EXPECT_FALSE(mit([](auto& b) { b[7] = '2'; }));
  EXPECT_FALSE(mit([](auto& b) { b.push_back(0); }));
  EXPECT_FALSE(mit([](auto& b) { b.pop_back(); }));
  // Byte 8 of a record is its name length: start 0 and length 3 reach past the pool's two units.
  EXPECT_FALSE(mit([](auto& b) { b[24 + 8] = 3; })) << "a name one unit beyond the pool";
  EXPECT_TRUE(mit([](auto& b) { b[24 + 44 + 4] = 0xFF; })) << "no name: any start";
  EXPECT_FALSE(mit([](auto& b) { b[24 + 11] = 0x31; })) << "a flag the helper does not write";
  EXPECT_FALSE(mit([](auto& b) { b[23] = 0x80; })) << "a negative pool length";
  // The count becomes 2^62 + 2. Times 44 that wraps in 64 bits to 88, exactly the bytes of the two
  // real records, so a check on the wrapped product would let it through.
  EXPECT_FALSE(mit([](auto& b) { b[15] = 0x40; })) << "a record count whose bytes overflow";
  // Times 44 this count gives 0xEFFFFFFFFFFFFFFC, which does not wrap in 64 unsigned bits. It has
  // to be refused because the file is far shorter.
  EXPECT_FALSE(mit([](auto& b) {
    b[8] = 0x5D;
    b[9] = 0x74;
    b[10] = 0xD1;
    b[11] = 0x45;
    b[12] = 0x17;
    b[13] = 0x5D;
    b[14] = 0x74;
    b[15] = 0x05;
  }));
}

// The text is split at white space, and pieces that are no unsigned 64-bit number are passed over;
// the first two numbers count. In `1 -2 3` that is 1 and 3. Fewer than two give nothing, and so
// does text that is not UTF-8, even with two numbers in it.
TEST(HelferStand, ZahlenAusDemText) {
  struct Fall {
    std::string text;
    std::optional<std::pair<uint64_t, uint64_t>> erwartet;
  };
  const std::vector<Fall> faelle = {
      {"123 456", std::pair<uint64_t, uint64_t>{123, 456}},
      {"x 1 2", std::pair<uint64_t, uint64_t>{1, 2}},
      {"+7 8", std::pair<uint64_t, uint64_t>{7, 8}},
      {"1 -2 3", std::pair<uint64_t, uint64_t>{1, 3}},
      {"  4\n\t5  ", std::pair<uint64_t, uint64_t>{4, 5}},
      {"6\u00A07", std::pair<uint64_t, uint64_t>{6, 7}},  // no-break space is white space
      {"18446744073709551615 18446744073709551616 9", std::pair<uint64_t, uint64_t>{18446744073709551615ull, 9}},
      {"5", std::nullopt},
      {"", std::nullopt},
      {"+ - 1", std::nullopt},
      {"1 \xff 2", std::nullopt},  // not UTF-8
  };
  for (const Fall& f : faelle) EXPECT_EQ(stand_lesen(f.text), f.erwartet) << f.text;
}

TEST(HelferDateien, AndereEndung) {
  EXPECT_EQ(andere_endung(u"C:\\tmp\\morvo-mft-1-2.bin", u"stand"), u"C:\\tmp\\morvo-mft-1-2.stand");
  // The dot belongs to a folder and not to the file name, so the ending is appended instead of
  // replacing anything.
  EXPECT_EQ(andere_endung(u"C:\\a.b\\datei", u"teil"), u"C:\\a.b\\datei.teil");
}

// The temporary folder of a test, as TMPDIR, and the result path inside it.
struct Temp {
  Temp() {
    // Open to all users with the sticky bit, as /tmp usually is.
    chmod(ordner.pfad().c_str(), 01777);
    setenv("TMPDIR", ordner.pfad().c_str(), 1);
  }
  // Runs before `ordner` is destroyed, so TMPDIR does not name a deleted folder.
  ~Temp() { unsetenv("TMPDIR"); }
  std::string windows(const std::string& name) const { return utf16_zu_text(windows_pfad(ordner.unter(name))); }
  Testordner ordner;
};

TEST(HelferModus, ArgumenteWerdenGeprueft) {
  Temp temp;
  Testordner anderswo;
  const std::string gut = temp.windows("morvo-mft-4711-3.bin");
  struct Fall {
    std::vector<std::string> argumente;
    const char* warum;
  };
  // Apart from the point named beside it, each line keeps to valid values, so the refusal can be
  // put down to that point.
  const std::vector<Fall> faelle = {
      {{"morvo", "--mft-helfer", "1", gut}, "a letter that is a digit"},
      {{"morvo", "--mft-helfer", "", gut}, "an empty letter"},
      {{"morvo", "--mft-helfer", "C", temp.windows("x.bin")}, "another file name"},
      {{"morvo", "--mft-helfer", "C", temp.windows("morvo-mft-1-1.txt")}, "another extension"},
      {{"morvo", "--mft-helfer", "C", utf16_zu_text(windows_pfad(anderswo.unter("morvo-mft-1-1.bin")))},
       "another folder"},
      {{"morvo", "--mft-helfer", "C"}, "no path"},
      {{"morvo", "--mft-helfer", "C", "morvo-mft-1-1.bin"}, "no folder"},
  };
  for (const Fall& f : faelle) EXPECT_EQ(mft_helfer(f.argumente), HELFER_ARGUMENTE) << f.warum;
  setenv("TMPDIR", "/gibt/es/nicht", 1);
  EXPECT_EQ(mft_helfer({"morvo", "--mft-helfer", "C", gut}), HELFER_ARGUMENTE) << "no temporary folder";
  // The refusals came before anything was written, not even a progress file.
  EXPECT_TRUE(fs::is_empty(temp.ordner.pfad()));
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself.
#define NTFS_BRAUCHT_BILDER() \
  if (auto grund = ntfs_grund_zum_auslassen()) GTEST_SKIP() << *grund

struct Laufwerk {
  explicit Laufwerk(const std::string& bild) {
    // The program starts itself once more as the helper, so its own file needs a drive too.
    setenv("MORVO_LAUFWERKE", testlaufwerke("N=" + ordner.pfad() + "=" + bild + ";" + programmlaufwerk()).c_str(), 1);
  }
  // Goes back to the plain test drives, not to the value before, so the last object destroyed
  // decides what stays.
  ~Laufwerk() { setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1); }
  Testordner ordner;
};

TEST(HelferModus, LiestDasVolumenUndSchreibtDasErgebnis) {
  NTFS_BRAUCHT_BILDER();
  Temp temp;
  Laufwerk laufwerk(ntfs_bild(NTFS_R4K));
  const std::string r = temp.ordner.unter("morvo-mft-9-1.bin");
  // The drive letter is given in lower case here; it is accepted like a capital.
  ASSERT_EQ(mft_helfer({"morvo", "--mft-helfer", "n", temp.windows("morvo-mft-9-1.bin")}), HELFER_OK);
  auto tabelle = helfer_ergebnis_lesen(bytes_von(r));
  ASSERT_TRUE(tabelle);
  Fortschritt f;
  // Reads the same volume without the helper as the yardstick for what came through the file.
  auto direkt = mft_lesen(u'N', f);
  ASSERT_EQ(direkt.index(), 0u);
  ASSERT_EQ(tabelle->saetze.size(), std::get<0>(direkt).saetze.size());
  for (size_t i = 0; i < tabelle->saetze.size(); ++i) {
    const MftSatz &a = tabelle->saetze[i], &b = std::get<0>(direkt).saetze[i];
    EXPECT_EQ(a.benutzt, b.benutzt);
    EXPECT_EQ(a.groesse, b.groesse);
    // Names are compared by their text, since their positions in the two pools need not agree.
    EXPECT_EQ(tabelle->namenspool.substr(a.name_start, a.name_laenge),
              std::get<0>(direkt).namenspool.substr(b.name_start, b.name_laenge));
  }
  // The part file is gone once the result is complete; only the result and the progress file stay.
  EXPECT_FALSE(fs::exists(temp.ordner.unter("morvo-mft-9-1.teil")));
  EXPECT_TRUE(
      stand_lesen(std::string(reinterpret_cast<const char*>(bytes_von(temp.ordner.unter("morvo-mft-9-1.stand")).data()),
                              bytes_von(temp.ordner.unter("morvo-mft-9-1.stand")).size())));
  // A failed read: exit code 1, no result.
  Laufwerk ohne(temp.ordner.unter("gibt-es-nicht.img"));
  EXPECT_EQ(mft_helfer({"morvo", "--mft-helfer", "N", temp.windows("morvo-mft-9-2.bin")}), HELFER_FEHLER);
  EXPECT_FALSE(fs::exists(temp.ordner.unter("morvo-mft-9-2.bin")));
}

TEST(HelferModus, ErhoehtFolgtKeinemVerweisUndGibtDieDateienDemAufrufer) {
  NTFS_BRAUCHT_BILDER();
  Temp temp;
  Laufwerk laufwerk(ntfs_bild(NTFS_R4K));
  // Links planted where the helper writes must not lead it to other files.
  Testordner fremd;
  const std::string opfer = fremd.unter("opfer");
  schreiben(opfer, "bleibt");
  fs::create_symlink(opfer, temp.ordner.unter("morvo-mft-9-1.teil"));
  fs::create_symlink(opfer, temp.ordner.unter("morvo-mft-9-1.stand"));
  fs::create_symlink(opfer, temp.ordner.unter("morvo-mft-9-1.stand.teil"));
  // Running with this variable makes the helper treat itself as elevated on behalf of user 65534,
  // to whom the files must then belong.
  setenv("PKEXEC_UID", "65534", 1);
  const int code = mft_helfer({"morvo", "--mft-helfer", "N", temp.windows("morvo-mft-9-1.bin")});
  unsetenv("PKEXEC_UID");
  EXPECT_EQ(code, HELFER_OK);
  EXPECT_EQ(bytes_von(opfer), (std::vector<uint8_t>{'b', 'l', 'e', 'i', 'b', 't'}));
  for (const char* name : {"morvo-mft-9-1.bin", "morvo-mft-9-1.stand"}) {
    struct stat info {};
    // lstat looks at the entry itself; stat would follow a planted link and report the file behind
    // it.
    ASSERT_EQ(lstat(temp.ordner.unter(name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_uid, 65534u) << name;
    // Readable by the caller alone, whatever the umask.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

// Another user swaps a folder on the way for a link once the helper has checked the result
// folder and written its first progress file. The root helper then writes nothing anywhere else:
// neither through a link in the path it was given, nor through one that replaces a folder of the
// checked path itself.
TEST(HelferModus, ErhoehtSchreibtNurInDenGeprueftenOrdner) {
  NTFS_BRAUCHT_BILDER();
  Laufwerk laufwerk(ntfs_bild(NTFS_R4K));
  Testordner nutzer, fremd;
  const std::string opfer = "morvo-mft-9-1";
  // The decoys bear the names the helper will write, so a write led astray by the link would hit
  // them or change their owner.
  for (const char* endung : {".bin", ".stand"}) schreiben(fremd.unter(opfer + endung), "root", 0644);
  auto fremd_unberuehrt = [&] {
    for (const char* endung : {".bin", ".stand"}) {
      struct stat info {};
      ASSERT_EQ(lstat(fremd.unter(opfer + endung).c_str(), &info), 0) << endung;
      EXPECT_EQ(info.st_uid, 0u) << endung;
      EXPECT_EQ(bytes_von(fremd.unter(opfer + endung)), (std::vector<uint8_t>{'r', 'o', 'o', 't'})) << endung;
    }
    // Exactly the two decoys: a part file left behind under another name would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(fremd.pfad()), fs::directory_iterator()), 2);
  };
  // Runs the helper on `gegeben` and calls `tauschen` once the progress file is in `temp`.
  auto mit_tausch = [&](const std::string& temp, const std::string& gegeben, const std::function<void()>& tauschen) {
    setenv("TMPDIR", temp.c_str(), 1);
    setenv("PKEXEC_UID", "65534", 1);
    std::atomic<bool> fertig{false};
    const std::string stand = temp + "/" + opfer + ".stand";
    // Watches at short intervals so that the swap falls between the progress file and the result.
    // The flag ends the loop if the helper returns without having written one.
    std::thread wache([&] {
      struct stat info {};
      while (!fertig && lstat(stand.c_str(), &info) != 0) std::this_thread::sleep_for(50us);
      if (!fertig) tauschen();
    });
    const int code =
        mft_helfer({"morvo", "--mft-helfer", "N", utf16_zu_text(windows_pfad(gegeben + "/" + opfer + ".bin"))});
    // Has to be set before join, or the thread could wait forever for a file that never comes.
    fertig = true;
    wache.join();
    unsetenv("PKEXEC_UID");
    unsetenv("TMPDIR");
    return code;
  };

  // The path as given leads through the user's link, first to the temporary folder.
  Testordner temp;
  chmod(temp.pfad().c_str(), 01777);
  const std::string verweis = nutzer.unter("verweis");
  fs::create_symlink(temp.pfad(), verweis);
  EXPECT_EQ(mit_tausch(temp.pfad(), verweis,
                       [&] {
                         // Renaming a ready link over the old one replaces it in one step, so the
                         // path exists at every moment and leads to one folder or the other.
                         fs::create_symlink(fremd.pfad(), verweis + ".neu");
                         fs::rename(verweis + ".neu", verweis);
                       }),
            HELFER_OK);
  fremd_unberuehrt();
  // The result lies in the folder that was checked at first, although the given path has meanwhile
  // come to lead elsewhere.
  EXPECT_TRUE(helfer_ergebnis_lesen(bytes_von(temp.unter(opfer + ".bin"))));

  // The temporary folder itself lies in a folder of the user, who moves it away for a link.
  const std::string eigenes_temp = nutzer.ordner("temp");
  // The return value is not looked at: whether the helper finishes or gives up, the foreign folder
  // has to stay untouched.
  mit_tausch(eigenes_temp, eigenes_temp, [&] {
    fs::rename(eigenes_temp, eigenes_temp + ".alt");
    fs::create_symlink(fremd.pfad(), eigenes_temp);
  });
  fremd_unberuehrt();
}

// Whether the process runs on: it is there and no zombie (state Z in /proc/PID/stat).
bool laeuft(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t klammer = text.rfind(')');
  return klammer != std::string::npos && text.compare(klammer, 3, ") Z") != 0;
}

// A pkexec of the test's own, first on PATH.
struct Pkexec {
  // Stands before the other folders on PATH, so a search for pkexec finds this script and no
  // password is asked. The destructor puts the old PATH back.
  explicit Pkexec(const std::string& rumpf) {
    schreiben(ordner.unter("pkexec"), "#!/bin/sh\n" + rumpf + "\n", 0755);
    chmod(ordner.pfad().c_str(), 0755);
    alt = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (ordner.pfad() + ":" + alt).c_str(), 1);
  }
  ~Pkexec() { setenv("PATH", alt.c_str(), 1); }
  Testordner ordner;
  std::string alt;
};

TEST(HelferStarten, ErhoehtGestartetAbgelehntUndAbgebrochen) {
  NTFS_BRAUCHT_BILDER();
  Temp temp;
  Laufwerk laufwerk(ntfs_bild(NTFS_R4K));
  std::atomic<bool> abbruch{false};
  {
    Pkexec pkexec("export PKEXEC_UID=$(id -u)\nexec \"$@\"");
    auto code = helfer_starten(u'N', temp.windows("morvo-mft-7-1.bin"), nullptr, abbruch);
    ASSERT_EQ(code.index(), 0u) << std::get<1>(code);
    EXPECT_EQ(std::get<0>(code), uint32_t(HELFER_OK));
    EXPECT_TRUE(helfer_ergebnis_lesen(bytes_von(temp.ordner.unter("morvo-mft-7-1.bin"))));
    auto falsch = helfer_starten(u'1', temp.windows("morvo-mft-7-2.bin"), nullptr, abbruch);
    ASSERT_EQ(falsch.index(), 0u);
    EXPECT_EQ(std::get<0>(falsch), uint32_t(HELFER_ARGUMENTE));
  }
  {
    Pkexec pkexec("exit 126");
    auto code = helfer_starten(u'N', temp.windows("morvo-mft-7-3.bin"), nullptr, abbruch);
    ASSERT_EQ(code.index(), 1u);
    EXPECT_EQ(std::get<1>(code), "abgelehnt");
  }
  {
    // A helper that is still at work when the scan is cancelled is ended, not waited for. It
    // tells its process number once it runs; the scan is cancelled then.
    Pkexec pkexec("cd \"$(dirname \"$0\")\" && echo $$ > pid.neu && mv pid.neu pid\nexec sleep 120");
    const std::string pid_datei = pkexec.ordner.unter("pid");
    std::atomic<bool> zurueck{false};
    std::thread abbrechen([&] {
      while (!zurueck && !fs::exists(pid_datei)) std::this_thread::sleep_for(10ms);
      abbruch = true;
    });
    auto code = helfer_starten(u'N', temp.windows("morvo-mft-7-4.bin"), nullptr, abbruch);
    zurueck = true;
    abbrechen.join();
    ASSERT_EQ(code.index(), 1u);
    EXPECT_EQ(std::get<1>(code), "abgebrochen");
    // Ended; the guard lies well below the helper's own end.
    pid_t helfer = 0;
    std::ifstream(pid_datei) >> helfer;
    ASSERT_GT(helfer, 0);
    const auto frist = std::chrono::steady_clock::now() + 60s;
    while (laeuft(helfer) && std::chrono::steady_clock::now() < frist) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(laeuft(helfer));
  }
}

TEST(Prozesse, BeendenMitCodeUndWarten) {
  Pkexec pkexec("exec sleep 30");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  EXPECT_EQ(sizeof info, 112u);
  // Without SEE_MASK_NOCLOSEPROCESS the call returns no process handle, and the waiting below
  // needs one.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = u"runas";
  // Never runs itself: the script on PATH takes its place and sleeps, which gives a process that
  // is certain to be alive for the checks.
  info.lpFile = u"C:\\bin\\true";
  ASSERT_TRUE(ShellExecuteExW(&info));
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // A running process has no exit code yet and reports this value instead.
  EXPECT_EQ(code, STILL_ACTIVE);
  ASSERT_TRUE(TerminateProcess(info.hProcess, 3));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // The code passed to TerminateProcess is what callers see afterwards, not the signal that ended
  // the process.
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(CloseHandle(info.hProcess));

  // PATH shrinks to the one folder before the script is removed, so an installed pkexec cannot be
  // found either. The destructor of `pkexec` restores it.
  setenv("PATH", pkexec.ordner.pfad().c_str(), 1);
  unlink(pkexec.ordner.unter("pkexec").c_str());
  EXPECT_FALSE(ShellExecuteExW(&info)) << "no pkexec on PATH";
}

}  // namespace

// Like the program, this test runs helper mode when the elevated start calls it back.
int main(int argc, char** argv) {
  std::vector<std::string> argumente(argv, argv + argc);
  // Decided before the test framework sees the arguments, and the helper's result becomes the exit
  // code that helfer_starten passes on.
  if (argumente.size() >= 2 && argumente[1] == "--mft-helfer") return mft_helfer(argumente);
  return tests_ausfuehren(argc, argv);
}
