// Bitmap subtitle data: PGS segments, DVB PES payloads and DVD subpicture
// units, chosen by the first byte of the input.
#include <cstring>

#include "fuzz/Fuzz.h"
#include "subtitles/bitmap/DVBSub.h"
#include "subtitles/bitmap/PGSSub.h"
#include "subtitles/bitmap/VobSubImage.h"
#include "subtitles/subpic/SubPicInterfaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t kind = data[0] % 3;
  ++data;
  --size;
  std::vector<uint32_t> pixels(320 * 240, 0xFF000000u);
  SubPicDesc spd;
  spd.w = 320;
  spd.h = 240;
  spd.bpp = 32;
  spd.pitch = 320 * 4;
  spd.bits = reinterpret_cast<BYTE*>(pixels.data());
  spd.videoRect = RECT{0, 0, 320, 240};
  RECT box{};
  CCritSec lock;
  if (kind == 0 || kind == 1) {
    CRLECodedSubtitle* sub = kind == 0 ? static_cast<CRLECodedSubtitle*>(new CPGSSub(&lock, L"fuzz", 0))
                                       : static_cast<CRLECodedSubtitle*>(new CDVBSub(&lock, L"fuzz", 0));
    sub->AddRef();
    // The input in three samples, as a splitter may cut it.
    const size_t a = size / 3, b = 2 * size / 3;
    sub->ParseSample(0, 10000000, data, static_cast<int>(a));
    sub->ParseSample(0, 10000000, data + a, static_cast<int>(b - a));
    sub->ParseSample(0, 10000000, data + b, static_cast<int>(size - b));
    sub->Render(spd, 5000000, 25, box);
    sub->Release();
  } else if (size >= 4) {
    const uint32_t palette[16] = {0, 0xFFFFFF, 0xFF0000, 0x00FF00};
    const uint32_t custom[4] = {0xFF000000u, 0xFFFFFFFFu, 0, 0};
    CVobSubSettings settings;
    const size_t control = static_cast<size_t>(data[2]) << 8 | data[3];
    if (settings.image.Decode(data, size, control, CVobSubImage::kAllTimes, false, 0, palette, custom))
      settings.RenderImage(spd, box);
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // A PGS display set: presentation, window, palette, object, end.
  const std::string pgs(
      "\0"
      "\x16\x00\x13\x01\x40\x00\xF0\x10\x00\x01\x80\x00\x00\x01\x00\x00\x00\x00\x00\x10\x00\x10"
      "\x17\x00\x0A\x01\x00\x00\x10\x00\x10\x00\x20\x00\x10"
      "\x14\x00\x07\x00\x00\x01\xEB\x80\x80\xFF"
      "\x15\x00\x11\x00\x00\x00\xC0\x00\x00\x0A\x00\x02\x00\x02\x01\x01\x00\x00\x01\x01\x00\x00"
      "\x80\x00\x00",
      64);
  // A DVD subpicture unit of a 2 x 2 picture.
  const std::string spu(
      "\x02"
      "\x00\x1E\x00\x08\x44\x00\x44\x00"
      "\x00\x00\x00\x08\x01\x03\x32\x10\x04\xFF\xF0\x05\x00\x00\x01\x00\x00\x01\x06\x00\x04\x00\x06\xFF",
      31);
  return {pgs, std::string("\x01\x20\x00\x0F\x10\x00\x01\x00\x02\xFF", 10), spu};
}
