// The one application state of a run: the current tree, the last scan's information, the latest
// scan job and duplicate search, the stored duplicate result, the job counter and the window.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "baum.h"
#include "duplikate.h"

struct Fortschritt;  // the progress and cancel record of a scan (suche.h)

// A value behind a mutex; `sperren` gives access for as long as the returned guard lives.
template <class T>
class Gesperrt {
 public:
  class Zugriff {
   public:
    Zugriff(std::mutex& m, T& wert) : sperre_(m), wert_(&wert) {}
    T& operator*() const { return *wert_; }
    T* operator->() const { return wert_; }

   private:
    std::unique_lock<std::mutex> sperre_;
    T* wert_;
  };

  Gesperrt() = default;
  explicit Gesperrt(T anfang) : wert_(std::move(anfang)) {}

  Zugriff sperren() { return Zugriff(m_, wert_); }

 private:
  std::mutex m_;
  T wert_{};
};

// The reader-writer lock over the optional tree. A writer that leaves by an exception marks the
// lock broken, because the tree may then be half changed: readers answer "baum" from then on,
// and a later writer meets a fatal error.
class BaumSperre {
 public:
  class Lesen {
   public:
    explicit Lesen(BaumSperre& s) : sperre_(s.m_), s_(&s) {}
    // The refusal of a command that reads the tree: "baum" for a broken lock, "kein_baum"
    // without a tree, else none.
    const char* fehler() const {
      if (s_->gebrochen_.load()) return "baum";
      if (!s_->baum_) return "kein_baum";
      return nullptr;
    }
    // As fehler(), then "weg" for an id beyond the entries or of a removed entry.
    const char* fehler(uint32_t id) const {
      if (const char* f = fehler_auch_entfernt(id)) return f;
      return s_->baum_->knoten[id].flags & GELOESCHT ? "weg" : nullptr;
    }
    // As fehler(), then "weg" for an id beyond the entries; a removed entry keeps its place.
    const char* fehler_auch_entfernt(uint32_t id) const {
      if (const char* f = fehler()) return f;
      return id >= s_->baum_->knoten.size() ? "weg" : nullptr;
    }
    const Baum& baum() const { return *s_->baum_; }
    // The number of the scan job that loaded the tree; 0 for a tree that no job loaded.
    uint64_t auftrag_nr() const { return s_->auftrag_nr_; }
    void freigeben() { sperre_.unlock(); }

   private:
    std::shared_lock<std::shared_mutex> sperre_;
    BaumSperre* s_;
  };

  class Schreiben {
   public:
    explicit Schreiben(BaumSperre& s) : sperre_(s.m_), s_(&s), ausnahmen_(std::uncaught_exceptions()) {}
    ~Schreiben() {
      if (std::uncaught_exceptions() > ausnahmen_) s_->gebrochen_.store(true);
    }
    Schreiben(const Schreiben&) = delete;
    Schreiben& operator=(const Schreiben&) = delete;
    bool gebrochen() const { return s_->gebrochen_.load(); }
    std::optional<Baum>& baum() const { return s_->baum_; }
    uint64_t& auftrag_nr() const { return s_->auftrag_nr_; }

   private:
    std::unique_lock<std::shared_mutex> sperre_;
    BaumSperre* s_;
    int ausnahmen_;
  };

  Lesen lesen() { return Lesen(*this); }
  Schreiben schreiben() { return Schreiben(*this); }

 private:
  std::shared_mutex m_;
  std::optional<Baum> baum_;
  uint64_t auftrag_nr_ = 0;  // which scan job loaded `baum_`: entry ids hold only for that tree
  std::atomic<bool> gebrochen_{false};
};

// Information on the last finished scan.
struct SuchInfo {
  std::string ziel;
  std::string modus;
  std::string hinweis;
  double sekunden = 0.0;
  uint64_t laufwerk_gesamt = 0;
  uint64_t laufwerk_frei = 0;
  bool unterordner = false;
};

// One scan job, shared by the state, its job thread and its progress thread.
struct Auftrag {
  uint64_t nr = 0;
  Gesperrt<std::string_view> phase{"start"};  // then "schnell", "uac", "ordnen" or "normal"; "fertig" at the end
  Gesperrt<std::optional<std::u16string>> stand_datei;  // the helper's progress file while it runs
  std::shared_ptr<Fortschritt> zaehler;
  std::chrono::steady_clock::time_point beginn;
  // Wakes the progress thread when the job ends, so that nothing waits for its next tick.
  std::mutex ende_sperre;
  std::condition_variable ende_signal;
  bool beendet = false;
};

struct Zustand {
  BaumSperre aktueller_baum;
  Gesperrt<SuchInfo> suchinfo;
  Gesperrt<std::shared_ptr<Auftrag>> suchauftrag;
  Gesperrt<std::shared_ptr<DupAuftrag>> dup_auftrag;
  std::atomic<uint64_t> suche_nr{0};
  Gesperrt<std::optional<DupErgebnis>> dup_ergebnis;
  uintptr_t fenster = 0;  // native handle of window "main"; written once before the first command
};
