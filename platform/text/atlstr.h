// CStringT as ATL and MFC document it: CStringW, CStringA and CString (wide,
// as the build is UNICODE). A value type over std::basic_string; narrow text is
// UTF-8, the ANSI code page being 65001. Format follows the Microsoft CRT's
// printf rules (platform/text/crt_format.h).
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/types.h"
#include "platform/base/utf.h"
#include "platform/text/crt_format_core.h"

namespace qmv::platform {

// Loads string resource id of a module. The resource area installs one; until
// then LoadString and MAKEINTRESOURCE construction find nothing.
using StringResourceLoader = bool (*)(HINSTANCE instance, UINT id, std::wstring& text);
// A later call replaces the loader, and a null one brings back the state in which nothing is
// found.
void SetStringResourceLoader(StringResourceLoader loader);
// Returns false and leaves text alone while no loader is installed; otherwise the answer is the
// loader's.
bool LoadStringResource(HINSTANCE instance, UINT id, std::wstring& text);

}  // namespace qmv::platform

// All text lives in m_text, in the object's own character type. Pointers to whole strings come in
// through Assign, which also resolves resource ids; searches and comparisons take theirs through
// Safe, which makes null an empty view; Convert is the one place where text changes width. Lengths
// and indexes count units of BaseType, so a CStringA counts UTF-8 bytes.
template <typename BaseType>
class CStringT {
  static_assert(std::is_same_v<BaseType, wchar_t> || std::is_same_v<BaseType, char>);

 public:
  using XCHAR = BaseType;
  using PXSTR = BaseType*;
  using PCXSTR = const BaseType*;
  using YCHAR = std::conditional_t<std::is_same_v<BaseType, wchar_t>, char, wchar_t>;
  using PYSTR = YCHAR*;
  using PCYSTR = const YCHAR*;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;
  ~CStringT() = default;

  // A pointer below 0x10000 is a string resource id (MAKEINTRESOURCE), as ATL
  // reads it; a null pointer is the empty string.
  CStringT(PCXSTR text) { Assign(text); }
  CStringT(PCYSTR text) { Assign(text); }
  CStringT(const unsigned char* text) : CStringT(reinterpret_cast<const char*>(text)) {}
  // With a length the pointer is plain text, not a resource id, and embedded nulls are kept.
  CStringT(PCXSTR text, int length) { SetString(text, length); }
  // The length counts units of the source, not of the result: the two UTF-8 bytes C3 A9 become one
  // wide character.
  CStringT(PCYSTR text, int length) {
    if (text && length > 0) m_text = Convert(std::basic_string_view<YCHAR>(text, length));
  }
  CStringT(XCHAR ch, int repeat = 1) {
    if (repeat > 0) m_text.assign(repeat, ch);
  }
  // The character is converted once by itself and the result repeated, since one wide character
  // may need several UTF-8 bytes.
  explicit CStringT(YCHAR ch, int repeat = 1) {
    std::basic_string<XCHAR> unit = Convert(std::basic_string_view<YCHAR>(&ch, 1));
    for (int i = 0; i < repeat; ++i) m_text += unit;
  }
  explicit CStringT(std::basic_string_view<XCHAR> text) : m_text(text) {}
  // Converts between the two widths by length, so a null inside the text does not end it. The
  // constraint leaves strings of the same width to the defaulted copy constructor.
  template <typename Other>
  requires(!std::is_same_v<Other, BaseType>) CStringT(const CStringT<Other>& other)
      : m_text(Convert(std::basic_string_view<Other>(other.GetString(), other.GetLength()))) {}

  CStringT& operator=(PCXSTR text) {
    Assign(text);
    return *this;
  }
  CStringT& operator=(PCYSTR text) {
    Assign(text);
    return *this;
  }
  CStringT& operator=(XCHAR ch) {
    m_text.assign(1, ch);
    return *this;
  }
  CStringT& operator=(YCHAR ch) {
    m_text = Convert(std::basic_string_view<YCHAR>(&ch, 1));
    return *this;
  }
  template <typename Other>
  requires(!std::is_same_v<Other, BaseType>) CStringT& operator=(const CStringT<Other>& other) {
    m_text = Convert(std::basic_string_view<Other>(other.GetString(), other.GetLength()));
    return *this;
  }

  // Length and access.
  int GetLength() const noexcept { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const noexcept { return m_text.empty(); }
  void Empty() noexcept { m_text.clear(); }
  // The pointer holds until the string is next changed or destroyed.
  PCXSTR GetString() const noexcept { return m_text.c_str(); }
  operator PCXSTR() const noexcept { return m_text.c_str(); }
  // Out-of-range indexes give the terminator instead of reading past the text.
  XCHAR GetAt(int index) const noexcept { return InRange(index) ? m_text[index] : XCHAR(0); }
  XCHAR operator[](int index) const noexcept { return GetAt(index); }
  void SetAt(int index, XCHAR ch) {
    if (InRange(index)) m_text[index] = ch;
  }
  void SetString(PCXSTR text) { Assign(text); }
  // Copies exactly length units, nulls included, so that many must be readable at text.
  void SetString(PCXSTR text, int length) {
    if (!text || length <= 0) {
      m_text.clear();
      return;
    }
    m_text.assign(text, static_cast<size_t>(length));
  }

  // Buffer access. GetBuffer(n) leaves room for n characters and a terminator;
  // ReleaseBuffer(-1) takes the length up to the first null.
  PXSTR GetBuffer() { return m_text.data(); }
  PXSTR GetBuffer(int minLength) {
    // The string really grows here: until ReleaseBuffer, GetLength reports minLength and the added
    // units are null. With "abc", GetBuffer(10) makes the length 10, and ReleaseBuffer() on the
    // untouched buffer finds the null at 3 and restores it. A smaller minLength never cuts the
    // text.
    if (minLength > GetLength()) m_text.resize(static_cast<size_t>(minLength));
    return m_text.data();
  }
  // Unlike GetBuffer(n), this also shortens: the length becomes exactly the one asked for, and a
  // negative one counts as 0.
  PXSTR GetBufferSetLength(int length) {
    m_text.resize(static_cast<size_t>(std::max(length, 0)));
    return m_text.data();
  }
  void ReleaseBuffer(int newLength = -1) {
    if (newLength < 0) newLength = static_cast<int>(std::char_traits<XCHAR>::length(m_text.c_str()));
    // The length can only go down here: after GetBuffer(5) on a shorter text, ReleaseBuffer(8)
    // leaves 5. A buffer filled to the end without a null is fine, as the string's own terminator
    // stops the scan above.
    m_text.resize(static_cast<size_t>(std::min(newLength, GetLength())));
  }
  // Takes the length as given, so one beyond the current length pads the text with nulls.
  void ReleaseBufferSetLength(int newLength) { m_text.resize(static_cast<size_t>(std::max(newLength, 0))); }
  // Each object owns its characters, so there is no shared buffer to detach and unlocking has
  // nothing to undo.
  PXSTR LockBuffer() { return m_text.data(); }
  void UnlockBuffer() noexcept {}
  void Preallocate(int length) {
    if (length > 0) m_text.reserve(static_cast<size_t>(length));
  }
  void FreeExtra() { m_text.shrink_to_fit(); }
  int GetAllocLength() const noexcept { return static_cast<int>(m_text.capacity()); }
  // Only ever shortens; a negative length or one past the end changes nothing.
  void Truncate(int length) {
    if (length >= 0 && length < GetLength()) m_text.resize(static_cast<size_t>(length));
  }

  // Appending.
  void Append(PCXSTR text) {
    // Appending reads the pointer as text and, unlike Assign, does not look for a resource id in
    // it.
    if (text) m_text += text;
  }
  void Append(PCXSTR text, int length) {
    if (text && length > 0) m_text.append(text, static_cast<size_t>(length));
  }
  void Append(const CStringT& other) { m_text += other.m_text; }
  void AppendChar(XCHAR ch) { m_text += ch; }
  CStringT& operator+=(const CStringT& other) {
    m_text += other.m_text;
    return *this;
  }
  CStringT& operator+=(PCXSTR text) {
    Append(text);
    return *this;
  }
  CStringT& operator+=(PCYSTR text) {
    if (text) m_text += Convert(std::basic_string_view<YCHAR>(text));
    return *this;
  }
  CStringT& operator+=(XCHAR ch) {
    m_text += ch;
    return *this;
  }
  CStringT& operator+=(YCHAR ch) {
    m_text += Convert(std::basic_string_view<YCHAR>(&ch, 1));
    return *this;
  }

  // Comparison. Collation is that of the CRT's default "C" locale, which is
  // the ordinal order.
  int Compare(PCXSTR text) const { return Ordinal(View(), Safe(text), false); }
  int CompareNoCase(PCXSTR text) const { return Ordinal(View(), Safe(text), true); }
  int Collate(PCXSTR text) const { return Compare(text); }
  int CollateNoCase(PCXSTR text) const { return CompareNoCase(text); }

  // Extraction.
  CStringT Mid(int first) const { return Mid(first, GetLength()); }
  // Clamps instead of failing, and first must be settled before count, whose limit depends on it.
  // On "abcde", Mid(3, 10) becomes first 3 and count 2, giving "de"; Mid(9, 1) becomes first 5 and
  // count 0, giving the empty string.
  CStringT Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CStringT(m_text.substr(first, count));
  }
  CStringT Left(int count) const { return Mid(0, count); }
  CStringT Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
  }
  // A null set counts as empty: nothing is in it, so this gives the empty string while
  // SpanExcluding gives the whole text. With the digits as set, "123abc" gives "123".
  CStringT SpanIncluding(PCXSTR set) const { return Left(static_cast<int>(SpanLength(Safe(set), true))); }
  CStringT SpanExcluding(PCXSTR set) const { return Left(static_cast<int>(SpanLength(Safe(set), false))); }

  // Searching; every function returns -1 when nothing is found.
  int Find(XCHAR ch, int start = 0) const {
    if (start < 0 || start >= GetLength()) return -1;
    return ToIndex(m_text.find(ch, static_cast<size_t>(start)));
  }
  int Find(PCXSTR sub, int start = 0) const {
    // A start equal to the length is allowed, unlike in the search for one character, because an
    // empty sub is found there.
    if (!sub || start < 0 || start > GetLength()) return -1;
    return ToIndex(m_text.find(sub, static_cast<size_t>(start)));
  }
  int ReverseFind(XCHAR ch) const { return ToIndex(m_text.rfind(ch)); }
  int FindOneOf(PCXSTR set) const {
    if (!set || !*set) return -1;
    return ToIndex(m_text.find_first_of(set));
  }

  // Editing; the counts returned are those ATL documents.
  int Replace(XCHAR oldCh, XCHAR newCh) {
    int count = 0;
    for (auto& c : m_text) {
      if (c == oldCh) {
        c = newCh;
        ++count;
      }
    }
    return count;
  }
  int Replace(PCXSTR oldText, PCXSTR newText) {
    std::basic_string_view<XCHAR> from = Safe(oldText);
    std::basic_string_view<XCHAR> to = Safe(newText);
    // An empty search text would match at every position without moving pos on, and the loop below
    // would not end.
    if (from.empty()) return 0;
    std::basic_string<XCHAR> result;
    int count = 0;
    size_t pos = 0;
    // Copies the text between hits and then the replacement into a separate string, so replaced
    // text is not searched again and both arguments may point into this string. Replacing "aa" by
    // "b" in "aaa" hits at 0, goes on from 2, finds no more and gives "ba" with a count of 1.
    for (size_t hit; (hit = m_text.find(from, pos)) != std::basic_string<XCHAR>::npos; pos = hit + from.size()) {
      result.append(m_text, pos, hit - pos);
      result += to;
      ++count;
    }
    if (count) {
      result.append(m_text, pos);
      m_text = std::move(result);
    }
    return count;
  }
  int Remove(XCHAR ch) {
    // std::remove only moves the kept characters forward; what lies between its result and the old
    // end is the number removed, and the erase then cuts it off.
    auto end = std::remove(m_text.begin(), m_text.end(), ch);
    int count = static_cast<int>(m_text.end() - end);
    m_text.erase(end, m_text.end());
    return count;
  }
  int Insert(int index, XCHAR ch) {
    // The clamp matters because basic_string throws for a position past its end: a negative index
    // inserts in front, a large one appends.
    m_text.insert(static_cast<size_t>(std::clamp(index, 0, GetLength())), 1, ch);
    return GetLength();
  }
  int Insert(int index, PCXSTR text) {
    if (text) m_text.insert(static_cast<size_t>(std::clamp(index, 0, GetLength())), text);
    return GetLength();
  }
  int Delete(int index, int count = 1) {
    index = std::max(index, 0);
    // The index is tested first since erase throws past the end; a count larger than what remains
    // is cut by erase itself.
    if (count > 0 && index < GetLength()) m_text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
  }
  CStringT& MakeLower() {
    FoldCase(false);
    return *this;
  }
  CStringT& MakeUpper() {
    FoldCase(true);
    return *this;
  }
  CStringT& MakeReverse() {
    std::reverse(m_text.begin(), m_text.end());
    return *this;
  }

  // Trimming: white space, one character, or any of a set.
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  CStringT& Trim(XCHAR ch) { return TrimRight(ch).TrimLeft(ch); }
  CStringT& Trim(PCXSTR set) { return TrimRight(set).TrimLeft(set); }
  CStringT& TrimLeft() {
    return TrimLeftIf([](XCHAR c) { return IsSpace(c); });
  }
  CStringT& TrimLeft(XCHAR ch) {
    return TrimLeftIf([ch](XCHAR c) { return c == ch; });
  }
  CStringT& TrimLeft(PCXSTR set) {
    // A null set becomes an empty one, which matches no character and so trims nothing.
    auto s = Safe(set);
    return TrimLeftIf([s](XCHAR c) { return s.find(c) != s.npos; });
  }
  CStringT& TrimRight() {
    return TrimRightIf([](XCHAR c) { return IsSpace(c); });
  }
  CStringT& TrimRight(XCHAR ch) {
    return TrimRightIf([ch](XCHAR c) { return c == ch; });
  }
  CStringT& TrimRight(PCXSTR set) {
    auto s = Safe(set);
    return TrimRightIf([s](XCHAR c) { return s.find(c) != s.npos; });
  }

  // Returns the next token at or after start and moves start past it; at the
  // end start becomes -1 and the result is empty.
  CStringT Tokenize(PCXSTR tokens, int& start) const {
    // A start beyond the length is the normal state after a last token with no delimiter behind
    // it. In "a,b" with "," the first call returns "a" and sets start to 2, the second returns "b"
    // and sets it to 4, and the third ends here with -1.
    if (start < 0 || start > GetLength()) {
      start = -1;
      return CStringT();
    }
    // Without delimiters the rest of the text is one token; start then stands at the end, so the
    // next call reports that nothing is left.
    if (!tokens || !*tokens) {
      if (start < GetLength()) {
        CStringT rest = Mid(start);
        start = GetLength();
        return rest;
      }
      start = -1;
      return CStringT();
    }
    // Skips a run of delimiters, so empty tokens are not reported: "a,,b" gives "a" and then "b".
    size_t from = m_text.find_first_not_of(tokens, static_cast<size_t>(start));
    if (from == std::basic_string<XCHAR>::npos) {
      start = -1;
      return CStringT();
    }
    size_t until = m_text.find_first_of(tokens, from);
    if (until == std::basic_string<XCHAR>::npos) until = m_text.size();
    start = static_cast<int>(until) + 1;
    return CStringT(m_text.substr(from, until - from));
  }

  // Formatting. An invalid format leaves Format's result empty and leaves
  // AppendFormat's string as it was, rather than raising.
  template <typename... Args>
  void Format(PCXSTR format, const Args&... args) {
    FormatImpl(format, qmv::platform::crt::PassArg(args)...);
  }
  // The format is string resource formatId of the program's module.
  template <typename... Args>
  void Format(UINT formatId, const Args&... args) {
    // The format is loaded into a string of its own, so arguments pointing into this string stay
    // valid until the result is built.
    CStringT format;
    if (!format.LoadString(formatId)) {
      m_text.clear();
      return;
    }
    FormatImpl(format.GetString(), qmv::platform::crt::PassArg(args)...);
  }
  template <typename... Args>
  void AppendFormat(PCXSTR format, const Args&... args) {
    AppendFormatImpl(format, qmv::platform::crt::PassArg(args)...);
  }
  void FormatV(PCXSTR format, va_list args) {
    // Formats into a local first, because an argument may point into m_text, as in
    // s.Format(L"%s!", s.GetString()).
    std::basic_string<XCHAR> text;
    if (!qmv::platform::crt::FormatV(text, format, args)) text.clear();
    m_text = std::move(text);
  }
  void AppendFormatV(PCXSTR format, va_list args) {
    std::basic_string<XCHAR> text;
    // Appends only after success, so output produced before an error is dropped with the local.
    if (qmv::platform::crt::FormatV(text, format, args)) m_text += text;
  }

  BOOL LoadString(UINT id) { return LoadString(nullptr, id); }
  // On failure the current text stays as it was; callers that want it emptied, such as Assign, do
  // so themselves. Resources arrive as wide text, which a CStringA converts to UTF-8.
  BOOL LoadString(HINSTANCE instance, UINT id) {
    std::wstring text;
    if (!qmv::platform::LoadStringResource(instance, id, text)) return FALSE;
    m_text = Convert(std::wstring_view(text));
    return TRUE;
  }

  // Comparisons and concatenation, as the ATL free operators.
  friend bool operator==(const CStringT& a, const CStringT& b) noexcept { return a.m_text == b.m_text; }
  // A null pointer equals the empty string, here and in the other comparisons with a pointer.
  friend bool operator==(const CStringT& a, PCXSTR b) noexcept { return a.View() == Safe(b); }
  friend bool operator==(PCXSTR a, const CStringT& b) noexcept { return Safe(a) == b.View(); }
  friend bool operator==(const CStringT& a, XCHAR b) noexcept { return a.m_text.size() == 1 && a.m_text[0] == b; }
  friend bool operator!=(const CStringT& a, const CStringT& b) noexcept { return !(a == b); }
  friend bool operator!=(const CStringT& a, PCXSTR b) noexcept { return !(a == b); }
  friend bool operator!=(PCXSTR a, const CStringT& b) noexcept { return !(a == b); }
  friend bool operator<(const CStringT& a, const CStringT& b) noexcept { return a.m_text < b.m_text; }
  friend bool operator<(const CStringT& a, PCXSTR b) noexcept { return a.View() < Safe(b); }
  friend bool operator<(PCXSTR a, const CStringT& b) noexcept { return Safe(a) < b.View(); }
  friend bool operator>(const CStringT& a, const CStringT& b) noexcept { return b < a; }
  friend bool operator<=(const CStringT& a, const CStringT& b) noexcept { return !(b < a); }
  friend bool operator>=(const CStringT& a, const CStringT& b) noexcept { return !(a < b); }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.m_text + b.m_text); }
  friend CStringT operator+(const CStringT& a, PCXSTR b) {
    CStringT r(a);
    r.Append(b);
    return r;
  }
  // The left operand goes through the constructor, so here a pointer below 0x10000 is looked up as
  // a resource id, whereas the right operand of the overload above is appended as text.
  friend CStringT operator+(PCXSTR a, const CStringT& b) {
    CStringT r(a);
    r.Append(b);
    return r;
  }
  friend CStringT operator+(const CStringT& a, XCHAR b) {
    CStringT r(a);
    r.AppendChar(b);
    return r;
  }
  friend CStringT operator+(XCHAR a, const CStringT& b) {
    CStringT r(a);
    r.Append(b);
    return r;
  }

 private:
  // Takes over a string just built, so Mid, Tokenize and operator+ return their results without a
  // second copy.
  explicit CStringT(std::basic_string<XCHAR>&& text) : m_text(std::move(text)) {}

  // Turns the template's arguments into the va_list FormatV needs. What PassArg returns lives
  // until the end of the calling expression, so until this returns.
  void FormatImpl(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
  }
  void AppendFormatImpl(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
  }

  std::basic_string_view<XCHAR> View() const noexcept { return m_text; }
  // A string_view may not be built from a null pointer, hence the test. The view does not own the
  // text and must not outlive it.
  static std::basic_string_view<XCHAR> Safe(PCXSTR text) noexcept {
    return text ? std::basic_string_view<XCHAR>(text) : std::basic_string_view<XCHAR>();
  }
  bool InRange(int index) const noexcept { return index >= 0 && index < GetLength(); }
  static int ToIndex(size_t pos) noexcept { return pos == std::basic_string<XCHAR>::npos ? -1 : static_cast<int>(pos); }
  // The range runs from tab (0x09) to carriage return (0x0D), so it takes in line feed, vertical
  // tab and form feed. Trimming leaves other Unicode spaces in place.
  static bool IsSpace(XCHAR c) noexcept { return c == XCHAR(' ') || (c >= XCHAR('\t') && c <= XCHAR('\r')); }
  // Null passes this test too, so Assign has to check for null first.
  static bool IsResourceId(const void* text) noexcept { return reinterpret_cast<std::uintptr_t>(text) < 0x10000; }

  template <typename T>
  void Assign(const T* text) {
    if (!text) {
      m_text.clear();
    } else if (IsResourceId(text)) {
      // The pointer's value is the id itself: MAKEINTRESOURCE(101) arrives as address 101, which
      // must not be read as memory. An id that is not found gives the empty string.
      if (!LoadString(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(text)))) m_text.clear();
    } else {
      // The new text is complete before m_text is replaced, so text may point into this string, as
      // in s = s.GetString() + 2.
      m_text = Convert(std::basic_string_view<T>(text));
    }
  }

  // The overload for the same width lets Assign serve both pointer types with one body.
  static std::basic_string<XCHAR> Convert(std::basic_string_view<XCHAR> text) { return std::basic_string<XCHAR>(text); }
  static std::basic_string<XCHAR> Convert(std::basic_string_view<YCHAR> text) {
    if constexpr (std::is_same_v<XCHAR, wchar_t>)
      return qmv::platform::Utf8ToWide(text);
    else
      return qmv::platform::WideToUtf8(text);
  }
  static int Ordinal(std::basic_string_view<XCHAR> a, std::basic_string_view<XCHAR> b, bool ignoreCase) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      auto x = ignoreCase ? qmv::platform::crt::FoldLower(a[i]) : a[i];
      auto y = ignoreCase ? qmv::platform::crt::FoldLower(b[i]) : b[i];
      using U = std::make_unsigned_t<XCHAR>;
      // Compares as unsigned, since char may be signed: byte C3 would otherwise be negative and
      // sort before "z" (7A) instead of after it.
      if (x != y) return static_cast<U>(x) < static_cast<U>(y) ? -1 : 1;
    }
    // With equal beginnings the shorter text comes first: "ab" against "abc" gives -1.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  }

  // Counts the leading characters whose membership in set equals including, so one loop serves
  // both Span functions.
  size_t SpanLength(std::basic_string_view<XCHAR> set, bool including) const {
    size_t i = 0;
    while (i < m_text.size() && (set.find(m_text[i]) != set.npos) == including) ++i;
    return i;
  }

  // Narrow text is UTF-8: its non-ASCII letters are folded through wide text.
  void FoldCase(bool upper) {
    // Plain ASCII skips the round trip and is folded in place below. Otherwise the text is
    // rebuilt, and its length in bytes may change, because a letter's two cases can differ in
    // UTF-8 size.
    if constexpr (std::is_same_v<XCHAR, char>) {
      bool ascii =
          std::all_of(m_text.begin(), m_text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (!ascii) {
        std::wstring wide = qmv::platform::Utf8ToWide(m_text);
        for (auto& c : wide) c = upper ? qmv::platform::crt::FoldUpper(c) : qmv::platform::crt::FoldLower(c);
        m_text = qmv::platform::WideToUtf8(wide);
        return;
      }
    }
    for (auto& c : m_text) c = upper ? qmv::platform::crt::FoldUpper(c) : qmv::platform::crt::FoldLower(c);
  }

  template <typename Pred>
  CStringT& TrimLeftIf(Pred pred) {
    size_t i = 0;
    while (i < m_text.size() && pred(m_text[i])) ++i;
    // One erase after the scan moves the remaining text a single time rather than once for each
    // character.
    m_text.erase(0, i);
    return *this;
  }
  template <typename Pred>
  CStringT& TrimRightIf(Pred pred) {
    size_t n = m_text.size();
    while (n > 0 && pred(m_text[n - 1])) --n;
    m_text.resize(n);
    return *this;
  }

  // Nulls inside are allowed, so the length comes from size() and not from a scan; basic_string
  // keeps the terminator that GetString relies on.
  std::basic_string<XCHAR> m_text;
};

using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
using CString = CStringW;

// Lets strings be keys of unordered containers. It hashes the full length, case included, in
// agreement with operator==, so equal strings have equal hashes.
template <typename BaseType>
struct std::hash<CStringT<BaseType>> {
  size_t operator()(const CStringT<BaseType>& s) const noexcept {
    return std::hash<std::basic_string_view<BaseType>>()(
        std::basic_string_view<BaseType>(s.GetString(), s.GetLength()));
  }
};
