#include <gtest/gtest.h>

#include <cstring>

#include "CodecTestMedia.h"
#include "matrix/codecs/AlacDecoder.h"
#include "matrix/codecs/IngressDecoder.h"

namespace quormatrix {
namespace {

using testing::EncodeAlac;
using testing::MakeTestSignal;
using testing::ToContainerBytes;

// Decodes every packet with the packet decoder and joins the PCM.
std::vector<std::uint8_t> DecodeAll(const testing::EncodedStream& stream, IngressStreamInfo& info) {
  AlacPacketDecoder decoder;
  std::string error;
  EXPECT_TRUE(decoder.Open(stream.config.data(), stream.config.size(), info, error)) << error;
  std::vector<std::uint8_t> all, pcm;
  for (const auto& packet : stream.packets) {
    std::uint32_t samples = 0;
    EXPECT_TRUE(decoder.DecodePacket(packet.data(), packet.size(), pcm, samples, error)) << error;
    all.insert(all.end(), pcm.begin(), pcm.end());
  }
  return all;
}

TEST(AlacDecoder, DecodesTheReferenceEncoderBitExactly) {
  struct Case {
    unsigned channels;
    unsigned bits;
  } cases[] = {{1, 16}, {2, 16}, {1, 24}, {2, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels, " << c.bits << " bits");
    const auto samples = MakeTestSignal(20000, c.channels, c.bits, 7 + c.bits);
    const auto stream = EncodeAlac(samples, c.channels, c.bits, 44100);
    ASSERT_GT(stream.packets.size(), 1u);
    IngressStreamInfo info;
    const auto pcm = DecodeAll(stream, info);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    EXPECT_EQ(info.containerBits, c.bits);
    EXPECT_EQ(info.largestBlock, 4096u);
    EXPECT_EQ(pcm, ToContainerBytes(samples, c.bits, c.bits));
  }
}

TEST(AlacDecoder, ReordersSurroundChannelsIntoWaveOrder) {
  // The reference encoder takes WAVE order and stores ALAC order; decoding must give WAVE order back.
  const auto samples = MakeTestSignal(9000, 6, 16, 3);
  const auto stream = EncodeAlac(samples, 6, 16, 48000);
  IngressStreamInfo info;
  const auto pcm = DecodeAll(stream, info);
  EXPECT_EQ(info.channelMask, 0x3Fu);
  EXPECT_EQ(pcm, ToContainerBytes(samples, 16, 16));
}

// Writes fields most significant bit first, as the ALAC bitstream stores them.
class BitWriter {
 public:
  void Put(std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) {
      if (m_bit == 0) m_bytes.push_back(0);
      if ((value >> i) & 1) m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> m_bit);
      m_bit = (m_bit + 1) & 7;
    }
  }
  std::vector<std::uint8_t> Bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
  unsigned m_bit = 0;
};

std::vector<std::uint8_t> Cookie(std::uint32_t frameLength, std::uint8_t bitDepth, std::uint8_t channels,
                                 std::uint8_t version = 0, std::uint32_t rate = 44100) {
  BitWriter w;
  w.Put(frameLength, 32);
  w.Put(version, 8);
  w.Put(bitDepth, 8);
  w.Put(40, 8);  // pb
  w.Put(10, 8);  // mb
  w.Put(14, 8);  // kb
  w.Put(channels, 8);
  w.Put(255, 16);
  w.Put(0, 32);
  w.Put(0, 32);
  w.Put(rate, 32);
  return w.Bytes();
}

// A single-channel element stored raw (escape), with the given header fields.
void PutRawMonoElement(BitWriter& w, unsigned bits, const std::vector<std::int32_t>& samples, unsigned reserved = 0,
                       bool partial = false, std::uint32_t partialCount = 0) {
  w.Put(0, 3);  // single channel element
  w.Put(0, 4);  // instance tag
  w.Put(reserved, 12);
  w.Put((partial ? 8 : 0) | 1, 4);  // escape
  if (partial) w.Put(partialCount, 32);
  for (std::int32_t s : samples) {
    const std::uint32_t v = static_cast<std::uint32_t>(s) & ((1u << bits) - 1);
    if (bits > 16) {
      w.Put(v >> (bits - 16), 16);
      w.Put(v & ((1u << (bits - 16)) - 1), bits - 16);
    } else {
      w.Put(v, bits);
    }
  }
}

struct RawDecode {
  int status;
  std::uint32_t samples;
  std::vector<std::uint8_t> output;
};

RawDecode DecodeRaw(const std::vector<std::uint8_t>& cookie, const std::vector<std::uint8_t>& packet,
                    std::uint32_t outputChannels, std::size_t bytesPerSample) {
  AlacDecoder decoder;
  EXPECT_EQ(decoder.Init(cookie.data(), cookie.size()), AlacDecoder::kOk);
  RawDecode result;
  result.output.assign(decoder.Config().frameLength * outputChannels * bytesPerSample, 0xEE);
  AlacBitReader reader(packet.data(), packet.size());
  result.samples = 0;
  result.status = decoder.Decode(reader, result.output.data(), decoder.Config().frameLength, outputChannels,
                                 &result.samples);
  return result;
}

TEST(AlacDecoder, TwentyBitSamplesAreLeftJustifiedInThreeBytes) {
  const std::vector<std::int32_t> samples = {1, -1, 0x7FFFF, -0x80000};
  BitWriter w;
  PutRawMonoElement(w, 20, samples);
  w.Put(7, 3);  // end element
  const auto result = DecodeRaw(Cookie(4, 20, 1), w.Bytes(), 1, 3);
  ASSERT_EQ(result.status, AlacDecoder::kOk);
  ASSERT_EQ(result.samples, 4u);
  const std::uint8_t expected[] = {0x10, 0x00, 0x00, 0xF0, 0xFF, 0xFF, 0xF0, 0xFF, 0x7F, 0x00, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(result.output.data(), expected, sizeof(expected)), 0);
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(result.output[i * 3] & 0x0F, 0) << i;
}

TEST(AlacDecoder, RefusesMalformedElements) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> packet;
  };
  std::vector<Case> cases;
  {
    BitWriter w;
    PutRawMonoElement(w, 16, {1, 2, 3, 4}, /*reserved=*/1);
    w.Put(7, 3);
    cases.push_back({"non-zero reserved header bits", w.Bytes()});
  }
  {
    BitWriter w;
    PutRawMonoElement(w, 16, {1, 2, 3, 4, 5}, 0, /*partial=*/true, /*partialCount=*/5);
    w.Put(7, 3);
    cases.push_back({"partial frame longer than the frame", w.Bytes()});
  }
  {
    BitWriter w;
    w.Put(2, 3);  // coupling element
    w.Put(0, 29);
    cases.push_back({"coupling element", w.Bytes()});
  }
  {
    BitWriter w;
    PutRawMonoElement(w, 16, {1, 2, 3, 4});
    auto bytes = w.Bytes();
    bytes.resize(bytes.size() - 3);  // cut inside the samples
    cases.push_back({"packet cut inside an element", bytes});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = DecodeRaw(Cookie(4, 16, 1), c.packet, 1, 2);
    EXPECT_EQ(result.status, AlacDecoder::kParamError);
  }
}

// The head of a compressed (not escaped) element: its type, tag, header and
// the two mixing bytes, for a whole frame without shifted bits.
void PutCompressedHead(BitWriter& w, unsigned type, std::uint8_t mixBits, std::uint8_t mixRes) {
  w.Put(type, 3);
  w.Put(0, 4);   // instance tag
  w.Put(0, 12);  // reserved
  w.Put(0, 4);   // whole frame, no shifted bytes, compressed
  w.Put(mixBits, 8);
  w.Put(mixRes, 8);
}

// Channel parameters with no predictor coefficients.
void PutPlainChannelParams(BitWriter& w) {
  w.Put(0, 8);  // mode 0, shift 0
  w.Put(0, 8);  // pb factor 0, no coefficients
}

TEST(AlacDecoder, RefusesMixShiftsOutsideAWord) {
  struct Case {
    std::uint8_t mixBits;
    std::uint8_t mixRes;
    int status;
  } cases[] = {
      {2, 1, AlacDecoder::kOk},          {31, 1, AlacDecoder::kOk},           {32, 1, AlacDecoder::kParamError},
      {40, 3, AlacDecoder::kParamError}, {0xFF, 1, AlacDecoder::kParamError},  // -1
      {40, 0, AlacDecoder::kOk},                                               // no mixing: the shift is never used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mix bits " << int(c.mixBits) << ", mix res " << int(c.mixRes));
    BitWriter w;
    PutCompressedHead(w, 1, c.mixBits, c.mixRes);
    PutPlainChannelParams(w);
    PutPlainChannelParams(w);
    w.Put(0, 32);  // zero residuals for both channels, and room to spare
    w.Put(0, 32);
    w.Put(0, 32);
    const auto result = DecodeRaw(Cookie(4, 16, 2), w.Bytes(), 2, 2);
    EXPECT_EQ(result.status, c.status);
  }
}

// The escape code of the entropy coder carries a full word; its largest odd
// value stands for the most negative residual.
TEST(AlacDecoder, TheMostNegativeResidualDecodes) {
  BitWriter w;
  PutCompressedHead(w, 0, 0, 0);
  PutPlainChannelParams(w);
  w.Put(0x1FF, 9);         // escape prefix
  w.Put(0xFFFFFFFFu, 32);  // -(2^31)
  w.Put(0, 32);            // then zeros
  w.Put(0, 32);
  w.Put(7, 3);
  const auto result = DecodeRaw(Cookie(4, 32, 1), w.Bytes(), 1, 4);
  ASSERT_EQ(result.status, AlacDecoder::kOk);
  ASSERT_EQ(result.samples, 4u);
  const std::uint8_t first[] = {0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(result.output.data(), first, 4), 0);
}

TEST(AlacDecoder, APairThatDoesNotFitEndsTheFrameWithSilence) {
  BitWriter w;
  PutRawMonoElement(w, 16, {100, 200, 300, 400});
  w.Put(1, 3);  // a channel pair with only one output channel left
  w.Put(0, 29);
  const auto result = DecodeRaw(Cookie(4, 16, 2), w.Bytes(), 2, 2);
  ASSERT_EQ(result.status, AlacDecoder::kOk);
  EXPECT_EQ(result.samples, 4u);
  for (int i = 0; i < 4; ++i) {
    const std::int16_t first = static_cast<std::int16_t>(result.output[i * 4] | (result.output[i * 4 + 1] << 8));
    const std::int16_t second = static_cast<std::int16_t>(result.output[i * 4 + 2] | (result.output[i * 4 + 3] << 8));
    EXPECT_EQ(first, 100 * (i + 1));
    EXPECT_EQ(second, 0);
  }
}

TEST(AlacDecoder, TruncatedRealPacketsFailWithoutReadingPastTheirEnd) {
  const auto samples = MakeTestSignal(4096 * 3, 2, 16, 11);
  const auto stream = EncodeAlac(samples, 2, 16, 44100);
  AlacPacketDecoder decoder;
  IngressStreamInfo info;
  std::string error;
  ASSERT_TRUE(decoder.Open(stream.config.data(), stream.config.size(), info, error));
  for (const auto& full : stream.packets) {
    // Four bytes always reach into the last element: only its end tag may follow it.
    for (std::size_t keep : {full.size() / 2, full.size() - 4}) {
      // An exactly sized heap copy lets the address checkers see any read past the end.
      std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(keep));
      std::vector<std::uint8_t> pcm;
      std::uint32_t n = 0;
      EXPECT_FALSE(decoder.DecodePacket(cut.data(), cut.size(), pcm, n, error));
      EXPECT_EQ(error, "ALAC frame decoding failed");
      EXPECT_TRUE(pcm.empty());
    }
  }
}

}  // namespace
}  // namespace quormatrix
