// A fixed set of threads that work through a range of indices together.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

// One thread's own value, on a cache line of its own so that neighbours do not slow each other.
template <class T>
struct alignas(64) JeFaden {
  T wert;
};

// Threads for work on `eintraege` items of a few nanoseconds each: one per processor, but no
// more than one per 16,384 items, so that small work does not pay for starting threads.
size_t faeden_fuer(size_t eintraege);

class Fadenpool {
 public:
  // aufgabe(anfang, ende, faden): the indices [anfang, ende); `faden` (below groesse()) names the
  // pool thread that runs it, for values kept per thread.
  using Aufgabe = std::function<void(size_t anfang, size_t ende, size_t faden)>;

  // Starts `anzahl` threads (at least one). Throws std::system_error when the system does not
  // give them all.
  explicit Fadenpool(size_t anzahl);
  ~Fadenpool();
  Fadenpool(const Fadenpool&) = delete;
  Fadenpool& operator=(const Fadenpool&) = delete;

  size_t groesse() const { return faeden_.size(); }

  // Runs `aufgabe` over every index below `anzahl` on the pool's threads, which take `stueck`
  // indices at a time from a shared counter (0: a share that gives each thread about eight
  // pieces). Returns when all are done; the calling thread only waits. An exception thrown by
  // the task stops the handing out of further indices and is thrown here.
  void bereiche(size_t anzahl, size_t stueck, const Aufgabe& aufgabe);

 private:
  void arbeiten(size_t faden);
  void anhalten();

  std::vector<std::thread> faeden_;
  std::mutex sperre_;
  std::condition_variable auftrag_signal_, fertig_signal_;
  uint64_t runde_ = 0;
  bool ende_ = false;
  const Aufgabe* aufgabe_ = nullptr;
  size_t anzahl_ = 0, stueck_ = 1, laufend_ = 0;
  std::atomic<size_t> naechstes_{0};
  std::exception_ptr fehler_;
};

// `werte` sorted by the strict order `vor`, in a new array, on the pool's threads: splitters
// drawn from a sample cut the values into one bucket per thread, and each bucket is sorted on its
// own. T is a plain record, so the new array is not cleared first.
template <class T, class Vor>
std::unique_ptr<T[]> parallel_sortiert(Fadenpool& pool, std::span<const T> werte, Vor vor) {
  const size_t n = werte.size(), eimer = pool.groesse();
  auto sortiert = std::make_unique_for_overwrite<T[]>(n);
  if (eimer < 2 || n < 65536) {
    std::copy(werte.begin(), werte.end(), sortiert.get());
    std::sort(sortiert.get(), sortiert.get() + n, vor);
    return sortiert;
  }
  constexpr size_t JE_EIMER = 64;
  std::vector<T> probe;
  for (size_t i = 0; i < eimer * JE_EIMER; ++i) probe.push_back(werte[i * (n - 1) / (eimer * JE_EIMER - 1)]);
  std::sort(probe.begin(), probe.end(), vor);
  std::vector<T> trenner;
  for (size_t e = 1; e < eimer; ++e) trenner.push_back(probe[e * JE_EIMER]);
  auto eimer_von = [&](const T& wert) {
    return size_t(std::upper_bound(trenner.begin(), trenner.end(), wert, vor) - trenner.begin());
  };

  // Each piece of the input counts its values per bucket, then copies them to its own places.
  const size_t stuecke = eimer * 8, stueck = (n + stuecke - 1) / stuecke;
  std::vector<size_t> stellen(stuecke * eimer, 0);
  pool.bereiche(stuecke, 1, [&](size_t anfang, size_t ende, size_t) {
    for (size_t s = anfang; s != ende; ++s)
      for (size_t i = s * stueck; i < std::min(n, (s + 1) * stueck); ++i) ++stellen[s * eimer + eimer_von(werte[i])];
  });
  std::vector<size_t> eimer_anfang(eimer + 1, 0);
  for (size_t e = 0, summe = 0; e < eimer; ++e) {
    eimer_anfang[e] = summe;
    for (size_t s = 0; s < stuecke; ++s) summe += std::exchange(stellen[s * eimer + e], summe);
  }
  eimer_anfang[eimer] = n;
  pool.bereiche(stuecke, 1, [&](size_t anfang, size_t ende, size_t) {
    for (size_t s = anfang; s != ende; ++s)
      for (size_t i = s * stueck; i < std::min(n, (s + 1) * stueck); ++i)
        sortiert[stellen[s * eimer + eimer_von(werte[i])]++] = werte[i];
  });
  pool.bereiche(eimer, 1, [&](size_t anfang, size_t ende, size_t) {
    for (size_t e = anfang; e != ende; ++e)
      std::sort(sortiert.get() + eimer_anfang[e], sortiert.get() + eimer_anfang[e + 1], vor);
  });
  return sortiert;
}
