// A fixed set of threads that work through a range of indices together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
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
