// The trackbar: a thumb on a channel between a minimum and a maximum, tick
// marks, an optional selection; keyboard, mouse and wheel move it and the
// parent hears WM_HSCROLL/WM_VSCROLL with the TB_ codes. Custom draw reaches
// the ticks, the channel and the thumb, in that order.
#include <algorithm>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"

namespace qmv::platform::comctl {

namespace {

// Keeps position, range and ticks in logical units and works out pixels afresh from the client
// size when they are needed, so a resize leaves no stored geometry to update. Keyboard, wheel and
// mouse input goes through Move, which the parent may refuse and which reports through Scroll;
// TBM_SETPOS and the range messages use SetPos and SetRange and stay silent. Pixel and
// PosFromPixel undo each other apart from rounding, and painting, hit testing and dragging depend
// on their agreeing.
class Trackbar : public Control {
 public:
  Trackbar(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Trackbar") {}

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case TBM_GETPOS:
        return m_pos;
      case TBM_GETRANGEMIN:
        return m_min;
      case TBM_GETRANGEMAX:
        return m_max;
      case TBM_SETPOS:
        SetPos(static_cast<int>(lParam), wParam != 0);
        return 0;
      case TBM_SETPOSNOTIFY:
        SetPos(static_cast<int>(lParam), true);
        // Runs even when SetPos found nothing to change, so the parent hears TB_THUMBPOSITION for
        // a repeated value too.
        Scroll(TB_THUMBPOSITION);
        return 0;
      case TBM_SETRANGE:
        // Both limits share one lParam as 16-bit halves. The cast to short restores the sign: a
        // low word of 0xFFF6 becomes -10 rather than 65526. Wider limits need TBM_SETRANGEMIN and
        // TBM_SETRANGEMAX.
        SetRange(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)), wParam != 0);
        return 0;
      case TBM_SETRANGEMIN:
        SetRange(static_cast<int>(lParam), m_max, wParam != 0);
        return 0;
      case TBM_SETRANGEMAX:
        SetRange(m_min, static_cast<int>(lParam), wParam != 0);
        return 0;
      case TBM_SETTIC:
        if (static_cast<int>(lParam) < m_min || static_cast<int>(lParam) > m_max) return FALSE;
        // Inserting at upper_bound keeps m_ticks sorted. A duplicate is stored as well, and
        // Ticks() drops it when the list is read.
        m_ticks.insert(std::upper_bound(m_ticks.begin(), m_ticks.end(), static_cast<int>(lParam)),
                       static_cast<int>(lParam));
        Redraw();
        return TRUE;
      case TBM_CLEARTICS:
        m_ticks.clear();
        if (wParam) Redraw();
        return 0;
      case TBM_GETTIC: {
        auto ticks = Ticks();
        return wParam < ticks.size() ? ticks[wParam] : -1;
      }
      case TBM_GETPTICS:
        // The caller receives a bare pointer, so the array has to outlive this call; a local
        // vector would be freed on return. The pointer holds until the next TBM_GETPTICS refills
        // m_ticksOut or the control goes away.
        m_ticksOut = Ticks();
        return reinterpret_cast<LRESULT>(m_ticksOut.empty() ? nullptr : m_ticksOut.data());
      case TBM_GETNUMTICS:
        // Ticks() leaves out the marks at the two ends, hence the 2: a range with no inner ticks
        // still reports two.
        return (Style() & TBS_NOTICKS) ? 0 : static_cast<LRESULT>(Ticks().size() + 2);
      case TBM_GETTICPOS: {
        auto ticks = Ticks();
        if (wParam >= ticks.size()) return -1;
        return Pixel(ticks[wParam]);
      }
      case TBM_SETTICFREQ:
        // A step of 0 would keep the loop in Ticks() from ever reaching m_max, so the frequency is
        // held at 1 or more.
        m_freq = std::max(1, static_cast<int>(wParam));
        Redraw();
        return 0;
      case TBM_SETSEL:
        m_selStart = LOWORD(lParam);
        m_selEnd = HIWORD(lParam);
        if (wParam) Redraw();
        return 0;
      case TBM_SETSELSTART:
        m_selStart = static_cast<int>(lParam);
        if (wParam) Redraw();
        return 0;
      case TBM_SETSELEND:
        m_selEnd = static_cast<int>(lParam);
        if (wParam) Redraw();
        return 0;
      case TBM_GETSELSTART:
        return m_selStart;
      case TBM_GETSELEND:
        return m_selEnd;
      case TBM_CLEARSEL:
        // -1 stands for no selection; Paint wants a start of at least 0 and an end beyond it
        // before it fills anything.
        m_selStart = m_selEnd = -1;
        if (wParam) Redraw();
        return 0;
      case TBM_SETPAGESIZE: {
        // Read through PageSize() so that the caller learns the size in effect, which is 20 for
        // the range 0 to 100 while no size has been set.
        int previous = PageSize();
        m_page = static_cast<int>(lParam);
        return previous;
      }
      case TBM_GETPAGESIZE:
        return PageSize();
      case TBM_SETLINESIZE: {
        int previous = m_line;
        m_line = static_cast<int>(lParam);
        return previous;
      }
      case TBM_GETLINESIZE:
        return m_line;
      case TBM_GETTHUMBRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = ThumbRect();
        return 0;
      case TBM_GETCHANNELRECT: {
        // Windows answers a vertical trackbar's channel as if it lay
        // horizontally (x and y exchanged); callers swap it back.
        RECT r = ChannelRect();
        // The braces build a complete RECT from the old fields before the assignment, so no field
        // is overwritten while it is still to be read.
        if (Style() & TBS_VERT) r = {r.top, r.left, r.bottom, r.right};
        if (lParam) *reinterpret_cast<RECT*>(lParam) = r;
        return 0;
      }
      case TBM_SETTHUMBLENGTH:
        if (Style() & TBS_FIXEDLENGTH) m_thumbLength = static_cast<int>(wParam);
        Redraw();
        return 0;
      case TBM_GETTHUMBLENGTH:
        return ThumbLength();
      case TBM_SETTOOLTIPS: {
        HWND previous = m_tooltips;
        m_tooltips = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(previous);
      }
      case TBM_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(m_tooltips);
      case TBM_SETTIPSIDE: {
        int previous = m_tipSide;
        m_tipSide = static_cast<int>(wParam);
        return previous;
      }
      case TBM_SETBUDDY: {
        HWND& slot = wParam ? m_buddyLeft : m_buddyRight;
        HWND previous = slot;
        slot = reinterpret_cast<HWND>(lParam);
        return reinterpret_cast<LRESULT>(previous);
      }
      case TBM_GETBUDDY:
        return reinterpret_cast<LRESULT>(wParam ? m_buddyLeft : m_buddyRight);
      case WM_GETDLGCODE:
        // Without this answer a dialog would take the arrow keys to move the focus between
        // controls, and KeyDown would not see them.
        return DLGC_WANTARROWS;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        Redraw();
        break;
      case WM_KEYDOWN:
        return KeyDown(static_cast<UINT>(wParam));
      case WM_KEYUP:
        // These are the keys KeyDown acts on. Keep both lists the same, or a key would move the
        // thumb without the closing TB_ENDTRACK.
        switch (wParam) {
          case VK_LEFT:
          case VK_RIGHT:
          case VK_UP:
          case VK_DOWN:
          case VK_PRIOR:
          case VK_NEXT:
          case VK_HOME:
          case VK_END:
            Scroll(TB_ENDTRACK);
            return 0;
        }
        break;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        return ButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      case WM_MOUSEMOVE:
        if (m_dragging) Drag(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
      case WM_LBUTTONUP:
        if (m_dragging || m_paging) {
          // ReleaseCapture sends WM_CAPTURECHANGED before it returns, and that case clears both
          // flags. The copy remembers whether this was a drag, which decides if TB_THUMBPOSITION
          // goes out ahead of TB_ENDTRACK.
          bool dragged = m_dragging;
          m_dragging = m_paging = false;
          if (GetCapture() == m_hwnd) ReleaseCapture();
          if (dragged) Scroll(TB_THUMBPOSITION);
          Scroll(TB_ENDTRACK);
          Redraw();
        }
        return 0;
      case WM_CAPTURECHANGED:
        m_dragging = m_paging = false;
        return 0;
      case WM_MOUSEWHEEL: {
        // Whole notches: a delta of 240 gives 2 and -120 gives -1. Turning the wheel away from the
        // user lowers the position. The parent hears one line code per notch and a single
        // TB_ENDTRACK after the last.
        int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        for (int i = 0; i < std::abs(notches); ++i)
          Move(notches > 0 ? m_pos - m_line : m_pos + m_line, notches > 0 ? TB_LINEUP : TB_LINEDOWN);
        if (notches) Scroll(TB_ENDTRACK);
        return 0;
      }
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    // Background: the parent's static-control brush, or what lies beneath.
    if (Style() & TBS_TRANSPARENTBKGND) {
      DrawThemeParentBackground(m_hwnd, hdc, &client);
    } else {
      auto brush = reinterpret_cast<HBRUSH>(
          SendMessageW(Parent(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(m_hwnd)));
      // A parent that answers with no brush gets the dialog face colour, so the old thumb and
      // ticks are still wiped out.
      FillRect(hdc, &client, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
    }
    NMCUSTOMDRAW cd{};
    UINT state = (GetFocus() == m_hwnd ? CDIS_FOCUS : 0) | (IsWindowEnabled(m_hwnd) ? 0 : CDIS_DISABLED);
    LRESULT pre = CustomDraw(cd, CDDS_PREPAINT, hdc, client, 0, state);
    if (pre & CDRF_SKIPDEFAULT) return;
    // The parts are announced to the parent just when its CDDS_PREPAINT answer asked for that;
    // otherwise they are drawn with no message sent.
    bool items = (pre & CDRF_NOTIFYITEMDRAW) != 0;
    // Runs one part through its custom draw steps: ask, draw unless told to skip, then report
    // afterwards if asked to. Skipping the drawing does not cancel the CDDS_ITEMPOSTPAINT message.
    auto item = [&](DWORD_PTR spec, const RECT& rect, auto&& draw) {
      LRESULT answer = items ? CustomDraw(cd, CDDS_ITEMPREPAINT, hdc, rect, spec, state) : CDRF_DODEFAULT;
      if (!(answer & CDRF_SKIPDEFAULT)) draw();
      if (answer & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd, CDDS_ITEMPOSTPAINT, hdc, rect, spec, state);
    };
    bool vertical = (Style() & TBS_VERT) != 0;
    if (!(Style() & TBS_NOTICKS)) item(TBCD_TICS, client, [&] { DrawTicks(hdc); });
    RECT channel = ChannelRect();
    item(TBCD_CHANNEL, channel, [&] {
      if (Theme())
        DrawThemeBackground(Theme(), hdc, vertical ? TKP_TRACKVERT : TKP_TRACK, TRS_NORMAL, &channel, nullptr);
      else {
        RECT edge = channel;
        DrawEdge(hdc, &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        FillSolid(hdc, edge, GetSysColor(COLOR_WINDOW));
      }
      if ((Style() & TBS_ENABLESELRANGE) && m_selStart >= 0 && m_selEnd > m_selStart) {
        RECT sel = channel;
        if (vertical) {
          // Pixel gives the thumb's leading edge, so half a thumb width is added to reach its
          // centre. DrawTicks shifts its marks the same way, which keeps the selection's ends
          // level with the ticks.
          sel.top = Pixel(m_selStart) + ThumbWidth() / 2;
          sel.bottom = Pixel(m_selEnd) + ThumbWidth() / 2;
          InflateRect(&sel, -Scale(1), 0);
        } else {
          sel.left = Pixel(m_selStart) + ThumbWidth() / 2;
          sel.right = Pixel(m_selEnd) + ThumbWidth() / 2;
          InflateRect(&sel, 0, -Scale(1));
        }
        FillSolid(hdc, sel, GetSysColor(COLOR_HIGHLIGHT));
      }
    });
    // Follows the steps of the item lambda, but with a state of its own: the thumb carries
    // CDIS_SELECTED during a drag, and the lambda would pass the state shared by the other parts.
    if (!(Style() & TBS_NOTHUMB)) {
      RECT thumb = ThumbRect();
      UINT thumbState = state | (m_dragging ? CDIS_SELECTED : 0);
      LRESULT answer = items ? CustomDraw(cd, CDDS_ITEMPREPAINT, hdc, thumb, TBCD_THUMB, thumbState) : CDRF_DODEFAULT;
      if (!(answer & CDRF_SKIPDEFAULT)) DrawThumb(hdc, thumb);
      if (answer & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd, CDDS_ITEMPOSTPAINT, hdc, thumb, TBCD_THUMB, thumbState);
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd, CDDS_POSTPAINT, hdc, client, 0, state);
  }

 private:
  // Fits the wanted length into the control's thickness. Where Scale returns its argument
  // unchanged, the default 20 stays 20 in a control 30 thick, becomes 12 at 16 thick, and stops at
  // 6 at 8 thick.
  int ThumbLength() const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    int across = (Style() & TBS_VERT) ? client.right - client.left : client.bottom - client.top;
    int length = m_thumbLength > 0 ? m_thumbLength : Scale(20);
    return std::max(Scale(6), std::min(length, across - Scale(4)));
  }
  int ThumbWidth() const { return ThumbLength() / 2 + 1; }
  int TickSpace() const { return Scale(5); }
  // A negative m_page selects the default, a fifth of the range but at least 1: 100 units give 20,
  // 3 units give 1. A page size of 0 set by the caller is kept.
  int PageSize() const { return m_page >= 0 ? m_page : std::max(1, (m_max - m_min) / 5); }

  // Where the thumb starts across the axis: ticks on the far side by default.
  int ThumbAcross() const {
    DWORD style = Style();
    bool ticksNear = (style & TBS_TOP) && !(style & TBS_BOTH);
    int offset = Scale(2);
    // Ticks on the near side lie between the control's edge and the thumb, so the thumb moves over
    // to leave them room. DrawTicks counts back from this offset.
    if (!(style & TBS_NOTICKS) && ((style & TBS_BOTH) || ticksNear)) offset += TickSpace();
    return offset;
  }

  RECT ChannelRect() const {
    RECT client;
    GetClientRect(m_hwnd, &client);
    // Centres the channel, four units thick, on the thumb. With unscaled sizes, a thumb from 2 to
    // 22 has its middle at 12 and the channel runs from 10 to 14.
    int across = ThumbAcross() + ThumbLength() / 2 - Scale(2);
    int inset = Scale(8);
    if (Style() & TBS_VERT) return {across, client.top + inset, across + Scale(4), client.bottom - inset};
    return {client.left + inset, across, client.right - inset, across + Scale(4)};
  }

  // The thumb's leading edge for a position.
  int Pixel(int pos) const {
    RECT channel = ChannelRect();
    bool vertical = (Style() & TBS_VERT) != 0;
    int start = vertical ? channel.top : channel.left;
    // The thumb's own width is taken off, so at the maximum its trailing edge meets the channel's
    // end instead of passing it.
    int span = (vertical ? channel.bottom - channel.top : channel.right - channel.left) - ThumbWidth();
    if (m_max <= m_min || span <= 0) return start;
    // Adding half the range rounds to the nearest pixel, and the product is formed in 64 bits
    // because a wide range times the span can exceed an int. For a channel from 8 to 208 and a
    // thumb 11 wide the span is 189; position 50 of 0 to 100 gives 95, so the edge is at 103.
    return start +
           static_cast<int>((static_cast<long long>(pos - m_min) * span + (m_max - m_min) / 2) / (m_max - m_min));
  }

  int PosFromPixel(int pixel) const {
    RECT channel = ChannelRect();
    bool vertical = (Style() & TBS_VERT) != 0;
    int start = vertical ? channel.top : channel.left;
    int span = (vertical ? channel.bottom - channel.top : channel.right - channel.left) - ThumbWidth();
    if (span <= 0) return m_min;
    // The reverse of Pixel with the same span. In that example pixel 103 gives (95 * 100 + 94) /
    // 189, which is 50 again. The pointer may be far outside the channel during a drag, so the
    // result is clamped afterwards.
    long long pos = m_min + (static_cast<long long>(pixel - start) * (m_max - m_min) + span / 2) / span;
    return static_cast<int>(std::clamp<long long>(pos, m_min, m_max));
  }

  RECT ThumbRect() const {
    int lead = Pixel(m_pos), across = ThumbAcross();
    if (Style() & TBS_VERT) return {across, lead, across + ThumbLength(), lead + ThumbWidth()};
    return {lead, across, lead + ThumbWidth(), across + ThumbLength()};
  }

  std::vector<int> Ticks() const {
    std::vector<int> ticks = m_ticks;
    if (Style() & TBS_AUTOTICKS)
      for (int t = m_min + m_freq; t < m_max; t += m_freq) ticks.push_back(t);
    // unique removes neighbours alone, so the stored and automatic ticks must be sorted together
    // first. With range 0 to 10, frequency 5 and stored ticks 5 and 10, the merged list ends up as
    // just 5.
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    // Also hides stored ticks that a later range change left outside. They stay in m_ticks and
    // show again if the range grows back over them.
    std::erase_if(ticks, [this](int t) { return t <= m_min || t >= m_max; });
    return ticks;
  }

  void DrawTicks(HDC hdc) const {
    std::vector<int> all = Ticks();
    // The ends go in first and last, which lets the loop recognise them by index and draw them
    // longer than the inner marks.
    all.insert(all.begin(), m_min);
    all.push_back(m_max);
    DWORD style = Style();
    bool vertical = (style & TBS_VERT) != 0;
    bool nearSide = (style & TBS_TOP) || (style & TBS_BOTH);
    bool farSide = !(style & TBS_TOP) || (style & TBS_BOTH);
    COLORREF colour = GetSysColor(COLOR_BTNTEXT);
    if (Theme()) GetThemeColor(Theme(), TKP_TICS, TSS_NORMAL, TMT_FILLCOLOR, &colour);
    int across = ThumbAcross();
    for (size_t i = 0; i < all.size(); ++i) {
      int at = Pixel(all[i]) + ThumbWidth() / 2;
      int length = (i == 0 || i + 1 == all.size()) ? Scale(4) : Scale(3);
      auto mark = [&](int from) {
        RECT r = vertical ? RECT{from, at, from + length, at + 1} : RECT{at, from, at + 1, from + length};
        FillSolid(hdc, r, colour);
      };
      // Near marks are placed by their inner end, so long and short ones stop at the same distance
      // from the thumb and grow outwards.
      if (nearSide) mark(across - Scale(2) - length);
      if (farSide) mark(across + ThumbLength() + Scale(2));
    }
  }

  void DrawThumb(HDC hdc, const RECT& thumb) const {
    DWORD style = Style();
    bool vertical = (style & TBS_VERT) != 0;
    int part;
    // The plain thumb serves for ticks on both sides or none; otherwise the part chosen points
    // towards the side that has the ticks.
    if ((style & TBS_BOTH) || (style & TBS_NOTICKS))
      part = vertical ? TKP_THUMBVERT : TKP_THUMB;
    else if (style & TBS_TOP)
      part = vertical ? TKP_THUMBLEFT : TKP_THUMBTOP;
    else
      part = vertical ? TKP_THUMBRIGHT : TKP_THUMBBOTTOM;
    int state = !IsWindowEnabled(m_hwnd) ? TUS_DISABLED
                : m_dragging             ? TUS_PRESSED
                : GetFocus() == m_hwnd   ? TUS_FOCUSED
                                         : TUS_NORMAL;
    if (Theme()) {
      DrawThemeBackground(Theme(), hdc, part, state, &thumb, nullptr);
      return;
    }
    RECT r = thumb;
    FillSolid(hdc, r, GetSysColor(COLOR_3DFACE));
    DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT);
  }

  void SetRange(int low, int high, bool redraw) {
    m_min = low;
    m_max = high;
    // A maximum below the minimum is raised to it: 50 and 20 become 50 and 50. This has to come
    // before the clamp, which requires ordered bounds. Setting a new minimum above the old maximum
    // therefore moves both.
    if (m_max < m_min) m_max = m_min;
    m_pos = std::clamp(m_pos, m_min, m_max);
    if (redraw) Redraw();
  }

  void SetPos(int pos, bool redraw) {
    int clamped = std::clamp(pos, m_min, m_max);
    if (clamped == m_pos) return;
    m_pos = clamped;
    if (redraw) Redraw();
  }

  void Scroll(int code) const {
    // The position travels in the high word, so it is cut to 16 bits. For other codes it is 0, and
    // the parent has to ask with TBM_GETPOS.
    int pos = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? m_pos : 0;
    UINT msg = (Style() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(Parent(), msg, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(m_hwnd));
  }

  // Moves to `pos` (clamped) and tells the parent with `code`, unless the
  // parent refuses the move first (TBS_NOTIFYBEFOREMOVE).
  void Move(int pos, int code) {
    // Clamped before the parent is asked, so it sees the position that would really result.
    pos = std::clamp(pos, m_min, m_max);
    if (Style() & TBS_NOTIFYBEFOREMOVE) {
      NMTRBTHUMBPOSCHANGING change{};
      change.dwPos = static_cast<DWORD>(pos);
      change.nReason = code;
      if (Notify(TRBN_THUMBPOSCHANGING, &change.hdr)) return;
    }
    if (pos != m_pos) {
      // Stored before Scroll, since Scroll reads m_pos and the parent may query the position while
      // handling the message. Scroll follows even if nothing moved, as with the right arrow at the
      // maximum.
      m_pos = pos;
      Redraw();
    }
    Scroll(code);
  }

  LRESULT KeyDown(UINT key) {
    bool downIsLeft = (Style() & TBS_DOWNISLEFT) != 0;
    switch (key) {
      case VK_LEFT:
        Move(m_pos - m_line, TB_LINEUP);
        return 0;
      case VK_RIGHT:
        Move(m_pos + m_line, TB_LINEDOWN);
        return 0;
      case VK_UP:
        if (downIsLeft)
          Move(m_pos + m_line, TB_LINEDOWN);
        else
          Move(m_pos - m_line, TB_LINEUP);
        return 0;
      case VK_DOWN:
        if (downIsLeft)
          Move(m_pos - m_line, TB_LINEUP);
        else
          Move(m_pos + m_line, TB_LINEDOWN);
        return 0;
      case VK_PRIOR:
        Move(m_pos - PageSize(), TB_PAGEUP);
        return 0;
      case VK_NEXT:
        Move(m_pos + PageSize(), TB_PAGEDOWN);
        return 0;
      case VK_HOME:
        Move(m_min, TB_TOP);
        return 0;
      case VK_END:
        Move(m_max, TB_BOTTOM);
        return 0;
    }
    return DefWindowProcW(m_hwnd, WM_KEYDOWN, key, 0);
  }

  LRESULT ButtonDown(int x, int y) {
    SetFocus(m_hwnd);
    RECT thumb = ThumbRect();
    POINT pt{x, y};
    bool vertical = (Style() & TBS_VERT) != 0;
    // Capture brings the button release here even when the pointer has left the control, so the
    // drag or page press can be closed.
    SetCapture(m_hwnd);
    if (PtInRect(&thumb, pt)) {
      m_dragging = true;
      // Remembers where the thumb was gripped so that it does not jump to the pointer. A press at
      // 108 on a thumb at 103 stores 5, and moving to 118 puts the edge at 113.
      m_grab = vertical ? y - thumb.top : x - thumb.left;
      Redraw();
      return 0;
    }
    m_paging = true;
    int at = vertical ? y : x;
    int lead = vertical ? thumb.top : thumb.left;
    if (at < lead)
      Move(m_pos - PageSize(), TB_PAGEUP);
    else
      Move(m_pos + PageSize(), TB_PAGEDOWN);
    return 0;
  }

  void Drag(int x, int y) {
    int lead = ((Style() & TBS_VERT) ? y : x) - m_grab;
    int pos = PosFromPixel(lead);
    // Pointer moves that stay within one position send nothing, so the parent hears TB_THUMBTRACK
    // once per change.
    if (pos != m_pos) Move(pos, TB_THUMBTRACK);
  }

  // m_page at -1 and m_thumbLength at 0 mean that nothing was set; PageSize and ThumbLength then
  // supply the default.
  int m_min = 0, m_max = 100, m_pos = 0, m_line = 1, m_page = -1, m_freq = 1;
  int m_selStart = -1, m_selEnd = -1, m_thumbLength = 0, m_tipSide = 0, m_grab = 0;
  bool m_dragging = false, m_paging = false;
  std::vector<int> m_ticks;
  std::vector<int> m_ticksOut;
  HWND m_tooltips = nullptr, m_buddyLeft = nullptr, m_buddyRight = nullptr;
};

}  // namespace

void RegisterTrackbar() { RegisterControlClass(TRACKBAR_CLASSW, &Make<Trackbar>); }

}  // namespace qmv::platform::comctl
