// The window icon: the program file's own icon at the window's DPI.
#pragma once

#include <mutex>
#include <vector>

#include "win32.h"

// The icon pair set last (big, then small), owned here and destroyed when the next pair is set.
struct Symbolregister {
  std::mutex sperre;
  std::vector<HICON> symbole;
};
Symbolregister& gesetzte_symbole();

// Gives the window the first icon of the program file in the big and small sizes of its DPI.
// Every failure leaves the window as it was.
void fenster_symbol_setzen(HWND fenster);
