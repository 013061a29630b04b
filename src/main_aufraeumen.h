// The clean-up locations with their sizes, and the move of old temporary entries into the
// recycle bin; both measure with the normal scan into private trees.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "baum.h"
#include "main_kanal.h"

// The temporary folder, normalised (no trailing backslash unless it is a drive root).
std::string temp_pfad();

// The ids of the top-level entries not written for a day (links left out), in sibling order.
std::vector<uint32_t> alte_temp_eintraege(const Knotentabelle& tabelle);

// {auslagerung, downloads, laufwerk, papierkorb, ruhezustand, temp, windows_old}.
nlohmann::json aufraeumorte_ermitteln();
// {anzahl, groesse, uebrig}, or the scan's error text.
std::variant<nlohmann::json, std::string> alte_temp_entfernen(uintptr_t fenster);

boost::asio::awaitable<Antwort> aufraeumorte(Anwendung& app);
boost::asio::awaitable<Antwort> temp_leeren(Anwendung& app);
