// The command `kinder`: the rows of one entry's children in a chosen order, cut at 2000.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "main_kanal.h"

constexpr size_t KINDER_HOECHSTENS = 2000;

// Orders: null or any other text, the stored order; "name", folders first, then the
// lower-cased name byte by byte; "zeit", newest first; "dateien", most files first. Ties keep
// the stored order.
Antwort kinder(Zustand& z, uint32_t id, const std::optional<std::string>& sortierung);
