// The stand-in's base: error state, UTF-8/UTF-16 conversion, the exact name round trip,
// environment variables with their Linux counterparts, system information, time and threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "internal.h"
#include "win32.h"

namespace {

std::u16string zu_breit(std::string_view text) {
  if (text.empty()) return {};
  int laenge = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::u16string breit(size_t(laenge), u'\0');
  EXPECT_EQ(laenge, MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), breit.data(), laenge));
  return breit;
}

std::string zu_text(std::u16string_view breit) {
  if (breit.empty()) return {};
  int laenge = WideCharToMultiByte(CP_UTF8, 0, breit.data(), int(breit.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(laenge), '\0');
  EXPECT_EQ(laenge,
            WideCharToMultiByte(CP_UTF8, 0, breit.data(), int(breit.size()), text.data(), laenge, nullptr, nullptr));
  return text;
}

// Sets an environment variable for one test and restores it afterwards.
class Umgebung {
 public:
  Umgebung(const char* name, const char* wert) : name_(name) {
    if (const char* alt = std::getenv(name)) alt_ = alt;
    if (wert) {
      setenv(name, wert, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Umgebung() {
    if (alt_) {
      setenv(name_, alt_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> alt_;
};

std::optional<std::u16string> variable(const char16_t* name) {
  SetLastError(ERROR_SUCCESS);
  DWORD noetig = GetEnvironmentVariableW(name, nullptr, 0);
  if (noetig == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::u16string();
  }
  std::u16string wert(noetig, u'\0');
  DWORD laenge = GetEnvironmentVariableW(name, wert.data(), noetig);
  EXPECT_EQ(laenge + 1, noetig);
  wert.resize(laenge);
  return wert;
}

}  // namespace

TEST(Fehlerstand, GiltJeThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD im_anderen = 1;
  std::thread([&] { im_anderen = GetLastError(); }).join();
  EXPECT_EQ(im_anderen, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Hresult, AusWin32Fehlern) {
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), 0x80070005u);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
  EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_CANCELLED)), 0x800704C7u);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_WIN32(ERROR_CANCELLED)), ERROR_CANCELLED);
}

TEST(Umwandlung, GueltigeTexteHinUndZurueck) {
  for (std::string text : {"a", "C:\\Users\\Nutzer", "Grüße", "日本語", "😀 x", "\x7f"}) {
    EXPECT_EQ(zu_text(zu_breit(text)), text);
  }
  EXPECT_EQ(zu_breit("😀"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(Umwandlung, UngueltigesWirdErsetzt) {
  struct Fall {
    std::string eingabe;
    std::u16string erwartet;
  } faelle[] = {
      {"a\377b", u"a\uFFFDb"},
      {"\xc3", u"\uFFFD"},      // cut off at the end
      {"\xe2\x82", u"\uFFFD"},  // one maximal subpart
      {"\xe2\x82x", u"\uFFFDx"},
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xc0\xaf", u"\uFFFD\uFFFD"},                      // overlong
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& fall : faelle) EXPECT_EQ(zu_breit(fall.eingabe), fall.erwartet) << fall.eingabe;

  const char16_t einsam[] = {0xD800, u'a', 0xDC00};
  EXPECT_EQ(zu_text(std::u16string_view(einsam, 3)), "\uFFFDa\uFFFD");
}

TEST(Umwandlung, FehlerWieUnterWindows) {
  char puffer[4];
  WCHAR breit[4];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, breit, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, breit, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 6, breit, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, breit, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // -1: the terminator is converted and counted.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, breit, 4), 3);
  EXPECT_EQ(breit[2], 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", -1, puffer, 4, nullptr, nullptr), 3);
  EXPECT_STREQ(puffer, "ab");
  const char16_t einsam[] = {0xDC00};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, einsam, 1, puffer, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(Namen, JederLinuxNameUeberstehtDenHinUndRueckweg) {
  struct Fall {
    std::string bytes;
    std::u16string breit;
  } faelle[] = {
      {"datei.txt", u"datei.txt"},
      {"a\\b", u"a\uF05Cb"},
      {"10:30 *?\"<>|\x01\x1f", u"10\uF03A30 \uF02A\uF03F\uF022\uF03C\uF03E\uF07C\uF001\uF01F"},
      {"\xef\x80\x80\xef\x80\xaf", u"\uF000\uF02F"},  // no Linux name holds NUL or "/": these stand for themselves
      {"\xff\xfe", u"\xDCFF\xDCFE"},
      {"caf\xc3\xa9", u"café"},
      {"x\xc3", u"x\xDCC3"},
      {"\xed\xb2\x80", u"\xDCED\xDCB2\xDC80"},  // UTF-8 of a surrogate is not valid UTF-8
      // A private-use form found in a Linux name would read back as the character it stands for.
      {"\xef\x80\xba", u"\xDCEF\xDC80\xDCBA"},
      {"a\357\201\234b", u"a\xDCEF\xDC81\xDC9C\x0062"},
      {"\xef\x80\x81\xef\x81\xbc", u"\xDCEF\xDC80\xDC81\xDCEF\xDC81\xDCBC"},
      {"\xef\x81\xbd", u"\uF07D"},  // "}" is allowed: its private-use form is an ordinary character
  };
  for (const auto& fall : faelle) {
    EXPECT_EQ(win32::name_to_wide(fall.bytes), fall.breit);
    EXPECT_EQ(win32::name_from_wide(fall.breit), fall.bytes);
  }
  // Every single byte value survives.
  std::string alle;
  for (int b = 1; b < 256; ++b)
    if (b != '/') alle.push_back(char(b));
  EXPECT_EQ(win32::name_from_wide(win32::name_to_wide(alle)), alle);
}

TEST(Namen, WasKeinLinuxNameSeinKann) {
  const char16_t einsam_hoch[] = {u'a', 0xD800};
  const char16_t unbekanntes_escape[] = {0xDC20};
  for (std::u16string_view name : {std::u16string_view(u"a/b"), std::u16string_view(u"a\0b", 3),
                                   std::u16string_view(einsam_hoch, 2), std::u16string_view(unbekanntes_escape, 1)})
    EXPECT_FALSE(win32::name_from_wide(name).has_value());
}

TEST(Umgebung, GesetzteVariablenGewinnen) {
  Umgebung gesetzt("MORVO_TEST_WERT", "Grüße");
  EXPECT_EQ(variable(u"MORVO_TEST_WERT"), u"Grüße");
  Umgebung leer("SystemRoot", "");
  EXPECT_EQ(variable(u"SystemRoot"), u"");  // set but empty: not the counterpart
  Umgebung ungueltig("MORVO_TEST_BYTES", "a\xff");
  EXPECT_EQ(variable(u"MORVO_TEST_BYTES"), std::u16string(u"a\xDCFF"));
  Umgebung pfad("MORVO_TEST_PFAD", "C:\\Windows\\;/bin:/usr/bin|*?");
  EXPECT_EQ(variable(u"MORVO_TEST_PFAD"), u"C:\\Windows\\;/bin:/usr/bin|*?");  // a value is no file name
  Umgebung fehlt("MORVO_TEST_FEHLT", nullptr);
  EXPECT_EQ(variable(u"MORVO_TEST_FEHLT"), std::nullopt);
}

TEST(Umgebung, LinuxGegenstueckeAlsWindowsPfade) {
  Umgebung laufwerke("MORVO_LAUFWERKE", "C=/");  // paths alone, nothing is opened
  Umgebung home("HOME", "/home/nutzer");
  Umgebung konfig("XDG_CONFIG_HOME", nullptr);
  Umgebung daten("XDG_DATA_HOME", "/daten/xdg");
  const char* namen[] = {"SystemDrive", "USERPROFILE",  "APPDATA",      "LOCALAPPDATA",      "SystemRoot",
                         "windir",      "ProgramFiles", "ProgramW6432", "ProgramFiles(x86)", "ProgramData"};
  std::vector<std::unique_ptr<Umgebung>> ungesetzt;
  for (const char* name : namen) ungesetzt.push_back(std::make_unique<Umgebung>(name, nullptr));

  struct Fall {
    const char16_t* name;
    const char16_t* wert;
  } faelle[] = {
      {u"SystemDrive", u"C:"},
      {u"USERPROFILE", u"C:\\home\\nutzer"},
      {u"APPDATA", u"C:\\home\\nutzer\\.config"},
      {u"LOCALAPPDATA", u"C:\\daten\\xdg"},
      {u"SystemRoot", u"C:\\usr"},
      {u"windir", u"C:\\usr"},
      {u"ProgramFiles", u"C:\\opt"},
      {u"ProgramW6432", u"C:\\opt"},
      {u"ProgramFiles(x86)", u"C:\\usr\\local"},
      {u"ProgramData", u"C:\\var\\lib"},
  };
  for (const auto& fall : faelle) EXPECT_EQ(variable(fall.name), fall.wert);
}

TEST(Umgebung, PufferRegeln) {
  Umgebung gesetzt("MORVO_TEST_WERT", "abc");
  WCHAR puffer[8];
  EXPECT_EQ(GetEnvironmentVariableW(u"MORVO_TEST_WERT", puffer, 3), 4u);  // too small: size with NUL
  EXPECT_EQ(GetEnvironmentVariableW(u"MORVO_TEST_WERT", puffer, 4), 3u);
  EXPECT_EQ(std::u16string(puffer), u"abc");
}

TEST(System, ProzessorenUndZeit) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_EQ(info.dwPageSize, 4096u);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);

  FILETIME jetzt;
  GetSystemTimePreciseAsFileTime(&jetzt);
  uint64_t ticks = (uint64_t(jetzt.dwHighDateTime) << 32) | jetzt.dwLowDateTime;
  auto seit_1970 = std::chrono::system_clock::now().time_since_epoch();
  uint64_t erwartet =
      116444736000000000ull + uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(seit_1970).count()) * 10;
  EXPECT_LT(ticks > erwartet ? ticks - erwartet : erwartet - ticks, 10'000'000ull);  // within a second
}

namespace {

// The stack of the calling thread as the thread library laid it out.
DWORD WINAPI stapel_messen(LPVOID groesse) {
  pthread_attr_t eigenschaften;
  if (pthread_getattr_np(pthread_self(), &eigenschaften) != 0) return 1;
  pthread_attr_getstacksize(&eigenschaften, static_cast<size_t*>(groesse));
  pthread_attr_destroy(&eigenschaften);
  return 0;
}

struct Torfaden {
  std::promise<void> tor;
  std::future<void> offen = tor.get_future();
  std::atomic<bool> fertig{false};
};

DWORD WINAPI hinter_dem_tor(LPVOID auftrag) {
  auto& faden = *static_cast<Torfaden*>(auftrag);
  faden.offen.wait();
  faden.fertig = true;  // the last it touches
  return 0;
}

bool endet_bald(const Torfaden& faden) {
  for (int i = 0; i < 1000 && !faden.fertig; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return faden.fertig;
}

}  // namespace

TEST(Faden, HatMindestensDenVerlangtenStapel) {
  // 64 MiB is more than the default of Linux (8 MiB) and of Windows (1 MiB).
  for (SIZE_T verlangt : {SIZE_T(1), SIZE_T(8) << 20, SIZE_T(64) << 20}) {
    SCOPED_TRACE(verlangt);
    size_t groesse = 0;
    HANDLE faden = CreateThread(nullptr, verlangt, stapel_messen, &groesse, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(faden, nullptr);
    EXPECT_EQ(WaitForSingleObject(faden, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(faden));
    EXPECT_GE(groesse, verlangt);
  }
  // A stack that cannot be had fails as Windows fails it.
  SetLastError(ERROR_SUCCESS);
  size_t groesse = 0;
  EXPECT_EQ(CreateThread(nullptr, SIZE_T(1) << 62, stapel_messen, &groesse, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(Faden, WartenUndSchliessenWieUnterWindows) {
  Torfaden erster;
  HANDLE faden = CreateThread(nullptr, 0, hinter_dem_tor, &erster, 0, nullptr);
  ASSERT_NE(faden, nullptr);
  EXPECT_EQ(WaitForSingleObject(faden, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(faden, 20), WAIT_TIMEOUT);
  erster.tor.set_value();
  EXPECT_EQ(WaitForSingleObject(faden, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(faden, 0), WAIT_OBJECT_0);  // an ended thread stays signalled
  EXPECT_TRUE(endet_bald(erster));
  EXPECT_TRUE(CloseHandle(faden));
  EXPECT_EQ(WaitForSingleObject(faden, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(faden));

  // Closing the handle does not end the thread.
  Torfaden zweiter;
  faden = CreateThread(nullptr, 0, hinter_dem_tor, &zweiter, 0, nullptr);
  ASSERT_NE(faden, nullptr);
  EXPECT_TRUE(CloseHandle(faden));
  zweiter.tor.set_value();
  EXPECT_TRUE(endet_bald(zweiter));
}
