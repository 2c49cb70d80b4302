// DV frames as a camcorder or a file sends them: the input is laid over a
// frame again and again, so short inputs shape whole audio blocks.
#include <cstdlib>
#include <vector>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/capture/DvFrames.h"

using namespace qmv::platform::capture;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool is625 = false;
  ReadDvFrameSystem(data, size, is625);
  if (size == 0) return 0;
  std::vector<BYTE> frame((data[3 % size] & 0x80) ? kDv625FrameBytes : kDv525FrameBytes);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = data[i % size];
  DVINFO info{};
  if (!ReadDvInfo(frame.data(), frame.size(), info)) return 0;
  if (!ReadDvFrameSystem(frame.data(), frame.size(), is625)) abort();
  for (DWORD packBits : {info.dwDVAAuxSrc, info.dwDVAAuxSrc1}) {
    const DvAudioPack pack = DescribeDvAudioPack(packBits, is625);
    for (int pair = 0; pair < 2; ++pair) {
      std::vector<int16_t> pcm;
      const int frames = ReadDvAudioPair(frame.data(), is625, pair, pack, pcm);
      // Never more than the frame's blocks hold, and all of it written.
      if (frames < 0 || frames > (is625 ? 1944 : 1620) || pcm.size() != static_cast<std::size_t>(frames) * 2) abort();
    }
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // A header block, then an audio block with a 48 kHz 16-bit source pack
  // (the pattern repeats over the frame).
  std::string block(80, '\xFF');
  block[0] = '\x1F';
  block[3] = '\x3F';
  std::string audio(80, '\x11');
  audio[0] = '\x70';
  audio.replace(3, 5, std::string("\x50\xD4\x00\xC0\x80", 5));
  std::string twelve = audio;
  twelve[7] = '\x91';
  std::string pal = block;
  pal[0] = '\x9F';
  pal[3] = '\xBF';
  return {block + audio, block + twelve, pal + audio, qmv::fuzz::LiteralBytes("\x1F\x07\x00\x3F")};
}
