// Hostile subtitle scripts through our renderer and through libass, each in
// a process of its own so that its peak memory is its own: huge and scaled
// borders, heavy blur, nested transforms, thousands of events at one time,
// an old SubStation style line of four fields. Each renders a few frames at
// 1920x1080; the figures are wall time and the peak resident memory above a
// process that renders nothing, with our renderer's multiple of libass's
// (target: at most 4 times, in time and in memory). A run that passes the
// time limit is reported as such.
//
//   subtitle_hostile_bench [seconds allowed per run, default 120]
extern "C" {
#include <ass/ass.h>
}

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/subtitles/SubtitleFrames.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kFrames = 5;       // at 0, 0.2, ... 0.8 s
constexpr double kTarget = 4.0;  // our cost against libass's

// Ends with the Format line of the events section, so a script is this header followed directly by
// any number of Event lines.
const char kV4Plus[] =
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
    "MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,20,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,2,2,"
    "10,10,10,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// The script's resolution sets how far its sizes grow: with scaled borders, 288 script lines on a
// 1080-line frame give a factor of 3.75, so a border of 2000 asks for 7500 pixels.
std::string Header(int playResX, int playResY) {
  return "[Script Info]\nScriptType: v4.00+\nScaledBorderAndShadow: yes\nPlayResX: " + std::to_string(playResX) +
         "\nPlayResY: " + std::to_string(playResY) + "\n\n" + kV4Plus;
}

// The event lasts until 10 s, so with the default start it is on screen in every frame rendered,
// the last being at 0.8 s.
std::string Event(const std::string& text, const std::string& start = "0:00:00.00") {
  return "Dialogue: 0," + start + ",0:00:10.00,Default,,0,0,0,," + text + "\n";
}

struct Script {
  const char* name;
  std::string text;
};

std::vector<Script> Scripts() {
  std::vector<Script> scripts;
  scripts.push_back({"border 2000 (384x288 script)", Header(384, 288) + Event("{\\bord2000}A huge border")});
  std::string sizes = Header(384, 288);
  // Six events, with borders 100, 120 and so on to 200, all shown at the same time.
  for (int b = 100; b <= 200; b += 20) sizes += Event("{\\bord" + std::to_string(b) + "}Border sizes");
  scripts.push_back({"borders 100-200", sizes});
  // Three script lines over 1080 pixels make one unit 360 pixels, so even the style's outline of 2
  // asks for 720.
  std::string tiny = Header(4, 3);
  for (int i = 0; i < 5; ++i) tiny += Event("{\\pos(2," + std::to_string(i % 3) + ")}A tiny PlayResY");
  scripts.push_back({"tiny PlayResY, scaled borders", tiny});
  scripts.push_back({"blur 100, be 100", Header(1920, 1080) + Event("{\\fs120\\bord20\\blur100\\be100}Blurred")});
  // Each pass adds a transform that holds another one. The last, i = 199, runs from 199 to 999 ms
  // towards \frz1393, \fscx299 and \bord39, with \blur19 in the inner one.
  std::string nested = "{";
  for (int i = 0; i < 200; ++i)
    nested += "\\t(" + std::to_string(i) + "," + std::to_string(i + 800) + ",\\frz" + std::to_string(i * 7) + "\\fscx" +
              std::to_string(100 + i) + "\\bord" + std::to_string(i % 40) + "\\t(\\blur" + std::to_string(i % 20) +
              "))";
  scripts.push_back({"200 nested transforms", Header(1920, 1080) + Event(nested + "}Transformed")});
  std::string crowd = Header(1920, 1080);
  // The remainders scatter the events while keeping x below 1900 and y below 1060, inside the
  // script's 1920x1080: i = 52 lands at (24,636). Each event shows its own number, so no two have
  // the same text.
  for (int i = 0; i < 3000; ++i)
    crowd += Event("{\\pos(" + std::to_string(i * 37 % 1900) + "," + std::to_string(i * 53 % 1060) + ")\\bord3}" +
                   std::to_string(i));
  scripts.push_back({"3000 events at one time", crowd});
  // Written out in full because Header gives the v4.00+ sections. The style names only four
  // fields, so each renderer must fill in the rest itself.
  scripts.push_back({"SSA v4 style of four fields",
                     "[Script Info]\nScriptType: v4.00\nPlayResX: 384\nPlayResY: 288\n\n[V4 Styles]\n"
                     "Format: Name, Fontname, Fontsize, PrimaryColour\nStyle: Default,DejaVu Sans,20,&Hffffff\n\n"
                     "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                     "Dialogue: Marked=0,0:00:00.00,0:00:10.00,Default,,0,0,0,,Four fields\n"});
  return scripts;
}

enum class Renderer { Nothing, Ours, Libass };

// Renders the frames in this (child) process.
void Render(Renderer renderer, const std::string& script) {
  // Allocated for Renderer::Nothing too: its zeroed 1920 * 1080 * 4 bytes, about 8 MB, are then
  // part of the base and come off both renderers' peaks.
  std::vector<uint32_t> frame(static_cast<size_t>(kWidth) * kHeight);
  if (renderer == Renderer::Ours) {
    CCritSec lock;
    CRenderedTextSubtitle own(&lock);
    // A script that does not load ends the child with a nonzero status, which Measure reports as a
    // run that did not finish.
    if (!own.OpenText(CString(script.c_str()), L"bench", L"", L".ass")) _exit(3);
    SubPicDesc spd = FrameDesc(frame, kWidth, kHeight);
    RECT changed;
    for (int i = 0; i < kFrames; ++i) {
      std::fill(frame.begin(), frame.end(), 0xFF000000u);
      // REFERENCE_TIME counts units of 100 ns, so 2000000 is 0.2 s. The libass loop passes
      // milliseconds, 200 a step, and so draws the same moments.
      own.Render(spd, static_cast<REFERENCE_TIME>(i) * 2000000, 25.0, changed);
    }
  } else if (renderer == Renderer::Libass) {
    ASS_Library* library = ass_library_init();
    // An empty callback keeps libass's messages out of the printed table.
    ass_set_message_cb(
        library, [](int, const char*, va_list, void*) {}, nullptr);
    ASS_Renderer* ass = ass_renderer_init(library);
    // ass_read_memory takes a buffer it may write to, while the script is const, so it gets a
    // copy.
    std::string copy = script;
    ASS_Track* track = ass_read_memory(library, copy.data(), copy.size(), const_cast<char*>("UTF-8"));
    if (!track) _exit(3);
    ass_set_fonts(ass, nullptr, "DejaVu Sans", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    ass_set_frame_size(ass, kWidth, kHeight);
    for (int i = 0; i < kFrames; ++i) {
      std::fill(frame.begin(), frame.end(), 0xFF000000u);
      Composite(frame, kWidth, kHeight, ass_render_frame(ass, track, static_cast<long long>(i) * 200, nullptr));
    }
    // The library goes last, since the track and the renderer were made from it.
    ass_free_track(track);
    ass_renderer_done(ass);
    ass_library_done(library);
  }
}

// The defaults describe a run that never took place; Measure returns them when the fork or the
// wait fails.
struct Run {
  bool finished = false;
  double seconds = 0;
  double peakMb = 0;
};

// Runs one render in a forked child and reads that child's own usage from wait4. The time
// therefore also covers the fork, the loading of the script and the exit.
Run Measure(Renderer renderer, const std::string& script, int allowed) {
  Run run;
  const auto t0 = Clock::now();
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    // SIGALRM is left at its default action, which kills the child at the limit. WIFEXITED is then
    // false, so the run counts as unfinished, though its time and peak are still filled in.
    alarm(static_cast<unsigned>(allowed));
    Render(renderer, script);
    // _exit skips the flush of output buffers copied from the parent, which would otherwise print
    // pending lines a second time.
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // Linux gives ru_maxrss in kilobytes, hence the division by 1024.
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  // Zero, a negative number or text that is no number becomes 1, because alarm(0) would set no
  // limit at all.
  const int allowed = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
  // What a process that renders nothing holds: taken off every peak.
  const double base = Measure(Renderer::Nothing, "", allowed).peakMb;
  std::printf("%d frames at %dx%d per run; peak memory above %.0f MB; target: ours at most %.0f times libass\n",
              kFrames, kWidth, kHeight, base, kTarget);
  int over = 0;
  for (const Script& s : Scripts()) {
    const Run ours = Measure(Renderer::Ours, s.text, allowed);
    const Run ass = Measure(Renderer::Libass, s.text, allowed);
    auto text = [&](const Run& r) {
      char line[96];
      if (!r.finished)
        std::snprintf(line, sizeof(line), "did not finish (%.1f s)", r.seconds);
      else
        std::snprintf(line, sizeof(line), "%.3f s, %.0f MB", r.seconds, std::max(0.0, r.peakMb - base));
      return std::string(line);
    };
    // A megabyte either way is noise, not a multiple.
    const double timeRatio = ass.seconds > 0 ? ours.seconds / ass.seconds : 0;
    // Adding one to both sides also rules out a division by zero: 0.5 MB against 0.1 MB gives 1.5
    // / 1.1, about 1.36, instead of 5.
    const double memoryRatio = (std::max(0.0, ours.peakMb - base) + 1) / (std::max(0.0, ass.peakMb - base) + 1);
    // Our run must finish in any case. If libass did not, finishing is enough, as its figures are
    // then no measure to compare with.
    const bool within = ours.finished && (!ass.finished || (timeRatio <= kTarget && memoryRatio <= kTarget));
    if (!within) ++over;
    std::printf("%-32s ours %-26s libass %-26s time x%.2f memory x%.2f%s\n", s.name, text(ours).c_str(),
                text(ass).c_str(), timeRatio, memoryRatio, within ? "" : "  OVER");
  }
  // The exit status tells a calling script whether any case missed the target.
  return over ? 1 : 0;
}
