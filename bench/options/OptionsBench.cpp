// The options sheet, in a private profile:
// - opened: the sheet made with its first page and painted (target under
//   200 ms);
// - a switch between two pages in a sheet that shows both, each page painted
//   (target under 50 ms);
// - Apply after an edit, the settings saved to the profile (target under
//   100 ms).
// Median and mean of each over a number of rounds.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/VendrakeApp.h"
#include "bench/common/WindowTimings.h"
#include "options/OptionsIds.h"
#include "options/PPageSheet.h"
#include "platform/comctl/commctrl.h"
#include "platform/gdiplus/gdiplus.h"

namespace {

using qmv::bench::Figures;
void Pump() { qmv::bench::PumpMessages(); }

Figures Measure(int rounds, const std::function<void()>& before, const std::function<void()>& body,
                const std::function<void()>& after) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    before();
    const auto start = std::chrono::steady_clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    after();
  }
  return qmv::bench::Summarise(ms);
}

// Saves the settings when a page asks, as the main window does.
class MainWindow : public CWnd {
 public:
  MainWindow() { CreateEx(0, AfxRegisterWndClass(0), L"Main", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kSaveSettingsMessage) {
      if (CAppSettings* s = AfxGetAppSettings()) s->SaveSettings();
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A sheet made with Create that keeps its buttons and shows the Player and
// Advanced pages (the options sheet shows one of them).
class TwoPageSheet : public CPropertySheet {
 public:
  TwoPageSheet() : CPropertySheet(L"Options") {}
  BOOL OnInitDialog() override {
    m_bModeless = FALSE;
    const BOOL result = CPropertySheet::OnInitDialog();
    m_bModeless = TRUE;
    return result;
  }
};

void Paint(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump();
}

}  // namespace

int main() {
  std::string root = (std::filesystem::temp_directory_path() / "qmv-options-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  setenv("QMV_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  ULONG_PTR gdiplus = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr);
  {
    CVendrakeApp app;
    app.m_pSettings = std::make_unique<CAppSettings>();
    app.m_pSettings->LoadSettings();
    MainWindow main;
    app.m_pMainWnd = &main;

    std::unique_ptr<CPPageSheet> sheet;
    const Figures open = Measure(
        21, [] {},
        [&] {
          sheet = std::make_unique<CPPageSheet>(L"Options", nullptr, &main, 0);
          sheet->m_keepButtons = true;
          sheet->Create();
          sheet->ShowWindow(SW_SHOWNOACTIVATE);
          Paint(sheet->m_hWnd);
        },
        [&] {
          sheet.reset();
          Pump();
        });
    std::printf("open the sheet to its first page painted: median %7.2f ms  mean %7.2f ms\n", open.median, open.mean);

    {
      CPPagePlayer player;
      CPPageAdvanced advanced;
      TwoPageSheet two;
      two.AddPage(&player);
      two.AddPage(&advanced);
      two.Create();
      two.ShowWindow(SW_SHOWNOACTIVATE);
      Paint(two.m_hWnd);
      int next = 1;
      const Figures change = Measure(
          21, [] {},
          [&] {
            two.SetActivePage(next);
            Paint(two.m_hWnd);
          },
          [&] { next = 1 - next; });
      std::printf("switch pages, the new one painted:        median %7.2f ms  mean %7.2f ms\n", change.median,
                  change.mean);
      two.DestroyWindow();
    }

    sheet = std::make_unique<CPPageSheet>(L"Options", nullptr, &main, 0);
    sheet->m_keepButtons = true;
    sheet->Create();
    Pump();
    const Figures apply = Measure(
        21,
        [&] {
          ::SendMessageW(::GetDlgItem(sheet->m_player.m_hWnd, IDC_PLAYER_TRAY), BM_CLICK, 0, 0);
          Pump();
        },
        [&] {
          ::SendMessageW(sheet->m_hWnd, PSM_PRESSBUTTON, PSBTN_APPLYNOW, 0);
          Pump();
        },
        [] {});
    std::printf("Apply an edit, settings saved:            median %7.2f ms  mean %7.2f ms\n", apply.median,
                apply.mean);
    sheet.reset();
    Pump();
    app.m_pMainWnd = nullptr;
  }
  Gdiplus::GdiplusShutdown(gdiplus);
  std::filesystem::remove_all(root);
  return 0;
}
