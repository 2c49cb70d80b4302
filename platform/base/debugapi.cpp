/*
 * Passes debug text in wide form to one replaceable hook and, if asked, to standard error, and
 * learns from /proc whether the process is being traced. Both output functions drop null text and
 * meet in one emitter.
 */
#include "platform/base/debugapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/utf.h"

namespace qmv::platform {
namespace {

std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}

DebugOutputHook& Hook() {
  static DebugOutputHook hook;
  return hook;
}

void Emit(const std::wstring& text) {
  DebugOutputHook hook;
  {
    // The hook is copied under the lock and run after its release, so it may itself replace the
    // hook without deadlocking.
    std::lock_guard<std::mutex> lock(HookLock());
    hook = Hook();
  }
  if (hook) hook(text.c_str());
  const char* toStderr = std::getenv("QMV_DEBUG_OUTPUT");
  if (toStderr && std::strcmp(toStderr, "1") == 0) std::fputs(WideToUtf8(text).c_str(), stderr);
}

}  // namespace

void SetDebugOutputHook(DebugOutputHook hook) {
  std::lock_guard<std::mutex> lock(HookLock());
  Hook() = std::move(hook);
}

}  // namespace qmv::platform

VOID OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  qmv::platform::Emit(qmv::platform::Utf8ToWide(lpOutputString));
}

VOID OutputDebugStringW(LPCWSTR lpOutputString) {
  if (!lpOutputString) return;
  qmv::platform::Emit(lpOutputString);
}

BOOL IsDebuggerPresent() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return FALSE;
  char line[256];
  long tracer = 0;
  while (std::fgets(line, sizeof(line), status)) {
    // The number after the 10-character label is the tracer's process id, 0 when there is none.
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      tracer = std::strtol(line + 10, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return tracer != 0 ? TRUE : FALSE;
}
