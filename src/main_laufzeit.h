// The async runtime of the commands: one worker that runs the tasks of the asynchronous
// commands, a pool for their blocking work, and the bookkeeping of the job threads that
// commands start, so that a run can wait until all of them have ended.
#pragma once

#include <utility>  // before Boost 1.74's awaitable.hpp, which uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

class Laufzeit {
 public:
  Laufzeit();
  ~Laufzeit();
  Laufzeit(const Laufzeit&) = delete;
  Laufzeit& operator=(const Laufzeit&) = delete;

  boost::asio::io_context& arbeiter() { return io_; }
  boost::asio::thread_pool& blockierpool() { return pool_; }

  // Starts a detached thread (a job thread or a progress thread); nobody joins it.
  void faden_starten(std::function<void()> arbeit);

  // Waits until every started thread has ended and every task and blocking work is done,
  // then stops the worker and the pool. Called once, at the end of a run.
  void ruhe_abwarten();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> halten_;
  std::thread arbeiter_faden_;
  boost::asio::thread_pool pool_;
  std::mutex m_;
  std::condition_variable cv_;
  size_t laufende_faeden_ = 0;
  bool beendet_ = false;
};

// Ends the process at once with `code`, while job threads and blocking work may still run: the
// standard streams are flushed, but no object of static storage is destroyed under those threads.
[[noreturn]] void sofort_beenden(int code);

// Inside a task: runs `arbeit` on the pool for blocking work and resumes with its result on the
// worker; an exception of `arbeit` comes back as the exception of the await.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> blockierend(Laufzeit& laufzeit, F arbeit) {
  using R = std::invoke_result_t<F>;
  co_return co_await boost::asio::co_spawn(
      laufzeit.blockierpool(),
      [arbeit = std::move(arbeit)]() mutable -> boost::asio::awaitable<R> { co_return arbeit(); },
      boost::asio::use_awaitable);
}
