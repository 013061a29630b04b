#include "main_eintraege.h"

#include <algorithm>

#include "main_json.h"
#include "main_zeile.h"
#include "typen.h"
#include "win32.h"

std::optional<std::string> option_wert(const std::vector<std::string>& argumente, std::string_view option,
                                       std::string_view wort1, std::string_view wort2) {
  auto it = std::find(argumente.begin(), argumente.end(), option);
  if (it == argumente.end() || it + 1 == argumente.end()) return std::nullopt;
  std::string wort = *(it + 1);
  for (char& c : wort)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (wort == wort1 || wort == wort2) return wort;
  return std::nullopt;
}

Antwort vorgaben() {
  std::vector<std::string> argumente;
  int anzahl = 0;
  if (LPWSTR* liste = CommandLineToArgvW(GetCommandLineW(), &anzahl)) {
    for (int i = 0; i < anzahl; ++i) argumente.push_back(utf16_zu_text(liste[i]));
    LocalFree(liste);
  }
  auto theme = option_wert(argumente, "--theme", "light", "dark");
  auto lang = option_wert(argumente, "--lang", "de", "en");
  JsonText json;
  json.objekt_anfang().schluessel("theme");
  theme ? json.wert(*theme) : json.null();
  json.schluessel("lang");
  lang ? json.wert(*lang) : json.null();
  json.feld("admin", IsUserAnAdmin() != FALSE).objekt_ende();
  return Antwort::text(json.nehmen());
}

Antwort uebersicht(Zustand& z) {
  SuchInfo info = *z.suchinfo.sperren();
  auto zugriff = z.aktueller_baum.lesen();
  if (const char* fehler = zugriff.fehler()) return Antwort::fehler(fehler);
  const Baum& baum = zugriff.baum();
  uint64_t ordner = 0, cloud = 0;
  for (const Knoten& k : baum.knoten) {
    if (k.flags & GELOESCHT) continue;
    if (k.flags & ORDNER)
      ++ordner;
    else if (k.flags & CLOUD)
      ++cloud;
  }
  const Knoten& wurzel = baum.knoten[0];
  nlohmann::json antwort = {
      {"info",
       {{"ziel", info.ziel},
        {"modus", info.modus},
        {"hinweis", info.hinweis},
        {"sekunden", info.sekunden},
        {"laufwerk_gesamt", info.laufwerk_gesamt},
        {"laufwerk_frei", info.laufwerk_frei},
        {"unterordner", info.unterordner}}},
      {"wurzel", zeile_als_wert(zeile_bauen(baum, 0, false))},
      {"groesse", wurzel.groesse},
      {"belegt", wurzel.belegt},
      {"dateien", wurzel.dateien},
      {"ordner", ordner > 0 ? ordner - 1 : 0},
      {"cloud", cloud},
      {"gesperrt", baum.unlesbar},
  };
  zugriff.freigeben();
  return Antwort::wert(antwort);
}

Antwort eintrag(Zustand& z, uint32_t id) {
  auto zugriff = z.aktueller_baum.lesen();
  if (const char* fehler = zugriff.fehler(id)) return Antwort::fehler(fehler);
  const Baum& baum = zugriff.baum();
  std::vector<uint32_t> kette;
  for (uint32_t e = baum.knoten[id].eltern; e != KEIN_KNOTEN && e < baum.knoten.size(); e = baum.knoten[e].eltern)
    kette.push_back(e);
  std::reverse(kette.begin(), kette.end());
  nlohmann::json namen = nlohmann::json::array();
  for (uint32_t e : kette) namen.push_back(e == 0 ? utf16_zu_text(baum.wurzelpfad) : knoten_name(baum, e));
  nlohmann::json antwort = {
      {"zeile", zeile_als_wert(zeile_bauen(baum, id, true))},
      {"pfad", knoten_pfad_text(baum, id)},
      {"kette", kette},
      {"namen", std::move(namen)},
  };
  zugriff.freigeben();
  return Antwort::wert(antwort);
}

Antwort pfad(Zustand& z, uint32_t id) {
  auto zugriff = z.aktueller_baum.lesen();
  if (const char* fehler = zugriff.fehler_auch_entfernt(id)) return Antwort::fehler(fehler);
  const Baum& baum = zugriff.baum();
  std::string text = knoten_pfad_text(baum, id);
  zugriff.freigeben();
  return Antwort::wert(text);
}
