#include "platform/base/threadstart.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace qmv::platform {

namespace {
std::atomic<ThreadStartHook> g_hook{nullptr};
}  // namespace

void SetThreadStartHook(ThreadStartHook hook) { g_hook.store(hook); }

void RunThreadStartHook() {
  if (ThreadStartHook hook = g_hook.load()) hook();
}

bool ThreadStartHookIsSet() { return g_hook.load() != nullptr; }

}  // namespace qmv::platform

// Threads are not only started through the layer: the standard library's
// threads and those of outside libraries start through pthread_create too.
// This definition comes before the C library's in the program's symbol
// lookup (the layer is linked ahead of it), so every thread of the program
// starts here, and runs the start hook before its own start routine while a
// hook is set.
namespace {

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

struct PendingStart {
  void* (*routine)(void*);
  void* argument;
};

void* StartWithHook(void* pending) {
  const PendingStart start = *static_cast<PendingStart*>(pending);
  delete static_cast<PendingStart*>(pending);
  qmv::platform::RunThreadStartHook();
  return start.routine(start.argument);
}

PthreadCreate SystemPthreadCreate() {
  static const PthreadCreate system = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  return system;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
  const PthreadCreate system = SystemPthreadCreate();
  if (!system) return EAGAIN;
  if (!qmv::platform::kThreadStartHookRuns || !qmv::platform::ThreadStartHookIsSet())
    return system(thread, attributes, routine, argument);
  auto* pending = new (std::nothrow) PendingStart{routine, argument};
  if (!pending) return EAGAIN;
  const int result = system(thread, attributes, &StartWithHook, pending);
  if (result != 0) delete pending;
  return result;
}
