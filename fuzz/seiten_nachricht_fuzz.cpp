// Messages from a page: any bytes are decoded into a message or none, and a decoded message can
// be copied and written out again; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t laenge) {
  std::string_view text(reinterpret_cast<const char*>(daten), laenge);
  for (std::string_view token : {std::string_view("k"), std::string_view()}) {
    if (auto nachricht = shell::decode_message(text, token)) {
      nlohmann::json kopie = nachricht->args;
      (void)kopie.dump();
    }
  }
  return 0;
}
