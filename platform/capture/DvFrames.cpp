#include "platform/capture/DvFrames.h"

#include <algorithm>

namespace qmv::platform::capture {

namespace {

constexpr std::size_t kSequenceBytes = 12000;
constexpr std::size_t kBlockBytes = 80;
constexpr int kAudioBlocks = 9;
constexpr BYTE kNoPack = 0xFF;

enum Section : BYTE { kHeader = 0, kSubcode = 1, kVideoAux = 2, kAudio = 3, kVideo = 4 };

int HalfSequences(bool is625) { return is625 ? 6 : 5; }
// The samples of one channel that go round the sequences of a half before
// the next two bytes (three for 12-bit) of the blocks are used.
int SamplesPerRound(bool is625) { return is625 ? 54 : 45; }

const BYTE* Block(const BYTE* frame, int sequence, int block) {
  return frame + static_cast<std::size_t>(sequence) * kSequenceBytes + static_cast<std::size_t>(block) * kBlockBytes;
}
// Audio block `a` (0-8) of a sequence follows the header, two subcode and
// three video auxiliary blocks, with fifteen video blocks after each.
const BYTE* AudioBlock(const BYTE* frame, int sequence, int a) { return Block(frame, sequence, 6 + a * 16); }

Section SectionOf(const BYTE* block) { return static_cast<Section>(block[0] >> 5); }

DWORD PackPayload(const BYTE* pack) {
  return static_cast<DWORD>(pack[1]) | static_cast<DWORD>(pack[2]) << 8 | static_cast<DWORD>(pack[3]) << 16 |
         static_cast<DWORD>(pack[4]) << 24;
}

// Where the shuffle puts sample `n` of a channel of half `half`: the
// sequence, the audio block and the byte in it (`width` bytes a sample).
struct Place {
  int sequence, block, byte;
};
Place PlaceOf(int n, int half, bool is625, int width) {
  const int sequences = HalfSequences(is625);
  const int round = SamplesPerRound(is625);
  return {(n / 3 + 2 * (n % 3)) % sequences + half * sequences, 3 * (n % 3) + (n % round) / (round / 3),
          8 + width * (n / round)};
}

// Samples of a channel the blocks of a half hold.
int Capacity(bool is625, bool twelveBit) { return SamplesPerRound(is625) * (twelveBit ? 24 : 36); }

int16_t Sample16(const BYTE* at) {
  const auto v = static_cast<int16_t>(static_cast<uint16_t>(at[0] << 8 | at[1]));
  return v == INT16_MIN ? 0 : v;  // the error code
}

}  // namespace

DvAudioPack DescribeDvAudioPack(DWORD pack, bool is625) {
  DvAudioPack d;
  const BYTE pc1 = pack & 0xFF, pc2 = (pack >> 8) & 0xFF, pc4 = (pack >> 24) & 0xFF;
  if ((pc2 & 0x0F) == 0x0F) return d;  // audio mode: no information
  const int smp = (pc4 >> 3) & 7, quantisation = pc4 & 7;
  // The fewest samples a frame of each rate holds; the pack counts the extra.
  static constexpr struct {
    DWORD rate;
    int fewest525, fewest625;
  } kRates[] = {{48000, 1580, 1896}, {44100, 1452, 1742}, {32000, 1053, 1264}};
  if (smp >= static_cast<int>(std::size(kRates)) || quantisation > 1) return d;
  d.twelveBit = quantisation == 1;
  d.rate = kRates[smp].rate;
  if (d.twelveBit && d.rate != 32000) return DvAudioPack();
  d.samples =
      std::min((is625 ? kRates[smp].fewest625 : kRates[smp].fewest525) + (pc1 & 0x3F), Capacity(is625, d.twelveBit));
  d.present = true;
  return d;
}

bool ReadDvFrameSystem(const BYTE* frame, std::size_t size, bool& is625) {
  if (!frame || size < kDv525FrameBytes || SectionOf(frame) != kHeader) return false;
  is625 = (frame[3] & 0x80) != 0;
  return size == (is625 ? kDv625FrameBytes : kDv525FrameBytes);
}

bool FindDvAudioPack(const BYTE* frame, bool is625, int half, BYTE header, DWORD& pack) {
  if (half < 0 || half > 1) return false;
  const int sequences = HalfSequences(is625);
  for (int s = half * sequences; s < (half + 1) * sequences; ++s)
    for (int a = 0; a < kAudioBlocks; ++a) {
      const BYTE* block = AudioBlock(frame, s, a);
      if (SectionOf(block) == kAudio && block[3] == header) {
        pack = PackPayload(block + 3);
        return true;
      }
    }
  return false;
}

bool FindDvVideoPack(const BYTE* frame, bool is625, BYTE header, DWORD& pack) {
  (void)is625;  // the first sequence is there in both systems
  // Three auxiliary blocks of fifteen packs each, after a three-byte id.
  for (int b = 3; b < 6; ++b) {
    const BYTE* block = Block(frame, 0, b);
    if (SectionOf(block) != kVideoAux) continue;
    for (int p = 0; p < 15; ++p) {
      const BYTE* at = block + 3 + p * 5;
      if (at[0] == header && header != kNoPack) {
        pack = PackPayload(at);
        return true;
      }
    }
  }
  return false;
}

bool ReadDvInfo(const BYTE* frame, std::size_t size, DVINFO& info) {
  bool is625 = false;
  if (!ReadDvFrameSystem(frame, size, is625)) return false;
  info = DVINFO{};
  auto find = [&](int half, BYTE header) {
    DWORD pack = 0xFFFFFFFF;
    return half < 0 ? (FindDvVideoPack(frame, is625, header, pack), pack)
                    : (FindDvAudioPack(frame, is625, half, header, pack), pack);
  };
  info.dwDVAAuxSrc = find(0, 0x50);
  info.dwDVAAuxCtl = find(0, 0x51);
  info.dwDVAAuxSrc1 = find(1, 0x50);
  info.dwDVAAuxCtl1 = find(1, 0x51);
  info.dwDVVAuxSrc = find(-1, 0x60);
  info.dwDVVAuxCtl = find(-1, 0x61);
  return true;
}

int16_t ExpandDv12BitSample(unsigned code) {
  code &= 0xFFF;
  if (code == 0x800) return 0;  // the error code
  // Eight segments of 256 codes each way; the step doubles from the third on.
  auto expand = [](int y) {
    if (y < 512) return y;
    const int segment = (y >> 8) - 1;
    return (256 << segment) + ((y - 256 * (segment + 1)) << segment);
  };
  const int y = code >= 0x800 ? static_cast<int>(code) - 0x1000 : static_cast<int>(code);
  // Negative codes mirror the positive ones in one's complement.
  return static_cast<int16_t>(y >= 0 ? expand(y) : ~expand(~y));
}

int ReadDvAudioPair(const BYTE* frame, bool is625, int pair, const DvAudioPack& pack, std::vector<int16_t>& out) {
  if (!pack.present || pack.samples <= 0 || pair < 0 || pair > 1 || (pair == 1 && !pack.twelveBit)) return 0;
  const int n = std::min(pack.samples, Capacity(is625, pack.twelveBit));
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n) * 2, 0);
  int16_t* pcm = out.data() + at;
  if (pack.twelveBit) {
    for (int i = 0; i < n; ++i) {
      const Place p = PlaceOf(i, pair, is625, 3);
      const BYTE* b = AudioBlock(frame, p.sequence, p.block) + p.byte;
      pcm[2 * i] = ExpandDv12BitSample(static_cast<unsigned>(b[0]) << 4 | b[2] >> 4);
      pcm[2 * i + 1] = ExpandDv12BitSample(static_cast<unsigned>(b[1]) << 4 | (b[2] & 0x0F));
    }
    return n;
  }
  DWORD second = 0;
  const bool secondHalf = FindDvAudioPack(frame, is625, 1, 0x50, second) && DescribeDvAudioPack(second, is625).present;
  for (int half = 0; half < (secondHalf ? 2 : 1); ++half)
    for (int i = 0; i < n; ++i) {
      const Place p = PlaceOf(i, half, is625, 2);
      pcm[2 * i + half] = Sample16(AudioBlock(frame, p.sequence, p.block) + p.byte);
    }
  return n;
}

}  // namespace qmv::platform::capture
