// Reading standard-definition DV frames (25 Mbit/s, "dvsd"): a frame is 10
// (525 lines) or 12 (625 lines) DIF sequences of 150 blocks of 80 bytes.
// Each sequence holds nine audio blocks whose samples are spread over the
// sequences of one half of the frame in a fixed shuffle; the audio source
// pack (AAUX, pack header 0x50) in the audio blocks says the sampling rate,
// the quantisation and the number of samples in this frame.
//
// Every function checks the sizes it is given: a frame is outside input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/dvinfo.h"
#include "platform/dshow/reftime.h"

namespace qmv::platform::capture {

inline constexpr std::size_t kDv525FrameBytes = 120000;
inline constexpr std::size_t kDv625FrameBytes = 144000;
inline constexpr REFERENCE_TIME kDv525FrameTime = 333667;  // 30000/1001 a second
inline constexpr REFERENCE_TIME kDv625FrameTime = 400000;  // 25 a second
inline constexpr int kDvWidth = 720;

// What an audio source pack describes.
struct DvAudioPack {
  bool present = false;    // a pack with audio: its audio mode is not "no information"
  DWORD rate = 0;          // 48000, 44100 or 32000
  bool twelveBit = false;  // 12-bit nonlinear (two channels in each half), else 16-bit linear
  int samples = 0;         // each channel's samples in the frame, within what the frame holds
};

// The pack as DVINFO keeps it (the payload's first byte lowest), for a frame
// of 525 (`is625` false) or 625 lines. A rate or quantisation the format does
// not define, or 12-bit at another rate than 32 kHz, is no audio.
DvAudioPack DescribeDvAudioPack(DWORD pack, bool is625);

// The frame's line system from its header block: false when the bytes do not
// start with a header block or are not that system's frame size.
bool ReadDvFrameSystem(const BYTE* frame, std::size_t size, bool& is625);

// The payload of the first pack with header `header` in the audio blocks of
// half `half` (0, 1) of the frame (0x50 source, 0x51 source control); false
// when there is none.
bool FindDvAudioPack(const BYTE* frame, bool is625, int half, BYTE header, DWORD& pack);
// The same in the video auxiliary blocks of the first sequence (0x60, 0x61).
bool FindDvVideoPack(const BYTE* frame, bool is625, BYTE header, DWORD& pack);

// The DVINFO of a frame: its audio and video packs (0xFFFFFFFF where a pack
// is missing). False when the frame is no DV frame.
bool ReadDvInfo(const BYTE* frame, std::size_t size, DVINFO& info);

// The samples of stereo pair `pair` of a frame whose system is `is625`, as
// 16-bit interleaved stereo appended to `out`; returns the frames appended.
// 16-bit audio is one pair: channel 1 from the first half, channel 2 from
// the second (silent when that half has no audio). 12-bit audio has a pair
// in each half, expanded to 16 bits. A sample holding the format's error code
// becomes silence. `pack` is the frame's own source pack of that pair's
// (first) half, as DescribeDvAudioPack gives it.
int ReadDvAudioPair(const BYTE* frame, bool is625, int pair, const DvAudioPack& pack, std::vector<int16_t>& out);

// A 12-bit nonlinear DV sample (0..0xFFF) as a 16-bit one.
int16_t ExpandDv12BitSample(unsigned code);

}  // namespace qmv::platform::capture
