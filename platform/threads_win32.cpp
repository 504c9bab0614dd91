/*
 * Implements locking, waiting and threads directly on Win32 calls. Mutex and Condition keep their
 * whole system state in one pointer, so neither needs a destructor. A thread's function travels in
 * a heap copy, owned by the constructor until creation succeeds and by Start afterwards.
 */
#include "platform/threads.h"

#ifdef SETUP_SYSTEM_THREADS

#include <windows.h>
#include <process.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/error.h"

namespace host {

namespace {

PSRWLOCK Srw(void*& lock) { return reinterpret_cast<PSRWLOCK>(&lock); }

// An exception that leaves a thread's function ends the program.
unsigned __stdcall Start(void* run) noexcept {
  std::unique_ptr<std::function<void()>> function(static_cast<std::function<void()>*>(run));
  (*function)();
  return 0;
}

}  // namespace

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "a lock and a condition are one pointer each, zero when unused");

void Mutex::lock() { AcquireSRWLockExclusive(Srw(FLock)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(Srw(FLock)); }

void Condition::wait(std::unique_lock<Mutex>& lock) {
  // Unlocking and going to sleep are one atomic step, so no wake-up is lost between them; flags 0
  // match the exclusive mode of lock().
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&FCondition), Srw(lock.mutex()->FLock),
                            INFINITE, 0);
}
void Condition::notify_one() { WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&FCondition)); }
void Condition::notify_all() { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&FCondition)); }

Thread::Thread(std::function<void()> run) {
  auto function = std::make_unique<std::function<void()>>(std::move(run));
  std::uintptr_t handle = _beginthreadex(nullptr, 0, &Start, function.get(), 0, nullptr);
  if (handle == 0) throw host::Error("Cannot start a thread: the system has no room for another");
  // Must not touch the function: the new thread may already have run and deleted it.
  function.release();  // the thread owns it now
  FHandle = reinterpret_cast<void*>(handle);
}

Thread::~Thread() {
  if (joinable()) std::terminate();
}

void Thread::join() {
  WaitForSingleObject(FHandle, INFINITE);
  CloseHandle(FHandle);
  // Makes joinable() false, so the destructor does not terminate.
  FHandle = nullptr;
}

void SleepFor(std::chrono::milliseconds duration) { Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace host

#endif
