#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mfc/afxmemfile.h"

namespace {

// Exposes the buffer's size, which only the grow steps decide.
class ProbedMemFile : public CMemFile {
 public:
  using CMemFile::CMemFile;
  SIZE_T BufferSize() const { return m_nBufferSize; }
};

std::string ReadAll(CMemFile& f) {
  f.SeekToBegin();
  std::string s(static_cast<size_t>(f.GetLength()), '\0');
  EXPECT_EQ(s.size(), f.Read(s.data(), static_cast<UINT>(s.size() + 10)));
  return s;
}

}  // namespace

TEST(MemFile, WritesGrowTheBufferInWholeSteps) {
  ProbedMemFile f(100);
  EXPECT_EQ(0u, f.BufferSize());
  f.Write("hello", 5);
  EXPECT_EQ(100u, f.BufferSize());
  const std::string big(250, 'x');
  f.Write(big.data(), static_cast<UINT>(big.size()));
  EXPECT_EQ(300u, f.BufferSize());
  EXPECT_EQ(255u, f.GetLength());
  EXPECT_EQ(255u, f.GetPosition());
  EXPECT_EQ("hello" + big, ReadAll(f));
  // Reading at the end gives nothing; a read is cut at the end.
  char buf[8];
  EXPECT_EQ(0u, f.Read(buf, sizeof(buf)));
  f.Seek(-3, CFile::end);
  EXPECT_EQ(3u, f.Read(buf, sizeof(buf)));
}

TEST(MemFile, SeekAndSetLength) {
  CMemFile f(16);
  f.Write("abcdef", 6);
  EXPECT_EQ(2u, f.Seek(2, CFile::begin));
  EXPECT_EQ(4u, f.Seek(2, CFile::current));
  EXPECT_EQ(5u, f.Seek(-1, CFile::end));
  // Writing past the end leaves zeros in the gap.
  EXPECT_EQ(10u, f.Seek(10, CFile::begin));
  f.Write("Z", 1);
  EXPECT_EQ(std::string("abcdef\0\0\0\0Z", 11), ReadAll(f));
  // Before the start: badSeek, position kept.
  f.Seek(3, CFile::begin);
  try {
    f.Seek(-4, CFile::current);
    ADD_FAILURE() << "no exception";
  } catch (CFileException* e) {
    EXPECT_EQ(CFileException::badSeek, e->m_cause);
    e->Delete();
  }
  EXPECT_EQ(3u, f.GetPosition());
  // Shrinking pulls the position in; growing again reads zeros, not old bytes.
  f.Seek(0, CFile::end);
  f.SetLength(2);
  EXPECT_EQ(2u, f.GetPosition());
  f.SetLength(5);
  EXPECT_EQ(std::string("ab\0\0\0", 5), ReadAll(f));
  f.SetLength(40);
  EXPECT_EQ(40u, f.GetLength());
}

TEST(MemFile, AttachedBuffers) {
  // Fixed: the caller's bytes are the file and it cannot grow.
  BYTE fixed[4] = {1, 2, 3, 4};
  {
    CMemFile f(fixed, sizeof(fixed));
    EXPECT_EQ(4u, f.GetLength());
    f.Seek(2, CFile::begin);
    f.Write("\x09", 1);
    EXPECT_EQ(9, fixed[2]);
    f.Seek(0, CFile::end);
    try {
      f.Write("x", 1);
      ADD_FAILURE() << "no exception";
    } catch (CMemoryException* e) {
      e->Delete();
    }
    EXPECT_EQ(fixed, f.Detach());
  }
  // Growing: starts empty over a malloc'ed buffer it then owns.
  auto* owned = static_cast<BYTE*>(std::malloc(8));
  CMemFile g(owned, 8, 8);
  EXPECT_EQ(0u, g.GetLength());
  const std::string text = "more than eight bytes";
  g.Write(text.data(), static_cast<UINT>(text.size()));
  EXPECT_EQ(text, ReadAll(g));
  BYTE* out = g.Detach();
  EXPECT_EQ(0u, g.GetLength());
  EXPECT_EQ(0, std::memcmp(out, text.data(), text.size()));
  std::free(out);
}
