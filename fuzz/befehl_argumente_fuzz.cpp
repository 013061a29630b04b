// Command arguments from the page: every argument kind decoded from any bytes. A value either
// decodes or is rejected with Argumentfehler; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "main_argumente.h"

namespace {

template <typename F>
void versuchen(F&& decodieren) {
  try {
    decodieren();
  } catch (const Argumentfehler&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t laenge) {
  std::string text(reinterpret_cast<const char*>(daten), laenge);
  nlohmann::json wert = nlohmann::json::parse(text, nullptr, false);
  // Text that is no JSON stands for a raw byte body, which no argument kind accepts.
  std::variant<nlohmann::json, std::string> koerper;
  if (wert.is_discarded()) {
    koerper = text;
  } else {
    koerper = std::move(wert);
  }
  Argumente a("fuzz", koerper);
  for (const char* k : {"id", "ids", "sortierung", "breite", "hoehe", "art", "alt", "alle", "min", "ziel",
                        "unterordner", "schnell", "welcher", "duplikate"}) {
    versuchen([&] { a.knoten_id(k); });
    versuchen([&] { a.text(k); });
    versuchen([&] { a.optionaler_text(k); });
    versuchen([&] { a.flag(k); });
    versuchen([&] { a.pixel(k); });
    versuchen([&] { a.knoten_ids(k); });
    versuchen([&] { a.bytes(k); });
  }
  return 0;
}
