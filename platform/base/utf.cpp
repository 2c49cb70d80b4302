/*
 * Converts text between UTF-8, UTF-16 and wide strings that hold one code point per wchar_t,
 * putting U+FFFD in place of whatever is not a Unicode scalar value instead of failing. One
 * encoder and one decoder do the UTF-8 work. The decoder moves its caller's index forward on every
 * call, which is what ends the loops around it. Validation runs that same decoder, so text passes
 * exactly when conversion would replace nothing.
 */
#include "platform/base/utf.h"

namespace qmv::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// U+20AC becomes E2 82 AC: 0x20AC >> 12 is 2, the middle six bits are 0x02 and the last six 0x2C,
// each added to its marker bits. The scalar check comes first, so c never needs more than four
// bytes.
void AppendUtf8(std::string& out, char32_t c) {
  if (!IsScalar(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one sequence at text[i]; advances i past it. Returns -1 for a
// malformed sequence (i then moves past the maximal invalid prefix, at least one byte).
long DecodeUtf8(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t value;
  char32_t minimum;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, value = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, value = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, value = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return -1;
  }
  std::size_t k = i + 1;
  for (int n = 0; n < extra; ++n, ++k) {
    if (k >= text.size() || (byte(k) & 0xC0) != 0x80) {
      // Leaves i on the byte that broke the sequence, so an ASCII letter after a cut-off lead byte
      // is decoded by itself and not swallowed.
      i = k;
      return -1;
    }
    value = (value << 6) | (byte(k) & 0x3F);
    // Reject overlongs and surrogates as early as the second byte allows.
    if (n == 0) {
      // For E0 80 80 value is 0 here, below 0x800 >> 6 = 0x20, so only E0 is skipped. Each 80 is
      // then malformed in its own right, which makes three replacements in all.
      if ((extra == 2 && value < (minimum >> 6)) || (extra == 3 && value < (minimum >> 12)) ||
          (extra == 2 && (value >= (0xD800 >> 6) && value <= (0xDFFF >> 6))) ||
          (extra == 3 && value > (0x10FFFF >> 12))) {
        i = k;
        return -1;
      }
    }
  }
  i = k;
  if (value < minimum || !IsScalar(value)) return -1;
  return static_cast<long>(value);
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    long c = DecodeUtf8(text, i);
    out += static_cast<wchar_t>(c < 0 ? kReplacement : static_cast<char32_t>(c));
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size())
    if (DecodeUtf8(text, i) < 0) return false;
  return true;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    char32_t c = static_cast<char32_t>(w);
    if (!IsScalar(c)) c = kReplacement;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // U+1F600 leaves 0xF600, which gives the pair 0xD83D 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    // The i + 1 test keeps a high surrogate at the very end from reading past the text; it falls
    // to the next branch as unpaired.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

}  // namespace qmv::platform
