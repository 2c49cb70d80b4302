/*
 * Encodes generated signals to FLAC and ALAC in memory, opens a decoder with the encoder's
 * configuration bytes, feeds it the packets in order and compares the joined PCM with the source
 * bit for bit. The refusal tests start from those same good configurations and packets, change a
 * few bytes and expect an exact error text, so the wording of the errors is part of the contract.
 * Opening has to succeed before a packet can be decoded. The last test covers the assembler that
 * cuts a raw byte stream into whole PCM frames.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CodecTestMedia.h"
#include "matrix/codecs/IngressDecoder.h"

namespace quormatrix {
namespace {

using testing::EncodeAlac;
using testing::EncodeFlac;
using testing::MakeTestSignal;
using testing::ToContainerBytes;

// Open takes the codec as a plain int, so the enum values are converted once here.
constexpr int kFlac = static_cast<int>(IngressCodec::Flac);
constexpr int kAlac = static_cast<int>(IngressCodec::Alac);

// The size check proves that each call leaves just its own packet's PCM in the buffer, which is
// why the bytes are collected in a second vector. The checks are EXPECT because gtest's fatal
// assertions need a function returning void.
std::vector<std::uint8_t> DecodeStream(IngressDecoder& decoder, const testing::EncodedStream& stream) {
  std::vector<std::uint8_t> all, pcm;
  std::string error;
  for (const auto& packet : stream.packets) {
    std::uint32_t frames = 0;
    EXPECT_TRUE(decoder.DecodePacket(packet.data(), packet.size(), pcm, frames, error)) << error;
    // The factor 2 is the channel count, so this helper suits stereo streams alone. 4096 frames of
    // 24 bits give 4096 * 24 / 8 * 2 = 24576 bytes.
    EXPECT_EQ(pcm.size(), frames * decoder.Info().containerBits / 8 * 2);
    all.insert(all.end(), pcm.begin(), pcm.end());
  }
  return all;
}

TEST(IngressDecoder, FlacAndAlacStereoRoundTripBitExactly) {
  struct Case {
    int codec;
    unsigned bits;
    unsigned rate;
  } cases[] = {{kFlac, 16, 44100}, {kFlac, 24, 96000}, {kAlac, 16, 44100}, {kAlac, 24, 48000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "codec " << c.codec << ", " << c.bits << " bits");
    // 30000 frames are no multiple of 4096: seven full FLAC blocks take 28672, and the last packet
    // carries 1328, so a short final block is tested too.
    const auto samples = MakeTestSignal(30000, 2, c.bits, 5 + c.bits);
    const auto stream = c.codec == kFlac ? EncodeFlac(samples, 2, c.bits, c.rate, 4096) : EncodeAlac(samples, 2, c.bits, c.rate);
    IngressDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.Open(c.codec, stream.config.data(), stream.config.size(), error)) << error;
    EXPECT_EQ(decoder.Info().sampleRate, c.rate);
    // Bits 0 and 1 of a Windows channel mask are front left and front right.
    EXPECT_EQ(decoder.Info().channelMask, 0x3u);
    // Sample and container widths are equal here, so no justification shift is involved.
    EXPECT_EQ(DecodeStream(decoder, stream), ToContainerBytes(samples, c.bits, c.bits));
  }
}

// This goes to FlacPacketDecoder directly because IngressDecoder refuses mono and depths other
// than 16 and 24 bits. A 12-bit sample sits in the top of its 16-bit container, so the value 1
// comes out as 1 << 4 = 16.
TEST(IngressDecoder, FlacSamplesNarrowerThanTheirContainerAreLeftJustified) {
  const auto samples = MakeTestSignal(5000, 1, 12, 9);
  const auto stream = EncodeFlac(samples, 1, 12, 22050, 1152);
  FlacPacketDecoder decoder;
  IngressStreamInfo info;
  std::string error;
  ASSERT_TRUE(decoder.Open(stream.config.data(), stream.config.size(), info, error)) << error;
  EXPECT_EQ(info.containerBits, 16u);
  // A mono stream is assigned to front centre, bit 2 of the mask.
  EXPECT_EQ(info.channelMask, 0x4u);
  std::vector<std::uint8_t> all, pcm;
  for (const auto& packet : stream.packets) {
    std::uint32_t n = 0;
    ASSERT_TRUE(decoder.DecodePacket(packet.data(), packet.size(), pcm, n, error)) << error;
    all.insert(all.end(), pcm.begin(), pcm.end());
  }
  EXPECT_EQ(all, ToContainerBytes(samples, 12, 16));
}

TEST(IngressDecoder, OpenRefusesWhatTheMatrixCannotTake) {
  const auto stereo16 = MakeTestSignal(8192, 2, 16, 1);
  const auto flac = EncodeFlac(stereo16, 2, 16, 44100, 4096);
  const auto alac = EncodeAlac(stereo16, 2, 16, 44100);
  const auto flac20 = EncodeFlac(MakeTestSignal(4096, 2, 20, 1), 2, 20, 44100, 4096);
  const auto flacMono = EncodeFlac(MakeTestSignal(4096, 1, 16, 1), 1, 16, 44100, 4096);
  const auto alacSurround = EncodeAlac(MakeTestSignal(4096, 6, 16, 1), 6, 16, 44100);

  // A native FLAC stream start: the magic, then a metadata block header with the last-block bit
  // set, type 0 and a 24-bit length of 0x22 = 34. With the 34 bytes appended below, the header is
  // 4 + 4 + 34 = 42 bytes.
  std::vector<std::uint8_t> flac42 = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
  flac42.insert(flac42.end(), flac.config.begin(), flac.config.end());
  std::vector<std::uint8_t> flacType1 = flac42;
  // Keeps the last-block bit and changes just the block type to 1.
  flacType1[4] = 0x81;
  std::vector<std::uint8_t> flacBadMagic = flac42;
  // Without its magic the buffer counts as a bare configuration, so it fails on its length of 42
  // rather than on a header check.
  flacBadMagic[0] = 'X';
  std::vector<std::uint8_t> flacTinyBlock = flac.config;
  flacTinyBlock[0] = 0, flacTinyBlock[1] = 8;  // minimum block size 8
  // The configuration starts with a 12-byte atom header, so field offsets are written as 12 + n:
  // byte 4 of the ALAC configuration is the compatible version, byte 9 the channel count.
  std::vector<std::uint8_t> alacVersion1 = alac.config;
  alacVersion1[12 + 4] = 1;
  std::vector<std::uint8_t> alacNine = alac.config;
  alacNine[12 + 9] = 9;
  // A complete 12-byte frma atom naming the format alac; the configuration appended to it already
  // brings its own atom header.
  std::vector<std::uint8_t> alacWrapped = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'a', 'l', 'a', 'c'};
  alacWrapped.insert(alacWrapped.end(), alac.config.begin(), alac.config.end());
  // One byte over 1 MiB. The row using it expects the general size error, so that check must come
  // before FLAC's own length check.
  const std::vector<std::uint8_t> big(1048577, 0);
  // STREAMINFO of a 24-bit stereo stream at another rate (a 20-bit field).
  const auto flac24 = EncodeFlac(MakeTestSignal(4096, 2, 24, 1), 2, 24, 44100, 4096);
  // The rate fills bytes 10 and 11 and the high half of byte 12. The low half holds other fields
  // and must be kept. 384000 is 0x5DC00, which gives 0x5D, 0xC0 and a high half of 0.
  auto atRate = [&flac24](std::uint32_t rate) {
    std::vector<std::uint8_t> info = flac24.config;
    info[10] = static_cast<std::uint8_t>(rate >> 12);
    info[11] = static_cast<std::uint8_t>(rate >> 4);
    info[12] = static_cast<std::uint8_t>(((rate & 0x0F) << 4) | (info[12] & 0x0F));
    return info;
  };
  // 384000 and 384001 sit on either side of the upper limit. 7999 fails with a different message,
  // so the two refusals can be told apart.
  const auto flac384k = atRate(384000), flac384k1 = atRate(384001), flac705k = atRate(705600), flac7999 = atRate(7999);

  struct Case {
    const char* name;
    int codec;
    // Points at a local vector above, so the table must stay in the scope of those vectors.
    const std::vector<std::uint8_t>* config;
    bool ok;
    const char* error;
  } cases[] = {
      {"FLAC 34-byte STREAMINFO", kFlac, &flac.config, true, ""},
      {"FLAC 42-byte header, last-block bit set", kFlac, &flac42, true, ""},
      {"FLAC block type 1", kFlac, &flacType1, false, "Invalid FLAC STREAMINFO block"},
      {"FLAC without magic", kFlac, &flacBadMagic, false, "FLAC requires 34-byte STREAMINFO"},
      {"FLAC minimum block below 16", kFlac, &flacTinyBlock, false, "Unsupported FLAC STREAMINFO"},
      {"FLAC 20-bit", kFlac, &flac20.config, false, "Quor-Matrix ingress requires stereo PCM16 or PCM24"},
      {"FLAC mono", kFlac, &flacMono.config, false, "Quor-Matrix ingress requires stereo PCM16 or PCM24"},
      {"FLAC 24-bit stereo at 384 kHz", kFlac, &flac384k, true, ""},
      {"FLAC 24-bit stereo at 384001 Hz", kFlac, &flac384k1, false,
       "Quor-Matrix ingress supports sample rates up to 384000 Hz"},
      {"FLAC 24-bit stereo at 705.6 kHz", kFlac, &flac705k, false,
       "Quor-Matrix ingress supports sample rates up to 384000 Hz"},
      {"FLAC 24-bit stereo at 7999 Hz", kFlac, &flac7999, false, "unsupported native PCM format"},
      {"ALAC cookie", kAlac, &alac.config, true, ""},
      {"ALAC cookie in frma and alac atoms", kAlac, &alacWrapped, true, ""},
      {"ALAC compatible version 1", kAlac, &alacVersion1, false, "Unsupported ALAC configuration"},
      {"ALAC nine channels", kAlac, &alacNine, false, "Unsupported ALAC configuration"},
      {"ALAC 5.1", kAlac, &alacSurround.config, false, "Quor-Matrix ingress requires stereo PCM16 or PCM24"},
      {"unknown codec", 7, &flac.config, false, "Unknown codec"},
      {"oversized configuration", kFlac, &big, false, "Missing or oversized codec configuration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder per row keeps a successful Open from hiding a later failure.
    IngressDecoder decoder;
    std::string error;
    EXPECT_EQ(decoder.Open(c.codec, c.config->data(), c.config->size(), error), c.ok);
    EXPECT_EQ(decoder.IsOpen(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(error, c.error);
    }
  }

  // A cookie wrapped in atom headers decodes the same as the bare configuration.
  IngressDecoder bare, wrapped;
  std::string error;
  ASSERT_TRUE(bare.Open(kAlac, alac.config.data(), alac.config.size(), error));
  ASSERT_TRUE(wrapped.Open(kAlac, alacWrapped.data(), alacWrapped.size(), error));
  // Each decoder is fed the same packets from its own fresh state, so a difference could come only
  // from how the cookie was read.
  EXPECT_EQ(DecodeStream(bare, alac), DecodeStream(wrapped, alac));

  IngressDecoder empty;
  // 34 would be a valid length, so it is the null pointer that has to be caught.
  EXPECT_FALSE(empty.Open(kFlac, nullptr, 34, error));
  EXPECT_EQ(error, "Missing or oversized codec configuration");
}

TEST(IngressDecoder, BadPacketsFailCleanlyAndLeaveTheDecoderOpen) {
  const auto samples = MakeTestSignal(4096 * 3, 2, 16, 2);
  const auto flac = EncodeFlac(samples, 2, 16, 44100, 4096);
  ASSERT_GE(flac.packets.size(), 2u);

  IngressDecoder closed;
  std::vector<std::uint8_t> pcm;
  std::uint32_t frames = 0;
  std::string error;
  // The packet is a good one; the missing Open is the sole reason to fail.
  EXPECT_FALSE(closed.DecodePacket(flac.packets[0].data(), flac.packets[0].size(), pcm, frames, error));
  EXPECT_EQ(error, "Decoder is not open");

  IngressDecoder decoder;
  ASSERT_TRUE(decoder.Open(kFlac, flac.config.data(), flac.config.size(), error));

  // Both frames are valid on their own. A packet must hold exactly one, otherwise its frame count
  // would no longer match the packet.
  std::vector<std::uint8_t> twoFrames = flac.packets[0];
  twoFrames.insert(twoFrames.end(), flac.packets[1].begin(), flac.packets[1].end());
  std::vector<std::uint8_t> corrupt = flac.packets[0];
  // Damages the middle and leaves the frame header alone. If the damaged data still parses, the
  // CRC-16 at the end of a FLAC frame exposes the change.
  corrupt[corrupt.size() / 2] ^= 0x5A;
  std::vector<std::uint8_t> truncated(flac.packets[0].begin(), flac.packets[0].begin() + 100);
  std::vector<std::uint8_t> noSync = flac.packets[0];
  // A FLAC frame starts with 0xFF and a second byte whose top bits are set, so a zero here breaks
  // the sync code and gives the separate error.
  noSync[1] = 0x00;

  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* packet;
    const char* error;
  } cases[] = {
      {"two frames", &twoFrames, "Invalid, incomplete, corrupt, or multiple FLAC frames in packet"},
      {"corrupted frame", &corrupt, "Invalid, incomplete, corrupt, or multiple FLAC frames in packet"},
      {"truncated frame", &truncated, "Invalid, incomplete, corrupt, or multiple FLAC frames in packet"},
      {"no frame sync", &noSync, "Invalid FLAC frame packet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand so that the emptiness check below proves the failed call cleared old
    // output.
    pcm.assign(3, 1);
    EXPECT_FALSE(decoder.DecodePacket(c.packet->data(), c.packet->size(), pcm, frames, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(pcm.empty());
    EXPECT_TRUE(decoder.IsOpen());
  }
  EXPECT_FALSE(decoder.DecodePacket(nullptr, 10, pcm, frames, error));
  EXPECT_EQ(error, "Missing or oversized compressed frame");

  // The decoder still works after the failures.
  ASSERT_TRUE(decoder.DecodePacket(flac.packets[1].data(), flac.packets[1].size(), pcm, frames, error)) << error;
  EXPECT_EQ(frames, 4096u);
  const auto expected = ToContainerBytes(samples, 16, 16);
  // Packet 1 holds frames 4096 to 8191. At 4 bytes per stereo 16-bit frame they start at byte
  // 16384. It decodes without packet 0 because FLAC frames do not depend on each other.
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), expected.begin() + 4096 * 4));
}

// Two channels of 16 bits make 4-byte frames. Six bytes yield one frame and carry 5 and 6; the
// next three complete the second frame and leave 9 behind.
TEST(PcmFrameAssembler, HandsOutWholeFramesAndCarriesTheRest) {
  PcmFrameAssembler assembler(44100, 2, 16);
  std::vector<std::uint8_t> out;
  std::string error;
  const std::uint8_t first[] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(assembler.Append(first, sizeof(first), out, error));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(assembler.CarriedBytes(), 2u);
  const std::uint8_t second[] = {7, 8, 9};
  ASSERT_TRUE(assembler.Append(second, sizeof(second), out, error));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{5, 6, 7, 8}));
  // The count runs across calls, while the output buffer is replaced by each one.
  EXPECT_EQ(assembler.FramesHandedOut(), 2u);
  // Drops the carried byte 9, which would otherwise shift the next stream out of frame alignment.
  assembler.Reset();
  EXPECT_EQ(assembler.CarriedBytes(), 0u);

  EXPECT_FALSE(assembler.Append(nullptr, 4, out, error));
  EXPECT_EQ(error, "null PCM buffer");
  // One byte more than 64 MiB, the largest chunk accepted.
  std::vector<std::uint8_t> huge(67108865);
  EXPECT_FALSE(assembler.Append(huge.data(), huge.size(), out, error));
  EXPECT_EQ(error, "PCM chunk too large");
}

}  // namespace
}  // namespace quormatrix
