// Threads, a mutex and a condition for the few workers of these programs,
// with the names and the behaviour of std::thread, std::mutex and
// std::condition_variable. They are those where the C++ runtime has them.
// The 32-bit Windows runtime that setup.exe is built with leaves them out
// (its thread model is the system's own, with no POSIX threads library to
// carry: about 35 KB less program), so there they are the system's: a
// thread from _beginthreadex, a slim reader/writer lock and a condition
// variable.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>  // std::lock_guard and std::unique_lock, which every model has

#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)
#define SETUP_SYSTEM_THREADS 1
#else
#include <condition_variable>
#include <thread>
#endif

namespace host {

#ifdef SETUP_SYSTEM_THREADS

// Locked by std::lock_guard and std::unique_lock; not recursive.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  friend class Condition;
  void* FLock = nullptr;  // SRWLOCK_INIT
};

class Condition {
 public:
  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Unlocks lock (which holds a Mutex), waits to be woken, locks it again;
  // may wake without a notification, as std::condition_variable does.
  void wait(std::unique_lock<Mutex>& lock);
  template <typename Predicate>
  void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  void notify_one();
  void notify_all();

 private:
  void* FCondition = nullptr;  // CONDITION_VARIABLE_INIT
};

// Runs its function on a thread of its own from construction on. An
// exception that leaves the function ends the program, as with std::thread.
class Thread {
 public:
  explicit Thread(std::function<void()> run);
  Thread(Thread&& other) noexcept : FHandle(other.FHandle) { other.FHandle = nullptr; }
  Thread& operator=(Thread&&) = delete;
  Thread(const Thread&) = delete;
  // As std::thread's: a thread that was not joined ends the program.
  ~Thread();
  bool joinable() const { return FHandle != nullptr; }
  void join();

 private:
  void* FHandle = nullptr;
};

#else

using Mutex = std::mutex;
using Condition = std::condition_variable;
using Thread = std::thread;

#endif

// Lets the calling thread sleep for about that long.
void SleepFor(std::chrono::milliseconds duration);

}  // namespace host
