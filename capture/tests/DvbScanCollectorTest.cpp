// The command-line channel scan's results: at most 600 channels numbered in
// the order found, encrypted ones left out when asked, the JSON file, and the
// stored list replaced only with /dvbscansave.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture/DvbScanCollector.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

CString Line(const wchar_t* name, ULONG frequency, bool encrypted = false) {
  DigitalChannel c;
  c.name = name;
  c.frequency = frequency;
  c.bandwidth = 8000;
  c.encrypted = encrypted;
  c.audioCount = 1;
  c.audio[0] = {0x101, 2, 3, L"eng"};
  return c.ToString();
}

TEST(DvbScanCollector, KeepsTheFirst600NumberedInOrderAndLeavesOutEncryptedOnesWhenAsked) {
  DvbScanCollector collector(L"", false, true);
  EXPECT_FALSE(collector.ChannelFound(L"no channel"));
  EXPECT_TRUE(collector.ChannelFound(Line(L"Pay", 474000, true)));
  for (int i = 0; i < 700; ++i) EXPECT_TRUE(collector.ChannelFound(Line(L"Free", 474000 + ULONG(i))));
  ASSERT_EQ(600u, collector.Channels().size());
  EXPECT_EQ(0, collector.Channels().front().index);
  EXPECT_EQ(474000u, collector.Channels().front().frequency);
  EXPECT_EQ(599, collector.Channels().back().index);
  std::vector<DigitalChannel> stored(3);
  int last = 2;
  EXPECT_TRUE(collector.Done(stored, last));  // no file named, nothing saved
  EXPECT_EQ(3u, stored.size());
  EXPECT_EQ(2, last);
}

TEST(DvbScanCollector, TheStartupFileGetsTheJsonAndSaveReplacesTheStoredList) {
  const fs::path folder = qmv::testing::MakeTestDir("dvbscan");
  const fs::path out = folder / "channels.json";
  DvbScanCollector collector(qmv::platform::PosixPathToWindows(out.string()).c_str(), true, false);
  collector.ChannelFound(Line(L"Alpha One", 506000));
  collector.ChannelFound(Line(L"Gamma News", 514000));
  std::vector<DigitalChannel> stored(5);
  int last = 4;
  ASSERT_TRUE(collector.Done(stored, last));
  ASSERT_EQ(2u, stored.size());
  EXPECT_EQ(CString(L"Gamma News"), stored[1].name);
  EXPECT_EQ(0, last);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(std::string(DigitalChannelListToJson(collector.Channels()).GetString()), text.str());
  EXPECT_NE(std::string::npos, text.str().find("Alpha One"));
  // A file that cannot be written is told; the list is stored all the same.
  DvbScanCollector nowhere(qmv::platform::PosixPathToWindows((folder / "none" / "x.json").string()).c_str(), true,
                           false);
  nowhere.ChannelFound(Line(L"Only", 522000));
  EXPECT_FALSE(nowhere.Done(stored, last));
  EXPECT_EQ(1u, stored.size());
}

}  // namespace
