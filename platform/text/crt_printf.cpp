// The printing half of the CRT format engine, written once over the character
// type. Numbers are laid out here; floating-point digits come from the C
// library's own conversion, which already matches the modern Microsoft CRT
// (at least two exponent digits, "inf", "nan").
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/base/utf.h"
#include "platform/text/crt_directive.h"
#include "platform/text/crt_format_core.h"

namespace qmv::platform::crt {
namespace {

// Turns a format string and its arguments into text appended to the caller's string. FormatImpl
// copies the argument list into a cursor, and Printer::Run copies literal text and handles one
// directive at a time: ParseField fills a Field, then Convert picks the handler that fetches the
// value and lays it out. Everything reads from that one cursor, in the order star width, star
// precision, value, so a handler that took the wrong argument type would shift the ones after it.
// The first bad directive ends the run with false and leaves the earlier output in place.
struct Field {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
  Size size = Size::Default;
  Width textWidth = Width::Default;
};

template <typename C>
bool IsDigit(C c) {
  return c >= C('0') && c <= C('9');
}

// Copies element by element without decoding, so the input has to be ASCII; other text goes
// through ToOwn.
template <typename C>
std::basic_string<C> Widen(std::string_view ascii) {
  return std::basic_string<C>(ascii.begin(), ascii.end());
}

// Text of the other character type converted into this one (UTF-8 is the
// narrow encoding, as the ANSI code page is 65001).
std::wstring ToOwn(std::wstring_view text, std::wstring*) { return std::wstring(text); }
// The unnamed pointer is never read. It selects the overload by result type, which C++ cannot do
// from the return type alone, so callers pass a null String*.
std::wstring ToOwn(std::string_view text, std::wstring*) { return Utf8ToWide(text); }
std::string ToOwn(std::string_view text, std::string*) { return std::string(text); }
std::string ToOwn(std::wstring_view text, std::string*) { return WideToUtf8(text); }

template <typename C>
class Printer {
 public:
  using String = std::basic_string<C>;

  Printer(String& out, ArgCursor& args) : m_out(out), m_args(args) {}

  // A literal percent is recognised only as two adjacent signs. Something like "%5%" goes through
  // ParseField and is refused by Convert. ParseField leaves p on the conversion character, which
  // is why the step past it comes last.
  bool Run(const C* format) {
    if (!format) return false;
    const C* p = format;
    while (*p) {
      if (*p != C('%')) {
        m_out += *p++;
        continue;
      }
      ++p;
      if (*p == C('%')) {
        m_out += *p++;
        continue;
      }
      Field field;
      if (!ParseField(p, field)) return false;
      if (!Convert(*p, field)) return false;
      ++p;
    }
    return true;
  }

 private:
  // Reads flags, width, precision and length modifier in that fixed order. A format that ends
  // inside a directive, such as "%5", gives false, which keeps Run from stepping past the
  // terminator.
  bool ParseField(const C*& p, Field& field) {
    // Flags may repeat and come in any order. A leading 0 is consumed here, so "%08d" means the
    // zero flag with width 8.
    for (;; ++p) {
      if (*p == C('-'))
        field.left = true;
      else if (*p == C('+'))
        field.plus = true;
      else if (*p == C(' '))
        field.space = true;
      else if (*p == C('#'))
        field.alt = true;
      else if (*p == C('0'))
        field.zero = true;
      else
        break;
    }
    if (*p == C('*')) {
      int w = va_arg(m_args.ap, int);
      // A negative star width means left alignment at its absolute value. INT32_MIN has no
      // positive counterpart in int, so it becomes INT32_MAX.
      if (w < 0) {
        field.left = true;
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      field.width = w;
      ++p;
    } else {
      while (IsDigit(*p)) {
        // Checked before each digit is added: from the limit of 100000000 one more digit gives at
        // most 1000000009, which still fits an int.
        if (field.width > 100000000) return false;
        field.width = field.width * 10 + (*p++ - C('0'));
      }
    }
    if (*p == C('.')) {
      ++p;
      // A dot with no digits means precision 0, not a missing precision. A negative star value, in
      // contrast, goes back to -1, meaning none was given.
      field.precision = 0;
      if (*p == C('*')) {
        int prec = va_arg(m_args.ap, int);
        field.precision = prec < 0 ? -1 : prec;
        ++p;
      } else {
        while (IsDigit(*p)) {
          if (field.precision > 100000000) return false;
          field.precision = field.precision * 10 + (*p++ - C('0'));
        }
      }
    }
    ParseLengthModifier(p, field.size, field.textWidth);
    return *p != C('\0');
  }

  bool Convert(C conv, const Field& field) {
    switch (conv) {
      case C('d'):
      case C('i'):
        return Signed(field);
      case C('u'):
        return Unsigned(field, 10, false);
      case C('o'):
        return Unsigned(field, 8, false);
      case C('x'):
        return Unsigned(field, 16, false);
      case C('X'):
        return Unsigned(field, 16, true);
      case C('p'):
        return Pointer(field);
      case C('c'):
      case C('C'):
        return Character(field, IsWideText(conv, field.textWidth));
      case C('s'):
      case C('S'):
        return Text(field, IsWideText(conv, field.textWidth));
      case C('e'):
      case C('E'):
      case C('f'):
      case C('F'):
      case C('g'):
      case C('G'):
      case C('a'):
      case C('A'):
        return Floating(static_cast<char>(conv), field);
      default:
        // %n is refused as the Microsoft CRT refuses it; %Z and unknown
        // conversions are invalid.
        return false;
    }
  }

  // Arguments narrower than int arrive promoted, so they are read as int-sized and then cut: %hhu
  // of 300 prints 44.
  std::uint64_t FetchUnsigned(Size size) {
    switch (size) {
      case Size::Char:
        return static_cast<unsigned char>(va_arg(m_args.ap, unsigned int));
      case Size::Short:
        return static_cast<std::uint16_t>(va_arg(m_args.ap, unsigned int));
      case Size::Int64:
      case Size::LongDouble:
        return va_arg(m_args.ap, unsigned long long);
      case Size::PtrSize:
        return va_arg(m_args.ap, std::uintptr_t);
      default:
        // long is 32 bits on Windows: a 64-bit argument is cut as the CRT would.
        return static_cast<std::uint32_t>(va_arg(m_args.ap, std::uint64_t));
    }
  }

  std::int64_t FetchSigned(Size size) {
    switch (size) {
      case Size::Char:
        return static_cast<signed char>(va_arg(m_args.ap, int));
      case Size::Short:
        return static_cast<std::int16_t>(va_arg(m_args.ap, int));
      case Size::Int64:
      case Size::LongDouble:
        return va_arg(m_args.ap, long long);
      case Size::PtrSize:
        return va_arg(m_args.ap, std::intptr_t);
      default:
        // The low 32 bits are reinterpreted as signed, so an argument of 4294967295 prints as -1.
        return static_cast<std::int32_t>(va_arg(m_args.ap, std::uint64_t));
    }
  }

  // Collects digits from the lowest up and reverses them: 26 in base 16 yields "a", then "1", and
  // returns "1a". The loop runs once even for zero, giving "0".
  static std::string Digits(std::uint64_t value, int base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    do {
      digits += set[value % base];
      value /= base;
    } while (value);
    std::reverse(digits.begin(), digits.end());
    return digits;
  }

  // Lays out prefix and digits under width, precision and the 0 and - flags.
  void EmitNumber(const Field& field, std::string_view prefix, std::string digits, bool isZero) {
    // Precision is a minimum digit count: "%.5d" of 42 gives 00042. An explicit precision of 0
    // prints no digits for the value zero.
    if (field.precision >= 0) {
      if (field.precision == 0 && isZero) digits.clear();
      if (static_cast<int>(digits.size()) < field.precision) digits.insert(0, field.precision - digits.size(), '0');
    }
    String body = Widen<C>(prefix);
    int len = static_cast<int>(prefix.size() + digits.size());
    // Zeros go between prefix and digits, so "%06d" of -42 gives -00042 and not 000-42. The 0 flag
    // is ignored when a precision or the - flag is present.
    if (field.zero && !field.left && field.precision < 0 && len < field.width) body.append(field.width - len, C('0'));
    body += Widen<C>(digits);
    Pad(field, body, false);
  }

  // Width is a minimum, counted in elements of the output type; a longer body is never cut. Fill
  // on the right is spaces even if zeroFill is set.
  void Pad(const Field& field, const String& body, bool zeroFill) {
    int fill = field.width - static_cast<int>(body.size());
    if (fill <= 0) {
      m_out += body;
    } else if (field.left) {
      m_out += body;
      m_out.append(fill, C(' '));
    } else {
      m_out.append(fill, zeroFill ? C('0') : C(' '));
      m_out += body;
    }
  }

  bool Signed(const Field& field) {
    std::int64_t value = FetchSigned(field.size);
    // Negating in unsigned arithmetic keeps the most negative 64-bit value defined; its magnitude
    // does not fit in int64_t.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string_view prefix = value < 0 ? "-" : field.plus ? "+" : field.space ? " " : "";
    EmitNumber(field, prefix, Digits(magnitude, 10, false), value == 0);
    return true;
  }

  bool Unsigned(const Field& field, int base, bool upper) {
    std::uint64_t value = FetchUnsigned(field.size);
    std::string digits = Digits(value, base, upper);
    std::string_view prefix;
    if (field.alt && value != 0) {
      if (base == 16) prefix = upper ? "0X" : "0x";
      // The octal marker is added as a digit, so it counts towards the precision: "%#.3o" of 8
      // gives 010. The hex prefix stays separate and does not count.
      if (base == 8) digits.insert(digits.begin(), '0');
    }
    EmitNumber(field, prefix, digits, value == 0);
    return true;
  }

  bool Pointer(const Field& field) {
    auto value = reinterpret_cast<std::uintptr_t>(va_arg(m_args.ap, void*));
    std::string digits = Digits(value, 16, true);
    // Fills to two digits per pointer byte, so 0x1F prints as 000000000000001F with 8-byte
    // pointers. Digits cannot return more than that, so the subtraction does not wrap. Of the
    // field's settings only width and the - flag affect the result.
    digits.insert(0, sizeof(void*) * 2 - digits.size(), '0');
    Field plain = field;
    plain.zero = false;
    plain.precision = -1;
    Pad(plain, Widen<C>(digits), false);
    return true;
  }

  // Precision has no effect here. In narrow output a wide character can become several UTF-8
  // bytes, and the width then counts those bytes.
  bool Character(const Field& field, bool wide) {
    String body;
    if (wide) {
      wchar_t ch = static_cast<wchar_t>(va_arg(m_args.ap, wint_t));
      body = ToOwn(std::wstring_view(&ch, 1), static_cast<String*>(nullptr));
    } else {
      char ch = static_cast<char>(va_arg(m_args.ap, int));
      // Narrow output passes a byte through unchanged, so a UTF-8 sequence can be printed one %c
      // at a time. Wide output has no way to join such bytes.
      if (sizeof(C) == 1 || static_cast<unsigned char>(ch) < 0x80)
        body.assign(1, static_cast<C>(static_cast<unsigned char>(ch)));
      else
        body.assign(1, static_cast<C>(0xFFFD));  // a lone byte of a multi-byte sequence
    }
    Pad(field, body, field.zero && !field.left);
    return true;
  }

  // A null pointer prints as "(null)", which obeys precision like other text: "%.3s" gives "(nu".
  bool Text(const Field& field, bool wide) {
    String body;
    if (wide) {
      const wchar_t* s = va_arg(m_args.ap, const wchar_t*);
      std::wstring_view view = s ? std::wstring_view(s) : std::wstring_view(L"(null)");
      // When source and output share a character type, cutting first avoids copying text that
      // would be dropped. Otherwise the length in the output type is known only after conversion,
      // so the cut waits until then.
      if (sizeof(C) == sizeof(wchar_t) && field.precision >= 0 && view.size() > static_cast<size_t>(field.precision))
        view = view.substr(0, field.precision);
      body = ToOwn(view, static_cast<String*>(nullptr));
    } else {
      const char* s = va_arg(m_args.ap, const char*);
      std::string_view view = s ? std::string_view(s) : std::string_view("(null)");
      if (sizeof(C) == 1 && field.precision >= 0 && view.size() > static_cast<size_t>(field.precision))
        view = view.substr(0, field.precision);
      body = ToOwn(view, static_cast<String*>(nullptr));
    }
    // Converted text is cut by characters of the result.
    if (field.precision >= 0 && body.size() > static_cast<size_t>(field.precision)) body.resize(field.precision);
    Pad(field, body, field.zero && !field.left);
    return true;
  }

  // Rebuilds the directive as a narrow format string and leaves sign, padding and rounding to
  // snprintf. The length modifier is left out because the argument is read as a double whatever
  // the size says.
  bool Floating(char conv, const Field& field) {
    double value = va_arg(m_args.ap, double);
    std::string fmt = "%";
    if (field.left) fmt += '-';
    if (field.plus) fmt += '+';
    if (field.space) fmt += ' ';
    if (field.alt) fmt += '#';
    if (field.zero) fmt += '0';
    if (field.width > 0) fmt += std::to_string(field.width);
    int precision = field.precision;
    // The Microsoft CRT prints every hex digit of a double when %a has no
    // precision.
    if (precision < 0 && (conv == 'a' || conv == 'A')) precision = 13;
    if (precision >= 0) {
      fmt += '.';
      fmt += std::to_string(precision);
    }
    fmt += conv;
    // The first call only measures. The second needs room for the terminator, which the resize
    // then removes.
    int n = std::snprintf(nullptr, 0, fmt.c_str(), value);
    if (n < 0) return false;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), fmt.c_str(), value);
    text.resize(n);
    m_out += Widen<C>(text);
    return true;
  }

  String& m_out;
  ArgCursor& m_args;
};

// Works on a copy of the argument list, so the caller's args is not advanced and the caller still
// has to end it.
template <typename C>
bool FormatImpl(std::basic_string<C>& out, const C* format, va_list args) {
  ArgCursor cursor;
  va_copy(cursor.ap, args);
  bool ok = Printer<C>(out, cursor).Run(format);
  va_end(cursor.ap);
  return ok;
}

}  // namespace

bool FormatV(std::wstring& out, const wchar_t* format, va_list args) { return FormatImpl(out, format, args); }
bool FormatV(std::string& out, const char* format, va_list args) { return FormatImpl(out, format, args); }

}  // namespace qmv::platform::crt
