// Durations read through MediaInfoLib: a three-second WAV file made by sox
// gives 30,000,000 (100-ns units), a file that is no media, a missing file
// and a URL give 0, and the library's text is taken only when it is a whole
// positive number of milliseconds (a fraction dropped).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "panels/playlist/MediaInfoDuration.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

CString WindowsName(const fs::path& path) { return CString(qmv::platform::PosixPathToWindows(path.string()).c_str()); }

TEST(MediaInfoDurationTest, AFilesDurationComesInHundredsOfNanoseconds) {
  const fs::path folder = qmv::testing::MakeTestDir("mediainfo-duration");
  const fs::path wav = folder / "three seconds.wav";
  const std::string command = "sox -n -r 8000 -c 1 -b 16 '" + wav.string() + "' synth 3 sine 440 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadMediaInfoDuration(WindowsName(wav)), 30000000);

  std::ofstream(folder / "notes.txt") << "not a media file\n";
  EXPECT_EQ(ReadMediaInfoDuration(WindowsName(folder / "notes.txt")), 0);
  EXPECT_EQ(ReadMediaInfoDuration(WindowsName(folder / "missing.wav")), 0);
  EXPECT_EQ(ReadMediaInfoDuration(L"http://example.invalid/three.wav"), 0);
  EXPECT_EQ(ReadMediaInfoDuration(L""), 0);
}

TEST(MediaInfoDurationTest, OnlyAWholePositiveNumberOfMillisecondsIsADuration) {
  const struct {
    const char* text;
    int64_t duration;
  } cases[] = {
      {"3000", 30000000},
      {"5005.000", 50050000},
      {"1", 10000},
      {"0", 0},
      {"-20", 0},
      {"", 0},
      {"12 ms", 0},
      {"abc", 0},
      {"1.", 0},
      {"99999999999999999999", 0},
      {"922337203685478", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationFromMediaInfoText(c.text), c.duration) << c.text;
  EXPECT_EQ(DurationFromMediaInfoText(nullptr), 0);
}

}  // namespace
