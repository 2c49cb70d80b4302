/*
 * Tests the FLAC scanner and its CRC and header helpers on streams encoded in memory. MakeFlacFile
 * returns the bytes together with the true frame offsets and block sizes, which serve as the
 * expected index. Tests then scan the stream as it is, or after damaging it, recoding its frames
 * or surrounding it with foreign bytes. One test goes through Load and real files instead, to
 * cover reading frames from disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "SourceTestMedia.h"
#include "matrix/codecs/tests/CodecTestMedia.h"
#include "matrix/filters/sources/FlacFileScanner.h"
#include "platform/testing/TestEnvironment.h"

namespace quormatrix {
namespace {

using sourcetest::FlacFile;
using sourcetest::MakeFlacFile;

// The customary input for CRC check values; the length 9 passed below leaves out the terminating
// null.
const char kDigits[] = "123456789";

TEST(FlacCrcTest, MatchesTheCheckValuesOfBothPolynomials) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kDigits);
  EXPECT_EQ(0xF4, FlacCrc8(bytes, 9));
  EXPECT_EQ(0xFEE8, FlacCrc16(bytes, 9));
  // Empty input gives the starting value 0, which the prefix test below also relies on at n = 0.
  EXPECT_EQ(0, FlacCrc16(bytes, 0));
}

TEST(FlacCrcTest, EightBytesAtATimeMatchOneByteAtATime) {
  // The textbook bitwise CRC-16 of every prefix of some noise, against the
  // routine run on that prefix, and on it split in two.
  std::vector<std::uint8_t> bytes(300);
  std::uint32_t x = 12345;
  // A linear congruential step that wraps at 32 bits; bits 16 to 23 are taken because the low bits
  // of such a generator repeat quickly. The fixed seed makes each run see the same noise.
  for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  std::uint16_t bitwise = 0;
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    // At this point bitwise covers exactly the first n bytes; byte n is folded in only after both
    // checks.
    ASSERT_EQ(bitwise, FlacCrc16(bytes.data(), n)) << n;
    // The split point moves with n, so the second part starts at varying offsets and has varying
    // lengths: n = 10 gives 3 and 7 bytes, n = 300 gives 100 and 200.
    ASSERT_EQ(bitwise, FlacCrc16Update(FlacCrc16(bytes.data(), n / 3), bytes.data() + n / 3, n - n / 3)) << n;
    // The last pass checks all 300 bytes and must stop here, as there is no byte 300 to fold in.
    if (n == bytes.size()) break;
    bitwise ^= static_cast<std::uint16_t>(bytes[n] << 8);
    for (int bit = 0; bit < 8; ++bit)
      bitwise = static_cast<std::uint16_t>((bitwise & 0x8000) ? (bitwise << 1) ^ 0x8005 : bitwise << 1);
  }
}

TEST(FlacCrcTest, AFrameWithItsFooterSumsToZero) {
  // The 4096 samples in blocks of 1024 give several frames, so the second frame's offset marks the
  // end of the first.
  const FlacFile file = MakeFlacFile(testing::MakeTestSignal(4096, 2, 16, 3), 16, 44100, 1024);
  ASSERT_GE(file.frameOffsets.size(), 2u);
  const std::uint8_t* frame = file.bytes.data() + file.frameOffsets[0];
  // A CRC that starts at 0 and is stored high byte first brings the sum over data and footer to 0,
  // so a frame's end can be tested without reading the footer separately.
  EXPECT_EQ(0, FlacCrc16(frame, file.frameOffsets[1] - file.frameOffsets[0]));
}

// Supplies the encoded streams and the check for refused ones. The default of 10000 samples in
// blocks of 4096 makes three frames of 4096, 4096 and 1808 samples, and several tests count on
// those numbers.
class FlacScanTest : public ::testing::Test {
 protected:
  static FlacFile Make(unsigned bits, unsigned blockSize, std::size_t frames = 10000) {
    return MakeFlacFile(testing::MakeTestSignal(frames, 2, bits, 7), bits, 44100, blockSize);
  }
  // Takes its own copy of the bytes because the scan is given them by move. A scan that succeeds
  // fails the test here, whatever message comes back.
  static std::string ScanError(std::vector<std::uint8_t> bytes) {
    FlacFileScanner scanner;
    std::string error;
    EXPECT_FALSE(scanner.Scan(std::move(bytes), error));
    return error;
  }
};

TEST_F(FlacScanTest, IndexesEveryFrameOfAnEncodedFile) {
  struct Case {
    unsigned bits, blockSize;
  };
  // 32768-sample blocks carry block-size code 15, a legal FLAC stream.
  for (const Case c : {Case{16, 4096}, Case{24, 1152}, Case{16, 32768}, Case{16, 192}}) {
    SCOPED_TRACE(c.blockSize);
    // None of the block sizes divides 70000, so each stream ends in a short block: at 4096 there
    // are 17 full blocks and one of 368 samples.
    const FlacFile file = Make(c.bits, c.blockSize, 70000);
    ASSERT_FALSE(file.bytes.empty());
    FlacFileScanner scanner;
    std::string error;
    ASSERT_TRUE(scanner.Scan(file.bytes, error)) << error;
    const std::vector<FlacFrameEntry> frames = scanner.Frames();
    ASSERT_EQ(file.frameOffsets.size(), frames.size());
    std::uint64_t first = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const FlacFrameEntry& f = frames[i];
      EXPECT_EQ(file.frameOffsets[i], f.offset);
      EXPECT_EQ(file.blockSizes[i], f.blockSize);
      EXPECT_EQ(first, f.firstSample);
      // A frame has to reach exactly to the next one, and the last to the end of the file, so the
      // index may leave no gap or overlap.
      const std::uint64_t end = i + 1 < file.frameOffsets.size() ? file.frameOffsets[i + 1] : file.bytes.size();
      EXPECT_EQ(end - f.offset, f.size);
      first += f.blockSize;
    }
    EXPECT_EQ(70000u, scanner.TotalSamples());
    EXPECT_EQ(44100u, scanner.SampleRate());
    EXPECT_EQ(c.bits, scanner.BitsPerSample());
    EXPECT_EQ(2u, scanner.Channels());
    // The 34 bytes of STREAMINFO follow the 4-byte stream marker and a 4-byte block header, hence
    // offset 8.
    EXPECT_EQ(0, std::memcmp(scanner.StreamInfo().data(), file.bytes.data() + 8, 34));
  }
}

TEST_F(FlacScanTest, FindFrameGivesTheFrameHoldingTheSample) {
  const FlacFile file = Make(16, 4096);
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Scan(file.bytes, error));
  // The frames start at samples 0, 4096 and 8192. The pairs test both sides of a boundary, the
  // last sample 9999, and a sample far past the end, which gives the last frame rather than an
  // index out of range.
  const std::pair<std::uint64_t, std::size_t> cases[] = {{0, 0},    {4095, 0}, {4096, 1},
                                                         {5000, 1}, {9999, 2}, {1000000, 2}};
  for (const auto& [sample, frame] : cases) EXPECT_EQ(frame, scanner.FindFrame(sample)) << sample;
}

TEST_F(FlacScanTest, TheDurationIsTheSumOfTheIndexedBlocks) {
  FlacFile file = Make(16, 4096);
  // STREAMINFO's total-samples field (low 36 bits of bytes 13..17) claims 5.
  std::uint8_t* info = file.bytes.data() + 8;
  // The upper half of byte 13 belongs to the bits-per-sample field and has to survive; only the
  // lower half is part of the total.
  info[13] &= 0xF0;
  info[14] = info[15] = info[16] = 0;
  info[17] = 5;
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Scan(file.bytes, error)) << error;
  // Three blocks of 4096, 4096 and 1808 samples add up to 10000, so the false total of 5 must have
  // had no effect.
  EXPECT_EQ(10000u, scanner.TotalSamples());
}

TEST_F(FlacScanTest, SyncPatternsInsideFramesDoNotSplitThem) {
  // Plenty of frames of noise: some contain 0xFF 0xF8 in their data.
  const FlacFile file = MakeFlacFile(testing::MakeTestSignal(200000, 2, 16, 11), 16, 44100, 4096);
  std::size_t patterns = 0;
  // Counts both sync forms, 0xFFF8 and 0xFFF9, at any byte position, the real frame starts
  // included.
  for (std::size_t i = 0; i + 1 < file.bytes.size(); ++i)
    if (file.bytes[i] == 0xFF && (file.bytes[i + 1] & 0xFE) == 0xF8) ++patterns;
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Scan(file.bytes, error)) << error;
  EXPECT_EQ(file.frameOffsets.size(), scanner.Frames().size());
  // Guards the test itself: each real frame accounts for one pattern, so only a higher count
  // proves that frame data holds false syncs.
  EXPECT_GT(patterns, file.frameOffsets.size());
}

// A frame of a fixed-blocksize stream recoded for the variable-blocksize
// strategy: sync 0xFFF9 and the first sample's number in place of the frame's.
std::vector<std::uint8_t> AsVariableBlockFrame(const std::vector<std::uint8_t>& frame, std::uint64_t firstSample) {
  // The frame number is coded like UTF-8, where the leading one bits of the first byte give the
  // length. The loop starts from 1 and so counts one too many for longer forms: 0xC2 has two
  // leading ones, reaches 3 and is set back to 2. A lead below 0x80 stays at 1.
  std::size_t oldLength = 1;
  for (std::uint8_t lead = frame[4]; lead & 0x80; lead = static_cast<std::uint8_t>(lead << 1)) ++oldLength;
  if (oldLength > 1) --oldLength;
  std::vector<std::uint8_t> number;
  if (firstSample < 0x80) {
    number.push_back(static_cast<std::uint8_t>(firstSample));
  } else {
    // Each continuation byte carries 6 bits and the lead byte the rest. Sample 1152 needs one and
    // becomes D2 80; sample 5248 needs two and becomes E1 92 80.
    int continuation = firstSample < 0x800 ? 1 : firstSample < 0x10000 ? 2 : firstSample < 0x200000 ? 3 : 4;
    const std::uint8_t marks[] = {0, 0xC0, 0xE0, 0xF0, 0xF8};
    number.push_back(static_cast<std::uint8_t>(marks[continuation] | (firstSample >> (6 * continuation))));
    for (int i = continuation - 1; i >= 0; --i)
      number.push_back(static_cast<std::uint8_t>(0x80 | ((firstSample >> (6 * i)) & 0x3F)));
  }
  // The test streams (44.1 kHz, block sizes 1152 and 4096) have no extra header bytes.
  std::vector<std::uint8_t> out(frame.begin(), frame.begin() + 4);
  out[1] = 0xF9;
  out.insert(out.end(), number.begin(), number.end());
  // The header's CRC-8 covers the bytes written so far, so it can only be added once the new
  // number is in place.
  out.push_back(FlacCrc8(out.data(), out.size()));
  // Copies the coded audio alone, skipping the 4 fixed bytes, the old number and its CRC-8 in
  // front and the 2-byte footer behind. Both checksums cover the changed header and must be made
  // anew.
  out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(4 + oldLength + 1), frame.end() - 2);
  const std::uint16_t crc = FlacCrc16(out.data(), out.size());
  out.push_back(static_cast<std::uint8_t>(crc >> 8));
  out.push_back(static_cast<std::uint8_t>(crc));
  return out;
}

TEST_F(FlacScanTest, IndexesVariableBlocksizeStreamsByRunningSums) {
  const FlacFile small = Make(16, 1152, 4 * 1152);
  const FlacFile large = Make(16, 4096, 3 * 4096);
  // Cuts one frame out of a stream; the last one has no successor and runs to the end of the
  // bytes.
  auto frameOf = [](const FlacFile& f, std::size_t i) {
    const std::size_t end = i + 1 < f.frameOffsets.size() ? f.frameOffsets[i + 1] : f.bytes.size();
    return std::vector<std::uint8_t>(f.bytes.begin() + f.frameOffsets[i],
                                     f.bytes.begin() + static_cast<std::ptrdiff_t>(end));
  };
  // The new stream takes over the small stream's metadata, up to its first frame.
  std::vector<std::uint8_t> bytes(small.bytes.begin(), small.bytes.begin() + small.frameOffsets[0]);
  const std::uint32_t blocks[] = {1152, 4096, 1152, 4096, 1152};
  std::uint64_t first = 0;
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < 5; ++i) {
    // The index i / 2 walks through each source stream in turn: small frames 0, 1 and 2 for even
    // i, large frames 0 and 1 for odd i. Their first samples become 0, 1152, 5248, 6400 and 10496.
    const auto frame = AsVariableBlockFrame(blocks[i] == 1152 ? frameOf(small, i / 2) : frameOf(large, i / 2), first);
    offsets.push_back(bytes.size());
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    first += blocks[i];
  }
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Scan(bytes, error)) << error;
  ASSERT_EQ(5u, scanner.Frames().size());
  first = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(offsets[i], scanner.Frames()[i].offset);
    EXPECT_EQ(blocks[i], scanner.Frames()[i].blockSize);
    EXPECT_EQ(first, scanner.Frames()[i].firstSample);
    first += blocks[i];
  }
  EXPECT_EQ(first, scanner.TotalSamples());
  // Sample 6410 lies in the block starting at 6400. Dividing by a fixed block size would not find
  // it, as the blocks differ in length.
  EXPECT_EQ(3u, scanner.FindFrame(1152 + 4096 + 1152 + 10));
}

TEST_F(FlacScanTest, MalformedFilesGiveTheirMessages) {
  const FlacFile good = Make(16, 4096);
  const std::size_t audio = good.frameOffsets[0];
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"id3 in front with a size byte over 0x7F",
       [](auto& b) {
         // ID3v2 sizes use 7 bits per byte, so 0x80 makes the tag invalid; it is not skipped, and
         // the file then fails to start with the FLAC marker.
         b.insert(b.begin(), {'I', 'D', '3', 4, 0, 0, 0, 0, 0x80, 0});
       },
       "Not a native FLAC file"},
      {"id3 in front, claiming more than the file",
       [](auto& b) {
         // The size bytes claim 0x7F << 21, about 254 MiB, far more than the file holds.
         b.insert(b.begin(), {'I', 'D', '3', 3, 0, 0, 0x7F, 0, 0, 0});
       },
       "Not a native FLAC file"},
      {"too short", [](auto& b) { b.resize(41); }, "Not a native FLAC file"},
      {"metadata cut",
       [](auto& b) {
         // Clearing the last-block flag in byte 4 promises another metadata block after
         // STREAMINFO, but the file ends at byte 42, just where that block's header would start.
         b.resize(42);
         b[4] = 0x00;
       },
       "Truncated FLAC metadata"},
      {"length past end", [](auto& b) { b[5] = 0x7F; }, "Invalid FLAC metadata length"},
      {"streaminfo not first", [](auto& b) { b[4] = (b[4] & 0x80) | 0x01; }, "FLAC STREAMINFO must be first"},
      {"streaminfo short", [](auto& b) { b[7] = 33; }, "FLAC STREAMINFO must be first"},
      {"no audio", [audio](auto& b) { b.resize(audio); }, "FLAC has no audio frames"},
      {"mono", [](auto& b) { b[8 + 12] &= 0xF1; }, "Source supports only stereo FLAC PCM16/24"},
      {"20 bits",
       [](auto& b) {
         // The field holds bits minus one in 5 bits: 20 bits is 19, or 10011. Its top bit is the
         // lowest of byte 12 and the other four are the upper half of byte 13.
         b[8 + 12] |= 0x01;
         b[8 + 13] = static_cast<std::uint8_t>((b[8 + 13] & 0x0F) | 0x30);
       },
       "Source supports only stereo FLAC PCM16/24"},
      {"zero rate",
       [](auto& b) {
         // The sample rate takes 20 bits: bytes 10 and 11 and the upper half of byte 12. The lower
         // half holds channel and sample size bits and is kept.
         b[8 + 10] = 0;
         b[8 + 11] = 0;
         b[8 + 12] &= 0x0F;
       },
       "Source supports only stereo FLAC PCM16/24"},
      {"bad first header", [audio](auto& b) { b[audio + 4] ^= 0x01; }, "No valid FLAC frame at audio start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one change from reaching the next.
    std::vector<std::uint8_t> bytes = good.bytes;
    c.change(bytes);
    EXPECT_EQ(c.message, ScanError(std::move(bytes)));
  }
}

TEST_F(FlacScanTest, AFileCrowdedWithCandidateHeadersIsIndexedInOnePass) {
  // Megabytes of valid frame headers and nothing else after the first frame:
  // every one is a candidate whose span CRC has to be looked at.
  FlacFile file = Make(16, 4096, 4096);
  // The 4096 samples fill exactly one block, so the real audio ends at the end of the file and
  // everything added later is a false candidate.
  ASSERT_EQ(1u, file.frameOffsets.size());
  const std::size_t at = file.frameOffsets[0];
  const std::size_t end = file.bytes.size();
  // Sync, codes, frame number 0 and the header's CRC-8.
  const std::vector<std::uint8_t> header(file.bytes.begin() + at, file.bytes.begin() + at + 6);
  // Confirms that the header is 6 bytes long, with its CRC-8 in the last; otherwise the copies
  // would not pass as headers.
  ASSERT_EQ(header[5], FlacCrc8(header.data(), 5));
  // Adds 4.2 million bytes. Summing each candidate's span again from the frame's start would take
  // about 1.5 million million byte steps, so a scanner that did so would stall here.
  for (int i = 0; i < 700000; ++i) file.bytes.insert(file.bytes.end(), header.begin(), header.end());
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Scan(std::move(file.bytes), error)) << error;
  const FlacFrameEntry first = scanner.Frame(0);
  EXPECT_EQ(at, first.offset);
  // Only the first entry is checked: it has to end where the real frame ends, not at a later
  // candidate.
  EXPECT_EQ(end - at, first.size);
}

TEST_F(FlacScanTest, BytesAroundTheStreamThatAreNotFramesAreSkipped) {
  // Taggers put ID3v2 tags in front; writers pad with zeros and taggers add
  // ID3v1 tags behind. The frames stay as they are, and the last one ends
  // where it ends.
  const FlacFile good = Make(16, 4096);
  // Builds an ID3v2 tag. The body length counts neither the 10-byte header nor the footer and must
  // be at least 14, the size of the title frame, or the resize would cut that frame off.
  auto id3v2 = [](std::uint8_t version, std::uint8_t flags, std::size_t body) {
    std::vector<std::uint8_t> tag = {'I', 'D', '3', version, 0, flags};
    // The size is written 7 bits at a time, high part first: 300 becomes 0, 0, 2, 44.
    for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<std::uint8_t>((body >> shift) & 0x7F));
    tag.insert(tag.end(), {'T', 'I', 'T', '2', 0, 0, 0, 4, 0, 0, 3, 'a', 'b', 'c'});
    tag.resize(10 + body, 0);  // the rest is padding
    // Flag 0x10 announces a footer that repeats the header under the reversed mark. It is not part
    // of the stated size, so a body of 2000 makes 2020 bytes in all, and a reader that forgot the
    // footer would land 10 bytes short of the stream.
    if (flags & 0x10) tag.insert(tag.end(), {'3', 'D', 'I', version, 0, flags, tag[6], tag[7], tag[8], tag[9]});
    return tag;
  };
  std::vector<std::uint8_t> id3v1 = {'T', 'A', 'G'};
  id3v1.resize(128, ' ');
  struct Case {
    const char* name;
    std::vector<std::uint8_t> front, back;
  };
  const Case cases[] = {
      {"4096 zero bytes behind", {}, std::vector<std::uint8_t>(4096, 0)},
      {"one zero byte behind", {}, {0}},
      {"an ID3v1 tag behind", {}, id3v1},
      {"zeros and an ID3v1 tag behind",
       {},
       [&] {
         std::vector<std::uint8_t> b(1000, 0);
         b.insert(b.end(), id3v1.begin(), id3v1.end());
         return b;
       }()},
      {"an ID3v2.3 tag in front", id3v2(3, 0, 300), {}},
      {"an ID3v2.4 tag with a footer in front, zeros behind", id3v2(4, 0x10, 2000), std::vector<std::uint8_t>(64, 0)},
      {"two ID3v2 tags in front",
       [&] {
         // One tag directly after another: skipping just the first would leave the scanner at
         // "ID3" again.
         auto a = id3v2(3, 0, 100), b = id3v2(4, 0, 50);
         a.insert(a.end(), b.begin(), b.end());
         return a;
       }(),
       id3v1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = c.front;
    bytes.insert(bytes.end(), good.bytes.begin(), good.bytes.end());
    bytes.insert(bytes.end(), c.back.begin(), c.back.end());
    FlacFileScanner scanner;
    std::string error;
    ASSERT_TRUE(scanner.Scan(bytes, error)) << error;
    const std::vector<FlacFrameEntry> frames = scanner.Frames();
    ASSERT_EQ(good.frameOffsets.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const std::size_t end = i + 1 < frames.size() ? good.frameOffsets[i + 1] : good.bytes.size();
      // Offsets move by the length of the bytes in front, while sizes stay those of the untouched
      // stream. For the last frame this shows that the zeros or tag behind it are not counted in.
      EXPECT_EQ(c.front.size() + good.frameOffsets[i], frames[i].offset) << i;
      EXPECT_EQ(end - good.frameOffsets[i], frames[i].size) << i;
    }
    EXPECT_EQ(10000u, scanner.TotalSamples());
  }
}

TEST_F(FlacScanTest, ALastFrameThatDoesNotDecodeIsLeftOut) {
  FlacFile file = Make(16, 4096);
  ASSERT_EQ(3u, file.frameOffsets.size());
  // Flips one bit near the end of the last frame. Its header stays valid, so the damage shows only
  // in the frame's contents and checksum.
  file.bytes[file.bytes.size() - 20] ^= 0x40;
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Scan(file.bytes, error)) << error;
  EXPECT_EQ(2u, scanner.Frames().size());
  // The two whole frames of 4096 remain; the 1808 samples of the damaged one are not counted.
  EXPECT_EQ(8192u, scanner.TotalSamples());

  // A stream whose only frame is damaged has no audio.
  FlacFile single = Make(16, 4096, 4096);
  ASSERT_EQ(1u, single.frameOffsets.size());
  single.bytes[single.bytes.size() - 20] ^= 0x40;
  // With no good frame before it, the same damage makes the whole scan fail instead of shortening
  // the index.
  EXPECT_EQ("Invalid FLAC frame CRC or boundary", ScanError(single.bytes));
}

TEST_F(FlacScanTest, LoadReadsTheFileWhereItIsNeeded) {
  const auto dir = qmv::testing::MakeTestDir("flac-load");
  const FlacFile good = Make(16, 4096, 100000);
  const std::string goodPath = (dir / "good.flac").string();
  testing::WriteFileBytes(goodPath, good.bytes);
  const std::string shortPath = (dir / "short.flac").string();
  // One byte less than the stream marker, a block header and STREAMINFO need together, which is
  // 42.
  testing::WriteFileBytes(shortPath, std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + 41));
  const std::string noAudioPath = (dir / "no-audio.flac").string();
  testing::WriteFileBytes(noAudioPath,
                          std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + good.frameOffsets[0]));

  const std::pair<std::string, const char*> cases[] = {
      {(dir / "missing.flac").string(), "Could not open FLAC file"},
      {shortPath, "FLAC file must be at least 42 bytes"},
      {noAudioPath, "FLAC has no audio frames"},
  };
  for (const auto& [path, message] : cases) {
    FlacFileScanner scanner;
    std::string error;
    EXPECT_FALSE(scanner.Load(path.c_str(), error)) << path;
    EXPECT_EQ(message, error);
  }

  // More than 1 GiB of metadata in front of the frames: only what is needed
  // is read, and the frames are read from the file as they are played.
  const std::string hugePath = (dir / "huge.flac").string();
  const std::uint64_t audioStart = sourcetest::WriteSparseFlac(hugePath, good, 65);
  ASSERT_GT(audioStart, 1ull << 30);
  for (const std::string& path : {goodPath, hugePath}) {
    SCOPED_TRACE(path);
    // The large file holds the same frames further back, so one constant turns the good stream's
    // offsets into the expected ones.
    const std::uint64_t shift = path == hugePath ? audioStart - good.frameOffsets[0] : 0;
    FlacFileScanner scanner;
    std::string error;
    ASSERT_TRUE(scanner.Load(path.c_str(), error)) << error;
    // Asked right after Load, when the index may still be growing, so only the first frame can be
    // expected.
    EXPECT_GE(scanner.FrameCount(), 1u);
    EXPECT_EQ(4096u, scanner.MaxBlockSize());
    // Comes before the IndexComplete and TotalSamples checks on purpose: comparing with all 25
    // frames relies on Frames returning the finished index.
    const std::vector<FlacFrameEntry> frames = scanner.Frames();
    ASSERT_EQ(good.frameOffsets.size(), frames.size());
    EXPECT_TRUE(scanner.IndexComplete());
    EXPECT_FALSE(scanner.ReadFailed());
    EXPECT_EQ(100000u, scanner.TotalSamples());
    std::vector<std::uint8_t> bytes;
    // Reads the first, a middle and the last of the 25 frames: 0, 12 and 24.
    for (std::size_t i : {std::size_t{0}, frames.size() / 2, frames.size() - 1}) {
      EXPECT_EQ(good.frameOffsets[i] + shift, frames[i].offset);
      ASSERT_TRUE(scanner.ReadFrame(i, bytes));
      const std::size_t end = i + 1 < frames.size() ? good.frameOffsets[i + 1] : good.bytes.size();
      // The form with both end iterators also compares lengths, so a frame read too short or too
      // long fails.
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), good.bytes.begin() + good.frameOffsets[i],
                             good.bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    // An index one past the last frame has to come back false once indexing is over, rather than
    // wait for a frame that will not arrive.
    EXPECT_FALSE(scanner.WaitForFrame(frames.size()));
    EXPECT_FALSE(scanner.ReadFrame(frames.size(), bytes));
  }
}

TEST(FlacHeaderTest, RefusesReservedCodes) {
  const FlacFile file = MakeFlacFile(testing::MakeTestSignal(8192, 2, 16, 5), 16, 44100, 4096);
  const std::size_t at = file.frameOffsets[0];
  std::uint32_t block = 0;
  // The untouched header has to pass first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(ValidateFlacFrameHeader(file.bytes.data() + at, file.bytes.size() - at, block));
  EXPECT_EQ(4096u, block);
  struct Case {
    const char* name;
    std::size_t index;
    std::uint8_t mask, value;
  };
  // The mask keeps a byte's other fields and the value sets the one under test. Sample size 3 sits
  // in bits 1 to 3 of byte 3, so it is written as 0x06, and mask 0xF1 keeps the channel code and
  // the reserved bit.
  const Case cases[] = {
      {"sync", 1, 0x00, 0xF0},         {"block code 0", 2, 0x0F, 0x00}, {"rate code 15", 2, 0xF0, 0x0F},
      {"reserved bit", 3, 0xFE, 0x01}, {"channels 11", 3, 0x0F, 0xB0},  {"sample size 3", 3, 0xF1, 0x06},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = file.bytes;
    bytes[at + c.index] = static_cast<std::uint8_t>((bytes[at + c.index] & c.mask) | c.value);
    EXPECT_FALSE(ValidateFlacFrameHeader(bytes.data() + at, bytes.size() - at, block)) << c.name;
  }
  // Seven bytes are refused even though this header takes only six, so callers near the end of
  // their data get false.
  EXPECT_FALSE(ValidateFlacFrameHeader(file.bytes.data() + at, 7, block));
}

}  // namespace
}  // namespace quormatrix
