#include "main_laufzeit.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

constexpr size_t BLOCKIERPOOL_FAEDEN = 8;

Laufzeit::Laufzeit()
    : halten_(boost::asio::make_work_guard(io_)), arbeiter_faden_([this] { io_.run(); }), pool_(BLOCKIERPOOL_FAEDEN) {}

Laufzeit::~Laufzeit() { ruhe_abwarten(); }

void Laufzeit::faden_starten(std::function<void()> arbeit) {
  auto abmelden = [this] {
    std::lock_guard l(m_);
    if (--laufende_faeden_ == 0) cv_.notify_all();
  };
  {
    std::lock_guard l(m_);
    ++laufende_faeden_;
  }
  try {
    std::thread([arbeit = std::move(arbeit), abmelden] {
      // A fatal error ends this thread only, as it would end a thread of the program on its own.
      try {
        arbeit();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Morvo: Faden beendet: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "Morvo: Faden beendet\n");
      }
      abmelden();
    }).detach();
  } catch (...) {
    abmelden();  // the thread could not be started
    throw;
  }
}

void Laufzeit::ruhe_abwarten() {
  {
    std::unique_lock l(m_);
    if (beendet_) return;
    beendet_ = true;
    cv_.wait(l, [this] { return laufende_faeden_ == 0; });
  }
  halten_.reset();
  if (arbeiter_faden_.joinable()) arbeiter_faden_.join();
  pool_.join();
  // Threads started by the last tasks.
  std::unique_lock l(m_);
  cv_.wait(l, [this] { return laufende_faeden_ == 0; });
}

void sofort_beenden(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}
