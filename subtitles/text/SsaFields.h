// The field reader the SubStation Alpha family shares: comma-separated
// text, integer (decimal, "&H" or "0x" hexadecimal) and real fields.
#pragma once

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>

#include "platform/text/atlstr.h"

// Comma-separated fields of one line. A field with no separator after it is
// the rest of the line, and the position stays, so a later field reads the
// same text again.
class SsaFieldReader {
 public:
  explicit SsaFieldReader(const CString& text) : m_text(text) {}

  bool Text(WCHAR separator, CString& out) {
    SkipBlanks();
    if (m_pos >= m_text.GetLength()) return false;
    const int end = m_text.Find(separator, m_pos);
    if (end < 0) {
      out = m_text.Mid(m_pos);
      return true;
    }
    out = m_text.Mid(m_pos, end - m_pos);
    m_pos = end + 1;
    return true;
  }

  bool Int(WCHAR separator, int& out) {
    CString token;
    if (!Text(separator, token)) return false;
    const wchar_t* s = token.GetString();
    wchar_t* end = nullptr;
    if (token.GetLength() > 2 &&
        (token.Left(2) == L"&H" || token.Left(2) == L"&h" || token.Left(2) == L"0x" || token.Left(2) == L"0X")) {
      const unsigned long v = std::wcstoul(s + 2, &end, 16);
      if (end == s + 2) return false;
      out = static_cast<int>(static_cast<unsigned>(v));
      return true;
    }
    const long v = std::wcstol(s, &end, 10);
    if (end == s) return false;
    // A number beyond an int is held to its end rather than wrapped.
    out = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
    return true;
  }

  bool Real(double& out) {
    SkipBlanks();
    if (m_pos >= m_text.GetLength()) return false;
    const int start = m_pos;
    const int comma = m_text.Find(L',', m_pos);
    if (comma >= 0) m_pos = comma + 1;
    const CString token = comma >= 0 ? m_text.Mid(start, comma - start) : m_text.Mid(start);
    wchar_t* end = nullptr;
    const double v = std::wcstod(token.GetString(), &end);
    if (end == token.GetString()) return false;
    out = v;
    return true;
  }

  CString Rest() const { return m_text.Mid(std::min(m_pos, m_text.GetLength())); }

 private:
  void SkipBlanks() {
    while (m_pos < m_text.GetLength() && std::iswspace(m_text[m_pos])) ++m_pos;
  }
  CString m_text;
  int m_pos = 0;
};
