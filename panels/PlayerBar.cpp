/*
 * Gives the docking panels their shared behaviour: keeping their place in the profile, lighting
 * the caption's close button and watching the mini frame a panel floats in. LoadState reads the
 * stored place and docks or floats the panel; SaveState writes it back, also when OnBarStyleChange
 * sees the floating bit change. In the themed class UpdateCaptionMetrics sets the strip and button
 * sizes, NcCalcClient sets the strip aside and places the button, and NcPaintGripper draws there,
 * so the sizes must be set before the frame is calculated.
 */
#include "panels/PlayerBar.h"

#include <map>

#include "panels/DockPlacement.h"
#include "platform/mfc/afxpriv.h"
#include "platform/user/winuser.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

IMPLEMENT_DYNAMIC(CPlayerBar, CSizingControlBarG)
IMPLEMENT_DYNAMIC(CQMVThemePlayerBar, CPlayerBar)

BEGIN_MESSAGE_MAP(CPlayerBar, CSizingControlBarG)
ON_WM_NCMOUSEMOVE()
ON_WM_NCMOUSELEAVE()
ON_WM_WINDOWPOSCHANGED()
ON_WM_ENTERMENULOOP()
ON_WM_EXITMENULOOP()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemePlayerBar, CPlayerBar)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

bool CPlayerBar::IsDocked() const {
  if (IsFloating()) return false;
  const UINT id = GetDockSideId();
  return id == AFX_IDW_DOCKBAR_TOP || id == AFX_IDW_DOCKBAR_LEFT || id == AFX_IDW_DOCKBAR_RIGHT ||
         id == AFX_IDW_DOCKBAR_BOTTOM;
}

// Sends WM_NCPAINT only when the state changes, because OnNcMouseMove calls this for each mouse
// move over the frame. The 1 in wParam asks for the whole frame to be painted.
void CPlayerBar::SetCloseHot(bool hot) {
  if ((m_biHide.bHot != FALSE) == hot) return;
  m_biHide.bHot = hot;
  SendMessage(WM_NCPAINT, 1);
}

void CPlayerBar::OnNcMouseMove(UINT hitTest, CPoint point) {
  if (hitTest == HTCLOSE) {
    // Told when the mouse leaves the frame, to put the button out again.
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_NONCLIENT, m_hWnd, 0};
    ::TrackMouseEvent(&track);
  }
  SetCloseHot(hitTest == HTCLOSE);
  CSizingControlBarG::OnNcMouseMove(hitTest, point);
}

void CPlayerBar::OnNcMouseLeave() {
  SetCloseHot(false);
  CSizingControlBarG::OnNcMouseLeave();
}

void CPlayerBar::OnWindowPosChanged(WINDOWPOS* pos) {
  if (pos && (pos->flags & SWP_SHOWWINDOW)) {
    // The old flag is kept before it is cleared: the panel counts as shown from here on, yet the
    // callback must be skipped when auto-hide itself had hidden the panel.
    const bool wasAutoHidden = m_hiddenByAutoHide;
    m_hiddenByAutoHide = false;
    if ((pos->flags & SWP_FRAMECHANGED) && !wasAutoHidden && IsDocked() && m_onShownDocked) m_onShownDocked(*this);
  }
  CSizingControlBarG::OnWindowPosChanged(pos);
}

// Reads the stored values before it docks or floats the panel, because that step can come back
// through OnBarStyleChange to SaveState, which writes the same keys. The kit's LoadState runs
// ahead of PlaceFloatingPanel so that m_szFloat holds the restored size when the position is
// worked out.
void CPlayerBar::LoadState(CFrameWnd* frame) {
  CWinApp* app = AfxGetApp();
  if (!frame || !app || m_settingsName.IsEmpty()) return;
  CRect desktop;
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  const CString section = Section();
  CSizingControlBarG::LoadState(section + L"\\State");
  const int stored = static_cast<int>(app->GetProfileInt(section, L"DockState", static_cast<int>(m_defaultDockBar)));
  const int dockBar = ValidDockState(stored, static_cast<int>(m_defaultDockBar));
  const int x = static_cast<int>(app->GetProfileInt(section, L"DockPosX", kNoStoredPosition));
  const int y = static_cast<int>(app->GetProfileInt(section, L"DockPosY", kNoStoredPosition));
  const FloatingPosition at = PlaceFloatingPanel(
      x, y, desktop.left, desktop.top, desktop.right, desktop.bottom, ::GetSystemMetrics(SM_XVIRTUALSCREEN),
      ::GetSystemMetrics(SM_YVIRTUALSCREEN), ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
      ::GetSystemMetrics(SM_CYVIRTUALSCREEN), m_szFloat.cx, m_szFloat.cy);
  // Toggling docking later floats the panel there and docks it on its side.
  if (m_pDockContext) {
    m_pDockContext->m_uMRUDockID = m_defaultDockBar;
    m_pDockContext->m_ptMRUFloatPos = CPoint(at.x, at.y);
  }
  if (dockBar == kDockBarFloat)
    frame->FloatControlBar(this, CPoint(at.x, at.y), CBRS_ALIGN_TOP);
  else
    frame->DockControlBar(this, static_cast<UINT>(dockBar), nullptr);
}

// DockBarId gives 0 for a panel without a window, which the range test turns away, so the stored
// place stays as it was. The position is written only while floating; docking leaves the last
// floating position in the profile for a later LoadState.
void CPlayerBar::SaveState() {
  CWinApp* app = AfxGetApp();
  const UINT id = DockBarId();
  if (!app || m_settingsName.IsEmpty() || id < AFX_IDW_DOCKBAR_TOP || id > AFX_IDW_DOCKBAR_FLOAT) return;
  const CString section = Section();
  CSizingControlBarG::SaveState(section + L"\\State");
  if (id == AFX_IDW_DOCKBAR_FLOAT && m_pDockBar) {
    CRect frame;
    if (CWnd* mini = m_pDockBar->GetParent()) mini->GetWindowRect(&frame);
    app->WriteProfileInt(section, L"DockPosX", frame.left);
    app->WriteProfileInt(section, L"DockPosY", frame.top);
  }
  app->WriteProfileInt(section, L"DockState", static_cast<int>(id));
}

// The exclusive or leaves the floating bit set only if exactly one of the two styles has it; a
// change of other bits alone stores nothing.
void CPlayerBar::OnBarStyleChange(DWORD oldStyle, DWORD newStyle) {
  // Floated or docked: the new place is kept at once.
  if ((oldStyle ^ newStyle) & CBRS_FLOATING) SaveState();
  CSizingControlBarG::OnBarStyleChange(oldStyle, newStyle);
}

namespace {

// The floating frames watched, with their own procedure and the panel in
// them (UI thread only).
struct WatchedFrame {
  WNDPROC previous = nullptr;
  CPlayerBar* panel = nullptr;
};
std::map<HWND, WatchedFrame>& WatchedFrames() {
  static std::map<HWND, WatchedFrame> frames;
  return frames;
}

}  // namespace

CPlayerBar::CPlayerBar() {
  GetAppEventRouter().Subscribe(m_languageEvents, {QmvEvent::LanguageChanged}, [this](QmvEvent event) {
    if (event == QmvEvent::LanguageChanged && GetSafeHwnd()) ReloadTexts();
  });
}

// The subscription's callback and the map entry of a watched frame both hold a bare pointer to
// this panel, so both end here.
CPlayerBar::~CPlayerBar() {
  m_languageEvents.DisconnectAll();
  StopWatchingFloatingFrame();
}

// The panel's parent is a dock bar, whose own parent is the main window when docked and a mini
// frame when floating; that grandparent decides here. Repeated calls are cheap: with a frame
// already watched it returns early.
void CPlayerBar::WatchFloatingFrame() {
  CWnd* parent = GetParent();
  CWnd* grand = parent ? parent->GetParent() : nullptr;
  if (grand && m_pMainFrame && grand->GetSafeHwnd() == m_pMainFrame->GetSafeHwnd()) {
    // Docked: the watch of an earlier floating frame is dropped.
    StopWatchingFloatingFrame();
    return;
  }
  if (!m_closedByUser || m_watchedFrame || !grand || !grand->GetSafeHwnd()) return;
  const HWND frame = grand->GetSafeHwnd();
  const LONG_PTR previous =
      ::SetWindowLongPtrW(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CPlayerBar::FloatingFrameProc));
  if (!previous) return;
  WatchedFrames()[frame] = {reinterpret_cast<WNDPROC>(previous), this};
  m_watchedFrame = frame;
}

void CPlayerBar::StopWatchingFloatingFrame() {
  if (!m_watchedFrame) return;
  auto& frames = WatchedFrames();
  const auto found = frames.find(m_watchedFrame);
  if (found != frames.end()) {
    if (::IsWindow(m_watchedFrame))
      ::SetWindowLongPtrW(m_watchedFrame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(found->second.previous));
    frames.erase(found);
  }
  m_watchedFrame = nullptr;
}

LRESULT CALLBACK CPlayerBar::FloatingFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto found = WatchedFrames().find(window);
  if (found == WatchedFrames().end()) return ::DefWindowProcW(window, message, wParam, lParam);
  // A copy, because the map entry can vanish before the last line: the callback may stop the watch
  // and WM_NCDESTROY erases it, but the previous procedure must still get the message.
  const WatchedFrame watched = found->second;
  // Windows uses the low four bits of this value itself, so they are masked off: 0xF063 & 0xFFF0
  // gives 0xF060, which is SC_CLOSE.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE && watched.panel && watched.panel->m_closedByUser)
    watched.panel->m_closedByUser();
  if (message == WM_NCDESTROY) {
    // The frame goes: its own procedure comes back.
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watched.previous));
    if (watched.panel) watched.panel->m_watchedFrame = nullptr;
    WatchedFrames().erase(window);
  }
  return ::CallWindowProcW(watched.previous, window, message, wParam, lParam);
}

bool CPlayerBar::CloseByCaptionButton(UINT hitTest) {
  if (hitTest != HTCLOSE) return false;
  if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainFrame)) frame->ShowControlBar(this, FALSE, FALSE);
  if (m_closedByUser) m_closedByUser();
  return true;
}

void CPlayerBar::OnEnterMenuLoop(BOOL trackPopup) {
  m_openMenu = true;
  CSizingControlBarG::OnEnterMenuLoop(trackPopup);
}

void CPlayerBar::OnExitMenuLoop(BOOL trackPopup) {
  m_openMenu = false;
  CSizingControlBarG::OnExitMenuLoop(trackPopup);
}

namespace {

// Close-button and gripper-glyph sizes by DPI step.
constexpr DpiStepTable kCloseButtonSize = {11, 14, 17, 20, 22};
constexpr DpiStepTable kGripperGlyphSize = {5, 6, 8, 9, 10};

}  // namespace

int CQMVThemePlayerBar::MainDpi() const {
  HWND main = m_pMainFrame ? m_pMainFrame->GetSafeHwnd() : nullptr;
  return main ? GetWindowDpi(main) : GetWindowDpi(m_hWnd);
}

void CQMVThemePlayerBar::UpdateCaptionMetrics() {
  const int dpi = MainDpi();
  const int size = DpiStepValueForDpi(dpi, kCloseButtonSize);
  // The margin grows with the DPI: a button of 17 pixels at 144 DPI gives a strip of 17 + 3 = 20.
  m_cyGripper = size + MulDiv(2, dpi, 96);
  m_biHide.size = CSize(size, size);
}

// Goes straight to CSizingControlBar, past the nearer base class, because the strip and the
// button's place are worked out here. At 96 DPI with a strip of 13, a client area starting at x =
// 100 moves to 113, and on a top or bottom dock the button sits at 113 - 13 = 100, the start of
// the strip.
void CQMVThemePlayerBar::NcCalcClient(LPRECT pRc, UINT nDockBarID) {
  const CRect window(pRc);
  CSizingControlBar::NcCalcClient(pRc, nDockBarID);
  if (!IsDocked()) return;
  const int dpi = MainDpi();
  CRect client(pRc);
  CPoint button;
  if (nDockBarID == AFX_IDW_DOCKBAR_TOP || nDockBarID == AFX_IDW_DOCKBAR_BOTTOM) {
    client.left += m_cyGripper;
    button = CPoint(client.left - MulDiv(13, dpi, 96), client.top);
  } else {
    client.top += m_cyGripper;
    button = CPoint(client.right - MulDiv(12, dpi, 96), client.top - MulDiv(13, dpi, 96));
  }
  *pRc = client;
  // Stored relative to the window's own corner, the coordinates that non-client painting uses.
  m_biHide.Move(button - window.TopLeft());
}

void CQMVThemePlayerBar::NcPaintGripper(CDC* pDC, CRect rcClient) {
  if (IsFloating()) return;
  if (!ThemeApp().modernTheme) {
    CPlayerBar::NcPaintGripper(pDC, rcClient);
    return;
  }
  const int dpi = MainDpi();
  CRect rect = rcClient;
  rect.DeflateRect(1, 1);
  const int g = DpiStepValueForDpi(dpi, kGripperGlyphSize);
  const CRect button = m_biHide.GetRect();
  const bool horizontal = IsHorzDocked() != FALSE;
  CRect grip;
  // The grip shares the button's centre line: a button 11 wide and a grip of 5 leave (11 - 5) / 2
  // = 3 pixels on each side. It takes the rest of the strip beyond a gap of 3; a panel too small
  // for that gets an empty rectangle and no grip.
  if (horizontal) {
    grip.left = button.left + (button.Width() - g) / 2;
    grip.top = button.bottom + 3;
    grip.right = grip.left + g;
    grip.bottom = rect.bottom;
  } else {
    grip.left = rect.left;
    grip.top = button.top + (button.Height() - g) / 2;
    grip.right = button.left - 3;
    grip.bottom = grip.top + g;
  }
  if (!grip.IsRectEmpty()) ::DrawGripper(m_hWnd, grip, pDC, horizontal);
  const bool lit = m_biHide.bPushed || m_biHide.bHot;
  if (m_biHide.bPushed)
    pDC->FillSolidRect(&button, ThemeColors.CaptionCloseBackgroundPressed);
  else if (m_biHide.bHot)
    pDC->FillSolidRect(&button, ThemeColors.CaptionCloseBackgroundHot);
  DrawGlyphPath(pDC, m_hWnd, button, CaptionCloseGlyphPoints(static_cast<UINT>(dpi)), lit);
}

void CQMVThemePlayerBar::PaintNonClientBackground(CDC* pDC, CRect rcWnd) {
  if (!ThemeApp().modernTheme) {
    CPlayerBar::PaintNonClientBackground(pDC, rcWnd);
    return;
  }
  if (IsFloating()) rcWnd.DeflateRect(1, 1);
  pDC->FillSolidRect(&rcWnd, ThemeColors.WindowBackground);
}

BOOL CQMVThemePlayerBar::OnEraseBkgnd(CDC* dc) {
  if (!ThemeApp().modernTheme) return static_cast<BOOL>(Default());
  if (!dc) return TRUE;
  CRect clip;
  dc->GetClipBox(&clip);
  dc->FillSolidRect(&clip, ThemeColors.WindowBackground);
  return TRUE;
}

// Only static controls are themed here; other types, and a static for which the theme gives no
// brush, go on to the base class.
HBRUSH CQMVThemePlayerBar::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  if (type == CTLCOLOR_STATIC && ThemeApp().modernTheme)
    if (HBRUSH brush = CQMVThemeUtil::GetControlColorBrush(dc, child, type)) return brush;
  return CPlayerBar::OnCtlColor(dc, child, type);
}
