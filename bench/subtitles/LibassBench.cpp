// A two-line styled event (DejaVu Sans, \bord3\shad2\blur1), moving and
// static, rendered for every frame of 10 s at 60 fps into a cleared
// subpicture at 1920x1080 and 3840x2160: the libass bridge against libass
// called directly with a plain composite and our own renderer, in the same
// run. Prints milliseconds per frame and the ratios (targets: the bridge at
// most 1.05, our renderer at most 1.5 times libass).
extern "C" {
#include <ass/ass.h>
}

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicInterfaces.h"
#include "subtitles/text/STS.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 600;

std::string Script(bool moving) {
  return std::string(
             "[Script Info]\nScriptType: v4.00+\nKerning: no\nScaledBorderAndShadow: yes\nPlayResX: 1920\n"
             "PlayResY: 1080\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
             "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
             "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
             "Style: Default,DejaVu Sans,64,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,2,2,"
             "10,10,40,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
             "Text\nDialogue: 0,0:00:00.00,0:00:10.00,Default,,0,0,0,,{\\bord3\\shad2\\blur1") +
         (moving ? "\\move(200,300,1700,900)" : "") + "}The first line of the event\\Nand its second line\n";
}

void Composite(std::vector<uint32_t>& frame, int width, int height, const ASS_Image* image) {
  for (; image; image = image->next) {
    const unsigned opacity = 255 - (image->color & 0xFF);
    const unsigned sr = image->color >> 24, sg = (image->color >> 16) & 0xFF, sb = (image->color >> 8) & 0xFF;
    for (int y = 0; y < image->h; ++y) {
      const int fy = image->dst_y + y;
      if (fy < 0 || fy >= height) continue;
      for (int x = 0; x < image->w; ++x) {
        const int fx = image->dst_x + x;
        if (fx < 0 || fx >= width) continue;
        const unsigned a = (opacity * (image->bitmap[y * image->stride + x] + 1u)) >> 8;
        uint32_t& p = frame[static_cast<size_t>(fy) * width + fx];
        const unsigned b = ((p & 0xFF) * (256 - a) + sb * (a + 1)) >> 8;
        const unsigned g = (((p >> 8) & 0xFF) * (256 - a) + sg * (a + 1)) >> 8;
        const unsigned r = (((p >> 16) & 0xFF) * (256 - a) + sr * (a + 1)) >> 8;
        const unsigned alpha = (((p >> 24) + 1) * (256 - a) - 1) >> 8;
        p = b | g << 8 | r << 16 | alpha << 24;
      }
    }
  }
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("libass_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("frames: %d per run; ms per frame (clearing the subpicture included in both)\n", kFrames);
  for (const bool moving : {false, true}) {
    const std::string script = Script(moving);
    const auto path = dir / "event.ass";
    std::ofstream(path, std::ios::binary) << script;
    for (const auto& size : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
      const int w = size.first, h = size.second;
      std::vector<uint32_t> frame(static_cast<size_t>(w) * h);

      CSimpleTextSubtitle doc;
      doc.rendererSettings.renderSSAUsingLibass = true;
      doc.rendererSettings.defaultStyle.fontName = L"DejaVu Sans";
      doc.rendererSettings.defaultStyle.relativeTo = 0;
      if (!doc.Open(CString(qmv::platform::Utf8ToWide(path.string()).c_str()), L"bench") || !doc.libass.IsActive()) {
        std::fprintf(stderr, "the bridge did not load the script\n");
        return 1;
      }
      ass_set_message_cb(
          doc.libass.Library(), [](int, const char*, va_list, void*) {}, nullptr);
      SubPicDesc spd;
      spd.w = w;
      spd.h = h;
      spd.bpp = 32;
      spd.pitch = w * 4;
      spd.bits = reinterpret_cast<BYTE*>(frame.data());
      spd.videoRect = RECT{0, 0, w, h};
      RECT changed;
      CSize layoutSize;
      CRect layoutRect;
      auto t0 = Clock::now();
      for (int i = 0; i < kFrames; ++i) {
        std::fill(frame.begin(), frame.end(), 0xFF000000u);
        doc.libass.Render(static_cast<REFERENCE_TIME>(i) * 10000000 / 60, spd, changed, layoutSize, layoutRect);
      }
      const double bridge = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kFrames;

      ASS_Library* library = ass_library_init();
      ass_set_message_cb(
          library, [](int, const char*, va_list, void*) {}, nullptr);
      ASS_Renderer* renderer = ass_renderer_init(library);
      std::string copy = script;
      ASS_Track* track = ass_read_memory(library, copy.data(), copy.size(), const_cast<char*>("UTF-8"));
      ass_set_fonts(renderer, nullptr, "DejaVu Sans", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
      ass_set_frame_size(renderer, w, h);
      t0 = Clock::now();
      for (int i = 0; i < kFrames; ++i) {
        std::fill(frame.begin(), frame.end(), 0xFF000000u);
        Composite(frame, w, h, ass_render_frame(renderer, track, static_cast<long long>(i) * 1000 / 60, nullptr));
      }
      const double direct = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kFrames;
      ass_free_track(track);
      ass_renderer_done(renderer);
      ass_library_done(library);

      CCritSec lock;
      CRenderedTextSubtitle own(&lock);
      if (!own.OpenText(CString(script.c_str()), L"bench", L"", L".ass")) {
        std::fprintf(stderr, "our renderer did not load the script\n");
        return 1;
      }
      // The first frame measures and traces every word; later ones reuse them.
      t0 = Clock::now();
      own.Render(spd, 0, 60.0, changed);
      const double first = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      t0 = Clock::now();
      for (int i = 0; i < kFrames; ++i) {
        std::fill(frame.begin(), frame.end(), 0xFF000000u);
        own.Render(spd, static_cast<REFERENCE_TIME>(i) * 10000000 / 60, 60.0, changed);
      }
      const double ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kFrames;

      std::printf(
          "%s %dx%d: bridge %.3f ms, libass %.3f ms, ratio %.2f (target: at most 1.05); own renderer %.3f ms, "
          "ratio %.2f (target: at most 1.5); its first frame %.1f ms\n",
          moving ? "moving" : "static", w, h, bridge, direct, bridge / direct, ours, ours / direct, first);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
