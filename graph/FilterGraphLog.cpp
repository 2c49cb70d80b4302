/*
 * Log lines go through OpenFilterGraphLog, which tries to open the file once per process and keeps
 * the handle until exit. If that first attempt finds the log off or has no settings folder, later
 * lines are dropped. IsFilterGraphLogOn reads the settings afresh, so its answer can differ from
 * that decision.
 */
#include "graph/FilterGraphLog.h"

#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "common/PlayerLog.h"

namespace {

constexpr DWORD kGraphLogBit = 2;

FILE* g_log = nullptr;

void CloseFilterGraphLog() {
  if (g_log) {
    fclose(g_log);
    g_log = nullptr;
  }
}

bool ReadSettings(PlayerLogSettings& settings) {
  PlayerLogSettingsSource source = GetPlayerLogSettingsSource();
  return source && source(settings);
}

}  // namespace

bool IsFilterGraphLogOn() {
  PlayerLogSettings settings;
  return ReadSettings(settings) && (settings.debugLogMask & kGraphLogBit);
}

FILE* OpenFilterGraphLog() {
  static std::once_flag opened;
  std::call_once(opened, [] {
    PlayerLogSettings settings;
    if (!ReadSettings(settings) || !(settings.debugLogMask & kGraphLogBit) || settings.settingsFolder.IsEmpty()) return;
    g_log = OpenLogInSettingsFolder(settings.settingsFolder, L"filtergraph.log");
    // Registered only after a successful open.
    if (g_log) std::atexit(CloseFilterGraphLog);
  });
  return g_log;
}

void LogGraphMessage(LPCWSTR format, ...) {
  FILE* log = OpenFilterGraphLog();
  if (!log) return;
  va_list args;
  va_start(args, format);
  WriteTimestampedLine(log, format, args);
  va_end(args);
}
