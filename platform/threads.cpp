/*
 * Sleeps through the standard library where it also supplies the threads.
 */
#include "platform/threads.h"

#ifndef SETUP_SYSTEM_THREADS

namespace host {

void SleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace host

#endif
