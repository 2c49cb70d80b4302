// The text a WinLIRC server sends: one line per button press, "<key code>
// <repeat count> <button> <remote>", the repeat count in hexadecimal. The
// stream is cut into whole lines before any is read, so that a receive that
// ends inside a line, or holds several, still gives one press per line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CWinLircLineSplitter {
 public:
  // The longest line taken; a longer one is dropped whole.
  static constexpr size_t kMaxLine = 255;

  // The whole lines that `bytes` completes, in order, without their line end
  // (a carriage return before the line feed is dropped too). A line with a
  // zero byte is dropped whole; empty lines are left out.
  std::vector<std::string> Add(const char* bytes, size_t count);
  // Forgets a line begun but not ended (a new connection).
  void Reset();

 private:
  std::string m_part;
  bool m_drop = false;
};

// A button press read from one line: false when the line has no button or its
// repeat count is not plain hexadecimal of at most seven digits.
bool ParseWinLircLine(std::string_view line, std::string* button, int* repeat);
