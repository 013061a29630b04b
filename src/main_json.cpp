#include "main_json.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>

void JsonText::vor_wert() {
  if (nach_schluessel_) {
    nach_schluessel_ = false;
    return;
  }
  if (!erster_.empty()) {
    if (!erster_.back()) text_ += ',';
    erster_.back() = false;
  }
}

JsonText& JsonText::objekt_anfang() {
  vor_wert();
  text_ += '{';
  erster_.push_back(true);
  return *this;
}

JsonText& JsonText::objekt_ende() {
  text_ += '}';
  erster_.pop_back();
  return *this;
}

JsonText& JsonText::liste_anfang() {
  vor_wert();
  text_ += '[';
  erster_.push_back(true);
  return *this;
}

JsonText& JsonText::liste_ende() {
  text_ += ']';
  erster_.pop_back();
  return *this;
}

JsonText& JsonText::schluessel(std::string_view name) {
  vor_wert();
  json_string_anfuegen(text_, name);
  text_ += ':';
  nach_schluessel_ = true;
  return *this;
}

JsonText& JsonText::wert(std::string_view text) {
  vor_wert();
  json_string_anfuegen(text_, text);
  return *this;
}

template <class T>
static void zahl_anfuegen(std::string& ziel, T zahl) {
  char puffer[24];
  auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, zahl);
  (void)fehler;
  ziel.append(puffer, ende);
}

JsonText& JsonText::wert(uint64_t zahl) {
  vor_wert();
  zahl_anfuegen(text_, zahl);
  return *this;
}

JsonText& JsonText::wert(int64_t zahl) {
  vor_wert();
  zahl_anfuegen(text_, zahl);
  return *this;
}

JsonText& JsonText::wert(bool wahr) {
  vor_wert();
  text_ += wahr ? "true" : "false";
  return *this;
}

char* json_zahl_schreiben(char* ziel, double zahl) {
  if (!std::isfinite(zahl)) {
    constexpr std::string_view NULL_TEXT = "null";
    return std::copy(NULL_TEXT.begin(), NULL_TEXT.end(), ziel);
  }
  return std::to_chars(ziel, ziel + JSON_ZAHL_HOECHSTLAENGE, zahl).ptr;
}

JsonText& JsonText::wert(double zahl) {
  vor_wert();
  char puffer[JSON_ZAHL_HOECHSTLAENGE];
  text_.append(puffer, json_zahl_schreiben(puffer, zahl));
  return *this;
}

JsonText& JsonText::null() {
  vor_wert();
  text_ += "null";
  return *this;
}

void json_string_anfuegen(std::string& ziel, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  ziel += '"';
  size_t frei = 0;  // start of the run that is copied as it is
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = bytes[i];
    if (c - 0x20u < 0x60u && c != '"' && c != '\\') {  // printable ASCII
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // Each maximal ill-formed subsequence becomes one U+FFFD, as json_text writes it.
      const size_t stelle = i;
      UChar32 zeichen;
      U8_NEXT(bytes, i, text.size(), zeichen);
      if (zeichen >= 0) continue;
      ziel.append(text.data() + frei, stelle - frei);
      ziel += "\xEF\xBF\xBD";
      frei = i;
      continue;
    }
    ziel.append(text.data() + frei, i - frei);
    frei = ++i;
    switch (c) {
      case '"': ziel += "\\\""; break;
      case '\\': ziel += "\\\\"; break;
      case '\b': ziel += "\\b"; break;
      case '\f': ziel += "\\f"; break;
      case '\n': ziel += "\\n"; break;
      case '\r': ziel += "\\r"; break;
      case '\t': ziel += "\\t"; break;
      default:
        ziel += "\\u00";
        ziel += HEX[c >> 4];
        ziel += HEX[c & 15];
    }
  }
  ziel.append(text.data() + frei, text.size() - frei);
  ziel += '"';
}
