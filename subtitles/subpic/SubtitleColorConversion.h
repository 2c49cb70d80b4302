// How subtitle colours are adapted to the video they are blended onto: one
// record per process, written when a renderer learns the video's YCbCr
// matrix and range, read for every subtitle colour and palette entry.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/base/types.h"

class ConvMatrix {
 public:
  ConvMatrix();
  virtual ~ConvMatrix() = default;

  // 3 x 4 affine matrices in 16.16 fixed point: rows red, green, blue out;
  // columns red, green, blue in, then the constant.
  std::int32_t tableTvOut[3][4];
  std::int32_t tablePcOut[3][4];
};

// The setting fields are read by the rendering threads while a renderer may
// change them, so each is atomic; a colour converted during a change may mix
// old and new settings, and the next render uses the new ones.
struct SubtitleColorConversion {
  std::atomic<int> matrix{1};  // 0 none, 1 BT.601, 2 BT.709 (also SMPTE 240M), 3 BT.2020
  std::atomic<int> range{1};   // 1 TV, 2 PC
  std::atomic<bool> tvLevelsOut{false};
  std::atomic<bool> convertMatrix{false};  // text colours from BT.601 to BT.709
  ConvMatrix tables;
};

SubtitleColorConversion* GetSubtitleColorConversion();

// Adapts one ARGB colour (opacity on top, passed through) of the text renderer.
DWORD ConvertSubtitleColor(DWORD argb);

// A YCbCr palette entry (8-bit values) to 0x00RRGGBB.
DWORD YCbCr601TvToRgbPc(int y, int cb, int cr);
DWORD YCbCr601PcToRgbPc(int y, int cb, int cr);
DWORD YCbCr709TvToRgbPc(int y, int cb, int cr);
DWORD YCbCr709PcToRgbPc(int y, int cb, int cr);
DWORD YCbCr2020TvToRgbPc(int y, int cb, int cr);
DWORD YCbCr2020PcToRgbPc(int y, int cb, int cr);
DWORD YCbCr601TvToRgbTv(int y, int cb, int cr);
DWORD YCbCr601PcToRgbTv(int y, int cb, int cr);
DWORD YCbCr709TvToRgbTv(int y, int cb, int cr);
DWORD YCbCr709PcToRgbTv(int y, int cb, int cr);
DWORD YCbCr2020TvToRgbTv(int y, int cb, int cr);
DWORD YCbCr2020PcToRgbTv(int y, int cb, int cr);
