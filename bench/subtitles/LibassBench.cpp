// A two-line styled event (DejaVu Sans, \bord3\shad2\blur1), moving and
// static, rendered for every frame of 10 s at 60 fps into a cleared
// subpicture at 1920x1080 and 3840x2160, and a busy 720p screen of ten events
// at once (dialogue, signs turned and blurred, moving, fading and karaoke
// lines): the libass bridge against libass called directly with a plain
// composite and our own renderer, in the same run. Prints milliseconds per
// frame and the ratios (targets: the bridge at most 1.05, our renderer at most
// 1.5 times libass on one event and at most libass's time on the busy screen).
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
#include "bench/subtitles/SubtitleFrames.h"
#include "subtitles/subpic/SubPicInterfaces.h"
#include "subtitles/text/STS.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 600;

enum class Screen { Static, Moving, Busy, BusyAnimated };

std::string Script(Screen screen) {
  std::string script =
      std::string("[Script Info]\nScriptType: v4.00+\nKerning: no\nScaledBorderAndShadow: yes\nPlayResX: ") +
      (screen >= Screen::Busy ? "1280\nPlayResY: 720" : "1920\nPlayResY: 1080") +
      "\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
      "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,DejaVu Sans," +
      (screen >= Screen::Busy ? "44" : "64") +
      ",&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,2,2,"
      "10,10,40,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
      "Text\n";
  const std::string dialogue = "Dialogue: 0,0:00:00.00,0:00:10.00,Default,,0,0,0,,";
  if (screen < Screen::Busy) {
    return script + dialogue + "{\\bord3\\shad2\\blur1" + (screen == Screen::Moving ? "\\move(200,300,1700,900)" : "") +
           "}The first line of the event\\Nand its second line\n";
  }
  // Ten events on the screen for the whole run, as a busy scene of a
  // fansubbed film shows them.
  const char* events[] = {
      "{\\bord3\\shad2\\blur1}The first speaker's line at the bottom\\Nwith a second line below it",
      "{\\an8\\bord3\\shad2\\blur1}A second speaker answers at the top of the screen",
      "{\\an7\\pos(40,200)\\bord2\\shad1\\i1}Thoughts in italics, on the left",
      "{\\an9\\pos(1240,200)\\bord2\\shad1\\b1}A bold voice off, on the right",
      "{\\pos(640,330)\\frz12\\bord4\\blur3\\c&H00C0FF&\\fs56}A turned sign on the wall",
      "{\\pos(300,420)\\frz-8\\fscx120\\bord2\\blur2\\c&H40FF40&}SHOP OPEN ALL NIGHT",
      "{\\move(100,520,1180,520)\\bord3\\shad2\\blur1}A caption crossing the screen",
      "{\\move(1100,600,200,560)\\bord2\\shad2\\fs36}A second one crossing the other way",
      "{\\pos(640,470)\\fad(2000,2000)\\bord3\\blur1\\fs40}A line fading in and out",
      "{\\an5\\pos(640,260)\\bord2\\shad1\\fs40\\k50}Sing {\\k50}a{\\k80}long {\\k60}to {\\k90}the {\\k120}song",
  };
  // The same screen with every event changing its shape as it plays (a
  // turn, a growth, a sweep, a blur, a colour): nothing drawn for one frame
  // serves the next.
  const char* animations[] = {
      "\\t(\\fscx130)", "\\t(\\fscy80\\fsp4)", "\\t(\\frz-20)",    "\\t(\\frz20)", "\\t(\\frz60\\blur6)",
      "\\t(\\fry40)",   "\\t(\\bord8\\shad6)", "\\t(\\fs60)", "\\t(\\frx30)",     "\\t(\\c&H0000FF&\\frz-10)",
  };
  for (size_t i = 0; i < std::size(events); ++i) {
    std::string text = events[i];
    if (screen == Screen::BusyAnimated) text.insert(text.find('}'), animations[i]);
    script += dialogue + text + "\n";
  }
  return script;
}

// The pixels not left at the cleared black, for telling that both
// renderers drew the same screen.
long Inked(const std::vector<uint32_t>& frame) {
  return static_cast<long>(std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return p != 0xFF000000u; }));
}

// A frame as a binary PPM, for looking at what was measured.
void SavePpm(const std::vector<uint32_t>& frame, int w, int h, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (uint32_t p : frame) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // "busy" runs the busy screens alone, "animated" the animated one (for a
  // profile); a folder after "busy" gets both renderers' last frames as PPM
  // pictures.
  const bool busyOnly = argc > 1 && std::strcmp(argv[1], "busy") == 0;
  const bool animatedOnly = argc > 1 && std::strcmp(argv[1], "animated") == 0;
  const char* pictures = busyOnly && argc > 2 ? argv[2] : nullptr;
  const auto dir = std::filesystem::temp_directory_path() / ("libass_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("frames: %d per run; ms per frame (clearing the subpicture included in both)\n", kFrames);
  struct Run {
    Screen screen;
    int w, h;
  };
  const Run runs[] = {{Screen::Static, 1920, 1080}, {Screen::Static, 3840, 2160}, {Screen::Moving, 1920, 1080},
                      {Screen::Moving, 3840, 2160}, {Screen::Busy, 1280, 720},
                      {Screen::BusyAnimated, 1280, 720}};
  for (const Run& run : runs) {
    if (busyOnly && run.screen < Screen::Busy) continue;
    if (animatedOnly && run.screen != Screen::BusyAnimated) continue;
    const std::string script = Script(run.screen);
    const auto path = dir / "event.ass";
    std::ofstream(path, std::ios::binary) << script;
    {
      const int w = run.w, h = run.h;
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
      const long inkedDirect = Inked(frame);
      if (pictures) SavePpm(frame, w, h, std::filesystem::path(pictures) / (std::to_string(static_cast<int>(run.screen)) + "-libass.ppm"));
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
      const long inkedOurs = Inked(frame);
      if (pictures) SavePpm(frame, w, h, std::filesystem::path(pictures) / (std::to_string(static_cast<int>(run.screen)) + "-own.ppm"));

      const bool busy = run.screen >= Screen::Busy;
      std::printf(
          "%s %dx%d: bridge %.3f ms, libass %.3f ms, ratio %.2f (target: at most 1.05); own renderer %.3f ms, "
          "ratio %.2f (target: at most %s); its first frame %.1f ms; pixels drawn in the last frame: libass %ld, "
          "own %ld\n",
          run.screen == Screen::BusyAnimated ? "busy, animated"
          : busy                             ? "busy (ten events)"
          : run.screen == Screen::Moving     ? "moving"
                                             : "static",
          w, h, bridge, direct,
          bridge / direct, ours, ours / direct, busy ? "1.0" : "1.5", first, inkedDirect, inkedOurs);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
