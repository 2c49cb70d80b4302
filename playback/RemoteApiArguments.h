// The argument blocks a remote-control client sends with its commands (the
// bytes of its WM_COPYDATA): UTF-16 little-endian texts, numbers written as
// texts, and the on-screen message's record. Everything here comes from
// another program and is checked before the player acts on it; no window is
// involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace playback {

// The argument text of a command; empty without one. Only the units before
// the first NUL within the block count; an odd last byte is ignored.
std::wstring ApiArgumentText(const void* data, size_t bytes);

// The UTF-16 units of a command's argument, NUL included, when the block is a
// whole number of units from `minBytes` to `maxBytes` that ends in its only
// NUL; false otherwise.
bool StrictUnits(const void* data, size_t bytes, size_t minBytes, size_t maxBytes, std::vector<uint16_t>* units);

// A decimal number of one to three digits and nothing else, ended by its NUL.
bool StrictNumber(const void* data, size_t bytes, unsigned long* value);

// Whether a status text (units ending in their NUL, as StrictUnits gives
// them) holds only printable units and whole surrogate pairs: no control
// characters, no line or paragraph separators.
bool AcceptableStatusText(const std::vector<uint16_t>& units);

// The text of UTF-16 units, up to the last unit (the NUL), as this build's
// wide text (UTF-32). A surrogate that is not half of a pair stays as it is.
std::wstring FromUtf16Units(const std::vector<uint16_t>& units);

// The text as UTF-16 little-endian bytes with its NUL, the form the client
// reads. A value that is no character becomes U+FFFD.
std::vector<uint8_t> ToUtf16Bytes(const std::wstring& text);

// The on-screen message command: where, for how long, and up to 128 units of
// text ended by a NUL or the record's end.
struct ApiOsdMessage {
  int position = 0;
  int durationMs = 0;
  std::wstring text;
};
constexpr size_t kApiOsdMessageBytes = 8 + 128 * 2;
// False when the block is shorter than the record.
bool ParseApiOsdMessage(const void* data, size_t bytes, ApiOsdMessage* message);

}  // namespace playback
