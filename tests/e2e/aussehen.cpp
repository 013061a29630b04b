// The desktop's look for the page tests: an XSETTINGS manager on the display that sets the GTK
// theme name, read line by line from standard input ("Adwaita", "Adwaita-dark", ...), so that the
// system's light or dark preference changes while a program runs.
//   seite_aussehen DISPLAY      (prints "bereit" once the manager runs)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <iostream>
#include <string>

namespace {

void anhaengen32(std::string& aus, uint32_t wert) {
  for (int i = 0; i < 4; ++i) aus.push_back(static_cast<char>((wert >> (8 * i)) & 0xFF));
}

void anhaengen_text(std::string& aus, const std::string& text) {
  aus += text;
  while (aus.size() % 4) aus.push_back('\0');
}

// One string setting in the XSETTINGS wire format, little-endian.
std::string einstellungen(uint32_t nummer, const std::string& thema) {
  const std::string name = "Net/ThemeName";
  std::string aus;
  aus.push_back('\0');  // LSBFirst
  aus.append(3, '\0');
  anhaengen32(aus, nummer);
  anhaengen32(aus, 1);
  aus.push_back('\1');  // a string
  aus.push_back('\0');
  aus.push_back(static_cast<char>(name.size() & 0xFF));
  aus.push_back(static_cast<char>(name.size() >> 8));
  anhaengen_text(aus, name);
  anhaengen32(aus, nummer);
  anhaengen32(aus, static_cast<uint32_t>(thema.size()));
  anhaengen_text(aus, thema);
  return aus;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: seite_aussehen DISPLAY\n";
    return 2;
  }
  Display* x = XOpenDisplay(argv[1]);
  if (!x) {
    std::cerr << "cannot open the display " << argv[1] << "\n";
    return 1;
  }
  Window wurzel = DefaultRootWindow(x);
  Window fenster = XCreateSimpleWindow(x, wurzel, 0, 0, 1, 1, 0, 0, 0);
  Atom auswahl = XInternAtom(x, "_XSETTINGS_S0", False);
  Atom eigenschaft = XInternAtom(x, "_XSETTINGS_SETTINGS", False);
  uint32_t nummer = 0;
  auto setzen = [&](const std::string& thema) {
    std::string daten = einstellungen(nummer++, thema);
    XChangeProperty(x, fenster, eigenschaft, eigenschaft, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(daten.data()), static_cast<int>(daten.size()));
    XFlush(x);
  };
  setzen("Adwaita");
  XSetSelectionOwner(x, auswahl, fenster, CurrentTime);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = wurzel;
  e.xclient.message_type = XInternAtom(x, "MANAGER", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = static_cast<long>(auswahl);
  e.xclient.data.l[2] = static_cast<long>(fenster);
  XSendEvent(x, wurzel, False, StructureNotifyMask, &e);
  XFlush(x);
  std::cout << "bereit" << std::endl;
  for (std::string thema; std::getline(std::cin, thema);) {
    setzen(thema);
    std::cout << "gesetzt " << thema << std::endl;
  }
  XCloseDisplay(x);
  return 0;
}
