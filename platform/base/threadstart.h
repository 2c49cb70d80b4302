// Work every thread the layer starts does first, on that thread, before its
// start routine: set by areas above the threads (the crash handler gives each
// thread its alternate signal stack).
#pragma once

namespace qmv::platform {

using ThreadStartHook = void (*)();

// Null removes the hook. Threads started before keep what they had.
void SetThreadStartHook(ThreadStartHook hook);
// Run by the thread functions of the layer at the start of each new thread.
void RunThreadStartHook();

}  // namespace qmv::platform
