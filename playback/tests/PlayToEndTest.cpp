// The player programs as a user starts them: `qmv-senq song.flac /close` (or
// `QMV-ZUreda song.flac /close`) opens its main window (headless), plays the
// file to the end on the default endpoint and ends. The endpoint is a virtual
// one that writes what it plays to a WAV file, which must hold the file's
// decoded sound, sample for sample. Both editions pass the same tests: each
// runs them as a suite of its own.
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
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "playback/tests/PlayerProgram.h"
#include "player2/tests/ZUredaReference.h"

namespace {

namespace fs = std::filesystem;
using namespace player_program;

// What the tests need to know of an edition.
struct Player {
  const char* program;
  const wchar_t* settingsKey;
  // The sound the edition plays of a file's audio track ("0:a:1"): the
  // second edition's source lifts dialogue on its way to 16 bits.
  std::vector<float> (*sound)(const fs::path& file, const std::string& track);
  // How far a sample may lie from that sound: the second edition's source
  // hands 16-bit samples on.
  float tolerance;
  // How many frames a file's sound may lose at its start and at its end: the
  // second edition's source cuts at the file's start and stop in 100 ns
  // stamps, whole frames towards the inside (within one frame).
  size_t edgeFrames;
  // Whether the sound track heard follows the languages the settings prefer;
  // the second edition's source plays ffmpeg's best track of the file.
  bool prefersLanguages;
};

void PrintTo(const Player& player, std::ostream* out) { *out << player.program; }

std::vector<float> DecodedSound(const fs::path& file, const std::string& track) {
  return ReferenceDecode(file, track);
}
std::vector<float> ZUredaSound(const fs::path& file, const std::string& track) {
  return player2_test::ZUredaSound(file, 48000, track);
}

const Player kMainPlayer{"qmv-senq", L"Software\\QMV-SENQ\\Settings", &DecodedSound, 1.0f / 65536, 0, true};
const Player kSecondEdition{"QMV-ZUreda", L"Software\\QMV-ZUreda\\QMV-ZUreda\\Settings", &ZUredaSound,
                            1.5f / 32768, 1, false};

class PlayToEndTest : public ::testing::TestWithParam<Player> {
 protected:
  const Player& Edition() const { return GetParam(); }
  PlayerRun Start(const fs::path& dir, const fs::path& endpoints, const std::vector<std::string>& args,
                  int bound = 120) {
    return StartPlayer(dir, endpoints, args, bound, Edition().program);
  }
  // The samples of `played` from `from` that lie farther from `reference`
  // than the edition's tolerance.
  size_t Off(const std::vector<float>& played, size_t from, const std::vector<float>& reference) const {
    size_t differing = 0;
    for (size_t i = 0; i < reference.size(); ++i)
      if (from + i >= played.size() || std::fabs(played[from + i] - reference[i]) > Edition().tolerance) ++differing;
    return differing;
  }
  // How many samples of `played` from `at` are `tone`, with up to the
  // edition's lost frames missing at its start and at its end; 0 if it is
  // not there.
  size_t ToneAt(const std::vector<float>& played, size_t at, const std::vector<float>& tone) const {
    for (size_t head = 0; head <= Edition().edgeFrames; ++head)
      for (size_t tail = 0; tail <= Edition().edgeFrames; ++tail) {
        const std::vector<float> part(tone.begin() + static_cast<long>(2 * head), tone.end() - static_cast<long>(2 * tail));
        if (at + part.size() <= played.size() && Off(played, at, part) == 0) return part.size();
      }
    return 0;
  }
};

void SetPlayerSetting(LPCWSTR keyPath, LPCWSTR name, const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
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
TEST_P(PlayToEndTest, EachKindOfSoundFilePlaysWhatFfmpegDecodesAndABrokenOneIsPassedOver) {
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
    references.push_back(Edition().sound(file, "0:a"));
    ASSERT_GE(references.back().size(), 2u * 72000u) << c.name;
    arguments.push_back(WindowsPath(file));
  }
  arguments.push_back("/close");
  const PlayerRun run = Start(dir, WriteEndpoints(dir), arguments);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int channels = 0, rate = 0;
  const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
  ASSERT_EQ(channels, 2) << run.output;
  ASSERT_EQ(rate, 48000);
  // Each tone's own 1.5 s: ffmpeg's decode of the MP4 keeps the encoder's
  // padding after it, which the file's edit list leaves out. The second
  // edition may lose a frame at either end of each file.
  const size_t whole = std::size(cases) * 2u * 72000u;
  ASSERT_LE(played.size(), whole) << "nothing more than the tones";
  ASSERT_GE(played.size() + std::size(cases) * 4 * Edition().edgeFrames, whole) << "every tone whole";
  size_t at = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::vector<float> tone(references[i].begin(), references[i].begin() + 2 * 72000);
    const size_t took = ToneAt(played, at, tone);
    ASSERT_GT(took, 0u) << cases[i].name << " is not where it should be";
    at += took;
  }
  EXPECT_EQ(at, played.size());
}

// A film with two sound tracks and two subtitle tracks in two languages:
// the language the settings put first is the one heard, where the file's
// first track is another. The second edition hears the first (ffmpeg's
// best) whatever the settings prefer.
TEST_P(PlayToEndTest, AFilmPlaysTheSoundTrackOfThePreferredLanguage) {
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
  const std::vector<float> english = Edition().sound(film, "0:a:0"), french = Edition().sound(film, "0:a:1");
  ASSERT_GT(english.size(), 2u * 48000u);
  ASSERT_EQ(english.size(), french.size());
  ASSERT_GT(Differing(english, 0, french), english.size() / 2) << "two different tracks";

  struct Case {
    const wchar_t* order;
    const std::vector<float>* heard;
  };
  int copy = 0;
  // The language order's other cases are the frame's own tests'.
  for (const Case& c : {Case{L"fre", Edition().prefersLanguages ? &french : &english}}) {
    SCOPED_TRACE(std::string(c.order, c.order + std::wcslen(c.order)));
    SetPlayerSetting(Edition().settingsKey, L"AudiosLanguageOrder", c.order);
    fs::remove(dir / "played.wav");
    // A file of its own each time: the media history keeps the track a file
    // played, and takes it again over the preference.
    const fs::path named = dir / ("film" + std::to_string(copy++) + ".mkv");
    fs::copy_file(film, named);
    const PlayerRun run = Start(dir, WriteEndpoints(dir), {WindowsPath(named), "/close"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int channels = 0, rate = 0;
    const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
    ASSERT_EQ(played.size(), c.heard->size()) << run.output;
    EXPECT_EQ(Off(played, 0, *c.heard), 0u);
  }
}

TEST_P(PlayToEndTest, ASecondStartHandsItsFileToThePlayerThatRuns) {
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
  const std::vector<float> one = Edition().sound(first, "0:a"), two = Edition().sound(second, "0:a");
  ASSERT_EQ(one.size(), 96000u);
  ASSERT_EQ(two.size(), 96000u);
  const fs::path endpoints = WriteEndpoints(dir);

  // The first player plays its file and stays. The bounds below keep the
  // test within its time-out on any machine; none is a measure of speed.
  const pid_t running = SpawnPlayer(dir, endpoints, {WindowsPath(first)}, dir / "first.txt", Edition().program);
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
  const PlayerRun handing = Start(dir, endpoints, {WindowsPath(second), "/play", "/close"}, 30);
  EXPECT_EQ(handing.exitCode, 0) << handing.output;
  const PlayerRun first_run = WaitForPlayer(running, dir / "first.txt", 30);
  ASSERT_EQ(first_run.exitCode, 0) << first_run.output;

  const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
  ASSERT_EQ(played.size(), one.size() + two.size()) << "each file once, in one process";
  EXPECT_EQ(Off(played, 0, one), 0u);
  EXPECT_EQ(Off(played, one.size(), two), 0u);
}

// A DVD-Video folder made here: one title of two chapters, two seconds of
// PAL pictures with a stereo tone as AC-3, no menu; the disc stops at the
// title's end. `qmv-senq FOLDER /close` plays it as a DVD to that end and
// ends, the folder being the disc's root or its VIDEO_TS folder: the sound
// at the endpoint is the title's sound as ffmpeg decodes it.
TEST_P(PlayToEndTest, ADvdFolderOnTheCommandLinePlaysItsTitleToTheEnd) {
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
    const PlayerRun run = Start(dir, WriteEndpoints(dir), {WindowsPath(folder), "/close"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int channels = 0, rate = 0;
    const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
    ASSERT_EQ(channels, 2) << run.output;
    ASSERT_EQ(rate, 48000);
    ASSERT_EQ(played.size(), reference.size()) << "the whole title, and nothing more";
    EXPECT_EQ(Off(played, 0, reference), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(MainPlayer, PlayToEndTest, ::testing::Values(kMainPlayer),
                         [](const ::testing::TestParamInfo<Player>&) { return std::string("QmvSenq"); });
INSTANTIATE_TEST_SUITE_P(SecondEdition, PlayToEndTest, ::testing::Values(kSecondEdition),
                         [](const ::testing::TestParamInfo<Player>&) { return std::string("QmvZUreda"); });

}  // namespace
