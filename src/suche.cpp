#include "suche.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <system_error>
#include <thread>

#include "parallel.h"
#include "system_pfade.h"
#include "system_umgebung.h"
#include "typen.h"
#include "win32.h"

namespace {

constexpr uint32_t ATTRIBUT_OFFLINE_ODER_CLOUD = FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;
constexpr uint32_t NAMENSSTELLVERTRETER = 0x20000000;  // reparse tag bit 29: a link to another name

uint64_t nicht_negativ(LONGLONG wert) { return wert < 0 ? 0 : uint64_t(wert); }

uint16_t flags_von(const Listeneintrag& e, bool unterordner) {
  uint16_t flags = 0;
  const bool ordner = e.attribute & FILE_ATTRIBUTE_DIRECTORY;
  if (ordner) flags |= ORDNER;
  if (e.attribute & FILE_ATTRIBUTE_HIDDEN) flags |= VERSTECKT;
  if (e.attribute & FILE_ATTRIBUTE_SYSTEM) flags |= SYSTEMDATEI;
  if ((e.attribute & FILE_ATTRIBUTE_REPARSE_POINT) && (e.reparse_tag & NAMENSSTELLVERTRETER)) flags |= VERWEIS;
  if (!ordner && (e.attribute & ATTRIBUT_OFFLINE_ODER_CLOUD)) flags |= CLOUD;
  if (ordner && !(flags & VERWEIS) && !unterordner) flags |= NICHT_DURCHSUCHT;
  return flags;
}

// Hashes file ids with keys chosen at random for each scan.
class IdStreuung {
 public:
  IdStreuung() {
    std::random_device zufall;
    schluessel_ = ((uint64_t(zufall()) << 32) | zufall()) | 1;
    verschiebung_ = ((uint64_t(zufall()) << 32) | zufall());
  }
  uint64_t operator()(uint64_t id) const {
    const uint64_t h = (id ^ verschiebung_) * schluessel_;
    return h ^ (h >> 29);
  }

 private:
  uint64_t schluessel_ = 1, verschiebung_ = 0;
};

// Open addressing over `groesse` slots; the high bits of a hash choose the first slot.
size_t erster_platz(uint64_t h, size_t groesse) { return size_t((static_cast<unsigned __int128>(h) * groesse) >> 64); }

// A set of file ids. Id 0 never goes in, so 0 marks a free slot.
class IdMenge {
 public:
  IdMenge(size_t platz, const IdStreuung& streuung)
      : tabelle_(std::max<size_t>(16, platz * 2), 0), streuung_(streuung) {}
  // Adds the id; false when it was there already.
  bool einfuegen(uint64_t id) {
    uint64_t& platz = suchen(id);
    if (platz == id) return false;
    platz = id;
    return true;
  }
  bool enthaelt(uint64_t id) { return suchen(id) == id; }

 private:
  uint64_t& suchen(uint64_t id) {
    for (size_t platz = erster_platz(streuung_(id), tabelle_.size());;
         platz = platz + 1 == tabelle_.size() ? 0 : platz + 1)
      if (tabelle_[platz] == id || tabelle_[platz] == 0) return tabelle_[platz];
  }
  std::vector<uint64_t> tabelle_;
  const IdStreuung& streuung_;
};

// 16-bit fingerprints of file ids, in an eighth of the room of the ids themselves, filled from
// several threads at once. Two ids with one fingerprint in one run of slots are rare unless they
// are the same id.
class Fingerabdruecke {
 public:
  explicit Fingerabdruecke(size_t platz) : tabelle_(std::max<size_t>(16, platz + platz / 2), 0) {}
  // false when the fingerprint was there already.
  bool einfuegen(uint64_t h) {
    const uint16_t abdruck = uint16_t(h) | 1;
    for (size_t platz = erster_platz(h, tabelle_.size());; platz = platz + 1 == tabelle_.size() ? 0 : platz + 1) {
      std::atomic_ref<uint16_t> feld(tabelle_[platz]);
      uint16_t da = feld.load(std::memory_order_relaxed);
      while (da == 0)
        if (feld.compare_exchange_weak(da, abdruck, std::memory_order_relaxed)) return true;
      if (da == abdruck) return false;
    }
  }

 private:
  std::vector<uint16_t> tabelle_;
};

bool hat_datei_id(const Knoten& k) { return !(k.flags & (ORDNER | CLOUD)) && k.datei_id != 0; }

// Further names of a file already counted under a smaller id count nothing. Only ids whose
// fingerprint was seen twice may have further names; the entries with those ids are then
// followed exactly, in id order. Both searches run on all threads.
void hartlinks_markieren(Baum& baum) {
  Knotentabelle& tabelle = baum.knoten;
  const IdStreuung streuung;
  Fadenpool pool(faeden_fuer(tabelle.size()));
  std::vector<JeFaden<std::vector<uint64_t>>> verdacht_teile(pool.groesse());
  {
    Fingerabdruecke gesehen(tabelle.size());
    pool.bereiche(tabelle.size(), 16384, [&](size_t anfang, size_t ende, size_t faden) {
      std::vector<uint64_t>& verdacht = verdacht_teile[faden].wert;
      for (size_t id = anfang; id != ende; ++id)
        if (hat_datei_id(tabelle[id]) && !gesehen.einfuegen(streuung(tabelle[id].datei_id)))
          verdacht.push_back(tabelle[id].datei_id);
    });
  }
  size_t anzahl = 0;
  for (const auto& [verdacht] : verdacht_teile) anzahl += verdacht.size();
  if (anzahl == 0) return;
  IdMenge verdaechtig(anzahl, streuung);
  for (const auto& [verdacht] : verdacht_teile)
    for (uint64_t id : verdacht) verdaechtig.einfuegen(id);

  std::vector<JeFaden<std::vector<uint32_t>>> namen_teile(pool.groesse());
  pool.bereiche(tabelle.size(), 16384, [&](size_t anfang, size_t ende, size_t faden) {
    std::vector<uint32_t>& namen = namen_teile[faden].wert;
    for (size_t id = anfang; id != ende; ++id)
      if (hat_datei_id(tabelle[id]) && verdaechtig.enthaelt(tabelle[id].datei_id)) namen.push_back(uint32_t(id));
  });
  std::vector<uint32_t> namen;
  for (const auto& [teil] : namen_teile) namen.insert(namen.end(), teil.begin(), teil.end());
  std::sort(namen.begin(), namen.end());
  IdMenge gezaehlt(anzahl, streuung);
  for (uint32_t id : namen)
    if (!gezaehlt.einfuegen(tabelle[id].datei_id)) tabelle[id].flags |= HARTLINK;
}

}  // namespace

ListenErgebnis ordner_auflisten(std::u16string_view pfad, Listenpuffer& puffer, Eintragsliste& eintraege) {
  const std::u16string lang = langer_pfad(pfad);
  HANDLE ordner = CreateFileW(lang.data(), FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (ordner == INVALID_HANDLE_VALUE) return {true, HRESULT_CODE(HRESULT_FROM_WIN32(GetLastError()))};
  ListenErgebnis ergebnis;
  while (GetFileInformationByHandleEx(ordner, FileIdBothDirectoryInfo, puffer.bytes, LISTENPUFFER_GROESSE)) {
    for (size_t stelle = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(puffer.bytes + stelle);
      std::u16string_view name(info->FileName, info->FileNameLength / 2);
      if (name != u"." && name != u"..") {
        Listeneintrag& e = eintraege.neu();
        e.name.assign(name);
        e.groesse = nicht_negativ(info->EndOfFile.QuadPart);
        e.belegt = nicht_negativ(info->AllocationSize.QuadPart);
        e.zeit = nicht_negativ(info->LastWriteTime.QuadPart);
        e.datei_id = uint64_t(info->FileId.QuadPart);
        e.attribute = info->FileAttributes;
        e.reparse_tag = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info->EaSize : 0;
      }
      if (info->NextEntryOffset == 0) break;
      stelle += info->NextEntryOffset;
    }
  }
  const DWORD fehler = HRESULT_CODE(HRESULT_FROM_WIN32(GetLastError()));
  if (fehler != ERROR_NO_MORE_FILES) ergebnis = {true, fehler};
  CloseHandle(ordner);
  return ergebnis;
}

namespace {

using Ordnerauftrag = std::pair<uint32_t, std::u16string>;  // entry id and full path

// Takes the folder queued last; false when the walk is over (or was cancelled) and nobody holds
// a folder any more.
bool ordner_nehmen(Suchlauf& lauf, Ordnerauftrag& ordner) {
  std::unique_lock sperre(lauf.schlange_sperre);
  for (;;) {
    if (lauf.fortschritt->abbruch.load()) lauf.schlange.clear();
    if (!lauf.schlange.empty()) break;
    if (lauf.in_arbeit == 0) {
      lauf.schlange_signal.notify_all();
      return false;
    }
    lauf.schlange_signal.wait(sperre);
  }
  ordner = std::move(lauf.schlange.back());
  lauf.schlange.pop_back();
  ++lauf.in_arbeit;
  return true;
}

// Gives a listed folder back with its subfolders to enter, and wakes as many workers as there
// is new work for (all of them when the walk is over).
void ordner_abgeben(Suchlauf& lauf, std::vector<Ordnerauftrag>& neue) {
  std::lock_guard sperre(lauf.schlange_sperre);
  for (auto& neu : neue) lauf.schlange.push_back(std::move(neu));
  --lauf.in_arbeit;
  if (neue.size() > 1 || (lauf.in_arbeit == 0 && lauf.schlange.empty()))
    lauf.schlange_signal.notify_all();
  else if (neue.size() == 1)
    lauf.schlange_signal.notify_one();
}

}  // namespace

namespace {

// What a worker keeps from listing to listing.
struct Arbeitsplatz {
  std::unique_ptr<Listenpuffer> puffer = std::make_unique<Listenpuffer>();
  Eintragsliste eintraege;
  std::vector<uint16_t> flags;
  std::vector<std::pair<size_t, uint32_t>> zu_betreten;  // listing position and entry id
  std::vector<Ordnerauftrag> neue;
};

// Enters one folder's listing (in `platz.eintraege`) into the tree and gives the folder back
// with its subfolders to enter.
void auflistung_eintragen(Suchlauf& lauf, const Ordnerauftrag& ordner, const ListenErgebnis& auflistung,
                          Arbeitsplatz& platz) {
  const auto& [ordner_id, pfad] = ordner;
  const Eintragsliste& eintraege = platz.eintraege;
  std::vector<uint16_t>& flags = platz.flags;
  std::vector<std::pair<size_t, uint32_t>>& zu_betreten = platz.zu_betreten;
  std::vector<Ordnerauftrag>& neue = platz.neue;
  Fortschritt& fortschritt = *lauf.fortschritt;
  flags.clear();
  uint64_t dateien = 0, bytes = 0;
  for (const Listeneintrag& e : eintraege.eintraege()) {
    flags.push_back(flags_von(e, lauf.unterordner));
    if (!(e.attribute & FILE_ATTRIBUTE_DIRECTORY)) {
      ++dateien;
      if (!(e.attribute & ATTRIBUT_OFFLINE_ODER_CLOUD)) bytes += e.groesse;
    }
  }

  // Under the tree lock only the ranges of this listing are reserved.
  const auto liste = eintraege.eintraege();
  size_t einheiten = 0;
  for (const Listeneintrag& e : liste) einheiten += std::min(e.name.size(), MAX_NAMENSLAENGE);
  size_t erstes = 0, namen_anfang = 0;
  {
    std::lock_guard sperre(lauf.baum_sperre);
    if (auflistung.fehlgeschlagen) ++lauf.baum.unlesbar;
    // KEIN_KNOTEN must stay free as the "none" value, and name offsets are 32-bit.
    if (lauf.knoten_anzahl + liste.size() > KEIN_KNOTEN || lauf.namen_laenge + einheiten > UINT32_MAX) baum_zu_gross();
    erstes = lauf.knoten_anzahl;
    namen_anfang = lauf.namen_laenge;
    lauf.knoten_anzahl += liste.size();
    lauf.namen_laenge += einheiten;
    lauf.knoten.bereitstellen(lauf.knoten_anzahl);
    lauf.namen.bereitstellen(lauf.namen_laenge);
  }
  zu_betreten.clear();
  for (size_t i = 0; i < liste.size(); ++i) {
    const Listeneintrag& e = liste[i];
    const bool ist_ordner = flags[i] & ORDNER;
    const size_t laenge = std::min(e.name.size(), MAX_NAMENSLAENGE);
    Knoten neu;
    neu.groesse = ist_ordner ? 0 : e.groesse;
    neu.belegt = ist_ordner ? 0 : e.belegt;
    neu.zeit = e.zeit;
    neu.datei_id = e.datei_id;
    neu.eltern = ordner_id;
    neu.name_start = static_cast<uint32_t>(namen_anfang);
    neu.dateien = ist_ordner ? 0 : 1;
    neu.name_laenge = static_cast<uint16_t>(laenge);
    neu.flags = flags[i];
    const uint32_t id = static_cast<uint32_t>(erstes + i);
    lauf.knoten[id] = neu;
    lauf.namen.schreiben(namen_anfang, e.name.data(), laenge);
    namen_anfang += laenge;
    if ((flags[i] & (ORDNER | VERWEIS | NICHT_DURCHSUCHT)) == ORDNER) zu_betreten.emplace_back(i, id);
  }
  Knoten& selbst = lauf.knoten[ordner_id];
  if (auflistung.fehlgeschlagen) selbst.flags |= GESPERRT;
  if (!liste.empty()) {
    selbst.erstes_kind = static_cast<uint32_t>(erstes);
    selbst.naechstes = static_cast<uint32_t>(liste.size());
  }

  neue.clear();
  for (const auto& [stelle, id] : zu_betreten) {
    std::u16string unterpfad = pfad;
    if (!unterpfad.empty() && unterpfad.back() != u'\\') unterpfad.push_back(u'\\');
    unterpfad += eintraege.eintraege()[stelle].name;
    neue.emplace_back(id, std::move(unterpfad));
  }
  ordner_abgeben(lauf, neue);

  fortschritt.ordner.fetch_add(1);
  fortschritt.dateien.fetch_add(dateien);
  fortschritt.bytes.fetch_add(bytes);
  if (std::unique_lock sperre(fortschritt.aktuell_sperre, std::try_to_lock); sperre.owns_lock())
    fortschritt.aktuell = utf16_zu_text(pfad);
}

}  // namespace

void such_arbeiter(Suchlauf& lauf) {
  Arbeitsplatz platz;
  Ordnerauftrag ordner;
  while (ordner_nehmen(lauf, ordner)) {
    platz.eintraege.leeren();
    const ListenErgebnis auflistung = ordner_auflisten(ordner.second, *platz.puffer, platz.eintraege);
    auflistung_eintragen(lauf, ordner, auflistung, platz);
  }
}

size_t arbeiter_anzahl() {
  if (std::optional<std::u16string> wert = umgebungsvariable(u"MORVO_THREADS")) {
    // No worker would list nothing and still report a finished scan: 0 means one worker.
    if (std::optional<uint64_t> anzahl = dezimalzahl(utf16_zu_text(*wert))) return *anzahl == 0 ? 1 : size_t(*anzahl);
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  if (info.dwNumberOfProcessors == 0) return 8;
  return std::clamp<size_t>(info.dwNumberOfProcessors, 8, 32);
}

SuchErgebnis durchsuchen(std::string_view ziel, bool unterordner, Fortschritt& fortschritt, const Schutzliste& liste) {
  const Ordnerauftrag wurzelauftrag(0, text_zu_utf16(ziel));
  // The listing that checks the target is the walk's listing of the root.
  Arbeitsplatz platz;
  const ListenErgebnis pruefung = ordner_auflisten(wurzelauftrag.second, *platz.puffer, platz.eintraege);
  if (pruefung.fehlgeschlagen)
    return std::string(pruefung.fehlercode == ERROR_ACCESS_DENIED ? "zugriff" : "nicht_gefunden");

  Suchlauf lauf;
  lauf.baum = baum_neu(ziel, false);
  lauf.knoten_anzahl = 1;
  lauf.namen_laenge = lauf.baum.namenspool.size();
  lauf.knoten.bereitstellen(lauf.knoten_anzahl);
  lauf.namen.bereitstellen(lauf.namen_laenge);
  lauf.knoten[0] = lauf.baum.knoten[0];
  lauf.namen.schreiben(0, lauf.baum.namenspool.data(), lauf.namen_laenge);
  lauf.baum.knoten = {};
  lauf.baum.namenspool = {};
  lauf.unterordner = unterordner;
  lauf.fortschritt = &fortschritt;
  lauf.in_arbeit = 1;
  auflistung_eintragen(lauf, wurzelauftrag, pruefung, platz);

  {
    std::vector<std::jthread> arbeiter;
    const size_t anzahl = arbeiter_anzahl();
    arbeiter.reserve(std::min<size_t>(anzahl, 4096));
    for (size_t i = 0; i < anzahl; ++i) {
      try {
        arbeiter.emplace_back([&lauf] { such_arbeiter(lauf); });
      } catch (const std::system_error&) {
        // The system gives no more threads: those that run do the whole walk.
        if (arbeiter.empty()) throw;
        break;
      }
    }
  }

  if (fortschritt.abbruch.load()) return std::string("abgebrochen");
  {
    // The table and the pool are left unwritten when they grow: the blocks are copied into them.
    // Each copying thread holds one block beyond the table until it is copied, so a few do.
    Fadenpool pool(std::min<size_t>(4, faeden_fuer(lauf.knoten_anzahl)));
    lauf.baum.knoten.resize(lauf.knoten_anzahl);
    lauf.knoten.uebergeben(lauf.baum.knoten.data(), lauf.knoten_anzahl, pool);
    lauf.baum.namenspool.resize(lauf.namen_laenge);
    lauf.namen.uebergeben(lauf.baum.namenspool.data(), lauf.namen_laenge, pool);
  }
  hartlinks_markieren(lauf.baum);
  baum_abschliessen_in_bereichen(lauf.baum, liste);
  return std::move(lauf.baum);
}
