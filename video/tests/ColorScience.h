// Colour science for the colour-management tests, worked out independently
// of Little CMS: primaries to RGB-to-XYZ matrices, the sRGB encoding, and a
// display profile with chosen gamma written to a file.
#pragma once

#include <lcms2.h>

#include <array>
#include <cmath>
#include <string>

namespace video_test {

using Matrix3 = std::array<std::array<double, 3>, 3>;
// The third coordinate is implied: z = 1 - x - y.
struct Chromaticity {
  double x, y;
};
using Primaries = std::array<Chromaticity, 3>;

constexpr Chromaticity kVideoWhite = {0.312713, 0.329016};
constexpr Primaries kSrgbPrimaries = {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};

// The numbers are those of ColorManagementChoice's inputType. Any number but 2 and 3 gets the sRGB
// primaries, without an error.
inline Primaries InputPrimaries(int input) {
  switch (input) {
    case 2:
      return {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}};
    case 3:
      return {{{0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}}};
    default:
      return kSrgbPrimaries;
  }
}

inline std::array<double, 3> Apply(const Matrix3& m, const std::array<double, 3>& v) {
  std::array<double, 3> out{};
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
  return out;
}

inline Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  // Zeroed first because the loop adds into it.
  Matrix3 out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) out[r][c] += a[r][k] * b[k][c];
  return out;
}

// The matrix must have a non-zero determinant, as three primaries not on one line give.
inline Matrix3 Inverse(const Matrix3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix3 out{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Rows are picked by c and columns by r, which transposes the cofactors. Wrapping round
      // modulo 3 also supplies their signs: r = 0, c = 1 gives m[2][1] * m[0][2] - m[2][2] *
      // m[0][1], already negated.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  return out;
}

// Linear RGB of these primaries (white at kVideoWhite) to XYZ.
inline Matrix3 RgbToXyz(const Primaries& p) {
  // Each column starts as the XYZ of one primary at Y = 1; for red, X is 0.64 / 0.33 = 1.939 and Z
  // is 0.03 / 0.33 = 0.091.
  Matrix3 m{};
  for (int c = 0; c < 3; ++c) {
    m[0][c] = p[c].x / p[c].y;
    m[1][c] = 1.0;
    m[2][c] = (1 - p[c].x - p[c].y) / p[c].y;
  }
  const std::array<double, 3> white = {kVideoWhite.x / kVideoWhite.y, 1.0,
                                       (1 - kVideoWhite.x - kVideoWhite.y) / kVideoWhite.y};
  // Solves for the amount of each primary that makes RGB (1, 1, 1) add up to the white.
  const std::array<double, 3> scale = Apply(Inverse(m), white);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] *= scale[c];
  return m;
}

// Negative input takes the straight branch, so pow never sees it; 1.0 gives 1.055 - 0.055 = 1.0.
inline double SrgbEncode(double linear) {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// A display profile: the HDTV primaries, the video white, one gamma.
inline bool WriteDisplayProfile(const std::string& path, double gamma) {
  const cmsCIExyY white = {kVideoWhite.x, kVideoWhite.y, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  // All three channels point to the same curve, so it is freed once.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile holds its own copy of the curve. Freeing it ahead of the check covers the failure
  // path too.
  cmsFreeToneCurve(curve);
  if (!profile) return false;
  const bool saved = cmsSaveProfileToFile(profile, path.c_str()) != 0;
  // Closed whether or not the save worked, hence the result kept beforehand.
  cmsCloseProfile(profile);
  return saved;
}

}  // namespace video_test
