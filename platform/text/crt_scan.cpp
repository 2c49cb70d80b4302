// The scanning half of the CRT format engine, written once over the character
// type, with the Microsoft CRT's size prefixes and text widths (see
// crt_format_core.h). Stores never exceed the size the directive names, so a
// %ld writes the 32 bits of a Windows long.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/base/utf.h"
#include "platform/text/crt_directive.h"
#include "platform/text/crt_format_core.h"

namespace qmv::platform::crt {
namespace {

template <typename C>
bool IsSpace(C c) {
  return c == C(' ') || (c >= C('\t') && c <= C('\r'));
}

template <typename C>
int DigitValue(C c) {
  if (c >= C('0') && c <= C('9')) return c - C('0');
  if (c >= C('a') && c <= C('z')) return c - C('a') + 10;
  if (c >= C('A') && c <= C('Z')) return c - C('A') + 10;
  return 99;
}

template <typename C>
class Scanner {
 public:
  Scanner(const C* input, ArgCursor& args, bool secure) : m_in(input), m_args(args), m_secure(secure) {}

  int Run(const C* format) {
    if (!m_in || !format) return -1;
    const C* f = format;
    while (*f) {
      if (IsSpace(*f)) {
        while (IsSpace(*f)) ++f;
        SkipSpace();
        continue;
      }
      if (*f != C('%') || f[1] == C('%')) {
        if (*f == C('%')) ++f;
        if (AtEnd()) return Finish();
        if (*m_in != *f) return m_assigned;
        ++m_in, ++m_consumed, ++f;
        continue;
      }
      ++f;
      bool suppress = false;
      if (*f == C('*')) {
        suppress = true;
        ++f;
      }
      long width = 0;
      while (*f >= C('0') && *f <= C('9')) width = width * 10 + (*f++ - C('0'));
      if (width > 0x7fffffff) width = 0x7fffffff;
      Size size = Size::Default;
      Width textWidth = Width::Default;
      ParseLengthModifier(f, size, textWidth);
      C conv = *f;
      if (!conv) return m_assigned;
      ++f;
      Result r;
      switch (conv) {
        case C('n'):
          if (!suppress) StoreInteger(static_cast<std::uint64_t>(m_consumed), size);
          continue;
        case C('c'):
        case C('C'):
          r = Chars(suppress, width ? width : 1, IsWideText(conv, textWidth));
          break;
        case C('s'):
        case C('S'):
          SkipSpace();
          r = Word(suppress, width, IsWideText(conv, textWidth), nullptr);
          break;
        case C('['): {
          std::basic_string<C> set;
          bool negate = false;
          if (*f == C('^')) {
            negate = true;
            ++f;
          }
          if (*f == C(']')) set += *f++;
          while (*f && *f != C(']')) set += *f++;
          if (*f != C(']')) return m_assigned;
          ++f;
          SetMatcher matcher{set, negate};
          r = Word(suppress, width, IsWideText(C('s'), textWidth), &matcher);
          break;
        }
        case C('d'):
          r = Integer(suppress, width, size, 10, true);
          break;
        case C('i'):
          r = Integer(suppress, width, size, 0, true);
          break;
        case C('u'):
          r = Integer(suppress, width, size, 10, false);
          break;
        case C('o'):
          r = Integer(suppress, width, size, 8, false);
          break;
        case C('x'):
        case C('X'):
          r = Integer(suppress, width, size, 16, false);
          break;
        case C('p'):
          r = Integer(suppress, width, Size::PtrSize, 16, false);
          break;
        case C('e'):
        case C('E'):
        case C('f'):
        case C('F'):
        case C('g'):
        case C('G'):
        case C('a'):
        case C('A'):
          r = Floating(suppress, width, size);
          break;
        default:
          return m_assigned;
      }
      if (r == Result::InputEnd) return Finish();
      if (r == Result::Mismatch) return m_assigned;
      if (r == Result::Assigned) ++m_assigned;
      m_converted = true;
      if (r == Result::Stop) return m_assigned;
    }
    return m_assigned;
  }

 private:
  enum class Result { Assigned, Suppressed, Mismatch, InputEnd, Stop };

  struct SetMatcher {
    std::basic_string<C> set;
    bool negate;
    bool Matches(C c) const {
      bool found = false;
      for (size_t i = 0; i < set.size() && !found; ++i) {
        // a-z is a range unless the dash is first or last.
        if (i + 2 < set.size() && set[i + 1] == C('-')) {
          C lo = set[i], hi = set[i + 2];
          if (lo > hi) std::swap(lo, hi);
          found = c >= lo && c <= hi;
          i += 2;
        } else {
          found = c == set[i];
        }
      }
      return found != negate;
    }
  };

  // EOF only when the input ran out before anything was converted.
  int Finish() const { return m_converted || m_assigned ? m_assigned : -1; }

  bool AtEnd() const { return *m_in == C('\0'); }

  void SkipSpace() {
    while (!AtEnd() && IsSpace(*m_in)) ++m_in, ++m_consumed;
  }

  void StoreInteger(std::uint64_t value, Size size) {
    void* target = va_arg(m_args.ap, void*);
    if (!target) return;
    switch (size) {
      case Size::Char: {
        auto v = static_cast<std::uint8_t>(value);
        std::memcpy(target, &v, sizeof v);
        break;
      }
      case Size::Short: {
        auto v = static_cast<std::uint16_t>(value);
        std::memcpy(target, &v, sizeof v);
        break;
      }
      case Size::Int64:
      case Size::PtrSize:
      case Size::LongDouble:
        std::memcpy(target, &value, sizeof value);
        break;
      default: {
        auto v = static_cast<std::uint32_t>(value);
        std::memcpy(target, &v, sizeof v);
        break;
      }
    }
  }

  Result Integer(bool suppress, long width, Size size, int base, bool isSigned) {
    SkipSpace();
    if (AtEnd()) return Result::InputEnd;
    long left = width ? width : 0x7fffffff;
    const C* p = m_in;
    bool negative = false;
    if (left > 0 && (*p == C('-') || *p == C('+'))) {
      negative = *p == C('-');
      ++p, --left;
    }
    bool sawDigits = false;
    if (left > 0 && *p == C('0') && (base == 0 || base == 16 || base == 8)) {
      // A leading 0 counts as a digit even when an x follows without digits.
      sawDigits = true;
      ++p, --left;
      if (left > 0 && (*p == C('x') || *p == C('X')) && (base == 0 || base == 16)) {
        ++p, --left;
        base = 16;
      } else if (base == 0) {
        base = 8;
      }
    }
    if (base == 0) base = 10;
    std::uint64_t value = 0;
    while (left > 0 && DigitValue(*p) < base) {
      value = value * base + DigitValue(*p);
      sawDigits = true;
      ++p, --left;
    }
    if (!sawDigits) return Result::Mismatch;
    m_consumed += p - m_in;
    m_in = p;
    if (negative) value = 0 - value;
    (void)isSigned;
    if (suppress) return Result::Suppressed;
    StoreInteger(value, size);
    return Result::Assigned;
  }

  Result Floating(bool suppress, long width, Size size) {
    SkipSpace();
    if (AtEnd()) return Result::InputEnd;
    long left = width ? width : 0x7fffffff;
    std::string text;
    const C* p = m_in;
    auto take = [&](auto pred) {
      if (left > 0 && *p && pred(*p)) {
        text += static_cast<char>(*p);
        ++p, --left;
        return true;
      }
      return false;
    };
    auto is = [](char a) { return [a](C c) { return c == C(a) || c == C(a - 'a' + 'A'); }; };
    auto digit = [](C c) { return c >= C('0') && c <= C('9'); };
    take([](C c) { return c == C('-') || c == C('+'); });
    if (left > 0 && (*p == C('i') || *p == C('I') || *p == C('n') || *p == C('N'))) {
      const char* word = (*p == C('i') || *p == C('I')) ? "infinity" : "nan";
      size_t k = 0;
      while (word[k] && take(is(word[k]))) ++k;
      if (k < 3) return Result::Mismatch;
      if (word[0] == 'i' && k != 3 && k != 8) return Result::Mismatch;
    } else {
      bool hex = false;
      if (left > 1 && p[0] == C('0') && (p[1] == C('x') || p[1] == C('X'))) {
        take(digit);
        take(is('x'));
        hex = true;
      }
      auto mantissa = [hex](C c) { return DigitValue(c) < (hex ? 16 : 10); };
      bool digits = hex;
      while (take(mantissa)) digits = true;
      if (take([](C c) { return c == C('.'); }))
        while (take(mantissa)) digits = true;
      if (!digits) return Result::Mismatch;
      if (take(is(hex ? 'p' : 'e'))) {
        take([](C c) { return c == C('-') || c == C('+'); });
        while (take(digit)) {
        }
      }
    }
    // Each size is parsed at its own precision so that no value is rounded
    // twice; %Lf is a double, as long double is on Windows.
    const char* begin = text.c_str();
    char* end = nullptr;
    bool wide = size == Size::Long32 || size == Size::LongDouble;
    double asDouble = 0;
    float asFloat = 0;
    if (wide)
      asDouble = std::strtod(begin, &end);
    else
      asFloat = std::strtof(begin, &end);
    if (end == begin) return Result::Mismatch;
    // Only what the conversion accepted is consumed (e.g. "1e" leaves the "e").
    size_t used = static_cast<size_t>(end - begin);
    m_in += used;
    m_consumed += used;
    if (suppress) return Result::Suppressed;
    void* target = va_arg(m_args.ap, void*);
    if (!target) return Result::Assigned;
    if (wide)
      std::memcpy(target, &asDouble, sizeof asDouble);
    else
      std::memcpy(target, &asFloat, sizeof asFloat);
    return Result::Assigned;
  }

  // True when wide input is stored into a narrow target, where one character
  // may take several bytes.
  static constexpr bool kWideInput = sizeof(C) != 1;

  // The bytes `c` takes in a narrow target (UTF-8, as the code page is).
  static long NarrowUnits(C c) {
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) return 1;
    if (u < 0x800) return 2;
    return u < 0x10000 || u > 0x10FFFF ? 3 : 4;  // what is not a character stores as U+FFFD
  }

  // Reads %c (exactly count characters, no terminator). A narrow target holds
  // one char per character, so a character outside ASCII stores as "?", as a
  // conversion to a single byte does.
  Result Chars(bool suppress, long count, bool wideTarget) {
    if (AtEnd()) return Result::InputEnd;
    std::basic_string<C> taken;
    while (count-- > 0 && !AtEnd()) taken += *m_in++, ++m_consumed;
    if (suppress) return Result::Suppressed;
    if constexpr (kWideInput) {
      if (!wideTarget) {
        std::string bytes;
        for (C c : taken) bytes += static_cast<std::uint32_t>(c) < 0x80 ? static_cast<char>(c) : '?';
        return Store(bytes, false);
      }
    }
    return StoreText(taken, wideTarget, false);
  }

  // Reads %s (up to white space) or %[ (while the set matches). The width
  // counts the units of the target: a narrow target of width N gets at most N
  // bytes and its terminator, and a character that would not fit whole stays
  // in the input.
  Result Word(bool suppress, long width, bool wideTarget, const SetMatcher* set) {
    if (AtEnd()) return Result::InputEnd;
    long left = width ? width : 0x7fffffff;
    std::basic_string<C> taken;
    while (!AtEnd() && (set ? set->Matches(*m_in) : !IsSpace(*m_in))) {
      const long units = kWideInput && !wideTarget ? NarrowUnits(*m_in) : 1;
      if (units > left) break;
      taken += *m_in++;
      ++m_consumed, left -= units;
    }
    if (taken.empty()) return Result::Mismatch;
    if (suppress) return Result::Suppressed;
    return StoreText(taken, wideTarget, true);
  }

  Result StoreText(const std::basic_string<C>& taken, bool wideTarget, bool terminate) {
    if (wideTarget) {
      std::wstring text;
      if constexpr (sizeof(C) == sizeof(wchar_t))
        text.assign(taken.begin(), taken.end());
      else
        text = Utf8ToWide(std::string(taken.begin(), taken.end()));
      return Store(text, terminate);
    }
    std::string text;
    if constexpr (sizeof(C) == 1)
      text.assign(taken.begin(), taken.end());
    else
      text = WideToUtf8(std::wstring(taken.begin(), taken.end()));
    return Store(text, terminate);
  }

  template <typename T>
  Result Store(const std::basic_string<T>& text, bool terminate) {
    T* target = va_arg(m_args.ap, T*);
    size_t needed = text.size() + (terminate ? 1 : 0);
    if (m_secure) {
      size_t capacity = va_arg(m_args.ap, unsigned int);
      if (needed > capacity) {
        // Too long for the buffer: it is left empty and scanning stops there.
        if (target && capacity > 0) target[0] = T(0);
        return Result::Stop;
      }
    }
    if (!target) return Result::Stop;
    std::memcpy(target, text.data(), text.size() * sizeof(T));
    if (terminate) target[text.size()] = T(0);
    return Result::Assigned;
  }

  const C* m_in;
  ArgCursor& m_args;
  bool m_secure;
  int m_assigned = 0;
  bool m_converted = false;
  long m_consumed = 0;
};

template <typename C>
int ScanImpl(const C* input, const C* format, va_list args, bool secure) {
  ArgCursor cursor;
  va_copy(cursor.ap, args);
  int result = Scanner<C>(input, cursor, secure).Run(format);
  va_end(cursor.ap);
  return result;
}

}  // namespace

int ScanV(const wchar_t* input, const wchar_t* format, va_list args, bool secure) {
  return ScanImpl(input, format, args, secure);
}
int ScanV(const char* input, const char* format, va_list args, bool secure) {
  return ScanImpl(input, format, args, secure);
}

}  // namespace qmv::platform::crt
