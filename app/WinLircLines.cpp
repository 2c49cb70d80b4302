/*
 * Turns the byte stream of a connection into button presses in two steps: the splitter collects
 * bytes until a line feed completes a line, and the parser reads one such line without keeping
 * state. The unfinished line and the drop flag carry over between calls, so bytes must be added in
 * the order received.
 */
#include "app/WinLircLines.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::string> CWinLircLineSplitter::Add(const char* bytes, size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      if (!m_part.empty() && m_part.back() == '\r') m_part.pop_back();
      if (!m_drop && !m_part.empty()) lines.push_back(m_part);
      m_part.clear();
      m_drop = false;
    } else if (m_drop) {
      continue;
    } else if (c == '\0' || m_part.size() >= kMaxLine) {
      // The line can no longer be a command: keep nothing of it until its end.
      m_drop = true;
      m_part.clear();
    } else {
      m_part.push_back(c);
    }
  }
  return lines;
}

void CWinLircLineSplitter::Reset() {
  m_part.clear();
  m_drop = false;
}

bool ParseWinLircLine(std::string_view line, std::string* button, int* repeat) {
  // Key code, repeat count, button name; what follows is the remote's name.
  std::string_view tokens[3];
  size_t found = 0, i = 0;
  while (i < line.size() && found < 3) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    // Blanks at the end of a line leave an empty token here, which must not count as a button
    // name.
    if (i > start) tokens[found++] = line.substr(start, i - start);
  }
  if (found < 3) return false;
  const std::string_view count = tokens[1];
  // Seven digits give at most 0xFFFFFFF, or 268435455, so the sum below cannot overflow an int;
  // "1f" gives 1 * 16 + 15 = 31.
  if (count.size() > 7) return false;
  int value = 0;
  for (const char c : count) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    value = value * 16 + digit;
  }
  *button = std::string(tokens[2]);
  *repeat = value;
  return true;
}
