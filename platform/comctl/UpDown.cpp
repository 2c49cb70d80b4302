// The up-down control: two arrow buttons that step a position within a
// range, optionally mirrored in a buddy window's text (UDS_SETBUDDYINT) and
// driven by the buddy's arrow keys (UDS_ARROWKEYS). Each step asks the parent
// first (UDN_DELTAPOS) and then tells it with WM_VSCROLL/WM_HSCROLL.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"

namespace qmv::platform::comctl {

namespace {

// Every way of stepping, whether a mouse press, the repeat timer or an arrow key in the control or
// its buddy, ends in Step. Step reads the position through CurrentPos, works out a signed change,
// lets the parent refuse or alter it, then stores the result with SetPos before reporting it
// through ScrollParent. With UDS_SETBUDDYINT the buddy's text outranks m_pos, which then serves as
// the last good value. SetBuddy ties the two windows together by subclassing the buddy with a raw
// pointer to the control, so that tie has to be undone before the object goes away.
constexpr UINT_PTR kRepeatTimer = 1;

class UpDown : public Control {
 public:
  UpDown(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Spin") { m_accel.push_back({0, 1}); }
  // Detaching here keeps BuddyProc from being called with a pointer to a destroyed object.
  ~UpDown() override { SetBuddy(nullptr); }

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE:
        if (Style() & UDS_AUTOBUDDY) SetBuddy(GetWindow(m_hwnd, GW_HWNDPREV));
        break;
      case UDM_SETRANGE:
        // The maximum travels in the low word. Going through short restores the sign, so 0xFFFF
        // becomes -1 rather than 65535.
        m_max = static_cast<short>(LOWORD(lParam));
        m_min = static_cast<short>(HIWORD(lParam));
        return 0;
      case UDM_GETRANGE:
        return MAKELONG(static_cast<WORD>(m_max), static_cast<WORD>(m_min));
      case UDM_SETRANGE32:
        m_min = static_cast<int>(wParam);
        m_max = static_cast<int>(lParam);
        return 0;
      case UDM_GETRANGE32:
        if (wParam) *reinterpret_cast<int*>(wParam) = m_min;
        if (lParam) *reinterpret_cast<int*>(lParam) = m_max;
        return 0;
      case UDM_SETPOS: {
        // Read before SetPos, which overwrites the buddy's text and with it any number the user
        // typed.
        int previous = CurrentPos(nullptr);
        SetPos(static_cast<short>(LOWORD(lParam)));
        return previous;
      }
      case UDM_SETPOS32: {
        int previous = CurrentPos(nullptr);
        SetPos(static_cast<int>(lParam));
        return previous;
      }
      case UDM_GETPOS: {
        bool error = false;
        int pos = CurrentPos(&error);
        return MAKELONG(static_cast<WORD>(pos), error ? 1 : 0);
      }
      case UDM_GETPOS32: {
        bool error = false;
        int pos = CurrentPos(&error);
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = error;
        return pos;
      }
      case UDM_SETBUDDY: {
        HWND previous = m_buddy;
        SetBuddy(reinterpret_cast<HWND>(wParam));
        return reinterpret_cast<LRESULT>(previous);
      }
      case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(m_buddy);
      case UDM_SETACCEL: {
        if (!wParam || !lParam) return FALSE;
        auto* accel = reinterpret_cast<const UDACCEL*>(lParam);
        // The table is copied, so the sender's array need not outlive the message.
        m_accel.assign(accel, accel + wParam);
        return TRUE;
      }
      case UDM_GETACCEL: {
        auto* out = reinterpret_cast<UDACCEL*>(lParam);
        size_t count = wParam ? *reinterpret_cast<WPARAM*>(wParam) : 0;
        for (size_t i = 0; out && i < count && i < m_accel.size(); ++i) out[i] = m_accel[i];
        return static_cast<LRESULT>(m_accel.size());
      }
      case UDM_SETBASE: {
        if (wParam != 10 && wParam != 16) return 0;
        int previous = m_base;
        m_base = static_cast<int>(wParam);
        UpdateBuddyText();
        return previous;
      }
      case UDM_GETBASE:
        return m_base;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {  // a quick second click steps again
        // Capture brings the button release here even when the pointer has left the control.
        SetCapture(m_hwnd);
        m_pressed = HalfAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        m_repeats = 0;
        Step(m_pressed);
        SetTimer(m_hwnd, kRepeatTimer, 400, nullptr);
        Redraw();
        return 0;
      }
      case WM_TIMER:
        // A WM_TIMER already queued can still arrive after KillTimer; the m_pressed test stops it
        // from causing an extra step.
        if (wParam == kRepeatTimer && m_pressed) {
          ++m_repeats;
          // Setting the same timer id replaces the 400 ms first delay with a 100 ms repeat.
          SetTimer(m_hwnd, kRepeatTimer, 100, nullptr);
          Step(m_pressed);
          return 0;
        }
        break;
      case WM_LBUTTONUP:
      case WM_CAPTURECHANGED:
        if (m_pressed) {
          // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED straight back into this
          // case. The nested call then finds 0 and does nothing, so the parent gets a single
          // SB_ENDSCROLL.
          m_pressed = 0;
          KillTimer(m_hwnd, kRepeatTimer);
          if (GetCapture() == m_hwnd) ReleaseCapture();
          ScrollParent(SB_ENDSCROLL);
          Redraw();
        }
        return 0;
      case WM_KEYDOWN:
        if (Arrow(static_cast<UINT>(wParam))) return 0;
        break;
    }
    return Control::Proc(msg, wParam, lParam);
  }

  // The buddy's arrow keys step the control (UDS_ARROWKEYS).
  static LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref) {
    auto* self = reinterpret_cast<UpDown*>(ref);
    // A key that Arrow takes is not passed on, so the buddy's own caret handling never sees it.
    if (msg == WM_KEYDOWN && (self->Style() & UDS_ARROWKEYS) && self->Arrow(static_cast<UINT>(wParam))) return 0;
    if (msg == WM_KEYUP && (wParam == VK_UP || wParam == VK_DOWN)) self->ScrollParent(SB_ENDSCROLL);
    return DefSubclassProc(hwnd, msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    bool horizontal = (Style() & UDS_HORZ) != 0;
    RECT up = client, down = client;
    if (horizontal) {
      down.right = up.left = (client.left + client.right) / 2;  // left decreases, right increases
    } else {
      // The same midpoint as in HalfAt, so the drawn halves match the clickable ones: at height
      // 21, rows 0 to 9 are up and 10 to 20 are down.
      up.bottom = down.top = (client.top + client.bottom) / 2;
    }
    bool enabled = IsWindowEnabled(m_hwnd);
    auto state = [&](int half) { return !enabled ? UPS_DISABLED : m_pressed == half ? UPS_PRESSED : UPS_NORMAL; };
    if (Theme()) {
      DrawThemeBackground(Theme(), hdc, horizontal ? SPNP_UPHORZ : SPNP_UP, state(+1), &up, nullptr);
      DrawThemeBackground(Theme(), hdc, horizontal ? SPNP_DOWNHORZ : SPNP_DOWN, state(-1), &down, nullptr);
      return;
    }
    for (int half : {+1, -1}) {
      RECT r = half > 0 ? up : down;
      FillSolid(hdc, r, GetSysColor(COLOR_3DFACE));
      DrawEdge(hdc, &r, m_pressed == half ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }
  }

 private:
  // +1 for the half that moves towards the maximum, -1 for the other.
  int HalfAt(int x, int y) const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    if (Style() & UDS_HORZ) return x >= (client.left + client.right) / 2 ? +1 : -1;
    return y < (client.top + client.bottom) / 2 ? +1 : -1;
  }

  // True means the key was an arrow for this orientation, even if the parent refused the step or
  // the position was already at its end.
  bool Arrow(UINT key) {
    bool horizontal = (Style() & UDS_HORZ) != 0;
    int half = 0;
    if (key == (horizontal ? static_cast<UINT>(VK_RIGHT) : static_cast<UINT>(VK_UP))) half = +1;
    if (key == (horizontal ? static_cast<UINT>(VK_LEFT) : static_cast<UINT>(VK_DOWN))) half = -1;
    if (!half) return false;
    Step(half);
    return true;
  }

  int Increment() const {
    // The acceleration table picks the step by how long the button is held.
    int elapsed = m_repeats / 10;
    // The first entry is the fallback, even when its nSec has not been reached.
    UINT inc = m_accel.empty() ? 1 : m_accel[0].nInc;
    // Repeats come every 100 ms, so ten make about a second. The last matching entry wins, which
    // relies on ascending nSec: with {0,1} and {2,5}, 19 repeats give 1 and 20 give 5.
    for (const auto& a : m_accel)
      if (static_cast<int>(a.nSec) <= elapsed) inc = a.nInc;
    return static_cast<int>(inc);
  }

  void Step(int half) {
    bool error = false;
    int pos = CurrentPos(&error);
    // In a backwards range, moving towards the maximum means counting down: with 100 to 0, the up
    // half at 5 gives -1.
    int delta = Increment() * (m_max >= m_min ? half : -half);
    NMUPDOWN change{};
    change.iPos = pos;
    change.iDelta = delta;
    if (Notify(UDN_DELTAPOS, &change.hdr)) return;  // the parent refused
    // The parent may have changed iDelta while handling the notification.
    delta = change.iDelta;
    int low = std::min(m_min, m_max), high = std::max(m_min, m_max);
    int next = pos + delta;
    // Wrapping lands on the opposite end and drops the excess: in 0 to 10, 9 plus 3 gives 0, or 10
    // without UDS_WRAP.
    if (next > high) next = (Style() & UDS_WRAP) ? low : high;
    if (next < low) next = (Style() & UDS_WRAP) ? high : low;
    // After unreadable text the step goes on even if the number is unchanged, so that SetPos
    // replaces the text.
    if (next == pos && !error) return;
    SetPos(next);
    ScrollParent(SB_THUMBPOSITION);
  }

  void ScrollParent(int code) const {
    UINT msg = (Style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    // Only 16 bits of the position fit: 70000 arrives as 4464, and UDM_GETPOS32 gives the whole
    // value.
    SendMessageW(Parent(), msg, MAKEWPARAM(code, static_cast<WORD>(m_pos)), reinterpret_cast<LPARAM>(m_hwnd));
  }

  void SetPos(int pos) {
    int low = std::min(m_min, m_max), high = std::max(m_min, m_max);
    // std::clamp requires low <= high, hence the sorted bounds.
    m_pos = std::clamp(pos, low, high);
    UpdateBuddyText();
  }

  // With UDS_SETBUDDYINT the buddy's text is the position: read it back,
  // and say when it is not a number in range.
  int CurrentPos(bool* error) {
    if (error) *error = false;
    if (!(Style() & UDS_SETBUDDYINT) || !m_buddy) return m_pos;
    wchar_t text[64] = {};
    GetWindowTextW(m_buddy, text, 64);
    std::wstring digits;
    // Drops the thousands separators, so "1,234" reads as 1234; 0xA0 is the no-break space.
    for (const wchar_t* p = text; *p; ++p)
      if (*p != L',' && *p != L' ' && *p != 0xA0) digits += *p;
    wchar_t* end = nullptr;
    long value = std::wcstol(digits.c_str(), &end, m_base == 16 ? 16 : 10);
    int low = std::min(m_min, m_max), high = std::max(m_min, m_max);
    // A leftover character at end rejects text such as "12a". m_pos then stays as it was.
    if (digits.empty() || (end && *end) || value < low || value > high) {
      if (error) *error = true;
      return m_pos;
    }
    m_pos = static_cast<int>(value);
    return m_pos;
  }

  void UpdateBuddyText() {
    if (!(Style() & UDS_SETBUDDYINT) || !m_buddy) return;
    wchar_t text[32];
    if (m_base == 16) {
      std::swprintf(text, 32, L"0x%04X", static_cast<unsigned>(m_pos));
    } else {
      // Widened first because the absolute value of the smallest int does not fit in an int.
      std::wstring digits = std::to_wstring(std::abs(static_cast<long long>(m_pos)));
      if (!(Style() & UDS_NOTHOUSANDS))
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), L",");
      // The sign is added after grouping; otherwise -123456 would come out as -,123,456.
      std::swprintf(text, 32, L"%ls%ls", m_pos < 0 ? L"-" : L"", digits.c_str());
    }
    SetWindowTextW(m_buddy, text);
  }

  void SetBuddy(HWND buddy) {
    // The procedure and id must match those given to SetWindowSubclass below, or the old hook
    // stays in place.
    if (m_buddy && IsWindow(m_buddy)) RemoveWindowSubclass(m_buddy, &BuddyProc, reinterpret_cast<UINT_PTR>(this));
    m_buddy = buddy && IsWindow(buddy) ? buddy : nullptr;
    if (!m_buddy) return;
    SetWindowSubclass(m_buddy, &BuddyProc, reinterpret_cast<UINT_PTR>(this), reinterpret_cast<DWORD_PTR>(this));
    DWORD style = Style();
    if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
      // The control takes the buddy's edge: the buddy narrows by its width.
      RECT buddyRect, own;
      GetWindowRect(m_buddy, &buddyRect);
      GetWindowRect(m_hwnd, &own);
      HWND parent = GetParent(m_hwnd);
      // SetWindowPos takes a child's position in parent coordinates, while GetWindowRect gives
      // screen ones.
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&buddyRect), 2);
      int width = own.right - own.left;
      if (width <= 0) width = Scale(17);
      int height = buddyRect.bottom - buddyRect.top;
      if (style & UDS_ALIGNRIGHT) {
        // buddyRect keeps the original edges for both calls: a buddy from 10 to 110 with width 17
        // shrinks to 10 to 93, and the control takes 93 to 110.
        SetWindowPos(m_buddy, nullptr, 0, 0, buddyRect.right - buddyRect.left - width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(m_hwnd, nullptr, buddyRect.right - width, buddyRect.top, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        SetWindowPos(m_buddy, nullptr, buddyRect.left + width, buddyRect.top, buddyRect.right - buddyRect.left - width,
                     height, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(m_hwnd, nullptr, buddyRect.left, buddyRect.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
    UpdateBuddyText();
  }

  int m_min = 100, m_max = 0, m_pos = 0, m_base = 10;  // Windows' default range runs backwards
  // m_pressed is +1 or -1 for the held half and 0 when none is; m_repeats counts timer ticks since
  // the press.
  int m_pressed = 0, m_repeats = 0;
  HWND m_buddy = nullptr;
  std::vector<UDACCEL> m_accel;
};

}  // namespace

void RegisterUpDown() { RegisterControlClass(UPDOWN_CLASSW, &Make<UpDown>); }

}  // namespace qmv::platform::comctl
