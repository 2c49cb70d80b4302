/*
 * Turns the text that describes a virtual camera or microphone into a filled description
 * structure. Each parser first resets its output to the defaults, then ForEachPair cuts the text
 * at semicolons and passes trimmed keys and values to a lambda that overwrites the matching field.
 * Keys are compared without regard to case. The first part that is refused ends the loop, so after
 * a false return the output may hold the keys read before it, and only the return value tells
 * whether it can be used.
 */
#include "platform/capture/VirtualDevices.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {

namespace {

// The result is a view into the caller's text and lives no longer than that text; text made of
// spaces alone comes back empty.
std::wstring_view TrimSpaces(std::wstring_view s) {
  while (!s.empty() && std::iswspace(s.front())) s.remove_prefix(1);
  while (!s.empty() && std::iswspace(s.back())) s.remove_suffix(1);
  return s;
}

// There is at least one part, even for empty text: "640x480," gives "640x480" and an empty part.
// The list keys refuse such an empty part, while ForEachPair skips the one after a trailing
// semicolon.
std::vector<std::wstring_view> SplitOn(std::wstring_view s, wchar_t sep) {
  std::vector<std::wstring_view> parts;
  for (;;) {
    const std::size_t at = s.find(sep);
    // Without a further separator `at` is npos, and substr then takes the whole rest as the last
    // part.
    parts.push_back(TrimSpaces(s.substr(0, at)));
    if (at == std::wstring_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

bool UpperEquals(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// At most six digits keep the value at 999999 or less, so the sum cannot overflow a long. Signs
// and inner spaces are refused too: in "640 x 480" the width arrives as "640 " and fails.
bool ReadWhole(std::wstring_view text, long& value) {
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  return true;
}

// Returns false so that a caller can set the message and leave in one statement; a null `error`
// drops the message.
bool Fail(std::wstring* error, std::wstring why) {
  if (error) *error = std::move(why);
  return false;
}

// Calls `take` with each "key=value" of the text; a part without '=' is given
// with an empty key.
template <class Take>
bool ForEachPair(std::wstring_view text, Take take) {
  for (std::wstring_view part : SplitOn(text, L';')) {
    if (part.empty()) continue;
    // Only the first '=' divides the part, so a file path may itself contain that character.
    const std::size_t eq = part.find(L'=');
    std::wstring_view key = eq == std::wstring_view::npos ? std::wstring_view() : TrimSpaces(part.substr(0, eq));
    std::wstring_view value = eq == std::wstring_view::npos ? part : TrimSpaces(part.substr(eq + 1));
    if (!take(key, value)) return false;
  }
  return true;
}

}  // namespace

bool ParseCameraDescription(std::wstring_view text, CameraDescription& camera, std::wstring* error) {
  camera = CameraDescription();
  text = TrimSpaces(text);
  // "1" has to be caught here: in the loop it would be a part without a key and be refused.
  if (text.empty() || text == L"1") return true;
  const bool read = ForEachPair(text, [&](std::wstring_view key, std::wstring_view value) {
    if (UpperEquals(key, L"name")) {
      // The name becomes a registry key's name: no backslash.
      if (value.empty() || value.find(L'\\') != std::wstring_view::npos) return Fail(error, L"bad name");
      camera.name = value;
    } else if (UpperEquals(key, L"sizes")) {
      // A list key replaces the default list instead of adding to it, and when the key is repeated
      // the last one wins.
      camera.sizes.clear();
      for (std::wstring_view size : SplitOn(value, L',')) {
        const std::size_t x = size.find_first_of(L"xX");
        long w = 0, h = 0;
        if (x == std::wstring_view::npos || !ReadWhole(size.substr(0, x), w) || !ReadWhole(size.substr(x + 1), h))
          return Fail(error, L"bad size: " + std::wstring(size));
        // Even sides let YUY2 and I420 share each chroma sample among whole pairs of pixels.
        if (w < 64 || h < 48 || w > 7680 || h > 4320 || w % 2 || h % 2)
          return Fail(error, L"size out of range: " + std::wstring(size));
        camera.sizes.push_back({static_cast<int>(w), static_cast<int>(h)});
      }
    } else if (UpperEquals(key, L"rates")) {
      camera.intervals.clear();
      for (std::wstring_view rate : SplitOn(value, L',')) {
        // wcstod needs a terminated string, which a view into the longer text is not.
        std::wstring copy(rate);
        wchar_t* end = nullptr;
        const double fps = std::wcstod(copy.c_str(), &end);
        // `end` catches trailing characters as in "30fps", and the negated range test also refuses
        // NaN, for which both comparisons are false.
        if (copy.empty() || *end != L'\0' || !(fps >= 1.0 && fps <= 240.0)) return Fail(error, L"bad rate: " + copy);
        // The interval is in units of 100 ns, rounded to the nearest: 30 gives 333333 and 15 gives
        // 666667.
        camera.intervals.push_back(static_cast<REFERENCE_TIME>(std::llround(10000000.0 / fps)));
      }
    } else if (UpperEquals(key, L"formats")) {
      camera.subtypes.clear();
      for (std::wstring_view format : SplitOn(value, L',')) {
        if (UpperEquals(format, L"YUY2"))
          camera.subtypes.push_back(MEDIASUBTYPE_YUY2);
        else if (UpperEquals(format, L"RGB24"))
          camera.subtypes.push_back(MEDIASUBTYPE_RGB24);
        else if (UpperEquals(format, L"I420"))
          camera.subtypes.push_back(MEDIASUBTYPE_I420);
        else
          return Fail(error, L"bad format: " + std::wstring(format));
      }
    } else if (UpperEquals(key, L"inputs")) {
      camera.inputs.clear();
      for (std::wstring_view input : SplitOn(value, L',')) {
        // PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo
        const long type = UpperEquals(input, L"tuner")       ? 1
                          : UpperEquals(input, L"composite") ? 2
                          : UpperEquals(input, L"svideo")    ? 3
                                                             : 0;
        // Refuses an unknown word and an input named twice.
        if (!type || std::count(camera.inputs.begin(), camera.inputs.end(), type))
          return Fail(error, L"bad input: " + std::wstring(input));
        camera.inputs.push_back(type);
      }
    } else if (UpperEquals(key, L"channels")) {
      const std::size_t dash = value.find(L'-');
      long low = 0, high = 0;
      // "2-69" gives 2 and 69, and equal ends such as "5-5" are allowed; a single number without a
      // dash is not.
      if (dash == std::wstring_view::npos || !ReadWhole(value.substr(0, dash), low) ||
          !ReadWhole(value.substr(dash + 1), high) || low < 1 || high < low || high > 999)
        return Fail(error, L"bad channels: " + std::wstring(value));
      camera.channelMin = low;
      camera.channelMax = high;
    } else if (UpperEquals(key, L"file")) {
      if (value.empty()) return Fail(error, L"empty file");
      camera.file = value;
    } else {
      return Fail(error, L"unknown key: " + std::wstring(key));
    }
    return true;
  });
  if (!read) return false;
  // Checked after the loop because the two keys may come in either order.
  if (!camera.file.empty() && !camera.inputs.empty()) return Fail(error, L"a camcorder has no inputs");
  return true;
}

bool ParseMicrophoneDescription(std::wstring_view text, MicrophoneDescription& microphone, std::wstring* error) {
  microphone = MicrophoneDescription();
  text = TrimSpaces(text);
  // A bare path is taken whole, whatever characters it holds.
  if (!text.empty() && text.front() == L'/') {
    microphone.file = text;
    return true;
  }
  const bool read = ForEachPair(text, [&](std::wstring_view key, std::wstring_view value) {
    // A part without '=' arrives with an empty key and counts as the file, so
    // "sound.wav;name=Desk" is understood.
    if (key.empty() || UpperEquals(key, L"file")) {
      microphone.file = value;
    } else if (UpperEquals(key, L"name")) {
      if (value.empty() || value.find(L'\\') != std::wstring_view::npos) return Fail(error, L"bad name");
      microphone.name = value;
    } else if (UpperEquals(key, L"lines")) {
      // The order is kept, as a line's position becomes its index in MakeMixerLines.
      microphone.lines.clear();
      for (std::wstring_view line : SplitOn(value, L',')) {
        if (line.empty()) return Fail(error, L"empty line name");
        microphone.lines.emplace_back(line);
      }
    } else {
      return Fail(error, L"unknown key: " + std::wstring(key));
    }
    return true;
  });
  if (!read) return false;
  // Empty text passes through the loop without a single call, so this test is what refuses it, as
  // it does "file=" with nothing after it.
  if (microphone.file.empty()) return Fail(error, L"no file");
  return true;
}

std::vector<GUID> CameraSubtypes(const CameraDescription& camera) {
  if (!camera.subtypes.empty()) return camera.subtypes;
  return {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_I420};
}

}  // namespace qmv::platform::capture
