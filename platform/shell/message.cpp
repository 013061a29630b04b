#include "message.h"

namespace shell {

namespace {

const std::string* text_field(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::optional<PageMessage> decode_message(std::string_view text, std::string_view token) {
  bool too_deep = false;
  auto depth_check = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using event_t = nlohmann::json::parse_event_t;
    if ((event == event_t::object_start || event == event_t::array_start) && depth >= max_message_depth)
      too_deep = true;
    return !too_deep;
  };
  nlohmann::json message = nlohmann::json::parse(text, depth_check, false);
  if (too_deep || !message.is_object()) return std::nullopt;
  const std::string* given_token = text_field(message, "token");
  const std::string* op = text_field(message, "op");
  if (!given_token || *given_token != token || !op) return std::nullopt;
  PageMessage decoded;
  decoded.op = *op;
  if (decoded.op == "invoke") {
    const std::string* command = text_field(message, "command");
    if (!command) return std::nullopt;
    decoded.command = *command;
  }
  auto args = message.find("args");
  decoded.args = args == message.end() ? nlohmann::json::object() : std::move(*args);
  return decoded;
}

}  // namespace shell
