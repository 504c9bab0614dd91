// For a C++ runtime without std::mutex and std::condition_variable (the
// 32-bit Windows build's thread model): GoogleTest's few uses of them take
// this program's own, which have their interface. Included first into
// GoogleTest and the tests of that build, never into a shipped program.
#pragma once

#include "platform/threads.h"

#ifdef SETUP_SYSTEM_THREADS
namespace std {
using mutex = host::Mutex;
using condition_variable = host::Condition;
}  // namespace std
#endif
