// The normal scan: a walk of the folder tree on worker threads made for each scan.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "baum.h"
#include "parallel.h"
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

// Scans a target in the form ziel_normalisieren gives it.
SuchErgebnis durchsuchen(std::string_view ziel, bool unterordner, Fortschritt& fortschritt, const Schutzliste& liste);

// Elements in blocks that never move, so that a worker can fill the range it reserved under the
// tree lock after it has released the lock. Blocks are taken from the system as they are needed
// and given back as soon as their elements have been handed on.
template <class T, size_t BLOCK_BITS, size_t HOECHSTENS>
class Blockreihe {
 public:
  static constexpr size_t BLOCK = size_t(1) << BLOCK_BITS;

  Blockreihe() : bloecke_(static_cast<T**>(std::calloc(HOECHSTENS / BLOCK + 1, sizeof(T*)))) {
    if (bloecke_ == nullptr) throw std::bad_alloc();
  }
  ~Blockreihe() {
    for (size_t i = 0; i < anzahl_bloecke_; ++i) std::free(bloecke_[i]);
    std::free(bloecke_);
  }
  Blockreihe(const Blockreihe&) = delete;
  Blockreihe& operator=(const Blockreihe&) = delete;

  // Under the tree lock: blocks for every element before `ende`.
  void bereitstellen(size_t ende) {
    while (anzahl_bloecke_ * BLOCK < ende) {
      void* block = std::malloc(BLOCK * sizeof(T));
      if (block == nullptr) throw std::bad_alloc();
      bloecke_[anzahl_bloecke_++] = static_cast<T*>(block);
    }
  }
  T& operator[](size_t stelle) { return bloecke_[stelle >> BLOCK_BITS][stelle & (BLOCK - 1)]; }
  void schreiben(size_t stelle, const T* werte, size_t anzahl) {
    while (anzahl > 0) {
      const size_t im_block = stelle & (BLOCK - 1), stueck = std::min(anzahl, BLOCK - im_block);
      std::memcpy(bloecke_[stelle >> BLOCK_BITS] + im_block, werte, stueck * sizeof(T));
      stelle += stueck;
      werte += stueck;
      anzahl -= stueck;
    }
  }
  // The first `laenge` elements copied to `ziel` on the pool's threads; every block is given back.
  void uebergeben(T* ziel, size_t laenge, Fadenpool& pool) {
    pool.bereiche(anzahl_bloecke_, 1, [&](size_t anfang, size_t ende, size_t) {
      for (size_t i = anfang; i != ende; ++i) {
        if (i * BLOCK < laenge)
          std::memcpy(ziel + i * BLOCK, bloecke_[i], std::min(BLOCK, laenge - i * BLOCK) * sizeof(T));
        std::free(std::exchange(bloecke_[i], nullptr));
      }
    });
    anzahl_bloecke_ = 0;
  }

 private:
  T** bloecke_;
  size_t anzahl_bloecke_ = 0;
};

// The state one durchsuchen call shares with its workers.
struct Suchlauf {
  // Folders still to list (entry id and full path), taken from the end; and the number of
  // folders that workers hold.
  std::mutex schlange_sperre;
  std::condition_variable schlange_signal;
  std::vector<std::pair<uint32_t, std::u16string>> schlange;
  size_t in_arbeit = 0;

  // The tree being built: its entries and names are in the block rows until the walk is over.
  // Under the tree lock a worker reserves the ids and name units of one listing and counts an
  // unreadable folder; it fills its ranges without the lock. A listed folder notes its children
  // as one range of ids in its own link fields (see baum_abschliessen_in_bereichen).
  std::mutex baum_sperre;
  Baum baum;
  Blockreihe<Knoten, 14, size_t(KEIN_KNOTEN) + 1> knoten;
  Blockreihe<char16_t, 18, size_t(UINT32_MAX) + 1> namen;
  size_t knoten_anzahl = 0;
  size_t namen_laenge = 0;

  bool unterordner = true;
  Fortschritt* fortschritt = nullptr;
};

void such_arbeiter(Suchlauf& lauf);

// Workers of a scan: MORVO_THREADS when it is a plain decimal number, else the processor count
// clamped to 8 to 32.
size_t arbeiter_anzahl();
