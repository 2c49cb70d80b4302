/*
 * Draws a button in the frame of an edit control, and builds on it a field that records a hotkey.
 * The base class takes the button's strip from the client area in WM_NCCALCSIZE and tracks the
 * mouse through non-client messages, then captured client messages. While the hotkey field has the
 * focus, a low-level keyboard hook takes the keystrokes and posts them to the field, which updates
 * its key and modifiers and rewrites its text. The button or a right click opens a menu to apply,
 * clear or cancel; a choice there moves the focus to the parent, which removes the hook.
 */
#include "theme/ThemeHotkey.h"

#include "platform/modules/libloaderapi.h"
#include "platform/uxtheme/uxtheme.h"
#include "platform/uxtheme/vssym32.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CEditWithButton, CEdit)
IMPLEMENT_DYNAMIC(CWinHotkeyCtrl, CEditWithButton)

namespace {

constexpr UINT kRecalcFrame = WM_USER + 200;
// Carries one keystroke from the hook to the field: the key code in wParam, and 1 in lParam for a
// release.
constexpr UINT kHookKey = WM_USER + 444;

// Indexed by virtual key code, so position matters: entry 65 is "A", as VK code 0x41. Adding or
// dropping an entry would shift each name after it.
constexpr LPCWSTR kKeyNames[256] = {
    L"Unused", L"Left mouse button", L"Right mouse button", L"Control-break", L"Middle mouse button", L"X1 mouse button",
    L"X2 mouse button", L"Undefined", L"Backspace", L"Tab", L"Unknown", L"Unknown",
    L"Clear", L"Enter", L"Unknown", L"Unknown", L"Shift", L"Control",
    L"Alt", L"Pause", L"Caps Lock", L"IME Kana mode", L"Unknown", L"IME Junja mode",
    L"IME final mode", L"IME Hanja mode", L"Unknown", L"Esc", L"IME convert", L"IME nonconvert",
    L"IME accept", L"IME mode change", L"Space", L"Page Up", L"Page Down", L"End",
    L"Home", L"Left Arrow", L"Up Arrow", L"Right Arrow", L"Down Arrow", L"Select",
    L"Print", L"Execute", L"Print Screen", L"Ins", L"Del", L"Help",
    L"0", L"1", L"2", L"3", L"4", L"5",
    L"6", L"7", L"8", L"9", L"Unknown", L"Unknown",
    L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"A",
    L"B", L"C", L"D", L"E", L"F", L"G",
    L"H", L"I", L"J", L"K", L"L", L"M",
    L"N", L"O", L"P", L"Q", L"R", L"S",
    L"T", L"U", L"V", L"W", L"X", L"Y",
    L"Z", L"Left Win", L"Right Win", L"App", L"Unknown", L"Sleep",
    L"Num 0", L"Num 1", L"Num 2", L"Num 3", L"Num 4", L"Num 5",
    L"Num 6", L"Num 7", L"Num 8", L"Num 9", L"Mul", L"Add",
    L"Separator", L"Sub", L"Decimal", L"Div", L"F1", L"F2",
    L"F3", L"F4", L"F5", L"F6", L"F7", L"F8",
    L"F9", L"F10", L"F11", L"F12", L"F13", L"F14",
    L"F15", L"F16", L"F17", L"F18", L"F19", L"F20",
    L"F21", L"F22", L"F23", L"F24", L"Unknown", L"Unknown",
    L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown",
    L"Num Lock", L"Scroll Lock", L"OEM", L"OEM", L"OEM", L"OEM",
    L"OEM", L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown",
    L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Left Shift", L"Right Shift",
    L"Left Control", L"Right Control", L"Left Alt", L"Right Alt", L"Browser Back", L"Browser Forward",
    L"Browser Refresh", L"Browser Stop", L"Browser Search", L"Browser Favorites", L"Browser Home", L"Volume Mute",
    L"Volume Down", L"Volume Up", L"Next Track", L"Previous Track", L"Stop Media", L"Play/Pause Media",
    L"Start Mail", L"Select Media", L"Start App 1", L"Start App 2", L"Unknown", L"Unknown",
    L";", L"=", L",", L"_", L".", L"/",
    L"`", L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown",
    L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown",
    L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown",
    L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown", L"Unknown",
    L"Unknown", L"Unknown", L"Unknown", L"[", L"\\", L"]",
    L"'", L"OEM", L"Unknown", L"OEM", L"<> or \\|", L"OEM",
    L"OEM", L"IME Process key", L"OEM", L"VK_PACKET", L"Unknown", L"OEM",
    L"OEM", L"OEM", L"OEM", L"OEM", L"OEM", L"OEM",
    L"OEM", L"OEM", L"OEM", L"OEM", L"OEM", L"OEM",
    L"Attn", L"CrSel", L"ExSel", L"Erase EOF", L"Play", L"Zoom",
    L"Unknown", L"PA1", L"Clear", L"Unknown",
};

// The hook callback is static and gets no object, so the field it serves is kept here. At most one
// field holds the hook at a time.
CWinHotkeyCtrl* g_hookOwner = nullptr;
HHOOK g_hook = nullptr;
// The modifiers physically down as the hook sees them. This is separate from the field's
// m_modifiers, which can keep a finished combination after its keys are released.
int g_heldModifiers = 0;

int ModifierOf(UINT key) {
  switch (key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
      return kHotkeyShift;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return kHotkeyCtrl;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return kHotkeyAlt;
    default:
      return 0;
  }
}

void AppendKey(UINT key, CString& text) {
  // Key 0 adds nothing, so a combination still waiting for its key reads "Ctrl + ".
  if (key) text += kKeyNames[key & 0xFF];
}

}  // namespace

LPCWSTR HotkeyKeyName(UINT key) { return kKeyNames[key & 0xFF]; }

// Takes accelerator flags: FCONTROL and FSHIFT with key 65 give "Ctrl + Shift + A". Returns false
// when there is nothing to show.
bool FormatHotkeyText(UINT key, BYTE flags, CString& text) {
  text.Empty();
  if (flags & FCONTROL) text += L"Ctrl + ";
  if (flags & FALT) text += L"Alt + ";
  if (flags & FSHIFT) text += L"Shift + ";
  AppendKey(key, text);
  return !text.IsEmpty();
}

// Takes the RegisterHotKey flags, whose bits differ from the accelerator ones: 8 is FCONTROL there
// but MOD_WIN here. The two functions cannot stand in for each other, and MOD_WIN adds no text.
bool FormatGlobalHotkeyText(UINT key, UINT modifiers, CString& text) {
  text.Empty();
  if (modifiers & MOD_CONTROL) text += L"Ctrl + ";
  if (modifiers & MOD_ALT) text += L"Alt + ";
  if (modifiers & MOD_SHIFT) text += L"Shift + ";
  AppendKey(key, text);
  return !text.IsEmpty();
}

// ---- Edit with a frame button ----

BEGIN_MESSAGE_MAP(CEditWithButton, CEdit)
ON_MESSAGE(kRecalcFrame, &CEditWithButton::OnRecalcFrame)
ON_WM_NCCALCSIZE()
ON_WM_NCPAINT()
ON_WM_NCHITTEST()
ON_WM_NCLBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_NCMOUSEMOVE()
ON_WM_NCMOUSELEAVE()
ON_WM_LBUTTONUP()
ON_WM_ENABLE()
ON_MESSAGE(EM_SETREADONLY, &CEditWithButton::OnSetReadOnly)
END_MESSAGE_MAP()

CRect CEditWithButton::ButtonRect() const {
  // The result is in screen coordinates, as are the points of non-client mouse messages; client
  // points must be converted before they are compared with it.
  CRect window;
  GetWindowRect(&window);
  CRect button(window.right - m_rightBorder - m_buttonWidth, window.top + m_topBorder, window.right - m_rightBorder,
               window.bottom - m_bottomBorder);
  // With a button present, its right edge ends up m_leftBorder in from the window's right edge.
  // Equal borders mean no shift.
  if (m_buttonWidth > 0) button.OffsetRect(m_rightBorder - m_leftBorder, 0);
  return button;
}

// The order sets the priority: a disabled or read-only edit never shows its button as pressed or
// hot.
int CEditWithButton::ButtonState() const {
  if ((GetStyle() & WS_DISABLED) || (GetStyle() & ES_READONLY)) return PBS_DISABLED;
  if (m_pressed) return PBS_PRESSED;
  if (m_hot) return PBS_HOT;
  return PBS_NORMAL;
}

void CEditWithButton::RecalcFrame() {
  // Moves nothing; the flag makes Windows send WM_NCCALCSIZE again and repaint the frame, which is
  // how the button gets redrawn.
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

void CEditWithButton::PreSubclassWindow() {
  CEdit::PreSubclassWindow();
  // Posted, not called: MFC installs its window procedure only after this method returns, and the
  // new frame size has to go through OnNcCalcSize.
  PostMessage(kRecalcFrame);
}

LRESULT CEditWithButton::OnRecalcFrame(WPARAM, LPARAM) {
  RecalcFrame();
  return 0;
}

// Posted so that the mouse release is finished before a handler opens something like a menu.
void CEditWithButton::OnLeftClick() { PostMessage(kEditButtonClicked); }

int CEditWithButton::CalculateButtonWidth() {
  CWindowDC dc(this);
  // The extra space widens the button a little beyond its text.
  return dc.GetTextExtent(m_buttonText + L" ").cx;
}

void CEditWithButton::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* params) {
  // Windows passes the window rectangle in and takes the client rectangle back in the same place,
  // so it is copied before Default() overwrites it.
  const CRect window(params->rgrc[0]);
  Default();
  const CRect client(params->rgrc[0]);
  m_topBorder = client.top - window.top;
  m_bottomBorder = window.bottom - client.bottom;
  m_leftBorder = client.left - window.left;
  m_rightBorder = window.right - client.right;
  m_buttonWidth = CalculateButtonWidth();
  // Comes after the borders are measured, so they do not include the button. With a window of
  // 0..200, a default client area of 2..198 and a button of 20, the client area ends at 178.
  params->rgrc[0].right -= m_buttonWidth;
}

void CEditWithButton::OnNcPaint() {
  Default();
  CRect button = ButtonRect();
  CRect window;
  GetWindowRect(&window);
  // From screen coordinates to those of the window DC, whose origin is the window's corner.
  button.OffsetRect(-window.left, -window.top);
  DrawButton(button);
}

LRESULT CEditWithButton::OnNcHitTest(CPoint point) {
  // Makes the mouse over the button arrive as non-client messages without starting a move or a
  // resize.
  if (ButtonRect().PtInRect(point)) return HTBORDER;
  return Default();
}

void CEditWithButton::OnNcLButtonDown(UINT, CPoint point) {
  if (ButtonState() != PBS_DISABLED && ButtonRect().PtInRect(point)) {
    // With the capture set, the moves and the release arrive as client messages even outside the
    // window, so OnMouseMove and OnLButtonUp finish the click.
    SetCapture();
    m_pressed = true;
    m_capturing = true;
    RecalcFrame();
  }
  Default();
}

void CEditWithButton::OnMouseMove(UINT, CPoint point) {
  if (m_capturing) {
    ClientToScreen(&point);
    // Dragging off the button lifts it and dragging back presses it again, while the capture goes
    // on.
    const bool pressed = ButtonRect().PtInRect(point) != FALSE;
    if (pressed != m_pressed) {
      m_pressed = pressed;
      RecalcFrame();
    }
  }
  Default();
}

void CEditWithButton::OnNcMouseMove(UINT, CPoint point) {
  const bool hot = ButtonRect().PtInRect(point) != FALSE;
  if (hot != m_hot) {
    m_hot = hot;
    RecalcFrame();
    if (hot) {
      // A leave request is used up by one notification, so it is made again each time the cursor
      // enters the button.
      TRACKMOUSEEVENT track{sizeof(track), TME_NONCLIENT | TME_LEAVE, m_hWnd, 0};
      ::TrackMouseEvent(&track);
    }
  }
  Default();
}

void CEditWithButton::OnNcMouseLeave() {
  CPoint cursor;
  ::GetCursorPos(&cursor);
  // Leaving the non-client area is not proof that the cursor left the button, so its real position
  // is checked.
  if (!ButtonRect().PtInRect(cursor)) {
    m_hot = false;
    RecalcFrame();
  }
  Default();
}

void CEditWithButton::OnLButtonUp(UINT, CPoint point) {
  if (m_capturing) {
    ReleaseCapture();
    m_capturing = false;
    m_hot = false;
    m_pressed = false;
    RecalcFrame();
    ClientToScreen(&point);
    // Only a release over the button counts as a click; the state has been reset by then in either
    // case.
    if (ButtonRect().PtInRect(point)) OnLeftClick();
  }
  Default();
}

void CEditWithButton::OnEnable(BOOL) {
  Default();
  RecalcFrame();
}

LRESULT CEditWithButton::OnSetReadOnly(WPARAM, LPARAM) {
  // The edit must change its ES_READONLY style first, because ButtonState reads it when the frame
  // is redrawn.
  const LRESULT result = Default();
  RecalcFrame();
  return result;
}

void CEditWithButton::DrawButton(CRect rect) {
  CWindowDC dc(this);
  const int state = ButtonState();
  // Null when visual styles are off; the classic button is drawn instead.
  HTHEME theme = OpenThemeData(m_hWnd, L"Button");
  if (theme) {
    // A themed button with transparent parts would let old pixels show through, so the area is
    // filled first.
    if (IsThemeBackgroundPartiallyTransparent(theme, BP_PUSHBUTTON, state))
      dc.FillSolidRect(&rect, ::GetSysColor(state == PBS_DISABLED ? COLOR_BTNFACE : COLOR_WINDOW));
    DrawThemeBackground(theme, dc.GetSafeHdc(), BP_PUSHBUTTON, state, &rect, nullptr);
    DrawButtonContent(&dc, rect, theme);
    CloseThemeData(theme);
    return;
  }
  UINT frame = DFCS_BUTTONPUSH;
  if (state == PBS_DISABLED) frame |= DFCS_INACTIVE;
  if (state == PBS_PRESSED) frame |= DFCS_PUSHED;
  ::DrawFrameControl(dc.GetSafeHdc(), &rect, DFC_BUTTON, frame);
  // The classic pressed look moves the text one pixel right and down with the frame.
  if (state == PBS_PRESSED) rect.OffsetRect(1, 1);
  DrawButtonContent(&dc, rect, nullptr);
}

void CEditWithButton::DrawButtonContent(CDC* dc, CRect rect, void* theme) {
  CFont* font = GetFont();
  CFont* old = font ? dc->SelectObject(font) : nullptr;
  if (theme) {
    DrawThemeText(static_cast<HTHEME>(theme), dc->GetSafeHdc(), BP_PUSHBUTTON, ButtonState(), m_buttonText, -1,
                  DT_SINGLELINE | DT_VCENTER | DT_CENTER, 0, &rect);
  } else {
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    if (ButtonState() == PBS_DISABLED) dc->SetTextColor(::GetSysColor(COLOR_GRAYTEXT));
    dc->DrawText(m_buttonText, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SetBkMode(oldMode);
  }
  if (old) dc->SelectObject(old);
}

// ---- Hotkey field ----

BEGIN_MESSAGE_MAP(CWinHotkeyCtrl, CEditWithButton)
ON_MESSAGE(kHookKey, &CWinHotkeyCtrl::OnHookKey)
ON_WM_CHAR()
ON_WM_SETCURSOR()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_CONTEXTMENU()
ON_WM_DESTROY()
ON_MESSAGE(kEditButtonClicked, &CWinHotkeyCtrl::OnButtonClicked)
ON_WM_DRAWITEM()
ON_WM_MEASUREITEM()
END_MESSAGE_MAP()

void CWinHotkeyCtrl::OnDrawItem(int, LPDRAWITEMSTRUCT item) {
  // The hotkey menu is tracked with this field as its owner, so the items' draw and measure
  // requests arrive here.
  if (!ThemeMenuDrawItem(item)) Default();
}

void CWinHotkeyCtrl::OnMeasureItem(int, LPMEASUREITEMSTRUCT item) {
  if (!ThemeMenuMeasureItem(item)) Default();
}

CWinHotkeyCtrl::CWinHotkeyCtrl() { m_buttonText = L"..."; }

CWinHotkeyCtrl::~CWinHotkeyCtrl() {
  if (g_hookOwner == this) RemoveHook();
}

CWinHotkeyCtrl* CWinHotkeyCtrl::HookOwner() { return g_hookOwner; }

// Can be called repeatedly: without a hook it only clears the owner. Callers first check who the
// owner is, so that one field does not remove another's hook.
void CWinHotkeyCtrl::RemoveHook() {
  if (g_hook) UnhookWindowsHookEx(g_hook);
  g_hook = nullptr;
  g_hookOwner = nullptr;
}

void CWinHotkeyCtrl::PreSubclassWindow() {
  CEditWithButton::PreSubclassWindow();
  UpdateText();
}

void CWinHotkeyCtrl::UpdateText() {
  CString text;
  if (m_modifiers & kHotkeyCtrl) text += L"Ctrl + ";
  if (m_modifiers & kHotkeyAlt) text += L"Alt + ";
  if (m_modifiers & kHotkeyShift) text += L"Shift + ";
  AppendKey(static_cast<UINT>(m_key), text);
  SetWindowText(text);
  SendMessage(EM_SETSEL, 0x8FFFFFFF, 0x8FFFFFFF);
  SendMessage(EM_SCROLLCARET);
}

void CWinHotkeyCtrl::DrawButton(CRect rect) {
  if (!IsThemedDrawingOn()) {
    CEditWithButton::DrawButton(rect);
    return;
  }
  CWindowDC dc(this);
  CFont* font = GetFont();
  CFont* old = font ? dc.SelectObject(font) : nullptr;
  const int state = ButtonState();
  CQMVThemeButton::DrawButton(&dc, rect, m_buttonText, state == PBS_PRESSED, state == PBS_HOT, false, false,
                              state == PBS_DISABLED, false, false, this);
  if (old) dc.SelectObject(old);
}

// Sees the keyboard of the whole desktop, not just this program. Returning 1 swallows a keystroke,
// while CallNextHookEx lets it through.
LRESULT CALLBACK CWinHotkeyCtrl::KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  // Windows requires a negative code to be passed on without processing.
  if (code < 0) return CallNextHookEx(g_hook, code, wParam, lParam);
  const bool keyMessage =
      wParam == WM_KEYDOWN || wParam == WM_KEYUP || wParam == WM_SYSKEYDOWN || wParam == WM_SYSKEYUP;
  // Keystrokes are taken only for a field that is there and in front: a hook
  // left behind must not hold the whole keyboard.
  if (code != HC_ACTION || !keyMessage || !g_hookOwner || !::IsWindow(g_hookOwner->GetSafeHwnd()) ||
      ::GetForegroundWindow() != ::GetAncestor(g_hookOwner->GetSafeHwnd(), GA_ROOT))
    return CallNextHookEx(g_hook, code, wParam, lParam);
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  const bool up = wParam == WM_KEYUP || wParam == WM_SYSKEYUP;
  if (const int modifier = ModifierOf(key->vkCode)) {
    if (up)
      g_heldModifiers &= ~modifier;
    else
      g_heldModifiers |= modifier;
  }
  // Plain Tab and Enter pass through so that the user can leave the field or press the default
  // button. With a modifier held they are recorded like other keys.
  if ((key->vkCode != VK_TAB && key->vkCode != VK_RETURN) || g_heldModifiers) {
    // Windows waits for a low-level hook and drops one that is too slow, so the work is posted to
    // the field.
    g_hookOwner->PostMessage(kHookKey, key->vkCode, up ? 1 : 0);
    return 1;
  }
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

void CWinHotkeyCtrl::OnSetFocus(CWnd*) {
  if (g_hookOwner && g_hookOwner != this) RemoveHook();
  if (!g_hook) {
    g_hookOwner = this;
    // Keys pressed before the hook was set are unknown to it, so the starting state comes from the
    // keyboard.
    g_heldModifiers = ((::GetAsyncKeyState(VK_CONTROL) & 0x8000) ? kHotkeyCtrl : 0) |
                      ((::GetAsyncKeyState(VK_MENU) & 0x8000) ? kHotkeyAlt : 0) |
                      ((::GetAsyncKeyState(VK_SHIFT) & 0x8000) ? kHotkeyShift : 0);
    // A low-level hook is set for all threads, hence the 0. It is called on this thread, through
    // its message loop. If it fails, g_hook stays null and the next focus tries again.
    g_hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, GetModuleHandleW(nullptr), 0);
  }
  Default();
}

void CWinHotkeyCtrl::OnKillFocus(CWnd*) {
  if (g_hookOwner == this) RemoveHook();
  Default();
}

void CWinHotkeyCtrl::OnDestroy() {
  // Covers a field destroyed without losing the focus first.
  if (g_hookOwner == this) RemoveHook();
  Default();
}

// Drops typed characters, so the text changes only through UpdateText.
void CWinHotkeyCtrl::OnChar(UINT, UINT, UINT) {}

BOOL CWinHotkeyCtrl::OnSetCursor(CWnd*, UINT, UINT) { return FALSE; }

// Keeps the combination on display after its keys are released. Pressing Ctrl, then A, and letting
// both go in reverse order leaves "Ctrl + A", with Ctrl marked as released. A following B alone
// then drops the old Ctrl and shows "B"; had Ctrl stayed down, it would show "Ctrl + B".
LRESULT CWinHotkeyCtrl::OnHookKey(WPARAM wParam, LPARAM lParam) {
  const int code = static_cast<int>(wParam);
  const bool up = lParam != 0;
  if (const int modifier = ModifierOf(static_cast<UINT>(code))) {
    if (!up) {
      // A modifier pressed after a finished combination starts a new one: with "Ctrl + A" stored,
      // pressing Alt shows "Alt + ".
      if (!m_keyHeld && m_key) {
        m_key = 0;
        m_modifiers = 0;
        m_releasedModifiers = 0;
      }
      m_releasedModifiers &= ~modifier;
    } else if (m_modifiers & modifier) {
      m_releasedModifiers |= modifier;
    }
    // The modifiers follow the keyboard only while the key is down or none is chosen. After that,
    // a release is only noted in m_releasedModifiers and the stored combination stays.
    if (m_keyHeld || !m_key) {
      if (!up)
        m_modifiers |= modifier;
      else
        m_modifiers &= ~modifier;
    }
    UpdateText();
    return 0;
  }
  // Combinations that Windows keeps for itself clear the field instead of being stored. The
  // modifiers must match exactly, so Ctrl + Shift + Esc is not caught here.
  const bool reserved = code == VK_SNAPSHOT || code == VK_LWIN || code == VK_RWIN ||
                        (code == VK_ESCAPE && (m_modifiers == kHotkeyCtrl || m_modifiers == kHotkeyAlt)) ||
                        (code == VK_TAB && m_modifiers == kHotkeyAlt) ||
                        (code == VK_DELETE && m_modifiers == (kHotkeyCtrl | kHotkeyAlt));
  if (reserved) {
    m_key = 0;
    m_modifiers = 0;
    m_releasedModifiers = 0;
    m_keyHeld = false;
    UpdateText();
    return 0;
  }
  if (up && code == m_key) {
    m_keyHeld = false;
  } else if (!up && !m_keyHeld) {
    if (m_releasedModifiers) {
      m_modifiers = 0;
      m_releasedModifiers = 0;
    }
    m_key = code;
    m_keyHeld = true;
    UpdateText();
  } else {
    UpdateText();
  }
  return 0;
}

void CWinHotkeyCtrl::ShowHotkeyMenu(CPoint point) {
  CQMVThemeMenu menu;
  menu.CreatePopupMenu();
  const UINT ids[] = {33443, 33444, 33445};
  const LPCWSTR fallback[] = {L"Apply", L"Clear", L"Cancel"};
  for (UINT i = 0; i < 3; ++i) {
    CString text;
    // The built-in English text is used when the program has no such string resource.
    if (!text.LoadString(ids[i])) text = fallback[i];
    ::AppendMenuW(menu.GetSafeHmenu(), MF_STRING, i + 1, text);
  }
  menu.m_noShortcutTexts = true;
  menu.ThemeMenuItems(false);
  // The items are numbered from 1, so 0 means that the menu was dismissed; the default case then
  // leaves the combination and the focus alone.
  const UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu.GetSafeHmenu(),
                                                          TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD |
                                                              TPM_VERPOSANIMATION,
                                                          point.x, point.y, 0, m_hWnd, nullptr));
  switch (chosen) {
    case 1:
      if (m_key) {
        m_savedKey = m_key;
        // Marking the modifiers as released too makes the next key start afresh unless a modifier
        // is pressed again. With modifiers but no key, Apply stores an empty hotkey.
        m_savedModifiers = m_releasedModifiers = m_modifiers;
      } else {
        m_modifiers = m_releasedModifiers = m_savedKey = m_savedModifiers = 0;
      }
      break;
    case 2:
      // The saved hotkey stays, so Cancel can still bring it back until an empty field is applied.
      m_key = m_modifiers = m_releasedModifiers = 0;
      break;
    case 3:
      m_key = m_savedKey;
      m_modifiers = m_releasedModifiers = m_savedModifiers;
      break;
    default:
      return;
  }
  // The key's release may have gone to the menu, so the flag is cleared here; left set, it would
  // block the next key.
  m_keyHeld = false;
  UpdateText();
  // Losing the focus removes the hook through OnKillFocus, which gives the keyboard back after a
  // choice.
  if (CWnd* parent = GetParent()) parent->SetFocus();
}

void CWinHotkeyCtrl::OnContextMenu(CWnd*, CPoint point) { ShowHotkeyMenu(point); }

LRESULT CWinHotkeyCtrl::OnButtonClicked(WPARAM, LPARAM) {
  const CRect button = ButtonRect();
  // The menu opens below the button; ButtonRect is already in the screen coordinates that
  // TrackPopupMenu expects.
  ShowHotkeyMenu(CPoint(button.left, button.bottom));
  return 0;
}
