// Small calls into the shell: showing and opening items, settings pages, the Downloads folder,
// and the size and time of files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Asks the file manager to show the item; runs on a COM thread (auf_com_thread).
bool im_explorer_zeigen_com(const std::u16string& pfad);
// Opens the item with its default program.
bool shell_oeffnen(std::u16string_view pfad);
// Opens the settings page of "apps", "energie", "speicher" or "empfehlungen".
bool einstellungen_oeffnen(std::string_view schluessel);
std::optional<std::string> downloads_pfad();
// UTF-16 decoded strictly: none for text with an unpaired surrogate.
std::optional<std::string> utf16_streng(std::u16string_view text);
// Size and last-write time (FILETIME ticks) of a file as it is now.
std::optional<std::pair<uint64_t, uint64_t>> datei_stand(std::u16string_view pfad);
// The size of a file from its directory entry, also for files no process may open.
std::optional<uint64_t> systemdatei_groesse(std::string_view pfad);
