// Test media made in memory with the reference encoders: FLAC frames with
// libFLAC, ALAC packets and .m4a files with libavcodec and libavformat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quormatrix::testing {

// Interleaved samples in the range of `bits`: tones, noise, silence and full-scale peaks,
// so that every coder path (runs of zeros, large residuals) is used.
std::vector<std::int32_t> MakeTestSignal(std::size_t frames, unsigned channels, unsigned bits, unsigned seed);

// The little-endian PCM bytes the ingress delivers for those samples in a container of `containerBits`.
std::vector<std::uint8_t> ToContainerBytes(const std::vector<std::int32_t>& samples, unsigned bits,
                                           unsigned containerBits);

struct EncodedStream {
  std::vector<std::uint8_t> config;  // FLAC: 34-byte STREAMINFO; ALAC: 36-byte magic cookie
  std::vector<std::vector<std::uint8_t>> packets;
};

EncodedStream EncodeFlac(const std::vector<std::int32_t>& samples, unsigned channels, unsigned bits,
                         unsigned rate, unsigned blockSize);
EncodedStream EncodeAlac(const std::vector<std::int32_t>& samples, unsigned channels, unsigned bits,
                         unsigned rate);

struct M4aTrack {
  enum Kind { Alac, Aac } kind = Alac;
  unsigned channels = 2;
  unsigned bits = 16;
  unsigned rate = 44100;
  std::size_t frames = 44100;
};

// Writes an .m4a holding the given tracks; false when the muxer refuses.
bool WriteM4a(const std::string& path, const std::vector<M4aTrack>& tracks, unsigned seed = 1);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace quormatrix::testing
