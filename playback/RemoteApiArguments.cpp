/*
 * Turns the byte blocks of remote commands into units, numbers and wide text, and wide text back
 * into bytes. The lenient path (ApiArgumentText, ParseApiOsdMessage) cuts at the first NUL through
 * UnitsToNul; the strict one (StrictNumber on top of StrictUnits) refuses a block that is not
 * exactly in form. Both produce a vector whose last unit is a NUL, and FromUtf16Units and
 * AcceptableStatusText rely on that: they drop the last unit unread.
 */
#include "playback/RemoteApiArguments.h"

#include <algorithm>

namespace playback {

namespace {

// Put together from single bytes, so the block needs no alignment and the host's byte order plays
// no part.
uint16_t UnitAt(const uint8_t* data, size_t i) { return static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)); }

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The units up to (not including) the first NUL among the first `count`.
std::vector<uint16_t> UnitsToNul(const uint8_t* data, size_t count) {
  std::vector<uint16_t> units;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t c = UnitAt(data, i);
    if (c == 0) break;
    units.push_back(c);
  }
  // Added even when the block held no NUL; otherwise FromUtf16Units would drop the last character.
  units.push_back(0);
  return units;
}

}  // namespace

std::wstring ApiArgumentText(const void* data, size_t bytes) {
  if (!data || bytes < 2) return {};
  return FromUtf16Units(UnitsToNul(static_cast<const uint8_t*>(data), bytes / 2));
}

bool StrictUnits(const void* data, size_t bytes, size_t minBytes, size_t maxBytes, std::vector<uint16_t>* units) {
  // The final test matters when `minBytes` is below 2: back() further down needs at least one
  // unit.
  if (!data || bytes % 2 != 0 || bytes < minBytes || bytes > maxBytes || bytes < 2) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  units->resize(bytes / 2);
  for (size_t i = 0; i < units->size(); ++i) (*units)[i] = UnitAt(p, i);
  if (units->back() != 0) return false;
  return std::find(units->begin(), units->end() - 1, uint16_t{0}) == units->end() - 1;
}

bool StrictNumber(const void* data, size_t bytes, unsigned long* value) {
  std::vector<uint16_t> units;
  // Four to eight bytes are one to three digits and the NUL, so the number is at most 999 and
  // cannot overflow.
  if (!StrictUnits(data, bytes, 4, 8, &units)) return false;
  unsigned long number = 0;
  for (size_t i = 0; i + 1 < units.size(); ++i) {
    if (units[i] < u'0' || units[i] > u'9') return false;
    number = number * 10 + (units[i] - u'0');
  }
  *value = number;
  return true;
}

bool AcceptableStatusText(const std::vector<uint16_t>& units) {
  if (units.empty()) return false;
  const size_t count = units.size() - 1;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t c = units[i];
    if (IsHighSurrogate(c)) {
      if (i + 1 >= count || !IsLowSurrogate(units[i + 1])) return false;
      ++i;
      continue;
    }
    // A lone low surrogate (0xDC00 to 0xDFFF) falls between the last two ranges and is refused.
    const bool allowed =
        (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0x2027) || (c >= 0x202A && c <= 0xD7FF) || c >= 0xE000;
    if (!allowed) return false;
  }
  return true;
}

std::wstring FromUtf16Units(const std::vector<uint16_t>& units) {
  std::wstring text;
  const size_t count = units.empty() ? 0 : units.size() - 1;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t c = units[i];
    if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
      // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      text.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
      ++i;
    } else {
      text.push_back(static_cast<wchar_t>(c));
    }
  }
  return text;
}

std::vector<uint8_t> ToUtf16Bytes(const std::wstring& text) {
  std::vector<uint8_t> bytes;
  auto put = [&](uint32_t unit) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (const wchar_t ch : text) {
    const auto c = static_cast<uint32_t>(ch);
    if (c > 0x10FFFF) {
      put(0xFFFD);
    } else if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  put(0);
  return bytes;
}

bool ParseApiOsdMessage(const void* data, size_t bytes, ApiOsdMessage* message) {
  if (!data || bytes < kApiOsdMessageBytes) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
           (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
  };
  message->position = static_cast<int>(u32(0));
  message->durationMs = static_cast<int>(u32(4));
  // The text starts after the two 4-byte numbers; its 128 units end at byte 264, the length
  // checked above.
  message->text = FromUtf16Units(UnitsToNul(p + 8, 128));
  return true;
}

}  // namespace playback
