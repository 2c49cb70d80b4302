// The bars over a playing film at 1080p, headless: the seek bar 1920 pixels
// wide repainted as the position moves on (classic and modern look), and the
// on-screen display in its window over a 1920 x 1080 video area repainted
// with a new time text each step, as while a film plays. Prints median, mean
// and worst milliseconds per paint (target under 2 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "panels/OSD.h"
#include "panels/tests/BarTestSupport.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/testing/TestEnvironment.h"

// The bars' picture helpers name a folder for pictures through the tests'
// environment, which this program has not: a folder under the temporary one.
namespace qmv::testing {
std::filesystem::path MakeTestDir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qmv-bench-" + name);
  std::filesystem::create_directories(dir);
  return dir;
}
}  // namespace qmv::testing

namespace {

using Clock = std::chrono::steady_clock;
using qmv::panels_test::BarsInFrame;
using qmv::theme_test::Pump;

constexpr int kPaints = 400;
constexpr REFERENCE_TIME kSecond = 10'000'000;

struct Figures {
  double median = 0, mean = 0, worst = 0;
};

Figures Summarise(std::vector<double> ms) {
  Figures f;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  f.worst = ms.back();
  double sum = 0;
  for (double v : ms) sum += v;
  f.mean = sum / static_cast<double>(ms.size());
  return f;
}

// Repaints now, as the window's own update does, and times it.
double PaintMs(HWND window) {
  const auto start = Clock::now();
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Print(const char* what, const Figures& f) {
  std::printf("%-44s median %.3f ms, mean %.3f ms, worst %.3f ms (target < 2)\n", what, f.median, f.mean, f.worst);
}

Figures SeekBar(bool modern) {
  BarsInFrame bars(96, modern);
  bars.frame->SetWindowPos(nullptr, 0, 0, 1920, 1080, SWP_NOZORDER | SWP_NOACTIVATE);
  bars.frame->RecalcLayout();
  bars.owner.duration = 7200 * kSecond;
  bars.seek.SetRange(0, 7200 * kSecond);
  Pump();
  CRect client;
  bars.seek.GetClientRect(&client);
  std::printf("seek bar client %d x %d\n", client.Width(), client.Height());
  std::vector<double> ms;
  for (int i = 0; i < kPaints; ++i) {
    // A step of a position timer's tick on a two-hour film.
    bars.seek.SetPosition(static_cast<REFERENCE_TIME>(i) * 18 * kSecond);
    ms.push_back(PaintMs(bars.seek.GetSafeHwnd()));
  }
  return Summarise(ms);
}

struct Owner : IOsdOwner {
  OsdSettings settings;
  OsdSettings OsdSettingsNow() const override { return settings; }
  HWND OsdMainWindow() const override { return nullptr; }
  REFERENCE_TIME NearestKeyFrame(REFERENCE_TIME time) override { return time; }
  void SeekToPositionThrottled(REFERENCE_TIME, bool) override {}
};

Figures Osd() {
  Owner owner;
  owner.settings.fontName = L"DejaVu Sans";
  CWnd top, view;
  top.CreateEx(0, AfxRegisterWndClass(0), L"player", WS_POPUP | WS_VISIBLE, 0, 0, 1920, 1080, nullptr, nullptr);
  view.Create(AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH))), L"",
              WS_CHILD | WS_VISIBLE, CRect(0, 0, 1920, 1080), &top, 1);
  COSD osd(owner);
  std::vector<double> ms;
  if (osd.CreateOverView(&view)) {
    osd.StartAsWindow(&view);
    Pump();
    wchar_t text[32];
    for (int i = 0; i < kPaints; ++i) {
      std::swprintf(text, 32, L"01:%02d:%02d / 02:00:00", (i / 60) % 60, i % 60);
      const auto start = Clock::now();
      osd.DisplayMessage(COSD::kTopLeft, text, 600000);
      ::RedrawWindow(osd.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    CRect box;
    osd.GetWindowRect(&box);
    std::printf("on-screen display box %d x %d, shown %d\n", box.Width(), box.Height(), osd.IsWindowVisible() ? 1 : 0);
    osd.Stop();
    osd.DestroyWindow();
  } else {
    std::printf("the on-screen display's window could not be made\n");
  }
  view.DestroyWindow();
  top.DestroyWindow();
  return Summarise(ms);
}

}  // namespace

int main() {
  CWinApp app(L"QmvBarsPaintBench");
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr);
  qmv::theme_test::UseMonitorDpi(96);
  Print("seek bar 1920 px, classic look:", SeekBar(false));
  Print("seek bar 1920 px, modern look:", SeekBar(true));
  Print("on-screen display over 1920 x 1080, time text:", Osd());
  return 0;
}
