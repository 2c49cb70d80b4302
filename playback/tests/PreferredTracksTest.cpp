// Language preferences and the audio and subtitle streams they choose.
#include <gtest/gtest.h>

#include "playback/PreferredTracks.h"

namespace {

using namespace playback;

TEST(PreferredTracks, AudioListAddsTheLanguageNames) {
  EXPECT_EQ(AudioPreferenceList(L"jpn,  eng"), (std::vector<std::wstring>{L"jpn", L"japanese", L"eng", L"english"}));
  EXPECT_EQ(AudioPreferenceList(L"ZZ;qqq"), (std::vector<std::wstring>{L"zz", L"qqq"})) << "unknown codes";
  EXPECT_TRUE(AudioPreferenceList(L" ,; ").empty());
}

TEST(PreferredTracks, SubtitleListLooksCodesUp) {
  const std::vector<SubtitlePreference> list = SubtitlePreferenceList(L"de eng off pt-br xyz");
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].name, L"german");
  EXPECT_EQ(list[0].code3, L"ger");
  EXPECT_EQ(list[0].code2, L"de");
  EXPECT_NE(list[0].lcid, 0u);
  EXPECT_EQ(list[1].name, L"english");
  EXPECT_EQ(list[1].code2, L"en");
  EXPECT_EQ(list[2].name, L"off");
  EXPECT_TRUE(list[2].code3.empty());
  EXPECT_EQ(list[3].name, L"pt-br");
  EXPECT_TRUE(list[3].code2.empty());
  EXPECT_EQ(list[4].name, L"xyz");
}

TEST(PreferredTracks, AudioChoiceTable) {
  const struct {
    const wchar_t* order;
    std::vector<AudioStreamEntry> streams;
    int pending;
    int choice;
  } cases[] = {
      // english scores 32, japanese [default] 48 + 4.
      {L"jpn eng", {{L"English", true}, {L"Japanese [default]", false}}, -1, 1},
      // Equal scores: the earlier stays.
      {L"eng", {{L"English", false}, {L"English commentary", false}}, -1, 0},
      // A number prefers that stream, whatever its name.
      {L"2", {{L"English", true}, {L"Director", false}, {L"Other", false}}, -1, 1},
      // A single stream never makes a change.
      {L"eng", {{L"English", false}}, -1, -1},
      // A pending index from a reopen wins when in range, and only then.
      {L"jpn", {{L"English", true}, {L"Japanese", false}}, 0, 0},
      {L"jpn", {{L"English", true}, {L"Japanese", false}}, 5, 1},
      // A disabled stream whose splitter's choice stands is not scored.
      {L"jpn", {{L"English", true}, {L"Japanese", false, false}}, -1, 0},
      // "[" followed by the entry.
      {L"fre", {{L"Track 1", true}, {L"Track 2 [fre]", false}}, -1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseAudioStream(c.streams, c.order, c.pending).choice, c.choice) << c.order;
  }
  const AudioChoice choice = ChooseAudioStream({{L"a", false}, {L"b", true}, {L"c", false}}, L"", -1);
  EXPECT_EQ(choice.count, 3);
  EXPECT_EQ(choice.current, 1);
  EXPECT_EQ(choice.choice, 1) << "the enabled stream scores 1";
}

TEST(PreferredTracks, SubtitleNameMatches) {
  const std::vector<SubtitlePreference> list = SubtitlePreferenceList(L"de off");
  const SubtitlePreference& german = list[0];
  EXPECT_TRUE(MatchesSubtitlePreference(L"german", german));
  EXPECT_TRUE(MatchesSubtitlePreference(L"s: german", german));
  EXPECT_TRUE(MatchesSubtitlePreference(L"film.de.srt", german));
  EXPECT_TRUE(MatchesSubtitlePreference(L"film.ger.srt", german));
  EXPECT_TRUE(MatchesSubtitlePreference(L"subs [de-]", german));
  EXPECT_TRUE(MatchesSubtitlePreference(L"subs\tgerman", german));
  EXPECT_FALSE(MatchesSubtitlePreference(L"[de]", german)) << "a tag must follow the first character";
  EXPECT_FALSE(MatchesSubtitlePreference(L"english", german));
  EXPECT_TRUE(MatchesSubtitlePreference(L"no subtitles", list[1]));
  EXPECT_FALSE(MatchesSubtitlePreference(L"english", list[1]));
}

TEST(PreferredTracks, SubtitleChoiceTable) {
  const SubtitleScoring on;
  const SubtitleScoring notPrioritized{true, false};
  const struct {
    const wchar_t* order;
    std::vector<SubtitleStreamEntry> streams;
    SubtitleScoring scoring;
    int choice;
  } cases[] = {
      // The first external file (16) wins over a disabled internal "[default]" (4).
      {L"", {{L"Signs [default]", 0, false}, {L"film.srt", 0, false, true}}, on, 1},
      {L"", {{L"Signs [default]", 0, false}, {L"film.srt", 0, false, true}}, notPrioritized, 0},
      // "off" chooses the no-subtitles stream.
      {L"off", {{L"English", 0, true}, {L"No subtitles", 0, false}}, on, 1},
      // By locale id: German is 0x407.
      {L"de", {{L"Track 1", 0x409, false}, {L"Track 2", 0x407, false}}, on, 1},
      // Nothing scores: none.
      {L"de", {{L"English", 0, false}}, on, -1},
      // A number names the stream.
      {L"2", {{L"a", 0, false}, {L"b", 0, false}}, on, 1},
      // An external name with a tab is not raised when preferences exist.
      {L"de", {{L"film.srt\tenglish", 0, false, true}}, on, -1},
      // A disabled stream that may not be overridden is not scored.
      {L"de", {{L"German", 0, false, false, false}}, on, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseSubtitleStream(c.streams, c.order, c.scoring), c.choice) << c.order;
}

}  // namespace
