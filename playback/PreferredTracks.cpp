/*
 * Turns the user's language order into ranked preferences, scores each stream against them and
 * returns the ordinal of the best one. Both choosers score alike: an enabled stream starts at 1,
 * the first preference that fits adds 16 for each place counted from the end of the list, and name
 * tags add a little. Subtitles also weigh external files and may end with no choice, while audio
 * lets a pending stream override the scores. Names are trimmed and lower-cased before matching,
 * because the comparisons are exact.
 */
#include "playback/PreferredTracks.h"

#include <cwchar>
#include <cwctype>

#include "common/LanguageCodes.h"
#include "platform/text/SmallText.h"

namespace playback {

namespace {

using qmv::text::Lower;
using qmv::text::Trimmed;

// Splits at commas, semicolons and spaces; runs of separators yield no empty tokens, so "eng,
// ,JPN" gives "eng" and "jpn".
std::vector<std::wstring> Tokens(const std::wstring& order) {
  std::vector<std::wstring> tokens;
  std::wstring token;
  for (wchar_t c : order) {
    if (c == L',' || c == L';' || c == L' ') {
      if (!token.empty()) tokens.push_back(Lower(token));
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(Lower(token));
  return tokens;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// A null text gives an empty string. The cast through unsigned char keeps bytes above 0x7F from
// being sign-extended into wrong characters.
std::wstring Widen(const char* text) {
  std::wstring wide;
  for (; text && *text; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return wide;
}

// Text without leading digits gives 0, so callers take 1 and above as a stream number and anything
// else as a name.
long Number(const std::wstring& text) { return std::wcstol(text.c_str(), nullptr, 10); }

// Searching from 1 demands at least one character before the part; a name no longer than `from`
// never matches.
bool Contains(const std::wstring& name, const std::wstring& part, size_t from = 0) {
  return name.size() > from && name.find(part, from) != std::wstring::npos;
}

bool StartsWith(const std::wstring& name, const std::wstring& part) { return name.compare(0, part.size(), part) == 0; }

// The bonus for the default and forced tags of a stream's name.
int TagBonus(const std::wstring& name) {
  // "[default,forced]" fits only the first test, so it gets 6, the same as separate "[default]"
  // and "[forced]" tags. Even all three together give 12, less than one preference place.
  int bonus = 0;
  if (Contains(name, L"[default,forced]")) bonus += 6;
  if (Contains(name, L"[forced]")) bonus += 2;
  if (Contains(name, L"[default]")) bonus += 4;
  return bonus;
}

}  // namespace

std::vector<std::wstring> AudioPreferenceList(const std::wstring& order) {
  std::vector<std::wstring> list;
  for (const std::wstring& token : Tokens(order)) {
    list.push_back(token);
    const CString name = LanguageNameFromCode(Narrow(token).c_str());
    // The name takes a place of its own after the code: if both codes of "eng,jpn" are known, the
    // four places are worth 64, 48, 32 and 16.
    if (!name.IsEmpty()) list.push_back(Lower(std::wstring(CStringW(name).GetString())));
  }
  return list;
}

std::vector<SubtitlePreference> SubtitlePreferenceList(const std::wstring& order) {
  std::vector<SubtitlePreference> list;
  for (const std::wstring& token : Tokens(order)) {
    SubtitlePreference preference;
    preference.name = token;
    const bool region = token.size() >= 3 && token[2] == L'-';
    // "off" has three letters and must not be looked up as a code. Longer tokens such as "pt-br"
    // stay plain text to be found in the stream's name.
    if (token != L"off" && !region && (token.size() == 2 || token.size() == 3)) {
      const std::string code = Narrow(token);
      for (const LanguageCodeRow& row : Iso639LanguageTable) {
        if ((token.size() == 2 ? code == row.iso6391 : code == row.iso6392)) {
          if (row.name && *row.name) preference.name = Lower(Widen(row.name));
          preference.code3 = Widen(row.iso6392);
          preference.code2 = Widen(row.iso6391);
          preference.lcid = row.lcid;
          break;
        }
      }
    }
    list.push_back(preference);
  }
  return list;
}

bool MatchesSubtitlePreference(const std::wstring& name, const SubtitlePreference& preference) {
  if (preference.name == L"off" && Contains(name, L"no subtitles")) return true;
  size_t start = 0;
  while (start <= preference.name.size()) {
    size_t end = preference.name.find(L';', start);
    if (end == std::wstring::npos) end = preference.name.size();
    const std::wstring part = Lower(preference.name.substr(start, end - start));
    start = end + 1;
    // An empty part would fit every name through StartsWith.
    if (part.empty()) continue;
    if (Contains(name, L"\t" + part, 1) || Contains(name, L"." + part + L".", 1) ||
        Contains(name, L"[" + part + L"]", 1) || StartsWith(name, part) || StartsWith(name, L"s: " + part))
      return true;
  }
  // The length checks keep an unknown language's empty codes from matching "[]" or "..".
  const std::wstring& two = preference.code2;
  if (two.size() == 2 && (Contains(name, L"[" + two + L"]", 1) || Contains(name, L"." + two + L".", 1) ||
                          Contains(name, L"[" + two + L"-]", 1)))
    return true;
  const std::wstring& three = preference.code3;
  if (three.size() == 3 && (Contains(name, L"[" + three + L"]", 1) || Contains(name, L"." + three + L".", 1)))
    return true;
  return false;
}

AudioChoice ChooseAudioStream(const std::vector<AudioStreamEntry>& streams, const std::wstring& order, int pending) {
  AudioChoice choice;
  const std::vector<std::wstring> preferences = AudioPreferenceList(order);
  const int n = static_cast<int>(preferences.size());
  int best = -1;
  int bestScore = -1;
  for (const AudioStreamEntry& stream : streams) {
    // Streams left out of the scoring are still counted, so ordinals stay those of the selector.
    const int ordinal = choice.count++;
    if (stream.enabled) choice.current = ordinal;
    if (!stream.enabled && !stream.scored) continue;
    int score = stream.enabled ? 1 : 0;
    const std::wstring name = Lower(Trimmed(stream.name));
    for (int k = 0; k < n; ++k) {
      const std::wstring& entry = preferences[k];
      // Numbers in the order are 1-based: "2" fits ordinal 1 and is not compared with the name.
      const long number = Number(entry);
      const bool matches = number >= 1 ? ordinal == number - 1
                                       : StartsWith(name, entry) || Contains(name, L"[" + entry);
      if (matches) {
        score += (n - k) * 16;
        break;
      }
    }
    score += TagBonus(name);
    // Ties keep the earlier stream. Starting from -1 lets even a disabled stream scoring 0 become
    // the best.
    if (score > bestScore) {
      bestScore = score;
      best = ordinal;
    }
  }
  if (pending >= 0 && pending < choice.count) best = pending;
  if (choice.count >= 2) choice.choice = best;
  return choice;
}

int ChooseSubtitleStream(const std::vector<SubtitleStreamEntry>& streams, const std::wstring& order,
                         const SubtitleScoring& scoring) {
  const std::vector<SubtitlePreference> preferences = SubtitlePreferenceList(order);
  const int n = static_cast<int>(preferences.size());
  int best = -1;
  // Starting from 0 means a stream without any score is never chosen.
  int bestScore = 0;
  int ordinal = -1;
  for (const SubtitleStreamEntry& stream : streams) {
    ++ordinal;
    if (!stream.enabled && !stream.scored) continue;
    const std::wstring name = Lower(Trimmed(stream.name));
    int score = stream.enabled ? 1 : 0;
    for (int k = 0; k < n; ++k) {
      const SubtitlePreference& preference = preferences[k];
      const long number = Number(preference.name);
      // A stream's language id of 0 or -1 is not compared, so two unset ids do not count as a
      // match.
      bool matches;
      if (number >= 1)
        matches = ordinal + 1 == number;
      else
        matches = (stream.lcid != 0 && stream.lcid != static_cast<LCID>(-1) && stream.lcid == preference.lcid) ||
                  MatchesSubtitlePreference(name, preference);
      if (matches) {
        score += (n - k) * 16;
        break;
      }
    }
    if (!stream.external && scoring.preferForcedDefault) score += TagBonus(name);
    if (stream.external) {
      // With priority, external files outrank embedded ones: for two preferences they gain 48,
      // while an embedded stream reaches at most 32 + 1 + 12 = 45. An unmatched external name
      // holding a tab gets nothing when there are preferences.
      if (score <= 0) {
        if (!(n > 0 && name.find(L'\t') != std::wstring::npos)) score = scoring.prioritizeExternal ? (n + 1) * 16 : 1;
      } else if (scoring.prioritizeExternal) {
        score += (n + 1) * 16;
      }
    }
    if (score > bestScore) {
      bestScore = score;
      best = ordinal;
    }
  }
  return best;
}

}  // namespace playback
