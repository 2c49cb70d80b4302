// The docking panels' base (playlist, navigation and the others) on the
// sizing-bar kit, and its themed form: a caption strip and close button sized
// for the main window's DPI, the close button drawn as a glyph, and the bar's
// face in the theme's window colour.
#pragma once

#include <functional>

#include "common/EventRouter.h"
#include "platform/mfc/sizecbar.h"

class CPlayerBar : public CSizingControlBarG {
  DECLARE_DYNAMIC(CPlayerBar)
 public:
  // Every panel follows the interface language: the base listens for its
  // change and has the panel reload its texts.
  CPlayerBar();
  ~CPlayerBar() override;

  // The panel's title and translated texts taken again from the resources
  // now in force; run for each change of the interface language while the
  // panel has a window. A panel with no text of its own keeps this one.
  virtual void ReloadTexts() {}

  // Whether the panel sits in one of the main window's four dock bars.
  bool IsDocked() const;
  // The identifier of the frame dock bar that holds the panel (59419-59423),
  // 0 for none.
  UINT DockBarId() const { return GetSafeHwnd() ? GetDockSideId() : 0; }

  // The main window the panel belongs to (set by each panel).
  CWnd* m_pMainFrame = nullptr;

  // The panel's profile section below "ToolBars\" and the dock bar it takes
  // when nothing is stored; each panel sets them as it is made.
  void SetPersistence(const CString& settingsName, UINT defaultDockBar) {
    m_settingsName = settingsName;
    m_defaultDockBar = defaultDockBar;
  }
  const CString& SettingsName() const { return m_settingsName; }
  UINT DefaultDockBar() const { return m_defaultDockBar; }
  // Docks or floats the panel where the profile says it was, with its
  // sizes; a floating panel is kept on the virtual screen.
  virtual void LoadState(CFrameWnd* frame);
  // Stores side, floating position and sizes; nothing for a panel in no
  // dock bar.
  virtual void SaveState();
  void OnBarStyleChange(DWORD oldStyle, DWORD newStyle) override;

  // Set by the controls layout when it hid the docked panel on its own;
  // cleared whenever the panel shows.
  bool IsHiddenByAutoHide() const { return m_hiddenByAutoHide; }
  void SetHiddenByAutoHide(bool hidden) { m_hiddenByAutoHide = hidden; }
  // A menu of the panel is open: auto-hide leaves the panel alone meanwhile.
  bool HasOpenMenu() const { return m_openMenu; }
  // Said by a panel around a menu it tracks for another owner window.
  void SetOpenMenu(bool open) { m_openMenu = open; }
  // Told when the panel was shown docked by someone other than auto-hide,
  // so that its side stays shown a moment and the video makes room.
  std::function<void(CPlayerBar&)> m_onShownDocked;

  // A panel that remembers being closed by the user (its "Hide..." setting):
  // `closed` runs when its caption's close button hides it and when the mini
  // frame it floats in is closed by its close box.
  void SetClosedByUser(std::function<void()> closed) { m_closedByUser = std::move(closed); }
  // Keeps the floating mini frame's close box watched (from the panel's
  // PreTranslateMessage); a docked panel drops the watch.
  void WatchFloatingFrame();
  // The caption's close button released: hides the panel through the main
  // window and tells the close; false for another hit.
  bool CloseByCaptionButton(UINT hitTest);
  // The watch on the floating frame ends with the panel.
  void StopWatchingFloatingFrame();

 protected:
  // The close button lights while the mouse is over it.
  afx_msg void OnNcMouseMove(UINT hitTest, CPoint point);
  afx_msg void OnNcMouseLeave();
  afx_msg void OnWindowPosChanged(WINDOWPOS* pos);
  afx_msg void OnEnterMenuLoop(BOOL trackPopup);
  afx_msg void OnExitMenuLoop(BOOL trackPopup);
  DECLARE_MESSAGE_MAP()

 private:
  void SetCloseHot(bool hot);

  CString Section() const { return L"ToolBars\\" + m_settingsName; }

  static LRESULT CALLBACK FloatingFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  bool m_hiddenByAutoHide = false;
  bool m_openMenu = false;
  std::function<void()> m_closedByUser;
  HWND m_watchedFrame = nullptr;
  CString m_settingsName;
  UINT m_defaultDockBar = 0;
  EventSubscriber m_languageEvents;
};

class CQMVThemePlayerBar : public CPlayerBar {
  DECLARE_DYNAMIC(CQMVThemePlayerBar)
 public:
  CQMVThemePlayerBar() = default;
  ~CQMVThemePlayerBar() override = default;

  // Caption thickness and close-button size for the main window's DPI; the
  // panels call it when made and when that DPI changes.
  void UpdateCaptionMetrics();

 protected:
  // The caption strip along the left (docked at the top or bottom) or the
  // top, and where its close button sits.
  void NcCalcClient(LPRECT pRc, UINT nDockBarID) override;
  // The caption: themed gripper and close glyph, or the kit's.
  void NcPaintGripper(CDC* pDC, CRect rcClient) override;
  void PaintNonClientBackground(CDC* pDC, CRect rcWnd) override;
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  // The panel's labels on its own background, in the look's text colour.
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()

 private:
  int MainDpi() const;
};
