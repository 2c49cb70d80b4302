#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "subtitles/text/TextFile.h"

namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("textfile_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes the bytes and returns the file's Windows-style path.
  CString Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return CString(qmv::platform::Utf8ToWide((dir / name).string()).c_str());
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::wstring> Lines(CTextFile& f) {
    std::vector<std::wstring> lines;
    CString line;
    while (f.ReadString(line)) lines.emplace_back(line.GetString(), static_cast<size_t>(line.GetLength()));
    return lines;
  }

  fs::path dir;
};

TEST_F(TextFileTest, ByteOrderMarksChooseTheEncoding) {
  struct Case {
    const char* what;
    std::string bytes;
    int defaultEncoding;
    int encoding;
    std::vector<std::wstring> lines;
  };
  const Case cases[] = {
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "a\xC3\xA9\r\nb",
       CTextFile::ASCII,
       CTextFile::UTF8,
       {L"a\u00E9", L"b"}},
      {"UTF-16 LE, twice marked",
       std::string("\xFF\xFE\xFF\xFE"
                   "a\0\r\0\n\0\x3D\xD8\x00\xDE",
                   14),
       CTextFile::ASCII,
       CTextFile::LE16,
       {L"a", L"\U0001F600"}},
      {"UTF-16 BE", std::string("\xFE\xFF\0a\0\r\0\n\0b", 10), CTextFile::ASCII, CTextFile::BE16, {L"a", L"b"}},
      {"one byte", "x", CTextFile::UTF8, CTextFile::UTF8, {L"x"}},
      {"no mark, ASCII text mode",
       "\xE9t\xE9\r\nsecond\n",
       CTextFile::ASCII,
       CTextFile::ASCII,
       {L"\xE9t\xE9", L"second"}},
      {"ASCII keeps a NUL",
       std::string("a\0b\r\nc", 6),
       CTextFile::ASCII,
       CTextFile::ASCII,
       {std::wstring(L"a\0b", 3), L"c"}},
      // The ANSI code page here is UTF-8.
      {"ANSI", "caf\xC3\xA9\r\nx", CTextFile::ANSI, CTextFile::ANSI, {L"caf\u00E9", L"x"}},
      {"UTF-8, lone CRs end lines", "a\rb\rc", CTextFile::UTF8, CTextFile::UTF8, {L"a", L"b", L"c"}},
      {"ANSI, lone CRs are dropped", "a\rb\rc", CTextFile::ANSI, CTextFile::ANSI, {L"abc"}},
  };
  for (const Case& c : cases) {
    CTextFile f(c.defaultEncoding);
    ASSERT_TRUE(f.Open(Write("t.txt", c.bytes))) << c.what;
    EXPECT_EQ(c.encoding, f.GetEncoding()) << c.what;
    EXPECT_EQ(c.lines, Lines(f)) << c.what;
    CString after;
    EXPECT_FALSE(f.ReadString(after)) << c.what;
  }
}

TEST_F(TextFileTest, InvalidUtf8FallsBackFromTheFailingLine) {
  // The rest comes byte by byte, lines before stay as they were read.
  CTextFile f(CTextFile::UTF8);
  ASSERT_TRUE(f.Open(Write("f.txt", "\xC3\xA9one\ntwo\r\nthr\xE9\xC3\xA9\r\nfour\n")));
  EXPECT_EQ((std::vector<std::wstring>{L"\u00E9one", L"two", L"thr\u00E9\u00C3\u00A9", L"four"}), Lines(f));
  EXPECT_EQ(CTextFile::ASCII, f.GetEncoding());

  // A sequence cut by the end of the file falls back too.
  CTextFile cut(CTextFile::UTF8);
  cut.SetFallbackEncoding(CTextFile::ANSI);
  ASSERT_TRUE(cut.Open(Write("g.txt", "ok\nab\xE4\xB8")));
  EXPECT_EQ((std::vector<std::wstring>{L"ok", L"ab\uFFFD"}), Lines(cut));
  EXPECT_EQ(CTextFile::ANSI, cut.GetEncoding());

  // With a mark the bad byte is a "?" and UTF-8 goes on.
  CTextFile marked(CTextFile::ASCII);
  ASSERT_TRUE(marked.Open(Write("h.txt", "\xEF\xBB\xBFok\nx\xE9y\n\xC3\xA9")));
  EXPECT_EQ((std::vector<std::wstring>{L"ok", L"x?y", L"\u00E9"}), Lines(marked));
  EXPECT_EQ(CTextFile::UTF8, marked.GetEncoding());
}

TEST_F(TextFileTest, LongFilesCrossBufferFills) {
  // Multi-byte characters and UTF-16 units straddling the 64 KiB fills.
  std::string utf8 = "\xEF\xBB\xBF", utf16 = "\xFF\xFE";
  std::vector<std::wstring> expected;
  for (int i = 0; i < 9000; ++i) {
    std::wstring line = std::to_wstring(i) + L" \u00E9\u4E00\U0001F600";
    expected.push_back(line);
    utf8 += qmv::platform::WideToUtf8(line) + "\r\n";
    for (char16_t u : qmv::platform::WideToUtf16(line + L"\r\n"))
      utf16 += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  }
  for (const std::string* bytes : {&utf8, &utf16}) {
    CTextFile f;
    ASSERT_TRUE(f.Open(Write("long.txt", *bytes)));
    const auto lines = Lines(f);
    ASSERT_EQ(expected.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(expected[i], lines[i]) << i << " encoding " << f.GetEncoding();
  }
}

TEST_F(TextFileTest, SeekInsideAndOutsideTheBuffer) {
  CTextFile f(CTextFile::UTF8);
  ASSERT_TRUE(f.Open(Write("s.txt",
                           "\xEF\xBB\xBF"
                           "abc\ndef\n")));
  EXPECT_EQ(8u, f.GetLength());
  CString line;
  ASSERT_TRUE(f.ReadString(line));
  EXPECT_EQ(4u, f.GetPosition());
  EXPECT_EQ(1u, f.Seek(1, CFile::begin));
  ASSERT_TRUE(f.ReadString(line));
  EXPECT_EQ(CString(L"bc"), line);
  EXPECT_EQ(4u, f.Seek(4, CFile::end));
  ASSERT_TRUE(f.ReadString(line));
  EXPECT_EQ(CString(L"def"), line);
  EXPECT_EQ(0u, f.Seek(-100, CFile::current));
  ASSERT_TRUE(f.ReadString(line));
  EXPECT_EQ(CString(L"abc"), line);
}

TEST_F(TextFileTest, SaveWritesMarksAndLineEnds) {
  struct Case {
    int encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {CTextFile::BE16, std::string("\xFE\xFF\0a\0\r\0\n\0b", 10)},
      {CTextFile::LE16, std::string("\xFF\xFE"
                                    "a\0\r\0\n\0b\0",
                                    10)},
      {CTextFile::UTF8,
       "\xEF\xBB\xBF"
       "a\r\nb"},
      {CTextFile::ANSI, "a\r\nb"},
      {CTextFile::ASCII, "a\r\nb"},
  };
  for (const Case& c : cases) {
    {
      CTextFile f;
      ASSERT_TRUE(f.Save(Write("w.txt", ""), c.encoding));
      f.WriteString(L"a\nb");
    }
    EXPECT_EQ(c.bytes, Read("w.txt")) << c.encoding;
  }
  CTextFile f;
  ASSERT_TRUE(f.Save(Write("u.txt", ""), CTextFile::LE16));
  f.WriteString(L"\U0001F600");
  f.Close();
  EXPECT_EQ(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), Read("u.txt"));
  CWebTextFile web;
  EXPECT_FALSE(web.Save(Write("v.txt", ""), CTextFile::UTF8));
}

TEST(TextConversions, Utf8CheckAndByteStrings) {
  EXPECT_TRUE(IsValidUtf8("\xC3\xA9", 2));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80", 3));
  EXPECT_FALSE(IsValidUtf8("\xC3\xA9", 1));
  EXPECT_FALSE(IsValidUtf8("\xFF", 1));
  EXPECT_TRUE(IsValidUtf8("\xC0\x80", 2));  // overlong forms pass
  EXPECT_EQ(CStringA("\xC3\xA9"), WideToUtf8(L"\u00E9"));
  EXPECT_EQ(CString(L"\u00E9\u00FF"), ByteStringToWide("\xE9\xFF"));
  EXPECT_EQ(CStringA("\xE9"
                     "A"),
            WideToByteString(L"\u01E9\u0041"));
}

}  // namespace
