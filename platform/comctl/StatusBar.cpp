// The status bar: parts with text (tabs centre and right-align it), icons,
// owner-drawn parts, a simple mode with one part of its own, and a size grip.
// It places itself along the parent's bottom edge when created and whenever
// it is sent WM_SIZE, as applications do from their own WM_SIZE.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"

namespace qmv::platform::comctl {

namespace {

// Handles the status bar messages for one window, keeping a list of parts and a separate part for
// simple mode, and paints from that state. Proc finds the addressed part through PartOf, changes
// it and asks for a redraw; Paint then works out rectangles afresh from the client area and hands
// them to DrawPart. The same rectangle functions serve SB_GETRECT and the mouse notifications.
// Place reads the parent's client area and moves the window, with m_placing stopping the resulting
// WM_SIZE from starting another round.
struct Part {
  int right = -1;
  std::wstring text;
  LPARAM ownerData = 0;
  UINT type = 0;
  HICON icon = nullptr;
  std::wstring tip;
};

// m_parts holds at least one part for the life of the object: the constructor makes one and
// SB_SETPARTS refuses zero. WM_SETTEXT relies on that when it writes to the first part without a
// check.
class StatusBar : public Control {
 public:
  StatusBar(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Status") { m_parts.resize(1); }

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE:
        Place();
        break;
      case WM_SIZE:
        // SetWindowPos inside Place sends WM_SIZE back here before it returns, so without the flag
        // Place would call itself. The size in the message is ignored, since Place measures the
        // parent instead.
        if (!m_placing) Place();
        return 0;
      case SB_SETPARTS: {
        if (wParam == 0 || wParam > 256 || !lParam) return FALSE;
        auto* rights = reinterpret_cast<const int*>(lParam);
        m_parts.resize(wParam);
        for (size_t i = 0; i < wParam; ++i) m_parts[i].right = rights[i];
        Redraw();
        return TRUE;
      }
      case SB_GETPARTS: {
        auto* rights = reinterpret_cast<int*>(lParam);
        // The copy stops at the smaller of the caller's count and the number of parts, while the
        // return value is the full number, so a caller can pass no array to learn the size first.
        for (size_t i = 0; rights && i < wParam && i < m_parts.size(); ++i) rights[i] = m_parts[i].right;
        return static_cast<LRESULT>(m_parts.size());
      }
      case SB_SETTEXTW: {
        // The low byte picks the part and the next byte holds the drawing type: wParam 0x0102
        // means part 2 with type 0x0100. An index of 255 is SB_SIMPLEID and reaches the simple
        // part even while the normal parts are showing.
        Part* part = PartOf(LOBYTE(LOWORD(wParam)));
        if (!part) return FALSE;
        part->type = wParam & 0xFF00;
        // lParam is a plain value for an owner-drawn part and a string pointer otherwise, so the
        // type decides how it is read.
        if (part->type & SBT_OWNERDRAW) {
          part->ownerData = lParam;
          part->text.clear();
        } else {
          part->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        }
        Redraw();
        return TRUE;
      }
      case SB_GETTEXTW:
      case SB_GETTEXTLENGTHW: {
        Part* part = PartOf(static_cast<int>(wParam));
        if (!part) return 0;
        if (part->type & SBT_OWNERDRAW) return part->ownerData;
        // No buffer size comes with this message: the caller needs room for the text plus a
        // terminating null, and can ask for the length with SB_GETTEXTLENGTHW.
        if (msg == SB_GETTEXTW && lParam) {
          part->text.copy(reinterpret_cast<LPWSTR>(lParam), part->text.size());
          reinterpret_cast<LPWSTR>(lParam)[part->text.size()] = 0;
        }
        return MAKELONG(static_cast<WORD>(part->text.size()), static_cast<WORD>(part->type));
      }
      case SB_GETRECT: {
        int index = static_cast<int>(wParam);
        if (!lParam || (!m_simple && (index < 0 || index >= static_cast<int>(m_parts.size())))) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = m_simple ? SimpleRect() : PartRect(index);
        return TRUE;
      }
      case SB_GETBORDERS: {
        auto* borders = reinterpret_cast<int*>(lParam);
        if (!borders) return FALSE;
        borders[0] = 0;         // horizontal border
        borders[1] = Scale(2);  // vertical border
        borders[2] = Scale(2);  // between parts
        return TRUE;
      }
      case SB_SETMINHEIGHT:
        m_minHeight = static_cast<int>(wParam);
        return 0;
      case SB_SIMPLE: {
        bool simple = wParam != 0;
        if (simple != m_simple) {
          m_simple = simple;
          Notify(SBN_SIMPLEMODECHANGE);
          Redraw();
        }
        return 0;
      }
      case SB_ISSIMPLE:
        return m_simple;
      case SB_SETICON: {
        Part* part = PartOf(static_cast<int>(wParam) == -1 ? SB_SIMPLEID : static_cast<int>(wParam));
        if (!part) return FALSE;
        part->icon = reinterpret_cast<HICON>(lParam);
        Redraw();
        return TRUE;
      }
      case SB_GETICON: {
        Part* part = PartOf(static_cast<int>(wParam) == -1 ? SB_SIMPLEID : static_cast<int>(wParam));
        return part ? reinterpret_cast<LRESULT>(part->icon) : 0;
      }
      case SB_SETTIPTEXTW: {
        Part* part = PartOf(static_cast<int>(wParam));
        if (part) part->tip = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        return 0;
      }
      case SB_GETTIPTEXTW: {
        Part* part = PartOf(LOWORD(wParam));
        // room counts the terminating null: with room 4, the tip "Ready" is copied as "Rea" and a
        // null.
        size_t room = HIWORD(wParam);
        if (part && lParam && room) {
          size_t n = std::min(part->tip.size(), room - 1);
          part->tip.copy(reinterpret_cast<LPWSTR>(lParam), n);
          reinterpret_cast<LPWSTR>(lParam)[n] = 0;
        }
        return 0;
      }
      case SB_SETBKCOLOR: {
        COLORREF previous = m_background;
        m_background = static_cast<COLORREF>(lParam);
        Redraw();
        return previous;
      }
      case WM_SETTEXT: {
        m_parts[0].text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        Redraw();
        return TRUE;
      }
      case WM_NCHITTEST:
        if (ShowsGrip()) {
          POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
          ScreenToClient(m_hwnd, &pt);
          RECT grip = GripRect();
          if (PtInRect(&grip, pt)) return HTBOTTOMRIGHT;
        }
        return HTCLIENT;
      case WM_LBUTTONUP:
        return Mouse(NM_CLICK, lParam);
      case WM_LBUTTONDBLCLK:
        return Mouse(NM_DBLCLK, lParam);
      case WM_RBUTTONUP:
        return Mouse(NM_RCLICK, lParam);
      case WM_RBUTTONDBLCLK:
        return Mouse(NM_RDBLCLK, lParam);
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    FillSolid(hdc, client, OrDefault(m_background, COLOR_3DFACE));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    if (m_simple) {
      DrawPart(hdc, m_simplePart, SimpleRect(), SB_SIMPLEID);
    } else {
      for (size_t i = 0; i < m_parts.size(); ++i) {
        RECT r = PartRect(static_cast<int>(i));
        // Text keeps clear of the size grip.
        if (ShowsGrip()) r.right = std::min(r.right, GripRect().left);
        DrawPart(hdc, m_parts[i], r, static_cast<int>(i));
      }
    }
    if (ShowsGrip()) {
      RECT grip = GripRect();
      if (Theme())
        DrawThemeBackground(Theme(), hdc, SP_GRIPPER, 0, &grip, nullptr);
      else {
        SIZE size{Scale(12), Scale(12)};
        RECT box{grip.right - size.cx, grip.bottom - size.cy, grip.right, grip.bottom};
        for (int i = 1; i <= 3; ++i) {
          int d = Scale(4) * i;
          HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
          HGDIOBJ old = SelectObject(hdc, pen);
          MoveToEx(hdc, box.right - d, box.bottom - 1, nullptr);
          LineTo(hdc, box.right, box.bottom - 1 - d);
          SelectObject(hdc, old);
          DeleteObject(pen);
        }
      }
    }
  }

 private:
  // Maps an index from a message to its part, with SB_SIMPLEID tested first because it is not a
  // position in m_parts. The pointer is good until m_parts is next resized.
  Part* PartOf(int index) {
    if (index == SB_SIMPLEID) return &m_simplePart;
    if (index < 0 || index >= static_cast<int>(m_parts.size())) return nullptr;
    return &m_parts[static_cast<size_t>(index)];
  }

  // A maximized parent cannot be sized by its corner, so the grip is neither drawn nor hit while
  // it is zoomed.
  bool ShowsGrip() const {
    if (!(Style() & SBARS_SIZEGRIP)) return false;
    HWND parent = GetParent(m_hwnd);
    return !parent || !IsZoomed(parent);
  }

  RECT GripRect() const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    int side = GetSystemMetricsForDpi(SM_CXVSCROLL, Dpi());
    return {client.right - side, client.bottom - side, client.right, client.bottom};
  }

  // Right edges are in client pixels as the caller gave them; a left edge comes from the part
  // before plus a gap. With rights {100, 200, -1}, a client width of 300 and Scale(2) giving 2,
  // the parts span 0 to 100, 102 to 200 and 202 to 300. A negative or too large right edge becomes
  // the client's. The caller must pass a valid index.
  RECT PartRect(int index) const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    int left = index == 0 ? 0 : m_parts[static_cast<size_t>(index - 1)].right + Scale(2);
    int right = m_parts[static_cast<size_t>(index)].right;
    if (right < 0 || right > client.right) right = client.right;
    return {left, client.top + Scale(2), right, client.bottom};
  }
  RECT SimpleRect() const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    return {0, client.top + Scale(2), client.right, client.bottom};
  }

  // An owner-drawn part returns right after the border, so its icon and text are not drawn here.
  // Otherwise the icon takes its width off the left of r before the three pieces of text share
  // what remains.
  void DrawPart(HDC hdc, const Part& part, RECT r, int index) {
    if (!(part.type & SBT_NOBORDERS) && !Theme()) {
      RECT edge = r;
      DrawEdge(hdc, &edge, (part.type & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
    }
    if (part.type & SBT_OWNERDRAW) {
      SendDrawItem(0, static_cast<UINT>(index), 0, hdc, r, static_cast<ULONG_PTR>(part.ownerData));
      return;
    }
    InflateRect(&r, -Scale(3), 0);
    if (part.icon) {
      int side = GetSystemMetricsForDpi(SM_CXSMICON, Dpi());
      DrawIconEx(hdc, r.left, (r.top + r.bottom - side) / 2, part.icon, side, side, 0, nullptr, DI_NORMAL);
      r.left += side + Scale(3);
    }
    // Text before the first tab is left-aligned, after one tab centred, after two right-aligned.
    std::wstring pieces[3];
    // Two tabs at most are consumed: a third one stays in the last, right-aligned piece as an
    // ordinary character.
    size_t which = 0;
    for (wchar_t c : part.text) {
      if (c == L'\t' && !(part.type & SBT_NOTABPARSING) && which < 2)
        ++which;
      else
        pieces[which] += c;
    }
    UINT aligns[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};
    for (int i = 0; i < 3; ++i)
      if (!pieces[i].empty())
        DrawTextW(hdc, pieces[i].c_str(), -1, &r,
                  aligns[i] | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }

  int Height() const {
    int textHeight = TextHeight();
    // With a text height of 16 and unscaled values the bar is 23 high, until SB_SETMINHEIGHT asks
    // for more than 19.
    return std::max<int>(textHeight + Scale(7), m_minHeight + Scale(4));
  }

  void Place() {
    HWND parent = GetParent(m_hwnd);
    if (!parent || (Style() & CCS_NORESIZE)) return;
    RECT client;
    GetClientRect(parent, &client);
    int height = Height();
    // CCS_BOTTOM includes the bit of CCS_TOP, so a test for CCS_TOP alone would also send a
    // CCS_BOTTOM bar to the top.
    int y = (Style() & CCS_TOP) && !((Style() & CCS_BOTTOM) == CCS_BOTTOM) ? 0 : client.bottom - height;
    m_placing = true;
    SetWindowPos(m_hwnd, nullptr, 0, y, client.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
    m_placing = false;
  }

  LRESULT Mouse(UINT code, LPARAM lParam) {
    NMMOUSE mouse{};
    mouse.pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // A click in the gap between two parts, or right of the last one, keeps this -1. The loop
    // compares x alone, so a click in the strip above the parts counts for the part below it.
    mouse.dwItemSpec = static_cast<DWORD_PTR>(-1);
    if (m_simple) {
      mouse.dwItemSpec = SB_SIMPLEID;
    } else {
      for (size_t i = 0; i < m_parts.size(); ++i) {
        RECT r = PartRect(static_cast<int>(i));
        if (mouse.pt.x >= r.left && mouse.pt.x < r.right) mouse.dwItemSpec = i;
      }
    }
    Notify(code, &mouse.hdr);
    return 0;
  }

  std::vector<Part> m_parts;
  Part m_simplePart;
  bool m_simple = false, m_placing = false;
  int m_minHeight = 0;
  COLORREF m_background = CLR_DEFAULT;
};

}  // namespace

void RegisterStatusBar() { RegisterControlClass(STATUSCLASSNAMEW, &Make<StatusBar>); }

}  // namespace qmv::platform::comctl
