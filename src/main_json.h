// A small writer of compact JSON text, for the answers that are written straight as text with
// their keys in declared order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class JsonText {
 public:
  JsonText& objekt_anfang();
  JsonText& objekt_ende();
  JsonText& liste_anfang();
  JsonText& liste_ende();
  // The key of the next member of the open object.
  JsonText& schluessel(std::string_view name);

  JsonText& wert(std::string_view text);
  JsonText& wert(const char* text) { return wert(std::string_view(text)); }
  JsonText& wert(uint64_t zahl);
  JsonText& wert(int64_t zahl);
  JsonText& wert(uint32_t zahl) { return wert(static_cast<uint64_t>(zahl)); }
  JsonText& wert(uint16_t zahl) { return wert(static_cast<uint64_t>(zahl)); }
  JsonText& wert(bool wahr);
  // The shortest text that reads back as the same double; null when not finite.
  JsonText& wert(double zahl);
  JsonText& null();

  template <class T>
  JsonText& feld(std::string_view name, const T& w) {
    schluessel(name);
    return wert(w);
  }

  const std::string& text() const { return text_; }
  std::string nehmen() { return std::move(text_); }

 private:
  void vor_wert();

  std::string text_;
  std::vector<bool> erster_;  // per open object or array: no member written yet
  bool nach_schluessel_ = false;
};

// Writes `zahl` at `ziel` as every answer writes numbers: the shortest text that reads back as the
// same double, null when it is not finite; at most JSON_ZAHL_HOECHSTLAENGE characters. Returns the
// end of the text.
constexpr size_t JSON_ZAHL_HOECHSTLAENGE = 32;
char* json_zahl_schreiben(char* ziel, double zahl);

// Appends `text` as a JSON string (quotes and escapes) to `ziel`; bytes that are not UTF-8
// become U+FFFD.
void json_string_anfuegen(std::string& ziel, std::string_view text);
