// The player program as a user starts it: `qmv-senq song.flac /close` opens
// its main window (headless), plays the file to the end on the default
// endpoint and ends. The endpoint is a virtual one that writes what it plays
// to a WAV file, which must hold the file's decoded sound, sample for sample.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "playback/tests/PlayerProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace player_program;

void SetPlayerSetting(LPCWSTR name, const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// The common kinds of sound file, each made by ffmpeg, named on one command
// line after a file no splitter reads: the broken one is passed over, each
// of the others plays to its end in turn and the player ends. The endpoint
// receives, file after file, what ffmpeg decodes, each tone's length
// exactly. One start of the player for all of them.
TEST(PlayToEndTest, EachKindOfSoundFilePlaysWhatFfmpegDecodesAndABrokenOneIsPassedOver) {
  const fs::path dir = qmv::testing::MakeTestDir("kinds-to-end");
  std::ofstream(dir / "broken.mp4", std::ios::binary) << std::string("\0\0\0\x18" "ftypmp42junkjunkjunk", 24);
  const std::string tone = "-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=48000:d=1.5\" ";
  struct Case {
    const char* name;
    std::string encoding;
  };
  const Case cases[] = {
      {"tone.flac", "-c:a flac -sample_fmt s16"},
      {"tone.wav", "-c:a pcm_s16le"},
      {"tone.mp3", "-c:a libmp3lame -b:a 192k"},
      {"tone.m4a", "-c:a aac -b:a 192k"},
      {"tone.ogg", "-c:a libvorbis -q:a 6"},
  };
  std::vector<std::string> arguments = {WindowsPath(dir / "broken.mp4")};
  std::vector<std::vector<float>> references;
  for (const Case& c : cases) {
    const fs::path file = dir / c.name;
    ASSERT_TRUE(Make(tone + c.encoding, file)) << c.name;
    references.push_back(ReferenceDecode(file));
    ASSERT_GE(references.back().size(), 2u * 72000u) << c.name;
    arguments.push_back(WindowsPath(file));
  }
  arguments.push_back("/close");
  const PlayerRun run = StartPlayer(dir, WriteEndpoints(dir), arguments);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int channels = 0, rate = 0;
  const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
  ASSERT_EQ(channels, 2) << run.output;
  ASSERT_EQ(rate, 48000);
  // Each tone's own 1.5 s: ffmpeg's decode of the MP4 keeps the encoder's
  // padding after it, which the file's edit list leaves out.
  ASSERT_EQ(played.size(), std::size(cases) * 2u * 72000u) << "every tone whole, and nothing more";
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::vector<float> tone(references[i].begin(), references[i].begin() + 2 * 72000);
    EXPECT_EQ(Differing(played, i * 2 * 72000, tone), 0u) << cases[i].name;
  }
}

// A film with two sound tracks and two subtitle tracks in two languages:
// the language the settings put first is the one heard, where the file's
// first track is another.
TEST(PlayToEndTest, AFilmPlaysTheSoundTrackOfThePreferredLanguage) {
  const fs::path dir = qmv::testing::MakeTestDir("film-languages");
  std::ofstream(dir / "en.srt") << "1\n00:00:00,100 --> 00:00:01,000\nHello\n";
  std::ofstream(dir / "fr.srt") << "1\n00:00:00,100 --> 00:00:01,000\nBonjour\n";
  const fs::path film = dir / "film.mkv";
  ASSERT_TRUE(Make("-f lavfi -i testsrc=size=160x120:rate=25:duration=1.2 "
                   "-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(440*2*PI*t):s=48000:d=1.2\" "
                   "-f lavfi -i \"aevalsrc=0.3*sin(880*2*PI*t)|0.3*sin(660*2*PI*t):s=48000:d=1.2\" "
                   "-i '" + (dir / "en.srt").string() + "' -i '" + (dir / "fr.srt").string() + "' "
                   "-map 0 -map 1 -map 2 -map 3 -map 4 -c:v mpeg4 -c:a flac -sample_fmt s16 -c:s srt "
                   "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre "
                   "-metadata:s:s:0 language=eng -metadata:s:s:1 language=fre",
                   film));
  const std::vector<float> english = ReferenceDecode(film, "0:a:0"), french = ReferenceDecode(film, "0:a:1");
  ASSERT_GT(english.size(), 2u * 48000u);
  ASSERT_EQ(english.size(), french.size());
  ASSERT_GT(Differing(english, 0, french), english.size() / 2) << "two different tracks";

  struct Case {
    const wchar_t* order;
    const std::vector<float>* heard;
  };
  int copy = 0;
  // The language order's other cases are the frame's own tests'.
  for (const Case& c : {Case{L"fre", &french}}) {
    SCOPED_TRACE(std::string(c.order, c.order + std::wcslen(c.order)));
    SetPlayerSetting(L"AudiosLanguageOrder", c.order);
    fs::remove(dir / "played.wav");
    // A file of its own each time: the media history keeps the track a file
    // played, and takes it again over the preference.
    const fs::path named = dir / ("film" + std::to_string(copy++) + ".mkv");
    fs::copy_file(film, named);
    const PlayerRun run = StartPlayer(dir, WriteEndpoints(dir), {WindowsPath(named), "/close"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int channels = 0, rate = 0;
    const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
    ASSERT_EQ(played.size(), c.heard->size()) << run.output;
    EXPECT_EQ(Differing(played, 0, *c.heard), 0u);
  }
}

TEST(PlayToEndTest, ASecondStartHandsItsFileToThePlayerThatRuns) {
  const fs::path dir = qmv::testing::MakeTestDir("hand-over");
  const fs::path first = dir / "first.flac", second = dir / "second.flac";
  ASSERT_TRUE(
      Make("-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(440*2*PI*t):s=48000:d=1\" -c:a flac "
           "-sample_fmt s16",
           first));
  ASSERT_TRUE(
      Make("-f lavfi -i \"aevalsrc=0.25*sin(880*2*PI*t)|0.25*sin(660*2*PI*t):s=48000:d=1\" -c:a flac "
           "-sample_fmt s16",
           second));
  const std::vector<float> one = ReferenceDecode(first), two = ReferenceDecode(second);
  ASSERT_EQ(one.size(), 96000u);
  ASSERT_EQ(two.size(), 96000u);
  const fs::path endpoints = WriteEndpoints(dir);

  // The first player plays its file and stays. The bounds below keep the
  // test within its time-out on any machine; none is a measure of speed.
  const pid_t running = SpawnPlayer(dir, endpoints, {WindowsPath(first)}, dir / "first.txt");
  ASSERT_GT(running, 0);
  int channels = 0, rate = 0;
  // A bound for a player that never plays, not a measure of speed.
  for (int i = 0; i < 300 && ReadWav(dir / "played.wav", &channels, &rate).size() < one.size(); ++i) usleep(100000);
  if (ReadWav(dir / "played.wav", &channels, &rate).size() != one.size() || waitpid(running, nullptr, WNOHANG) != 0) {
    kill(running, SIGKILL);
    FAIL() << "the first player did not play its file and stay: " << WaitForPlayer(running, dir / "first.txt").output;
  }

  // The second start finds it, hands its command line over and ends; the
  // first plays the file and, as the handed-over /close asks, ends after it.
  // /play: a start within a second of the first one's start-up adds its
  // file to the playlist (RedirectOpenToAppendThreshold) rather than
  // replacing it, and is to play it all the same.
  const PlayerRun handing = StartPlayer(dir, endpoints, {WindowsPath(second), "/play", "/close"}, 30);
  EXPECT_EQ(handing.exitCode, 0) << handing.output;
  const PlayerRun first_run = WaitForPlayer(running, dir / "first.txt", 30);
  ASSERT_EQ(first_run.exitCode, 0) << first_run.output;

  const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
  ASSERT_EQ(played.size(), one.size() + two.size()) << "each file once, in one process";
  EXPECT_EQ(Differing(played, 0, one), 0u);
  EXPECT_EQ(Differing(played, one.size(), two), 0u);
}

// A DVD-Video folder made here: one title of two chapters, two seconds of
// PAL pictures with a stereo tone as AC-3, no menu; the disc stops at the
// title's end. `qmv-senq FOLDER /close` plays it as a DVD to that end and
// ends, the folder being the disc's root or its VIDEO_TS folder: the sound
// at the endpoint is the title's sound as ffmpeg decodes it.
TEST(PlayToEndTest, ADvdFolderOnTheCommandLinePlaysItsTitleToTheEnd) {
  const fs::path dir = qmv::testing::MakeTestDir("dvd-to-end");
  const fs::path disc = MakePalDisc(dir);
  ASSERT_FALSE(disc.empty());
  const std::vector<float> reference = ReferenceDecode(disc / "VIDEO_TS" / "VTS_01_1.VOB");
  ASSERT_EQ(reference.size() % 2, 0u);
  ASSERT_GT(reference.size(), 2u * 96000u) << "two seconds of sound, in whole AC-3 frames";

  // The VIDEO_TS folder named instead is the frame's own tests'.
  for (const fs::path& folder : {disc}) {
    SCOPED_TRACE(folder.string());
    fs::remove(dir / "played.wav");
    const PlayerRun run = StartPlayer(dir, WriteEndpoints(dir), {WindowsPath(folder), "/close"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int channels = 0, rate = 0;
    const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
    ASSERT_EQ(channels, 2) << run.output;
    ASSERT_EQ(rate, 48000);
    ASSERT_EQ(played.size(), reference.size()) << "the whole title, and nothing more";
    EXPECT_EQ(Differing(played, 0, reference), 0u);
  }
}

}  // namespace
