// Media files the source tests build themselves: native FLAC files from
// libFLAC's frames, WAV files with chosen headers, and the 5.1 float output the
// matrix engine gives for their samples when run directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quormatrix::sourcetest {

struct FlacFile {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> frameOffsets;  // where each frame starts in `bytes`
  std::vector<std::uint32_t> blockSizes;
};

// A whole FLAC file as libFLAC's encoder writes it (empty when it refuses).
FlacFile MakeFlacFile(const std::vector<std::int32_t>& samples, unsigned bits, unsigned rate, unsigned blockSize);

// The frames of `flac` behind metadata padded with `paddingBlocks` blocks of
// 16 MiB, written sparse: a file of gigabytes that takes no disk space.
// Gives where its frames start.
std::uint64_t WriteSparseFlac(const std::string& path, const FlacFile& flac, int paddingBlocks);

struct WavLayout {
  unsigned channels = 2;
  unsigned bits = 16;
  unsigned rate = 44100;
  bool extensible = false;
  unsigned validBits = 0;  // extensible: 0 means `bits`
  bool floatSubFormat = false;
  bool dataBeforeFmt = false;
  bool oddListChunk = false;  // a 3-byte LIST chunk (and its pad byte) before the data
};

// A WAV file of `samples` (interleaved, in the range of `bits`).
std::vector<std::uint8_t> MakeWavFile(const WavLayout& layout, const std::vector<std::int32_t>& samples);

// The little-endian PCM bytes of interleaved samples.
std::vector<std::uint8_t> PcmBytes(const std::vector<std::int32_t>& samples, unsigned bits);

struct ReferenceSettings {
  std::uint8_t mode = 0;
  bool musicOn = false;
  int rearGainDb = 3;
  bool headroomOn = true;
  bool hdcdEnabled = true;
  bool bassEnabled = false;
  std::uint16_t crossover = 120;
  float trimDb = 0.0f;
};

// The engine, the HDCD path (16-bit 44.1 kHz) and the music stage run
// directly on decoded stereo PCM, one call per packet of `packetFrames`
// frames, as a freshly positioned source runs them.
std::vector<float> ReferenceOutput(const std::vector<std::uint8_t>& pcm, unsigned bits, unsigned rate,
                                   const std::vector<std::uint32_t>& packetFrames, const ReferenceSettings& settings);

}  // namespace quormatrix::sourcetest
