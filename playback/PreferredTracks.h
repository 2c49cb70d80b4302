// Which audio and subtitle streams fit the user's language preferences
// best: the preference lists made from the settings' texts, the scores of
// the streams and the text comparison of one subtitle name with one
// preference. Only choices are computed here; the frame applies them.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

namespace playback {

// Each token of the audio order, followed by its language's English name
// when the token is a known ISO 639 code; all lower-case.
std::vector<std::wstring> AudioPreferenceList(const std::wstring& order);

// One subtitle preference: a language found by its two- or three-letter
// code, or just the token ("off", "pt-br", an unknown word).
struct SubtitlePreference {
  std::wstring name;  // lower-case
  std::wstring code3, code2;
  LCID lcid = 0;
};
std::vector<SubtitlePreference> SubtitlePreferenceList(const std::wstring& order);

// Whether a subtitle stream's name (trimmed, lower-cased) matches one preference.
bool MatchesSubtitlePreference(const std::wstring& name, const SubtitlePreference& preference);

// One audio stream of the selector, in order.
struct AudioStreamEntry {
  std::wstring name;
  bool enabled = false;
  bool scored = true;  // false: a disabled stream whose splitter's own choice stands
};
struct AudioChoice {
  int count = 0;     // audio streams
  int current = -1;  // the enabled stream, -1 none
  int choice = -1;   // the stream to switch to; -1: nothing to change
};
// `pending`: the stream chosen before a reopen, -1 none; it wins when in range.
AudioChoice ChooseAudioStream(const std::vector<AudioStreamEntry>& streams, const std::wstring& order, int pending);

// One subtitle stream of the frame's list, in order.
struct SubtitleStreamEntry {
  std::wstring name;
  LCID lcid = 0;
  bool enabled = false;
  bool external = false;  // one of the player's own subtitle files
  bool scored = true;     // false: a disabled stream whose splitter's own choice stands
};
struct SubtitleScoring {
  bool preferForcedDefault = true;
  bool prioritizeExternal = true;
};
// The ordinal of the best stream scoring above 0, -1 when none does.
int ChooseSubtitleStream(const std::vector<SubtitleStreamEntry>& streams, const std::wstring& order,
                         const SubtitleScoring& scoring);

}  // namespace playback
