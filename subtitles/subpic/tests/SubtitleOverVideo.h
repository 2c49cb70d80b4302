// An ASS script drawn over a plain video colour, for the tests of the
// Direct3D subpicture paths: the script, the memory path they are held
// against (the script rendered into memory and blended as the presenters
// blend: premultiplied colour, the top byte the transparency), and the
// measures the tests compare by.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/atl/atltypes.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace subtitle_over_video {

// Laid out for 320 x 180: a white line with a black outline at the bottom
// centre, a half-transparent yellow one at the top left; both from 0 to 5 s.
inline constexpr char kAssScript[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 180\nScaledBorderAndShadow: yes\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,24,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,"
    "12,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,Hello QMV\n"
    "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\an7\\pos(20,20)\\1c&H00FFFF&\\1a&H80&\\bord0}Half\n";
inline constexpr REFERENCE_TIME kShownAt = 20000000;
inline constexpr std::uint32_t kVideo = 0x304050;  // the video's colour, 0x00RRGGBB

// The script written to a file of the test's folder and opened as the
// player opens a subtitle file.
// A line that moves across the bottom of the picture for a minute and more,
// so that every frame's subtitle is drawn anew.
inline constexpr char kMovingScript[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,64,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,2,2,10,10,"
    "40,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.00,0:01:10.00,Default,,0,0,0,,{\\move(200,1000,1720,1000)}A subtitle that moves "
    "along the bottom\n";

struct ScriptFile {
  CCritSec lock;  // the renderer's, outliving it
  CComPtr<ISubPicProvider> provider;
  bool Open(const std::filesystem::path& folder, const std::string& name, const char* script = kAssScript) {
    const std::filesystem::path file = folder / name;
    std::ofstream(file, std::ios::binary) << script;
    auto* rts = new CRenderedTextSubtitle(&lock);
    provider = static_cast<ISubPicProvider*>(rts);
    return rts->Open(CString(file.wstring().c_str()), L"test");
  }
};

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The script rendered into memory at `width` x `height` and blended over the
// video colour.
inline Picture MemoryPath(ISubPicProvider* provider, int width, int height) {
  std::vector<std::uint32_t> sub(static_cast<size_t>(width) * height, 0xFF000000u);
  SubPicDesc spd;
  spd.w = width;
  spd.h = height;
  spd.bpp = 32;
  spd.pitch = width * 4;
  spd.bits = reinterpret_cast<BYTE*>(sub.data());
  spd.videoRect = CRect(0, 0, width, height);
  RECT box{};
  Picture out{width, height, std::vector<std::uint32_t>(sub.size(), kVideo)};
  if (FAILED(provider->Render(spd, kShownAt, 25.0, box))) return out;
  for (size_t i = 0; i < sub.size(); ++i) {
    const std::uint32_t s = sub[i], t = s >> 24;
    std::uint32_t p = 0;
    for (int c = 0; c < 24; c += 8)
      p |= std::min<std::uint32_t>(255, ((s >> c) & 0xFF) + (((kVideo >> c) & 0xFF) * t + 127) / 255) << c;
    out.pixels[i] = p;
  }
  return out;
}

inline double Psnr(const Picture& a, const Picture& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int c = 0; c < 24; c += 8) {
      const double d = static_cast<double>((a.pixels[i] >> c) & 0xFF) - static_cast<double>((b.pixels[i] >> c) & 0xFF);
      sum += d * d;
    }
  const double mse = sum / (static_cast<double>(a.pixels.size()) * 3);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The box of the pixels that differ from the video colour.
inline CRect InkBox(const Picture& p) {
  CRect box(p.width, p.height, 0, 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.At(x, y) != kVideo) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

// Pixels of the half-transparent yellow line: half way between yellow and
// the video, in its part of the picture at `scale` times 320 x 180.
inline int HalfYellowPixels(const Picture& p, int scale) {
  int count = 0;
  for (int y = 20 * scale; y < 50 * scale && y < p.height; ++y)
    for (int x = 20 * scale; x < 100 * scale && x < p.width; ++x) {
      const std::uint32_t c = p.At(x, y);
      const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF), b = static_cast<int>(c & 0xFF);
      if (std::abs(r - (255 + 0x30) / 2) <= 6 && std::abs(g - (255 + 0x40) / 2) <= 6 && std::abs(b - 0x50 / 2) <= 6)
        ++count;
    }
  return count;
}

}  // namespace subtitle_over_video
