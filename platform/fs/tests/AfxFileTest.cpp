/*
 * Tests CFile and CStdioFile against files in a fresh folder. Results are checked twice where it
 * matters, through the class and through the bytes on disk. Failures are checked in both forms, as
 * a FALSE from Open with a filled CFileException and as an exception thrown by pointer, which the
 * handler must free with Delete.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fs/afxfile.h"
#include "platform/fs/tests/FsTestSupport.h"

namespace {

using fstest::ReadBytes;
using fstest::Win;
using fstest::WriteBytes;

TEST(CFileTest, FlagValuesAreMfcs) {
  // The flags are combined with OR and callers may store the numbers, so the tests fix the values:
  // 0x02 with 0x40 gives 0x42, and 0x1000 with 0x2000 gives 0x3000.
  EXPECT_EQ(CFile::modeReadWrite | CFile::shareDenyNone, 0x42u);
  EXPECT_EQ(CFile::modeCreate | CFile::modeNoTruncate, 0x3000u);
  EXPECT_EQ(CFile::typeBinary, 0x8000u);
  EXPECT_EQ(CFile::osSequentialScan, 0x80000u);
  EXPECT_EQ(CFile::shareExclusive, 0x10u);
  EXPECT_EQ(CFile::shareDenyWrite, 0x20u);
}

TEST(CFileTest, WriteSeekReadAndLength) {
  auto dir = fstest::TestDir();
  auto path = Win(dir / "data.bin");
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary));
  EXPECT_EQ(file.GetFilePath(), CString(path.c_str()));
  EXPECT_EQ(file.GetFileName(), CString(L"data.bin"));
  file.Write("hello world", 11);
  EXPECT_EQ(file.GetPosition(), 11u);
  EXPECT_EQ(file.GetLength(), 11u);
  // Five bytes back from the end at 11 is position 6, where "world" starts.
  EXPECT_EQ(file.Seek(-5, CFile::end), 6u);
  char buf[16] = {};
  // The buffer asks for 16 bytes but 5 are left; a short count is how the end of the file shows,
  // not an exception. The zeroed buffer ends the string compared next.
  EXPECT_EQ(file.Read(buf, sizeof(buf)), 5u);
  EXPECT_EQ(std::string(buf), "world");
  file.SeekToBegin();
  EXPECT_EQ(file.Read(buf, 5), 5u);
  EXPECT_EQ(file.SeekToEnd(), 11u);
  file.SetLength(5);
  EXPECT_EQ(file.GetLength(), 5u);
  // Cutting the file to 5 bytes leaves the position at 11, now past the end.
  EXPECT_EQ(file.GetPosition(), 11u);
  file.Flush();
  file.Close();
  EXPECT_EQ(file.m_hFile, CFile::hFileNull);
  // Read only after Close, so that the test sees what reached the file.
  EXPECT_EQ(ReadBytes(dir / "data.bin"), "hello");

  // modeNoTruncate keeps the contents; plain modeCreate empties the file.
  {
    // This block must come before the next one, which empties the file whose five bytes are
    // counted here.
    CFile keep(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
    EXPECT_EQ(keep.GetLength(), 5u);
  }
  {
    CFile truncate(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(truncate.GetLength(), 0u);
  }
}

// One row of the failure table: the file to open, the flags, and the cause and system error
// expected from both ways of opening.
struct OpenFailure {
  const char* name;
  UINT flags;
  int cause;
  LONG osError;
};

TEST(CFileTest, FailuresReportCauseAndOsError) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "held.bin", "x");
  // Stays open for the whole test. It denies writing, so the third case fails although that open
  // itself denies nothing.
  CFile holder(Win(dir / "held.bin").c_str(), CFile::modeRead | CFile::shareDenyWrite);
  const OpenFailure cases[] = {
      {"missing.bin", CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
      {"no/such/folder.bin", CFile::modeRead, CFileException::badPath, ERROR_PATH_NOT_FOUND},
      {"held.bin", CFile::modeWrite | CFile::shareDenyNone, CFileException::sharingViolation, ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    // The first two rows differ in what is absent: the file alone gives fileNotFound, a folder on
    // the way to it gives badPath.
    auto path = Win(dir / c.name);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(path.c_str(), c.flags, &error)) << c.name;
    EXPECT_EQ(error.m_cause, c.cause) << c.name;
    EXPECT_EQ(error.m_lOsError, c.osError) << c.name;
    EXPECT_EQ(error.m_strFileName, CString(path.c_str())) << c.name;

    // The constructor has no error argument, so the same failure must arrive as an exception with
    // the same cause and error.
    bool thrown = false;
    try {
      CFile opened(path.c_str(), c.flags);
    } catch (CFileException* e) {
      thrown = true;
      EXPECT_EQ(e->m_cause, c.cause) << c.name;
      EXPECT_EQ(e->m_lOsError, c.osError) << c.name;
      e->Delete();
    }
    EXPECT_TRUE(thrown) << c.name;
  }
}

TEST(CFileTest, FileExceptionsAreFrameworkExceptionsWithAMessage) {
  auto dir = fstest::TestDir();
  auto path = Win(dir / "absent.bin");
  bool caught = false;
  try {
    CFile file(path.c_str(), CFile::modeRead);
  } catch (CException* e) {
    caught = true;
    // Caught through the base class, the exception must still know its own type at run time.
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CFileException)));
    wchar_t text[300];
    ASSERT_TRUE(e->GetErrorMessage(text, 300));
    EXPECT_EQ(std::wstring(text), path + L" was not found.");
    EXPECT_TRUE(e->m_bAutoDelete);
    e->Delete();
  }
  EXPECT_TRUE(caught);
  CFile file;
  EXPECT_TRUE(file.IsKindOf(RUNTIME_CLASS(CObject)));
}

TEST(CFileTest, ReadingAWriteOnlyFileThrows) {
  auto dir = fstest::TestDir();
  CFile file(Win(dir / "w.bin").c_str(), CFile::modeCreate | CFile::modeWrite);
  char c;
  // The value -1 is none of the causes expected here, so a call that fails to throw makes the
  // comparison fail.
  int cause = -1;
  try {
    file.Read(&c, 1);
  } catch (CFileException* e) {
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::accessDenied);
  try {
    // The variable still holds accessDenied from the read, so badSeek can only come from this seek
    // to a place before the start of the file.
    file.Seek(-1, CFile::begin);
  } catch (CFileException* e) {
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::badSeek);
}

TEST(CFileTest, StatusOfAFile) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "song.flac", "0123456789");
  // The first entry is the access time and the second the modification time. They differ so that a
  // mix-up of the two would show.
  struct timespec times[2] = {{1600000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "song.flac").c_str(), times, 0), 0);
  CFileStatus status;
  auto path = Win(dir / "song.flac");
  ASSERT_TRUE(CFile::GetStatus(path.c_str(), status));
  EXPECT_EQ(status.m_size, 10u);
  EXPECT_EQ(status.m_mtime.GetTime(), 1700000000);
  EXPECT_EQ(status.m_atime.GetTime(), 1600000000);
  EXPECT_EQ(status.m_attribute, CFile::archive);
  EXPECT_EQ(std::wstring(status.m_szFullName), path);
  EXPECT_FALSE(CFile::GetStatus(Win(dir / "absent").c_str(), status));

  CFile open(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
  CFileStatus fromHandle;
  // The same query on an open file, which takes its data from the handle instead of a path.
  ASSERT_TRUE(open.GetStatus(fromHandle));
  EXPECT_EQ(fromHandle.m_size, 10u);
}

TEST(CFileTest, RenameAndRemove) {
  auto dir = fstest::TestDir();
  WriteBytes(dir / "a", "x");
  CFile::Rename(Win(dir / "a").c_str(), Win(dir / "b").c_str());
  EXPECT_TRUE(std::filesystem::exists(dir / "b"));
  CFile::Remove(Win(dir / "b").c_str());
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  int cause = -1;
  try {
    // The file is gone by now, so this second removal has to throw.
    CFile::Remove(Win(dir / "b").c_str());
  } catch (CFileException* e) {
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::fileNotFound);
}

}  // namespace

namespace {

TEST(CStdioFileTest, TextModeLinesBytesAndPositions) {
  auto dir = fstest::TestDir();
  auto path = Win(dir / "lines.txt");
  {
    CStdioFile out;
    ASSERT_TRUE(out.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
    // Text mode turns each line feed into CR LF and writes each é as the single byte 0xE9, not as
    // UTF-8.
    out.WriteString(L"one\n\xE9t\xE9\nlast");
    out.Close();
  }
  EXPECT_EQ(ReadBytes(dir / "lines.txt"), std::string("one\r\n\xE9t\xE9\r\nlast"));

  // The length of 6 is given because the text holds a null, at which a plain C string would end.
  WriteBytes(dir / "nul.txt", std::string("a\0b\r\nc", 6));
  CStdioFile in;
  CFileException error;
  ASSERT_TRUE(in.Open(Win(dir / "nul.txt").c_str(), CFile::modeRead | CFile::shareDenyNone, &error));
  CString line;
  ASSERT_TRUE(in.ReadString(line));
  // ReadString must keep the embedded null, so the expected string is built with its length of 3.
  EXPECT_EQ(line, CString(std::wstring(L"a\0b", 3).c_str(), 3));
  ASSERT_TRUE(in.ReadString(line));
  EXPECT_EQ(line, CString(L"c"));
  // The last line had no line end and was still returned; only the call after it fails, and it
  // empties the string.
  EXPECT_FALSE(in.ReadString(line));
  EXPECT_TRUE(line.IsEmpty());
  in.Close();

  CStdioFile binary;
  ASSERT_TRUE(binary.Open(path.c_str(), CFile::modeRead | CFile::typeBinary));
  // Binary mode counts the bytes on disk: 5 for "one" with CR LF, 5 for the second line and 4 for
  // "last". Four back from the end is therefore position 10.
  EXPECT_EQ(binary.GetLength(), 14u);
  EXPECT_EQ(binary.Seek(-4, CFile::end), 10u);
  char tail[8] = {};
  EXPECT_EQ(binary.Read(tail, sizeof(tail)), 4u);
  EXPECT_EQ(std::string(tail), "last");
  EXPECT_EQ(binary.GetPosition(), 14u);

  CStdioFile missing;
  EXPECT_FALSE(missing.Open(Win(dir / "none.txt").c_str(), CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
}

}  // namespace
