// The log files in the temporary folder: appending, folder bounds, the
// sources' one-line formats and wide text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "matrix/filters/common/MatrixLog.h"
#include "matrix/filters/common/SourceLogs.h"
#include "platform/process/processenv.h"

using namespace quormatrix;
using namespace matrixtest;

namespace {

// The file must be absent at first, so the exact text at the end proves both that the first append
// creates it and that the second leaves the earlier line in place.
TEST(MatrixLog, AppendsWithoutTruncatingAndCreatesTheFile) {
  ClearMatrixLogs();
  EXPECT_FALSE(TempFileExists("Quor-Matrix-DirectShow.log"));
  ASSERT_TRUE(AppendMatrixLog(kDirectShowLogFile, kDirectShowLogFolderBound, "first\r\n"));
  ASSERT_TRUE(AppendMatrixLog(kDirectShowLogFile, kDirectShowLogFolderBound, "second\r\n"));
  EXPECT_EQ(ReadTempFile("Quor-Matrix-DirectShow.log"), "first\r\nsecond\r\n");
}

TEST(MatrixLog, WideTextIsWrittenAsUtf8WithoutByteOrderMark) {
  // The umlaut becomes the two bytes C3 A4 and the note the three bytes E2 99 AB. The whole file
  // is compared, so a byte order mark at its start would fail the test.
  ASSERT_TRUE(AppendMatrixLogWide(kRendererLogFile, kRendererLogFolderBound, L"Ger\u00e4t \u266b\r\n"));
  EXPECT_EQ(ReadTempFile("Quor-Matrix-Renderer.log"), "Ger\xc3\xa4t \xe2\x99\xab\r\n");
}

// A temporary folder of exactly `length` characters as GetTempPathW reports it
// ("Z:" + the POSIX path + the trailing separator).
std::filesystem::path MakeTempFolderOfLength(std::size_t length) {
  std::filesystem::path base = TempFolder() / "deep";
  std::string posix = base.string();
  // A folder that is to be reported with 219 characters therefore needs a POSIX path of 216.
  const std::size_t wanted = length - 3;  // "Z:" and the trailing "\"
  // Each round adds a slash and at most 60 letters. From a base of 20 characters towards 216 the
  // path grows to 81, 142 and 203, and a last part of 12 letters completes it.
  while (posix.size() + 1 < wanted) {
    const std::size_t part = std::min<std::size_t>(60, wanted - posix.size() - 1);
    posix += "/" + std::string(part, 'd');
  }
  // If exactly one character is left over, the loop ends one short, because a slash needs a name
  // after it. This check reports such a base folder.
  EXPECT_EQ(posix.size(), wanted);
  std::filesystem::create_directories(posix);
  return posix;
}

TEST(MatrixLog, FolderBoundsDecideWhichLogsAreWritten) {
  ClearMatrixLogs();
  struct Case {
    std::size_t folderLength;
    const wchar_t* file;
    DWORD bound;
    bool written;
  };
  // The rows sit on both sides of each limit: 219 and 220 for the segment logs, 232 and 233 for
  // the stage comparison, 235 and 236 for the DirectShow log. At 220 the PCM and input comparison
  // logs are still written, so the limits differ by log.
  const Case cases[] = {
      {219, kWavSegmentLogFile, kSegmentLogFolderBound, true},
      {220, kWavSegmentLogFile, kSegmentLogFolderBound, false},
      {220, kAlacTimingLogFile, kSegmentLogFolderBound, false},
      {220, kPcmCompareLogFile, kPcmCompareLogFolderBound, true},
      {220, kInputCompareLogFile, kInputCompareLogFolderBound, true},
      {232, kStageCompareLogFile, kStageCompareLogFolderBound, true},
      {233, kStageCompareLogFile, kStageCompareLogFolderBound, false},
      {235, kDirectShowLogFile, kDirectShowLogFolderBound, true},
      {236, kDirectShowLogFile, kDirectShowLogFolderBound, false},
  };
  // The value is copied, because the setenv calls below may invalidate the pointer that getenv
  // returns.
  const std::string saved = std::getenv("TMPDIR");
  for (const Case& c : cases) {
    const std::filesystem::path folder = MakeTempFolderOfLength(c.folderLength);
    setenv("TMPDIR", folder.c_str(), 1);
    // A folder above the bound comes back as an empty string; otherwise the reported length
    // includes the drive prefix and the trailing separator.
    EXPECT_EQ(MatrixLogFolder(c.bound).size(), c.written ? c.folderLength : 0u);
    EXPECT_EQ(AppendMatrixLog(c.file, c.bound, "x\r\n"), c.written) << c.folderLength;
    const std::string name(c.file, c.file + std::wcslen(c.file));
    EXPECT_EQ(std::filesystem::exists(folder / name), c.written) << c.folderLength << " " << name;
    std::filesystem::remove_all(TempFolder() / "deep");
    // The next case builds its folder from TempFolder(), which reads TMPDIR, so the variable must
    // be back to its old value by then.
    setenv("TMPDIR", saved.c_str(), 1);
  }
}

TEST(MatrixLog, ALineThatCannotBeOpenedIsDroppedSilently) {
  ClearMatrixLogs();
  const std::string saved = std::getenv("TMPDIR");
  setenv("TMPDIR", (saved + "/missing-folder").c_str(), 1);
  EXPECT_FALSE(AppendMatrixLog(kDirectShowLogFile, kDirectShowLogFolderBound, "lost\r\n"));
  // Restored before the last check, which would otherwise look for the file in the missing folder.
  setenv("TMPDIR", saved.c_str(), 1);
  EXPECT_FALSE(TempFileExists("Quor-Matrix-DirectShow.log"));
}

TEST(SourceLogs, LinesHaveTheirExactFormats) {
  ClearMatrixLogs();
  const std::string pid = std::to_string(GetCurrentProcessId());
  // The expected line also holds pl1-steering=1 and pl2-gate=0, which this test does not set. The
  // flags in this line are written as 0 and 1.
  StageSettingsRecord settings;
  settings.rate = 44100;
  settings.bits = 16;
  settings.mode = 2;
  settings.bass = 1;
  settings.crossover = 90;
  settings.subTrimDb = -15;
  settings.hdcd = 0;
  settings.musicOn = true;
  settings.rearGainDb = -2;
  settings.headroomOn = false;
  ASSERT_TRUE(WriteStageSettingsLog("wav", settings));
  EXPECT_EQ(ReadTempFile("Quor-Matrix-Stage-Settings.log"),
            "STAGE_SETTINGS path=wav rate=44100 bits=16 mode=2 bass=1 crossover=90 sub-trim=-15 hdcd=0 music=1 "
            "rear-gain=-2 headroom=0 pl1-steering=1 pl2-gate=0 pid=" +
                pid + "\r\n");

  // The values are given in the order of the record's members, so reordering those members would
  // change what this line means.
  AlacTimingRecord timing{3, 17, 4095, 4096, 44100, 44100};
  ASSERT_TRUE(WriteAlacTimingLog(timing));
  EXPECT_EQ(ReadTempFile("Quor-Matrix-ALAC-Timing.log"),
            "ALAC_TIMING mismatches=3 first-packet=17 first-decoded-frames=4095 first-stts-ticks=4096 rate=44100 "
            "timescale=44100\r\n");

  // The peak count of 5000000000 is above the 32-bit limit of 4294967295 and so shows that it is
  // printed in full. Flags appear here as yes and no.
  SegmentRecord segment{154350, 2, true, false, 12, 1, 5000000000ull};
  ASSERT_TRUE(WriteSegmentLog(kFlacSegmentLogFile, segment));
  EXPECT_EQ(ReadTempFile("Quor-Matrix-FLAC.log"),
            "INTEGRATED SEGMENT: frames=154350 nonfinite=2 hdcd-eligible=yes detected=no packets=12 errors=1 "
            "peak-samples=5000000000\r\n");
}

TEST(MatrixLog, TimestampIsBracketedLocalDateAndTime) {
  ClearMatrixLogs();
  const std::string stamp = MatrixLogTimestamp();
  // Nineteen characters of date and time and two brackets make 21. The length is asserted before
  // the fixed positions are read; the digits are left unchecked because they change with the
  // clock.
  ASSERT_EQ(stamp.size(), 21u) << stamp;
  EXPECT_EQ(stamp.front(), '[');
  EXPECT_EQ(stamp.back(), ']');
  EXPECT_EQ(stamp[5], '-');
  EXPECT_EQ(stamp[8], '-');
  EXPECT_EQ(stamp[11], ' ');
  EXPECT_EQ(stamp[14], ':');
  EXPECT_EQ(stamp[17], ':');
}

}  // namespace
