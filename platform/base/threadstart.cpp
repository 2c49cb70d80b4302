#include "platform/base/threadstart.h"

#include <atomic>

namespace qmv::platform {

namespace {
std::atomic<ThreadStartHook> g_hook{nullptr};
}  // namespace

void SetThreadStartHook(ThreadStartHook hook) { g_hook.store(hook); }

void RunThreadStartHook() {
  if (ThreadStartHook hook = g_hook.load()) hook();
}

}  // namespace qmv::platform
