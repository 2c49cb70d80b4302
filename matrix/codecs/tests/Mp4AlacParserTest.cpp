/*
 * Writes small M4A files with a muxer, parses them, and decodes the located packets to prove that
 * offsets, sizes and cookie are right. The refusal tests read a good file back as bytes, find a
 * box by its type, overwrite one big-endian field or append a box, and write the result under a
 * new name for a fresh parser. A parse that fails must give an exact error text and leave no
 * packets. The last two tests check that hostile counts and deep nesting stay cheap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "CodecTestMedia.h"
#include "matrix/codecs/IngressDecoder.h"
#include "matrix/codecs/Mp4AlacParser.h"
#include "platform/base/utf.h"
#include "platform/testing/AllocationMeter.h"
#include "platform/testing/TestEnvironment.h"

namespace quormatrix {
namespace {

using testing::M4aTrack;
using testing::ReadFileBytes;
using testing::WriteFileBytes;
using testing::WriteM4a;

// The parser takes wide paths, while the helpers that write and read files use UTF-8.
std::wstring Wide(const std::string& s) { return qmv::platform::Utf8ToWide(s); }

class Mp4AlacParserTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) { return (qmv::testing::MakeTestDir("m4a") / name).string(); }

  std::string MakeFile(const std::string& name, const std::vector<M4aTrack>& tracks, unsigned seed = 1) {
    const std::string path = PathOf(name);
    EXPECT_TRUE(WriteM4a(path, tracks, seed));
    return path;
  }

  // Uses a new parser for each file, so the empty packet list shows that a failed Parse publishes
  // no partial table.
  std::string ParseError(const std::string& path) {
    Mp4AlacParser parser;
    std::string error;
    EXPECT_FALSE(parser.Parse(Wide(path).c_str(), error));
    EXPECT_TRUE(parser.Packets().empty());
    return error;
  }

  // The offset of the last occurrence of a box type; the muxer writes moov after the audio.
  static std::size_t FindBox(const std::vector<std::uint8_t>& bytes, const char* type) {
    // Walks backwards to index 4, so the size field in front of a match is inside the buffer, and
    // returns where that field starts. A type found at index 104 gives box offset 100. The buffer
    // must hold at least four bytes, since the start index is unsigned.
    for (std::size_t i = bytes.size() - 4; i-- > 4;)
      if (std::memcmp(bytes.data() + i, type, 4) == 0) return i - 4;
    // A non-fatal failure: the caller goes on with offset 0, but the test is already marked as
    // failed.
    ADD_FAILURE() << "no " << type << " box";
    return 0;
  }
  // MP4 integers are big-endian. The four bytes are overwritten in place, so the offsets of other
  // boxes stay valid.
  static void PutBe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    bytes[at] = static_cast<std::uint8_t>(v >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(v >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(v);
  }
};

TEST_F(Mp4AlacParserTest, ParsesTheMuxersFileIntoPacketsThatDecodeToTheSource) {
  // 132423 frames fill 32 packets of 4096 and leave 1351 for a 33rd, so the last packet is a short
  // one.
  const std::size_t frames = 44100 * 3 + 123;
  const std::string path = MakeFile("stereo.m4a", {M4aTrack{M4aTrack::Alac, 2, 16, 44100, frames}}, 4);
  Mp4AlacParser parser;
  std::string error;
  ASSERT_TRUE(parser.Parse(Wide(path).c_str(), error)) << error;
  EXPECT_EQ(parser.Channels(), 2);
  EXPECT_EQ(parser.BitsPerSample(), 16);
  EXPECT_EQ(parser.SampleRate(), 44100u);
  // A 12-byte atom header plus the 24-byte ALAC configuration.
  EXPECT_EQ(parser.MagicCookie().size(), 36u);
  ASSERT_EQ(parser.Packets().size(), (frames + 4095) / 4096);
  // The length is in timescale ticks. Multiplying before dividing avoids losing the fraction, and
  // the exact result shows that padding of the last packet is not counted.
  EXPECT_EQ(parser.TotalLength() * 44100 / parser.Timescale(), frames);

  IngressDecoder decoder;
  ASSERT_TRUE(decoder.Open(1, parser.MagicCookie().data(), parser.MagicCookie().size(), error)) << error;
  std::vector<std::uint8_t> all, packet, pcm;
  for (std::size_t i = 0; i < parser.Packets().size(); ++i) {
    ASSERT_TRUE(parser.ReadPacket(i, packet));
    std::uint32_t n = 0;
    ASSERT_TRUE(decoder.DecodePacket(packet.data(), packet.size(), pcm, n, error)) << error;
    all.insert(all.end(), pcm.begin(), pcm.end());
  }
  // Seed 4 is the one given to MakeFile, so this rebuilds the very signal that was encoded.
  EXPECT_EQ(all, testing::ToContainerBytes(testing::MakeTestSignal(frames, 2, 16, 4), 16, 16));
  // An index one past the end is refused rather than read.
  EXPECT_FALSE(parser.ReadPacket(parser.Packets().size(), packet));
}

TEST_F(Mp4AlacParserTest, FindPacketReturnsThePacketHoldingATick) {
  const std::string path = MakeFile("seek.m4a", {M4aTrack{M4aTrack::Alac, 2, 24, 48000, 48000 * 2}});
  // Sources are handed Windows paths: Z: is the POSIX root.
  std::wstring windowsPath = L"Z:" + Wide(path);
  // Turns the separators round as well, so the whole path has the Windows form.
  std::replace(windowsPath.begin(), windowsPath.end(), L'/', L'\\');
  Mp4AlacParser parser;
  std::string error;
  ASSERT_TRUE(parser.Parse(windowsPath.c_str(), error)) << error;
  std::vector<std::uint8_t> first;
  EXPECT_TRUE(parser.ReadPacket(0, first));
  const auto& packets = parser.Packets();
  ASSERT_GT(packets.size(), 3u);
  EXPECT_EQ(parser.FindPacket(0), 0u);
  EXPECT_EQ(parser.FindPacket(packets[2].startTick), 2u);
  // A packet owns the ticks from its own start up to one before the next start, so both ends of
  // packet 2 are tried.
  EXPECT_EQ(parser.FindPacket(packets[2].startTick + 1), 2u);
  EXPECT_EQ(parser.FindPacket(packets[3].startTick - 1), 2u);
  EXPECT_EQ(parser.FindPacket(packets.back().startTick), packets.size() - 1);
  // Ticks beyond the end are held at the last packet.
  EXPECT_EQ(parser.FindPacket(parser.TotalLength() * 10), packets.size() - 1);
  Mp4AlacParser empty;
  // Without packets the answer is also 0, so a caller has to check that the list is not empty
  // before using the index.
  EXPECT_EQ(empty.FindPacket(100), 0u);
}

TEST_F(Mp4AlacParserTest, ChoosesTheOneStereoAlacTrack) {
  const std::string mixed =
      MakeFile("alac-aac.m4a", {M4aTrack{M4aTrack::Aac, 2, 16, 44100, 30000}, M4aTrack{M4aTrack::Alac, 2, 16, 44100, 30000}});
  Mp4AlacParser parser;
  std::string error;
  // The AAC track is passed over instead of making the file fail.
  EXPECT_TRUE(parser.Parse(Wide(mixed).c_str(), error)) << error;

  // Two equal tracks can never leave exactly one match, and a lone mono track leaves none. Both
  // end in the same message.
  const std::string two = MakeFile("two.m4a", {M4aTrack{}, M4aTrack{}});
  EXPECT_EQ(ParseError(two), "expected exactly one supported stereo ALAC track");
  const std::string mono = MakeFile("mono.m4a", {M4aTrack{M4aTrack::Alac, 1, 16, 44100, 20000}});
  EXPECT_EQ(ParseError(mono), "expected exactly one supported stereo ALAC track");
}

TEST_F(Mp4AlacParserTest, TakesRatesAboveSixteenBitsFromTheCookie) {
  // The sample entry can only hold 96000 modulo 65536; the stream itself is a legal 96 kHz stream.
  const std::string path = MakeFile("hires.m4a", {M4aTrack{M4aTrack::Alac, 2, 24, 96000, 50000}});
  Mp4AlacParser parser;
  std::string error;
  ASSERT_TRUE(parser.Parse(Wide(path).c_str(), error)) << error;
  // 96000 modulo 65536 is 30464, the value a parser relying on the sample entry would report.
  EXPECT_EQ(parser.SampleRate(), 96000u);
}

TEST_F(Mp4AlacParserTest, RefusesMalformedFiles) {
  const std::string good = MakeFile("good.m4a", {M4aTrack{M4aTrack::Alac, 2, 16, 44100, 20000}});
  const auto bytes = ReadFileBytes(good);
  ASSERT_GT(bytes.size(), 1000u);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;  // null: parses
  };
  std::vector<Case> cases;
  // A box header takes 8 bytes, so 1 and 7 are the shortest and longest tails that cannot hold
  // one.
  for (std::size_t stray : {1, 7}) {
    auto b = bytes;
    b.insert(b.end(), stray, 0);
    cases.push_back({"stray trailing bytes", b, "invalid top-level MP4 atom"});
  }
  {
    auto b = bytes;
    // Size 0 means that the box runs to the end of the file, here over five payload bytes.
    const std::uint8_t zeroSized[] = {0, 0, 0, 0, 'f', 'r', 'e', 'e', 1, 2, 3, 4, 5};
    b.insert(b.end(), zeroSized, zeroSized + sizeof(zeroSized));
    cases.push_back({"last box of size 0 reaches the end", b, nullptr});
  }
  {
    auto b = bytes;
    // Size 1 announces a 64-bit size after the type. That makes the header 8 + 8 = 16 bytes, the
    // smallest legal value; 15 would end inside the header itself.
    const std::uint8_t large16[] = {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 16};
    b.insert(b.end(), large16, large16 + sizeof(large16));
    cases.push_back({"64-bit size 16 is an empty box", b, nullptr});
    auto c = bytes;
    const std::uint8_t large15[] = {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 15};
    c.insert(c.end(), large15, large15 + sizeof(large15));
    cases.push_back({"64-bit size 15", c, "invalid top-level MP4 atom"});
  }
  {
    auto b = bytes;
    // The box does not start at offset 0, so a size equal to the whole file carries it past the
    // end.
    PutBe32(b, FindBox(b, "moov"), static_cast<std::uint32_t>(b.size()));  // beyond the file
    cases.push_back({"moov larger than the file", b, "invalid top-level MP4 atom"});
  }
  {
    auto b = bytes;
    // The error names the parent, because a child must fit in the box that holds it.
    PutBe32(b, FindBox(b, "trak"), 0x7FFFFFF0u);
    cases.push_back({"trak larger than moov", b, "invalid moov atom"});
  }
  {
    auto b = bytes;
    // Offset 16 follows size, type, version with flags, and entry count. Chunks are numbered from
    // 1, so a table starting at 2 leaves the first chunk undescribed.
    PutBe32(b, FindBox(b, "stsc") + 16, 2);  // first entry's first chunk
    cases.push_back({"stsc starting at chunk 2", b, "expected exactly one supported stereo ALAC track"});
  }
  {
    auto b = bytes;
    // Offset 12 is the size shared by the samples, and this is one byte over 1 MiB. The next case
    // is exactly 1 MiB, which passes that limit but multiplied by the sample count exceeds the
    // file.
    PutBe32(b, FindBox(b, "stsz") + 12, 1048577);
    cases.push_back({"constant sample size 1048577", b, "expected exactly one supported stereo ALAC track"});
    auto c = bytes;
    PutBe32(c, FindBox(c, "stsz") + 12, 1048576);
    cases.push_back({"constant sample size 1048576: more than the file holds", c,
                     "expected exactly one supported stereo ALAC track"});
  }
  {
    auto b = bytes;
    const std::size_t stts = FindBox(b, "stts");
    // stts and stsz both imply a number of samples, and the two have to agree.
    PutBe32(b, stts + 16, 1000000);  // first entry's count
    cases.push_back({"stts counting too many samples", b, "stts sample count mismatch"});
  }
  {
    auto b = bytes;
    const std::size_t stco = FindBox(b, "stco");
    // Changes the type and leaves the size alone, so the boxes around it can still be walked.
    b[stco + 4] = 'X';  // the chunk table disappears
    cases.push_back({"no chunk offsets", b, "incomplete ALAC sample tables"});
  }
  cases.push_back({"too short", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 31), "file too short"});

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = PathOf("case" + std::to_string(i) + ".m4a");
    WriteFileBytes(path, c.bytes);
    // A null error marks the variants that are unusual but legal.
    if (c.error) {
      EXPECT_EQ(ParseError(path), c.error);
    } else {
      Mp4AlacParser parser;
      std::string error;
      EXPECT_TRUE(parser.Parse(Wide(path).c_str(), error)) << error;
    }
  }
  EXPECT_EQ(ParseError(PathOf("missing.m4a")), "file cannot be opened");
  Mp4AlacParser parser;
  std::string error;
  // An empty name is reported apart from a file that cannot be opened.
  EXPECT_FALSE(parser.Parse(L"", error));
  EXPECT_EQ(error, "missing file name");
}

// A constant sample size with a count of tens of millions describes more
// samples than a small file can hold; it is refused without a table that large.
TEST_F(Mp4AlacParserTest, HugeSampleCountsCostNoMemory) {
  const std::string good = MakeFile("counted.m4a", {M4aTrack{M4aTrack::Alac, 2, 16, 44100, 20000}});
  auto bytes = ReadFileBytes(good);
  const std::size_t stsz = FindBox(bytes, "stsz");
  // 50 million samples of one byte need about 48 MiB of audio, far more than this file has.
  PutBe32(bytes, stsz + 12, 1);         // constant size
  PutBe32(bytes, stsz + 16, 50000000);  // count
  const std::string path = PathOf("counted-huge.m4a");
  WriteFileBytes(path, bytes);

  // Created just before the parse, after the file has been prepared.
  qmv::testing::AllocationMeter meter;
  EXPECT_EQ(ParseError(path), "expected exactly one supported stereo ALAC track");
  // Even one byte per claimed sample would take some 48 MiB, so a peak below 4 MiB shows that the
  // count is checked before a table is sized by it.
  EXPECT_LT(meter.PeakBytes(), 4u << 20);
}

TEST_F(Mp4AlacParserTest, DeepNestingIsRefusedWithoutRecursingForever) {
  // A track whose boxes nest beyond the reader's depth limit is ignored, not followed.
  std::vector<std::uint8_t> file = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0};
  std::vector<std::uint8_t> inner = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
  // Builds from the inside out: 38 mdia boxes, then a trak, then the moov outside. Each layer adds
  // 8 bytes, so the 8-byte core grows to 8 + 40 * 8 = 328 bytes and the sizes are consistent;
  // depth is the one thing wrong.
  for (int depth = 0; depth < 40; ++depth) {
    std::vector<std::uint8_t> box(8);
    const std::uint32_t size = static_cast<std::uint32_t>(inner.size() + 8);
    PutBe32(box, 0, size);
    std::memcpy(box.data() + 4, depth == 39 ? "moov" : (depth == 38 ? "trak" : "mdia"), 4);
    box.insert(box.end(), inner.begin(), inner.end());
    inner = std::move(box);
  }
  file.insert(file.end(), inner.begin(), inner.end());
  const std::string path = PathOf("deep.m4a");
  WriteFileBytes(path, file);
  // The track is skipped, so the search ends with no match instead of an error about nesting.
  EXPECT_EQ(ParseError(path), "expected exactly one supported stereo ALAC track");
}

}  // namespace
}  // namespace quormatrix
