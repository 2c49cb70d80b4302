/*
 * Builds fixed-point tables for subtitle text colours and applies them, and turns YCbCr palette
 * entries into RGB with ready-made integer coefficients. ConvertSubtitleColor reads the shared
 * settings on each call and either returns the colour unchanged, compresses its levels only, or
 * applies one of the two tables. The palette functions ignore those settings: the caller picks
 * input matrix, input range and output range by the function it calls.
 */
#include "subtitles/subpic/SubtitleColorConversion.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Affine = std::array<std::array<float, 4>, 3>;

// The matrix that applies b first and a second, in single precision with the
// products summed in a fixed order.
Affine Multiply(const Affine& a, const Affine& b) {
  // Each 3 x 4 matrix stands for a 4 x 4 one whose last row is 0 0 0 1, so a's own constant is
  // added in the last column only.
  Affine r{};
  for (int i = 0; i < 3; ++i) {
    r[i][0] = (a[i][0] * b[0][0] + a[i][1] * b[1][0]) + a[i][2] * b[2][0];
    r[i][1] = (a[i][1] * b[1][1] + a[i][0] * b[0][1]) + a[i][2] * b[2][1];
    r[i][2] = (a[i][1] * b[1][2] + a[i][0] * b[0][2]) + a[i][2] * b[2][2];
    r[i][3] = ((a[i][1] * b[1][3] + a[i][0] * b[0][3]) + a[i][2] * b[2][3]) + a[i][3];
  }
  return r;
}

const Affine kRgbToYcbcr601{
    {{0.299f, 0.587f, 0.114f, 0}, {-0.168735892f, -0.331264138f, 0.5f, 0}, {0.5f, -0.418687612f, -0.0813124105f, 0}}};
const Affine kYcbcrToRgb709{{{1, 0, 1.5748f, 0}, {1, -0.187324256f, -0.46812427f, 0}, {1, 1.8556f, 0, 0}}};
const Affine kScale255{{{0.00392156886f, 0, 0, 0}, {0, 0.00392156886f, 0, 0}, {0, 0, 0.00392156886f, 0}}};
const Affine kTvLevels{{{219, 0, 0, 16}, {0, 219, 0, 16}, {0, 0, 219, 16}}};

void Store(const Affine& m, std::int32_t (&table)[3][4]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) table[i][j] = static_cast<std::int32_t>(std::lround(m[i][j] * 65536.0));
}

struct YuvToRgbCoefficients {
  int kY, kR, oR, gB, gR, oG, kB, oB;
};

// The offsets hold the chroma centring, the black level and half a unit for rounding. With
// k601TvPc, y 16 and cr 128 give 1220944 + 13231872 - 14420048 = 32768, which shifts to 0. For TV
// output the sum counts up from black, so it is clamped to 0..219 before 16 is added; tvOut must
// therefore match the coefficient set.
DWORD Palette(const YuvToRgbCoefficients& c, bool tvOut, int y, int cb, int cr) {
  const int r = (c.kY * y + c.kR * cr + c.oR) >> 16;
  const int g = (c.kY * y + c.gB * cb + c.gR * cr + c.oG) >> 16;
  const int b = (c.kY * y + c.kB * cb + c.oB) >> 16;
  auto level = [tvOut](int v) { return tvOut ? std::clamp(v, 0, 219) + 16 : std::clamp(v, 0, 255); };
  return static_cast<DWORD>(level(r) << 16 | level(g) << 8 | level(b));
}

constexpr YuvToRgbCoefficients k601TvPc{76309, 103374, -14420048, -25362, -52632, 8795056, 130644, -17910608};
constexpr YuvToRgbCoefficients k601PcPc{65536, 91888, -11728896, -22544, -46784, 8906752, 116128, -14831616};
constexpr YuvToRgbCoefficients k709TvPc{76309, 116100, -16048976, -13788, -34488, 4991152, 136818, -18700880};
constexpr YuvToRgbCoefficients k709PcPc{65536, 103200, -13176832, -12256, -30656, 5525504, 121616, -15534080};
constexpr YuvToRgbCoefficients k2020TvPc{76309, 108720, -15104336, -12114, -42102, 5751472, 138708, -18942800};
constexpr YuvToRgbCoefficients k2020PcPc{65536, 96640, -12337152, -10768, -37424, 6201344, 123296, -15749120};
constexpr YuvToRgbCoefficients k601TvTv{65536, 91888, -12777472, -22544, -46784, 7858176, 116128, -15880192};
constexpr YuvToRgbCoefficients k601PcTv{56284, 80402, -10258688, -19726, -40936, 7797504, 101612, -12973568};
constexpr YuvToRgbCoefficients k709TvTv{65536, 103200, -14225408, -12256, -30656, 4476928, 121616, -16582656};
constexpr YuvToRgbCoefficients k709PcTv{56284, 90300, -11525632, -10724, -26824, 4838912, 106414, -13588224};
constexpr YuvToRgbCoefficients k2020TvTv{65536, 96640, -13385728, -10768, -37424, 5152768, 123296, -16797696};
constexpr YuvToRgbCoefficients k2020PcTv{56284, 84560, -10790912, -9422, -32746, 5430272, 107884, -13776384};

}  // namespace

ConvMatrix::ConvMatrix() {
  Store(Multiply(kYcbcrToRgb709, kRgbToYcbcr601), tablePcOut);
  // Read from the inside out: 0..255 is scaled to 0..1, taken through BT.601 YCbCr to BT.709 RGB,
  // then spread over 16..235, so white ends at 219 + 16 = 235.
  Store(Multiply(Multiply(Multiply(kTvLevels, kYcbcrToRgb709), kRgbToYcbcr601), kScale255), tableTvOut);
}

SubtitleColorConversion* GetSubtitleColorConversion() {
  // A local static is initialised once even when threads race here, so the tables are filled
  // before a caller gets the pointer.
  static SubtitleColorConversion conversion;
  return &conversion;
}

DWORD ConvertSubtitleColor(DWORD argb) {
  const SubtitleColorConversion& conversion = *GetSubtitleColorConversion();
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  const bool tv = conversion.tvLevelsOut.load(std::memory_order_relaxed);
  if (!conversion.convertMatrix.load(std::memory_order_relaxed)) {
    if (!tv) return argb;
    // The factor is 219 / 255 in 16.16, rounded up so that 255 still reaches 219 after the shift:
    // 255 becomes 235 and 0 becomes 16.
    auto level = [](int v) { return ((v * 56284) >> 16) + 16; };
    return (argb & 0xFF000000u) | static_cast<DWORD>(level(r) << 16 | level(g) << 8 | level(b));
  }
  const auto& t = tv ? conversion.tables.tableTvOut : conversion.tables.tablePcOut;
  int out[3];
  // Adding 0x8000 rounds to nearest. Saturated colours can leave the byte range and need the
  // clamp: with the PC table, red 255, 0, 0 comes to about 277, 25, -4 and is stored as 255, 25,
  // 0.
  for (int k = 0; k < 3; ++k)
    out[k] = std::clamp((t[k][0] * r + t[k][1] * g + t[k][2] * b + t[k][3] + 0x8000) >> 16, 0, 255);
  return (argb & 0xFF000000u) | static_cast<DWORD>(out[0] << 16 | out[1] << 8 | out[2]);
}

DWORD YCbCr601TvToRgbPc(int y, int cb, int cr) { return Palette(k601TvPc, false, y, cb, cr); }
DWORD YCbCr601PcToRgbPc(int y, int cb, int cr) { return Palette(k601PcPc, false, y, cb, cr); }
DWORD YCbCr709TvToRgbPc(int y, int cb, int cr) { return Palette(k709TvPc, false, y, cb, cr); }
DWORD YCbCr709PcToRgbPc(int y, int cb, int cr) { return Palette(k709PcPc, false, y, cb, cr); }
DWORD YCbCr2020TvToRgbPc(int y, int cb, int cr) { return Palette(k2020TvPc, false, y, cb, cr); }
DWORD YCbCr2020PcToRgbPc(int y, int cb, int cr) { return Palette(k2020PcPc, false, y, cb, cr); }
DWORD YCbCr601TvToRgbTv(int y, int cb, int cr) { return Palette(k601TvTv, true, y, cb, cr); }
DWORD YCbCr601PcToRgbTv(int y, int cb, int cr) { return Palette(k601PcTv, true, y, cb, cr); }
DWORD YCbCr709TvToRgbTv(int y, int cb, int cr) { return Palette(k709TvTv, true, y, cb, cr); }
DWORD YCbCr709PcToRgbTv(int y, int cb, int cr) { return Palette(k709PcTv, true, y, cb, cr); }
DWORD YCbCr2020TvToRgbTv(int y, int cb, int cr) { return Palette(k2020TvTv, true, y, cb, cr); }
DWORD YCbCr2020PcToRgbTv(int y, int cb, int cr) { return Palette(k2020PcTv, true, y, cb, cr); }
