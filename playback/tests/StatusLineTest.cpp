// The status line's texts by load state, its groups, and the temporary
// messages' rules.
#include <gtest/gtest.h>

#include "platform/testing/MediaTimes.h"
#include "playback/StatusLine.h"

namespace {

using namespace playback;
using qmv::testing::kSecond;

// Checks how the status line's text is built, with no window or graph involved. StatusLineText
// picks between the load state's text, a temporary message and the loaded text; LoadedStatusText
// puts that last one together from a state word and bracketed groups set apart by U+2001. Loaded()
// gives inputs for a loaded file whose graph state is 0 stopped, 1 paused or 2 playing. The tests
// then change one input object step by step, so an expectation also rests on fields set earlier
// and not reset. StatusMessages keeps state between calls, and its Current() is what
// StatusLineText receives.
StatusLineInputs Loaded(int graphState) {
  StatusLineInputs in;
  in.loadState = MediaLoadState::Loaded;
  in.graphState = graphState;
  return in;
}

TEST(StatusLine, TextsByLoadState) {
  StatusLineInputs in;
  in.errorText = L"Cannot render the file";
  const struct {
    MediaLoadState state;
    const wchar_t* text;
  } cases[] = {
      {MediaLoadState::Loading, L"Opening..."},
      {MediaLoadState::Closing, L"Closing..."},
      {MediaLoadState::Closed, L"Cannot render the file"},
      {MediaLoadState::Failing, L"Cannot render the file"},
      {MediaLoadState::Aborting, L"Cannot render the file"},
  };
  // The empty second argument means no temporary message, so the load state alone decides. The
  // error text is set throughout, yet Loading and Closing keep their own words.
  for (const auto& c : cases) {
    in.loadState = c.state;
    EXPECT_EQ(StatusLineText(in, {}), c.text);
  }
  EXPECT_EQ(StatusLineText(Loaded(0), {}), L"Stopped");
  EXPECT_EQ(StatusLineText(Loaded(1), {}), L"Paused");
  EXPECT_EQ(StatusLineText(Loaded(2), {}), L"Playing");
  // The graph counts as playing during a frame step, so the flag has to override state 2.
  StatusLineInputs stepping = Loaded(2);
  stepping.frameStepping = true;
  EXPECT_EQ(StatusLineText(stepping, {}), L"Paused");
}

TEST(StatusLine, PausedWithHardwareDecodingAndAFasterRate) {
  StatusLineInputs in = Loaded(1);
  in.hardwareDecoding = true;
  in.rate = 1.5;
  // Two decimals are shown, so 23.976 becomes 23.98.
  in.presenterFrameRate = 23.976;
  in.showFps = true;
  EXPECT_EQ(LoadedStatusText(in), L"Paused [H/W]\u2001[23.98 fps (1.50x)]");
  // A frame rate of 0 means none is known: its text drops out and the playback rate stands without
  // parentheses.
  in.presenterFrameRate = 0;
  EXPECT_EQ(LoadedStatusText(in), L"Paused [H/W]\u2001[1.50x]");
  // Normal speed is not mentioned, so the rate's text goes at 1.0.
  in.rate = 1.0;
  in.presenterFrameRate = 25;
  in.videoInfo1 = L"H.264";
  in.videoInfo2 = L"1920x1080";
  EXPECT_EQ(LoadedStatusText(in), L"Paused [H/W]\u2001[H.264 1920x1080 25.00 fps]");
  // The codec and size strings stay set; with both switches off the whole group goes, leaving no
  // empty brackets.
  in.showVideoInfo = false;
  in.showFps = false;
  EXPECT_EQ(LoadedStatusText(in), L"Paused [H/W]");
}

TEST(StatusLine, AudioGroupShowsTheRouteOrTheCdMatrixMode) {
  StatusLineInputs in = Loaded(2);
  in.audioCodec = L"FLAC 44.1 kHz";
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[FLAC 44.1 kHz]");
  // The codec text is still set here, so this shows that the route label takes its place.
  in.matrixRouteLabel = L"Matrix: Pro Logic II";
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[Matrix: Pro Logic II]");
  // The route label stays set as well: a matrix mode other than 0 wins over it, and ac3Renderer
  // selects which set of mode names is used.
  in.audioCdMatrixMode = 4;
  in.ac3Renderer = true;
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[AC-3 Dolby Surround]");
  in.ac3Renderer = false;
  in.audioCdMatrixMode = 1;
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[PCM Stereo]");
  in.showAudioFormat = false;
  EXPECT_EQ(LoadedStatusText(in), L"Playing");
}

TEST(StatusLine, LanguageGroups) {
  StatusLineInputs in = Loaded(2);
  in.showLang = true;
  in.audioLanguage = L"eng";
  in.subtitleLanguage = L"ger";
  // No audio format text: the languages form their own group.
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[eng]\u2001[SUB: ger]");
  // With the audio format switched off, both languages share one group and need the AUD and SUB
  // prefixes to tell them apart.
  in.showAudioFormat = false;
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[AUD: eng, SUB: ger]");
  in.subtitleLanguage.clear();
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[AUD: eng]");
  in.showAudioFormat = true;
  in.audioCodec = L"AAC";
  in.subtitleLanguage = L"fre";
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[AAC eng]\u2001[SUB: fre]");
  in.audioLanguage.clear();
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[AAC]\u2001[SUB: fre]");
}

TEST(StatusLine, ABMarksInMinutesOrHours) {
  StatusLineInputs in = Loaded(2);
  in.showABMarks = true;
  // No B mark is set yet, so the duration stands in as the end of the range.
  in.duration = 2 * 3600 * kSecond;
  in.positionA = (59 * 60 + 59) * kSecond + 6 * kSecond / 10;  // 00:59:59.6 rounds to an hour
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[A-B 01:00:00 > 02:00:00]");
  in.duration = 50 * 60 * kSecond;
  // 65.4 s rounds down to 01:05, and with times under an hour the hours field is left out.
  in.positionA = 65 * kSecond + 4 * kSecond / 10;
  in.positionB = 3 * 60 * kSecond;
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[A-B 01:05 > 03:00]");
  in.showABMarks = false;
  EXPECT_EQ(LoadedStatusText(in), L"Playing");
}

TEST(StatusLine, RecoveryModeIsNamedLast) {
  StatusLineInputs in = Loaded(2);
  in.recovery = true;
  in.audioCodec = L"AAC";
  // The recovery note follows two plain spaces, not the U+2001 that parts the groups.
  EXPECT_EQ(LoadedStatusText(in), L"Playing\u2001[AAC]  [Quor-Tessaroute recovery mode]");
}

TEST(StatusLine, BufferingTakesThePlaceOfTheState) {
  StatusLineInputs in = Loaded(2);
  in.networkBufferingPercent = 42;
  EXPECT_EQ(LoadedStatusText(in), L"Buffering... (42%)");
  // With no network percentage the open progress is used: 100 of 400 gives 25%. Once all 400 are
  // available, the state word returns.
  in.networkBufferingPercent = 0;
  in.openProgressTotal = 400;
  in.openProgressAvailable = 100;
  EXPECT_EQ(LoadedStatusText(in), L"Buffering... (25%)");
  in.openProgressAvailable = 400;
  EXPECT_EQ(LoadedStatusText(in), L"Playing");
}

TEST(StatusLine, AHeldMessageOutlivesLoadStatesButNotClosing) {
  StatusMessages messages;
  // The second argument asks to reveal the controls, the third to hold the message, and the fourth
  // says whether revealing is allowed.
  messages.Show(L"Remote: open", true, true, true);
  StatusLineInputs in;
  in.errorText = L"Closed";
  for (MediaLoadState state : {MediaLoadState::Loading, MediaLoadState::Loaded, MediaLoadState::Closed,
                               MediaLoadState::Failing, MediaLoadState::Aborting}) {
    in.loadState = state;
    EXPECT_EQ(StatusLineText(in, messages.Current()), L"Remote: open");
  }
  in.loadState = MediaLoadState::Closing;
  EXPECT_EQ(StatusLineText(in, messages.Current()), L"Closing...");
  // Its expiry ends it and the reveal it made.
  EXPECT_TRUE(messages.Expire(true));
  in.loadState = MediaLoadState::Loading;
  EXPECT_EQ(StatusLineText(in, messages.Current()), L"Opening...");
}

TEST(StatusLine, APlainMessageShowsOnlyWhileLoaded) {
  StatusMessages messages;
  // Show returns whether the reveal changed, not whether the message was taken: it is false here
  // although the text is shown.
  EXPECT_FALSE(messages.Show(L"Audio delay: 20 ms", false, true, true));
  EXPECT_FALSE(messages.Current().held) << "only a revealing message is held";
  StatusLineInputs in = Loaded(2);
  EXPECT_EQ(StatusLineText(in, messages.Current()), L"Audio delay: 20 ms");
  in.loadState = MediaLoadState::Loading;
  EXPECT_EQ(StatusLineText(in, messages.Current()), L"Opening...");
}

TEST(StatusLine, RevealingMessagesShowTheControlsUntilAPlainOneReplacesThem) {
  StatusMessages messages;
  EXPECT_TRUE(messages.Show(L"held", true, true, true));
  EXPECT_TRUE(messages.Revealed());
  // A plain message replaces the held one and ends the reveal.
  EXPECT_TRUE(messages.Show(L"plain", false, false, true));
  EXPECT_FALSE(messages.Revealed());
  EXPECT_EQ(messages.Current().text, L"plain");
  EXPECT_FALSE(messages.Current().held);
  // With the controls kept hidden nothing is revealed.
  StatusMessages hidden;
  // Holding depends on the request to reveal, not on its success, so the message is held although
  // nothing is revealed.
  EXPECT_FALSE(hidden.Show(L"held", true, true, false));
  EXPECT_FALSE(hidden.Revealed());
  EXPECT_TRUE(hidden.Current().held);
}

}  // namespace
