// The player's process-wide tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "app/GlobalTables.h"
#include "platform/user/winuser.h"

namespace {

// Registering a text again returns the same identifier, so asking the system afresh shows that
// each getter registered exactly this name.
TEST(GlobalTables, RegisteredMessagesAreTheSystemsOwn) {
  const struct {
    UINT (*get)();
    const wchar_t* name;
  } cases[] = {{TaskbarCreatedMessage, L"TaskbarCreated"},
               {NotifyIconMessage, L"MYWM_NOTIFYICON"},
               {TaskbarButtonCreatedMessage, L"TaskbarButtonCreated"},
               {ApiIntegerMessage, L"QMV-SENQ API Integer Message"}};
  for (const auto& c : cases) {
    // Registered messages lie from 0xC000 up. The 0 returned by a failed registration would be
    // caught here too.
    EXPECT_GE(c.get(), 0xC000u);
    EXPECT_EQ(c.get(), RegisterWindowMessageW(c.name));
  }
  EXPECT_NE(TaskbarCreatedMessage(), NotifyIconMessage());
}

// Checks both rate tables against one list: each command must have its rate in the full table, and
// inShort says whether the short table offers it as well.
TEST(GlobalTables, PlayRatesByCommand) {
  const struct {
    UINT command;
    float rate;
    bool inShort;
  } cases[] = {{5001, 0.25f, true}, {5004, 0.9f, false}, {5005, 1.0f, true}, {5011, 3.0f, false}, {5014, 8.0f, true}};
  for (const auto& c : cases) {
    // The ASSERT stops the test before at() is asked for an absent command, which would throw.
    ASSERT_TRUE(PlayRates().count(c.command)) << c.command;
    EXPECT_EQ(PlayRates().at(c.command), c.rate) << c.command;
    EXPECT_EQ(ShortPlayRates().count(c.command) == 1, c.inShort) << c.command;
  }
  // Fourteen entries fit the commands 5001 to 5014; the checks below make sure that the neighbours
  // on both sides are absent.
  EXPECT_EQ(PlayRates().size(), 14u);
  EXPECT_EQ(ShortPlayRates().size(), 6u);
  EXPECT_FALSE(PlayRates().count(5000));
  EXPECT_FALSE(PlayRates().count(5015));
}

// Spot checks on single buttons, looked up by command identifier. The size is an ASSERT, since a
// wrong table would make the lookups below pointless.
TEST(GlobalTables, ToolbarButtons) {
  auto& buttons = ToolbarButtons();
  ASSERT_EQ(buttons.size(), 28u);
  // Two commands may share one picture: 5036 and 5037 are separate entries with the same image.
  EXPECT_EQ(buttons.at(5037).image, buttons.at(5036).image);
  EXPECT_EQ(buttons.at(5037).tooltip, 58003u);
  EXPECT_EQ(buttons.at(1001).pressedTooltip, 32986u);
  EXPECT_EQ(buttons.at(957).style, 1);
  EXPECT_EQ(buttons.at(957).placement, 1);
  EXPECT_EQ(buttons.at(909).placement, 2);
  EXPECT_TRUE(buttons.at(887).text.IsEmpty());
}

TEST(GlobalTables, StreamLists) {
  // The site list is matched against the URL as written, without folding case. An ordinary link to
  // a video file on another host is not a streaming site.
  EXPECT_TRUE(IsStreamingSiteUrl(L"https://www.youtube.com/watch?v=x"));
  EXPECT_FALSE(IsStreamingSiteUrl(L"https://WWW.YOUTUBE.COM/watch?v=x"));  // case matters
  EXPECT_FALSE(IsStreamingSiteUrl(L"https://example.com/video.mp4"));
  EXPECT_EQ(StreamExtractionExclusions().size(), 4u);
  EXPECT_NE(
      std::find(StreamExtractionExclusions().begin(), StreamExtractionExclusions().end(), CString(L"@127.0.0.1:")),
      StreamExtractionExclusions().end());
}

// The byte lengths pin the long pattern texts, so a character lost or added by an edit shows up
// even where the sample names below would still match.
TEST(GlobalTables, ReleaseNamePatternsSplitNames) {
  ASSERT_EQ(ReleaseNamePatterns().size(), 8u);
  EXPECT_EQ(ReleaseNamePatternTexts()[kPatternFullName].size(), 2175u);
  EXPECT_EQ(ReleaseNamePatternTexts()[kPatternTitleYearEpisode].size(), 698u);
  EXPECT_EQ(ReleaseNamePatternTexts()[kPatternSeasonEpisode].size(), 283u);
  EXPECT_EQ(ReleaseNamePatternTexts()[kPatternFullNameLookAhead].size(), 1251u);
  // The patterns are UTF-8 byte strings: the accented letter must be the two bytes C3 A0, not one
  // Latin-1 byte.
  EXPECT_NE(ReleaseNamePatternTexts()[kPatternSubtitleSite].find("Catal\xC3\xA0|Chinese"), std::string::npos);

  // A match holds iterators into the searched string, so each name is kept in a variable that
  // outlives the checks on its groups.
  std::smatch match;
  const std::string episode = "Show.Name.S02E05.720p.HDTV.x264-GRP.mkv";
  ASSERT_TRUE(std::regex_search(episode, match, ReleaseNamePatterns()[kPatternSeasonEpisode]));
  // Groups are text, so "S02E05" gives "02" and "05" with their zeros.
  EXPECT_EQ(match[1].str(), "02");
  EXPECT_EQ(match[2].str(), "05");
  const std::string disc = "Movie.CD2.avi";
  ASSERT_TRUE(std::regex_search(disc, match, ReleaseNamePatterns()[kPatternDisc]));
  EXPECT_EQ(match[1].str(), "2");
  const std::string film = "The.Film.2010.1080p.BluRay.x264-GROUP.mkv";
  ASSERT_TRUE(std::regex_search(film, match, ReleaseNamePatterns()[kPatternFullName]));
  // The title group keeps the dots of the file name; turning them into blanks is not the pattern's
  // work.
  EXPECT_EQ(match[1].str(), "The.Film");
  EXPECT_EQ(match[3].str(), "2010");
  // The marker "HI" counts before a subtitle extension, so the same name ending in .mkv must not
  // match. Temporaries are fine here because no match object refers to them.
  EXPECT_TRUE(std::regex_search(std::string("movie.HI.srt"), ReleaseNamePatterns()[kPatternHearingImpaired]));
  EXPECT_FALSE(std::regex_search(std::string("movie.HI.mkv"), ReleaseNamePatterns()[kPatternHearingImpaired]));
}

// The order of the archive extensions is checked at both ends, and m4v and ts must stay out of the
// list.
TEST(GlobalTables, ArchiveMembersAndConstants) {
  const auto& extensions = ArchiveMemberExtensions();
  ASSERT_EQ(extensions.size(), 23u);
  EXPECT_EQ(extensions.front(), CString(L"avi"));
  EXPECT_EQ(extensions.back(), CString(L"divx"));
  for (const wchar_t* absent : {L"m4v", L"ts"})
    EXPECT_EQ(std::find(extensions.begin(), extensions.end(), CString(absent)), extensions.end());

  const YuvFactors& f = YuvConversionFactors();
  // The fields are listed in the order of the expected numbers below; a failure prints the shared
  // index. The last two belong together: 76309 / 2 is 38154.5, and 38155 is that rounded up.
  const int got[] = {f.yFromBlue,  f.yFromGreen, f.yFromRed, f.uScale, f.vScale,    f.blueFromU,
                     f.greenFromU, f.greenFromV, f.redFromV, f.yScale, f.halfYScale};
  const int want[] = {6416, 33039, 16829, 507, 642, 132252, 25625, 53281, 104595, 76309, 38155};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << i;

  const SampleConversionConstants& s = SampleConversion();
  EXPECT_EQ(s.twoPow31.lane[3], 2147483648.0f);
  // 8388608 is 2 to the 23rd, so the difference from one is exact in a float and can be compared
  // with ==.
  EXPECT_EQ(s.justBelowOne.lane[0], 1.0f - 1.0f / 8388608.0f);
  EXPECT_EQ(s.scale32767.lane[2], 32767.0f / 32768.0f);
  EXPECT_EQ(s.shiftCount[0], 8);
  EXPECT_EQ(s.shiftCount[1], 0);
  // Aligned SSE loads fault on an address that is not a multiple of 16.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&s.twoPow15) % 16, 0u);
  // No avrt.dll here: the entry points stay null rather than failing.
  EXPECT_EQ(AvSetMmThreadCharacteristicsEntry() == nullptr, AvRevertMmThreadCharacteristicsEntry() == nullptr);
}

}  // namespace
