// Threads: CreateThread on POSIX threads with the stack size asked for.
#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "internal.h"

namespace win32 {

namespace {

// What the thread and its handle share; whichever lets go last frees it.
struct thread_state {
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  std::mutex lock;
  std::condition_variable ended_signal;
  bool ended = false;
};

class thread_object : public waitable_object {
 public:
  explicit thread_object(std::shared_ptr<thread_state> state) : state_(std::move(state)) {}

  DWORD wait(DWORD milliseconds) override {
    std::unique_lock hold(state_->lock);
    auto ended = [&] { return state_->ended; };
    if (milliseconds == INFINITE)
      state_->ended_signal.wait(hold, ended);
    else
      state_->ended_signal.wait_for(hold, std::chrono::milliseconds(milliseconds), ended);
    return state_->ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }

 private:
  std::shared_ptr<thread_state> state_;
};

void* run(void* argument) {
  std::unique_ptr<std::shared_ptr<thread_state>> handed(static_cast<std::shared_ptr<thread_state>*>(argument));
  std::shared_ptr<thread_state> state = std::move(*handed);
  state->start(state->parameter);
  std::lock_guard hold(state->lock);
  state->ended = true;
  state->ended_signal.notify_all();
  return nullptr;
}

HANDLE failed(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

}  // namespace win32

using namespace win32;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if ((dwCreationFlags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0 || lpThreadId != nullptr)
    return failed(ERROR_INVALID_PARAMETER);
  auto state = std::make_shared<thread_state>();
  state->start = lpStartAddress;
  state->parameter = lpParameter;

  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return failed(error_from_errno(error));
  int error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Windows rounds a small stack up to its least; so does the layer.
  if (error == 0 && dwStackSize != 0)
    error = pthread_attr_setstacksize(&attributes, std::max<SIZE_T>(dwStackSize, PTHREAD_STACK_MIN));
  auto* argument = new std::shared_ptr<thread_state>(state);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, run, argument);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete argument;
    // EAGAIN: no room for the stack or no thread left, which Windows reports as out of memory.
    return failed(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : error_from_errno(error));
  }
  return handle_register(std::make_unique<thread_object>(std::move(state)));
}
