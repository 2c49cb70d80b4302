// Opening a 20,000-event Advanced SubStation Alpha script: our Open against
// libass parsing the same file, in the same run. Prints milliseconds per open
// and the ratio (target: at most 1.5).
extern "C" {
#include <ass/ass.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/utf.h"
#include "subtitles/text/STS.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds the script in memory. Times are in centiseconds: each event starts 1.5 s after the one
// before and lasts 3 s, so from the second event on, two are on screen at once.
std::string Script(int events) {
  std::string ass =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n"
      "Style: Default,DejaVu Sans,48,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,"
      "10,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  // A formatted line comes to roughly a hundred characters. One that outgrew the buffer would be
  // cut by snprintf and lose its newline, running two events together and upsetting the event
  // counts checked in main.
  char line[256];
  for (int i = 0; i < events; ++i) {
    const int start = i * 150, end = start + 300;  // overlapping, as karaoke and signs make them
    // Event 1 runs from 150 to 450, written 0:00:01.50 to 0:00:04.50. The last of 20,000 starts at
    // 2999850, written 8:19:58.50.
    std::snprintf(line, sizeof(line),
                  "Dialogue: 0,%d:%02d:%02d.%02d,%d:%02d:%02d.%02d,Default,,0,0,0,,{\\i1}Line %d{\\i0} of the "
                  "script\\Nwith a second line\n",
                  start / 360000, start / 6000 % 60, start / 100 % 60, start % 100, end / 360000, end / 6000 % 60,
                  end / 100 % 60, end % 100, i);
    ass += line;
  }
  return ass;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("open_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "events.ass";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before either parser reads it.
  std::ofstream(path, std::ios::binary) << Script(20000);
  const CString widePath(qmv::platform::Utf8ToWide(path.string()).c_str());

  const int rounds = 10;
  double ours = 1e9, theirs = 1e9;
  ASS_Library* library = ass_library_init();
  ass_set_message_cb(library, [](int, const char*, va_list, void*) {}, nullptr);  // its notes, not ours
  for (int round = 0; round < rounds; ++round) {
    auto t0 = Clock::now();
    {
      // The inner scope ends before t1 is read, so destroying the object counts in our time. The
      // libass track is freed after t2, outside its figure.
      CSimpleTextSubtitle sts;
      // The count is checked too, so that a parse that stopped early can't pass for a fast one.
      if (!sts.Open(widePath, L"bench") || sts.GetCount() != 20000) {
        std::fprintf(stderr, "Open failed\n");
        return 1;
      }
    }
    auto t1 = Clock::now();
    ASS_Track* track = ass_read_file(library, const_cast<char*>(path.string().c_str()), const_cast<char*>("UTF-8"));
    auto t2 = Clock::now();
    if (!track || track->n_events != 20000) {
      std::fprintf(stderr, "libass failed\n");
      return 1;
    }
    ass_free_track(track);
    // The best of the rounds: the machine is shared.
    ours = std::min(ours, std::chrono::duration<double, std::milli>(t1 - t0).count());
    theirs = std::min(theirs, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  ass_library_done(library);
  std::filesystem::remove_all(dir);
  // Each figure is its own minimum, so the two sides of the ratio may come from different rounds.
  std::printf("Open: %.1f ms, libass: %.1f ms, ratio %.2f (target: at most 1.5)\n", ours, theirs, ours / theirs);
  return 0;
}
