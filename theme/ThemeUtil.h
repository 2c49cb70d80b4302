// The theme mix-in of every themed dialog, page and sheet, and the free
// functions that go with it: the dark window frame, visual styles, the
// system's non-client fonts at the main window's DPI, point fonts and dialog
// units, right-to-left layout.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/com/unknwn.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/osversion.h"
#include "theme/ThemeToolTip.h"

// The version ntdll reports (all zero when it cannot be had); tests that move
// the toolkit's Windows build move this too.
void GetRealOSVersion(RTL_OSVERSIONINFOEXW* version);

// The font types of the non-client metrics.
enum ThemeMetricFont { kCaptionFont = 0, kMessageFont = 1, kMenuFont = 2, kStatusFont = 3 };

// How ThemeChildControls treats a dialog's children.
enum ThemeChildMode {
  kThemeOrdinary = 0,
  // A property page whose push buttons titled "Default" reset the page.
  kThemeDefaultButtonPage = 1,
  // A property page whose trackbars and the static 1046 need adjusting.
  kThemeAdjustedPage = 2,
};

class CQMVThemeUtil {
 public:
  CQMVThemeUtil() = default;
  CQMVThemeUtil(const CQMVThemeUtil&) = delete;
  CQMVThemeUtil& operator=(const CQMVThemeUtil&) = delete;
  // Deletes the wrappers this object made, in the order it made them.
  virtual ~CQMVThemeUtil();

  // Wraps each themable child of the parent (and of nested dialogs) in its
  // themed control class and subclasses it, while the modern theme is on.
  // Children that already have a permanent window object are left alone.
  void ThemeChildControls(CWnd* parent, int mode = kThemeOrdinary);
  // Keeps the wrapper and subclasses the child with it.
  BOOL SubclassThemedChild(CWnd* wrapper, HWND child);
  // Themes a child of a system dialog in the fixed dark colours.
  void SubclassDialogChild(HWND child, HWND dialog, LPCWSTR className);
  // SubclassDialogChild for every direct child of the window.
  void ThemeDialogChildren(HWND window);

  // Themes the program's own controls of a shown item dialog (the dialog
  // object: IFileOpenDialog, IFileSaveDialog) in the fixed dark colours,
  // once per mix-in, while Windows runs its apps dark. With a text id set
  // only the dialog's direct child whose text is that string is themed.
  void ThemeFileDialog(IUnknown* fileDialog);
  // The name the file dialogs call it by, from their first folder change.
  void SubclassFileDialog(IUnknown* fileDialog) { ThemeFileDialog(fileDialog); }
  void SetFileDialogTextId(WORD textId) { m_fileDialogTextId = textId; }
  // QMV-ZUreda's deferred theming (theme/DialogTheming.h): the dialog's
  // window the main window handed over, and its theming at the next
  // WM_GETICON. False, the window kept, while Windows does not run its apps
  // dark or the dialog has no Explorer view yet.
  void SetDialogWindow(HWND dialog) { m_dialogWindow = dialog; }
  HWND DialogWindow() const { return m_dialogWindow; }
  bool ApplyDialogTheming();
  bool IsFileDialogThemed() const { return m_fileDialogThemed; }

  // A themed tooltip over every direct child of the dialog, with callback
  // texts the dialog gives (the framework's tooltips with themed drawing off).
  void CreateDialogToolTips(CDialog* dialog);
  // Repaints a shown dialog tooltip whose size stays, else has it update.
  void RefreshDialogToolTip();
  // Moves the tooltip under the dialog's control, centred on it.
  void CenterToolTipBelowControl(UINT controlId);
  // Hands a message being pre-translated to the dialog tooltip.
  void RelayToolTipEvent(const MSG* message);
  CQMVThemeToolTipCtrl& DialogToolTip() { return m_toolTip; }

  // Lines up label/control pairs of an options page in two columns: labels
  // as wide as the widest label text, controls from one column.
  struct ControlPair {
    UINT label;
    UINT control;
  };
  static void AlignPageControls(CWnd* page, const std::vector<ControlPair>& pairs, bool wide);

  // The brush for a WM_CTLCOLOR answer while themed drawing is on (null:
  // let the base class answer).
  static HBRUSH GetControlColorBrush(CDC* dc, CWnd* child, UINT type);
  // Fills the window's client area with the window colour while themed
  // drawing is on; false: erase normally.
  static bool EraseThemedBackground(CDC* dc, CWnd* window);

  // The dark title bar: themed drawing on, a dark palette, Windows 10 1809 or later.
  static bool CanUseDarkTitleBar();
  // The "Explorer" visual style: a usable dark title bar, or a light palette.
  static bool CanUseExplorerStyle();
  // Gives a control's native parts the visual style that matches the palette.
  static void SetExplorerTheme(HWND window);
  // The dark colours of the window's frame (null: nothing).
  static void EnableDarkFrame(CWnd* window);
  // Switches the title bar to the palette's mode and repaints the caption.
  static void SetDarkTitleBar(HWND window);
  // The preferred app mode of native menus, when native menus are or were on.
  static void ApplyAppThemeMode();

  // Reloads the system's non-client metrics (always when forced), with their
  // fonts at the main window's DPI once there is a main window.
  static void LoadNonClientMetrics(bool force);
  static const NONCLIENTMETRICSW& NonClientMetrics();
  // A metric font for the window (null: the main window) at its DPI.
  static bool GetMetricFont(CFont& font, CWnd* window, ThemeMetricFont type);

 private:
  // The Explorer view's controls of the dialog window; false without one.
  bool ThemeExplorerView(HWND dialog);
  WORD m_fileDialogTextId = 0;
  HWND m_dialogWindow = nullptr;
  bool m_fileDialogThemed = false;
  std::vector<CWnd*> m_wrappers;
  CQMVThemeToolTipCtrl m_toolTip;
  CDialog* m_toolTipDialog = nullptr;
};

class CPropertySheet;
// Makes one list box of the sheet's pages of the class owner-drawn (themed
// drawing on) or plain (off), in a copy of each page's template that the
// page then uses; false when a template cannot be had.
bool PatchPageControlStyle(CPropertySheet* sheet, CRuntimeClass* pageClass, UINT controlId);

// The toolkit's brushes, made when missing: the content, window and
// property-sheet colours and the fixed dark grey of system dialogs.
void InitThemeBrushes();
HBRUSH ThemeContentBrush();
HBRUSH ThemeWindowBrush();
HBRUSH ThemeSheetBrush();
HBRUSH ThemeForcedDarkBrush();
// The fixed colours of system dialogs painted dark whatever the palette.
constexpr COLORREF kForcedDarkText = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kForcedDarkBackground = RGB(0x38, 0x38, 0x38);

// The window procedure a themed system dialog gets: its edit controls are
// coloured in the fixed dark colours.
LRESULT CALLBACK DialogSinkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A property-sheet callback that mirrors sheets for right-to-left languages.
int CALLBACK ThemedSheetCallback(HWND window, UINT message, LPARAM lParam);
// Appends each window to the std::vector<HWND> passed as the parameter.
BOOL CALLBACK CollectWindowsCallback(HWND window, LPARAM windows);

bool CreatePointFont(CFont& font, LPCWSTR face, int points, int dpi, LONG weight);
// Dialog units of the font on the window to pixels, in place.
void MapDialogUnitsForFont(HWND window, RECT* rect, HFONT font);
void MapDialogUnitsForMessageFont(CWnd* window, RECT* rect);
bool IsRtlLayout(HWND window);
// Where the client area starts inside the window rectangle.
POINT GetNonClientOffset(HWND window);
