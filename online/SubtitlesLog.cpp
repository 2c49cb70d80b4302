/*
 * Writes time-stamped entries to two independent text logs, each a function-local static made at
 * first use. The Set functions only store the folder and close the file in use; the next entry
 * opens the new one. The variadic functions pack their arguments for the shared Write, which
 * formats, converts to UTF-8 and flushes under that log's lock, so a folder change cannot close
 * the file in mid-entry.
 */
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

// One log file of the feature: opened at its first entry in the folder given,
// each entry written whole under the lock.
struct Log {
  explicit Log(const wchar_t* name) : name(name) {}
  const wchar_t* name;
  std::mutex lock;
  std::wstring folder;
  FILE* file = nullptr;
  bool opened = false;

  void SetFolder(const std::wstring& where) {
    std::lock_guard guard(lock);
    if (file) fclose(file);
    file = nullptr;
    opened = false;
    folder = where;
  }

  // `function` null: no function name in the line.
  void Write(const char* function, const wchar_t* format, va_list args) {
    std::lock_guard guard(lock);
    // Marked before the attempt, so an empty folder or a failed open is not tried again at each
    // entry; SetFolder clears the mark.
    if (!opened) {
      opened = true;
      if (!folder.empty()) {
        CreateDirectoryW(folder.c_str(), nullptr);
        file = _wfsopen((folder + L"\\" + name).c_str(), L"at", _SH_DENYWR);
      }
    }
    if (!file) return;
    // Measuring uses up a va_list, so it gets a copy and `args` stays whole for the real
    // formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = _vscwprintf(format, measure);
    va_end(measure);
    // The measured length leaves out the terminator: "abc" gives 3 and a buffer of 4. An empty or
    // failed format still writes the line, without a message.
    std::vector<wchar_t> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
    if (length > 0) qmv_vswprintf(text.data(), text.size(), format, args);
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::fprintf(file, "%.2hu:%.2hu:%.2hu.%.3hu%s%s: %s\n", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                 function ? " - " : "", function ? function : "", qmv::platform::WideToUtf8(text.data()).c_str());
    std::fflush(file);
  }
};

Log& SubtitlesLog() {
  static Log log(L"subtitles.log");
  return log;
}

Log& YtDlpLog() {
  static Log log(L"youtubedl.log");
  return log;
}

}  // namespace

void SetSubtitlesLogFolder(const std::wstring& folder) { SubtitlesLog().SetFolder(folder); }

void WriteSubtitlesLog(const char* function, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  SubtitlesLog().Write(function, format, args);
  va_end(args);
}

void SetYtDlpLogFolder(const std::wstring& folder) { YtDlpLog().SetFolder(folder); }

void WriteYtDlpLog(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  YtDlpLog().Write(nullptr, format, args);
  va_end(args);
}

}  // namespace qmv::online
