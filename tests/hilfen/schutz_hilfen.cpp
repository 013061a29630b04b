#include "schutz_hilfen.h"

#include <cstdlib>

namespace {

const char* const listen_variablen[] = {"SystemRoot",        "windir",       "ProgramFiles",
                                        "ProgramFiles(x86)", "ProgramW6432", "ProgramData",
                                        "USERPROFILE",       "LOCALAPPDATA", "APPDATA"};

}  // namespace

ListenUmgebung::ListenUmgebung() {
  for (const char* name : listen_variablen) setzen(name, "");
}

ListenUmgebung::~ListenUmgebung() {
  for (const auto& [name, wert] : vorher_) {
    if (wert)
      setenv(name.c_str(), wert->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

void ListenUmgebung::setzen(const std::string& name, const std::string& wert) {
  if (!vorher_.contains(name)) {
    const char* alt = std::getenv(name.c_str());
    vorher_[name] = alt ? std::optional<std::string>(alt) : std::nullopt;
  }
  setenv(name.c_str(), wert.c_str(), 1);
}

void uebliches_profil(ListenUmgebung& umgebung) {
  umgebung.setzen("SystemRoot", "C:\\WINDOWS");
  umgebung.setzen("windir", "C:\\WINDOWS");
  umgebung.setzen("ProgramFiles", "C:\\Program Files");
  umgebung.setzen("ProgramFiles(x86)", "C:\\Program Files (x86)");
  umgebung.setzen("ProgramW6432", "C:\\Program Files");
  umgebung.setzen("ProgramData", "C:\\ProgramData");
  umgebung.setzen("USERPROFILE", "C:\\Users\\Nutzer");
  umgebung.setzen("LOCALAPPDATA", "C:\\Users\\Nutzer\\AppData\\Local");
  umgebung.setzen("APPDATA", "C:\\Users\\Nutzer\\AppData\\Roaming");
}

Schutzliste uebliche_schutzliste() {
  ListenUmgebung umgebung;
  uebliches_profil(umgebung);
  return schutzliste_bauen();
}
