/*
 * Sorts video formats by how their samples are laid out in memory and builds the matrix from YCbCr
 * to RGB. VideoMatrix picks the luma weights first, then the scales for the nominal range, and
 * folds both into three rows, so that a shader needs just one multiplication per colour.
 */
#include "platform/d3d9/VideoConversion.h"

#include "platform/d3d9/d3d9video.h"

namespace qmv::platform::d3d9 {

int VideoLayout(D3DFORMAT format) {
  const DWORD code = static_cast<DWORD>(format);
  if (code == MAKEFOURCC('N', 'V', '1', '2') || code == MAKEFOURCC('P', '0', '1', '0') ||
      code == MAKEFOURCC('P', '0', '1', '6'))
    return 0;
  if (code == MAKEFOURCC('Y', 'V', '1', '2')) return 1;
  if (code == MAKEFOURCC('Y', 'U', 'Y', '2')) return 2;
  if (code == MAKEFOURCC('U', 'Y', 'V', 'Y')) return 3;
  return -1;
}

void VideoMatrix(DWORD extendedFormat, UINT height, float rows[3][4]) {
  // DXVA2_VideoTransferMatrix: 1 BT.709, 2 BT.601, 3 SMPTE 240M.
  DWORD matrix = QMV_EXTENDED_FORMAT_TRANSFER_MATRIX(extendedFormat);
  // Frames of 720 lines or more count as high definition: 1080 gives BT.709, 576 gives BT.601.
  if (matrix < 1 || matrix > 3) matrix = height >= 720 ? 1 : 2;
  double kr = 0.299, kb = 0.114;
  if (matrix == 1) {
    kr = 0.2126;
    kb = 0.0722;
  } else if (matrix == 3) {
    kr = 0.212;
    kb = 0.087;
  }
  const double kg = 1.0 - kr - kb;
  // DXVA2_NominalRange: 1 is 0-255; 2 (16-235) is also the default; 3 is 48-208.
  const DWORD range = QMV_EXTENDED_FORMAT_NOMINAL_RANGE(extendedFormat);
  double lumaScale = 1.0 / 219.0, lumaOffset = 16.0, chromaScale = 1.0 / 224.0;
  if (range == 1) {
    lumaScale = 1.0 / 255.0;
    lumaOffset = 0.0;
    chromaScale = 1.0 / 255.0;
  } else if (range == 3) {
    lumaScale = 1.0 / 160.0;
    lumaOffset = 48.0;
    chromaScale = 1.0 / 160.0;
  }
  // R = Y + 2(1 - kr) Cr; B = Y + 2(1 - kb) Cb; G from the two.
  const double crR = 2.0 * (1.0 - kr), cbB = 2.0 * (1.0 - kb);
  const double cbG = -2.0 * kb * (1.0 - kb) / kg, crG = -2.0 * kr * (1.0 - kr) / kg;
  const double coefficients[3][2] = {{0.0, crR}, {cbG, crG}, {cbB, 0.0}};
  for (int row = 0; row < 3; ++row) {
    const double cb = coefficients[row][0] * chromaScale, cr = coefficients[row][1] * chromaScale;
    rows[row][0] = static_cast<float>(lumaScale);
    rows[row][1] = static_cast<float>(cb);
    rows[row][2] = static_cast<float>(cr);
    // The last column takes off the black level and the chroma midpoint of 128. White in the
    // 16-235 range has Y = 235 and Cb = Cr = 128, so each row gives (235 - 16) / 219 = 1.
    rows[row][3] = static_cast<float>(-lumaOffset * lumaScale - 128.0 * (cb + cr));
  }
}

}  // namespace qmv::platform::d3d9
