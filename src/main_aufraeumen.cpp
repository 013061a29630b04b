#include "main_aufraeumen.h"

#include <stdexcept>

#include "schutz.h"
#include "suche.h"
#include "system_papierkorb.h"
#include "system_pfade.h"
#include "system_shell.h"
#include "system_umgebung.h"
#include "typen.h"
#include "win32.h"

namespace {

constexpr uint64_t TICKS_BIS_1970 = 116444736000000000ull;
constexpr uint64_t EIN_TAG = 864000000000ull;

uint64_t summe_wirksam(const Baum& baum, const std::vector<uint32_t>& ids) {
  uint64_t summe = 0;
  for (uint32_t id : ids) summe += wirksame_groesse(baum.knoten[id]);
  return summe;
}

// SystemDrive when it is set and valid Unicode, exactly as found; else "C:".
std::string systemlaufwerk() {
  std::optional<std::u16string> wert = umgebungsvariable(u"SystemDrive");
  if (!wert) return "C:";
  return utf16_streng(*wert).value_or("C:");
}

// A temporary folder that is the root of a drive would hand the drive's own folders to the
// recycle bin: none of its entries is ever moved, so none counts as removable either.
bool ist_laufwerkswurzel(const Baum& baum) { return baum.wurzelpfad.size() == 3 && baum.wurzelpfad[1] == u':'; }

}  // namespace

std::string temp_pfad() {
  std::u16string puffer(32768, u'\0');
  DWORD n = GetTempPath2W(32768, puffer.data());
  if (n == 0 || n >= 32768) throw std::runtime_error("temp_pfad: the temporary folder cannot be determined");
  return ziel_normalisieren(utf16_zu_text(std::u16string_view(puffer.data(), n)));
}

std::vector<uint32_t> alte_temp_eintraege(const Knotentabelle& tabelle) {
  FILETIME jetzt{};
  GetSystemTimePreciseAsFileTime(&jetzt);
  uint64_t ticks = uint64_t{jetzt.dwHighDateTime} << 32 | jetzt.dwLowDateTime;
  uint64_t ms = ticks > TICKS_BIS_1970 ? (ticks - TICKS_BIS_1970) / 10000 : 0;
  uint64_t schwelle = ms * 10000 + TICKS_BIS_1970;
  schwelle = schwelle > EIN_TAG ? schwelle - EIN_TAG : 0;
  std::vector<uint32_t> alte;
  for (uint32_t id : kinder_von(tabelle, 0))
    if (tabelle[id].zeit < schwelle && !(tabelle[id].flags & VERWEIS)) alte.push_back(id);
  return alte;
}

nlohmann::json aufraeumorte_ermitteln() {
  Fortschritt fortschritt;

  const std::string temp = temp_pfad();
  uint64_t temp_gesamt = 0, temp_alt = 0, temp_anzahl = 0;
  {
    SuchErgebnis ergebnis = durchsuchen(temp, true, fortschritt, Schutzliste{});
    if (const Baum* baum = std::get_if<Baum>(&ergebnis)) {
      temp_gesamt = baum->knoten[0].groesse;
      if (!ist_laufwerkswurzel(*baum)) {
        std::vector<uint32_t> alte = alte_temp_eintraege(baum->knoten);
        temp_alt = summe_wirksam(*baum, alte);
        temp_anzahl = alte.size();
      }
    }
  }

  nlohmann::json downloads = {{"dateien", 0}, {"groesse", 0}, {"pfad", nullptr}};
  if (auto pfad = downloads_pfad()) {
    downloads["pfad"] = *pfad;
    SuchErgebnis ergebnis = durchsuchen(ziel_normalisieren(*pfad), true, fortschritt, Schutzliste{});
    if (const Baum* baum = std::get_if<Baum>(&ergebnis)) {
      downloads["groesse"] = baum->knoten[0].groesse;
      downloads["dateien"] = baum->knoten[0].dateien;
    }
  }

  const std::string laufwerk = systemlaufwerk();
  // Opening it for its attributes alone follows links, so a dangling link does not count.
  HANDLE alt = CreateFileW(text_zu_utf16(laufwerk + "\\Windows.old").c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool windows_old = alt != INVALID_HANDLE_VALUE;
  if (windows_old) CloseHandle(alt);

  SHQUERYRBINFO korb{};
  korb.cbSize = sizeof korb;
  int64_t korb_groesse = 0, korb_anzahl = 0;
  if (SUCCEEDED(SHQueryRecycleBinW(nullptr, &korb))) {
    korb_groesse = korb.i64Size < 1 ? 0 : korb.i64Size;
    korb_anzahl = korb.i64NumItems < 1 ? 0 : korb.i64NumItems;
  }

  auto systemdatei = [&](const char* name) { return systemdatei_groesse(laufwerk + "\\" + name).value_or(0); };
  return {
      {"auslagerung", systemdatei("pagefile.sys") + systemdatei("swapfile.sys")},
      {"downloads", downloads},
      {"laufwerk", laufwerk},
      {"papierkorb", {{"anzahl", korb_anzahl}, {"groesse", korb_groesse}}},
      {"ruhezustand", systemdatei("hiberfil.sys")},
      {"temp", {{"alt", temp_alt}, {"anzahl", temp_anzahl}, {"gesamt", temp_gesamt}, {"pfad", temp}}},
      {"windows_old", windows_old},
  };
}

std::variant<nlohmann::json, std::string> alte_temp_entfernen(uintptr_t fenster) {
  Fortschritt fortschritt;
  SuchErgebnis ergebnis = durchsuchen(temp_pfad(), true, fortschritt, Schutzliste{});
  if (const std::string* fehler = std::get_if<std::string>(&ergebnis)) return *fehler;
  const Baum& baum = std::get<Baum>(ergebnis);
  std::vector<uint32_t> alte = alte_temp_eintraege(baum.knoten);
  uint64_t anzahl = 0, groesse = 0;
  if (!alte.empty() && !ist_laufwerkswurzel(baum)) {
    std::vector<std::u16string> pfade;
    pfade.reserve(alte.size());
    for (uint32_t id : alte) pfade.push_back(knoten_pfad(baum, id));
    PapierkorbErgebnis korb = in_papierkorb(std::move(pfade), fenster);
    for (size_t i = 0; i < alte.size() && i < korb.geloescht.size(); ++i) {
      if (!korb.geloescht[i]) continue;
      ++anzahl;
      groesse += wirksame_groesse(baum.knoten[alte[i]]);
    }
  }
  return nlohmann::json{{"anzahl", anzahl}, {"groesse", groesse}, {"uebrig", alte.size() - anzahl}};
}

boost::asio::awaitable<Antwort> aufraeumorte(Anwendung& app) {
  try {
    co_return Antwort::wert(co_await blockierend(app.laufzeit, [] { return aufraeumorte_ermitteln(); }));
  } catch (const std::exception& e) {
    co_return Antwort::fehler(e.what());
  }
}

boost::asio::awaitable<Antwort> temp_leeren(Anwendung& app) {
  const uintptr_t fenster = app.zustand.fenster;
  try {
    auto ergebnis = co_await blockierend(app.laufzeit, [fenster] { return alte_temp_entfernen(fenster); });
    if (const std::string* fehler = std::get_if<std::string>(&ergebnis)) co_return Antwort::fehler(*fehler);
    co_return Antwort::wert(std::get<nlohmann::json>(ergebnis));
  } catch (const std::exception& e) {
    co_return Antwort::fehler(e.what());
  }
}
