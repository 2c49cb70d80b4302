/*
 * Builds FLAC and WAV files in memory from interleaved samples, and works out the float output
 * expected for their PCM. The FLAC maker records where each frame starts and how many samples it
 * holds, which WriteSparseFlac uses to move the audio far into a file. ReferenceOutput runs the
 * PCM straight through the HDCD detector, matrix engine and music stage, packet by packet, with no
 * filter graph involved.
 */
#include "SourceTestMedia.h"

#include <FLAC/stream_encoder.h>

#include <cstring>
#include <fstream>

#include "matrix/codecs/tests/CodecTestMedia.h"
#include "matrix/engine/Hdcd.h"
#include "matrix/engine/MatrixEngine.h"
#include "matrix/engine/MusicOutputStage.h"

namespace quormatrix::sourcetest {

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, and Put16 writes the low byte first, so 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// Copies exactly four characters without a terminator, so shorter names need padding, as in "fmt
// ".
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

namespace {

struct FlacCapture {
  FlacFile* file;
};

// The encoder passes samples as 0 for metadata and as the block length for an audio frame. The
// offset is taken before the bytes are appended, so it points at the frame's first byte.
FLAC__StreamEncoderWriteStatus CaptureWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t samples, uint32_t, void* data) {
  FlacFile& file = *static_cast<FlacCapture*>(data)->file;
  if (samples > 0) {
    file.frameOffsets.push_back(static_cast<std::uint32_t>(file.bytes.size()));
    file.blockSizes.push_back(samples);
  }
  file.bytes.insert(file.bytes.end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

FlacFile MakeFlacFile(const std::vector<std::int32_t>& samples, unsigned bits, unsigned rate, unsigned blockSize) {
  FlacFile file;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (!encoder) return file;
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, rate);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  // Outside the streamable subset, so that 32768-sample blocks can be made.
  FLAC__stream_encoder_set_streamable_subset(encoder, false);
  FLAC__stream_encoder_set_blocksize(encoder, blockSize);
  FlacCapture capture{&file};
  // With no seek callback the encoder can't go back to STREAMINFO, which therefore keeps its
  // initial contents, without the final sample count or MD5.
  if (FLAC__stream_encoder_init_stream(encoder, CaptureWrite, nullptr, nullptr, nullptr, &capture) ==
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<uint32_t>(samples.size() / 2));
    // Flushes the last, shorter block: 10000 frames at block size 4096 end with one of 1808.
    FLAC__stream_encoder_finish(encoder);
  }
  FLAC__stream_encoder_delete(encoder);
  return file;
}

// Needs at least one padding block, since STREAMINFO is not flagged as the last metadata block,
// and at least one audio frame. The audio starts at 42 + paddingBlocks * 16777219, so 256 blocks
// place it at 4294968106, beyond 4 GiB.
std::uint64_t WriteSparseFlac(const std::string& path, const FlacFile& flac, int paddingBlocks) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write("fLaC", 4);
  const char streamInfoHeader[4] = {0x00, 0x00, 0x00, 0x22};
  out.write(streamInfoHeader, 4);
  // Skips the four-byte marker and the four-byte block header to copy the 34-byte STREAMINFO body.
  out.write(reinterpret_cast<const char*>(flac.bytes.data() + 8), 34);
  for (int i = 0; i < paddingBlocks; ++i) {
    // Type 1 is padding, and the top bit marks the last metadata block. The length FF FF FF is the
    // largest that 24 bits can hold.
    const char padding[4] = {static_cast<char>(i + 1 == paddingBlocks ? 0x81 : 0x01), '\xFF', '\xFF', '\xFF'};
    out.write(padding, 4);
    // Seeking past the body leaves a gap that reads as zeros, so the padding need not be written
    // out.
    out.seekp(0xFFFFFF, std::ios::cur);
  }
  const std::uint64_t audioStart = static_cast<std::uint64_t>(out.tellp());
  out.write(reinterpret_cast<const char*>(flac.bytes.data() + flac.frameOffsets[0]),
            static_cast<std::streamsize>(flac.bytes.size() - flac.frameOffsets[0]));
  return audioStart;
}

std::vector<std::uint8_t> PcmBytes(const std::vector<std::int32_t>& samples, unsigned bits) {
  return testing::ToContainerBytes(samples, bits, bits);
}

std::vector<std::uint8_t> MakeWavFile(const WavLayout& layout, const std::vector<std::int32_t>& samples) {
  const std::vector<std::uint8_t> data = PcmBytes(samples, layout.bits);
  // Bytes per frame: 24-bit stereo gives 6, and at 48000 Hz a byte rate of 288000.
  const unsigned align = layout.bits / 8 * layout.channels;
  std::vector<std::uint8_t> fmt;
  Put16(fmt, layout.extensible ? 0xFFFE : 1);
  Put16(fmt, layout.channels);
  Put32(fmt, layout.rate);
  Put32(fmt, layout.rate * align);
  Put16(fmt, align);
  Put16(fmt, layout.bits);
  if (layout.extensible) {
    // Counts the extension bytes that follow: 2 for valid bits, 4 for the channel mask and 16 for
    // the GUID.
    Put16(fmt, 22);
    Put16(fmt, layout.validBits ? layout.validBits : layout.bits);
    Put32(fmt, 0x3);
    // Only the first byte tells PCM (1) from float (3). The flag changes this label alone; the
    // data stays integer PCM.
    const std::uint8_t guid[16] = {static_cast<std::uint8_t>(layout.floatSubFormat ? 3 : 1),
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0x10,
                                   0,
                                   0x80,
                                   0,
                                   0,
                                   0xAA,
                                   0,
                                   0x38,
                                   0x9B,
                                   0x71};
    fmt.insert(fmt.end(), guid, guid + 16);
  }
  std::vector<std::uint8_t> body;
  PutTag(body, "WAVE");
  auto chunk = [&body](const char* tag, const std::vector<std::uint8_t>& payload) {
    PutTag(body, tag);
    Put32(body, static_cast<std::uint32_t>(payload.size()));
    body.insert(body.end(), payload.begin(), payload.end());
    // Chunks start on even offsets. The pad byte isn't counted in the chunk size, so the
    // three-byte LIST payload states 3 but takes 4.
    if (payload.size() % 2) body.push_back(0);
  };
  if (layout.oddListChunk) chunk("LIST", {'a', 'b', 'c'});
  if (layout.dataBeforeFmt) {
    chunk("data", data);
    chunk("fmt ", fmt);
  } else {
    chunk("fmt ", fmt);
    chunk("data", data);
  }
  std::vector<std::uint8_t> file;
  PutTag(file, "RIFF");
  // Counts "WAVE" and the chunks, but not the eight bytes of the RIFF tag and this size.
  Put32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The packet sizes must not add up to more frames than pcm holds. Each packet is one call to the
// engine and the music stage, so the result follows the same packet boundaries. Bit depths other
// than 16 are read as packed 24-bit.
std::vector<float> ReferenceOutput(const std::vector<std::uint8_t>& pcm, unsigned bits, unsigned rate,
                                   const std::vector<std::uint32_t>& packetFrames, const ReferenceSettings& settings) {
  MatrixEngine engine(44100);
  BassManagementConfig bass;
  bass.lfeMixGain = 0.5f;
  bass.enabled = settings.bassEnabled;
  bass.crossover = settings.crossover;
  bass.trimDb = settings.trimDb;
  engine.SetSampleRate(rate, bass);
  engine.SetPl1Steering(true);
  engine.SetRequestedMode(settings.mode);
  engine.Reset();
  engine.SetRequestedMode(settings.mode);
  MusicOutputStage music;
  music.Initialise(rate, settings.musicOn, settings.rearGainDb, settings.headroomOn);
  HdcdDetector hdcd;
  hdcd.Initialise(44100);
  const bool hdcdPath = settings.hdcdEnabled && rate == 44100 && bits == 16;
  bool hdcdActive = false;

  const std::size_t frameBytes = 2 * (bits / 8);
  std::vector<float> out;
  std::size_t offset = 0;
  for (std::uint32_t frames : packetFrames) {
    std::vector<float> stereo(frames * 2);
    for (std::uint32_t f = 0; f < frames; ++f) {
      const std::uint8_t* p = pcm.data() + (offset + f) * frameBytes;
      std::int32_t v[2];
      for (int c = 0; c < 2; ++c) {
        if (bits == 16) {
          v[c] = static_cast<std::int16_t>(p[2 * c] | (p[2 * c + 1] << 8));
        } else {
          std::int32_t x = p[3 * c] | (p[3 * c + 1] << 8) | (p[3 * c + 2] << 16);
          // Extends the sign by hand: 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
          v[c] = (x & 0x800000) ? x - 0x1000000 : x;
        }
      }
      if (hdcdPath) {
        // Works on a copy, so v keeps the plain samples for frames before HDCD is found. Feeding
        // one frame at a time makes the switch fall on the very frame where packets are first
        // seen, and hdcdActive then holds it for the rest of the stream.
        std::int32_t pair[2] = {v[0], v[1]};
        hdcd.Process(pair, 1);
        if (hdcdActive || hdcd.PacketsSeen()) {
          hdcdActive = true;
          stereo[2 * f] = static_cast<float>(pair[0]) * kHdcdToFloat;
          stereo[2 * f + 1] = static_cast<float>(pair[1]) * kHdcdToFloat;
          continue;
        }
      }
      // Full negative scale maps to -1.0 at either depth: -32768 / 32768 or -8388608 / 8388608.
      const float scale = bits == 16 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;
      stereo[2 * f] = static_cast<float>(v[0]) * scale;
      stereo[2 * f + 1] = static_cast<float>(v[1]) * scale;
    }
    // The engine turns each stereo frame into six channels, which the music stage then changes in
    // place.
    std::vector<float> block(frames * 6);
    engine.Process(stereo.data(), frames, block.data());
    music.Apply(block.data(), frames, engine.CurrentMode());
    out.insert(out.end(), block.begin(), block.end());
    offset += frames;
  }
  return out;
}

}  // namespace quormatrix::sourcetest
