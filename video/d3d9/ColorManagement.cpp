/*
 * Builds a table of display colours for video colours through Little CMS. CreateIccProfileLut
 * settles the video standard first, from the frame size if none was chosen, then makes an RGB
 * profile for the video, opens the display's profile or sRGB, and runs a grid of 16-bit colours
 * through the transform between the two. No state outlives a call, and the table is written only
 * after the transform has been made.
 */
#include "video/d3d9/ColorManagement.h"

#include <lcms2.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/fs/pathmap.h"

namespace DSObjects {

namespace {

// An ICC profile is a few kilobytes; anything past this is not one.
constexpr long kMaxProfileBytes = 16L << 20;

// The length comes from seeking to the end. An empty file, one over the limit or a short read
// gives false, and the file is closed on each path once it is open.
bool ReadProfileFile(const wchar_t* path, std::vector<uint8_t>& bytes) {
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(path, posix)) return false;
  FILE* file = std::fopen(posix.c_str(), "rb");
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long length = ok ? std::ftell(file) : -1;
  ok = ok && length > 0 && length <= kMaxProfileBytes && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(length));
    ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  return ok;
}

}  // namespace

// A nonzero type is passed through unchecked: 7 comes back as 7 and the caller's switch refuses
// it. With type 0, 720x576 gives 3 and 1920x1080 falls through to 1.
int ResolveColorManagementInput(int inputType, SIZE videoSize) {
  if (inputType != 0) return inputType;
  const LONG w = videoSize.cx, h = videoSize.cy;
  if ((w == 720 && (h == 480 || h == 486)) || (w == 704 && h == 480)) return 2;  // SDTV NTSC
  if ((w == 720 || w == 704) && h == 576) return 3;                              // SDTV PAL
  return 1;
}

HRESULT CreateIccProfileLut(const ColorManagementChoice& choice, const wchar_t* profilePath, int size, float* table) {
  if (!table || size < 2) return E_INVALIDARG;
  cmsCIExyYTRIPLE primaries;
  switch (ResolveColorManagementInput(choice.inputType, choice.videoSize)) {
    case 1:
      primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
      break;
    case 2:
      primaries = {{0.63, 0.34, 1.0}, {0.31, 0.595, 1.0}, {0.155, 0.07, 1.0}};
      break;
    case 3:
      primaries = {{0.64, 0.33, 1.0}, {0.29, 0.60, 1.0}, {0.15, 0.06, 1.0}};
      break;
    default:
      return E_FAIL;
  }
  double gamma = 0;
  switch (choice.ambientLight) {
    case 0:
      gamma = 2.2;
      break;
    case 1:
      gamma = 2.35;
      break;
    case 2:
      gamma = 2.4;
      break;
    default:
      return E_FAIL;
  }
  if (choice.intent < INTENT_PERCEPTUAL || choice.intent > INTENT_ABSOLUTE_COLORIMETRIC) return E_FAIL;

  const cmsCIExyY white = {0.312713, 0.329016, 1.0};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  if (!curve) return E_FAIL;
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE input = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile keeps its own copy of the curves, so the one curve shared by the three channels
  // can go at once, also when the profile failed.
  cmsFreeToneCurve(curve);
  if (!input) return E_FAIL;

  cmsHPROFILE output = nullptr;
  if (profilePath && *profilePath) {
    std::vector<uint8_t> bytes;
    // A named profile that cannot be read leaves output null and ends in E_FAIL; sRGB is used only
    // when no path was given.
    if (ReadProfileFile(profilePath, bytes))
      output = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  } else {
    output = cmsCreate_sRGBProfile();
  }
  if (!output) {
    cmsCloseProfile(input);
    return E_FAIL;
  }
  cmsHTRANSFORM transform = cmsCreateTransform(input, TYPE_RGB_16, output, TYPE_RGB_16,
                                               static_cast<cmsUInt32Number>(choice.intent), cmsFLAGS_HIGHRESPRECALC);
  cmsCloseProfile(input);
  cmsCloseProfile(output);
  if (!transform) return E_FAIL;

  const size_t count = static_cast<size_t>(size) * size * size;
  std::vector<uint16_t> in(count * 3), out(count * 3);
  size_t at = 0;
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j)
      for (int k = 0; k < size; ++k) {
        // Integer division truncates, but the ends are exact: with size 17, k = 1 gives 4095 and k
        // = 16 gives 65535.
        in[at++] = static_cast<uint16_t>(k * 65535 / (size - 1));
        in[at++] = static_cast<uint16_t>(j * 65535 / (size - 1));
        in[at++] = static_cast<uint16_t>(i * 65535 / (size - 1));
      }
  cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(count));
  cmsDeleteTransform(transform);
  // The factor is 1/65535, so the 16-bit range lands on 0..1.
  for (size_t n = 0; n < count * 3; ++n) table[n] = 0.000015259022f * out[n];
  return S_OK;
}

}  // namespace DSObjects
