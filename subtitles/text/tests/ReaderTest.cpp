/*
 * Checks the text subtitle readers from the outside: which ones are tried for a file name, what
 * cues and properties a document has after opening, and what is left when opening fails. The file
 * tests write their input through the fixture and open it with CSimpleTextSubtitle, then compare
 * the entries as a list of cues. The fixture also installs a reporter that collects syntax errors
 * in a global list, emptied before each test, so a test can tell a reported error from a silent
 * one. Times are in units of 100 ns, written as milliseconds times kMs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/testing/MediaTimes.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

using qmv::testing::kMs;

struct Cue {
  STSTime start, end;
  std::wstring text;
  bool operator==(const Cue&) const = default;
};

std::vector<Cue> Cues(const CSimpleTextSubtitle& sts) {
  std::vector<Cue> cues;
  for (size_t i = 0; i < sts.GetCount(); ++i) cues.push_back({sts[i].start, sts[i].end, sts[i].text.GetString()});
  return cues;
}

// Global because Capture, a free function, has no fixture to write to.
std::vector<CString> g_messages;
void Capture(const CString& message) { g_messages.push_back(message); }

class Readers : public SubtitleFileTest {
 protected:
  void SetUp() override {
    SubtitleFileTest::SetUp();
    g_messages.clear();
    SetSubtitleSyntaxErrorReporter(Capture);
  }
  // The reporter is set for the whole program and would stay in place after the test, so it is
  // taken off before the base class cleans up.
  void TearDown() override {
    SetSubtitleSyntaxErrorReporter(nullptr);
    SubtitleFileTest::TearDown();
  }
};

TEST(ReaderOrder, ExtensionsChooseAndOrderTheReaders) {
  struct Case {
    const wchar_t* path;
    std::vector<int> order;
  };
  // The numbers stand for readers in the order they are tried. Some extensions only move their
  // reader to the front, as .sub does with 2, and the others follow in rising order; some allow
  // just the readers listed, as .xss does with 7. Case does not matter, and a dot in a folder
  // name, as in dir.ass, is not an extension.
  const Case cases[] = {
      {L"C:\\a\\b.vtt", {6, 0}},
      {L"b.srt", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {L"b.SRT", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {L"b.ass", {5, 0}},
      {L"b.ssa", {5, 0}},
      {L"b.xss", {7}},
      {L"b.sub", {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {L"b.txt", {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}},
      {L"b.rt", {9}},
      {L"b.smi", {10}},
      {L"b.usf", {11}},
      {L"b.srt.style", {5}},
      {L"zw12.tmp", {6, 5, 0, 1, 2, 3, 4, 7, 8, 9, 10, 11}},
      {L"dir.ass\\noext", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.order, OrderReadersByExtension(c.path)) << CStringA(c.path).GetString();
}

TEST_F(Readers, SubRipBlocksTimesAndMarkup) {
  // The byte order mark at the front makes the encoding UTF-8. The 2 right after Hello has no
  // empty line before it, so it belongs to the text of the first cue. Only the small <i> is
  // converted; <I> stays as written.
  const std::string srt =
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,500 --> 00:00:03,000\r\n<i>Hello</i>\r\n2\r\n\r\n"
      "2\r\n00:00:01.5 --> 00:00:02 X1:10\r\n<I>upper</I>\r\n\r\n42\r\n"
      "3\r\n01:02:03,004 --> 01:02:04,000\r\n\u00E9t\u00E9\r\n";
  CSimpleTextSubtitle sts;
  ASSERT_TRUE(sts.Open(Write("a.srt", srt), L"track"));
  EXPECT_EQ(TYPE_SRT, sts.subtitleType);
  EXPECT_EQ(CTextFile::UTF8, sts.encoding);
  EXPECT_EQ(CString(L"track"), sts.name);
  const std::vector<Cue> expected = {
      {1500 * kMs, 3000 * kMs, L"{\\i1}Hello{\\i}\\N2"},
      // "1.5" is 5 ms; a number after an empty line starts the next block.
      {1005 * kMs, 2000 * kMs, L"<I>upper</I>"},
      {(3723 * 1000 + 4) * kMs, 3724000 * kMs, L"\u00E9t\u00E9"},
  };
  EXPECT_EQ(expected, Cues(sts));
  EXPECT_TRUE(sts[0].isUnicode);
  // SubRip names no resolution, so the document has the default of 384 by 288.
  EXPECT_EQ(384, sts.playRes.cx);
  EXPECT_EQ(288, sts.storageRes.cy);
  EXPECT_NE(nullptr, sts.styles.Lookup(CString(L"Default")));
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(Readers, ASyntaxErrorAfterGoodCuesIsReportedAndEmptiesTheDocument) {
  const std::string srt =
      "1\n00:00:01,000 --> 00:00:02,000\none\n\n"
      "2\n00:00:03,000 --> 00:00:04,000\ntwo\n\n"
      "3\n00:00:05,000-->00:00:06,000\nthree\n";
  CSimpleTextSubtitle sts;
  EXPECT_FALSE(sts.Open(Write("b.srt", srt), L""));
  // The two good cues read before the error are dropped as well.
  EXPECT_EQ(0u, sts.GetCount());
  EXPECT_TRUE(sts.path.IsEmpty());
  ASSERT_EQ(1u, g_messages.size());
  EXPECT_EQ(CString(L"Unable to parse the subtitle file. Syntax error at line 10:\n\"00:00:05,000-->00:00:06,000\""),
            g_messages[0]);
}

// Without a reporter of the program's own, the user is told in the
// framework's message box (answered here by the answer script).
TEST_F(Readers, ASyntaxErrorIsShownInAMessageBoxByDefault) {
  // Takes off the reporter the fixture installed, so the error goes the default way; g_messages
  // must then stay empty.
  SetSubtitleSyntaxErrorReporter(nullptr);
  // The answers are logged here, and the log is read back after Open to see the text the box
  // showed. Both variables must be set before Open and are removed after it, so later tests do not
  // see them.
  const std::filesystem::path log = dir / "answers.log";
  ::setenv("QMV_ANSWERS", "messagebox text=\"Unable to parse the subtitle file.*\" -> ok", 1);
  ::setenv("QMV_ANSWERS_LOG", log.string().c_str(), 1);
  CSimpleTextSubtitle sts;
  EXPECT_FALSE(sts.Open(Write("d.srt", "1\n00:00:01,000 --> 00:00:02,000\none\n\n2\n00:00:03,000-->00:00:04\n"), L""));
  ::unsetenv("QMV_ANSWERS");
  ::unsetenv("QMV_ANSWERS_LOG");
  std::ifstream in(log);
  const std::string answers((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(answers.find("Unable to parse the subtitle file. Syntax error at line 6:"), std::string::npos) << answers;
  EXPECT_NE(answers.find("00:00:03,000-->00:00:04"), std::string::npos) << answers;
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(Readers, ByteCodedFilesKeepBytes) {
  CSimpleTextSubtitle sts;
  // E9 followed by a line feed is not valid UTF-8, so the file is read byte by byte and the entry
  // is not marked as Unicode. The stored text keeps the byte as a character of the same value;
  // GetEntryText gives the decoded text, where é has that same number.
  ASSERT_TRUE(sts.Open(Write("c.srt", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xE9\n"), L""));
  EXPECT_EQ(CTextFile::ASCII, sts.encoding);
  ASSERT_EQ(1u, sts.GetCount());
  EXPECT_FALSE(sts[0].isUnicode);
  EXPECT_EQ(CString(L"caf\xE9"), sts[0].text);
  EXPECT_EQ(CString(L"caf\u00E9"), sts.GetEntryText(0));
}

TEST_F(Readers, TimeLineFormats) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Cue> cues;
  };
  // The line in v.txt has only a start, and for its 20 characters the end is set 2 s later. In
  // s.sub the fraction is in hundredths, so 01.50 is 1500 ms. Both | and [br] become \N.
  const Case cases[] = {
      {"p.psb", "{0:00:01}{0:00:03}one|two\n", {{1000 * kMs, 3000 * kMs, L"one\\Ntwo"}}},
      {"v.txt", "0:00:05:twenty characters...\n", {{5000 * kMs, 7000 * kMs, L"twenty characters..."}}},
      {"s.sub",
       "[INFORMATION]\n[STYLE]bd,it[COLF]&HFFFFFF[FONT]Calibri\n00:00:01.50,00:00:02.00\nline[br]two\n",
       {{1500 * kMs, 2000 * kMs, L"{\\i1}line\\Ntwo"}}},
  };
  for (const Case& c : cases) {
    CSimpleTextSubtitle sts;
    ASSERT_TRUE(sts.Open(Write(c.name, c.bytes), L"")) << c.name;
    EXPECT_EQ(c.cues, Cues(sts)) << c.name;
  }
}

// Hours beyond any time the document can hold make the file unreadable
// rather than wrap round; minutes that overflow an int still give their exact
// (distant) time.
TEST_F(Readers, HugeTimesNeitherWrapNorOverflow) {
  // 2000000000 hours are 7.2e19 units of 100 ns, beyond the 9.2e18 a 64-bit time can hold. In
  // open.sub the start is already the largest number, so no end can come after it.
  const struct {
    const char* name;
    std::string bytes;
  } unreadable[] = {
      {"h.srt", "1\n2000000000:00:01,000 --> 00:00:02,000\none\n"},
      {"h.txt", "2000000000:00:05:one\n"},
      {"h.sub", "[INFORMATION]\n2000000000:00:01.50,00:00:02.00\nline\n"},
      {"open.sub", "{9223372036854775807}{}open-ended at the last frame\n"},
  };
  for (const auto& c : unreadable) {
    CSimpleTextSubtitle sts;
    EXPECT_FALSE(sts.Open(Write(c.name, c.bytes), L"")) << c.name;
    EXPECT_EQ(0u, sts.GetCount()) << c.name;
  }
  // 1.2e18 units, which fits in 64 bits, although the same minutes in seconds, 1.2e11, overflow an
  // int. The LL on the first factor makes the whole product 64-bit.
  constexpr STSTime kFar = 2000000000LL * 60 * 1000 * kMs;  // 2e9 minutes
  const struct {
    const char* name;
    std::string bytes;
    Cue cue;
  } distant[] = {
      {"m.srt", "1\n00:00:01,000 --> 00:2000000000:02,000\none\n", {1000 * kMs, kFar + 2000 * kMs, L"one"}},
      {"m.psb", "{0:00:01}{0:2000000000:03}one\n", {1000 * kMs, kFar + 3000 * kMs, L"one"}},
      {"m.sub", "[INFORMATION]\n00:00:01.50,00:2000000000:02.00\nline\n", {1500 * kMs, kFar + 2000 * kMs, L"line"}},
  };
  for (const auto& c : distant) {
    CSimpleTextSubtitle sts;
    ASSERT_TRUE(sts.Open(Write(c.name, c.bytes), L"")) << c.name;
    EXPECT_EQ(std::vector<Cue>{c.cue}, Cues(sts)) << c.name;
  }
}

TEST_F(Readers, OpenTextAndMemoryGoThroughTemporaryFiles) {
  CSimpleTextSubtitle sts;
  // The name is built from the language and the type, en and srt, and the path stays empty
  // although a file was opened on the way.
  ASSERT_TRUE(sts.OpenText(L"1\n00:00:01,000 --> 00:00:02,000\n\u4E00\n", L"Online", L"en", L"srt"));
  EXPECT_EQ(CString(L"en.srt"), sts.name);
  EXPECT_EQ(CString(L"English"), sts.languageName);
  EXPECT_EQ(CString(L"Online"), sts.provider);
  EXPECT_TRUE(sts.path.IsEmpty());
  ASSERT_EQ(1u, sts.GetCount());
  EXPECT_EQ(CString(L"\u4E00"), sts[0].text);

  // Text is the last field of the Format line, so the comma in "a, b" belongs to the text and does
  // not split it.
  const std::string ass =
      "[Script Info]\nScriptType: v4.00+\n[Events]\nFormat: Layer, Start, End, Style, Text\n"
      "Dialogue: 0,0:00:01.00,0:00:02.00,Default,a, b\n";
  CSimpleTextSubtitle memory;
  ASSERT_TRUE(memory.OpenFromMemory(reinterpret_cast<const BYTE*>(ass.data()), static_cast<int>(ass.size()), L"m"));
  ASSERT_EQ(1u, memory.GetCount());
  EXPECT_EQ(CString(L"a, b"), memory[0].text);
  EXPECT_EQ(TYPE_SSA, memory.subtitleType);
  // The length, 7, leaves out the terminating zero. No reader accepts these bytes, so opening
  // fails.
  EXPECT_FALSE(memory.OpenFromMemory(reinterpret_cast<const BYTE*>("nothing"), 7, L"m"));
}

}  // namespace
