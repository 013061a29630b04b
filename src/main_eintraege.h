// The small synchronous commands: presets, the summary of the loaded tree, one entry with its
// ancestors, and one entry's path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main_kanal.h"

// The word after the first argument equal to `option`, lower-cased in ASCII, when it is one of
// the two allowed words.
std::optional<std::string> option_wert(const std::vector<std::string>& argumente, std::string_view option,
                                       std::string_view wort1, std::string_view wort2);

Antwort vorgaben();
Antwort uebersicht(Zustand& z);
Antwort eintrag(Zustand& z, uint32_t id);
Antwort pfad(Zustand& z, uint32_t id);
