// The user's default style as one line of text in the profile.
#include "subtitles/text/StyleString.h"

#include <cwchar>
#include <cwctype>

namespace {

// The fields of the text, read as the SubStation Alpha reader reads its
// fields but separated by ";".
class Cursor {
 public:
  explicit Cursor(const CString& text) : m_text(text) {}

  // An empty field between two separators succeeds with an empty string, whereas Int and Real fail
  // on it because they find no number. Only blanks before a field are skipped.
  bool Text(CString& out) {
    SkipBlanks();
    if (m_pos >= m_text.GetLength()) return false;
    const int end = m_text.Find(L';', m_pos);
    out = end < 0 ? m_text.Mid(m_pos) : m_text.Mid(m_pos, end - m_pos);
    if (end >= 0) m_pos = end + 1;
    return true;
  }
  // Accepts decimal, or hexadecimal after "&H" or "0x". The prefix counts only if something
  // follows it.
  bool Int(int& out) {
    CString token;
    if (!Text(token)) return false;
    const wchar_t* s = token.GetString();
    wchar_t* end = nullptr;
    if (token.GetLength() > 2 && s[0] == L'&' && (s[1] == L'H' || s[1] == L'h'))
      s += 2;
    else if (token.GetLength() > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X'))
      s += 2;
    const bool hex = s != token.GetString();
    // Parsed in 64 bits and then cut to int, so a full 32-bit value such as 0xFFFFFFFF keeps its
    // bits instead of being held to the largest signed number.
    const unsigned long long v =
        hex ? std::wcstoull(s, &end, 16) : static_cast<unsigned long long>(std::wcstoll(s, &end, 10));
    if (end == s) return false;
    out = static_cast<int>(v);
    return true;
  }
  bool Real(double& out) {
    CString token;
    if (!Text(token)) return false;
    wchar_t* end = nullptr;
    out = std::wcstod(token.GetString(), &end);
    return end != token.GetString();
  }

 private:
  void SkipBlanks() {
    while (m_pos < m_text.GetLength() && std::iswspace(m_text[m_pos])) ++m_pos;
  }
  CString m_text;
  int m_pos = 0;
};

// The field order has to mirror StyleToString exactly. Fields are stored as they are read, so a
// failure leaves the style partly changed and the caller must reset it.
bool Read(STSStyle& s, const CString& text) {
  Cursor c(text);
  int l, r, t, b;
  if (!c.Int(l) || !c.Int(r) || !c.Int(t) || !c.Int(b)) return false;
  // The text holds left, right, top, bottom, but CRect wants left, top, right, bottom.
  s.marginRect = CRect(l, t, r, b);
  if (!c.Int(s.alignment) || !c.Int(s.borderStyle) || !c.Real(s.outlineWidthX) || !c.Real(s.outlineWidthY) ||
      !c.Real(s.shadowDepthX) || !c.Real(s.shadowDepthY))
    return false;
  for (COLORREF& color : s.colors) {
    int v;
    if (!c.Int(v)) return false;
    color = static_cast<COLORREF>(v);
  }
  for (BYTE& alpha : s.alpha) {
    int v;
    if (!c.Int(v)) return false;
    alpha = static_cast<BYTE>(v & 0xFF);
  }
  // The && chain reads from left to right and stops at the first field that fails, so the order
  // here is part of the format.
  return c.Int(s.charSet) && c.Text(s.fontName) && c.Real(s.fontSize) && c.Real(s.fontScaleX) && c.Real(s.fontScaleY) &&
         c.Real(s.fontSpacing) && c.Int(s.fontWeight) && c.Int(s.italic) && c.Int(s.underline) && c.Int(s.strikeOut) &&
         c.Int(s.blur) && c.Real(s.gaussianBlur) && c.Real(s.angleZ) && c.Real(s.angleX) && c.Real(s.angleY) &&
         c.Int(s.relativeTo);
}

}  // namespace

STSStyle& StyleFromString(STSStyle& style, const CString& text) {
  style.SetDefault();
  if (text.IsEmpty() || text.Find(L';') < 0) return style;
  // The second reset wipes whatever Read stored before it failed, so no mixture of old and new
  // fields gets out.
  if (!Read(style, text)) style.SetDefault();
  return style;
}

// Writes the 34 fields in the order Read expects. Colours and alphas carry the "0x" prefix that
// Int recognises, so white is stored as 0xffffff. The casts give each variadic argument the size
// its format code calls for. A field added here needs its counterpart in Read at the same place.
CString StyleToString(const STSStyle& s) {
  CString text;
  text.Format(
      L"%d;%d;%d;%d;%d;%d;%f;%f;%f;%f;0x%06lx;0x%06lx;0x%06lx;0x%06lx;0x%02x;0x%02x;0x%02x;0x%02x;%d;%s;%f;%f;%f;"
      L"%f;%ld;%d;%d;%d;%d;%f;%f;%f;%f;%d",
      static_cast<int>(s.marginRect.left), static_cast<int>(s.marginRect.right), static_cast<int>(s.marginRect.top),
      static_cast<int>(s.marginRect.bottom), s.alignment, s.borderStyle, s.outlineWidthX, s.outlineWidthY,
      s.shadowDepthX, s.shadowDepthY, static_cast<unsigned long>(s.colors[0]), static_cast<unsigned long>(s.colors[1]),
      static_cast<unsigned long>(s.colors[2]), static_cast<unsigned long>(s.colors[3]), s.alpha[0], s.alpha[1],
      s.alpha[2], s.alpha[3], s.charSet, s.fontName.GetString(), s.fontSize, s.fontScaleX, s.fontScaleY, s.fontSpacing,
      static_cast<long>(s.fontWeight), s.italic, s.underline, s.strikeOut, s.blur, s.gaussianBlur, s.angleZ, s.angleX,
      s.angleY, s.relativeTo);
  return text;
}
