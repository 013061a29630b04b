/*
 * Brings up an X server of its own, or attaches to a running one, and then inspects and drives the
 * windows there through Xlib. Both constructors aim at one open connection in `x_`; the window
 * methods use it unchecked, so `fehler()` has to be looked at first. The ids that `fenster`
 * returns are what the other window methods take. A drop is played out in a single thread: the
 * code that sends the drag messages also has to serve the data request coming back.
 */
#include "anzeige.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
    // The write end survives the exec, so Xvfb can pick a free display number itself and report it
    // there once it is ready.
    std::string fd = std::to_string(rohr[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr);
    // Reached when exec fails. `_exit` skips the exit handlers inherited from the test program,
    // and the closed pipe leaves the parent with an empty number.
    _exit(127);
  }
  // While the parent held this end open, a dying child would not show up as end of file and the
  // loop below would sit out its timeout.
  close(rohr[1]);
  if (pid < 0) {
    close(rohr[0]);
    fehler_ = "cannot fork";
    return;
  }
  xvfb_ = pid;
  std::string nummer;
  pollfd p{rohr[0], POLLIN, 0};
  // The 15 s apply to each byte, not to the whole number. The bytes "99\n" end the loop with "99",
  // which makes the name ":99".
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

Anzeige::Anzeige(const std::string& name) : name_(name) {
  x_ = XOpenDisplay(name_.c_str());
  if (!x_) {
    fehler_ = "cannot open the display " + name_;
    name_.clear();
  }
}

// The connection closes before its server is stopped. For a display that ran already `xvfb_` is
// still -1, so that server is left running.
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
  // This round trip makes the server finish the requests sent so far before the tree is read.
  XSync(x_, False);
  if (!XQueryTree(x_, DefaultRootWindow(x_), &wurzel, &eltern, &kinder, &anzahl)) return gefunden;
  for (unsigned i = 0; i < anzahl; ++i) {
    char* name = nullptr;
    if (!XFetchName(x_, kinder[i], &name) || !name) continue;
    std::string text = name;
    XFree(name);
    XWindowAttributes a;
    // A matching title is not enough: a window 10 pixels wide is dropped, one of 11 is kept.
    if (text != titel || !XGetWindowAttributes(x_, kinder[i], &a) || a.width <= 10) continue;
    gefunden.push_back({kinder[i], text, a.map_state == IsViewable, a.x, a.y, a.width, a.height});
  }
  if (kinder) XFree(kinder);
  return gefunden;
}

std::optional<std::pair<int, int>> Anzeige::mindestgroesse(unsigned long id) {
  XSizeHints hinweise;
  long geliefert = 0;
  // The minimum fields mean something only when the flag says the window set them.
  if (!XGetWMNormalHints(x_, id, &hinweise, &geliefert) || !(hinweise.flags & PMinSize)) return std::nullopt;
  return std::make_pair(hinweise.min_width, hinweise.min_height);
}

std::vector<int> Anzeige::symbolgroessen(unsigned long id) {
  std::vector<int> groessen;
  Atom symbol = XInternAtom(x_, "_NET_WM_ICON", False), typ;
  int format;
  unsigned long anzahl, rest;
  unsigned char* daten = nullptr;
  // A window without the property also yields `Success`, but with no data, hence the second test.
  // The length limit counts 32-bit units.
  if (XGetWindowProperty(x_, id, symbol, 0, 1 << 22, False, XA_CARDINAL, &typ, &format, &anzahl, &rest, &daten) !=
          Success ||
      !daten)
    return groessen;
  auto* werte = reinterpret_cast<unsigned long*>(daten);  // 32-bit items come as longs
  // Each icon is its width, its height and then width times height pixels. A 16x16 icon at index 0
  // puts the next one at 2 + 256 = 258. The condition makes sure both size items are there before
  // they are read.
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
  // With an empty event mask the event goes to the client that created the window. Nothing here
  // waits for the window to close, so the caller has to watch for that.
  XSendEvent(x_, id, False, NoEventMask, &e);
  XFlush(x_);
}

bool Anzeige::ablegen(unsigned long ziel, int x, int y, const std::string& uri_liste) {
  auto atom = [&](const char* name) { return XInternAtom(x_, name, False); };
  Atom auswahl = atom("XdndSelection"), uri_art = atom("text/uri-list"), kopieren = atom("XdndActionCopy");
  // Never mapped; it only gives the drag a source id and owns the selection. It must live until
  // the target has finished, as the requests for the data are addressed to it.
  Window quelle = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(x_, auswahl, quelle, CurrentTime);
  auto senden = [&](const char* art, long l1, long l2, long l3, long l4) {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = ziel;
    e.xclient.message_type = atom(art);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(quelle);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(x_, ziel, False, NoEventMask, &e);
    XFlush(x_);
  };
  // Answers the window's requests for the data until a message of that kind arrives.
  auto warten_auf = [&](const char* art) {
    Atom gesucht = atom(art);
    auto ende = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < ende) {
      // Xlib may already hold events in its own queue, so the socket is polled only when that is
      // empty. The 50 ms slices let the deadline be checked again.
      if (!XPending(x_)) {
        pollfd p{ConnectionNumber(x_), POLLIN, 0};
        poll(&p, 1, 50);
        continue;
      }
      XEvent e;
      XNextEvent(x_, &e);
      if (e.type == SelectionRequest) {
        XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent antwort;
        std::memset(&antwort, 0, sizeof antwort);
        antwort.xselection.type = SelectionNotify;
        antwort.xselection.requestor = r.requestor;
        antwort.xselection.selection = r.selection;
        antwort.xselection.target = r.target;
        antwort.xselection.time = r.time;
        // `None` tells the requestor that the conversion is refused. It stays so for any target
        // but the URI list, so the asker still gets an answer.
        antwort.xselection.property = None;
        if (r.target == uri_art) {
          XChangeProperty(x_, r.requestor, r.property, uri_art, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uri_liste.data()), static_cast<int>(uri_liste.size()));
          antwort.xselection.property = r.property;
        }
        XSendEvent(x_, r.requestor, False, NoEventMask, &antwort);
        XFlush(x_);
      } else if (e.type == ClientMessage && e.xclient.message_type == gesucht) {
        // In both XdndStatus and XdndFinished, bit 0 of this item says whether the target accepts.
        return e.xclient.data.l[1] & 1;
      }
    }
    return 0L;
  };
  // The top byte carries the protocol version, 5. The low bit is clear because the offered types
  // fit into the three items that follow, of which one is used.
  senden("XdndEnter", 5L << 24, static_cast<long>(uri_art), 0, 0);
  // XDND expects root coordinates, x in the upper and y in the lower 16 bits: (300, 200) becomes
  // 300 * 65536 + 200 = 19661000. A negative y would overwrite the x half.
  senden("XdndPosition", 0, (long{x} << 16) | y, CurrentTime, static_cast<long>(kopieren));
  bool angenommen = warten_auf("XdndStatus");
  // A drop may follow only an accepting status; otherwise, also after 10 s without one, the target
  // is told that the drag has left.
  if (angenommen) {
    senden("XdndDrop", 0, CurrentTime, 0, 0);
    angenommen = warten_auf("XdndFinished");
  } else {
    senden("XdndLeave", 0, 0, 0, 0);
  }
  XDestroyWindow(x_, quelle);
  XFlush(x_);
  return angenommen;
}
