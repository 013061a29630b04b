// The normal scan: a walk of the folder tree on worker threads made for each scan.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "baum.h"
#include "schutz.h"

// Progress and cancel record of one scan, shared by whoever runs it and whoever reports it.
struct Fortschritt {
  std::mutex aktuell_sperre;
  std::string aktuell;  // the folder the normal scan listed last (plain form)
  std::atomic<uint64_t> dateien{0};
  std::atomic<uint64_t> ordner{0};
  std::atomic<uint64_t> bytes{0};    // files that are not offline
  std::atomic<uint64_t> gelesen{0};  // bytes of the Master File Table processed
  std::atomic<uint64_t> gesamt{0};   // bytes of the Master File Table in all
  std::atomic<bool> abbruch{false};
};

// One directory entry as a listing returns it.
struct Listeneintrag {
  std::u16string name;
  uint64_t groesse = 0;
  uint64_t belegt = 0;
  uint64_t zeit = 0;  // FILETIME ticks
  uint64_t datei_id = 0;
  uint32_t attribute = 0;
  uint32_t reparse_tag = 0;  // only for reparse points
};

// The entries of one listing. Records (and the room of their names) are kept from listing to
// listing, so a worker allocates nothing per entry once it has seen a large folder.
class Eintragsliste {
 public:
  Listeneintrag& neu() {
    if (anzahl_ == eintraege_.size()) eintraege_.emplace_back();
    return eintraege_[anzahl_++];
  }
  void leeren() { anzahl_ = 0; }
  std::span<const Listeneintrag> eintraege() const { return {eintraege_.data(), anzahl_}; }

 private:
  std::vector<Listeneintrag> eintraege_;
  size_t anzahl_ = 0;
};

constexpr size_t LISTENPUFFER_GROESSE = 131072;

// A zero-filled listing buffer, aligned for the listing records.
struct Listenpuffer {
  alignas(8) unsigned char bytes[LISTENPUFFER_GROESSE] = {};
};

struct ListenErgebnis {
  bool fehlgeschlagen = false;
  uint32_t fehlercode = 0;  // Win32 error number; 0 when the listing is complete
};

// Lists one folder (full path, plain form) and appends its entries; entries read before a
// failure stay appended.
ListenErgebnis ordner_auflisten(std::u16string_view pfad, Listenpuffer& puffer, Eintragsliste& eintraege);

// The finished tree, or "zugriff", "nicht_gefunden" or "abgebrochen".
using SuchErgebnis = std::variant<Baum, std::string>;

SuchErgebnis durchsuchen(std::string_view ziel, bool unterordner, Fortschritt& fortschritt, const Schutzliste& liste);

// The state one durchsuchen call shares with its workers.
struct Suchlauf {
  // Folders still to list (entry id and full path), taken from the end; and the number of
  // folders that workers hold.
  std::mutex schlange_sperre;
  std::condition_variable schlange_signal;
  std::vector<std::pair<uint32_t, std::u16string>> schlange;
  size_t in_arbeit = 0;

  std::mutex baum_sperre;
  Baum baum;

  bool unterordner = true;
  Fortschritt* fortschritt = nullptr;
};

void such_arbeiter(Suchlauf& lauf);

// Workers of a scan: MORVO_THREADS when it is a plain decimal number, else the processor count
// clamped to 8 to 32.
size_t arbeiter_anzahl();
