#include "main_argumente.h"

#include <cmath>
#include <limits>

const nlohmann::json* Argumente::suchen(std::string_view schluessel) const {
  if (std::holds_alternative<std::string>(koerper_)) ablehnen(schluessel, "the request carries raw bytes, not JSON");
  const auto& wert = std::get<nlohmann::json>(koerper_);
  if (!wert.is_object()) return nullptr;
  auto it = wert.find(schluessel);
  return it == wert.end() ? nullptr : &*it;
}

const nlohmann::json& Argumente::verlangen(std::string_view schluessel, std::string_view erwartet) const {
  const nlohmann::json* wert = suchen(schluessel);
  if (!wert) ablehnen(schluessel, "missing required key " + std::string(schluessel));
  if (wert->is_null()) ablehnen(schluessel, "invalid type: null, expected " + std::string(erwartet));
  return *wert;
}

void Argumente::ablehnen(std::string_view schluessel, std::string_view grund) const {
  throw Argumentfehler("invalid args `" + std::string(schluessel) + "` for command `" + std::string(befehl_) +
                       "`: " + std::string(grund));
}

namespace {

// The value as an unsigned integer not above `hoechstens`; none for any other JSON value
// (negative, fractional and too large numbers included).
std::optional<uint64_t> ganzzahl(const nlohmann::json& wert, uint64_t hoechstens) {
  if (wert.is_number_unsigned()) {
    uint64_t n = wert.get<uint64_t>();
    if (n <= hoechstens) return n;
  } else if (wert.is_number_integer()) {
    int64_t n = wert.get<int64_t>();
    if (n >= 0 && static_cast<uint64_t>(n) <= hoechstens) return static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

std::string beschreiben(const nlohmann::json& wert) {
  std::string text = wert.dump();
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  return std::string(wert.type_name()) + " " + text;
}

}  // namespace

uint32_t Argumente::knoten_id(std::string_view schluessel) const {
  constexpr std::string_view erwartet = "an entry id (an integer from 0 to 4294967295)";
  const auto& wert = verlangen(schluessel, erwartet);
  auto n = ganzzahl(wert, std::numeric_limits<uint32_t>::max());
  if (!n) ablehnen(schluessel, "invalid value: " + beschreiben(wert) + ", expected " + std::string(erwartet));
  return static_cast<uint32_t>(*n);
}

std::string Argumente::text(std::string_view schluessel) const {
  const auto& wert = verlangen(schluessel, "a string");
  if (!wert.is_string()) ablehnen(schluessel, "invalid type: " + beschreiben(wert) + ", expected a string");
  return wert.get<std::string>();
}

std::optional<std::string> Argumente::optionaler_text(std::string_view schluessel) const {
  const nlohmann::json* wert = suchen(schluessel);
  if (!wert || wert->is_null()) return std::nullopt;
  if (!wert->is_string()) ablehnen(schluessel, "invalid type: " + beschreiben(*wert) + ", expected a string or null");
  return wert->get<std::string>();
}

bool Argumente::flag(std::string_view schluessel) const {
  const auto& wert = verlangen(schluessel, "a boolean");
  if (!wert.is_boolean()) ablehnen(schluessel, "invalid type: " + beschreiben(wert) + ", expected a boolean");
  return wert.get<bool>();
}

float Argumente::pixel(std::string_view schluessel) const {
  const auto& wert = verlangen(schluessel, "a number");
  if (!wert.is_number()) ablehnen(schluessel, "invalid type: " + beschreiben(wert) + ", expected a number");
  // Beyond the range of float the conversion itself is undefined: such a size is infinite.
  const double zahl = wert.get<double>();
  constexpr float unendlich = std::numeric_limits<float>::infinity();
  if (std::fabs(zahl) > std::numeric_limits<float>::max()) return zahl > 0 ? unendlich : -unendlich;
  return static_cast<float>(zahl);
}

std::vector<uint32_t> Argumente::knoten_ids(std::string_view schluessel) const {
  constexpr std::string_view erwartet = "an array of entry ids (integers from 0 to 4294967295)";
  const auto& wert = verlangen(schluessel, erwartet);
  if (!wert.is_array())
    ablehnen(schluessel, "invalid type: " + beschreiben(wert) + ", expected " + std::string(erwartet));
  std::vector<uint32_t> ids;
  ids.reserve(wert.size());
  for (const auto& element : wert) {
    auto n = ganzzahl(element, std::numeric_limits<uint32_t>::max());
    if (!n) ablehnen(schluessel, "invalid element: " + beschreiben(element) + ", expected " + std::string(erwartet));
    ids.push_back(static_cast<uint32_t>(*n));
  }
  return ids;
}

uint64_t Argumente::bytes(std::string_view schluessel) const {
  constexpr std::string_view erwartet = "a byte count (an integer of at least 0)";
  const auto& wert = verlangen(schluessel, erwartet);
  auto n = ganzzahl(wert, std::numeric_limits<uint64_t>::max());
  if (!n) ablehnen(schluessel, "invalid value: " + beschreiben(wert) + ", expected " + std::string(erwartet));
  return *n;
}

std::optional<uint64_t> Argumente::optionale_nummer(std::string_view schluessel) const {
  constexpr std::string_view erwartet = "a scan number (an integer of at least 0) or null";
  const nlohmann::json* wert = suchen(schluessel);
  if (!wert || wert->is_null()) return std::nullopt;
  auto n = ganzzahl(*wert, std::numeric_limits<uint64_t>::max());
  if (!n) ablehnen(schluessel, "invalid value: " + beschreiben(*wert) + ", expected " + std::string(erwartet));
  return *n;
}
