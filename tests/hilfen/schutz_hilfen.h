// Environment variables for tests of the protection list, restored when the test ends.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "schutz.h"

class ListenUmgebung {
 public:
  // Every variable the protection list reads starts blank, which counts as not set.
  ListenUmgebung();
  ~ListenUmgebung();
  ListenUmgebung(const ListenUmgebung&) = delete;
  ListenUmgebung& operator=(const ListenUmgebung&) = delete;

  void setzen(const std::string& name, const std::string& wert);

 private:
  std::map<std::string, std::optional<std::string>> vorher_;
};

// The variables of a usual profile C:\Users\Nutzer on C:.
void uebliches_profil(ListenUmgebung& umgebung);
// The protection list of that profile.
Schutzliste uebliche_schutzliste();
