// The argument kinds of the commands: decoding the named arguments of one request.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Decodes the arguments of one request by the argument kinds of the commands. A value that
// does not decode throws `Argumentfehler`, whose text names the command and the key.
class Argumente {
 public:
  Argumente(std::string_view befehl, const std::variant<nlohmann::json, std::string>& koerper)
      : befehl_(befehl), koerper_(koerper) {}

  uint32_t knoten_id(std::string_view schluessel) const;
  std::string text(std::string_view schluessel) const;
  std::optional<std::string> optionaler_text(std::string_view schluessel) const;
  bool flag(std::string_view schluessel) const;
  float pixel(std::string_view schluessel) const;
  std::vector<uint32_t> knoten_ids(std::string_view schluessel) const;
  uint64_t bytes(std::string_view schluessel) const;
  // A scan job number, or none when the key is absent or null.
  std::optional<uint64_t> optionale_nummer(std::string_view schluessel) const;

 private:
  const nlohmann::json* suchen(std::string_view schluessel) const;
  const nlohmann::json& verlangen(std::string_view schluessel, std::string_view erwartet) const;
  [[noreturn]] void ablehnen(std::string_view schluessel, std::string_view grund) const;

  std::string_view befehl_;
  const std::variant<nlohmann::json, std::string>& koerper_;
};

struct Argumentfehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};
