#include "dup_hilfen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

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
  std::string pfad;
  for (char16_t c : windows_pfad.substr(2)) pfad.push_back(c == u'\\' ? '/' : char(c));
  return pfad;
}

namespace {

uint64_t filetime(const struct timespec& t) {
  return uint64_t(t.tv_sec) * 10000000u + uint64_t(t.tv_nsec) / 100u + 116444736000000000ull;
}

void ordner_anfuegen(Baum& baum, uint32_t eltern, const fs::path& ordner) {
  for (const fs::directory_entry& e : fs::directory_iterator(ordner)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) continue;
    Knoten k;
    k.eltern = eltern;
    k.zeit = filetime(st.st_mtim);
    k.datei_id = st.st_ino;
    if (S_ISDIR(st.st_mode)) {
      k.flags = ORDNER;
    } else {
      k.groesse = uint64_t(st.st_size);
      k.belegt = uint64_t(st.st_blocks) * 512;
      if (S_ISLNK(st.st_mode)) k.flags = VERWEIS;
    }
    uint32_t id = knoten_anfuegen(baum, k, windows_pfad(e.path().filename().string()).substr(2));
    if (S_ISDIR(st.st_mode)) ordner_anfuegen(baum, id, e.path());
  }
}

std::string in_anfuehrung(const std::string& text) {
  std::string aus = "'";
  for (char c : text) aus += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return aus + "'";
}

}  // namespace

Baum baum_aus_ordner(const std::string& linux_pfad) {
  std::u16string wurzel = windows_pfad(linux_pfad);
  Baum baum = baum_neu(std::string(wurzel.begin(), wurzel.end()), false);
  ordner_anfuegen(baum, 0, linux_pfad);
  return baum;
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
  std::set<std::set<std::string>> gruppen;
  std::set<std::string> gruppe;
  std::string zeile;
  while (std::getline(text, zeile)) {
    if (zeile.empty()) {
      if (!gruppe.empty()) gruppen.insert(gruppe);
      gruppe.clear();
    } else {
      gruppe.insert(zeile);
    }
  }
  if (!gruppe.empty()) gruppen.insert(gruppe);
  return gruppen;
}
