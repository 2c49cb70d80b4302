#include "online/SubtitlesLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/crt_file.h"
#include "platform/fs/fileapi.h"
#include "platform/text/crt_format.h"
#include "platform/threads/sysinfoapi.h"

namespace qmv::online {

namespace {

struct Log {
  std::mutex lock;
  std::wstring folder;
  FILE* file = nullptr;
  bool opened = false;
};

Log& TheLog() {
  static Log log;
  return log;
}

}  // namespace

void SetSubtitlesLogFolder(const std::wstring& folder) {
  Log& log = TheLog();
  std::lock_guard guard(log.lock);
  if (log.file) fclose(log.file);
  log.file = nullptr;
  log.opened = false;
  log.folder = folder;
}

void WriteSubtitlesLog(const char* function, const wchar_t* format, ...) {
  Log& log = TheLog();
  std::lock_guard guard(log.lock);
  if (!log.opened) {
    log.opened = true;
    if (!log.folder.empty()) {
      CreateDirectoryW(log.folder.c_str(), nullptr);
      log.file = _wfsopen((log.folder + L"\\subtitles.log").c_str(), L"at", _SH_DENYWR);
    }
  }
  if (!log.file) return;
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = _vscwprintf(format, measure);
  va_end(measure);
  std::vector<wchar_t> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
  if (length > 0) qmv_vswprintf(text.data(), text.size(), format, args);
  va_end(args);
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::fprintf(log.file, "%.2hu:%.2hu:%.2hu.%.3hu - %s: %s\n", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
               function, qmv::platform::WideToUtf8(text.data()).c_str());
  std::fflush(log.file);
}

}  // namespace qmv::online
