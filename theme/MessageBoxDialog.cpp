/*
 * Builds a message box as an MFC dialog without a template resource: DoModal supplies an empty
 * template from memory, and OnInitDialog creates the icon, text and buttons and sizes the dialog
 * around them. The order there matters, as the font sets the scale behind X and Y, the style
 * chooses icon and buttons, and Layout needs the measured sizes. Keys, the close command and
 * button clicks end the dialog with a button's id, which DoModal returns. CQMVThemeMsgBox adds the
 * theme's colours and frame, and ThemedMessageBox chooses between it, a scripted answer and the
 * system's box.
 */
#include "theme/MessageBoxDialog.h"

#include <algorithm>

#include "platform/base/winbase.h"
#include "platform/user/dialogs/answers.h"
#include "platform/user/winuser_dialogs.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace {

// String-table texts of the buttons.
constexpr UINT kTextAbort = 20060;
constexpr UINT kTextRetry = 20061;
constexpr UINT kTextIgnore = 20062;
constexpr UINT kTextOk = 20063;
constexpr UINT kTextContinue = 20064;
constexpr UINT kTextCancel = 20059;
constexpr UINT kTextCancelOfOkCancel = 33445;
constexpr UINT kTextYes = 14132;
constexpr UINT kTextNo = 14133;

// Not a result of the box: OnCmdMsg forwards this id as MFC's ID_HELP and leaves the dialog open.
constexpr int kHelpCommand = 9;

}  // namespace

IMPLEMENT_DYNAMIC(CMessageBoxDialog, CDialog)

CMessageBoxDialog::CMessageBoxDialog(CWnd* parent, LPCWSTR text, LPCWSTR caption, UINT style, UINT helpContext)
    : m_text(text ? text : L""), m_style(style), m_helpContext(helpContext), m_parent(parent) {
  // A null and an empty caption both fall back to the application's name, so the title is blank
  // only when there is no name either.
  if (caption && *caption) {
    m_caption = caption;
  } else {
    LPCWSTR name = AfxGetAppName();
    if (!name && AfxGetApp()) name = AfxGetApp()->m_pszAppName;
    m_caption = name ? name : L"";
  }
}

CMessageBoxDialog::~CMessageBoxDialog() {
  // The icon is destroyed here because the box owns it; ApplyStyle stores a copy, never the shared
  // stock icon.
  if (m_icon) DestroyIcon(m_icon);
}

INT_PTR CMessageBoxDialog::DoModal() {
  // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, no items,
  // 200 x 200 units at (0, 0), no menu, class, title or font: the dialog lays
  // itself out at initialisation.
  const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  // The words follow DLGTEMPLATE: style (low word first), extended style, item count, x, y, width
  // and height, then empty menu, class and title. The array is a member because MFC keeps only the
  // pointer until the dialog is created.
  m_template = {LOWORD(style), HIWORD(style), 0, 0, 0, 0, 0, 200, 200, 0, 0, 0};
  if (!InitModalIndirect(reinterpret_cast<LPCDLGTEMPLATE>(m_template.data()), m_parent)) return -1;
  return CDialog::DoModal();
}

bool CMessageBoxDialog::CreateDialogFont(CFont& font) { return CQMVThemeUtil::GetMetricFont(font, this, kMessageFont); }

// Measures 1000 by 1000 dialog units once, in the box's font, and caches the pixels. m_fontHandle
// must be set before the first call to X or Y, because a scale taken with another font would stay.
void CMessageBoxDialog::EnsureDialogUnits() {
  if (m_unitScale.cx && m_unitScale.cy) return;
  RECT scale{0, 0, 1000, 1000};
  MapDialogUnitsForFont(m_hWnd, &scale, m_fontHandle);
  m_unitScale = {scale.right, scale.bottom};
}

// Converts horizontal dialog units to pixels, rounded to nearest. With a cached width of 1750,
// X(8) is 8 * 1750 / 1000 = 14.
int CMessageBoxDialog::X(int units) {
  EnsureDialogUnits();
  return MulDiv(units, m_unitScale.cx, 1000);
}

int CMessageBoxDialog::Y(int units) {
  EnsureDialogUnits();
  return MulDiv(units, m_unitScale.cy, 1000);
}

BOOL CMessageBoxDialog::OnInitDialog() {
  if (!CDialog::OnInitDialog()) return FALSE;
  if (CreateDialogFont(m_font)) {
    m_fontHandle = static_cast<HFONT>(m_font.GetSafeHandle());
  } else {
    // A stock font needs no deletion, so m_fontHandle can refer to either font while m_font owns
    // only the created one.
    m_fontHandle = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  if (!m_fontHandle) return FALSE;
  SetWindowText(m_caption);
  m_nIDHelp = m_helpContext;

  // Must precede the steps below: it picks the icon, the buttons and the sound they work with.
  ApplyStyle();
  if (m_icon) {
    ICONINFO info{};
    // GetIconInfo hands over new bitmaps, which are deleted below once the size is read.
    if (GetIconInfo(m_icon, &info)) {
      BITMAP bitmap{};
      if (info.hbmColor && GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap)) {
        m_iconSize = {bitmap.bmWidth, bitmap.bmHeight};
      } else if (info.hbmMask && GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap)) {
        // An icon without a colour bitmap stacks its two masks in one bitmap, so a 32 x 64 mask
        // means a 32 x 32 icon.
        m_iconSize = {bitmap.bmWidth, bitmap.bmHeight / 2};
      }
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    RECT none{0, 0, m_iconSize.cx, m_iconSize.cy};
    m_iconControl.Create(nullptr, WS_CHILD | WS_VISIBLE | WS_DISABLED | SS_ICON, none, this, static_cast<UINT>(-1));
    m_iconControl.SetIcon(m_icon);
  }
  CreateTextControl();
  CreateButtons();
  Layout();

  if (m_beepType != -1) MessageBeep(static_cast<UINT>(m_beepType));
  if (m_style & MB_SYSTEMMODAL) ModifyStyle(0, DS_SYSMODAL);
  if (m_style & MB_SETFOREGROUND) SetForegroundWindow();
  if (m_style & MB_TOPMOST) ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Without a cancel button, as for MB_YESNO and MB_ABORTRETRYIGNORE, the close command has no
  // answer to give and is greyed.
  if (m_cancelButton == -1) {
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE)) EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  if (m_defaultButton != -1) {
    if (CWnd* button = GetDlgItem(m_defaultButton)) button->SetFocus();
    SetDefID(static_cast<UINT>(m_defaultButton));
    // FALSE tells the dialog manager that the focus is already set; TRUE would make it move the
    // focus to the first tab stop.
    return FALSE;
  }
  return TRUE;
}

void CMessageBoxDialog::AddButton(int id, UINT textId, bool isDefault, bool isCancel) {
  CString text;
  // A language module set as the resource handle translates them.
  if (!text.LoadString(AfxGetResourceHandle(), textId)) text.Empty();
  // The order of insertion is the order on screen from left to right, and also the index that
  // MB_DEFMASK selects.
  m_buttons.push_back({id, text});
  if (isDefault) m_defaultButton = id;
  if (isCancel) m_cancelButton = id;
}

void CMessageBoxDialog::ApplyStyle() {
  switch (m_style & MB_TYPEMASK) {
    case MB_OKCANCEL:
      AddButton(IDOK, kTextOk, true, false);
      AddButton(IDCANCEL, kTextCancelOfOkCancel, false, true);
      break;
    case MB_ABORTRETRYIGNORE:
      AddButton(IDABORT, kTextAbort, true, false);
      AddButton(IDRETRY, kTextRetry, false, false);
      AddButton(IDIGNORE, kTextIgnore, false, false);
      break;
    case MB_YESNOCANCEL:
      AddButton(IDYES, kTextYes, true, false);
      AddButton(IDNO, kTextNo, false, false);
      AddButton(IDCANCEL, kTextCancel, false, true);
      break;
    case MB_YESNO:
      AddButton(IDYES, kTextYes, true, false);
      AddButton(IDNO, kTextNo, false, false);
      break;
    case MB_RETRYCANCEL:
      AddButton(IDRETRY, kTextRetry, true, false);
      AddButton(IDCANCEL, kTextCancel, false, true);
      break;
    case MB_CANCELTRYCONTINUE:
      AddButton(IDCANCEL, kTextCancel, true, true);
      AddButton(IDTRYAGAIN, kTextRetry, false, false);
      AddButton(IDCONTINUE, kTextContinue, false, false);
      break;
    default:
      // The only button also serves as cancel, so Escape and closing the window return IDOK.
      AddButton(IDOK, kTextOk, true, true);
      break;
  }
  // MB_DEFBUTTON2 is 0x100, which gives index 1: IDNO for MB_YESNOCANCEL. An index beyond the last
  // button leaves the default chosen above.
  const size_t defaultIndex = (m_style & MB_DEFMASK) >> 8;
  if (defaultIndex > 0 && defaultIndex < m_buttons.size()) m_defaultButton = m_buttons[defaultIndex].id;

  LPCWSTR stock = nullptr;
  switch (m_style & MB_ICONMASK) {
    case MB_ICONERROR:
      stock = IDI_ERROR;
      break;
    case MB_ICONQUESTION:
      stock = IDI_QUESTION;
      break;
    case MB_ICONWARNING:
      stock = IDI_WARNING;
      break;
    case MB_ICONINFORMATION:
      stock = IDI_INFORMATION;
      break;
    default:
      break;
  }
  // An icon that is already set is kept, and then the style adds no sound. MessageBeep takes the
  // same MB_ICON values, so the masked style serves as the sound type.
  if (stock && !m_icon) {
    m_icon = CopyIcon(LoadIconW(nullptr, stock));
    if (m_beepType == -1) m_beepType = static_cast<int>(m_style & MB_ICONMASK);
  }
}

void CMessageBoxDialog::CreateTextControl() {
  HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ old = display ? SelectObject(display, m_fontHandle) : nullptr;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // The text may use the screen width less a margin on both sides and, with an icon, the icon and
  // one more margin. m_iconSize must therefore be known by now.
  int maxWidth = screenWidth - 2 * X(8);
  if (m_icon) maxWidth -= X(8) + m_iconSize.cx;
  // Leaves room for what surrounds the text: its margins of Y(14), those of Y(6) around the button
  // row, the minimum button height and the title bar.
  const int maxHeight = screenHeight - (2 * (Y(14) + Y(6) + GetThemeSysSize(nullptr, SM_CXPADDEDBORDER)) + 1 + Y(10) +
                                        GetThemeSysSize(nullptr, SM_CYSIZE));
  // Used as it stands when the text fits at none of the widths below; the control then clips it.
  m_textSize = {maxWidth, maxHeight};
  int best = 99999;
  // The narrowest wrapping width whose result fits wins, whatever the order here. On a 1920 pixel
  // screen the candidates besides X(278) are 1200, 1440, 1680 and 1920, so a short text stays
  // narrow and a long one widens until its height fits.
  const int widths[] = {screenWidth, X(278), screenWidth * 5 / 8, screenWidth * 3 / 4, screenWidth * 7 / 8};
  for (int width : widths) {
    RECT rect{0, 0, width, maxHeight};
    if (display) DrawTextW(display, m_text, -1, &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= maxWidth && h <= maxHeight && width < best) {
      m_textSize = {w, h};
      best = width;
    }
  }
  if (display) {
    SelectObject(display, old);
    DeleteDC(display);
  }
  // Created empty; Layout gives the control its place and the measured size.
  RECT none{0, 0, 0, 0};
  DWORD style = WS_CHILD | WS_VISIBLE | ((m_style & MB_RIGHT) ? SS_RIGHT : 0);
  m_textControl.Create(m_text, style, none, this, static_cast<UINT>(-1));
  if (m_style & MB_RTLREADING) m_textControl.ModifyStyleEx(0, WS_EX_RTLREADING);
  m_textControl.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_fontHandle), FALSE);
}

void CMessageBoxDialog::CreateButtons() {
  // All buttons share one size: this minimum or the largest text, plus padding. With X(35) = 61
  // and X(4) = 7, a widest text of 80 pixels gives max(62, 80) + 14 = 94.
  m_buttonSize = {X(35) + 1, Y(10) + 1};
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = dc ? SelectObject(dc, m_fontHandle) : nullptr;
  for (const ButtonEntry& entry : m_buttons) {
    SIZE extent{};
    if (dc && !entry.text.IsEmpty()) GetTextExtentPoint32W(dc, entry.text, entry.text.GetLength(), &extent);
    m_buttonSize.cx = std::max(m_buttonSize.cx, static_cast<LONG>(extent.cx));
    m_buttonSize.cy = std::max(m_buttonSize.cy, static_cast<LONG>(extent.cy));
    // Plain windows of the dialog, without objects of their own, so that
    // the themed box can wrap them in its themed buttons.
    HWND button = ::CreateWindowExW(0, L"Button", entry.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, m_hWnd,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)), AfxGetInstanceHandle(),
                                    nullptr);
    if (button) ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(m_fontHandle), FALSE);
  }
  if (dc) {
    // The old font goes back before the DC is released, so that the box's font is not left
    // selected in it.
    SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
  }
  m_buttonSize.cx += 2 * X(4);
  m_buttonSize.cy += 2 * Y(1);
}

void CMessageBoxDialog::Layout() {
  int textLeft = X(8);
  int contentHeight = 2 * Y(6);
  int widthUsed = 2 * X(8);
  if (m_icon) {
    m_iconControl.MoveWindow(X(8), Y(6), m_iconSize.cx, m_iconSize.cy);
    textLeft = 2 * X(8) + m_iconSize.cx;
    contentHeight = 3 * Y(6) + m_iconSize.cy;
    widthUsed = 3 * X(8) + m_iconSize.cx;
  }
  m_textControl.MoveWindow(textLeft, Y(14), m_textSize.cx, m_textSize.cy);
  m_messageAreaHeight = 2 * Y(14) + m_textSize.cy;
  // A tall icon beside a single line of text decides the height instead of the text.
  contentHeight = std::max(contentHeight, m_messageAreaHeight);

  const int count = static_cast<int>(m_buttons.size());
  int width = m_textSize.cx + widthUsed + X(8);
  const int buttonsWidth = count * m_buttonSize.cx + (count - 1) * X(7);
  width = std::max(width, buttonsWidth + 2 * X(8));
  const int height = contentHeight + 2 * Y(6) + m_buttonSize.cy;

  // The row is aligned to the right. With a width of 342, two buttons of 94 and a gap of 12, the
  // row takes 200; X(10) = 18 puts the first at 124 and the second at 230, ending 18 pixels from
  // the edge.
  int x = width - buttonsWidth - X(10);
  const int y = height - m_buttonSize.cy - Y(6);
  for (const ButtonEntry& entry : m_buttons) {
    if (HWND button = ::GetDlgItem(m_hWnd, entry.id)) {
      ::MoveWindow(button, x, y, m_buttonSize.cx, m_buttonSize.cy, TRUE);
      x += m_buttonSize.cx + X(7);
    }
  }
  RECT frame{0, 0, width, height};
  // Width and height so far describe the client area; this adds the caption and borders.
  CalcWindowRect(&frame);
  SetWindowPos(nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Centring uses the window's size, so it follows the final resize.
  CenterWindow();
}

// Handles Enter and Escape before the dialog manager sees them. Enter ends with the focused
// button, or with the default one when the focus is elsewhere; Escape without a cancel button is
// swallowed.
BOOL CMessageBoxDialog::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN) {
    if (message->wParam == VK_RETURN) {
      if (HWND focus = ::GetFocus()) {
        const int id = ::GetDlgCtrlID(focus);
        const bool isButton =
            std::any_of(m_buttons.begin(), m_buttons.end(), [id](const ButtonEntry& entry) { return entry.id == id; });
        EndDialog(isButton ? id : m_defaultButton);
        return TRUE;
      }
    } else if (message->wParam == VK_ESCAPE || message->wParam == VK_CANCEL) {
      if (m_cancelButton != -1) EndDialog(m_cancelButton);
      return TRUE;
    }
  }
  return CDialog::PreTranslateMessage(message);
}

BOOL CMessageBoxDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Taken before the message map. A box without a cancel button ignores the request and stays
  // open.
  if (message == WM_CLOSE) {
    if (m_cancelButton != -1) EndDialog(m_cancelButton);
    if (result) *result = 0;
    return TRUE;
  }
  return CDialog::OnWndMsg(message, wParam, lParam, result);
}

BOOL CMessageBoxDialog::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  // A handlerInfo that is set means MFC only asks who would handle the command, so nothing may end
  // then. For a real command the id becomes the result, which is why the buttons need no message
  // map entries.
  if (code == CN_COMMAND && !handlerInfo) {
    if (id == kHelpCommand) return CDialog::OnCmdMsg(ID_HELP, code, extra, handlerInfo);
    // The icon and text controls have the id -1, which arrives as 0xFFFF in a command's low word;
    // they must not end the box.
    if (static_cast<int>(id) != -1 && id != 0xFFFF) {
      EndDialog(static_cast<int>(id));
      return TRUE;
    }
  }
  return CDialog::OnCmdMsg(id, code, extra, handlerInfo);
}

IMPLEMENT_DYNAMIC(CQMVThemeMsgBox, CMessageBoxDialog)

BEGIN_MESSAGE_MAP(CQMVThemeMsgBox, CMessageBoxDialog)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BOOL CQMVThemeMsgBox::OnInitDialog() {
  // The base goes first because it creates the child windows themed next. Its result is passed on,
  // as FALSE protects the focus it has set.
  BOOL result = CMessageBoxDialog::OnInitDialog();
  ThemeChildControls(this, kThemeOrdinary);
  CQMVThemeUtil::EnableDarkFrame(this);
  return result;
}

BOOL CQMVThemeMsgBox::OnEraseBkgnd(CDC* dc) {
  if (!IsThemedDrawingOn()) return CMessageBoxDialog::OnEraseBkgnd(dc);
  CRect client;
  GetClientRect(&client);
  CRect message = client;
  // Splits the client area into message and button bands; the limit keeps the upper band inside a
  // smaller window.
  message.bottom = std::min(client.bottom, static_cast<LONG>(GetMessageAreaHeight()));
  CRect buttons = client;
  buttons.top = message.bottom;
  dc->FillSolidRect(&message, ThemeColors.WindowBackground);
  dc->FillSolidRect(&buttons, ThemeColors.StatusBarBackground);
  return TRUE;
}

HBRUSH CQMVThemeMsgBox::OnCtlColor(CDC* dc, CWnd* window, UINT type) {
  if (!IsThemedDrawingOn()) return CMessageBoxDialog::OnCtlColor(dc, window, type);
  // The brush is created once and kept as a member, since the system paints with it after this
  // handler returns.
  if (!m_background.GetSafeHandle()) m_background.CreateSolidBrush(ThemeColors.WindowBackground);
  dc->SetTextColor(ThemeColors.Text);
  dc->SetBkColor(ThemeColors.WindowBackground);
  return m_background;
}

// Returns the id of the chosen button. The scripted answer is asked for with the box's own
// caption, which already has the fallback name in it, and zero means that there is none and the
// box is shown.
int ThemedMessageBox(CWnd* parent, LPCWSTR text, LPCWSTR caption, UINT style) {
  if (IsThemedDrawingOn()) {
    CQMVThemeMsgBox box(parent, text, caption, style, 0);
    // A run without a user (headless, or with an answer script) answers this
    // box as it would the system's: left to a modal loop nobody can reach,
    // the program would stop here for good.
    if (const int scripted = qmv::platform::user::ScriptedMessageBoxAnswer(box.GetCaption(), text, style))
      return scripted;
    return static_cast<int>(box.DoModal());
  }
  // The parent's own message box is the system's, owned by the parent.
  return ::MessageBoxW(parent ? parent->GetSafeHwnd() : nullptr, text, caption, style);
}
