// The HLSL the rendering engine compiles: the resizers (A is put in when the
// shaders are built), the final pass (quantisation, LUT switch and size put
// in likewise) and the HLG-to-SDR conversion.
#include <array>

#include "video/d3d9/DX9RenderingEngine.h"

namespace DSObjects {

// The text after "#define A" has to be replaced by a number before this compiles. Taps gives the
// weights of the four neighbours, and they add up to 1, so brightness is kept: with A = -0.5 and t
// = 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625. The one-pass bicubic reads sixteen texels;
// the two-pass form reads four along x and then four along y.
const char kResizerShaderSource[] = R"(
// Every entry point takes its texture coordinate in texels, half a texel
// back, so that the whole part names a texel and the fraction the position
// between it and the next. None of them serves a 1:1 mapping: the fraction of
// an exact texel position comes out near 0.999 instead of 0, so equal sizes
// are drawn with the point filter instead.
sampler s0 : register(s0);
float4 c0 : register(c0); // half a texel
float4 c1 : register(c1); // a texel
float4 c2 : register(c2); // (1/w, 0)
float4 c3 : register(c3); // (0, 1/h)

#define A _The_Value_Of_A_Is_Set_Here_

float4 Texel(float2 whole, float2 offset) { return tex2D(s0, (whole + offset) * c1.xy + c0.xy); }

float4 Taps(float t) {
  float t2 = t * t, t3 = t2 * t;
  return float4(A * t - 2 * A * t2 + A * t3,
                1 - (A + 3) * t2 + (A + 2) * t3,
                -A * t + (2 * A + 3) * t2 - (A + 2) * t3,
                A * t2 - A * t3);
}

float4 main_bilinear(float2 t0 : TEXCOORD0) : COLOR {
  float2 whole = floor(t0);
  float2 f = t0 - whole;
  float4 top = lerp(Texel(whole, float2(0, 0)), Texel(whole, float2(1, 0)), f.x);
  float4 bottom = lerp(Texel(whole, float2(0, 1)), Texel(whole, float2(1, 1)), f.x);
  return lerp(top, bottom, f.y);
}

float4 Row(float2 whole, float y, float4 w) {
  return Texel(whole, float2(-1, y)) * w.x + Texel(whole, float2(0, y)) * w.y +
         Texel(whole, float2(1, y)) * w.z + Texel(whole, float2(2, y)) * w.w;
}

float4 main_bicubic1pass(float2 t0 : TEXCOORD0) : COLOR {
  float2 whole = floor(t0);
  float2 f = t0 - whole;
  float4 wx = Taps(f.x), wy = Taps(f.y);
  return Row(whole, -1, wx) * wy.x + Row(whole, 0, wx) * wy.y + Row(whole, 1, wx) * wy.z + Row(whole, 2, wx) * wy.w;
}

float4 main_bicubic2pass_pass1(float2 t0 : TEXCOORD0) : COLOR {
  float2 whole = floor(t0);
  float2 f = t0 - whole;
  return Row(whole, 0, Taps(f.x));
}

float4 main_bicubic2pass_pass2(float2 t0 : TEXCOORD0) : COLOR {
  float2 whole = floor(t0);
  float2 f = t0 - whole;
  float4 w = Taps(f.y);
  return Texel(whole, float2(0, -1)) * w.x + Texel(whole, float2(0, 0)) * w.y +
         Texel(whole, float2(0, 1)) * w.z + Texel(whole, float2(0, 2)) * w.w;
}
)";

// The dither value lies from 0 up to just below 1 and is added before rounding down. With
// QUANTIZATION 255 a pixel of 0.5 is 127.5: matrix values below 0.5 give 127, the others 128, so
// the average stays right. With a LUT of 64 entries, input 0 is read at 1/128 and input 1 at
// 127/128, the centres of the first and last texels.
const char kFinalPassShaderSource[] = R"(
// The last pass: optional colour management through a 3D LUT, then the
// quantisation to the display's depth with an ordered dither.
#define QUANTIZATION _QUANTIZATION_VALUE_
#define LUT3D_ENABLED _LUT3D_ENABLED_VALUE_

sampler image : register(s0);
sampler ditherMatrix : register(s1);
float2 ditherMatrixCoordScale : register(c0);

#if LUT3D_ENABLED
sampler3D lut3D : register(s2);
#define LUT3D_SIZE _LUT3D_SIZE_VALUE_
// Scale and offset that make linear interpolation hit the texel centres.
#define LUT3D_SCALE ((LUT3D_SIZE - 1.0f) / LUT3D_SIZE)
#define LUT3D_OFFSET (1.0f / (2.0f * LUT3D_SIZE))
#endif

float4 main(float2 imageCoord : TEXCOORD0) : COLOR {
  float4 pixel = tex2D(image, imageCoord);
#if LUT3D_ENABLED
  pixel = tex3D(lut3D, pixel.rgb * LUT3D_SCALE + LUT3D_OFFSET);
#endif
  float4 ditherValue = tex2D(ditherMatrix, imageCoord * ditherMatrixCoordScale);
  pixel = floor(pixel * QUANTIZATION + ditherValue) / QUANTIZATION;
  return pixel;
}
)";

// A grey at REF_WHITE comes out at GAIN, 0.57, which is under the knee and stays as it is. Above
// the knee the largest channel sets one factor for all three, so their proportions are kept: a
// largest channel of 1.0 has t = 0.4 and room = 0.4 and becomes 0.6 + 0.16 / 0.8 = 0.8.
const char kHlgToSdrShaderSource[] = R"(
// HLG video shown on an SDR display: the scene light back from the HLG
// signal, the display's system gamma, BT.2020 primaries to BT.709, and a soft
// knee so highlights roll off instead of clipping.
sampler s0 : register(s0);

#define REF_WHITE 0.2640   // HLG reference white (75 % signal, 203 cd/m2 at 1000 cd/m2)
#define SYS_GAMMA 1.2      // system gamma of a 1000 cd/m2 display
#define GAIN 0.57          // reference white lands at 57 % linear
#define KNEE 0.60          // level where highlights start to roll off
#define DISP_GAMMA 2.0     // SDR encoding gamma

float InverseOetf(float e) {
  return e <= 0.5 ? e * e / 3.0 : (exp((e - 0.55991073) / 0.17883277) + 0.28466892) / 12.0;
}

float4 main(float2 tex : TEXCOORD0) : COLOR {
  float3 e = saturate(tex2D(s0, tex).rgb);
  float3 scene = float3(InverseOetf(e.r), InverseOetf(e.g), InverseOetf(e.b));
  float ys = dot(scene, float3(0.2627, 0.6780, 0.0593));
  float3 display = scene * pow(max(ys, 1e-6), SYS_GAMMA - 1.0);
  float3 v = display * GAIN / pow(REF_WHITE, SYS_GAMMA);
  float3 sdr = max(float3(dot(float3(1.6605, -0.5876, -0.0728), v),
                          dot(float3(-0.1246, 1.1329, -0.0083), v),
                          dot(float3(-0.0182, -0.1006, 1.1187), v)), 0.0);
  float m = max(sdr.r, max(sdr.g, sdr.b));
  if (m > KNEE) {
    float t = m - KNEE, room = 1.0 - KNEE;
    sdr *= (KNEE + room * t / (t + room)) / m;
  }
  return float4(pow(saturate(sdr), 1.0 / DISP_GAMMA), 1.0);
}
)";

namespace {

// The first row is fixed; the other 992 values fill the remaining rows in
// the order of a 32 x 32 Bayer matrix's ranks, so the pattern stays an
// even, ordered dither.
std::array<float, 1024> BuildDitherMatrix() {
  // These must be 32 different values below 1024: 992 are then left over, as many as there are
  // positions in the other 31 rows. A duplicate would leave one more and the largest would have no
  // place.
  static const int firstRow[32] = {73,  634, 989, 47,  381, 198, 990, 658, 803, 401, 753, 451, 273, 909, 168, 745,
                                   557, 914, 65,  611, 516, 30,  991, 510, 323, 822, 237, 992, 128, 579, 182, 341};
  bool used[1024] = {};
  for (int k : firstRow) used[k] = true;
  std::vector<int> rest;
  for (int k = 0; k < 1024; ++k)
    if (!used[k]) rest.push_back(k);
  // Bayer ranks of the positions in rows 1 to 31.
  auto bayer = [](int x, int y) {
    // The lowest bits of x and y land in the highest bits of the rank, which sets neighbours far
    // apart: (0, 0) has rank 0, (1, 1) 256, (1, 0) 512 and (0, 1) 768.
    int value = 0;
    for (int bit = 4; bit >= 0; --bit) {
      const int bx = (x >> (4 - bit)) & 1, by = (y >> (4 - bit)) & 1;
      value |= (((bx ^ by) << 1) | by) << (2 * bit);
    }
    return value;
  };
  std::vector<std::pair<int, int>> positions;  // (rank, index)
  for (int y = 1; y < 32; ++y)
    for (int x = 0; x < 32; ++x) positions.emplace_back(bayer(x, y), y * 32 + x);
  // No two positions share a rank, so the order is fully determined. The leftover values are
  // already ascending, so the lowest rank gets the smallest of them.
  std::sort(positions.begin(), positions.end());
  std::array<float, 1024> matrix{};
  for (int x = 0; x < 32; ++x) matrix[x] = static_cast<float>(firstRow[x]) / 1024.0f;
  // Dividing by 1024 keeps the largest value at 1023/1024. A value of 1 would lift a colour that
  // is exactly on a level to the next one.
  for (size_t i = 0; i < positions.size(); ++i)
    matrix[positions[i].second] = static_cast<float>(rest[i]) / 1024.0f;
  return matrix;
}

}  // namespace

// The table is built at the first call, which the language makes safe between threads, and the
// pointer stays good until the program ends. It holds 32 rows of 32 values, row after row.
const float* DitherMatrix() {
  static const std::array<float, 1024> matrix = BuildDitherMatrix();
  return matrix.data();
}

}  // namespace DSObjects
