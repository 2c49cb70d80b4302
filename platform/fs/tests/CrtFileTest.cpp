/*
 * Checks wide-path file streams by comparing two views of the same data: what a program writes or
 * reads through the stream, and the raw bytes on disk. Most tests prepare or inspect a file with
 * WriteBytes and ReadBytes, which bypass the stream under test, so newline translation, encoding
 * marks and truncation show up as byte differences. A stream is closed before its file's bytes are
 * compared, because buffered output may not have reached the disk earlier. Tables of cases cover
 * encodings and sharing flags, and the error tests look at errno as well as the null result.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cwchar>

#include "platform/fs/crt_file.h"
#include "platform/fs/tests/FsTestSupport.h"

namespace {

using fstest::ReadBytes;
using fstest::Win;
using fstest::WriteBytes;

// Builds the string one value at a time, so zero bytes, which UTF-16 text is full of, are kept. A
// plain literal turned into a std::string would end at its first zero.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Reads a whole wide stream with fgetws.
std::wstring ReadWide(FILE* f) {
  std::wstring all;
  // fgetws stores at most 255 characters plus the terminator and stops after a newline. A longer
  // line therefore arrives in pieces, which the loop joins again.
  wchar_t line[256];
  while (fgetws(line, 256, f)) all += line;
  return all;
}

TEST(CrtText, NewlinesBecomeCrLfOnDiskAndBack) {
  auto dir = fstest::TestDir();
  auto path = Win(dir / "t.txt");
  FILE* f = _wfopen(path.c_str(), L"wt");
  ASSERT_NE(f, nullptr);
  fputs("one\ntwo\n", f);
  fprintf(f, "%d\n", 3);
  fflush(f);
  // The position counts bytes on disk, not characters written: "one\r\n" and "two\r\n" take 5 each
  // and "3\r\n" takes 3.
  EXPECT_EQ(ftell(f), 13);
  fclose(f);
  EXPECT_EQ(ReadBytes(dir / "t.txt"), "one\r\ntwo\r\n3\r\n");

  f = _wfopen(path.c_str(), L"r");  // text is the default
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  // Each CRLF comes back as one character, so the 13 bytes give 4 + 4 + 2 = 10. The zeroed buffer
  // supplies the terminator that the string comparison needs.
  EXPECT_EQ(fread(buf, 1, sizeof(buf), f), 10u);
  EXPECT_STREQ(buf, "one\ntwo\n3\n");
  fclose(f);

  f = _wfopen(path.c_str(), L"rb");
  ASSERT_NE(f, nullptr);
  std::fill(std::begin(buf), std::end(buf), 0);
  EXPECT_EQ(fread(buf, 1, sizeof(buf), f), 13u);
  fclose(f);

  // A lone CR stays, and Ctrl+Z ends the text.
  WriteBytes(dir / "z.txt", std::string("a\rb\r\nc\x1A" "after", 11));
  f = _wfopen(Win(dir / "z.txt").c_str(), L"rt");
  ASSERT_NE(f, nullptr);
  std::fill(std::begin(buf), std::end(buf), 0);
  // The five characters are a, CR, b, LF and c. Only the CR directly before an LF was dropped, and
  // nothing from 0x1A onwards is delivered.
  EXPECT_EQ(fread(buf, 1, sizeof(buf), f), 5u);
  EXPECT_EQ(std::string(buf), "a\rb\nc");
  fclose(f);
}

TEST(CrtText, AppendAddsAtTheEnd) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "log.txt", "first\r\n");
  FILE* f = _wfopen(Win(dir / "log.txt").c_str(), L"at");
  ASSERT_NE(f, nullptr);
  // Seeking to the start must not matter: in append mode a write goes to the end of the file, so
  // "first" stays intact.
  fseek(f, 0, SEEK_SET);
  fputs("second\n", f);
  fclose(f);
  EXPECT_EQ(ReadBytes(dir / "log.txt"), "first\r\nsecond\r\n");
}

// A mode string and the exact bytes that the shared sample text must produce with it.
struct WriteCase {
  const wchar_t* mode;
  std::string disk;
};

TEST(CrtCcs, WritesTheMarkAndTheEncoding) {
  // The sample mixes one-unit characters with U+1F3B5, which needs a surrogate pair in UTF-16:
  // D83C DFB5, stored low byte first as 3C D8 B5 DF. In UTF-8 it takes the four bytes F0 9F 8E B5.
  // The modes also vary the space after the comma and the letter case of the encoding name.
  const WriteCase cases[] = {
      {L"w,ccs=UNICODE", Bytes({0xFF, 0xFE, 'h', 0, 0xE9, 0, '\r', 0, '\n', 0, 0x6B, 0x26, 0x3C, 0xD8, 0xB5, 0xDF})},
      {L"wt, ccs=UTF-16LE", Bytes({0xFF, 0xFE, 'h', 0, 0xE9, 0, '\r', 0, '\n', 0, 0x6B, 0x26, 0x3C, 0xD8, 0xB5, 0xDF})},
      {L"w,ccs=utf-8", "\xEF\xBB\xBF" "h\xC3\xA9\r\n\xE2\x99\xAB\xF0\x9F\x8E\xB5"},
  };
  auto dir = fstest::TestDir();
  for (const auto& c : cases) {
    auto path = dir / "w.txt";
    FILE* f = _wfopen(Win(path).c_str(), c.mode);
    ASSERT_NE(f, nullptr) << c.mode;
    EXPECT_GE(fputws(L"h\u00e9\n\u266b\U0001F3B5", f), 0) << c.mode;
    fclose(f);
    EXPECT_EQ(ReadBytes(path), c.disk) << c.mode;

    // Reading back with any ccs follows the mark.
    f = _wfopen(Win(path).c_str(), L"r,ccs=UNICODE");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadWide(f), L"h\u00e9\n\u266b\U0001F3B5") << c.mode;
    fclose(f);
  }
}

// The name serves both as the file name and as the label in failure messages, so it must be unique
// and valid in a path.
struct ReadCase {
  const char* name;
  std::string disk;
  const wchar_t* mode;
  std::wstring text;
};

TEST(CrtCcs, ReadingDetectsTheMark) {
  // A mark on disk wins over the encoding in the mode. Without a mark, ccs=UNICODE takes bytes as
  // eight-bit text, so 0xE9 becomes U+00E9, while the UTF-8 and UTF-16LE modes decode as they say.
  // An invalid UTF-8 byte turns into U+FFFD and reading goes on with the next byte. The split
  // literals keep a following letter from being read as part of the hex escape.
  const ReadCase cases[] = {
      {"utf8-bom", "\xEF\xBB\xBF" "caf\xC3\xA9\r\nx", L"r,ccs=UNICODE", L"caf\u00e9\nx"},
      {"utf16-bom", Bytes({0xFF, 0xFE, 'o', 0, 'k', 0, '\r', 0, '\n', 0}), L"r,ccs=UTF-8", L"ok\n"},
      {"eight-bit", "caf\xE9\r\n", L"r,ccs=UNICODE", L"caf\u00e9\n"},
      {"utf8-no-bom", "caf\xC3\xA9", L"r,ccs=UTF-8", L"caf\u00e9"},
      {"utf16-no-bom", Bytes({'o', 0, 'k', 0}), L"rt,ccs=UTF-16LE", L"ok"},
      {"bad-utf8", "a\xFF" "b", L"r,ccs=UTF-8", L"a\ufffd" L"b"},
  };
  auto dir = fstest::TestDir();
  for (const auto& c : cases) {
    auto path = dir / c.name;
    WriteBytes(path, c.disk);
    FILE* f = _wfopen(Win(path).c_str(), c.mode);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(ReadWide(f), c.text) << c.name;
    // Rewinding starts again after the mark.
    rewind(f);
    // ReadWide has run to the end of the file, so this also needs rewind to clear the end-of-file
    // state. Getting the mark back as a character would fail here.
    EXPECT_EQ(fgetwc(f), static_cast<wint_t>(c.text[0])) << c.name;
    fclose(f);
  }
}

TEST(CrtCcs, AppendingKeepsOneMark) {
  auto dir = fstest::TestDir();
  auto path = Win(dir / "a.txt");
  // The first pass creates the file and writes the mark; the second finds a file that has one and
  // must add only its line.
  for (const wchar_t* line : {L"x\n", L"y\n"}) {
    FILE* f = _wfopen(path.c_str(), L"a,ccs=UNICODE");
    ASSERT_NE(f, nullptr);
    fputws(line, f);
    fclose(f);
  }
  EXPECT_EQ(ReadBytes(dir / "a.txt"), Bytes({0xFF, 0xFE, 'x', 0, '\r', 0, '\n', 0, 'y', 0, '\r', 0, '\n', 0}));
  // An existing UTF-8 file stays UTF-8 when appended to through ccs=UNICODE.
  WriteBytes(dir / "u8.txt", "\xEF\xBB\xBF" "a");
  FILE* f = _wfopen(Win(dir / "u8.txt").c_str(), L"a,ccs=UNICODE");
  ASSERT_NE(f, nullptr);
  fputws(L"\u00e9", f);
  fclose(f);
  EXPECT_EQ(ReadBytes(dir / "u8.txt"), "\xEF\xBB\xBF" "a\xC3\xA9");
}

TEST(CrtModes, BadModesAndMissingFiles) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "f", "data");
  auto path = Win(dir / "f");
  // The list covers an empty mode, an unknown letter, contradictory or repeated letters, an
  // encoding on a binary stream, an unknown encoding, and x without w.
  for (const wchar_t* mode : {L"", L"z", L"rw", L"r++", L"rbt", L"rb,ccs=UTF-8", L"w,ccs=LATIN1", L"rx"}) {
    errno = 0;
    EXPECT_EQ(_wfopen(path.c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EINVAL) << mode;
  }
  // "w,ccs=LATIN1" starts like a truncating mode, so the mode has to be rejected before the file
  // is touched.
  EXPECT_EQ(ReadBytes(dir / "f"), "data");
  errno = 0;
  EXPECT_EQ(_wfopen(Win(dir / "missing").c_str(), L"r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_wfopen(path.c_str(), L"wx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  FILE* f = nullptr;
  EXPECT_EQ(_wfopen_s(&f, Win(dir / "missing").c_str(), L"rb"), ENOENT);
  EXPECT_EQ(f, nullptr);
  // With no place to store the stream, the call reports the error through its return value.
  EXPECT_EQ(_wfopen_s(nullptr, path.c_str(), L"rb"), EINVAL);
}

TEST(CrtModes, BinaryStreamsAreUntouchedAndSeekable) {
  auto dir = fstest::TestDir();
  auto path = Win(dir / "b.bin");
  FILE* f = _wfopen(path.c_str(), L"w+b");
  ASSERT_NE(f, nullptr);
  fwrite("a\nb\r\n", 1, 5, f);
  // An update stream needs a seek or flush between writing and reading. Offset 1 is the bare LF,
  // which must come back as it is and move the position to 2.
  fseek(f, 1, SEEK_SET);
  EXPECT_EQ(fgetc(f), '\n');
  EXPECT_EQ(ftell(f), 2);
  fclose(f);
  EXPECT_EQ(ReadBytes(dir / "b.bin"), "a\nb\r\n");
  // The D flag ties the file's life to the stream: it exists while the stream is open and is gone
  // after fclose.
  f = _wfopen(Win(dir / "gone.tmp").c_str(), L"wbD");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir / "gone.tmp"));
  fclose(f);
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.tmp"));
}

struct ShareFlagCase {
  int holderFlag;
  const wchar_t* holderMode;
  const wchar_t* laterMode;
  bool laterOpens;
};

TEST(CrtShare, FlagsExcludeLaterOpens) {
  // Denying writes still lets a second reader in but refuses r+b and wb. Denying reads refuses rb
  // yet accepts ab, which only writes.
  const ShareFlagCase cases[] = {
      {_SH_DENYNO, L"rb", L"r+b", true},
      {_SH_DENYWR, L"rb", L"rb", true},
      {_SH_DENYWR, L"rb", L"r+b", false},
      {_SH_DENYWR, L"rb", L"wb", false},
      {_SH_DENYRD, L"r+b", L"rb", false},
      {_SH_DENYRD, L"r+b", L"ab", true},
      {_SH_DENYRW, L"r+b", L"rb", false},
  };
  auto dir = fstest::TestDir();
  auto path = Win(dir / "s.bin");
  for (const auto& c : cases) {
    WriteBytes(dir / "s.bin", "kept");
    FILE* holder = _wfsopen(path.c_str(), c.holderMode, c.holderFlag);
    ASSERT_NE(holder, nullptr);
    errno = 0;
    // The later open denies nothing itself, so a refusal can only come from the holder's flag.
    FILE* later = _wfsopen(path.c_str(), c.laterMode, _SH_DENYNO);
    EXPECT_EQ(later != nullptr, c.laterOpens) << c.holderFlag << " " << c.laterMode;
    if (later) {
      fclose(later);
    } else {
      EXPECT_EQ(errno, EACCES);
    }
    fclose(holder);
    if (!c.laterOpens) {
      // This matters most for the refused "wb": the sharing check must come before truncation.
      EXPECT_EQ(ReadBytes(dir / "s.bin"), "kept");
    }
  }
  // _wfopen_s writers share with nobody.
  FILE* secure = nullptr;
  ASSERT_EQ(_wfopen_s(&secure, path.c_str(), L"ab"), 0);
  EXPECT_EQ(_wfopen(path.c_str(), L"rb"), nullptr);
  fclose(secure);
  // Opening works once the writer is closed, which shows that the refusal above came from the open
  // stream and not from the file.
  FILE* after = _wfopen(path.c_str(), L"rb");
  EXPECT_NE(after, nullptr);
  if (after) fclose(after);
}

}  // namespace

namespace {

TEST(CrtCcs, FormattedWideOutputUsesWindowsRules) {
  auto dir = fstest::TestDir();
  FILE* f = _wfopen(Win(dir / "p.txt").c_str(), L"w,ccs=UTF-8");
  ASSERT_NE(f, nullptr);
  // In these wide formats %s takes a wide string. The result counts characters before translation:
  // 6 for the word, 1 for "=", 2 for "42" and 1 for the newline, although the newline becomes two
  // bytes and U+00FC two more on disk.
  EXPECT_EQ(fwprintf(f, L"%s=%d\n", L"vol\u00fcme", 42), 10);
  EXPECT_EQ(fputwc(L'\u266b', f), static_cast<wint_t>(L'\u266b'));
  fclose(f);
  EXPECT_EQ(ReadBytes(dir / "p.txt"), "\xEF\xBB\xBF" "vol\xC3\xBCme=42\r\n\xE2\x99\xAB");
  f = _wfopen(Win(dir / "p.txt").c_str(), L"r,ccs=UTF-8");
  ASSERT_NE(f, nullptr);
  wint_t first = fgetwc(f);
  EXPECT_EQ(first, static_cast<wint_t>(L'v'));
  // The character pushed back differs from the one read, so the next read must return it from the
  // stream's own state, and the one after continues with the file's "o".
  EXPECT_EQ(ungetwc(L'\u00e9', f), static_cast<wint_t>(L'\u00e9'));
  EXPECT_EQ(fgetwc(f), static_cast<wint_t>(L'\u00e9'));
  EXPECT_EQ(fgetwc(f), static_cast<wint_t>(L'o'));
  fclose(f);
}

}  // namespace

namespace {

// Streams that are not ours keep the C library's own wide functions.
TEST(CrtCcs, OtherStreamsKeepTheirWideFunctions) {
  FILE* plain = std::tmpfile();
  ASSERT_NE(plain, nullptr);
  // Orientation is fixed by the first operation on a stream, so it is set to wide before any
  // output.
  EXPECT_GT(fwide(plain, 1), 0);
  EXPECT_GE(fputws(L"abc\n", plain), 0);
  EXPECT_EQ(fputwc(L'd', plain), static_cast<wint_t>(L'd'));
  rewind(plain);
  wchar_t line[16];
  ASSERT_NE(fgetws(line, 16, plain), nullptr);
  EXPECT_EQ(std::wstring(line), L"abc\n");
  EXPECT_EQ(fgetwc(plain), static_cast<wint_t>(L'd'));
  EXPECT_EQ(fgetwc(plain), WEOF);
  fclose(plain);
}

}  // namespace

namespace {

// Long files cross the stream's read-ahead many times; no CRLF pair or
// UTF-16 unit may be split or lost at a boundary.
TEST(CrtText, LongFilesReadBackWhole) {
  auto dir = fstest::TestDir();
  std::string narrowDisk, narrowText;
  std::wstring wideText;
  // Each line carries its own number, so a lost, repeated or swapped piece changes the text.
  for (int i = 0; i < 40000; ++i) {
    std::string line = "line " + std::to_string(i);
    narrowDisk += line + "\r\n";
    narrowText += line + "\n";
    wideText += std::wstring(line.begin(), line.end()) + L"\u00e9\n";
  }
  WriteBytes(dir / "n.txt", narrowDisk);
  FILE* f = _wfopen(Win(dir / "n.txt").c_str(), L"rt");
  ASSERT_NE(f, nullptr);
  std::string read;
  // The odd chunk size makes the ends of the reads drift against power-of-two blocks and line
  // ends.
  char chunk[4093];
  while (size_t n = fread(chunk, 1, sizeof(chunk), f)) read.append(chunk, n);
  fclose(f);
  EXPECT_EQ(read, narrowText);

  f = _wfopen(Win(dir / "w.txt").c_str(), L"wt,ccs=UNICODE");
  ASSERT_NE(f, nullptr);
  fputws(wideText.c_str(), f);
  fclose(f);
  EXPECT_EQ(std::filesystem::file_size(dir / "w.txt"), 2 + 2 * (wideText.size() + 40000));
  f = _wfopen(Win(dir / "w.txt").c_str(), L"rt,ccs=UNICODE");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadWide(f), wideText);
  fclose(f);
}

}  // namespace
