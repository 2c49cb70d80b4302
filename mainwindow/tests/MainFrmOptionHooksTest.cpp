// What the options pages reach of the running main window (balance, volume,
// the control-state refresh, the OSD) and how the window follows a theme
// change: its menus made again, working as before.
#include "mainwindow/tests/MenusTestFixture.h"
#include "options/OptionsHost.h"
#include "panels/ControlsLayout.h"
#include "panels/OSD.h"
#include "panels/PlayerStatusBar.h"
#include "panels/PlayerToolBar.h"
#include "panels/SubresyncBar.h"
#include "platform/comctl/commctrl.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/il21dec.h"
#include "platform/registry/winreg.h"
#include "platform/user/SimulatedTimers.h"
#include "theme/ThemeSettings.h"

namespace {

using namespace menus_test;

class MainFrmOptionHooksTest : public MainFrmMenusTest {
 protected:
  long GraphBalance() const {
    // 12345 lies outside the -10000 to 10000 range of a DirectShow balance, so a failed read
    // cannot pass for a real level.
    LONG balance = 12345;
    ATL::CComQIPtr<IBasicAudio> audio = m_frame->m_pGB;
    EXPECT_TRUE(audio);
    if (audio) EXPECT_EQ(S_OK, audio->get_Balance(&balance));
    return balance;
  }
  long GraphVolume() const {
    LONG volume = 12345;
    ATL::CComQIPtr<IBasicAudio> audio = m_frame->m_pGB;
    // A graph without IBasicAudio is not reported here; the 12345 that comes back then fails the
    // caller's comparison, since real volumes are never above 0.
    if (audio) EXPECT_EQ(S_OK, audio->get_Volume(&volume));
    return volume;
  }
  // A missing OSD and an OSD without text both give an empty string, so an empty result only says
  // that nothing is displayed.
  CString OsdText() const { return m_frame->GetOsd() ? m_frame->GetOsd()->GetMessageText() : CString(); }
};

TEST(MainFrmBalance, LevelFollowsTheLogarithmicLaw) {
  // Levels are hundredths of a decibel, 2000 * log10(1 - |balance| / 100), cut toward zero: 50
  // gives 2000 * log10(0.5) = -602, and 10 gives -91.5, hence -91. At 100 the logarithm has no
  // finite value, so the level stops at -10000, and -150 is treated like -100. The sign of the
  // balance plays no part; the caller adds the direction.
  struct Case {
    int balance;
    long level;
  } cases[] = {{0, 0}, {-100, -10000}, {100, -10000}, {-150, -10000}, {50, -602}, {-50, -602}, {99, -4000}, {10, -91}};
  for (const Case& c : cases) EXPECT_EQ(c.level, CMainFrame::BalanceLevel(c.balance)) << c.balance;
}

TEST_F(MainFrmOptionHooksTest, BalanceFromTheOptionsReachesTheGraphAndTheOsd) {
  OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  ASSERT_TRUE(hooks.setBalance);
  OpenAndPlay();
  hooks.setBalance(-50);
  EXPECT_EQ(-602, GraphBalance());  // the right channel is attenuated
  EXPECT_EQ(CString(L"Balance: L +50%"), OsdText());
  hooks.setBalance(30);
  // BalanceLevel never returns more than 0, so a shift to the right has to negate it: the graph
  // takes positive values as the left channel attenuated.
  EXPECT_EQ(-CMainFrame::BalanceLevel(30), GraphBalance());
  EXPECT_GT(GraphBalance(), 0);
  EXPECT_EQ(CString(L"Balance: R +30%"), OsdText());
  hooks.setBalance(0);
  EXPECT_EQ(0, GraphBalance());
  EXPECT_EQ(CString(L"Balance: L = R"), OsdText());
}

TEST_F(MainFrmOptionHooksTest, BalanceWithNothingLoadedIsIgnored) {
  GetOptionsFrameHooks().setBalance(40);
  EXPECT_EQ(CString(), OsdText());
}

TEST_F(MainFrmOptionHooksTest, VolumeFromTheOptionsMovesTheSliderAndTheGraph) {
  OpenAndPlay();
  CPlayerToolBar* tools = m_frame->GetToolBar();
  ASSERT_TRUE(tools && tools->m_volume.GetSafeHwnd());
  GetOptionsFrameHooks().setVolume(40);
  RunPosted();
  EXPECT_EQ(40, tools->m_volume.GetPos());
  // Comparing with the toolbar's own conversion leaves the slider's curve open; only the ends are
  // pinned, below 0 at 40 and exactly 0, full volume, at 100.
  EXPECT_EQ(tools->GetVolume(), GraphVolume());
  EXPECT_LT(GraphVolume(), 0);
  GetOptionsFrameHooks().setVolume(100);
  RunPosted();
  EXPECT_EQ(0, GraphVolume());
}

TEST_F(MainFrmOptionHooksTest, ControlStateRefreshesTheVolumeStepAndTheTitle) {
  OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  ASSERT_TRUE(hooks.updateControlState);
  m_app.m_pSettings->VolumeStep = 7;
  hooks.updateControlState(CMainFrame::kControlVolumeStep);
  EXPECT_EQ(7, m_frame->GetToolBar()->m_volume.SendMessage(TBM_GETPAGESIZE));

  // The file is opened first and the caption then overwritten, so the file name found afterwards
  // can only have been written by the hook.
  OpenAndPlay();
  ::SetWindowTextW(m_frame->GetSafeHwnd(), L"stale");
  m_app.m_pSettings->TitleBarTextStyle = 1;
  hooks.updateControlState(CMainFrame::kControlWindowTitle);
  wchar_t title[256] = {};
  ::GetWindowTextW(m_frame->GetSafeHwnd(), title, 256);
  EXPECT_EQ(std::wstring(L"long.wav"), title);
  // Codes nobody defined change nothing.
  hooks.updateControlState(99);
  ::GetWindowTextW(m_frame->GetSafeHwnd(), title, 256);
  EXPECT_EQ(std::wstring(L"long.wav"), title);
}

TEST_F(MainFrmOptionHooksTest, OsdTestMessageShowsInTheFontAsked) {
  // No file is open here: unlike a balance change, the test message has to appear without a graph.
  GetOptionsFrameHooks().showOsdMessage(L"Test", 2000, 22, L"Arial");
  ASSERT_NE(m_frame->GetOsd(), nullptr);
  EXPECT_EQ(CString(L"Test"), OsdText());
  EXPECT_EQ(COSD::kTopLeft, m_frame->GetOsd()->GetMessagePosition());
  EXPECT_EQ(22, m_frame->GetOsd()->MessageFontSize());
}

// A Line 21 decoder in the graph: a filter without pins whose caption state
// the test reads.
class CFakeLine21 : public CBaseFilter, public IAMLine21Decoder {
 public:
  // The null owner makes the filter its own controlling unknown. The base class is built before
  // m_lock and merely keeps its address at this point.
  CFakeLine21() : CBaseFilter(L"Line 21 Decoder", nullptr, &m_lock, GUID_NULL) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The cast matters because the decoder interface is a second base with its own vtable;
    // GetInterface also adds the caller's reference. Without this branch the base class would
    // answer E_NOINTERFACE and the graph would seem to have no decoder.
    if (riid == __uuidof(IAMLine21Decoder)) return GetInterface(static_cast<IAMLine21Decoder*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  // With no pins the filter can join a graph that is already playing without anything being
  // connected to it.
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  STDMETHODIMP GetDecoderLevel(AM_LINE21_CCLEVEL*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentService(AM_LINE21_CCSERVICE*) override { return E_NOTIMPL; }
  STDMETHODIMP SetCurrentService(AM_LINE21_CCSERVICE) override { return E_NOTIMPL; }
  STDMETHODIMP GetServiceState(AM_LINE21_CCSTATE* state) override {
    *state = m_state;
    return S_OK;
  }
  // Only the state pair works; the other decoder calls answer E_NOTIMPL, so switching captions has
  // to manage with the service state alone.
  STDMETHODIMP SetServiceState(AM_LINE21_CCSTATE state) override {
    m_state = state;
    return S_OK;
  }
  STDMETHODIMP GetOutputFormat(LPBITMAPINFOHEADER) override { return E_NOTIMPL; }
  STDMETHODIMP SetOutputFormat(LPBITMAPINFO) override { return E_NOTIMPL; }
  STDMETHODIMP GetBackgroundColor(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetBackgroundColor(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetRedrawAlways(LPBOOL) override { return E_NOTIMPL; }
  STDMETHODIMP SetRedrawAlways(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetDrawBackgroundMode(AM_LINE21_DRAWBGMODE*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDrawBackgroundMode(AM_LINE21_DRAWBGMODE) override { return E_NOTIMPL; }

 private:
  CCritSec m_lock;
  AM_LINE21_CCSTATE m_state = AM_L21_CCSTATE_Off;
};

TEST_F(MainFrmOptionHooksTest, ClosedCaptionsFromTheOptionsReachTheGraphsLine21Decoder) {
  const OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  ASSERT_TRUE(hooks.setClosedCaptions);
  EXPECT_FALSE(m_frame->SetClosedCaptions(true)) << "nothing open";
  OpenAndPlay();
  EXPECT_FALSE(m_frame->SetClosedCaptions(true)) << "a graph without a Line 21 decoder";
  auto* decoder = new CFakeLine21();
  // A new filter starts with a reference count of zero, so this pointer takes the first reference
  // and keeps the raw decoder pointer valid to the end of the test.
  ATL::CComPtr<IBaseFilter> filter(decoder);
  ASSERT_EQ(S_OK, m_frame->m_pGB->AddFilter(filter, L"Line 21 Decoder"));
  AM_LINE21_CCSTATE state = AM_L21_CCSTATE_Off;
  hooks.setClosedCaptions(true);
  ASSERT_EQ(S_OK, decoder->GetServiceState(&state));
  EXPECT_EQ(AM_L21_CCSTATE_On, state);
  hooks.setClosedCaptions(false);
  ASSERT_EQ(S_OK, decoder->GetServiceState(&state));
  EXPECT_EQ(AM_L21_CCSTATE_Off, state);
}

// The position timer's ticks (WM_TIMER 1 of the main window) that fall due
// while the simulated clock moves on by `ms`, in 10 ms steps.
int PositionTicks(CMainFrame& frame, qmv::platform::user::SimulatedTimerClock& clock, DWORD ms) {
  int ticks = 0;
  // The queue is emptied after every 10 ms step, because pending WM_TIMER messages of one timer
  // merge into one and a single large advance would lose ticks. Dispatching each message lets the
  // window's handler run, which may change the period for the following steps.
  for (DWORD passed = 0; passed < ms; passed += 10) {
    clock.Advance(10);
    MSG msg;
    while (::PeekMessageW(&msg, frame.GetSafeHwnd(), WM_TIMER, WM_TIMER, PM_REMOVE)) {
      if (msg.wParam == CMainFrame::kPlaybackTimer) ++ticks;
      ::DispatchMessageW(&msg);
    }
  }
  return ticks;
}

// The style bit is read because IsWindowVisible would also require every parent window to be
// visible.
bool StatusShownByStyle(CWnd* window) { return (::GetWindowLongW(window->GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0; }

TEST_F(MainFrmOptionHooksTest, ThePositionTimerTakesTheRefreshIntervalWhileNoTimeShows) {
  // One clock runs through the whole test, so each count starts where the last one ended: 190 ms
  // gives no tick, 10 ms more completes the 200 ms period, and the next 800 ms hold four.
  qmv::platform::user::SimulatedTimerClock clock;
  CPlayerStatusBar* status = m_frame->GetStatusBar();
  ASSERT_TRUE(status && status->GetSafeHwnd());
  // A visible status bar time would keep the timer at 40 ms and hide the stored interval.
  if (StatusShownByStyle(status)) m_frame->ToggleToolbar(CMainFrameControls::kStatus);
  ASSERT_FALSE(StatusShownByStyle(status));
  // What the Advanced page's Apply does with a new period.
  m_app.m_pSettings->TimeRefreshInterval = 200;
  ASSERT_TRUE(GetOptionsFrameHooks().updatePositionTimer);
  GetOptionsFrameHooks().updatePositionTimer();
  EXPECT_EQ(PositionTicks(*m_frame, clock, 190), 0);
  EXPECT_EQ(PositionTicks(*m_frame, clock, 10), 1);
  EXPECT_EQ(PositionTicks(*m_frame, clock, 800), 4);

  // With the status bar's time on screen the next tick goes back to 40 ms.
  m_frame->ToggleToolbar(CMainFrameControls::kStatus);
  ASSERT_TRUE(StatusShownByStyle(status));
  // Showing the bar does not restart the timer: the 200 ms period already running ends first,
  // giving one tick instead of five. That tick sets 40 ms, so the next 400 ms hold ten.
  EXPECT_EQ(PositionTicks(*m_frame, clock, 200), 1);
  EXPECT_EQ(PositionTicks(*m_frame, clock, 400), 10);

  // So does the resync panel, which follows the position.
  m_frame->ToggleToolbar(CMainFrameControls::kStatus);
  m_app.m_pSettings->TimeRefreshInterval = 500;
  GetOptionsFrameHooks().updatePositionTimer();
  // The hook applies the new period at once, so ticks fall at 500 and 1000 ms.
  EXPECT_EQ(PositionTicks(*m_frame, clock, 1000), 2);
  m_frame->ShowControlBar(m_frame->GetSubresyncBar(), TRUE, FALSE);
  EXPECT_EQ(PositionTicks(*m_frame, clock, 500), 1);
  EXPECT_EQ(PositionTicks(*m_frame, clock, 400), 10);

  // A stored period below the page's range is held at its 40 ms floor.
  m_frame->ShowControlBar(m_frame->GetSubresyncBar(), FALSE, FALSE);
  // The panel is hidden beforehand so that the 40 ms measured below comes from the floor and not
  // from the panel.
  m_app.m_pSettings->TimeRefreshInterval = 1;
  GetOptionsFrameHooks().updatePositionTimer();
  EXPECT_EQ(PositionTicks(*m_frame, clock, 400), 10);
}

TEST_F(MainFrmOptionHooksTest, HooksGoWithTheWindow) {
  EXPECT_TRUE(GetOptionsFrameHooks().updateControlState);
  EXPECT_TRUE(GetOptionsFrameHooks().recalcLayout && GetOptionsFrameHooks().arrangeToolbar);
  EXPECT_EQ(GetOptionsFrameHooks().toolBar(), m_frame->GetToolBar());
  m_frame->DestroyWindow();
  const OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  // A single hook left set makes the whole expression true, so a page calling after the window is
  // gone finds each of these empty.
  EXPECT_FALSE(hooks.updateControlState || hooks.setVolume || hooks.setBalance || hooks.showOsdMessage ||
               hooks.refreshBars || hooks.reapplyCustomViewPreset || hooks.recalcLayout || hooks.arrangeToolbar ||
               hooks.toolBar);
}

TEST_F(MainFrmOptionHooksTest, ThemeChangeRebuildsMenusThatStillWork) {
  OpenAndPlay();
  HMENU before = Bar();
  // The count is taken now because the rebuild destroys this menu, and its handle is no longer
  // valid afterwards.
  const int items = ::GetMenuItemCount(before);
  ASSERT_GT(items, 0);
  m_frame->ApplyThemeChange();
  EXPECT_EQ(1, m_frame->m_menuReloads);
  HMENU after = Bar();
  EXPECT_NE(nullptr, after);
  EXPECT_FALSE(::IsMenu(before));
  EXPECT_EQ(items, ::GetMenuItemCount(after));
  // The rebuilt menus still offer the playing file's tracks.
  HMENU play = SubMenuAt(after, {L"&Play"});
  ASSERT_NE(play, nullptr);
  Open(play);
  HMENU audio = SubMenuAt(play, {L"&Audio Track"});
  ASSERT_NE(audio, nullptr);
  EXPECT_GT(::GetMenuItemCount(audio), 0);
}

TEST_F(MainFrmOptionHooksTest, SettingChangesThatRebuildTheMenus) {
  // High contrast applies the other look at once.
  m_frame->SendMessage(WM_SETTINGCHANGE, 0x43, 0);
  EXPECT_EQ(1, m_frame->m_menuReloads);
  // Windows switching to dark while the theme follows it.
  m_app.m_pSettings->ModernThemeMode = 2;
  m_app.m_pSettings->ApplyThemeMode();
  const bool wasDark = ThemeApp().darkApps;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
  // The opposite of the current look is written, so the switch is a real change whatever the
  // starting setting: from dark, 1 turns the light theme on and darkApps must become false.
  const DWORD light = wasDark ? 1 : 0;
  ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light), sizeof(light));
  ::RegCloseKey(key);
  // The string names the changed setting, as in the system's own broadcast. SendMessage returns
  // only after the window has handled it, so the results can be checked directly.
  m_frame->SendMessage(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_NE(wasDark, ThemeApp().darkApps);
  EXPECT_EQ(2, m_frame->m_menuReloads);
  // With a fixed mode the same change only touches the accent colours.
  m_app.m_pSettings->ModernThemeMode = 0;
  m_app.m_pSettings->ApplyThemeMode();
  // The value is flipped back to the starting look, again a real change; the reload count staying
  // at 2 therefore shows that the fixed mode ignored it.
  const DWORD back = wasDark ? 0 : 1;
  ASSERT_EQ(ERROR_SUCCESS,
            ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
  ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&back), sizeof(back));
  ::RegCloseKey(key);
  m_frame->SendMessage(WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_EQ(2, m_frame->m_menuReloads);
}

}  // namespace
