#include "video/evr/EVRMediaTypes.h"

#include "platform/mf/mfobjects.h"

namespace DSObjects::evr {

namespace {
constexpr DWORD FourCC(const char (&code)[5]) {
  return static_cast<DWORD>(static_cast<unsigned char>(code[0])) |
         (static_cast<DWORD>(static_cast<unsigned char>(code[1])) << 8) |
         (static_cast<DWORD>(static_cast<unsigned char>(code[2])) << 16) |
         (static_cast<DWORD>(static_cast<unsigned char>(code[3])) << 24);
}

// Planar and packed YUV, best first.
constexpr DWORD kYuvOrder[] = {FourCC("AI44"), FourCC("YVU9"), FourCC("NV11"), FourCC("Y41P"), FourCC("Y41T"),
                               FourCC("P016"), FourCC("P010"), FourCC("IMC1"), FourCC("IMC3"), FourCC("IMC2"),
                               FourCC("IMC4"), FourCC("YV12"), FourCC("NV12"), FourCC("I420"), FourCC("IYUV"),
                               FourCC("Y216"), FourCC("v216"), FourCC("P216"), FourCC("Y210"), FourCC("v210"),
                               FourCC("P210"), FourCC("YUY2"), FourCC("UYVY"), FourCC("Y42T"), FourCC("YVYU"),
                               FourCC("Y416"), FourCC("Y410"), FourCC("v410"), FourCC("AYUV")};
static_assert(sizeof kYuvOrder / sizeof kYuvOrder[0] == 29);

// RGB formats the presenter cannot take: R8G8B8, A8R8G8B8, R5G6B5,
// X1R5G5B5, A1R5G5B5, A4R4G4B4, R3G3B2, A8R3G3B2, X4R4G4B4, A8B8G8R8,
// X8B8G8R8, A8P8, P8.
constexpr DWORD kRefused[] = {20, 21, 23, 24, 25, 26, 27, 29, 30, 32, 33, 40, 41};
constexpr DWORD kX8R8G8B8 = 22;
}  // namespace

int MixerSubtypeMerit(DWORD format, bool forceHighColorInput) {
  int merit = 31;
  for (DWORD yuv : kYuvOrder) {
    if (format == yuv) return merit;
    --merit;
  }
  if (format == kX8R8G8B8) return forceHighColorInput ? 63 : 1;
  for (DWORD refused : kRefused)
    if (format == refused) return 0;
  return 2;
}

UINT32 OutputNominalRange(UINT32 inputRange, int outputRangeSetting) {
  if (inputRange == MFNominalRange_0_255)
    return outputRangeSetting == 1 ? MFNominalRange_48_208 : MFNominalRange_16_235;
  return outputRangeSetting == 1 ? MFNominalRange_16_235 : MFNominalRange_0_255;
}

void ReduceRatio(UINT64& x, UINT64& y) {
  if (!x || !y) return;
  // Euclid by remainders: the divisor repeated subtraction finds, without
  // its billions of steps for a ratio such as 4000000000 : 1.
  UINT64 a = x, b = y;
  while (b) {
    const UINT64 r = a % b;
    a = b;
    b = r;
  }
  x /= a;
  y /= a;
}

}  // namespace DSObjects::evr
