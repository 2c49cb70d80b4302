/*
 * Log lines go to a file that is opened at most once per process, on the first write or an
 * explicit open. The settings source has to be installed before that moment, because the outcome,
 * including a refusal, is final for this log. The folder opening and line formatting stand apart
 * from the shared file pointer so that other logs can use them.
 */
#include "common/PlayerLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/fs/crt_file.h"
#include "platform/fs/fileapi.h"
#include "platform/threads/sysinfoapi.h"

namespace {

std::atomic<PlayerLogSettingsSource> g_source{nullptr};
FILE* g_log = nullptr;
std::once_flag g_opened;

// Clearing the pointer makes a write that comes later during exit drop its line instead of using a
// closed file.
void ClosePlayerLog() {
  if (g_log) {
    fclose(g_log);
    g_log = nullptr;
  }
}

void OpenOnce() {
  PlayerLogSettingsSource source = g_source.load();
  PlayerLogSettings settings;
  // Bit 0 of the mask switches this log on: a mask of 3 opens it, 2 does not.
  if (!source || !source(settings) || !(settings.debugLogMask & 1) || settings.settingsFolder.IsEmpty()) return;

  g_log = OpenLogInSettingsFolder(settings.settingsFolder, L"player.log");
  if (g_log) std::atexit(ClosePlayerLog);
}

}  // namespace

FILE* OpenLogInSettingsFolder(const CString& folder, LPCWSTR fileName) {
  if (folder.IsEmpty()) return nullptr;
  // CreateDirectoryW makes only the last folder level; if it fails, the open below fails too and
  // gives null.
  if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(folder, nullptr);
  CString path = folder;
  if (path[path.GetLength() - 1] != L'\\' && path[path.GetLength() - 1] != L'/') path += L'\\';
  path += fileName;
  // Other instances may read the log but not write to it: their lines would
  // interleave with ours.
  return _wfsopen(path, L"at", _SH_DENYWR);
}

void SetPlayerLogSettingsSource(PlayerLogSettingsSource source) { g_source.store(source); }

PlayerLogSettingsSource GetPlayerLogSettingsSource() { return g_source.load(); }

void OpenPlayerLog() { std::call_once(g_opened, OpenOnce); }

void WriteTimestampedLine(FILE* log, LPCWSTR format, va_list args) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  fwprintf(log, L"%.2hu:%.2hu:%.2hu.%.3hu: ", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  vfwprintf(log, format, args);
  fwprintf(log, L"\n");
}

void WritePlayerLog(LPCWSTR format, ...) {
  OpenPlayerLog();
  if (!g_log) return;
  va_list args;
  va_start(args, format);
  WriteTimestampedLine(g_log, format, args);
  va_end(args);
}
