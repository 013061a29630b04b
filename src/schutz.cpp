// Protection rules: the protection list from the environment, the reason of a path, the
// protection pass of tree finishing and the blocking reason of an entry.
#include "schutz.h"

#include <algorithm>
#include <array>

#include "system_umgebung.h"
#include "typen.h"
#include "win32.h"

namespace {

struct NameMitCode {
  std::string_view name;
  uint8_t code;
};

constexpr NameMitCode wurzel_namen[] = {
    {"$recycle.bin", SCHUTZ_SYSTEM},
    {"system volume information", SCHUTZ_SYSTEM},
    {"recovery", SCHUTZ_SYSTEM},
    {"boot", SCHUTZ_SYSTEM},
    {"efi", SCHUTZ_SYSTEM},
    {"config.msi", SCHUTZ_SYSTEM},
    {"$winreagent", SCHUTZ_WINDOWSRESTE},
    {"$windows.~bt", SCHUTZ_WINDOWSRESTE},
    {"$windows.~ws", SCHUTZ_WINDOWSRESTE},
    {"$sysreset", SCHUTZ_WINDOWSRESTE},
    {"$getcurrent", SCHUTZ_WINDOWSRESTE},
    {"windows.old", SCHUTZ_WINDOWSRESTE},
    {"windows10upgrade", SCHUTZ_WINDOWSRESTE},
    {"esd", SCHUTZ_WINDOWSRESTE},
    {"msocache", SCHUTZ_PROGRAMM},
    {"onedrivetemp", SCHUTZ_SYSTEM},
    {"users", SCHUTZ_GRUNDORDNER},
    {"dumpstack.log.tmp", SCHUTZ_SYSTEM},
    {"dumpstack.log", SCHUTZ_SYSTEM},
    {"pagefile.sys", SCHUTZ_SYSTEM},
    {"hiberfil.sys", SCHUTZ_SYSTEM},
    {"swapfile.sys", SCHUTZ_SYSTEM},
    {"bootmgr", SCHUTZ_SYSTEM},
    {"bootnxt", SCHUTZ_SYSTEM},
    {"bootsect.bak", SCHUTZ_SYSTEM},
};

constexpr NameMitCode bibliotheks_namen[] = {
    {"steamapps", SCHUTZ_SPIEL},
    {"windowsapps", SCHUTZ_PROGRAMM},
    {"xboxgames", SCHUTZ_SPIEL},
    {"epic games", SCHUTZ_SPIEL},
    {"gog games", SCHUTZ_SPIEL},
    {"ea games", SCHUTZ_SPIEL},
    {"ubisoft game launcher", SCHUTZ_SPIEL},
    {"battle.net", SCHUTZ_SPIEL},
    {"riot games", SCHUTZ_SPIEL},
    {"wpsystem", SCHUTZ_PROGRAMM},
};

// The file names of users' registry hives; DATEI_PRAEFIX is the length of the longer one.
constexpr size_t DATEI_PRAEFIX = 12;

template <size_t N>
uint8_t code_in(const NameMitCode (&tabelle)[N], std::string_view name) {
  for (const NameMitCode& zeile : tabelle)
    if (zeile.name == name) return zeile.code;
  return 0;
}

// The same lookup for a name from klein_fuer_vergleich; the table names are lower-case ASCII.
template <size_t N>
uint8_t code_in(const NameMitCode (&tabelle)[N], std::u16string_view name) {
  for (const NameMitCode& zeile : tabelle)
    if (std::equal(zeile.name.begin(), zeile.name.end(), name.begin(), name.end(),
                   [](char a, char16_t b) { return char16_t(static_cast<unsigned char>(a)) == ascii_klein(b); }))
      return zeile.code;
  return 0;
}

bool beginnt_mit(std::u16string_view text, std::string_view anfang) {
  return text.size() >= anfang.size() && std::equal(anfang.begin(), anfang.end(), text.begin(), [](char a, char16_t b) {
           return char16_t(static_cast<unsigned char>(a)) == ascii_klein(b);
         });
}

// Reasons that pass from a folder to everything below it: all but the basic folders and links.
bool wird_vererbt(uint8_t code) { return code != 0 && code != SCHUTZ_GRUNDORDNER && code != SCHUTZ_VERWEIS; }

// Segments between backslashes, empty ones included.
template <typename F>
void segmente(std::string_view pfad, F f) {
  size_t anfang = 0;
  for (;;) {
    size_t ende = pfad.find('\\', anfang);
    f(pfad.substr(anfang, ende == std::string_view::npos ? std::string_view::npos : ende - anfang));
    if (ende == std::string_view::npos) return;
    anfang = ende + 1;
  }
}

size_t nichtleere_segmente(std::string_view pfad) {
  size_t n = 0;
  segmente(pfad, [&](std::string_view s) { n += !s.empty(); });
  return n;
}

// An environment variable that is set: it exists, holds valid Unicode and is not blank.
std::optional<std::string> variable(const char16_t* name) {
  std::optional<std::u16string> wert = umgebungsvariable(name);
  if (!wert || !gueltiges_unicode(*wert)) return std::nullopt;
  std::string text = utf16_zu_text(*wert);
  if (leerraum_entfernen(text).empty()) return std::nullopt;
  return text;
}

bool ist_trenner(char c) { return c == '\\' || c == '/'; }

// The parent folder of a path by its components (either separator, a trailing one ignored);
// none for a drive root, a bare drive or a single relative name.
std::optional<std::string> elternordner(std::string_view pfad) {
  while (!pfad.empty() && ist_trenner(pfad.back())) pfad.remove_suffix(1);
  size_t trenner = pfad.find_last_of("\\/");
  if (trenner == std::string_view::npos) return std::nullopt;
  std::string_view eltern = pfad.substr(0, trenner);
  while (!eltern.empty() && ist_trenner(eltern.back())) eltern.remove_suffix(1);
  // The parent is a drive root ("C:" before the separator) or the server part of a share.
  if (eltern.size() == 2 && eltern[1] == ':') return std::string(pfad.substr(0, 3));
  if (eltern.empty()) return std::nullopt;
  return std::string(eltern);
}

}  // namespace

std::string_view schutz_schluessel(uint8_t code) {
  static constexpr std::array<std::string_view, 9> schluessel = {
      "", "windows", "programm", "system", "spiel", "grundordner", "zubrel", "windowsreste", "verweis"};
  return code < schluessel.size() ? schluessel[code] : std::string_view();
}

void schutzliste_anfuegen(Schutzliste& liste, const std::optional<std::string>& basis, std::string_view unterordner,
                          uint8_t code) {
  if (!basis) return;
  std::string pfad = *basis;
  if (!unterordner.empty()) {
    // A base that already ends with a separator gets no second one.
    if (pfad.empty() || !ist_trenner(pfad.back())) pfad.push_back('\\');
    pfad.append(unterordner);
  }
  liste.eintraege.emplace_back(std::move(pfad), code);
}

Schutzliste schutzliste_bauen() {
  Schutzliste liste;
  std::optional<std::string> system_root = variable(u"SystemRoot");
  schutzliste_anfuegen(liste, system_root ? system_root : variable(u"windir"), "", SCHUTZ_WINDOWS);
  for (const char16_t* name : {u"ProgramFiles", u"ProgramFiles(x86)", u"ProgramW6432", u"ProgramData"})
    schutzliste_anfuegen(liste, variable(name), "", SCHUTZ_PROGRAMM);

  std::optional<std::string> profil = variable(u"USERPROFILE");
  std::optional<std::string> lokal = variable(u"LOCALAPPDATA");
  std::optional<std::string> roaming = variable(u"APPDATA");
  schutzliste_anfuegen(liste, profil, "", SCHUTZ_GRUNDORDNER);
  for (std::string_view unter :
       {"AppData", "AppData\\LocalLow", "Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music", "Favorites",
        "Links", "Contacts", "Searches", "Saved Games", "OneDrive", "3D Objects"})
    schutzliste_anfuegen(liste, profil, unter, SCHUTZ_GRUNDORDNER);
  schutzliste_anfuegen(liste, lokal, "", SCHUTZ_GRUNDORDNER);
  schutzliste_anfuegen(liste, roaming, "", SCHUTZ_GRUNDORDNER);
  schutzliste_anfuegen(liste, lokal, "Programs", SCHUTZ_PROGRAMM);
  schutzliste_anfuegen(liste, lokal, "Microsoft", SCHUTZ_WINDOWS);
  schutzliste_anfuegen(liste, lokal, "Packages", SCHUTZ_PROGRAMM);
  schutzliste_anfuegen(liste, lokal, "Zubrel", SCHUTZ_ZUBREL);
  schutzliste_anfuegen(liste, lokal, "Zubrel-Bibliothek", SCHUTZ_ZUBREL);
  schutzliste_anfuegen(liste, roaming, "Microsoft", SCHUTZ_WINDOWS);
  schutzliste_anfuegen(liste, roaming, "Zubrel", SCHUTZ_ZUBREL);
  if (profil) {
    std::optional<std::string> eltern = elternordner(*profil);
    schutzliste_anfuegen(liste, eltern, "Default", SCHUTZ_WINDOWS);
    schutzliste_anfuegen(liste, eltern, "All Users", SCHUTZ_WINDOWS);
  }

  std::vector<std::pair<std::string, uint8_t>> normal;
  for (auto& [pfad, code] : liste.eintraege) {
    std::string form = schutz_normalisieren(pfad);
    if (form.empty()) continue;
    liste.max_tiefe = std::max<uint64_t>(liste.max_tiefe, nichtleere_segmente(form));
    normal.emplace_back(std::move(form), code);
  }
  liste.eintraege = std::move(normal);
  return liste;
}

std::string schutz_normalisieren(std::string_view pfad) {
  std::string text(leerraum_entfernen(pfad));
  std::replace(text.begin(), text.end(), '/', '\\');
  text = klein_schreiben(text);
  if (text.starts_with("\\\\?\\")) text.erase(0, 4);
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return text;
}

uint8_t pfad_schutz(const Schutzliste& liste, std::string_view pfad) {
  std::string p = schutz_normalisieren(pfad);
  for (const auto& [eintrag, code] : liste.eintraege)
    if (eintrag == p) return code;

  std::string_view erstes, zweites, letztes;
  size_t anzahl = 0;
  segmente(p, [&](std::string_view s) {
    if (anzahl == 0) erstes = s;
    if (anzahl == 1) zweites = s;
    letztes = s;
    ++anzahl;
  });
  bool laufwerk = !erstes.empty() && erstes.back() == ':';
  if (anzahl == 2 && laufwerk) {
    if (uint8_t code = code_in(wurzel_namen, zweites)) return code;
    if (zweites.starts_with('$')) return SCHUTZ_SYSTEM;
  }
  if (anzahl == 1 && laufwerk) return SCHUTZ_GRUNDORDNER;
  return code_in(bibliotheks_namen, letztes);
}

uint8_t knoten_schutz(const Knotentabelle& tabelle, uint32_t id) {
  if (id == 0) return SCHUTZ_GRUNDORDNER;
  if (id >= tabelle.size()) return SCHUTZ_SYSTEM;  // callers check ids; never read outside
  const Knoten& k = tabelle[id];
  if (k.schutz != 0) return k.schutz;
  if (k.flags & VERWEIS) return SCHUTZ_VERWEIS;
  if (!(k.flags & ENTHAELT)) return SCHUTZ_FREI;
  std::vector<uint32_t> stapel{id};
  while (!stapel.empty()) {
    uint32_t oben = stapel.back();
    stapel.pop_back();
    for (uint32_t kind : kinder_von(tabelle, oben)) {
      if (tabelle[kind].schutz != 0) return tabelle[kind].schutz;
      stapel.push_back(kind);
    }
  }
  return SCHUTZ_SYSTEM;
}

const Schutzliste& schutzliste() {
  static const Schutzliste liste = schutzliste_bauen();
  return liste;
}

Schutzpruefung schutzpruefung_beginnen(Baum& baum, const Schutzliste& liste) {
  std::string wurzel = schutz_normalisieren(utf16_zu_text(baum.wurzelpfad));

  // The root's reason from the prefixes of its path: a basic folder or nothing on the way
  // does not decide, anything else does, and so does the whole path.
  uint8_t wurzel_schutz = 0;
  for (size_t anfang = 0;;) {
    size_t ende = wurzel.find('\\', anfang);
    bool letzter = ende == std::string::npos;
    uint8_t c = pfad_schutz(liste, std::string_view(wurzel).substr(0, ende));
    if (wird_vererbt(c) || (letzter && c != 0)) {
      wurzel_schutz = c;
      break;
    }
    if (letzter) break;
    anfang = ende + 1;
  }
  baum.knoten[0].schutz = wurzel_schutz;
  return {liste, nichtleere_segmente(wurzel), std::max<uint64_t>(liste.max_tiefe, 2)};
}

uint8_t kind_schutz(const Schutzpruefung& pruefung, const Baum& baum, uint32_t id, uint8_t tiefe,
                    std::u16string& klein) {
  const Knoten& knoten = baum.knoten[id];
  const uint8_t eltern_schutz = baum.knoten[knoten.eltern].schutz;
  if (wird_vererbt(eltern_schutz)) return eltern_schutz;
  const size_t t = pruefung.komponenten + tiefe;
  const std::u16string_view name = knoten_name_utf16(baum, id);
  if (knoten.flags & ORDNER) {
    // A path deeper than every list path can only match by its last name.
    return t > pruefung.schwelle ? code_in(bibliotheks_namen, klein_fuer_vergleich(name, klein))
                                 : pfad_schutz(pruefung.liste, knoten_pfad_text(baum, id));
  }
  // Lower-casing maps character by character, so the first units of the name decide.
  std::u16string_view anfang = klein_fuer_vergleich(name.substr(0, DATEI_PRAEFIX), klein);
  if (beginnt_mit(anfang, "ntuser.") || beginnt_mit(anfang, "usrclass.dat")) return SCHUTZ_SYSTEM;
  // directly below a drive root the path decides
  return t == 2 ? pfad_schutz(pruefung.liste, knoten_pfad_text(baum, id)) : 0;
}

void schutz_vergeben(Baum& baum, const Schutzliste& liste) {
  const Schutzpruefung pruefung = schutzpruefung_beginnen(baum, liste);
  Knotentabelle& tabelle = baum.knoten;
  std::vector<uint8_t> tiefe(tabelle.size());
  std::u16string klein;
  for (uint32_t id = 1; id < tabelle.size(); ++id) {
    const uint8_t eltern_tiefe = tiefe[tabelle[id].eltern];
    tiefe[id] = eltern_tiefe == 255 ? 255 : uint8_t(eltern_tiefe + 1);
    tabelle[id].schutz = kind_schutz(pruefung, baum, id, tiefe[id], klein);
  }
}
