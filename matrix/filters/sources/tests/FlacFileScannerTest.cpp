#include <gtest/gtest.h>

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

const char kDigits[] = "123456789";

TEST(FlacCrcTest, MatchesTheCheckValuesOfBothPolynomials) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kDigits);
  EXPECT_EQ(0xF4, FlacCrc8(bytes, 9));
  EXPECT_EQ(0xFEE8, FlacCrc16(bytes, 9));
  EXPECT_EQ(0, FlacCrc16(bytes, 0));
}

TEST(FlacCrcTest, AFrameWithItsFooterSumsToZero) {
  const FlacFile file = MakeFlacFile(testing::MakeTestSignal(4096, 2, 16, 3), 16, 44100, 1024);
  ASSERT_GE(file.frameOffsets.size(), 2u);
  const std::uint8_t* frame = file.bytes.data() + file.frameOffsets[0];
  EXPECT_EQ(0, FlacCrc16(frame, file.frameOffsets[1] - file.frameOffsets[0]));
}

class FlacScanTest : public ::testing::Test {
 protected:
  static FlacFile Make(unsigned bits, unsigned blockSize, std::size_t frames = 10000) {
    return MakeFlacFile(testing::MakeTestSignal(frames, 2, bits, 7), bits, 44100, blockSize);
  }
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
    const FlacFile file = Make(c.bits, c.blockSize, 70000);
    ASSERT_FALSE(file.bytes.empty());
    FlacFileScanner scanner;
    std::string error;
    ASSERT_TRUE(scanner.Scan(file.bytes, error)) << error;
    ASSERT_EQ(file.frameOffsets.size(), scanner.Frames().size());
    std::uint64_t first = 0;
    for (std::size_t i = 0; i < scanner.Frames().size(); ++i) {
      const FlacFrameEntry& f = scanner.Frames()[i];
      EXPECT_EQ(file.frameOffsets[i], f.offset);
      EXPECT_EQ(file.blockSizes[i], f.blockSize);
      EXPECT_EQ(first, f.firstSample);
      const std::uint64_t end = i + 1 < file.frameOffsets.size() ? file.frameOffsets[i + 1] : file.bytes.size();
      EXPECT_EQ(end - f.offset, f.size);
      first += f.blockSize;
    }
    EXPECT_EQ(70000u, scanner.TotalSamples());
    EXPECT_EQ(44100u, scanner.SampleRate());
    EXPECT_EQ(c.bits, scanner.BitsPerSample());
    EXPECT_EQ(2u, scanner.Channels());
    EXPECT_EQ(0, std::memcmp(scanner.StreamInfo().data(), file.bytes.data() + 8, 34));
  }
}

TEST_F(FlacScanTest, FindFrameGivesTheFrameHoldingTheSample) {
  const FlacFile file = Make(16, 4096);
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Scan(file.bytes, error));
  const std::pair<std::uint64_t, std::size_t> cases[] = {{0, 0},    {4095, 0}, {4096, 1},
                                                         {5000, 1}, {9999, 2}, {1000000, 2}};
  for (const auto& [sample, frame] : cases) EXPECT_EQ(frame, scanner.FindFrame(sample)) << sample;
}

TEST_F(FlacScanTest, TheDurationIsTheSumOfTheIndexedBlocks) {
  FlacFile file = Make(16, 4096);
  // STREAMINFO's total-samples field (low 36 bits of bytes 13..17) claims 5.
  std::uint8_t* info = file.bytes.data() + 8;
  info[13] &= 0xF0;
  info[14] = info[15] = info[16] = 0;
  info[17] = 5;
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Scan(file.bytes, error)) << error;
  EXPECT_EQ(10000u, scanner.TotalSamples());
}

TEST_F(FlacScanTest, SyncPatternsInsideFramesDoNotSplitThem) {
  // Plenty of frames of noise: some contain 0xFF 0xF8 in their data.
  const FlacFile file = MakeFlacFile(testing::MakeTestSignal(200000, 2, 16, 11), 16, 44100, 4096);
  std::size_t patterns = 0;
  for (std::size_t i = 0; i + 1 < file.bytes.size(); ++i)
    if (file.bytes[i] == 0xFF && (file.bytes[i + 1] & 0xFE) == 0xF8) ++patterns;
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Scan(file.bytes, error)) << error;
  EXPECT_EQ(file.frameOffsets.size(), scanner.Frames().size());
  EXPECT_GT(patterns, file.frameOffsets.size());
}

// A frame of a fixed-blocksize stream recoded for the variable-blocksize
// strategy: sync 0xFFF9 and the first sample's number in place of the frame's.
std::vector<std::uint8_t> AsVariableBlockFrame(const std::vector<std::uint8_t>& frame, std::uint64_t firstSample) {
  std::size_t oldLength = 1;
  for (std::uint8_t lead = frame[4]; lead & 0x80; lead = static_cast<std::uint8_t>(lead << 1)) ++oldLength;
  if (oldLength > 1) --oldLength;
  std::vector<std::uint8_t> number;
  if (firstSample < 0x80) {
    number.push_back(static_cast<std::uint8_t>(firstSample));
  } else {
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
  out.push_back(FlacCrc8(out.data(), out.size()));
  out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(4 + oldLength + 1), frame.end() - 2);
  const std::uint16_t crc = FlacCrc16(out.data(), out.size());
  out.push_back(static_cast<std::uint8_t>(crc >> 8));
  out.push_back(static_cast<std::uint8_t>(crc));
  return out;
}

TEST_F(FlacScanTest, IndexesVariableBlocksizeStreamsByRunningSums) {
  const FlacFile small = Make(16, 1152, 4 * 1152);
  const FlacFile large = Make(16, 4096, 3 * 4096);
  auto frameOf = [](const FlacFile& f, std::size_t i) {
    const std::size_t end = i + 1 < f.frameOffsets.size() ? f.frameOffsets[i + 1] : f.bytes.size();
    return std::vector<std::uint8_t>(f.bytes.begin() + f.frameOffsets[i],
                                     f.bytes.begin() + static_cast<std::ptrdiff_t>(end));
  };
  std::vector<std::uint8_t> bytes(small.bytes.begin(), small.bytes.begin() + small.frameOffsets[0]);
  const std::uint32_t blocks[] = {1152, 4096, 1152, 4096, 1152};
  std::uint64_t first = 0;
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < 5; ++i) {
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
      {"id3 in front",
       [](auto& b) {
         b.insert(b.begin(), {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0});
       },
       "Not a native FLAC file"},
      {"too short", [](auto& b) { b.resize(41); }, "Not a native FLAC file"},
      {"metadata cut",
       [](auto& b) {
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
         b[8 + 12] |= 0x01;
         b[8 + 13] = static_cast<std::uint8_t>((b[8 + 13] & 0x0F) | 0x30);
       },
       "Source supports only stereo FLAC PCM16/24"},
      {"zero rate",
       [](auto& b) {
         b[8 + 10] = 0;
         b[8 + 11] = 0;
         b[8 + 12] &= 0x0F;
       },
       "Source supports only stereo FLAC PCM16/24"},
      {"bad first header", [audio](auto& b) { b[audio + 4] ^= 0x01; }, "No valid FLAC frame at audio start"},
      {"appended tag", [](auto& b) { b.insert(b.end(), 128, 'T'); }, "Invalid FLAC frame CRC or boundary"},
      {"last frame damaged", [](auto& b) { b[b.size() - 20] ^= 0x40; }, "Invalid FLAC frame CRC or boundary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good.bytes;
    c.change(bytes);
    EXPECT_EQ(c.message, ScanError(std::move(bytes)));
  }
}

TEST_F(FlacScanTest, AFileCrowdedWithCandidateHeadersIsRefusedInOnePass) {
  // Megabytes of valid frame headers and nothing else after the first frame:
  // every one is a candidate whose span CRC has to be looked at.
  FlacFile file = Make(16, 4096, 4096);
  ASSERT_EQ(1u, file.frameOffsets.size());
  const std::size_t at = file.frameOffsets[0];
  // Sync, codes, frame number 0 and the header's CRC-8.
  const std::vector<std::uint8_t> header(file.bytes.begin() + at, file.bytes.begin() + at + 6);
  ASSERT_EQ(header[5], FlacCrc8(header.data(), 5));
  for (int i = 0; i < 700000; ++i) file.bytes.insert(file.bytes.end(), header.begin(), header.end());
  EXPECT_EQ("Invalid FLAC frame CRC or boundary", ScanError(std::move(file.bytes)));
}

TEST_F(FlacScanTest, LoadChecksTheFileBeforeReadingIt) {
  const auto dir = qmv::testing::MakeTestDir("flac-load");
  const FlacFile good = Make(16, 4096);
  const std::string goodPath = (dir / "good.flac").string();
  testing::WriteFileBytes(goodPath, good.bytes);
  const std::string shortPath = (dir / "short.flac").string();
  testing::WriteFileBytes(shortPath, std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + 41));
  // Sparse: one byte over the limit without writing a gigabyte.
  const std::string hugePath = (dir / "huge.flac").string();
  { std::ofstream(hugePath, std::ios::binary) << "fLaC"; }
  std::filesystem::resize_file(hugePath, FlacFileScanner::kMaxFileBytes + 1);

  const std::pair<std::string, const char*> cases[] = {
      {(dir / "missing.flac").string(), "Could not open FLAC file"},
      {shortPath, "FLAC file must be between 42 bytes and 1 GiB (experimental source limit)"},
      {hugePath, "FLAC file must be between 42 bytes and 1 GiB (experimental source limit)"},
  };
  for (const auto& [path, message] : cases) {
    FlacFileScanner scanner;
    std::string error;
    EXPECT_FALSE(scanner.Load(path.c_str(), error)) << path;
    EXPECT_EQ(message, error);
  }
  FlacFileScanner scanner;
  std::string error;
  ASSERT_TRUE(scanner.Load(goodPath.c_str(), error)) << error;
  EXPECT_EQ(good.bytes, scanner.Bytes());
  EXPECT_EQ(good.frameOffsets.size(), scanner.Frames().size());
}

TEST(FlacHeaderTest, RefusesReservedCodes) {
  const FlacFile file = MakeFlacFile(testing::MakeTestSignal(8192, 2, 16, 5), 16, 44100, 4096);
  const std::size_t at = file.frameOffsets[0];
  std::uint32_t block = 0;
  ASSERT_TRUE(ValidateFlacFrameHeader(file.bytes, at, block));
  EXPECT_EQ(4096u, block);
  struct Case {
    const char* name;
    std::size_t index;
    std::uint8_t mask, value;
  };
  const Case cases[] = {
      {"sync", 1, 0x00, 0xF0},         {"block code 0", 2, 0x0F, 0x00}, {"rate code 15", 2, 0xF0, 0x0F},
      {"reserved bit", 3, 0xFE, 0x01}, {"channels 11", 3, 0x0F, 0xB0},  {"sample size 3", 3, 0xF1, 0x06},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = file.bytes;
    bytes[at + c.index] = static_cast<std::uint8_t>((bytes[at + c.index] & c.mask) | c.value);
    EXPECT_FALSE(ValidateFlacFrameHeader(bytes, at, block)) << c.name;
  }
  EXPECT_FALSE(ValidateFlacFrameHeader(file.bytes, file.bytes.size() - 7, block));
}

}  // namespace
}  // namespace quormatrix
