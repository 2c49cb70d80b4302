// Work every thread of the program does first, on that thread, before its
// start routine: set by areas above the threads (the crash handler gives each
// thread its alternate signal stack). The layer's own threads, the standard
// library's (std::thread) and outside libraries' alike run it: every thread
// started while the hook is set, since threads start through pthread_create,
// which the layer defines in front of the C library's. Programs built with
// ThreadSanitizer are the exception: its runtime starts their threads, and
// the hook does not run (kThreadStartHookRuns).
#pragma once

namespace qmv::platform {

// ThreadSanitizer's runtime defines pthread_create in front of the layer's
// and hands down a start routine of its own, which sets up the thread's
// bookkeeping. Instrumented code run before that routine (the hook, and the
// wrapper that calls it) finds no thread state and crashes the program, so
// under ThreadSanitizer threads start as the runtime starts them, without
// the hook: the runtime reports crashes itself.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadStartHookRuns = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadStartHookRuns = false;
#else
inline constexpr bool kThreadStartHookRuns = true;
#endif
#else
inline constexpr bool kThreadStartHookRuns = true;
#endif

using ThreadStartHook = void (*)();

// Null removes the hook. Threads started before keep what they had.
void SetThreadStartHook(ThreadStartHook hook);
// Run at the start of each new thread.
void RunThreadStartHook();
bool ThreadStartHookIsSet();

}  // namespace qmv::platform
