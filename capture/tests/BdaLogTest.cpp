#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "capture/BdaLog.h"
#include "capture/DvbText.h"
#include "common/PlayerLog.h"
#include "platform/testing/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// The log opens once per process: each case runs in a child of its own and
// the parent reads what reached the disk.
DWORD g_mask = 0x10;
fs::path g_folder;

bool Answer(PlayerLogSettings& settings) {
  settings.debugLogMask = g_mask;
  settings.settingsFolder = g_folder.wstring().c_str();
  return true;
}

using qmv::testing::ReadFileBytes;

// An unknown programme-guide table is told in the log.
void DecodeVersionThree() {
  const BYTE text[] = {0x1F, 0x03, 0x00};
  DecodeFreeviewEPG(text, sizeof text);
}

class BdaLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh process per case: the log's once-per-process decision may
    // already be taken in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child is this program started again: it finds the folder the
    // parent chose in its environment.
    if (const char* chosen = std::getenv("QMV_BDA_LOG_TEST_DIR")) {
      g_folder = chosen;
    } else {
      g_folder = qmv::testing::MakeTestDir("bda") / "QMV-SENQ";
      setenv("QMV_BDA_LOG_TEST_DIR", g_folder.c_str(), 1);
    }
    fs::remove_all(g_folder);
  }
  fs::path Log() const { return g_folder / "bda.log"; }
};

TEST_F(BdaLogTest, LinesCarryTheTimeAndTheirSource) {
  g_mask = 0x10;
  EXPECT_EXIT(
      {
        SetPlayerLogSettingsSource(Answer);
        BdaLog("CFGManagerBDA::SetChannel", L"channel %d: %s", 3, L"Das Erste");
        BdaLog("CMpeg2DataParser::ParseSDT", L"ends itself\n");
        DecodeVersionThree();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string stamp = "\\d\\d:[0-5]\\d:[0-5]\\d\\.\\d{3} - ";
  const std::regex expected(stamp + "CFGManagerBDA::SetChannel: channel 3: Das Erste\r\n" + stamp +
                            "CMpeg2DataParser::ParseSDT: ends itself\r\n\r\n" + stamp +
                            "DecodeFreeviewEPG: unsupported huffman table version 3, only version 1 and 2 are "
                            "supported\r\n");
  const std::string text = ReadFileBytes(Log());
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(BdaLogTest, StaysClosedWhenTheBitIsClearAtTheFirstLine) {
  g_mask = 0x01;  // the player's own log only
  EXPECT_EXIT(
      {
        SetPlayerLogSettingsSource(Answer);
        BdaLog("CFGManagerBDA::RenderFile", L"first");
        g_mask = 0x10;  // decided once: too late
        BdaLog("CFGManagerBDA::RenderFile", L"second");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(Log()));
}

}  // namespace
