// The per-second FNV-1a compare records and their log blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "matrix/filters/common/CompareLog.h"
#include "platform/process/processenv.h"

using quormatrix::CompareLog;
using namespace matrixtest;

namespace {

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

// Each window is as long as its text, so the whole text fills exactly one window and the stored
// hash can be checked against a known value.
TEST(CompareLog, HashesAreFnv1a64OverEachWindowsBytes) {
  // Published FNV-1a 64-bit values: "a" and "foobar".
  struct Case {
    const char* bytes;
    std::uint32_t window;  // frames of one byte
    std::uint64_t expected;
  };
  const Case cases[] = {{"a", 1, 0xaf63dc4c8601ec8cull}, {"foobar", 6, 0x85944171f73967e8ull}};
  for (const Case& c : cases) {
    CompareLog log;
    log.Reset(c.window, 0, true);
    log.AddFrames(c.bytes, 1, std::strlen(c.bytes));
    EXPECT_EQ(log.CompletedWindows(), 1u) << c.bytes;
    EXPECT_EQ(log.Hash(0), c.expected) << c.bytes;
    EXPECT_EQ(log.RunningHash(), CompareLog::kOffsetBasis) << "a completed window restarts the hash";
  }
}

TEST(CompareLog, FloatFramesHashTheirBitPatternsLeastSignificantByteFirst) {
  ClearMatrixLogs();
  // Twelve samples make two frames of six, which just completes a window of 2. Negative zero is
  // included because it equals 0.0f as a number but has different bits, 0x80000000.
  const float samples[] = {1.0f, -0.5f, 0.25f, 0.0f, -1.0f, 3.0e-8f, 0.75f, 0.125f, -0.0f, 2.0f, 1.5f, -2.5f};
  std::vector<unsigned char> bytes;
  for (float s : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    // Shifting takes the low byte first whatever the host's byte order: 1.0f becomes 00 00 80 3F.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
  }
  CompareLog viaFloats, viaBytes;
  viaFloats.Reset(2, 0, true);
  viaBytes.Reset(2, 0, true);
  viaFloats.AddFloatFrames(samples, 6, 2);
  // The same two frames as raw bytes: 6 samples of 4 bytes give 24 bytes per frame.
  viaBytes.AddFrames(bytes.data(), 24, 2);
  ASSERT_EQ(viaFloats.CompletedWindows(), 1u);
  EXPECT_EQ(viaFloats.Hash(0), viaBytes.Hash(0));
  // 1.0f is 0x3F800000: its first byte hashed is 0x00.
  std::uint64_t first = (CompareLog::kOffsetBasis ^ 0x00) * CompareLog::kPrime;
  CompareLog one;
  // A window of 10 stays open after one frame, so the running hash can be seen before completion
  // restarts it.
  one.Reset(10, 0, true);
  const unsigned char zero = 0;
  one.AddFrames(&zero, 1, 1);
  EXPECT_EQ(one.RunningHash(), first);
}

TEST(CompareLog, KeepsAtMostSixtyWindowsAndIgnoresADisabledRecord) {
  ClearMatrixLogs();
  CompareLog log;
  log.Reset(4, 0, true);
  // 280 one-byte frames would fill 70 windows of 4. Counting stops after 240 frames, and the last
  // 40 must leave both the frame count and the running hash untouched.
  std::vector<unsigned char> frames(4 * 70, 0x5A);
  log.AddFrames(frames.data(), 1, frames.size());
  EXPECT_EQ(log.CompletedWindows(), 60u);
  EXPECT_EQ(log.FramesInWindow(), 0u);
  EXPECT_EQ(log.RunningHash(), CompareLog::kOffsetBasis);

  CompareLog off;
  // With a window of 1 every frame would complete a window, so a count of 0 after ten frames shows
  // that the disabled record ignored them.
  off.Reset(1, 0, false);
  off.AddFrames(frames.data(), 1, 10);
  EXPECT_EQ(off.CompletedWindows(), 0u);
  CompareLog noWindow;
  // Enabled, but with a window length of 0: frames must be ignored, not counted towards a window
  // that can never complete.
  noWindow.Reset(0, 0, true);
  noWindow.AddFrames(frames.data(), 1, 10);
  EXPECT_EQ(noWindow.FramesInWindow(), 0u);
}

TEST(CompareLog, ResetReadsTheEnabledSettingAsExactlyOne) {
  ClearMatrixLogs();
  struct Case {
    bool present;
    DWORD value;
    bool enabled;
  };
  // The value 2 separates "exactly 1" from "not zero", and the first row covers a missing value.
  const Case cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}, {true, 2, false}};
  for (const Case& c : cases) {
    // Cleared on every pass so that the value set by one case cannot decide the next.
    ClearMatrixSettings();
    if (c.present) SetMatrixDword(L"PCMCompareEnabled", c.value);
    CompareLog log;
    // The form without a flag is used because it is the one that reads the setting.
    log.Reset(44100);
    EXPECT_EQ(log.Enabled(), c.enabled) << c.present << " " << c.value;
  }
}

TEST(CompareLog, PcmBlockListsOnlyCompletedWindows) {
  ClearMatrixLogs();
  // 3.5 windows of six-float frames at a small rate.
  const std::uint32_t rate = 10;
  // 35 frames at 10 per window make three completed windows and 5 frames left over, which must not
  // show up in the block.
  std::vector<float> frames(35 * 6);
  // Dividing by 256 is exact in a float, and each sample gets its own value, so the windows hold
  // different data.
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(i) / 256.0f;
  CompareLog log;
  log.Reset(rate, 0, true);
  log.AddFloatFrames(frames.data(), 6, 35);
  ASSERT_TRUE(log.WritePcmLog("reference"));

  // Sixteen hexadecimal digits and the terminator take 17 characters.
  char hashes[3][17];
  for (int i = 0; i < 3; ++i) std::snprintf(hashes[i], sizeof(hashes[i]), "%016llx", (unsigned long long)log.Hash(i));
  const std::string expected = "PCM_COMPARE BEGIN path=reference sample-rate=10 completed-windows=3 pid=" + Pid() +
                               "\r\n"
                               "PCM_COMPARE path=reference second=0 hash=" +
                               hashes[0] + "\r\n" + "PCM_COMPARE path=reference second=1 hash=" + hashes[1] + "\r\n" +
                               "PCM_COMPARE path=reference second=2 hash=" + hashes[2] + "\r\n" +
                               "PCM_COMPARE END path=reference\r\n";
  EXPECT_EQ(ReadTempFile("Quor-Matrix-PCM-Compare.log"), expected);

  // A second stop without a reset repeats the first block's lines and goes on.
  log.AddFloatFrames(frames.data(), 6, 10);
  ASSERT_TRUE(log.WritePcmLog("reference"));
  const std::string text = ReadTempFile("Quor-Matrix-PCM-Compare.log");
  // The file must still start with the first block unchanged, which shows that the second write
  // appended.
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // Searches start behind the first block, so a match can only come from the second one.
  EXPECT_NE(text.find("completed-windows=4", expected.size()), std::string::npos);
  EXPECT_NE(text.find(std::string("second=0 hash=") + hashes[0], expected.size()), std::string::npos);
  EXPECT_NE(text.find("second=3 hash=", expected.size()), std::string::npos);
}

TEST(CompareLog, EachBlockKindGoesToItsFileInItsFormat) {
  ClearMatrixLogs();
  CompareLog log;
  // The 16 bits appear only in the input block expected below; the other kinds leave them out.
  log.Reset(2, 16, true);
  const unsigned char frame[4] = {1, 2, 3, 4};
  // Two calls of one frame each fill the window of 2, so the hash runs on across calls and covers
  // 8 bytes.
  log.AddFrames(frame, 4, 1);
  log.AddFrames(frame, 4, 1);
  char hash[17];
  std::snprintf(hash, sizeof(hash), "%016llx", (unsigned long long)log.Hash(0));
  const std::string pid = Pid();

  ASSERT_TRUE(log.WriteInputLog("wav"));
  EXPECT_EQ(ReadTempFile("Quor-Matrix-Input-Compare.log"),
            "INPUT_COMPARE BEGIN path=wav sample-rate=2 bits=16 completed-windows=1 pid=" + pid +
                "\r\nINPUT_COMPARE path=wav second=0 hash=" + hash + "\r\nINPUT_COMPARE END path=wav\r\n");
  // The stage name is expected on all three lines of this block, not just the first.
  ASSERT_TRUE(log.WriteStageLog("alac", "matrix"));
  EXPECT_EQ(ReadTempFile("Quor-Matrix-Stage-Compare.log"),
            "STAGE_COMPARE BEGIN path=alac stage=matrix sample-rate=2 completed-windows=1 pid=" + pid +
                "\r\nSTAGE_COMPARE path=alac stage=matrix second=0 hash=" + hash +
                "\r\nSTAGE_COMPARE END path=alac stage=matrix\r\n");
  ASSERT_TRUE(log.WriteHdcdLog("alac"));
  EXPECT_EQ(ReadTempFile("Quor-Matrix-HDCD-Compare.log"),
            "HDCD_COMPARE BEGIN path=alac sample-rate=2 completed-windows=1 pid=" + pid +
                "\r\nHDCD_COMPARE path=alac second=0 hash=" + hash + "\r\nHDCD_COMPARE END path=alac\r\n");
}

TEST(CompareLog, ADisabledRecordCreatesNoFile) {
  ClearMatrixLogs();
  CompareLog log;
  // Two frames at a window of 1 would give completed windows to log, so only the disabled flag can
  // be holding the writes back.
  log.Reset(1, 16, false);
  const unsigned char frame[2] = {7, 9};
  log.AddFrames(frame, 2, 2);
  EXPECT_FALSE(log.WritePcmLog("wav"));
  EXPECT_FALSE(log.WriteInputLog("wav"));
  EXPECT_FALSE(log.WriteStageLog("wav", "final"));
  EXPECT_FALSE(log.WriteHdcdLog("wav"));
  for (const char* name : {"Quor-Matrix-PCM-Compare.log", "Quor-Matrix-Input-Compare.log",
                           "Quor-Matrix-Stage-Compare.log", "Quor-Matrix-HDCD-Compare.log"}) {
    // A false result alone would not rule out an empty file left behind, so the absence of each
    // file is checked too.
    EXPECT_FALSE(TempFileExists(name)) << name;
  }
}

}  // namespace
