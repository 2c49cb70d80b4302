// Files as other common tools write them (ffmpeg, sox, flac), played through
// the sources: each plays to its end with every frame, and what it delivers
// is the engine's output on the tool's own decoding of the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "SourceGraphFixture.h"
#include "SourceTestMedia.h"
#include "matrix/codecs/tests/CodecTestMedia.h"
#include "matrix/filters/sources/MatrixSource.h"

namespace quormatrix {
namespace {

using namespace sourcetest;
namespace fs = std::filesystem;

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command line; the tools are in the test packages.
void RunTool(const std::string& command) { ASSERT_EQ(0, std::system((command + " 2>/dev/null").c_str())) << command; }

// The file as ffmpeg decodes it: interleaved little-endian PCM of `bits`.
std::vector<std::uint8_t> FfmpegPcm(const fs::path& file, unsigned bits) {
  const fs::path raw = file.string() + ".raw";
  const std::string format = bits == 16 ? "s16le" : "s24le";
  RunTool("ffmpeg -nostdin -v error -y -i " + Quoted(file) + " -f " + format + " -c:a pcm_" + format + " " +
          Quoted(raw));
  return testing::ReadFileBytes(raw.string());
}

class FilesFromOtherToolsTest : public SourceGraphTest {
 protected:
  // Plays the file through a source of `kind` in bypass and checks it against
  // `pcm`, the tool's decoding of it.
  void PlaysAs(Kind kind, const fs::path& file, const std::vector<std::uint8_t>& pcm, unsigned bits, unsigned rate) {
    ASSERT_FALSE(pcm.empty());
    CComPtr<IBaseFilter> source = CreateSource(kind);
    ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(Wide(file).c_str(), nullptr));
    Build(source);
    RunToCompletion();
    std::vector<std::uint32_t> packets;
    for (const auto& sample : recorder->Samples())
      packets.push_back(static_cast<std::uint32_t>(sample.data.size() / 6));
    const std::uint64_t frames = pcm.size() / (2 * bits / 8);
    const std::vector<float> recorded = recorder->AllFloats();
    EXPECT_EQ(frames * 6, recorded.size());
    EXPECT_TRUE(SameBits(ReferenceOutput(pcm, bits, rate, packets, {}), recorded));
    auto* filter = static_cast<QuorMatrixSource*>(static_cast<CSource*>(static_cast<CBaseFilter*>(source.p)));
    EXPECT_EQ(frames, filter->Stream()->GetCounters().framesDelivered);
    graph->RemoveFilter(source);
    graph->RemoveFilter(recorderFilter);
  }
};

TEST_F(FilesFromOtherToolsTest, WavFilesOfUnknownLengthPlayEveryWholeFrame) {
  struct Case {
    const char* name;
    unsigned bits, rate;
    bool pipe;  // else a sox recording cut short inside a frame
  };
  const Case cases[] = {
      {"ffmpeg into a pipe, 16 bit", 16, 44100, true},
      {"ffmpeg into a pipe, 24 bit (extensible)", 24, 96000, true},
      {"sox recording cut short, 16 bit", 16, 48000, false},
      {"sox recording cut short, 24 bit", 24, 44100, false},
  };
  const std::size_t kFrames = 30000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = testing::MakeTestSignal(kFrames, 2, c.bits, 5);
    const fs::path original = dir / "original.wav";
    testing::WriteFileBytes(original.string(), MakeWavFile({2, c.bits, c.rate}, samples));
    const fs::path file = dir / (std::string(c.pipe ? "pipe" : "cut") + std::to_string(c.bits) + ".wav");
    if (c.pipe) {
      RunTool("ffmpeg -nostdin -v error -i " + Quoted(original) + " -c:a pcm_s" + std::to_string(c.bits) +
              "le -f wav - | cat > " + Quoted(file));
    } else {
      RunTool("sox " + Quoted(original) + " " + Quoted(file));
      fs::resize_file(file, fs::file_size(file) * 2 / 3 + 1);
    }
    const std::vector<std::uint8_t> pcm = FfmpegPcm(file, c.bits);
    if (c.pipe) {
      EXPECT_EQ(PcmBytes(samples, c.bits), pcm);  // ffmpeg reads every frame back
    }
    PlaysAs(Kind::Wav, file, pcm, c.bits, c.rate);
  }
}

// The file as `flac -d` decodes it: interleaved little-endian PCM.
std::vector<std::uint8_t> FlacToolPcm(const fs::path& file) {
  const fs::path raw = file.string() + ".raw";
  RunTool("flac -d -s -f --force-raw-format --endian=little --sign=signed -o " + Quoted(raw) + " " + Quoted(file));
  return testing::ReadFileBytes(raw.string());
}

TEST_F(FilesFromOtherToolsTest, FlacFilesOfFlacAndFfmpegPlayWithTrailingBytesAndTags) {
  struct Case {
    const char* name;
    bool ffmpeg;  // made by ffmpeg, else by flac
    unsigned bits, rate;
    bool zeros;   // 4096 zero bytes padded behind the stream
    bool tagged;  // tagged by id3v2: an ID3v2 tag in front, an ID3v1 tag behind
  };
  const Case cases[] = {
      {"flac, zeros behind", false, 16, 44100, true, false},
      {"flac, tagged", false, 16, 44100, false, true},
      {"flac 24 bit, tagged and zeros", false, 24, 96000, true, true},
      {"ffmpeg, zeros behind", true, 16, 48000, true, false},
      {"ffmpeg 24 bit, tagged", true, 24, 44100, false, true},
  };
  const std::size_t kFrames = 70000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = testing::MakeTestSignal(kFrames, 2, c.bits, 3);
    const fs::path original = dir / "original.wav";
    testing::WriteFileBytes(original.string(), MakeWavFile({2, c.bits, c.rate}, samples));
    const fs::path made = dir / "made.flac";
    if (c.ffmpeg)
      RunTool("ffmpeg -nostdin -v error -y -i " + Quoted(original) + " -c:a flac " + Quoted(made));
    else
      RunTool("flac -s -f -o " + Quoted(made) + " " + Quoted(original));
    // The tool's own decoding of the file as it made it.
    const std::vector<std::uint8_t> pcm = c.ffmpeg ? FfmpegPcm(made, c.bits) : FlacToolPcm(made);
    EXPECT_EQ(PcmBytes(samples, c.bits), pcm);

    const fs::path file = dir / "changed.flac";
    fs::copy_file(made, file, fs::copy_options::overwrite_existing);
    if (c.zeros) {
      std::vector<std::uint8_t> bytes = testing::ReadFileBytes(file.string());
      bytes.resize(bytes.size() + 4096, 0);
      testing::WriteFileBytes(file.string(), bytes);
    }
    if (c.tagged) {
      RunTool("id3v2 -t 'A title' -a 'An artist' " + Quoted(file));
      const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(file.string());
      ASSERT_GT(bytes.size(), 128u);
      EXPECT_EQ(0, std::memcmp(bytes.data(), "ID3", 3));
      EXPECT_EQ(0, std::memcmp(bytes.data() + bytes.size() - 128, "TAG", 3));
    }
    PlaysAs(Kind::Flac, file, pcm, c.bits, c.rate);
  }
}

}  // namespace
}  // namespace quormatrix
