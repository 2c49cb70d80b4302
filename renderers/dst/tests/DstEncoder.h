// A DST encoder of the same frame syntax as the decoder, for its tests and
// benchmark: with no outside DST streams at hand, the frames are made here
// from sigma-delta-modulated DSD. It writes the channel maps, plain or
// predicted table coefficients, half-probability flags, and codes each
// prediction's residual with an arithmetic coder that inverts the
// decoder's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dsttest {

inline constexpr uint32_t kFrameSamples = 37632;
inline constexpr uint32_t kChannelBytes = kFrameSamples / 8;

// How a table's coefficients are written: plain fields, or predicted from the
// coefficients before them (method 0, 1 or 2) with residuals whose low `size`
// bits are sent as they are (-1: the size that makes the table shortest).
struct TableCoding {
  int method = -1;
  int size = -1;
};

// Everything a coded frame says: which filter and probability table each
// channel uses (element numbers in order of first use), the half-probability
// flags, the filters (9-bit values when plain) and the probability tables
// (1 to 128).
struct FrameSpec {
  std::vector<unsigned> filterMap;
  std::vector<unsigned> probabilityMap;  // empty: the same as the filter map
  std::vector<bool> halfProbability;
  std::vector<std::vector<int>> filters;
  std::vector<std::vector<int>> probabilities;
  TableCoding filterCoding;
  TableCoding probabilityCoding;
};

// Codes `dsd` (channels x 4704 bytes, interleaved by byte, earliest sample in
// the most significant bit) as one frame under `spec`.
std::vector<uint8_t> WriteFrame(const uint8_t* dsd, unsigned channels, const FrameSpec& spec);

// A plain (uncoded) frame.
std::vector<uint8_t> PlainFrame(const uint8_t* dsd, unsigned channels);

// Fits a filter of `order` taps and a probability table to each element of
// the maps (each channel its own element unless given) and fills them in.
void FitFrame(const uint8_t* dsd, unsigned channels, unsigned order, FrameSpec* spec);

// DSD bytes (channels x bytesPerChannel, interleaved) of a sigma-delta
// modulator driven by a few tones and a little noise, different per channel.
std::vector<uint8_t> SigmaDeltaDsd(unsigned channels, size_t bytesPerChannel, unsigned seed);

}  // namespace dsttest
