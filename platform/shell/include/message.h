// A message from a page's bridge, decoded without trusting its shape.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Deeper nesting than any message of the bridge has; deeper text is refused before it becomes a
// value that copying or writing out would walk recursively.
inline constexpr int max_message_depth = 64;

struct PageMessage {
  std::string op;       // "invoke", or a shell operation such as "window.show"
  std::string command;  // with "invoke": the program's command
  nlohmann::json args;  // any JSON value; an empty object when absent
};

// The message in `text` when it is one of the window's bridge: a JSON object no deeper than
// max_message_depth whose "token" is `token`, whose "op" is text and, with "invoke", whose
// "command" is text. None for anything else.
std::optional<PageMessage> decode_message(std::string_view text, std::string_view token);

}  // namespace shell
