// What the printing and scanning halves of the CRT format engine share: the
// argument cursor and the reading of a directive's length modifier.
#pragma once

#include <cstdarg>

namespace qmv::platform::crt {

// va_list is an array type on x86-64; wrapping it lets helpers share one
// cursor by reference.
struct ArgCursor {
  va_list ap;
};

// Sizes a directive names. Long32 is l: long is 32 bits on Windows.
enum class Size { Default, Char, Short, Long32, Int32, Int64, PtrSize, LongDouble };
// Text width forced by h (narrow) or l/w (wide), or the conversion's own.
enum class Width { Default, Narrow, Wide };

// Reads hh, h, l, ll, w, L, j, z, t, I, I32 and I64 at f and moves past them.
template <typename C>
void ParseLengthModifier(const C*& f, Size& size, Width& textWidth) {
  switch (*f) {
    case C('h'):
      ++f;
      size = Size::Short;
      if (*f == C('h')) ++f, size = Size::Char;
      textWidth = Width::Narrow;
      break;
    case C('l'):
      ++f;
      size = Size::Long32;
      if (*f == C('l')) ++f, size = Size::Int64;
      textWidth = Width::Wide;
      break;
    case C('w'):
      ++f;
      textWidth = Width::Wide;
      break;
    case C('L'):
      ++f;
      size = Size::LongDouble;
      break;
    case C('j'):
    case C('z'):
    case C('t'):
      ++f;
      size = Size::PtrSize;
      break;
    case C('I'):
      ++f;
      if (f[0] == C('6') && f[1] == C('4'))
        f += 2, size = Size::Int64;
      else if (f[0] == C('3') && f[1] == C('2'))
        f += 2, size = Size::Int32;
      else
        size = Size::PtrSize;
      break;
    default:
      break;
  }
}

// Whether a %s/%c/%[ argument is wide text: an explicit h/l/w wins, otherwise
// the lower-case conversion has the format's own width and the upper-case one
// (%S, %C) the other.
template <typename C>
bool IsWideText(C conv, Width textWidth) {
  if (textWidth == Width::Wide) return true;
  if (textWidth == Width::Narrow) return false;
  bool ownIsWide = sizeof(C) == sizeof(wchar_t);
  bool upper = conv == C('S') || conv == C('C');
  return upper ? !ownIsWide : ownIsWide;
}

}  // namespace qmv::platform::crt
