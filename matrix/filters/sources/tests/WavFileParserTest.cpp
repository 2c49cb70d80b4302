/*
 * Checks WavFileParser against WAV files that MakeWavFile builds in memory, patched byte by byte
 * where a case needs it and written to a test directory. Opening a file yields its format and a
 * list of chunks, whose positions, lengths and bytes are compared with the samples the file was
 * made from. The patches rely on the plain 44-byte header: RIFF size at offset 4, fmt size at 16,
 * data size at 40, samples from 44.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SourceTestMedia.h"
#include "matrix/codecs/tests/CodecTestMedia.h"
#include "matrix/filters/sources/WavFileParser.h"
#include "platform/testing/TestEnvironment.h"

namespace quormatrix {
namespace {

using sourcetest::MakeWavFile;
using sourcetest::WavLayout;

class WavParserTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = qmv::testing::MakeTestDir("wav-parser"); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (m_dir / name).string();
    testing::WriteFileBytes(path, bytes);
    return path;
  }
  std::filesystem::path m_dir;
};

TEST_F(WavParserTest, CutsTheDataIntoPacketsOf4096Frames) {
  const auto samples = testing::MakeTestSignal(10000, 2, 24, 2);
  WavFileParser parser;
  std::string error;
  ASSERT_TRUE(parser.Open(Write("a.wav", MakeWavFile({2, 24, 48000}, samples)).c_str(), error)) << error;
  EXPECT_EQ(48000u, parser.SampleRate());
  EXPECT_EQ(24u, parser.BitsPerSample());
  EXPECT_EQ(10000u, parser.TotalFrames());
  ASSERT_EQ(3u, parser.Chunks().size());
  // 10000 frames split as 4096 + 4096 + 1808. A 24-bit stereo frame takes 6 bytes, so the chunks
  // start at bytes 44, 24620 and 49196, and the last one holds 10848 bytes.
  const std::uint32_t frames[] = {4096, 4096, 1808};
  const std::uint64_t firsts[] = {0, 4096, 8192};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i], parser.Chunks()[i].frameCount);
    EXPECT_EQ(firsts[i], parser.Chunks()[i].firstFrame);
    EXPECT_EQ(44u + firsts[i] * 6, parser.Chunks()[i].offset);
    EXPECT_EQ(frames[i] * 6u, parser.Chunks()[i].byteCount);
  }
  const auto pcm = sourcetest::PcmBytes(samples, 24);
  const std::uint8_t* last = parser.ReadChunk(2);
  ASSERT_NE(nullptr, last);
  EXPECT_TRUE(std::equal(last, last + 1808 * 6, pcm.begin() + 8192 * 6));
  EXPECT_EQ(nullptr, parser.ReadChunk(3));

  // The last frame of a chunk still belongs to it (4095 gives 0). A frame at the total, 10000,
  // gives 3: the number of chunks, one past the last index.
  const std::pair<std::uint64_t, std::size_t> lookups[] = {{0, 0}, {4095, 0}, {5000, 1}, {9999, 2}, {10000, 3}};
  for (const auto& [frame, chunk] : lookups) EXPECT_EQ(chunk, parser.ChunkForFrame(frame)) << frame;
  parser.Close();
  EXPECT_EQ(nullptr, parser.ReadChunk(0));
  EXPECT_TRUE(parser.Chunks().empty());
}

TEST_F(WavParserTest, AcceptsTheLayoutsTheFormatAllows) {
  const auto samples = testing::MakeTestSignal(300, 2, 16, 4);
  const WavLayout layouts[] = {
      {2, 16, 44100, false, 0, false, true, false},   // data before fmt
      {2, 16, 44100, false, 0, false, false, true},   // odd LIST chunk and its pad byte
      {2, 16, 44100, true, 16, false, false, false},  // extensible 16-bit PCM
      {2, 24, 96000, true, 24, false, false, false},  // extensible 24-bit PCM
  };
  for (const WavLayout& layout : layouts) {
    WavFileParser parser;
    std::string error;
    ASSERT_TRUE(parser.Open(Write("ok.wav", MakeWavFile(layout, samples)).c_str(), error)) << error;
    EXPECT_EQ(300u, parser.TotalFrames());
    // 300 frames fit in one chunk of at most 4096, so chunk 0 is compared with the whole signal.
    const std::uint8_t* data = parser.ReadChunk(0);
    ASSERT_NE(nullptr, data);
    const auto pcm = sourcetest::PcmBytes(samples, layout.bits);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), data));
  }
}

// Overwrites four bytes in little-endian order, as RIFF stores its sizes: 399 (0x18F) becomes 8F
// 01 00 00. The vector does not grow, so `at + 4` must not pass its end.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST_F(WavParserTest, DataOfUnknownSizeRunsToTheEndOfTheFile) {
  // What streaming writers and recordings cut short leave behind: the data
  // chunk holds every whole frame up to the end of the file.
  const auto samples = testing::MakeTestSignal(1000, 2, 24, 9);
  const std::vector<std::uint8_t> good = MakeWavFile({2, 24, 48000}, samples);  // data at 44, 6000 bytes
  struct Case {
    const char* name;
    std::uint32_t riffSize, dataSize;
    std::size_t cutTo;  // the file's length; 0: whole
    std::uint64_t frames;
  };
  // The right RIFF size is the file's length less 8, here 36 + 6000. The cut file keeps 4204 bytes
  // of data: 700 frames of 6 bytes and 4 bytes over, which are dropped as a partial frame.
  const Case cases[] = {
      {"both sizes 0xFFFFFFFF (a pipe)", 0xFFFFFFFF, 0xFFFFFFFF, 0, 1000},
      {"data 0xFFFFFFFF, riff size right", 36 + 6000, 0xFFFFFFFF, 0, 1000},
      {"both sizes 0", 0, 0, 0, 1000},
      {"both sizes past the end, cut inside a frame", 36 + 6000, 6000, 44 + 6 * 700 + 4, 700},
      {"riff size 0, data size past the end", 0, 12000, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    if (c.cutTo) bytes.resize(c.cutTo);
    Put32(bytes, 4, c.riffSize);
    Put32(bytes, 40, c.dataSize);
    WavFileParser parser;
    std::string error;
    ASSERT_TRUE(parser.Open(Write("unknown.wav", bytes).c_str(), error)) << error;
    EXPECT_EQ(c.frames, parser.TotalFrames());
    ASSERT_EQ(1u, parser.Chunks().size());
    EXPECT_EQ(c.frames * 6, parser.Chunks()[0].byteCount);
    const std::uint8_t* data = parser.ReadChunk(0);
    ASSERT_NE(nullptr, data);
    const auto pcm = sourcetest::PcmBytes(samples, 24);
    EXPECT_TRUE(std::equal(data, data + c.frames * 6, pcm.begin()));
  }
}

TEST_F(WavParserTest, MalformedFilesGiveTheirMessages) {
  const auto samples = testing::MakeTestSignal(100, 2, 16, 4);
  // The default layout is 16-bit stereo at 44100 Hz, 4 bytes a frame: 400 bytes of data, a file of
  // 444 bytes and a RIFF size of 436.
  const std::vector<std::uint8_t> good = MakeWavFile({}, samples);
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    const char* message;
  };
  // Wraps an edit into a maker that applies it to a fresh copy, so no case sees another's changes.
  // The returned lambda holds `f` by value because it outlives this call; `good` can be held by
  // reference, as it lives until the test ends.
  auto changed = [&good](std::function<void(std::vector<std::uint8_t>&)> f) {
    return [&good, f] {
      auto b = good;
      f(b);
      return b;
    };
  };
  // The data size of 1000 is refused because the RIFF size still matches the file. With a RIFF
  // size of 0, the test above accepts a data size past the end.
  const Case cases[] = {
      {"rf64", changed([](auto& b) {
         b[0] = 'R';
         b[1] = 'F';
         b[2] = '6';
         b[3] = '4';
       }),
       "Expected RIFF/WAVE (RF64 unsupported)"},
      {"too short", changed([](auto& b) { b.resize(43); }), "Expected RIFF/WAVE (RF64 unsupported)"},
      {"data past the end", changed([](auto& b) { Put32(b, 40, 1000); }), "WAV chunk exceeds RIFF length"},
      {"unknown sizes, fmt chunk past the end", changed([](auto& b) {
         Put32(b, 4, 0xFFFFFFFF);
         Put32(b, 40, 0xFFFFFFFF);
         // Unknown sizes excuse only the data chunk; a fmt chunk past the end is still an error.
         Put32(b, 16, 0x7FFFFFFF);
       }),
       "WAV chunk exceeds RIFF length"},
      {"unknown sizes, fmt chunk too small", changed([](auto& b) {
         Put32(b, 4, 0);
         Put32(b, 40, 0);
         Put32(b, 16, 14);
       }),
       "Invalid fmt chunk"},
      {"data of unknown size before fmt",
       [&samples] {
         auto b = MakeWavFile({2, 16, 44100, false, 0, false, true, false}, samples);
         Put32(b, 4, 0xFFFFFFFF);
         // The data chunk comes first here, so offset 16 is its size, not that of the fmt chunk.
         // Taken to the end of the file, it swallows the fmt chunk behind it.
         Put32(b, 16, 0xFFFFFFFF);
         return b;
       },
       "Missing or unaligned WAV data"},
      {"unknown sizes, nothing after the data header", changed([](auto& b) {
         Put32(b, 4, 0);
         Put32(b, 40, 0);
         b.resize(44);
       }),
       "Empty WAV"},
      {"known riff size, empty data before a LIST chunk", changed([](auto& b) {
         // Replaces the data chunk by an empty one with a LIST chunk behind it. The RIFF size
         // matches the 56 bytes, so the zero means no data; read as unknown, it would turn the 12
         // bytes of LIST into three frames.
         b.resize(36);
         b.insert(b.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0, 'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});
         Put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
       }),
       "Empty WAV"},
      {"fmt too small", changed([](auto& b) { Put32(b, 16, 14); }), "Invalid fmt chunk"},
      {"float tag", changed([](auto& b) { b[20] = 3; }), "Only integer PCM WAV supported"},
      {"mono", changed([](auto& b) { b[22] = 1; }), "WAV must be PCM16/PCM24 stereo with valid block alignment"},
      {"bad byte rate", changed([](auto& b) { Put32(b, 28, 1); }),
       "WAV must be PCM16/PCM24 stereo with valid block alignment"},
      {"rate too low", changed([](auto& b) {
         // The byte rate follows the rate, so that the rate itself is what fails.
         Put32(b, 24, 7999);
         Put32(b, 28, 7999 * 4);
       }),
       "WAV must be PCM16/PCM24 stereo with valid block alignment"},
      {"riff size tiny", changed([](auto& b) { Put32(b, 4, 8); }), "Missing or unaligned WAV data"},
      {"unaligned data", changed([](auto& b) {
         // 399 is no multiple of the 4-byte frame. The file length and the RIFF size follow it, so
         // the chunk fits and only its alignment is wrong.
         Put32(b, 40, 399);
         b.resize(44 + 399);
         Put32(b, 4, 36 + 399);
       }),
       "Missing or unaligned WAV data"},
      {"empty data", changed([](auto& b) {
         Put32(b, 40, 0);
         b.resize(44);
         Put32(b, 4, 36);
       }),
       "Empty WAV"},
      {"extensible float",
       [&samples] {
         return MakeWavFile({2, 16, 44100, true, 16, true, false, false}, samples);
       },
       "Unsupported extensible WAV subtype or valid bits"},
      {"valid bits differ",
       [&samples] {
         return MakeWavFile({2, 16, 44100, true, 12, false, false, false}, samples);
       },
       "Unsupported extensible WAV subtype or valid bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavFileParser parser;
    std::string error;
    EXPECT_FALSE(parser.Open(Write("bad.wav", c.make()).c_str(), error));
    EXPECT_EQ(c.message, error);
    EXPECT_TRUE(parser.Chunks().empty());
  }
  WavFileParser parser;
  std::string error;
  EXPECT_FALSE(parser.Open(nullptr, error));
  EXPECT_EQ("Missing filename", error);
  EXPECT_FALSE(parser.Open((m_dir / "none.wav").string().c_str(), error));
  EXPECT_EQ("Cannot open WAV", error);
}

}  // namespace
}  // namespace quormatrix
