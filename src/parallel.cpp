// A fixed set of threads that work through a range of indices together.
#include "parallel.h"

#include <algorithm>
#include <utility>

size_t faeden_fuer(size_t eintraege) {
  const size_t prozessoren = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(eintraege / 16384, 1, prozessoren);
}

Fadenpool::Fadenpool(size_t anzahl) {
  faeden_.reserve(std::max<size_t>(anzahl, 1));
  try {
    for (size_t i = 0; i < std::max<size_t>(anzahl, 1); ++i) faeden_.emplace_back([this, i] { arbeiten(i); });
  } catch (...) {
    anhalten();
    throw;
  }
}

Fadenpool::~Fadenpool() { anhalten(); }

void Fadenpool::anhalten() {
  {
    std::lock_guard sperre(sperre_);
    ende_ = true;
  }
  auftrag_signal_.notify_all();
  for (std::thread& faden : faeden_)
    if (faden.joinable()) faden.join();
}

void Fadenpool::bereiche(size_t anzahl, size_t stueck, const Aufgabe& aufgabe) {
  if (anzahl == 0) return;
  std::unique_lock sperre(sperre_);
  aufgabe_ = &aufgabe;
  anzahl_ = anzahl;
  stueck_ = std::min(anzahl, stueck != 0 ? stueck : std::max<size_t>(1, anzahl / (8 * faeden_.size())));
  naechstes_.store(0, std::memory_order_relaxed);
  laufend_ = faeden_.size();
  fehler_ = nullptr;
  ++runde_;
  auftrag_signal_.notify_all();
  fertig_signal_.wait(sperre, [this] { return laufend_ == 0; });
  aufgabe_ = nullptr;
  if (fehler_) std::rethrow_exception(std::exchange(fehler_, nullptr));
}

void Fadenpool::arbeiten(size_t faden) {
  uint64_t gesehen = 0;
  std::unique_lock sperre(sperre_);
  for (;;) {
    auftrag_signal_.wait(sperre, [&] { return ende_ || runde_ != gesehen; });
    if (ende_) return;
    gesehen = runde_;
    const Aufgabe& aufgabe = *aufgabe_;
    const size_t anzahl = anzahl_, stueck = stueck_;
    sperre.unlock();
    std::exception_ptr fehler;
    try {
      for (size_t anfang; (anfang = naechstes_.fetch_add(stueck, std::memory_order_relaxed)) < anzahl;)
        aufgabe(anfang, std::min(anzahl, anfang + stueck), faden);
    } catch (...) {
      naechstes_.store(anzahl, std::memory_order_relaxed);
      fehler = std::current_exception();
    }
    sperre.lock();
    if (fehler && !fehler_) fehler_ = fehler;
    if (--laufend_ == 0) fertig_signal_.notify_one();
  }
}
