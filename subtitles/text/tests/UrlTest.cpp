#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs/pathmap.h"
#include "platform/net/tests/LoopbackServer.h"
#include "subtitles/text/STS.h"
#include "subtitles/text/TextFile.h"

namespace {

std::filesystem::path Posix(const CString& path) { return qmv::platform::WindowsPathToPosix(path.GetString()); }

const std::string kSrt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nfrom the web\r\n";

TEST(SubtitleUrls, DownloadedCopiesLiveWithTheDocument) {
  LoopbackServer server(200, kSrt);
  std::filesystem::path copy;
  {
    CSimpleTextSubtitle sts;
    ASSERT_TRUE(sts.Open(server.Url().c_str(), L"web"));
    ASSERT_EQ(1u, sts.GetCount());
    EXPECT_EQ(CString(L"from the web"), sts[0].text);
    EXPECT_NE(-1, sts.path.Find(L"qmv_"));
    EXPECT_EQ(CString(L".tmp"), sts.path.Right(4));
    copy = Posix(sts.path);
    EXPECT_TRUE(std::filesystem::exists(copy));
    // A reload from the copy keeps it.
    ASSERT_TRUE(sts.Open(sts.path, L"web"));
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(1u, sts.GetCount());
  }
  EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST(SubtitleUrls, ErrorPagesAndLimits) {
  LoopbackServer missing(404, kSrt);
  CSimpleTextSubtitle sts;
  EXPECT_FALSE(sts.Open(missing.Url().c_str(), L""));
  EXPECT_EQ(0u, sts.GetCount());
  CWebTextFile notFound;
  DWORD error = 0;
  EXPECT_FALSE(notFound.OpenPathOrUrl(missing.Url().c_str(), error));
  EXPECT_NE(0u, error);

  std::string big;
  for (int i = 0; big.size() < 20000; ++i) big += "line " + std::to_string(i) + "\n";
  LoopbackServer server(200, big);
  CWebTextFile limited(CTextFile::UTF8, 5000);
  ASSERT_TRUE(limited.OpenPathOrUrl(server.Url().c_str(), error));
  const auto size = std::filesystem::file_size(Posix(limited.TempPath()));
  EXPECT_GE(size, 5000u);
  EXPECT_LT(size, 6024u);
  const std::filesystem::path copy = Posix(limited.TempPath());
  limited.Close();
  EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
