/*
 * Pins down the exact bytes that the Matroska element classes write. Each test fills an element,
 * has it written to a memory stream and compares the result with bytes worked out by hand: ID,
 * then length, then payload. The shared helper also checks that the size an element announces is
 * the size it writes, which parent elements need for their own length fields.
 */
#include <gtest/gtest.h>

#include "filters/internal/matroska/MatroskaWriter.h"
#include "filters/internal/testing/MemoryStream.h"

namespace {

using namespace MatroskaWriter;

// GetSize(true) has to count ID and length as well as payload, since it is compared with
// everything written. An element without a value must announce 0 and write nothing.
std::vector<BYTE> Written(CID& element) {
  CComPtr<qmvtest::CMemoryIStream> stream;
  stream.Attach(new qmvtest::CMemoryIStream);
  EXPECT_EQ(S_OK, element.Write(stream));
  std::vector<BYTE> bytes = stream->Bytes();
  EXPECT_EQ(element.GetSize(true), bytes.size());
  return bytes;
}

using Bytes = std::vector<BYTE>;

TEST(MatroskaWriter, NumbersTakeTheirSmallestWidths) {
  CUInt unset(0xF7);
  EXPECT_EQ(Bytes{}, Written(unset));
  CUInt zero(0xF7);
  // Assigning 0 makes the element count as set, so it is written with one zero byte instead of
  // being left out.
  zero = 0;
  EXPECT_EQ((Bytes{0xF7, 0x81, 0x00}), Written(zero));
  CUInt one(0xF7, 1);
  EXPECT_EQ((Bytes{0xF7, 0x81, 0x01}), Written(one));

  struct Case {
    INT64 value;
    Bytes payload;
  };
  // Signed values take the fewest bytes that keep the sign. 128 needs 00 80, because 80 alone
  // reads as -128, and -40000 needs FF 63 C0, because 63 C0 alone is positive.
  for (const Case& c : {Case{-1, {0xFF}}, Case{-128, {0x80}}, Case{-129, {0xFF, 0x7F}}, Case{127, {0x7F}},
                        Case{128, {0x00, 0x80}}, Case{200, {0x00, 0xC8}}, Case{-40000, {0xFF, 0x63, 0xC0}}}) {
    CInt v(0xFB);
    v = c.value;
    Bytes expected{0xFB, static_cast<BYTE>(0x80 | c.payload.size())};
    expected.insert(expected.end(), c.payload.begin(), c.payload.end());
    EXPECT_EQ(expected, Written(v)) << c.value;
  }

  CFloat duration(0x4489);
  duration = 1.5f;
  EXPECT_EQ((Bytes{0x44, 0x89, 0x84, 0x3F, 0xC0, 0x00, 0x00}), Written(duration));
}

TEST(MatroskaWriter, LengthsReserveTheAllOnesPattern) {
  struct Case {
    QWORD len;
    Bytes bytes;
  };
  // An n-byte length carries 7n bits, and all ones is reserved for an unknown length. So 127 would
  // be FF in one byte and moves to 40 7F, and 16383 moves to three bytes.
  for (const Case& c : {Case{126, {0xFE}}, Case{127, {0x40, 0x7F}}, Case{16382, {0x7F, 0xFE}},
                        Case{16383, {0x20, 0x3F, 0xFF}}, Case{0, {0x80}}}) {
    CLength length(c.len);
    EXPECT_EQ(c.bytes, Written(length)) << c.len;
  }
  CLength unknown(0x00FFFFFFFFFFFFFFull);
  EXPECT_EQ((Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Written(unknown));
}

TEST(MatroskaWriter, StringsBinariesAndMasters) {
  CBinary codec(0x86);
  codec = "A_AC3";
  // The second 0x86 is the length 6: five letters and the terminating zero, which is written too.
  EXPECT_EQ((Bytes{0x86, 0x86, 0x41, 0x5F, 0x41, 0x43, 0x33, 0x00}), Written(codec));
  CANSI ansi(0x22B59C);
  CUTF8 utf8(0x536E);
  CBinary empty(0x63A2);
  EXPECT_EQ(Bytes{}, Written(ansi));
  EXPECT_EQ(Bytes{}, Written(utf8));
  EXPECT_EQ(Bytes{}, Written(empty));
  utf8.m_text = L"\u00E9t\u00E9";
  // Five payload bytes for three letters, as each accented one takes two in UTF-8; no terminator
  // is added here.
  EXPECT_EQ((Bytes{0x53, 0x6E, 0x85, 0xC3, 0xA9, 0x74, 0xC3, 0xA9}), Written(utf8));

  TrackEntry te;
  te.TrackNumber = 1;
  te.v.PixelWidth = 640;
  Bytes plain = Written(te);
  EXPECT_EQ((Bytes{0xAE, 0x83, 0xD7, 0x81, 0x01}), plain);  // no Video without its description type
  te.DescType = TrackEntry::DescVideo;
  // The lengths nest: 640 is 02 80, its element takes 4 bytes (84), and with the 3 bytes of the
  // track number the entry holds 9 (89).
  EXPECT_EQ((Bytes{0xAE, 0x89, 0xD7, 0x81, 0x01, 0xE0, 0x84, 0xB0, 0x82, 0x02, 0x80}), Written(te));

  CBlock block;
  block.TrackNumber = CLength(2);
  block.TimeCode = -2;
  auto frame = std::make_unique<CBinary>(0);
  frame->m_data = {0xAA, 0xBB};
  block.BlockData.push_back(std::move(frame));
  // The payload is the track number as a length code (82), the time as a signed 16-bit value (FF
  // FE is -2), a flags byte and the frame. The frame's ID of 0 leaves it without ID or length.
  EXPECT_EQ((Bytes{0xA1, 0x86, 0x82, 0xFF, 0xFE, 0x00, 0xAA, 0xBB}), Written(block));

  Seek seek;
  auto entry = std::make_unique<SeekHead>();
  entry->ID.m_target = 0x1549A966;
  entry->Position = 0x1234;
  seek.SeekHeads.push_back(std::move(entry));
  EXPECT_EQ((Bytes{0x11, 0x4D, 0x9B, 0x74, 0x8F, 0x4D, 0xBB, 0x8C, 0x53, 0xAB, 0x84, 0x15, 0x49, 0xA9, 0x66,
                   0x53, 0xAC, 0x82, 0x12, 0x34}),
            Written(seek));

  Tags tags;
  EXPECT_EQ((Bytes{0x12, 0x54, 0xC3, 0x67, 0x80}), Written(tags));
  Segment segment;
  // An empty Tags gets length 0, but a Segment gets the eight-byte unknown length.
  EXPECT_EQ((Bytes{0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Written(segment));
}

TEST(MatroskaWriter, VoidsFillTheirPayloadWithTheMarkerByte) {
  Void filler(130);
  Bytes bytes = Written(filler);
  // 130 does not fit a one-byte length, so the header is 1 + 2 bytes and the total 133.
  ASSERT_EQ(133u, bytes.size());
  EXPECT_EQ((Bytes{0xEC, 0x40, 0x82}), Bytes(bytes.begin(), bytes.begin() + 3));
  EXPECT_EQ(Bytes(130, 0x80), Bytes(bytes.begin() + 3, bytes.end()));

  CComPtr<qmvtest::CMemoryIStream> stream;
  stream.Attach(new qmvtest::CMemoryIStream);
  Void wide(5);
  // A forced width pads the length with zero bits: 5 in three bytes is 20 00 05.
  ASSERT_EQ(S_OK, wide.WriteWithLengthWidth(stream, 3));
  EXPECT_EQ((Bytes{0xEC, 0x20, 0x00, 0x05, 0x80, 0x80, 0x80, 0x80, 0x80}), stream->Bytes());
}

}  // namespace
