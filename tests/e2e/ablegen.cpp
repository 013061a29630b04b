// Drops files onto the shown window of that title, as a file manager does (for the page tests):
//   seite_ablegen DISPLAY TITLE X Y URI...   (X, Y inside the window)
#include <iostream>
#include <string>

#include "anzeige.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::cerr << "usage: seite_ablegen DISPLAY TITLE X Y URI...\n";
    return 2;
  }
  Anzeige anzeige(argv[1]);
  if (anzeige.name().empty()) {
    std::cerr << anzeige.fehler() << "\n";
    return 1;
  }
  std::string uris;
  for (int i = 5; i < argc; ++i) uris += std::string(argv[i]) + "\r\n";
  for (const auto& fenster : anzeige.fenster(argv[2]))
    if (fenster.sichtbar)
      return anzeige.ablegen(fenster.id, fenster.x + std::stoi(argv[3]), fenster.y + std::stoi(argv[4]), uris) ? 0 : 1;
  std::cerr << "no shown window " << argv[2] << "\n";
  return 1;
}
