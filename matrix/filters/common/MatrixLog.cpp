/*
 * Turns log text into one append to a file in the temporary folder, and supplies the formatting
 * and time stamp used to build that text. A caller formats a string first, then passes it with a
 * folder bound to the append function, which resolves the folder, opens the file, writes and
 * closes. No handle or state survives between calls, and every failure comes back as false or an
 * empty string.
 */
#include "matrix/filters/common/MatrixLog.h"

#include <cstdio>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/threads/sysinfoapi.h"

namespace quormatrix {

std::wstring MatrixLogFolder(DWORD folderBound) {
  WCHAR folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // Zero means the call failed, and a value above MAX_PATH is the size it would have needed, with
  // no usable path in the buffer. With a bound of 219, a 219-character folder passes and a
  // 220-character one is refused.
  if (length == 0 || length > MAX_PATH || length > folderBound) return std::wstring();
  return std::wstring(folder, length);
}

bool AppendMatrixLog(const wchar_t* fileName, DWORD folderBound, const std::string& text) {
  if (!fileName || !*fileName) return false;
  std::wstring path = MatrixLogFolder(folderBound);
  if (path.empty()) return false;
  path += fileName;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // One write call per line or block keeps concurrent appenders from
  // splitting each other's lines.
  DWORD written = 0;
  // Empty text skips the write but still creates the file when it is missing, and counts as
  // success because 0 bytes were due.
  const BOOL ok = text.empty() || WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size();
}

bool AppendMatrixLogWide(const wchar_t* fileName, DWORD folderBound, const std::wstring& text) {
  return AppendMatrixLog(fileName, folderBound, qmv::platform::WideToUtf8(text));
}

bool FormatMatrixTextV(std::string& out, const char* format, va_list args) {
  out.clear();
  if (!format) return false;
  va_list copy;
  // Measuring consumes an argument list, so it runs on a copy and leaves `args` intact for the
  // real formatting pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) return false;
  // The measured length excludes the terminator that vsnprintf also writes, hence one extra byte;
  // it is not copied into `out`.
  std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
  if (std::vsnprintf(buffer.data(), buffer.size(), format, args) != needed) return false;
  out.assign(buffer.data(), static_cast<std::size_t>(needed));
  return true;
}

bool FormatMatrixText(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = FormatMatrixTextV(out, format, args);
  va_end(args);
  return ok;
}

std::string MatrixLogTimestamp() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::string text;
  FormatMatrixText(text, "[%04u-%02u-%02u %02u:%02u:%02u]", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                   now.wSecond);
  return text;
}

}  // namespace quormatrix
