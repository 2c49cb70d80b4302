/*
 * Exercises CBaseSplitterFile on bytes held in memory, so each expected value can be worked out
 * from the test data. MemoryReader stands where the pull source would: the file object gets its
 * length and bytes from it, and the reads it counts show when the cache had to be filled again.
 * The tests follow bit order, position, clamping, short reads and the failure codes of the
 * constructor.
 */
#include <gtest/gtest.h>

#include "filters/internal/splitter/BaseSplitterFile.h"
#include "platform/dshow/vfwmsgs.h"

namespace {

// An IAsyncReader over bytes in memory that counts its reads; with a total
// of 0 it plays a stream of unknown length.
class MemoryReader : public IAsyncReader {
 public:
  explicit MemoryReader(std::vector<BYTE> data, bool unknownLength = false)
      : m_data(std::move(data)), m_unknownLength(unknownLength) {}
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
  // Never deletes the object, so a reader can live on the test's stack; the count starts at 1 for
  // that owner.
  STDMETHODIMP_(ULONG) Release() override { return --m_ref; }
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG pos, LONG len, BYTE* buffer) override {
    ++reads;
    // All or nothing: a request that passes the end by one byte fails instead of coming back
    // short, so the caller has to clip its reads to the length.
    if (pos < 0 || pos + len > static_cast<LONGLONG>(m_data.size())) return E_FAIL;
    std::memcpy(buffer, m_data.data() + pos, static_cast<size_t>(len));
    return S_OK;
  }
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
    *total = m_unknownLength ? 0 : static_cast<LONGLONG>(m_data.size());
    *available = static_cast<LONGLONG>(m_data.size());
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }

  int reads = 0;

 private:
  std::vector<BYTE> m_data;
  bool m_unknownLength;
  ULONG m_ref = 1;
};

// Byte i holds i modulo 256, so the content tells the position: the byte at 99999 is 0x9F.
std::vector<BYTE> Counting(size_t n) {
  std::vector<BYTE> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<BYTE>(i);
  return data;
}

TEST(BaseSplitterFile, BitsComeOutMostSignificantFirstAcrossBytes) {
  MemoryReader reader({0xA5, 0x3C, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22});
  HRESULT hr = E_FAIL;
  CBaseSplitterFile file(&reader, hr);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(0x5u, file.ReadBits(3));   // 101
  EXPECT_EQ(0x2u, file.ReadBits(4));   // 0010
  EXPECT_EQ(0x9Eu, file.ReadBits(8));  // 1 + 0011110
  EXPECT_EQ(2, file.Position());       // the first byte none of whose bits was read
  file.AlignToByte();                  // drops the last bit of the second byte
  EXPECT_EQ(2, file.Position());
  EXPECT_EQ(0x0Fu, file.ReadBits(8));
  // A read of no bits yields 0 and moves nothing, so the next read starts at byte 3.
  EXPECT_EQ(0u, file.ReadBits(0));
  // Takes bytes 3 to 10 whole, which leaves the position at 11 and 3 of the 14 bytes unread.
  EXPECT_EQ(0xF0123456789ABCDEull, file.ReadBits(64));
  EXPECT_EQ(11, file.Position());
  EXPECT_EQ(3, file.Remaining());
}

TEST(BaseSplitterFile, SeeksAreClampedAndReadsReportTheEnd) {
  MemoryReader reader(Counting(100000));
  HRESULT hr = E_FAIL;
  CBaseSplitterFile file(&reader, hr);
  ASSERT_EQ(S_OK, hr);
  file.SeekTo(-5);
  EXPECT_EQ(0, file.Position());
  file.SeekTo(200000);
  EXPECT_EQ(100000, file.Position());

  file.SeekTo(10);
  file.ReadBits(3);
  // Three bits of byte 10 are used, so the position is already 11; aligning drops the other five
  // bits and the next byte read is number 11.
  EXPECT_EQ(11, file.Position());
  file.AlignToByte();
  EXPECT_EQ(11u, file.ReadBits(8));

  // Byte-at-a-time reading costs one read per 64 KiB.
  reader.reads = 0;
  file.SeekTo(0);
  for (int i = 0; i < 70000; ++i) ASSERT_EQ(static_cast<UINT64>(i & 0xFF), file.ReadBits(8));
  // The first fill covers bytes 0 to 65535, the second the remaining 4464 of the 70000.
  EXPECT_EQ(2, reader.reads);

  std::vector<BYTE> buffer(200);
  file.SeekTo(99900);
  // Only 100 bytes follow position 99900: they are still copied, and S_FALSE reports the short
  // count.
  EXPECT_EQ(S_FALSE, file.ReadBytes(buffer.data(), 200));
  EXPECT_EQ(static_cast<BYTE>(99999 & 0xFF), buffer[99]);
  EXPECT_EQ(0u, file.Remaining());

  // A read larger than the cache goes straight to the destination.
  std::vector<BYTE> big(70000);
  file.SeekTo(5);
  EXPECT_EQ(S_OK, file.ReadBytes(big.data(), 70000));
  EXPECT_EQ(static_cast<BYTE>((5 + 69999) & 0xFF), big[69999]);
}

TEST(BaseSplitterFile, AStreamOfUnknownLengthIsRefused) {
  MemoryReader reader(Counting(100), true);
  // Starts as success, so the failure code checked below must come from the constructor.
  HRESULT hr = S_OK;
  CBaseSplitterFile file(&reader, hr);
  EXPECT_EQ(E_FAIL, hr);
  HRESULT none = S_OK;
  CBaseSplitterFile noReader(nullptr, none);
  EXPECT_EQ(E_UNEXPECTED, none);
}

}  // namespace
