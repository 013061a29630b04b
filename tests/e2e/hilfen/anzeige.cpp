#include "anzeige.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

Anzeige::Anzeige() {
  int rohr[2];
  if (pipe(rohr) != 0) {
    fehler_ = "no pipe";
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(rohr[0]);
    std::string fd = std::to_string(rohr[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr);
    _exit(127);
  }
  close(rohr[1]);
  if (pid < 0) {
    close(rohr[0]);
    fehler_ = "cannot fork";
    return;
  }
  xvfb_ = pid;
  std::string nummer;
  pollfd p{rohr[0], POLLIN, 0};
  while (poll(&p, 1, 15000) > 0) {
    char c;
    if (read(rohr[0], &c, 1) != 1 || c == '\n') break;
    nummer.push_back(c);
  }
  close(rohr[0]);
  if (nummer.empty()) {
    fehler_ = "Xvfb could not be started (is the package xvfb installed?)";
    return;
  }
  name_ = ":" + nummer;
  x_ = XOpenDisplay(name_.c_str());
  if (!x_) {
    fehler_ = "cannot open the display " + name_;
    name_.clear();
  }
}

Anzeige::~Anzeige() {
  if (x_) XCloseDisplay(x_);
  if (xvfb_ > 0) {
    kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
  }
}

std::vector<Anzeige::Fenster> Anzeige::fenster(const std::string& titel) {
  std::vector<Fenster> gefunden;
  Window wurzel, eltern, *kinder = nullptr;
  unsigned anzahl = 0;
  XSync(x_, False);
  if (!XQueryTree(x_, DefaultRootWindow(x_), &wurzel, &eltern, &kinder, &anzahl)) return gefunden;
  for (unsigned i = 0; i < anzahl; ++i) {
    char* name = nullptr;
    if (!XFetchName(x_, kinder[i], &name) || !name) continue;
    std::string text = name;
    XFree(name);
    XWindowAttributes a;
    if (text != titel || !XGetWindowAttributes(x_, kinder[i], &a) || a.width <= 10) continue;
    gefunden.push_back({kinder[i], text, a.map_state == IsViewable, a.width, a.height});
  }
  if (kinder) XFree(kinder);
  return gefunden;
}

std::optional<std::pair<int, int>> Anzeige::mindestgroesse(unsigned long id) {
  XSizeHints hinweise;
  long geliefert = 0;
  if (!XGetWMNormalHints(x_, id, &hinweise, &geliefert) || !(hinweise.flags & PMinSize)) return std::nullopt;
  return std::make_pair(hinweise.min_width, hinweise.min_height);
}

std::vector<int> Anzeige::symbolgroessen(unsigned long id) {
  std::vector<int> groessen;
  Atom symbol = XInternAtom(x_, "_NET_WM_ICON", False), typ;
  int format;
  unsigned long anzahl, rest;
  unsigned char* daten = nullptr;
  if (XGetWindowProperty(x_, id, symbol, 0, 1 << 22, False, XA_CARDINAL, &typ, &format, &anzahl, &rest, &daten) !=
          Success ||
      !daten)
    return groessen;
  auto* werte = reinterpret_cast<unsigned long*>(daten);  // 32-bit items come as longs
  for (unsigned long i = 0; i + 2 <= anzahl;) {
    unsigned long breite = werte[i], hoehe = werte[i + 1];
    groessen.push_back(static_cast<int>(breite));
    i += 2 + breite * hoehe;
  }
  XFree(daten);
  return groessen;
}

void Anzeige::schliessen(unsigned long id) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = id;
  e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x_, id, False, NoEventMask, &e);
  XFlush(x_);
}
