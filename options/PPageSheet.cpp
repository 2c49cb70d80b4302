/*
 * Builds the options sheet, runs it and opens it again when an applied change needs new windows.
 * ShowOptions creates a CPPageSheet on the stack for each round of its loop, and the sheet's
 * result decides whether another round follows. The constructor adds the pages for the running
 * edition and then picks the start page by dialog id. Language and theme events only set a flag
 * while pages apply, and OnApplyNow turns that flag into the Reopen result afterwards. A DPI
 * change is handled by creating a second, hidden sheet and copying its layout into the visible
 * one.
 */
#include "options/PPageSheet.h"

#include <initializer_list>
#include <string>

#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/comctl/commctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeToolTip.h"

IMPLEMENT_DYNAMIC(CPPageSheet, CTreePropSheet)

BEGIN_MESSAGE_MAP(CPPageSheet, CTreePropSheet)
ON_WM_CONTEXTMENU()
ON_COMMAND(ID_APPLY_NOW, &CPPageSheet::OnApplyNow)
ON_WM_CTLCOLOR()
ON_MESSAGE(WM_DPICHANGED, &CPPageSheet::OnDpiChanged)
ON_NOTIFY(TVN_SELCHANGEDA, AFX_IDC_PAGE_TREE, &CPPageSheet::OnTreeSelChanged)
ON_NOTIFY(TVN_SELCHANGEDW, AFX_IDC_PAGE_TREE, &CPPageSheet::OnTreeSelChanged)
END_MESSAGE_MAP()

namespace {

constexpr int kTreeWidth = 216;
// OnDpiChanged finds the tab control by this id in both sheets, to copy its rectangle and font.
constexpr int kTabControlId = 0x3020;

// The template id of a page: also its caption string and what LastUsedPage keeps.
UINT PageId(CPropertyPage* page) {
  // A page made from a resource id carries that id in the low 16 bits of the template pointer, so
  // a template "pointer" of 0x000000D2 gives page id 0xD2.
  return static_cast<UINT>(reinterpret_cast<UINT_PTR>(page->m_psp.pszTemplate) & 0xFFFF);
}

}  // namespace

CPPageSheet::CPPageSheet(LPCTSTR caption, IFilterGraph* graph, CWnd* parent, UINT startPage)
    : CTreePropSheet(caption, parent), m_dpiCalc(IDD_PPAGEDPICALC, 0), m_audioSwitcher(graph) {
  // The handler runs while a page is still applying, so it must not end the sheet itself; it only
  // reaches EventCallback, which sets m_bReopen.
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::LanguageChanged, QmvEvent::ThemeChanged},
                                [this](QmvEvent event) { EventCallback(event); });
  SetTreeWidth(kTreeWidth);
  // Pages left out here are still constructed as members, but they never join the sheet, so
  // SelectStartPage cannot find them.
  if (IsSecondEdition()) {
    // QMV-ZUreda's sheet: the player's general, look, keys and mouse pages,
    // the general playback page and the two subtitle pages.
    for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{&m_player, &m_theme, &m_keys, &m_mouse,
                                                                     &m_playback, &m_subtitles, &m_subStyle})
      AddPage(page);
    Configure();
    SelectStartPage(startPage);
    return;
  }
  AddPage(&m_player);
  AddPage(&m_toolBar);
  AddPage(&m_toolBarLayout);
  AddPage(&m_theme);
  AddPage(&m_formats);
  AddPage(&m_keys);
  AddPage(&m_mouse);
  AddPage(&m_webServer);
  AddPage(&m_playback);
  AddPage(&m_output);
  AddPage(&m_internalFilters);
  AddPage(&m_audioSwitcher);
  AddPage(&m_externalFilters);
  AddPage(&m_subtitles);
  AddPage(&m_subStyle);
  AddPage(&m_subMisc);
  AddPage(&m_misc);
  Configure();
  SelectStartPage(startPage);
}

// This sheet does not subscribe to the router and never asks to be reopened. m_bMeasuring also
// keeps OnDpiChanged from running on it, which would otherwise create a further measuring sheet
// from within the first.
CPPageSheet::CPPageSheet() : CTreePropSheet(L"Dummy"), m_dpiCalc(IDD_PPAGEDPICALC, 0), m_bMeasuring(true) {
  SetTreeWidth(kTreeWidth);
  AddPage(&m_dpiCalc);
  Configure();
}

CPPageSheet::~CPPageSheet() {
  // Leave the router before any page goes.
  m_events.DisconnectAll();
  // After DoModal the window is already gone. This serves a sheet made with Create whose window is
  // still there.
  if (m_hWnd) DestroyWindow();
}

void CPPageSheet::Configure() {
  EnableStackedTabs(FALSE);
  SetTreeViewMode(TRUE, TRUE, FALSE);
}

// Must run after the pages are added, since it searches them by id. An id that matches no added
// page, such as a remembered one this edition does not show, changes nothing and the sheet opens
// at its default page.
void CPPageSheet::SelectStartPage(UINT startPage) {
  UINT wanted = startPage;
  if (wanted == 0) {
    if (CAppSettings* settings = AfxGetAppSettings()) wanted = settings->LastUsedPage;
  }
  if (wanted == 0) return;
  for (int i = 0; i < GetPageCount(); ++i) {
    if (PageId(GetPage(i)) == wanted) {
      SetActivePage(i);
      return;
    }
  }
}

void CPPageSheet::EventCallback(QmvEvent event) {
  if (event == QmvEvent::LanguageChanged || event == QmvEvent::ThemeChanged) m_bReopen = true;
}

INT_PTR CPPageSheet::DoModal() {
  // Right-to-left languages lay the sheet out mirrored.
  m_psh.dwFlags |= PSH_USECALLBACK;
  // The callback is called while the sheet window is being created, so the flag and the pointer
  // have to be in place before the base DoModal.
  m_psh.pfnCallback = ThemedSheetCallback;
  return CTreePropSheet::DoModal();
}

BOOL CPPageSheet::OnInitDialog() {
  // The measuring sheet keeps its buttons so that they are laid out as in the
  // modal sheet.
  const BOOL wasModeless = m_bModeless;
  if (m_bMeasuring || m_keepButtons) m_bModeless = FALSE;
  const BOOL result = CTreePropSheet::OnInitDialog();
  // MFC hides the standard buttons of a modeless sheet in its OnInitDialog. The flag is cleared
  // for that call only and then put back, because MFC also goes by it when the sheet is closed.
  m_bModeless = wasModeless;
  if (CTreeCtrl* tree = GetPageTreeControl(); tree && tree->GetSafeHwnd()) {
    for (HTREEITEM item = tree->GetRootItem(); item; item = tree->GetNextSiblingItem(item))
      tree->Expand(item, TVE_EXPAND);
  }
  if (IsThemedDrawingOn()) {
    ThemeChildControls(this, kThemeOrdinary);
    EnableDarkFrame(this);
  }
  // Until this is set OnDpiChanged does nothing, as the controls it lays out may not exist yet.
  m_bInitialised = true;
  return result;
}

CTreeCtrl* CPPageSheet::CreatePageTree() { return new CQMVThemeTreeCtrl; }

void CPPageSheet::SetTreeCtrlTheme(CTreeCtrl* tree) {
  if (!tree) return;
  if (IsThemedDrawingOn()) {
    // The cast succeeds for the tree that CreatePageTree makes; another kind of tree is left as it
    // is.
    if (auto* themed = dynamic_cast<CQMVThemeTreeCtrl*>(tree)) themed->ApplyTheme();
  } else {
    ::SetWindowTheme(tree->GetSafeHwnd(), L"Explorer", nullptr);
  }
}

CPropPageFrame* CPPageSheet::CreatePageFrame() {
  if (!IsThemedDrawingOn()) return CTreePropSheet::CreatePageFrame();
  // The brush is shared and made only when there is none yet, so reopening the sheet does not
  // create another each time.
  if (!ThemeControlBorderBrush()) SetThemeControlBorderBrush(::CreateSolidBrush(ThemeColors.ControlBorder));
  return new CQMVThemePropPageFrame;
}

// Taking the message and doing nothing keeps it from the default handling.
void CPPageSheet::OnContextMenu(CWnd*, CPoint) {}

void CPPageSheet::OnApplyNow() {
  // Every opened page applies; a page may announce a language or theme change.
  Default();
  // Default() returns after the pages have applied, so events they raised have already set the
  // flag. EndDialog then makes DoModal answer Reopen, and the loop in ShowOptions builds a new
  // sheet.
  if (m_bReopen) {
    m_bReopen = false;
    EndDialog(SheetResult::Reopen);
  }
}

HBRUSH CPPageSheet::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  if (IsThemedDrawingOn())
    if (HBRUSH brush = GetControlColorBrush(dc, child, type)) return brush;
  return CTreePropSheet::OnCtlColor(dc, child, type);
}

void CPPageSheet::OnTreeSelChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  // The map entry here takes the notification, so the base class has to be called by hand to
  // switch the page.
  OnPageTreeSelChanged(header, result);
  CPropPageFrame* frame = GetFrameControl();
  CTreeCtrl* tree = GetPageTreeControl();
  if (!frame || !frame->GetShowCaption() || !tree || !tree->GetSafeHwnd()) return;
  // A group node shows its first child's name as the caption line.
  const HTREEITEM selected = tree->GetSelectedItem();
  // Item data of -1 marks a tree node without a page of its own; nodes with a page keep the
  // caption the base class gave them.
  if (!selected || static_cast<LONG_PTR>(tree->GetItemData(selected)) != -1) return;
  if (const HTREEITEM child = tree->GetChildItem(selected)) frame->SetCaption(tree->GetItemText(child));
}

namespace {

// Gives the window the rectangle its counterpart has in the other sheet.
bool CopyWindowRectFrom(CWnd& sheet, HWND target, CWnd& other, HWND source) {
  // A control that one of the sheets lacks is skipped, and the false answer tells the caller not
  // to copy its font either.
  if (!target || !source) return false;
  CRect rect;
  ::GetWindowRect(source, &rect);
  // The position is taken relative to the other sheet's client area and used unchanged in this
  // one. With that client area starting at screen (500, 300), a control at (520, 340) becomes (20,
  // 40) here, wherever this sheet stands.
  other.ScreenToClient(&rect);
  ::SetWindowPos(target, nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOCOPYBITS);
  (void)sheet;
  return true;
}

void CopyFont(HWND from, CFont& font, HWND to) {
  HFONT source = reinterpret_cast<HFONT>(::SendMessageW(from, WM_GETFONT, 0, 0));
  if (!source) return;
  LOGFONTW logFont{};
  // The font handle belongs to the measuring sheet, which is destroyed soon after. An equal font
  // is therefore created in a member of this sheet, which has to live as long as the control uses
  // it.
  if (!::GetObjectW(source, sizeof logFont, &logFont)) return;
  font.DeleteObject();
  font.CreateFontIndirect(&logFont);
  ::SendMessageW(to, WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), TRUE);
}

}  // namespace

LRESULT CPPageSheet::OnDpiChanged(WPARAM, LPARAM) {
  // m_bDpiBusy turns away a further DPI message that arrives while this one is being handled, for
  // example through the resizing below.
  if (!IsWindows10Build15063OrLater() || !m_bInitialised || m_bMeasuring || m_bDpiBusy) return 0;
  m_bDpiBusy = true;
  // Painting stays off through the many separate moves and is switched on again before the single
  // full redraw at the end.
  SetRedraw(FALSE);
  CAppSettings* settings = AfxGetAppSettings();
  // Read before the measuring sheet exists and written back after it is gone, so nothing that
  // sheet does can change which page counts as last used.
  const WORD lastUsed = settings ? settings->LastUsedPage : 0;

  auto measuring = std::make_unique<CPPageSheet>();
  measuring->m_pParentWnd = this;
  // The style has no WS_VISIBLE, so the sheet stays hidden. It exists only so that Windows lays
  // out its buttons, tree and tab control for the new DPI.
  measuring->Create(this, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | DS_CONTEXTHELP,
                    WS_EX_NOACTIVATE);
  SetActiveWindow();
  if (measuring->m_hWnd) {
    CRect measured;
    measuring->GetWindowRect(&measured);
    // Only the size is taken over; the sheet stays where the user moved it.
    SetWindowPos(nullptr, 0, 0, measured.Width(), measured.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    auto item = [](CWnd& sheet, int id) { return ::GetDlgItem(sheet.m_hWnd, id); };
    CWnd& other = *measuring;
    if (CopyWindowRectFrom(*this, item(*this, kTabControlId), other, item(other, kTabControlId)))
      CopyFont(item(other, kTabControlId), m_tabFont, item(*this, kTabControlId));
    CopyWindowRectFrom(*this, item(*this, AFX_IDC_PAGE_TREE), other, item(other, AFX_IDC_PAGE_TREE));
    if (CopyWindowRectFrom(*this, item(*this, IDOK), other, item(other, IDOK)))
      CopyFont(item(other, IDOK), m_buttonFont, item(*this, IDOK));
    // These buttons share the font just made for OK, so one font object serves the whole row. A
    // button missing from either sheet is passed over.
    for (int id : {IDCANCEL, ID_APPLY_NOW, IDHELP}) {
      if (CopyWindowRectFrom(*this, item(*this, id), other, item(other, id)) && m_buttonFont.GetSafeHandle())
        ::SendMessageW(item(*this, id), WM_SETFONT, reinterpret_cast<WPARAM>(m_buttonFont.GetSafeHandle()), TRUE);
    }
    CPropPageFrame* frame = GetFrameControl();
    if (frame && frame->FrameWindow() && frame->FrameWindow()->GetSafeHwnd()) {
      // The frame gets the same rectangle as the tab control above, so that both keep covering the
      // same area.
      CopyWindowRectFrom(*this, frame->FrameWindow()->GetSafeHwnd(), other, item(other, kTabControlId));
      if (CPropPageFrame* measuredFrame = measuring->GetFrameControl())
        frame->SetCaptionHeight(measuredFrame->GetCaptionHeight());
    }

    // Pictures are set again so that they are drawn for the new DPI.
    for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t className[16] = {};
      ::GetClassNameW(child, className, 16);
      // "#32770" is the window class of dialogs, so this picks out the pages that have a window.
      // Names longer than the buffer are cut to 15 characters and cannot become equal to either
      // short name compared here.
      if (std::wstring(className) != L"#32770") continue;
      for (HWND control = ::GetTopWindow(child); control; control = ::GetWindow(control, GW_HWNDNEXT)) {
        wchar_t controlClass[16] = {};
        ::GetClassNameW(control, controlClass, 16);
        if (std::wstring(controlClass) != L"Static") continue;
        const LONG style = ::GetWindowLongW(control, GWL_STYLE);
        if ((style & SS_TYPEMASK) == SS_BITMAP && CWnd::FromHandlePermanent(control)) {
          LPARAM bitmap = ::SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0);
          ::SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, bitmap);
        } else if ((style & SS_TYPEMASK) == SS_ICON) {
          LPARAM icon = ::SendMessageW(control, STM_GETICON, 0, 0);
          ::SendMessageW(control, STM_SETICON, static_cast<WPARAM>(icon), 0);
        }
      }
      // Only a page that has been opened has a window to be found here; for other windows the cast
      // gives null.
      if (auto* advanced = dynamic_cast<CPPageAdvanced*>(CWnd::FromHandlePermanent(child)))
        advanced->RefreshAfterDpiChange();
    }
    measuring->DestroyWindow();
  }
  if (settings) settings->LastUsedPage = lastUsed;
  SetRedraw(TRUE);
  if (CPropertyPage* active = GetActivePage()) SetActivePage(active);
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  m_bDpiBusy = false;
  return 0;
}

namespace {

// The settings file beside the program exists but cannot be written.
bool SettingsFileReadOnly() {
  CVendrakeApp* app = AfxGetVendrakeApp();
  if (!app) return false;
  const CString path = app->GetSettingsIniPath();
  if (path.IsEmpty() || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
  // Opening for writing is the real test, since attributes do not show access rights.
  // OPEN_EXISTING never creates the file, and nothing is written. Any failure counts as not
  // writable, including another program that holds the file without sharing writes.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file);
  return false;
}

}  // namespace

namespace {

// The sheet ShowOptions runs now, and whether its opener's close asked it
// to end without opening again.
CPPageSheet* g_runningSheet = nullptr;
bool g_sheetCancelled = false;

}  // namespace

bool CancelOptionsSheet() {
  if (!g_runningSheet || !g_runningSheet->GetSafeHwnd()) return false;
  // Set before the button is pressed, so that ShowOptions leaves its loop even if the sheet ends
  // with Reopen.
  g_sheetCancelled = true;
  g_runningSheet->PressButton(PSBTN_CANCEL);
  return true;
}

INT_PTR ShowOptions(CWnd* owner, UINT startPage, IFilterGraph* graph) {
  // This only warns; the sheet opens all the same.
  if (SettingsFileReadOnly()) {
    AfxMessageBox(
        L"The player settings are currently stored in an INI file located in the installation directory of the "
        L"player.\n\nThe player currently does not have write access to this file, meaning any changes to the "
        L"settings will not be saved.\n\nPlease remove the INI file to ensure proper functionality of the "
        L"player.\n\nSettings will then be stored in the Windows Registry. You can easily backup those settings "
        L"through: Options > Miscellaneous > Export",
        MB_ICONEXCLAMATION);
  }
  CString caption;
  if (!caption.LoadString(IDS_OPTIONS_CAPTION)) caption = L"Options";
  INT_PTR result = IDCANCEL;
  // The requested page counts for the first round only. After Reopen the page is 0, which
  // SelectStartPage replaces by LastUsedPage, so the user returns to the page where Apply was
  // pressed.
  for (UINT page = startPage;; page = 0) {
    // A theme change applied meanwhile re-themes every window once the sheet is gone.
    EventSubscriber themeWatch;
    bool themeChanged = false;
    // The lambda refers to a local variable, so the subscription must be disconnected before the
    // round ends.
    GetAppEventRouter().Subscribe(themeWatch, {QmvEvent::ThemeChanged}, [&](QmvEvent) { themeChanged = true; });
    {
      CPPageSheet sheet(caption, graph, owner, page);
      // The previous pointer is kept and restored, so that a nested call of ShowOptions does not
      // leave g_runningSheet at a sheet that is gone. The enclosing block destroys the sheet
      // before the theme is applied to the remaining windows.
      CPPageSheet* const outer = g_runningSheet;
      g_runningSheet = &sheet;
      g_sheetCancelled = false;
      result = sheet.DoModal();
      g_runningSheet = outer;
    }
    themeWatch.DisconnectAll();
    if (themeChanged) {
      if (CAppSettings* settings = AfxGetAppSettings()) settings->ApplyThemeMode();
      ApplyThemeChange();
    }
    // A close of the opener meanwhile ends the reopening too.
    if (result != SheetResult::Reopen || g_sheetCancelled) break;
  }
  g_sheetCancelled = false;
  if (result == SheetResult::ResetSettings) {
    if (CVendrakeApp* app = AfxGetVendrakeApp()) {
      // The flag is set before the close is posted. Because the message is posted and not sent,
      // this function returns to its caller before the main window handles it.
      app->m_bResetOnExit = true;
      if (app->m_pMainWnd && app->m_pMainWnd->GetSafeHwnd()) app->m_pMainWnd->PostMessage(WM_CLOSE);
    }
  }
  return result;
}
