/*
 * Converts subtitle text between Unicode and its byte-coded form, strips override blocks for
 * display, and turns simple HTML markup into override blocks. Both SSA conversions run through one
 * splitter, which cuts the string into plain runs and blocks and hands each piece with its charset
 * to a callback that converts and appends it. Byte-coded input has its braces located by
 * FindSsaChar, which the tag stripper uses too. No state is kept between calls, so the charset in
 * force is worked out afresh from the start of each string.
 */
#include "subtitles/text/SsaText.h"

#include <cwchar>
#include <cwctype>

#include "common/TextUtils.h"
#include "platform/text/nls.h"
#include "subtitles/text/HtmlColorNames.h"

namespace {

UINT CodePageOf(int charset) { return CodePageFromCharset(static_cast<UINT>(charset)); }

// The number after "\fe" at `pos`, or `fallback` when no digit follows.
int ReadCharsetNumber(const CString& text, int pos, int fallback) {
  int value = 0;
  bool any = false;
  while (pos < text.GetLength() && text[pos] >= L'0' && text[pos] <= L'9') {
    // The limit keeps a long run of digits from overflowing: the value never passes 999999, while
    // the remaining digits are still stepped over.
    if (value < 100000) value = value * 10 + (text[pos] - L'0');
    any = true;
    ++pos;
  }
  return any ? value : fallback;
}

// Splits SSA text into plain runs and override blocks, telling `run` the
// charset each piece is in. Byte-coded text is searched with FindSsaChar so
// that trail bytes never count as braces.
template <typename Run>
void ForEachSsaPiece(CString text, int charset, bool byteCoded, Run run) {
  // Carries over from one piece to the next, so a switch holds until another block changes it.
  int current = charset;
  while (!text.IsEmpty()) {
    const int open = byteCoded ? FindSsaChar(text, L'{', 0, false, current) : text.Find(L'{');
    if (open < 0) {
      run(text, current);
      return;
    }
    run(text.Left(open), current);
    text.Delete(0, open);
    const int close = byteCoded ? FindSsaChar(text, L'}', 0, false, current) : text.Find(L'}');
    if (close < 0) {
      run(text, current);
      return;
    }
    const int fe = text.Find(L"\\fe");
    // The search may hit a switch in a later block, hence the test against close. A switch without
    // digits goes back to the base charset.
    if (fe >= 0 && fe < close) current = ReadCharsetNumber(text, fe + 3, charset);
    run(text.Left(close + 1), charset);
    text.Delete(0, close + 1);
  }
}

}  // namespace

int FindSsaChar(const CString& text, WCHAR ch, int start, bool isUnicode, int charset) {
  const int length = text.GetLength();
  if (isUnicode) {
    if (start < 0 || start >= length) return -1;
    return text.Find(ch, start);
  }
  UINT codePage = CodePageOf(charset);
  int depth = 0;
  // The scan begins at 0 even when start is larger, because whether a character is a trail byte,
  // and which code page applies, depends on all that precedes it.
  for (int i = 0; i < length; ++i) {
    const WCHAR c = text[i];
    // In Shift-JIS, for example, 0x83 0x7B is one character whose second byte equals an opening
    // brace.
    if (c <= 0xFF && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(c))) {
      ++i;  // the trail byte may look like any ASCII character
      continue;
    }
    if (i >= start && c == ch) return i;
    if (c == L'{') {
      ++depth;
    } else if (depth > 0) {
      if (c == L'}') {
        --depth;
      } else if (c == L'e' && i >= 3 && i < length - 1 && text[i - 2] == L'\\' && text[i - 1] == L'f') {
        codePage = CodePageOf(ReadCharsetNumber(text, i + 1, charset));
      }
    }
  }
  return -1;
}

CString WideToCharsetBytes(const CString& text, int charset) {
  const UINT codePage = CodePageOf(charset);
  CString out;
  out.Preallocate(text.GetLength());
  for (int i = 0; i < text.GetLength(); ++i) {
    const WCHAR c = text[i];
    char bytes[8];
    const int n = WideCharToMultiByte(codePage, 0, &c, 1, bytes, sizeof(bytes), nullptr, nullptr);
    if (n <= 0) {
      out.AppendChar(L'?');
      continue;
    }
    // Without the unsigned step a byte such as 0x83 could be sign-extended to 0xFF83 and no longer
    // be a byte value.
    for (int k = 0; k < n; ++k) out.AppendChar(static_cast<WCHAR>(static_cast<unsigned char>(bytes[k])));
  }
  return out;
}

CString SsaBytesToWide(const CString& text, int charset) {
  CString out;
  ForEachSsaPiece(text, charset, true, [&](const CString& piece, int cs) { out += DecodeCharsetBytes(piece, cs); });
  return out;
}

CString SsaWideToBytes(const CString& text, int charset) {
  CString out;
  ForEachSsaPiece(text, charset, false, [&](const CString& piece, int cs) { out += WideToCharsetBytes(piece, cs); });
  return out;
}

CString StripSsaTags(const CString& source, bool isUnicode, int charset) {
  CString text = source;
  // Has to precede the loop, which would otherwise delete the italics with the other blocks.
  text.Replace(L"{\\i1}", L"<i>");
  text.Replace(L"{\\i}", L"</i>");
  for (;;) {
    const int open = FindSsaChar(text, L'{', 0, isUnicode, charset);
    if (open < 0) break;
    const int close = FindSsaChar(text, L'}', open, isUnicode, charset);
    // A brace that is never closed ends the loop and stays in the text.
    if (close < 0) break;
    text.Delete(open, close - open + 1);
  }
  text.Replace(L"\\N", L"\n");
  text.Replace(L"\\n", L"\n");
  text.Replace(L"\\h", L" ");
  return text;
}

CString HtmlTagsToSsa(const CString& source) {
  CString text = source;
  if (text.Find(L'<') < 0) return text;
  static const wchar_t* const kPairs[][2] = {{L"<i>", L"{\\i1}"}, {L"</i>", L"{\\i}"}, {L"<b>", L"{\\b1}"},
                                             {L"</b>", L"{\\b}"}, {L"<u>", L"{\\u1}"}, {L"</u>", L"{\\u}"}};
  for (const auto& pair : kPairs) text.Replace(pair[0], pair[1]);
  return text;
}

std::wstring HtmlColorToSsaTag(const std::wstring& color, const std::wstring& tag) {
  DWORD value;
  if (auto named = LookupHtmlColorName(color)) {
    value = *named;
  } else {
    wchar_t* end = nullptr;
    const unsigned long parsed = std::wcstoul(color.c_str(), &end, 16);
    value = end == color.c_str() ? 0xFFFFFFu : static_cast<DWORD>(parsed);
  }
  wchar_t digits[8];
  // Red and blue change places: ff8000 is written as 0080ff. Six digits and the terminator fit in
  // the buffer.
  std::swprintf(digits, 8, L"%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
  return L"{\\" + tag + L"&H" + digits + L"&}";
}

CString HtmlColorToSsaTag(const CString& color, const CString& tag) {
  return CString(HtmlColorToSsaTag(std::wstring(color.GetString()), std::wstring(tag.GetString())).c_str());
}
