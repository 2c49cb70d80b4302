/*
 * Drives the bit writer over an in-memory stream and compares the bytes that land there. Bits
 * collect in the writer until eight make a byte, so a test has to flush, write whole bytes or
 * release the writer before the tail shows up in the stream. The last test limits how much the
 * stream takes and checks how a failed write comes back.
 */
#include <gtest/gtest.h>

#include "filters/internal/muxer/BitStream.h"
#include "filters/internal/testing/MemoryStream.h"

namespace {

using qmvtest::CMemoryIStream;

struct Writer {
  explicit Writer(bool throwOnError = false) {
    stream.Attach(new CMemoryIStream);
    bits = new CBitStream(stream, throwOnError);
    bits->NonDelegatingAddRef();
  }
  ~Writer() { Release(); }
  // A test may release early to see the final bits land; clearing the pointer keeps the destructor
  // from releasing a second time.
  void Release() {
    if (bits) bits->NonDelegatingRelease();
    bits = nullptr;
  }
  CComPtr<CMemoryIStream> stream;
  CBitStream* bits = nullptr;
};

TEST(BitStream, BitsGoOutMostSignificantFirstAndPendingBitsAreFlushedAsHighBits) {
  Writer w;
  w.bits->WriteBits(0x5, 3);       // 101
  w.bits->WriteBits(0x1F, 5);      // 11111 -> A5... 101 11111 = 0xBF
  w.bits->WriteBits(0x123, 12);    // 0001 0010 0011 -> 0x12, then 0011 pending
  EXPECT_EQ(2u, w.bits->GetPosition());  // pending bits are not counted
  w.bits->FlushBits();                   // 0011 0000
  w.bits->WriteBits(0, 0);
  // 64 bits: the high 8 first, then the low 56.
  w.bits->WriteBits(0x0102030405060708ull, 64);
  w.bits->WriteBits(0x1, 1);
  w.Release();  // the destructor writes the last pending bit
  std::vector<BYTE> expected = {0xBF, 0x12, 0x30, 1, 2, 3, 4, 5, 6, 7, 8, 0x80};
  EXPECT_EQ(expected, w.stream->Bytes());
}

TEST(BitStream, BytesTextAndSeeking) {
  Writer w;
  w.bits->WriteBits(0x3, 2);
  w.bits->WriteBytes("ab", 2);  // flushes the pending bits first
  w.bits->WriteBytes("zz", 0);
  w.bits->WriteText("x\r\ny\nz", true);
  w.bits->WriteText("\n", false);
  EXPECT_EQ(1u, w.bits->SeekTo(1));
  w.bits->WriteBytes("A", 1);
  std::string written(reinterpret_cast<const char*>(w.stream->Bytes().data()), w.stream->Bytes().size());
  // The literal is split after C0 because A and b are hex digits and would be read as part of the
  // escape. The two bits 11 became 0xC0, and only the lone line feed of the first text gained a
  // carriage return.
  EXPECT_EQ(std::string("\xC0" "Ab" "x\r\ny\r\nz\n"), written);
}

TEST(BitStream, StreamFailuresAreRaisedWhenAsked) {
  Writer quiet(false);
  quiet.stream->failBeyond = 2;
  EXPECT_EQ(STG_E_MEDIUMFULL, quiet.bits->WriteBytes("abc", 3));

  Writer loud(true);
  loud.stream->failBeyond = 2;
  EXPECT_NO_THROW(loud.bits->WriteBytes("ab", 2));
  bool raised = false;
  try {
    loud.bits->WriteBytes("c", 1);
  } catch (HRESULT hr) {
    raised = true;
    EXPECT_EQ(STG_E_MEDIUMFULL, hr);
  }
  EXPECT_TRUE(raised);
  raised = false;
  try {
    loud.bits->WriteBits(0xFF, 8);
  } catch (HRESULT hr) {
    raised = true;
    EXPECT_EQ(E_FAIL, hr);  // a single byte of bits
  }
  EXPECT_TRUE(raised);
}

}  // namespace
