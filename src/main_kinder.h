// The command `kinder`: the rows of one entry's children in a chosen order, cut at 2000.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "main_befehle.h"

constexpr size_t KINDER_HOECHSTENS = 2000;

// The orders besides the stored one; each is one total order with ties in stored position.
void kinder_nach_name(const Baum& baum, std::vector<uint32_t>& ids);
void kinder_nach_zeit(const Baum& baum, std::vector<uint32_t>& ids);
void kinder_nach_dateien(const Baum& baum, std::vector<uint32_t>& ids);

Antwort kinder(Zustand& z, uint32_t id, const std::optional<std::string>& sortierung);
