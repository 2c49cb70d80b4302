/*
 * Appends timestamped lines to one log file shared by several threads. The first call decides
 * through call_once whether the file opens; if it doesn't, g_log stays null and each line is
 * dropped. The null test, the writes and the close all happen under g_writing, and flushing after
 * each line keeps it if the process crashes.
 */
#include "capture/BdaLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/PlayerLog.h"
#include "platform/threads/sysinfoapi.h"

namespace {

constexpr DWORD kBdaLogBit = 0x10;

FILE* g_log = nullptr;
std::once_flag g_opened;
// The graph thread, the programme-guide worker and the scan all write: one
// line at a time.
std::mutex g_writing;

void CloseBdaLog() {
  std::lock_guard<std::mutex> lock(g_writing);
  if (g_log) {
    fclose(g_log);
    // The null pointer makes a BdaLog call that comes after this exit handler return early.
    g_log = nullptr;
  }
}

void OpenOnce() {
  PlayerLogSettingsSource source = GetPlayerLogSettingsSource();
  PlayerLogSettings settings;
  if (!source || !source(settings) || !(settings.debugLogMask & kBdaLogBit) || settings.settingsFolder.IsEmpty())
    return;
  g_log = OpenLogInSettingsFolder(settings.settingsFolder, L"bda.log");
  if (g_log) std::atexit(CloseBdaLog);
}

}  // namespace

void BdaLog(const char* source, LPCWSTR format, ...) {
  std::call_once(g_opened, OpenOnce);
  std::lock_guard<std::mutex> lock(g_writing);
  if (!g_log) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  fwprintf(g_log, L"%.2hu:%.2hu:%.2hu.%.3hu - %S: ", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
           source ? source : "");
  va_list args;
  va_start(args, format);
  vfwprintf(g_log, format, args);
  va_end(args);
  fwprintf(g_log, L"\n");
  fflush(g_log);
}
