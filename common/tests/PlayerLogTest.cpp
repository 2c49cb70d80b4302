#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "common/PlayerLog.h"
#include "platform/fs/crt_file.h"
#include "platform/testing/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// The log opens once per process, so every case runs in a child process of its
// own and the parent looks at what reached the disk.
struct LogState {
  bool loaded = true;
  DWORD mask = 1;
  fs::path folder;
};
LogState g_state;

bool Answer(PlayerLogSettings& settings) {
  if (!g_state.loaded) return false;
  settings.debugLogMask = g_state.mask;
  settings.settingsFolder = g_state.folder.wstring().c_str();
  return true;
}

using qmv::testing::ReadFileBytes;

class PlayerLog : public ::testing::Test {
 protected:
  fs::path folder = qmv::testing::MakeTestDir("settings") / "QMV-SENQ";
  fs::path log = folder / "player.log";
  void SetUp() override {
    fs::remove_all(folder);
    g_state = LogState{true, 1, folder};
  }
};

TEST_F(PlayerLog, WritesStampedLinesWhenBitZeroIsSet) {
  EXPECT_EXIT(
      {
        SetPlayerLogSettingsSource(Answer);
        WritePlayerLog(L"open %s: %d", L"caf\u00e9.mkv", 42);
        g_state.mask = 0;  // read once: later changes do not matter
        WritePlayerLog(L"state %u", 3u);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string text = ReadFileBytes(log);
  std::regex expected(
      "\\d\\d:[0-5]\\d:[0-5]\\d\\.\\d{3}: open caf\xC3\xA9\\.mkv: 42\r\n"
      "\\d\\d:[0-5]\\d:[0-5]\\d\\.\\d{3}: state 3\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;

  // A later process appends.
  EXPECT_EXIT(
      {
        SetPlayerLogSettingsSource(Answer);
        WritePlayerLog(L"again");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(text.size() + 21, ReadFileBytes(log).size());
}

struct OffCase {
  const char* what;
  bool loaded;
  DWORD mask;
  bool folderKnown;
  bool otherWriter;
};

// Three writes: before the settings answer, after they do, and after the
// other writer has gone. None may open the log.
void WriteWhileOff(bool otherWriter, const fs::path& log, const fs::path& folder) {
  FILE* other = otherWriter ? _wfsopen(log.wstring().c_str(), L"at", _SH_DENYWR) : nullptr;
  SetPlayerLogSettingsSource(Answer);
  WritePlayerLog(L"first");
  g_state = LogState{true, 1, folder};  // settings loaded now: too late
  WritePlayerLog(L"second");
  if (other) fclose(other);
  WritePlayerLog(L"third");
  std::exit(0);
}

class PlayerLogOff : public PlayerLog, public ::testing::WithParamInterface<OffCase> {};

TEST_P(PlayerLogOff, StaysOffForTheProcess) {
  const OffCase& c = GetParam();
  g_state.loaded = c.loaded;
  g_state.mask = c.mask;
  if (!c.folderKnown) g_state.folder.clear();
  if (c.otherWriter) {
    fs::create_directories(folder);
    std::ofstream(log) << "kept\n";
  }
  EXPECT_EXIT(WriteWhileOff(c.otherWriter, log, folder), ::testing::ExitedWithCode(0), "");
  if (c.otherWriter) {
    EXPECT_EQ("kept\n", ReadFileBytes(log));
  } else {
    EXPECT_FALSE(fs::exists(log));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerLogOff,
                         ::testing::Values(OffCase{"settings not loaded yet", false, 1, true, false},
                                           OffCase{"bit zero clear", true, 0xFE, true, false},
                                           OffCase{"no settings folder", true, 1, false, false},
                                           OffCase{"another instance writes the log", true, 1, true, true}));

}  // namespace
