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

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/TestEnvironment.h"
#include "playback/tests/PlayerProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace player_program;

TEST(PlayToEndTest, AFlacFileOnTheCommandLinePlaysToTheEndOnTheDefaultEndpoint) {
  const fs::path dir = qmv::testing::MakeTestDir("play-to-end");
  const fs::path song = dir / "song.flac";
  // Two seconds of two different tones, left and right, as 16-bit FLAC.
  ASSERT_TRUE(
      Make("-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=48000:d=2\" "
           "-c:a flac -sample_fmt s16",
           song));
  const std::vector<float> reference = ReferenceDecode(song);
  ASSERT_EQ(reference.size(), 2u * 96000u);

  const PlayerRun run = StartPlayer(dir, WriteEndpoints(dir), {WindowsPath(song), "/close"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  int channels = 0, rate = 0;
  const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
  ASSERT_EQ(channels, 2) << run.output;
  ASSERT_EQ(rate, 48000);
  ASSERT_EQ(played.size(), reference.size()) << "the whole file, and nothing more";
  EXPECT_EQ(Differing(played, 0, reference), 0u);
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

  for (const fs::path& folder : {disc, disc / "VIDEO_TS"}) {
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
