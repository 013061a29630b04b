// A virtual X server of the test's own and a look at the windows on it.
#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

class Anzeige {
 public:
  // Starts Xvfb; on failure `fehler` says why and `name` is empty.
  Anzeige();
  // Uses a display that runs already.
  explicit Anzeige(const std::string& name);
  ~Anzeige();
  Anzeige(const Anzeige&) = delete;
  Anzeige& operator=(const Anzeige&) = delete;

  const std::string& name() const { return name_; }  // ":N"
  const std::string& fehler() const { return fehler_; }

  struct Fenster {
    unsigned long id;
    std::string titel;
    bool sichtbar;
    int x, y, breite, hoehe;
  };
  // The top-level windows with that title.
  std::vector<Fenster> fenster(const std::string& titel);
  // The smallest size the window asks for (WM_NORMAL_HINTS); none without it.
  std::optional<std::pair<int, int>> mindestgroesse(unsigned long id);
  // The sizes of the icons the window carries (_NET_WM_ICON).
  std::vector<int> symbolgroessen(unsigned long id);
  // Asks the window to close, as a window manager does (WM_DELETE_WINDOW).
  void schliessen(unsigned long id);
  // Drags the URIs (one "text/uri-list") onto the window at (x, y) and drops them there, as a
  // file manager does (XDND); true when the window took the drop.
  bool ablegen(unsigned long id, int x, int y, const std::string& uri_liste);

 private:
  std::string name_, fehler_;
  int xvfb_ = -1;
  Display* x_ = nullptr;
};
