#include "dup_hilfen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "dup_gruppen.h"
#include "suche.h"
#include "testheim.h"
#include "typen.h"

namespace fs = std::filesystem;

std::string schreiben(const Testordner& ordner, const std::string& name, const std::string& inhalt) {
  std::string pfad = ordner.unter(name);
  fs::create_directories(fs::path(pfad).parent_path());
  std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
  aus.write(inhalt.data(), std::streamsize(inhalt.size()));
  if (!aus) throw std::runtime_error("cannot write " + pfad);
  return pfad;
}

std::string zufallsbytes(uint64_t anzahl, uint32_t saat) {
  std::mt19937_64 zufall(saat);
  std::string bytes(anzahl, '\0');
  for (uint64_t i = 0; i < anzahl; i += 8) {
    uint64_t wert = zufall();
    for (uint64_t j = i; j < std::min(anzahl, i + 8); ++j, wert >>= 8) bytes[j] = char(wert & 0xFF);
  }
  return bytes;
}

std::string linux_pfad(const std::u16string& windows_pfad) {
  std::string pfad = testheim();
  for (char16_t c : windows_pfad.substr(2)) pfad.push_back(c == u'\\' ? '/' : char(c));
  return pfad;
}

namespace {

std::string in_anfuehrung(const std::string& text) {
  std::string aus = "'";
  for (char c : text) aus += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return aus + "'";
}

}  // namespace

Baum baum_aus_ordner(const std::string& linux_pfad) {
  Fortschritt fortschritt;
  SuchErgebnis ergebnis = durchsuchen(utf16_zu_text(windows_pfad(linux_pfad)), true, fortschritt, Schutzliste{});
  if (auto* fehler = std::get_if<std::string>(&ergebnis)) throw std::runtime_error("scan failed: " + *fehler);
  return std::get<Baum>(std::move(ergebnis));
}

bool programm_vorhanden(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string b3sum(const std::string& datei) {
  std::string zeile = befehl_ausgabe("b3sum --no-names " + in_anfuehrung(datei));
  return zeile.substr(0, zeile.find_first_of(" \n"));
}

std::set<std::set<std::string>> jdupes_gruppen(const std::string& ordner) {
  std::istringstream text(befehl_ausgabe("jdupes -r -q " + in_anfuehrung(ordner)));
  return gruppen_lesen(text);
}
