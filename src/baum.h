// The in-memory tree of one scan: a flat table of entries linked by 32-bit ids and one shared
// pool of UTF-16 names.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

constexpr uint32_t KEIN_KNOTEN = 0xFFFFFFFFu;

// Entry flags.
constexpr uint16_t ORDNER = 0x0001;                             // a folder
constexpr uint16_t VERSTECKT = 0x0002;                          // attribute HIDDEN
constexpr uint16_t SYSTEMDATEI = 0x0004;                        // attribute SYSTEM
constexpr uint16_t VERWEIS = 0x0008;                            // a name-surrogate reparse point, never entered
constexpr uint16_t CLOUD = 0x0010;                              // data not on the disk
constexpr uint16_t GESPERRT = 0x0020;                           // a folder whose listing failed
constexpr uint16_t GELOESCHT = 0x0040;                          // moved to the recycle bin, unlinked
constexpr uint16_t NICHT_DURCHSUCHT = 0x0080;                   // a folder not entered (subfolders off)
constexpr uint16_t ENTHAELT = 0x0100;                           // something below is protected
constexpr uint16_t HARTLINK = 0x0200;                           // a further name of a file already counted
constexpr uint16_t ZAEHLT_NICHTS = VERWEIS | CLOUD | HARTLINK;  // entries that count 0 bytes

constexpr size_t MAX_NAMENSLAENGE = 65535;  // longer names are cut when appended

struct Knoten {
  uint64_t groesse = 0;
  uint64_t belegt = 0;
  uint64_t zeit = 0;  // FILETIME ticks, 0 = unknown
  uint64_t datei_id = 0;
  uint32_t eltern = KEIN_KNOTEN;
  uint32_t erstes_kind = KEIN_KNOTEN;
  uint32_t naechstes = KEIN_KNOTEN;
  uint32_t name_start = 0;
  uint32_t dateien = 0;
  uint16_t name_laenge = 0;
  uint16_t flags = 0;
  uint8_t art = 0;
  uint8_t schutz = 0;
};

// The allocator of the entry table and the name pool: a table that grows by `resize` or starts
// with a count leaves its new elements unwritten, so that the scan can copy its entries in on
// many threads without clearing the room first. Wherever new elements are not written right
// after, give them a value.
template <class T>
struct Ungefuellt : std::allocator<T> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  template <class U>
  struct rebind {
    using other = Ungefuellt<U>;
  };
  Ungefuellt() = default;
  template <class U>
  Ungefuellt(const Ungefuellt<U>&) noexcept {}
  template <class U, class... Werte>
  void construct(U* stelle, Werte&&... werte) {
    ::new (static_cast<void*>(stelle)) U(std::forward<Werte>(werte)...);
  }
  template <class U>
  void construct(U*) noexcept {}
};
using Knotentabelle = std::vector<Knoten, Ungefuellt<Knoten>>;
using Namenspool = std::vector<char16_t, Ungefuellt<char16_t>>;

// The place of a tree's file index (baum_index.h), made when first asked for and freed with the
// tree. A copy of a tree starts without one and makes its own.
struct Dateiindex;
class Indexplatz {
 public:
  struct Freigabe {
    void operator()(Dateiindex* index) const;
  };
  Indexplatz() = default;
  Indexplatz(const Indexplatz&) {}
  Indexplatz& operator=(const Indexplatz&) {
    zeiger.reset();
    return *this;
  }
  Indexplatz(Indexplatz&&) noexcept = default;
  Indexplatz& operator=(Indexplatz&&) noexcept = default;
  ~Indexplatz() = default;

  std::unique_ptr<Dateiindex, Freigabe> zeiger;
};

struct Baum {
  Knotentabelle knoten;
  Namenspool namenspool;
  std::u16string wurzelpfad;
  uint32_t unlesbar = 0;
  bool aus_mft = false;
  mutable Indexplatz dateiindex;
};

Baum baum_neu(std::string_view wurzel, bool aus_mft);

// A tree beyond 2^32 entries or name units: a fatal error of the process.
[[noreturn]] void baum_zu_gross();

// Appends one entry below the folder `werte.eltern`: its name (cut to MAX_NAMENSLAENGE units)
// goes to the pool, links start empty, `dateien` is 1 for a file and 0 for a folder. The caller
// fills sizes, time, identity, flags and the parent in `werte`; the parent must already be in
// the table (anything else is a fault of the builder and ends the process). Returns the new id.
uint32_t knoten_anfuegen(Baum& baum, const Knoten& werte, std::u16string_view name);

std::u16string_view knoten_name_utf16(const Baum& baum, uint32_t id);
std::u16string knoten_pfad(const Baum& baum, uint32_t id);
std::string knoten_name(const Baum& baum, uint32_t id);
std::string knoten_pfad_text(const Baum& baum, uint32_t id);

// Counted sizes: 0 for entries with any bit of ZAEHLT_NICHTS.
inline uint64_t wirksame_groesse(const Knoten& k) { return (k.flags & ZAEHLT_NICHTS) ? 0 : k.groesse; }
inline uint64_t wirksam_belegt(const Knoten& k) { return (k.flags & ZAEHLT_NICHTS) ? 0 : k.belegt; }

// The children of an entry in sibling order; every id is checked against the table first.
class KinderVon {
 public:
  class Iterator {
   public:
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const Knotentabelle* tabelle, uint32_t id) : tabelle_(tabelle), id_(id) {}
    uint32_t operator*() const { return id_; }
    Iterator& operator++() {
      id_ = (*tabelle_)[id_].naechstes;
      if (id_ >= tabelle_->size()) id_ = KEIN_KNOTEN;
      return *this;
    }
    Iterator operator++(int) {
      Iterator vorher = *this;
      ++*this;
      return vorher;
    }
    bool operator==(const Iterator& anderer) const { return id_ == anderer.id_; }

   private:
    const Knotentabelle* tabelle_ = nullptr;
    uint32_t id_ = KEIN_KNOTEN;
  };

  KinderVon(const Knotentabelle& tabelle, uint32_t id)
      : tabelle_(&tabelle),
        erstes_(id < tabelle.size() && tabelle[id].erstes_kind < tabelle.size() ? tabelle[id].erstes_kind
                                                                                : KEIN_KNOTEN) {}
  Iterator begin() const { return Iterator(tabelle_, erstes_); }
  Iterator end() const { return Iterator(tabelle_, KEIN_KNOTEN); }

 private:
  const Knotentabelle* tabelle_;
  uint32_t erstes_;
};

inline KinderVon kinder_von(const Baum& baum, uint32_t id) { return KinderVon(baum.knoten, id); }
inline KinderVon kinder_von(const Knotentabelle& tabelle, uint32_t id) { return KinderVon(tabelle, id); }

// Size order: counted size descending, ties by id ascending.
void nach_groesse_sortieren(std::span<uint32_t> ids, const Knotentabelle& tabelle);

struct Schutzliste;

// Fills in kinds, sums, sibling order, protection reasons and containment marks. Called once.
// Finishing is the one place where the tree calls into the protection rules (schutz), which are
// themselves written against the tree: the only back edge between the two files, and wanted.
void baum_abschliessen(Baum& baum, const Schutzliste& liste);
// The same for a tree whose every folder's children form one range of ids, as the normal scan
// appends them: the range is in the folder's link fields (`erstes_kind` its first id or
// KEIN_KNOTEN when there is none, `naechstes` its length) and folders hold `dateien` 0. The
// folders are finished on several threads, each as soon as everything below it is.
void baum_abschliessen_in_bereichen(Baum& baum, const Schutzliste& liste);
// Sibling order: parent ascending, counted size descending, id ascending.
void geschwister_sortieren(std::span<uint32_t> ids, const Knotentabelle& tabelle);
