// QMV-ZUreda as a user starts it: `QMV-ZUreda film.mkv /close` plays the
// film through the ZUreda source filter of its QuorFilters folder to the
// default endpoint and ends, keeping its settings under its own key.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "playback/tests/PlayerProgram.h"
#include "player2/tests/ZUredaReference.h"

namespace {

namespace fs = std::filesystem;
using namespace player_program;

// The samples that differ by more than one 16-bit step.
size_t Mismatches(const std::vector<float>& played, const std::vector<float>& reference) {
  size_t differing = 0;
  for (size_t i = 0; i < reference.size(); ++i)
    if (i >= played.size() || std::fabs(played[i] - reference[i]) > 1.5f / 32768) ++differing;
  return differing;
}

bool KeyExists(LPCWSTR path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

struct Clip {
  const char* name;
  const char* file;
  const char* arguments;
};

class ZUredaProgramTest : public ::testing::TestWithParam<Clip> {};

TEST_P(ZUredaProgramTest, AFileOnTheCommandLinePlaysThroughTheZUredaSourceToTheEnd) {
  const fs::path dir = qmv::testing::MakeTestDir(std::string("zureda-") + GetParam().name);
  const fs::path file = dir / GetParam().file;
  ASSERT_TRUE(Make(GetParam().arguments, file));
  const std::vector<float> reference = player2_test::ZUredaSound(file, 48000);
  ASSERT_GT(reference.size(), 2u * 48000u);

  const PlayerRun run = StartPlayer(dir, WriteEndpoints(dir), {WindowsPath(file), "/close"}, 120, "QMV-ZUreda");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  int channels = 0, rate = 0;
  const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
  ASSERT_EQ(channels, 2) << run.output;
  ASSERT_EQ(rate, 48000);
  // The source ends its sound at the stream's end; ffmpeg may decode a
  // little past it (the last frame's padding), never less.
  ASSERT_LE(played.size(), reference.size());
  ASSERT_GE(played.size() + 2 * 2048, reference.size()) << "the whole sound";
  EXPECT_EQ(Mismatches(played, std::vector<float>(reference.begin(), reference.begin() + played.size())), 0u);

  // The settings went to the second player's own key.
  EXPECT_TRUE(KeyExists(L"Software\\QMV-ZUreda\\QMV-ZUreda\\Settings"));
  EXPECT_FALSE(KeyExists(L"Software\\QMV-SENQ"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ZUredaProgramTest,
    ::testing::Values(
        Clip{"MkvH264Aac", "film.mkv",
             "-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i \"aevalsrc=0.4*sin(440*2*PI*t)|0.2*sin(660*2*PI*t):"
             "s=48000:d=2\" -c:v libx264 -preset ultrafast -c:a aac -ac 2"},
        Clip{"Mp4HevcAac", "film.mp4",
             "-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i \"aevalsrc=0.4*sin(440*2*PI*t)|0.2*sin(660*2*PI*t):"
             "s=48000:d=2\" -c:v libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1 -c:a aac -ac 2"},
        Clip{"Flac", "song.flac",
             "-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=48000:d=2\" -c:a flac "
             "-sample_fmt s16"},
        // Stamped in whole milliseconds, the last sound of these ends a
        // little before its timestamp says; so does the sound of a film
        // whose picture goes on.
        Clip{"MkaOpus", "song.mka", "-f lavfi -i sine=d=3 -c:a libopus"},
        Clip{"MkaVorbis", "song.mka",
             "-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=48000:d=3\" -c:a libvorbis"},
        Clip{"MkvPictureOutlastsSound", "film.mkv",
             "-f lavfi -i testsrc=s=160x120:r=25:d=4 -f lavfi -i \"aevalsrc=0.4*sin(440*2*PI*t)|0.2*sin(660*2*PI*t):"
             "s=48000:d=2.5\" -c:v libx264 -preset ultrafast -c:a aac -ac 2"}),
    [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A disc played to its end, a second start's hand-over, kinds of sound file
// and a broken one: the players' shared tests (PlayToEndTest) run them
// against this edition too.

// A disc that cannot be opened (the folder named holds none) ends the start
// that asked to close at the end, as a disc played to its end does.
TEST(ZUredaDvdTest, ADiscThatCannotOpenStillEndsAStartToldToClose) {
  const fs::path dir = qmv::testing::MakeTestDir("zureda-no-dvd");
  fs::create_directories(dir / "empty");
  const PlayerRun run =
      StartPlayer(dir, WriteEndpoints(dir), {"/dvd", WindowsPath(dir / "empty"), "/close"}, 60, "QMV-ZUreda");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(dir / "played.wav"));
}

void SetString(LPCWSTR path, LPCWSTR name, const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

std::wstring GetString(LPCWSTR path, LPCWSTR name) {
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return L"-";
  return buffer;
}

constexpr wchar_t kKey[] = L"Software\\QMV-ZUreda\\QMV-ZUreda";

fs::path ShortSong(const fs::path& dir) {
  const fs::path song = dir / "short.flac";
  EXPECT_TRUE(Make("-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=0.3\" -ac 2 -c:a flac -sample_fmt s16", song));
  return song;
}

// The first start copies the player core's old key into its own, once: the
// copy's mark is ExePath, which later starts find.
TEST(ZUredaStartTest, TheFirstStartTakesTheLegacySettingsOnceAndAResetTakesThemAgain) {
  const fs::path dir = qmv::testing::MakeTestDir("zureda-legacy");
  const fs::path song = ShortSong(dir);
  SetString(L"Software\\Tavrin\\Zold Player\\Settings", L"SnapshotPath", L"Z:\\old\\shots");
  SetString(L"Software\\Tavrin\\Zold Player\\Old Notes\\Deeper", L"Note", L"Z:\\old\\film.mkv");
  const PlayerRun first = StartPlayer(dir, WriteEndpoints(dir), {WindowsPath(song), "/close"}, 120, "QMV-ZUreda");
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(GetString(L"Software\\QMV-ZUreda\\QMV-ZUreda\\Settings", L"SnapshotPath"), L"Z:\\old\\shots");
  EXPECT_EQ(GetString(L"Software\\QMV-ZUreda\\QMV-ZUreda\\Old Notes\\Deeper", L"Note"), L"Z:\\old\\film.mkv");
  const std::wstring exePath = GetString(kKey, L"ExePath");
  EXPECT_NE(exePath.find(L"QMV-ZUreda"), std::wstring::npos);

  // Changed later, the old key is not copied again.
  SetString(L"Software\\Tavrin\\Zold Player\\Old Notes\\Deeper", L"Note", L"Z:\\old\\other.mkv");
  const PlayerRun second = StartPlayer(dir, WriteEndpoints(dir), {WindowsPath(song), "/close"}, 120, "QMV-ZUreda");
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(GetString(L"Software\\QMV-ZUreda\\QMV-ZUreda\\Old Notes\\Deeper", L"Note"), L"Z:\\old\\film.mkv");

  // A reset empties the key, so the same start copies the old one again; a
  // value of the old settings that the old key lacks is gone.
  SetString(L"Software\\QMV-ZUreda\\QMV-ZUreda\\Settings", L"Probe", L"before the reset");
  const PlayerRun reset =
      StartPlayer(dir, WriteEndpoints(dir), {"/reset", WindowsPath(song), "/close"}, 120, "QMV-ZUreda");
  ASSERT_EQ(reset.exitCode, 0) << reset.output;
  EXPECT_EQ(GetString(L"Software\\QMV-ZUreda\\QMV-ZUreda\\Settings", L"Probe"), L"-");
  EXPECT_EQ(GetString(L"Software\\QMV-ZUreda\\QMV-ZUreda\\Old Notes\\Deeper", L"Note"), L"Z:\\old\\other.mkv");
}

}  // namespace
