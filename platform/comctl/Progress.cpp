// The progress bar: a range, a position and a step; drawn with the visual
// style, or, when the window has none (SetWindowTheme with empty names), in
// its own bar and background colours, in blocks unless PBS_SMOOTH.
#include <algorithm>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"

namespace qmv::platform::comctl {

namespace {

// Keeps a range, position and step in plain fields that window messages read and change, and
// paints a bar from them. Position changes go through SetPos and range changes through SetRange,
// so the position stays between the two limits. Setters that alter the look call Redraw, and Paint
// works out the filled part afresh from the fields. Messages not handled here go on to
// Control::Proc.
class Progress : public Control {
 public:
  Progress(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Progress") {}

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case PBM_SETRANGE: {
        // The old limits are packed as two 16-bit words, so a limit set through PBM_SETRANGE32
        // loses its upper bits in this result.
        LRESULT previous = MAKELONG(static_cast<WORD>(m_low), static_cast<WORD>(m_high));
        SetRange(static_cast<WORD>(LOWORD(lParam)), static_cast<WORD>(HIWORD(lParam)));
        return previous;
      }
      case PBM_SETRANGE32: {
        LRESULT previous = MAKELONG(static_cast<WORD>(m_low), static_cast<WORD>(m_high));
        SetRange(static_cast<int>(wParam), static_cast<int>(lParam));
        return previous;
      }
      case PBM_GETRANGE:
        // The PBRANGE pointer is optional; wParam alone picks which limit is returned.
        if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = {m_low, m_high};
        return wParam ? m_low : m_high;
      case PBM_SETPOS:
        return SetPos(static_cast<int>(wParam));
      case PBM_DELTAPOS:
        return SetPos(m_pos + static_cast<int>(wParam));
      case PBM_GETPOS:
        return m_pos;
      case PBM_SETSTEP: {
        int previous = m_step;
        m_step = static_cast<int>(wParam);
        return previous;
      }
      case PBM_GETSTEP:
        return m_step;
      case PBM_STEPIT: {
        // With range 0 to 100 and step 10, position 95 gives 105, which wraps to 5. Landing
        // exactly on 100 stays there. The second modulo keeps negative steps in range: -5 becomes
        // 95.
        int next = m_pos + m_step;
        // Past the end the bar starts over from the beginning.
        if (m_high > m_low && (next > m_high || next < m_low))
          next = m_low + ((next - m_low) % (m_high - m_low) + (m_high - m_low)) % (m_high - m_low);
        return SetPos(next);
      }
      case PBM_SETBARCOLOR: {
        COLORREF previous = m_bar;
        m_bar = static_cast<COLORREF>(lParam);
        Redraw();
        return previous;
      }
      case PBM_GETBARCOLOR:
        return m_bar;
      case PBM_SETBKCOLOR: {
        COLORREF previous = m_background;
        m_background = static_cast<COLORREF>(lParam);
        Redraw();
        return previous;
      }
      case PBM_GETBKCOLOR:
        return m_background;
      case PBM_SETSTATE: {
        int previous = m_state;
        // A state outside the PBST_ values is ignored, since Paint passes m_state to the theme as
        // a state id.
        if (wParam >= PBST_NORMAL && wParam <= PBST_PAUSED) m_state = static_cast<int>(wParam);
        Redraw();
        return previous;
      }
      case PBM_GETSTATE:
        return m_state;
      case PBM_SETMARQUEE:
        m_marquee = wParam != 0;
        Redraw();
        return TRUE;
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    bool vertical = (Style() & PBS_VERTICAL) != 0;
    RECT fill = client;
    // An empty or reversed range counts as no progress, which also avoids dividing by zero.
    double fraction = m_high > m_low ? static_cast<double>(m_pos - m_low) / (m_high - m_low) : 0.0;
    // Marquee needs both the message and the window style; it then shows a fixed quarter whatever
    // the position.
    if (m_marquee && (Style() & PBS_MARQUEE)) fraction = 0.25;
    if (Theme()) {
      DrawThemeBackground(Theme(), hdc, vertical ? PP_BARVERT : PP_BAR, 1, &client, nullptr);
      GetThemeBackgroundContentRect(Theme(), hdc, vertical ? PP_BARVERT : PP_BAR, 1, &client, &fill);
    } else {
      FillSolid(hdc, client, OrDefault(m_background, COLOR_3DFACE));
      DrawEdge(hdc, &client, BDR_SUNKENOUTER, BF_RECT);
      // Keeps the fill off the one-pixel edge just drawn.
      InflateRect(&fill, -1, -1);
    }
    if (vertical) {
      // Vertical bars grow upwards from the bottom. Adding 0.5 rounds to the nearest pixel.
      fill.top = fill.bottom - static_cast<int>((fill.bottom - fill.top) * fraction + 0.5);
    } else {
      fill.right = fill.left + static_cast<int>((fill.right - fill.left) * fraction + 0.5);
    }
    if (fill.right <= fill.left || fill.bottom <= fill.top) return;
    if (Theme()) {
      DrawThemeBackground(Theme(), hdc, vertical ? PP_FILLVERT : PP_FILL, m_state, &fill, nullptr);
      return;
    }
    COLORREF bar = OrDefault(m_bar, COLOR_HIGHLIGHT);
    if (Style() & PBS_SMOOTH) {
      FillSolid(hdc, fill, bar);
      return;
    }
    // Classic blocks: two thirds of the bar's thickness, two pixels apart.
    int thickness = vertical ? fill.right - fill.left : fill.bottom - fill.top;
    // A thickness of 16 gives blocks of 10 pixels, repeated every 12. The minimum of 2 keeps very
    // thin bars visible.
    int block = std::max(2, thickness * 2 / 3), gap = 2;
    if (vertical) {
      // The last block is cut off at the end of the fill.
      for (int b = fill.bottom; b > fill.top; b -= block + gap)
        FillSolid(hdc, {fill.left, std::max<LONG>(fill.top, b - block), fill.right, b}, bar);
    } else {
      for (int l = fill.left; l < fill.right; l += block + gap)
        FillSolid(hdc, {l, fill.top, std::min<LONG>(fill.right, l + block), fill.bottom}, bar);
    }
  }

 private:
  void SetRange(int low, int high) {
    m_low = low;
    m_high = high;
    // std::clamp requires ordered bounds, and callers may pass low above high.
    m_pos = std::clamp(m_pos, std::min(low, high), std::max(low, high));
    Redraw();
  }
  int SetPos(int pos) {
    int previous = m_pos;
    m_pos = std::clamp(pos, std::min(m_low, m_high), std::max(m_low, m_high));
    // Setting the same position again causes no repaint.
    if (m_pos != previous) Redraw();
    return previous;
  }

  int m_low = 0, m_high = 100, m_pos = 0, m_step = 10, m_state = PBST_NORMAL;
  bool m_marquee = false;
  COLORREF m_bar = CLR_DEFAULT, m_background = CLR_DEFAULT;
};

}  // namespace

void RegisterProgress() { RegisterControlClass(PROGRESS_CLASSW, &Make<Progress>); }

}  // namespace qmv::platform::comctl
