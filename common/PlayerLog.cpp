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

void ClosePlayerLog() {
  if (g_log) {
    fclose(g_log);
    g_log = nullptr;
  }
}

void OpenOnce() {
  PlayerLogSettingsSource source = g_source.load();
  PlayerLogSettings settings;
  if (!source || !source(settings) || !(settings.debugLogMask & 1) || settings.settingsFolder.IsEmpty()) return;

  if (GetFileAttributesW(settings.settingsFolder) == INVALID_FILE_ATTRIBUTES)
    CreateDirectoryW(settings.settingsFolder, nullptr);
  CString path = settings.settingsFolder;
  if (path[path.GetLength() - 1] != L'\\' && path[path.GetLength() - 1] != L'/') path += L'\\';
  path += L"player.log";
  // Other instances may read the log but not write to it: their lines would
  // interleave with ours.
  g_log = _wfsopen(path, L"at", _SH_DENYWR);
  if (g_log) std::atexit(ClosePlayerLog);
}

}  // namespace

void SetPlayerLogSettingsSource(PlayerLogSettingsSource source) { g_source.store(source); }

void OpenPlayerLog() { std::call_once(g_opened, OpenOnce); }

void WritePlayerLog(LPCWSTR format, ...) {
  OpenPlayerLog();
  if (!g_log) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  fwprintf(g_log, L"%.2hu:%.2hu:%.2hu.%.3hu: ", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  va_list args;
  va_start(args, format);
  vfwprintf(g_log, format, args);
  va_end(args);
  fwprintf(g_log, L"\n");
}
