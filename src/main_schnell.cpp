#include "main_suchen.h"

// The fast mode is not part of this build yet: every whole-drive scan falls back to the normal
// scan with the hint of a failed fast mode.
std::variant<Baum, std::string> schnellmodus(Anwendung&, Auftrag&, const std::string&, const std::vector<Laufwerk>&,
                                             uintptr_t) {
  return std::string("schnell_fehler");
}

// Without the fast mode no helper runs, so there is never a progress file to read.
void helfer_stand_lesen(const std::u16string&, Fortschritt&) {}
