// The commands that hand work to the shell: show, open, the special folders, settings pages and
// emptying the recycle bin.
#pragma once

#include <cstdint>
#include <string>

#include "main_kanal.h"

Antwort zeigen(Zustand& z, uint32_t id);
Antwort oeffnen(Zustand& z, uint32_t id);
Antwort ordner_oeffnen(const std::string& welcher);
Antwort windows_oeffnen(const std::string& ziel);
Antwort papierkorb_leeren(Zustand& z);
