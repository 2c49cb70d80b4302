// The mix-in's child-control theming, the system-dialog sink, the toolkit
// brushes and the control colours.
#include <cwchar>
#include <memory>
#include <string>

#include "app/AppProfile.h"
#include "platform/comctl/PropertySheet.h"
#include "platform/comctl/commctrl.h"
#include "platform/comdlg/shobjidl_dialogs.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeRange.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeStatic.h"
#include "theme/ThemeTabs.h"
#include "theme/ThemeWidgets.h"
#include "theme/ThemeUtil.h"

namespace {

// The four brushes are shared by the whole program and stay null until InitThemeBrushes first
// runs. This file owns them: the accessors below hand out the bare handles, so a caller must not
// delete one, nor keep it across a rebuild.
HBRUSH g_contentBrush = nullptr;
HBRUSH g_windowBrush = nullptr;
HBRUSH g_sheetBrush = nullptr;
HBRUSH g_forcedDarkBrush = nullptr;

// Window property that holds a dialog's previous window procedure while DialogSinkWindowProc is
// installed. Its presence also marks the dialog as already hooked.
constexpr WCHAR kSinkProperty[] = L"WNDPROC_SINK";
constexpr WCHAR kInternalPageText[] = L"CInternalPropertyPageWnd";
// Twenty characters with the trailing space; the comparison in ThemeChildControls spells out that
// length, so the two must change together.
constexpr WCHAR kOutputPrefix[] = L"Select which output ";
constexpr int kAdjustedStaticId = 1046;
constexpr DWORD kAdjustedStyleBit = 0x400;

// Nulling the caller's variable matters as much as the deletion, because InitThemeBrushes makes
// only the brushes that are null.
void DeleteBrush(HBRUSH& brush) {
  if (brush) DeleteObject(brush);
  brush = nullptr;
}

// A palette change reaches the brushes only through this: they are deleted
// and, while the theme is applied, made again in the new colours.
void RebuildThemeBrushes() {
  DeleteBrush(g_contentBrush);
  DeleteBrush(g_windowBrush);
  DeleteBrush(g_sheetBrush);
  DeleteBrush(g_forcedDarkBrush);
  SetThemeControlBorderBrush(nullptr);
  ResetThemeMenuBrushes();
  ResetThemeMenuMetrics();
  // With the modern theme off the brushes stay null until something calls InitThemeBrushes again.
  if (ThemeApp().modernTheme) InitThemeBrushes();
}

// Window class names have at most 256 characters, so the buffer holds any of them; if the call
// fails, the zeroed buffer gives an empty string.
std::wstring ClassOf(HWND window) {
  WCHAR name[261] = {};
  GetClassNameW(window, name, 261);
  return name;
}

// The extra character makes room for the terminator. The string is then cut to the count really
// copied, since the reported length may be larger than the text.
std::wstring TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

// A push button reports one of the two bits depending on whether it is the default button at that
// moment, so both are tested.
bool IsPushButtonCode(UINT code) { return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0; }

bool IsCheckBoxType(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// A text static: the plain, simple and etched types, not icons or pictures.
bool IsTextStatic(DWORD type) {
  // The range up to SS_LEFTNOWORDWRAP (0x0C) is wider than text: SS_ICON is 3 and passes it, which
  // is why ChooseWrapper turns icons away before asking here.
  return type <= SS_LEFTNOWORDWRAP || type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT || type == SS_ETCHEDFRAME;
}

// Asks for link 0. A plain static leaves this message unhandled and returns 0, so a nonzero answer
// marks a link control that goes by the same class name.
bool AnswersLinkItem(HWND window) {
  LITEM item{};
  item.mask = LIF_ITEMINDEX | LIF_ITEMID;
  item.iLink = 0;
  return SendMessageW(window, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) != 0;
}

void WidenOutputStatic(HWND child, HWND parent) {
  RECT rect;
  GetWindowRect(child, &rect);
  // Screen coordinates become the parent's client coordinates, which MoveWindow expects for a
  // child. Passing both corners in one call keeps left and right in order when the parent is
  // mirrored.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  rect.right += 5;
  MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void AdjustPageStatic(HWND child) {
  std::wstring text = TextOf(child);
  // Drops the single spaces on both sides of a line break: in "a \r\n b" the match is at 1, four
  // characters become two, and the search goes on at 3, just past the new break.
  for (size_t at = text.find(L" \r\n "); at != std::wstring::npos; at = text.find(L" \r\n ", at + 2))
    text.replace(at, 4, L"\r\n");
  SetWindowTextW(child, text.c_str());
  SetWindowLongW(child, GWL_STYLE, GetWindowLongW(child, GWL_STYLE) | static_cast<LONG>(kAdjustedStyleBit));
}

// The themed wrapper a dialog's child gets, by its dialog code first and
// then by its class; null for children that keep their own drawing.
std::unique_ptr<CWnd> ChooseWrapper(HWND child, int mode, UINT code, const std::wstring& className, DWORD style,
                                    const std::wstring& text) {
  // Push buttons come first because their code can also carry DLGC_BUTTON, and the next branch
  // would return null for them.
  if (IsPushButtonCode(code)) {
    if (mode == kThemeDefaultButtonPage && text == L"Default" && IsThemedDrawingOn())
      return std::make_unique<CQMVThemePropPageButton>();
    return std::make_unique<CQMVThemeButton>();
  }
  if (code & DLGC_BUTTON) {
    const DWORD type = style & BS_TYPEMASK;
    if (IsCheckBoxType(type)) return std::make_unique<CQMVThemeRadioOrCheck>();
    // Radio buttons must show both the dialog code and the style; button types that match neither
    // test keep their own drawing.
    if ((code & DLGC_RADIOBUTTON) && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON))
      return std::make_unique<CQMVThemeRadioOrCheck>();
    return nullptr;
  }
  if (className == L"ScrollBar") return nullptr;
  // A group box reports itself as static in its dialog code, so it gets past the DLGC_BUTTON
  // branch and is recognised by class and style here.
  if (className == L"Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) return std::make_unique<CQMVThemeGroupBox>();
  if (className == L"Static") {
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON || type == SS_OWNERDRAW || type == SS_BITMAP || !IsTextStatic(type)) return nullptr;
    // Must come before the plain static wrapper, since both kinds of control have the class name
    // "Static".
    if (AnswersLinkItem(child)) return std::make_unique<CQMVThemeLinkCtrl>();
    return std::make_unique<CQMVThemeStatic>();
  }
  if (className == L"Edit") return std::make_unique<CQMVThemeEdit>();
  if (className == L"ComboBox") return std::make_unique<CQMVThemeComboBox>();
  if (className == L"ListBox") return std::make_unique<CQMVThemeListBox>();
  if (className == L"SysListView32") return std::make_unique<CQMVThemePlayerListCtrl>();
  if (className == L"#32770") {
    // A nested dialog takes over the mode of its parent page, and one without a caption is marked
    // as pass-through.
    auto dialog = std::make_unique<CQMVThemeDialog>();
    dialog->m_themeMode = mode;
    dialog->m_passThrough = text.empty();
    return dialog;
  }
  if (className == L"msctls_updown32") return std::make_unique<CQMVThemeSpinButtonCtrl>();
  if (className == L"msctls_trackbar32") return std::make_unique<CQMVThemeSliderCtrl>();
  if (className == L"SysTabControl32") return std::make_unique<CQMVThemeTabCtrl>();
  return nullptr;
}

}  // namespace

// Cheap to call again: it fills in only the missing brushes, so the painting paths below call it
// each time before they use one.
void InitThemeBrushes() {
  // The static initialiser runs once, on the first call, and registers the rebuild callback; later
  // calls skip it.
  static bool hooked = [] {
    SetThemeBrushRebuild(RebuildThemeBrushes);
    return true;
  }();
  (void)hooked;
  if (!g_contentBrush) g_contentBrush = CreateSolidBrush(ThemeColors.ContentBackground);
  if (!g_windowBrush) g_windowBrush = CreateSolidBrush(ThemeColors.WindowBackground);
  if (!g_sheetBrush) g_sheetBrush = CreateSolidBrush(ThemeColors.PropertySheetBackground);
  if (!g_forcedDarkBrush) g_forcedDarkBrush = CreateSolidBrush(ThemeColors.DialogChildBackground);
}

HBRUSH ThemeContentBrush() { return g_contentBrush; }
HBRUSH ThemeWindowBrush() { return g_windowBrush; }
HBRUSH ThemeSheetBrush() { return g_sheetBrush; }
HBRUSH ThemeForcedDarkBrush() { return g_forcedDarkBrush; }

// The wrappers belong to this object from SubclassThemedChild on, so it must outlive their use by
// the child windows.
CQMVThemeUtil::~CQMVThemeUtil() {
  for (CWnd* wrapper : m_wrappers) delete wrapper;
  if (m_toolTip.GetSafeHwnd()) m_toolTip.DestroyWindow();
}

void CQMVThemeUtil::CreateDialogToolTips(CDialog* dialog) {
  if (!dialog) return;
  // With themed drawing off the framework's own tooltips are the dialog's
  // business; the framework here has none yet.
  if (!IsThemedDrawingOn()) return;
  // A second call replaces the earlier tooltip window rather than adding another.
  if (m_toolTip.GetSafeHwnd()) m_toolTip.DestroyWindow();
  m_toolTipDialog = dialog;
  if (!m_toolTip.Create(dialog, TTS_ALWAYSTIP | TTS_NOPREFIX)) return;
  m_toolTip.Activate(TRUE);
  m_toolTip.SetDelayTime(TTDT_AUTOPOP, 10000);
  // Registers the direct children present now; controls created later get no tool unless this is
  // called again.
  for (HWND child = ::GetWindow(dialog->GetSafeHwnd(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    m_toolTip.AddTool(CWnd::FromHandle(child));
}

void CQMVThemeUtil::RelayToolTipEvent(const MSG* message) {
  if (IsThemedDrawingOn() && m_toolTip.GetSafeHwnd() && message)
    m_toolTip.RelayEvent(const_cast<MSG*>(message));
}

void CQMVThemeUtil::CenterToolTipBelowControl(UINT controlId) {
  if (!IsThemedDrawingOn() || !m_toolTip.GetSafeHwnd() || !m_toolTipDialog || !::IsWindow(m_toolTipDialog->GetSafeHwnd()))
    return;
  HWND control = ::GetDlgItem(m_toolTipDialog->GetSafeHwnd(), static_cast<int>(controlId));
  if (!control) return;
  CRect controlRect, tipRect;
  ::GetWindowRect(control, &controlRect);
  m_toolTip.GetWindowRect(&tipRect);
  // Half the difference of the two left-plus-right sums is the distance between the centres. A
  // control at 100 to 200 and a tip at 40 to 100 give (300 - 140) / 2 = 80, so the tip moves to
  // 120 to 180, and both centres are at 150.
  const int offset = (controlRect.left + controlRect.right - tipRect.left - tipRect.right) / 2;
  m_toolTip.SetWindowPos(nullptr, tipRect.left + offset, controlRect.bottom, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CQMVThemeUtil::RefreshDialogToolTip() {
  if (!IsThemedDrawingOn() || !m_toolTip.GetSafeHwnd() || !m_toolTip.IsWindowVisible()) return;
  CClientDC dc(&m_toolTip);
  CRect measured(0, 0, 0, 0);
  // Measures the current text into the empty rectangle, so that its size can be compared with the
  // one the tip was laid out for.
  m_toolTip.DrawTipText(&dc, &m_toolTip, measured, true);
  CRect client;
  m_toolTip.GetClientRect(&client);
  const CRect wanted(0, 0, measured.Width(), measured.Height());
  // At an unchanged size a repaint in place is enough; otherwise the tooltip control is told to
  // update itself.
  if (wanted.Size() == m_toolTip.m_textRect.Size())
    m_toolTip.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
  else
    m_toolTip.SendMessage(TTM_UPDATE);
}

// Takes ownership of a heap-allocated wrapper before subclassing, so it is deleted with this
// object even when SubclassWindow fails.
BOOL CQMVThemeUtil::SubclassThemedChild(CWnd* wrapper, HWND child) {
  m_wrappers.push_back(wrapper);
  return wrapper->SubclassWindow(child);
}

void CQMVThemeUtil::ThemeChildControls(CWnd* parent, int mode) {
  if (!ThemeApp().modernTheme || !parent || !parent->GetSafeHwnd()) return;
  InitThemeBrushes();
  HWND next = nullptr;
  for (HWND child = ::GetWindow(parent->GetSafeHwnd(), GW_CHILD); child; child = next) {
    // Fetched before the child is touched, so the walk does not depend on the state the child is
    // left in.
    next = ::GetWindow(child, GW_HWNDNEXT);
    if (!::IsWindow(child)) continue;
    const UINT code = static_cast<UINT>(::SendMessageW(child, WM_GETDLGCODE, 0, 0));
    const std::wstring className = ClassOf(child);
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(child, GWL_STYLE));
    const std::wstring text = TextOf(child);
    // A child that already has a permanent CWnd is not wrapped again, which keeps a repeated call
    // from stacking wrappers. The descent into nested windows below still happens for it.
    if (!CWnd::FromHandlePermanent(child)) {
      if (std::unique_ptr<CWnd> wrapper = ChooseWrapper(child, mode, code, className, style, text)) {
        // The kinds are read now because the unique_ptr gives the wrapper away before they are
        // needed.
        const bool groupBox = wrapper->IsKindOf(RUNTIME_CLASS(CQMVThemeGroupBox));
        const bool textStatic = wrapper->IsKindOf(RUNTIME_CLASS(CQMVThemeStatic));
        // The mask leaves out types with bit 4 or 8 set, such as SS_SIMPLE (0x0B). Comparing 20
        // characters makes this a prefix test, which a shorter text fails.
        if (textStatic && (style & 0x0C) == 0 && text.compare(0, 20, kOutputPrefix) == 0)
          WidenOutputStatic(child, parent->GetSafeHwnd());
        SubclassThemedChild(wrapper.release(), child);
        if (groupBox && IsThemedDrawingOn()) SetWindowTheme(child, L"", L"");
        if (textStatic && mode == kThemeAdjustedPage && ::GetDlgCtrlID(child) == kAdjustedStaticId)
          AdjustPageStatic(child);
        if (mode == kThemeAdjustedPage && className == L"msctls_trackbar32")
          SetWindowLongW(child, GWL_STYLE, GetWindowLongW(child, GWL_STYLE) | static_cast<LONG>(kAdjustedStyleBit));
      }
    }
    // Only direct children are enumerated above, so nested dialogs are reached by recursion and
    // keep the page's mode.
    if (className == L"#32770") {
      if (CWnd* nested = CWnd::FromHandle(child)) ThemeChildControls(nested, mode);
    } else if (text == kInternalPageText) {
      // Contents of an internal page are themed in the ordinary mode, so the page-specific
      // adjustments of the outer mode do not reach them.
      if (CWnd* inner = CWnd::FromHandle(child)) ThemeChildControls(inner, kThemeOrdinary);
    }
  }
}

// Gives one child the forced dark look. Statics, edits and two-state check boxes are handled;
// other classes and button types return untouched.
void CQMVThemeUtil::SubclassDialogChild(HWND child, HWND dialog, LPCWSTR className) {
  if (!child || !className) return;
  std::unique_ptr<CWnd> wrapper;
  const std::wstring name = className;
  if (name == L"Static") {
    auto forced = std::make_unique<CQMVThemeStatic>();
    forced->m_forcedDark = true;
    wrapper = std::move(forced);
  } else if (name == L"Button") {
    const DWORD type = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)) & BS_TYPEMASK;
    if (type != BS_CHECKBOX && type != BS_AUTOCHECKBOX) return;
    auto forced = std::make_unique<CQMVThemeRadioOrCheck>();
    forced->m_forcedDark = true;
    wrapper = std::move(forced);
  } else if (name == L"Edit") {
    auto forced = std::make_unique<CQMVThemeEdit>();
    forced->m_forcedDark = true;
    wrapper = std::move(forced);
  } else {
    return;
  }
  if (wrapper) {
    // A window handle can map to only one permanent CWnd, so the present one must let go first. A
    // non-null m_pfnSuper means it subclassed the window and has a procedure to restore; otherwise
    // dropping the handle is enough. The old object is not deleted here.
    if (CWnd* attached = CWnd::FromHandlePermanent(child)) {
      if (attached->m_pfnSuper)
        attached->UnsubclassWindow();
      else
        attached->Detach();
    }
    SubclassThemedChild(wrapper.release(), child);
  }
  // An edit asks its parent for colours through WM_CTLCOLOREDIT, so the dialog itself is hooked
  // too. The property check makes this happen once per dialog: a second pass would store the sink
  // as its own predecessor, and forwarding would never end.
  if (name == L"Edit" && dialog && !GetPropW(dialog, kSinkProperty)) {
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DialogSinkWindowProc)));
    SetPropW(dialog, kSinkProperty, reinterpret_cast<HANDLE>(previous));
  }
}

void CQMVThemeUtil::ThemeDialogChildren(HWND window) {
  HWND next = nullptr;
  for (HWND child = ::GetWindow(window, GW_CHILD); child; child = next) {
    next = ::GetWindow(child, GW_HWNDNEXT);
    SubclassDialogChild(child, window, ClassOf(child).c_str());
  }
}

void CQMVThemeUtil::ThemeFileDialog(IUnknown* fileDialog) {
  // The file dialog follows Windows' dark mode, not the player's palette.
  if (m_fileDialogThemed || !fileDialog || !ThemeApp().darkApps) return;
  IOleWindow* ole = nullptr;
  if (FAILED(fileDialog->QueryInterface(__uuidof(IOleWindow), reinterpret_cast<void**>(&ole))) || !ole) return;
  HWND dialog = nullptr;
  HRESULT hr = ole->GetWindow(&dialog);
  // Released before the result is examined, so that the early return below does not leak the
  // interface.
  ole->Release();
  if (FAILED(hr) || !dialog) return;
  // The flag is set only on success, so a call that finds no explorer view yet can be repeated.
  if (ThemeExplorerView(dialog)) m_fileDialogThemed = true;
}

// The window is forgotten once themed, and later calls return false until m_dialogWindow is set
// again. On failure it is kept for another try.
bool CQMVThemeUtil::ApplyDialogTheming() {
  if (!ThemeApp().darkApps || !m_dialogWindow || !::IsWindow(m_dialogWindow)) return false;
  if (!ThemeExplorerView(m_dialogWindow)) return false;
  m_dialogWindow = nullptr;
  return true;
}

// Returns false while the dialog has no view with a DirectUIHWND inside. True means that the view
// was found, even if no child matched.
bool CQMVThemeUtil::ThemeExplorerView(HWND dialog) {
  InitThemeBrushes();
  HWND view = FindWindowExW(dialog, nullptr, L"DUIViewWndClassName", nullptr);
  HWND host = view ? FindWindowExW(view, nullptr, L"DirectUIHWND", nullptr) : nullptr;
  if (!host) return false;
  // With a text id, only the first direct child showing that string is themed; without one, the
  // children of each FloatNotifySink in the view are.
  if (m_fileDialogTextId) {
    CString wanted;
    wanted.LoadString(m_fileDialogTextId);
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      WCHAR text[256] = {};
      ::GetWindowTextW(child, text, 256);
      if (wanted == text) {
        SubclassDialogChild(child, dialog, ClassOf(child).c_str());
        break;
      }
    }
  } else {
    HWND next = nullptr;
    for (HWND sink = ::GetWindow(host, GW_CHILD); sink; sink = next) {
      next = ::GetWindow(sink, GW_HWNDNEXT);
      if (ClassOf(sink) == L"FloatNotifySink") ThemeDialogChildren(sink);
    }
  }
  ::RedrawWindow(view, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INVALIDATE);
  return true;
}

LRESULT CALLBACK DialogSinkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The stored procedure is the only link to the dialog's own handling; without it there is
  // nothing to forward to and the message is answered with 0.
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kSinkProperty));
  if (!previous) return 0;
  if (message == WM_CTLCOLOREDIT) {
    InitThemeBrushes();
    auto dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, ThemeColors.DialogChildText);
    SetBkColor(dc, ThemeColors.DialogChildBackground);
    // The brush only paints the background and stays owned here; the text and its background
    // colour come from the device context set above.
    return reinterpret_cast<LRESULT>(g_forcedDarkBrush);
  }
  return CallWindowProcW(previous, window, message, wParam, lParam);
}

HBRUSH CQMVThemeUtil::GetControlColorBrush(CDC* dc, CWnd* child, UINT type) {
  if (!IsThemedDrawingOn()) return nullptr;
  InitThemeBrushes();
  LRESULT reflected = 0;
  // The child gets the first say: if it answers the reflected message, its brush is returned as it
  // is and the colours below are not applied.
  if (child && CWnd::ReflectLastMsg(child->GetSafeHwnd(), &reflected)) return reinterpret_cast<HBRUSH>(reflected);
  dc->SetTextColor(ThemeColors.Text);
  if (type == CTLCOLOR_LISTBOX) {
    dc->SetBkColor(ThemeColors.ContentBackground);
    return g_contentBrush;
  }
  dc->SetBkColor(ThemeColors.WindowBackground);
  return g_windowBrush;
}

// True tells the caller that the background is already filled; false leaves the erasing to it.
bool CQMVThemeUtil::EraseThemedBackground(CDC* dc, CWnd* window) {
  if (!IsThemedDrawingOn()) return false;
  CRect client;
  window->GetClientRect(&client);
  dc->FillSolidRect(&client, ThemeColors.WindowBackground);
  return true;
}

int CALLBACK ThemedSheetCallback(HWND, UINT message, LPARAM lParam) {
  // At PSCB_PRECREATE lParam points to the sheet's dialog template in memory, and the window does
  // not exist yet, so a style changed here takes part in its creation.
  if (message == PSCB_PRECREATE && lParam) {
    const WORD language = static_cast<WORD>(AppGetProfileInt(L"Settings", L"InterfaceLanguage", 0) & 0xFFFF);
    if (language == 0x0401 || language == 0x040D) {
      auto* dialogTemplate = reinterpret_cast<DLGTEMPLATE*>(lParam);
      // The extended template starts with 1, 0xFFFF and keeps its extended
      // style after the help id.
      auto* words = reinterpret_cast<WORD*>(lParam);
      if (words[0] == 1 && words[1] == 0xFFFF) {
        // Four words in is byte 8: two bytes of version, two of signature and four of help id come
        // before the extended style.
        auto* exStyle = reinterpret_cast<DWORD*>(words + 4);
        *exStyle |= WS_EX_LAYOUTRTL;
      } else {
        dialogTemplate->dwExtendedStyle |= WS_EX_LAYOUTRTL;
      }
    }
  }
  return 0;
}

// The LPARAM must be the address of a std::vector<HWND> that outlives the enumeration. Returning
// TRUE keeps the enumeration going to its end.
BOOL CALLBACK CollectWindowsCallback(HWND window, LPARAM windows) {
  reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
  return TRUE;
}
