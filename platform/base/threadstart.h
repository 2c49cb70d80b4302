// Work every thread of the program does first, on that thread, before its
// start routine: set by areas above the threads (the crash handler gives each
// thread its alternate signal stack). The layer's own threads, the standard
// library's (std::thread) and outside libraries' alike run it: every thread
// started while the hook is set, since threads start through pthread_create,
// which the layer defines in front of the C library's. Programs built with
// ThreadSanitizer are the exception: its runtime starts their threads, and
// the hook does not run (see threadstart.cpp).
#pragma once

namespace qmv::platform {

using ThreadStartHook = void (*)();

// Null removes the hook. Threads started before keep what they had.
void SetThreadStartHook(ThreadStartHook hook);
// Run at the start of each new thread.
void RunThreadStartHook();
bool ThreadStartHookIsSet();

}  // namespace qmv::platform
