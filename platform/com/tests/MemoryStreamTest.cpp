// The stream on a global memory block, beyond what the conformance cases
// check on both implementations: the block's life, the 32-bit limits, bytes
// a gap leaves, copying onto itself and use from several threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/objidl.h"
#include "platform/process/globalmem.h"

namespace {

HRESULT SeekTo(IStream* stream, LONGLONG at) {
  return stream->Seek(LARGE_INTEGER{.QuadPart = at}, STREAM_SEEK_SET, nullptr);
}

HRESULT Resize(IStream* stream, ULONGLONG size) { return stream->SetSize(ULARGE_INTEGER{.QuadPart = size}); }

std::vector<BYTE> Contents(IStream* stream) {
  STATSTG stat{};
  EXPECT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
  std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  EXPECT_EQ(S_OK, SeekTo(stream, 0));
  ULONG got = 0;
  EXPECT_EQ(S_OK, stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got));
  EXPECT_EQ(bytes.size(), got);
  return bytes;
}

bool IsLiveBlock(HGLOBAL block) {
  SetLastError(NO_ERROR);
  return GlobalSize(block) != 0 || GetLastError() != ERROR_INVALID_HANDLE;
}

TEST(MemoryStream, TheBlockIsFreedWithTheLastCloneOnlyWhenAskedTo) {
  for (BOOL deleteOnRelease : {TRUE, FALSE}) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3);
    ASSERT_NE(nullptr, block);
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(block, deleteOnRelease, &stream));
    IStream* clone = nullptr;
    ASSERT_EQ(S_OK, stream->Clone(&clone));
    // Growing the stream may move the block to a new handle.
    ASSERT_EQ(S_OK, stream->Write("0123456789", 10, nullptr));
    ASSERT_EQ(S_OK, GetHGlobalFromStream(clone, &block));
    EXPECT_EQ(0u, stream->Release());
    EXPECT_TRUE(IsLiveBlock(block)) << deleteOnRelease;
    EXPECT_EQ(0u, clone->Release());
    EXPECT_EQ(!deleteOnRelease, IsLiveBlock(block)) << deleteOnRelease;
    if (!deleteOnRelease) {
      EXPECT_EQ(0, std::memcmp(GlobalLock(block), "0123456789", 10));
      GlobalUnlock(block);
      EXPECT_EQ(nullptr, GlobalFree(block));
    }
  }
}

TEST(MemoryStream, RefusesWhatItCannotHold) {
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ASSERT_EQ(S_OK, stream->Write("abc", 3, nullptr));
  struct Case {
    const char* name;
    LONGLONG at;     // where to write, or -1 to set the size instead
    ULONGLONG size;  // the size to set
    HRESULT expected;
  } cases[] = {
      {"size beyond 32 bits", -1, 0x100000000ull, STG_E_INVALIDFUNCTION},
      {"write ending beyond 32 bits", 0xFFFFFFFFll, 0, STG_E_MEDIUMFULL},
      {"write starting beyond 32 bits", 0x100000005ll, 0, STG_E_MEDIUMFULL},
  };
  for (const Case& c : cases) {
    ULONG written = 7;
    if (c.at < 0) {
      EXPECT_EQ(c.expected, Resize(stream, c.size)) << c.name;
    } else {
      ASSERT_EQ(S_OK, SeekTo(stream, c.at)) << c.name;
      EXPECT_EQ(c.expected, stream->Write("xy", 2, &written)) << c.name;
      EXPECT_EQ(0u, written) << c.name;
    }
    EXPECT_EQ((std::vector<BYTE>{'a', 'b', 'c'}), Contents(stream)) << c.name;
  }
  // A handle that names no block is refused rather than used.
  int notABlock = 0;
  IStream* none = nullptr;
  EXPECT_EQ(E_INVALIDARG, CreateStreamOnHGlobal(&notABlock, FALSE, &none));
  EXPECT_EQ(nullptr, none);
  HGLOBAL block = &notABlock;
  EXPECT_EQ(E_INVALIDARG, GetHGlobalFromStream(nullptr, &block));
  EXPECT_EQ(nullptr, block);
  EXPECT_EQ(E_INVALIDARG, GetHGlobalFromStream(stream, nullptr));
}

TEST(MemoryStream, GapsAndGrownBytesAreZero) {
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  // Leave stale bytes in the block beyond the stream's end first.
  ASSERT_EQ(S_OK, stream->Write("stale bytes", 11, nullptr));
  ASSERT_EQ(S_OK, Resize(stream, 2));
  ASSERT_EQ(S_OK, SeekTo(stream, 6));
  ASSERT_EQ(S_OK, stream->Write("!", 1, nullptr));
  EXPECT_EQ((std::vector<BYTE>{'s', 't', 0, 0, 0, 0, '!'}), Contents(stream));
  ASSERT_EQ(S_OK, Resize(stream, 9));
  EXPECT_EQ((std::vector<BYTE>{'s', 't', 0, 0, 0, 0, '!', 0, 0}), Contents(stream));
}

TEST(MemoryStream, CopiesOntoItsOwnEndThroughAClone) {
  // More than one piece of the copy, so that the copy reads and writes in turn.
  std::vector<BYTE> pattern(200000);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<BYTE>(i * 7 + i / 251);
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ASSERT_EQ(S_OK, stream->Write(pattern.data(), static_cast<ULONG>(pattern.size()), nullptr));
  CComPtr<IStream> end;
  ASSERT_EQ(S_OK, stream->Clone(&end));
  ASSERT_EQ(S_OK, SeekTo(stream, 0));
  ULARGE_INTEGER read{}, written{};
  ASSERT_EQ(S_OK, stream->CopyTo(end, ULARGE_INTEGER{.QuadPart = pattern.size()}, &read, &written));
  EXPECT_EQ(pattern.size(), read.QuadPart);
  EXPECT_EQ(pattern.size(), written.QuadPart);
  std::vector<BYTE> twice = pattern;
  twice.insert(twice.end(), pattern.begin(), pattern.end());
  EXPECT_EQ(twice, Contents(stream));
}

TEST(MemoryStream, ClonesWriteFromSeveralThreads) {
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  constexpr int kThreads = 4, kRecords = 2000;
  // Each thread writes its records in its own interleaved slots, growing the
  // shared block as it goes.
  std::vector<CComPtr<IStream>> clones(kThreads);
  for (auto& clone : clones) ASSERT_EQ(S_OK, stream->Clone(&clone));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRecords; ++r) {
        const DWORD record = static_cast<DWORD>(t * kRecords + r);
        SeekTo(clones[t], (static_cast<LONGLONG>(r) * kThreads + t) * 4);
        clones[t]->Write(&record, 4, nullptr);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::vector<BYTE> bytes = Contents(stream);
  ASSERT_EQ(static_cast<size_t>(kThreads * kRecords * 4), bytes.size());
  for (int r = 0; r < kRecords; ++r)
    for (int t = 0; t < kThreads; ++t) {
      DWORD record = 0;
      std::memcpy(&record, bytes.data() + (r * kThreads + t) * 4, 4);
      ASSERT_EQ(static_cast<DWORD>(t * kRecords + r), record) << "thread " << t << " record " << r;
    }
}

}  // namespace
