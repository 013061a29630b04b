// The command `groesste`: the largest files of the whole scan, with sums per file kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "main_kanal.h"

constexpr size_t GROESSTE_HOECHSTENS = 1000;

// FILETIME ticks of the age limit: `jetzt` cut to whole milliseconds, minus 730 days.
uint64_t alters_grenze(uint64_t jetzt);

Antwort groesste(Zustand& z, const std::optional<std::string>& art, bool alt, bool alle);
