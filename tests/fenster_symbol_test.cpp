// The window icon from the program file: display metrics, icon extraction from this test
// program's own resources, icon handles, and fenster_symbol_setzen on a registered window.
#include <gtest/gtest.h>

#include "main_symbol.h"
#include "testheim.h"
#include "testordner.h"
#include "win32.h"
#include "window_host.h"

namespace {

// This test program's file, on drive P:.
std::u16string eigener_pfad() {
  setenv("MORVO_LAUFWERKE", testlaufwerke(programmlaufwerk()).c_str(), 1);
  WCHAR pfad[4096];
  DWORD n = GetModuleFileNameW(nullptr, pfad, 4096);
  return std::u16string(pfad, n);
}

TEST(Anzeigemasse, SymbolgroessenWachsenMitDerDpi) {
  struct Fall {
    int index;
    UINT dpi;
    int erwartet;
  };
  const Fall faelle[] = {
      {SM_CXICON, 96, 32},    {SM_CYICON, 96, 32},  {SM_CXSMICON, 96, 16},  {SM_CYSMICON, 96, 16}, {SM_CXICON, 144, 48},
      {SM_CXSMICON, 120, 20}, {SM_CXICON, 192, 64}, {SM_CXSMICON, 192, 32}, {SM_CXICON, 0, 0},     {9999, 96, 0},
  };
  for (const auto& fall : faelle)
    EXPECT_EQ(GetSystemMetricsForDpi(fall.index, fall.dpi), fall.erwartet) << fall.index << " at " << fall.dpi;
}

TEST(Programmdatei, PfadPasstOderWirdGekuerzt) {
  std::u16string pfad = eigener_pfad();
  ASSERT_GT(pfad.size(), 3u);
  EXPECT_EQ(pfad.substr(0, 3), u"P:\\");
  WCHAR klein[4] = {u'x', u'x', u'x', u'x'};
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(nullptr, klein, 4), 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(klein), pfad.substr(0, 3));
}

TEST(Symbol, AusDerProgrammdateiInBeidenGroessen) {
  std::u16string pfad = eigener_pfad();
  struct Fall {
    UINT groessen;
    int gross, klein;
  };
  // Stored sizes, sizes between them, beyond the largest, and the defaults.
  const Fall faelle[] = {{32 | 16u << 16, 32, 16},
                         {48 | 20u << 16, 48, 20},
                         {36 | 18u << 16, 36, 18},
                         {300 | 16u << 16, 300, 16},
                         {0, 32, 16}};
  for (const auto& fall : faelle) {
    HICON gross = nullptr, klein = nullptr;
    ASSERT_EQ(SHDefExtractIconW(pfad.c_str(), 0, 0, &gross, &klein, fall.groessen), S_OK);
    const win32::IconImage* g = win32::icon_image(gross);
    const win32::IconImage* k = win32::icon_image(klein);
    ASSERT_TRUE(g && k);
    EXPECT_EQ(g->width, fall.gross);
    EXPECT_EQ(g->height, fall.gross);
    EXPECT_EQ(k->width, fall.klein);
    // The drawing is opaque in the middle, transparent in the corner.
    EXPECT_EQ(g->rgba[(size_t(g->width / 2) * g->width + g->width / 2) * 4 + 3], 255);
    EXPECT_EQ(g->rgba[3], 0);
    EXPECT_TRUE(DestroyIcon(gross));
    EXPECT_TRUE(DestroyIcon(klein));
  }
  // Only one output place.
  HICON nur = nullptr;
  EXPECT_EQ(SHDefExtractIconW(pfad.c_str(), 0, 0, nullptr, &nur, 0), S_OK);
  EXPECT_TRUE(DestroyIcon(nur));
  EXPECT_FALSE(DestroyIcon(nur));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
}

TEST(Symbol, FehlendeDateiOderFehlendesSymbol) {
  Testordner ordner;
  std::u16string ohne = windows_pfad(ordner.datei("leer.exe", 100));
  std::u16string fehlt = windows_pfad(ordner.unter("fehlt.exe"));
  struct Fall {
    std::u16string pfad;
    int index;
    HRESULT erwartet;
  };
  const Fall faelle[] = {
      {ohne, 0, S_FALSE}, {fehlt, 0, E_FAIL}, {eigener_pfad(), 1, S_FALSE}, {eigener_pfad(), -1, S_FALSE}};
  for (const auto& fall : faelle) {
    HICON gross = reinterpret_cast<HICON>(1), klein = reinterpret_cast<HICON>(1);
    EXPECT_EQ(SHDefExtractIconW(fall.pfad.c_str(), fall.index, 0, &gross, &klein, 0), fall.erwartet);
    EXPECT_EQ(gross, nullptr);
    EXPECT_EQ(klein, nullptr);
  }
}

// A window as the shell registers it; it keeps the sizes of the icons it was given.
class Probefenster : public win32::WindowHost {
 public:
  explicit Probefenster(int skala) : skala_(skala), hwnd(win32::register_window(*this)) {}
  ~Probefenster() override { win32::unregister_window(hwnd); }
  int scale_factor() override { return skala_; }
  void show_icons(const win32::IconImage* big, const win32::IconImage* small) override {
    gross = big ? big->width : 0;
    klein = small ? small->width : 0;
  }
  int skala_;
  HWND hwnd;
  int gross = 0, klein = 0;
};

TEST(FensterSymbol, GroessenNachDpiUndDasAltePaarWirdFreigegeben) {
  struct Fall {
    int skala, gross, klein;
  };
  // Scale 0 stands for a DPI query that answers 0: the sizes of 96 DPI.
  const Fall faelle[] = {{0, 32, 16}, {1, 32, 16}, {2, 64, 32}, {3, 96, 48}};
  setenv("MORVO_LAUFWERKE", testlaufwerke(programmlaufwerk()).c_str(), 1);  // the icons' program file
  std::vector<HICON> vorher;
  for (const auto& fall : faelle) {
    Probefenster fenster(fall.skala);
    fenster_symbol_setzen(fenster.hwnd);
    EXPECT_EQ(fenster.gross, fall.gross) << fall.skala;
    EXPECT_EQ(fenster.klein, fall.klein) << fall.skala;
    std::vector<HICON> jetzt = gesetzte_symbole().symbole;
    ASSERT_EQ(jetzt.size(), 2u);
    EXPECT_EQ(win32::icon_image(jetzt[0])->width, fall.gross);
    EXPECT_EQ(win32::icon_image(jetzt[1])->width, fall.klein);
    for (HICON alt : vorher) EXPECT_EQ(win32::icon_image(alt), nullptr);  // destroyed
    vorher = jetzt;
  }
  // Handle 0 changes nothing.
  fenster_symbol_setzen(nullptr);
  EXPECT_EQ(gesetzte_symbole().symbole, vorher);
  // The register keeps its pair for the life of the process; the test gives it back.
  for (HICON symbol : gesetzte_symbole().symbole) DestroyIcon(symbol);
  gesetzte_symbole().symbole.clear();
}

}  // namespace
