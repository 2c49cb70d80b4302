// Tooltips: tools are rectangles of a window or whole windows. Mouse
// messages reach the tooltip relayed (TTM_RELAYEVENT) or through a subclass
// of the tool's window (TTF_SUBCLASS); after the initial delay the tip shows
// below the pointer, with its text asked from the tool's window when it is a
// callback (TTN_GETDISPINFO), and pops after the auto-pop delay or when the
// pointer leaves the tool. Tracking tools (TTF_TRACK) show where they are told.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"
#include "platform/resources/resourceapi.h"

namespace qmv::platform::comctl {

namespace {

// SetTimer with an id already running on the window replaces that timer, so arming either one
// again restarts its delay.
constexpr UINT_PTR kInitialTimer = 1, kAutoPopTimer = 2;

// The pair of hwnd and id identifies a tool. With TTF_IDISHWND the id is itself a window handle
// and rect is not used to find the tool.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE instance = nullptr;
  std::wstring text;
  bool callback = false;
  LPARAM param = 0;
};

// Mouse finds the tool under the pointer and either shows it at once or stores it in m_pending and
// arms the initial timer; the timer makes it m_current and calls Show, which measures, places and
// starts the auto-pop timer, and Hide stops both timers. m_current and m_pending are indices into
// m_tools, -1 for none, and m_current keeps its value after Hide.
class Tooltip : public Control {
 public:
  // WS_EX_TOOLWINDOW keeps the tip out of the taskbar and the Alt+Tab list.
  Tooltip(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Tooltip") {
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  }
  // The subclass holds a raw pointer to this object, so it has to be gone before the object is.
  ~Tooltip() override {
    for (const auto& tool : m_tools)
      if (tool.flags & TTF_SUBCLASS) RemoveWindowSubclass(Watched(tool), &Relay, reinterpret_cast<UINT_PTR>(this));
  }

  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    auto* info = reinterpret_cast<TTTOOLINFOW*>(lParam);
    switch (msg) {
      case TTM_ADDTOOLW:
        return Add(info);
      case TTM_DELTOOLW: {
        Tool* tool = Find(info);
        if (!tool) return 0;
        // Has to come before the erase, because Hide reads the current tool to send TTN_POP.
        if (m_current == tool - m_tools.data()) Hide();
        if (tool->flags & TTF_SUBCLASS) RemoveWindowSubclass(Watched(*tool), &Relay, reinterpret_cast<UINT_PTR>(this));
        m_tools.erase(m_tools.begin() + (tool - m_tools.data()));
        m_current = -1;
        return 0;
      }
      case TTM_NEWTOOLRECTW:
        if (Tool* tool = Find(info)) tool->rect = info->rect;
        return 0;
      case TTM_GETTOOLINFOW: {
        Tool* tool = Find(info);
        if (!tool) return FALSE;
        Fill(*tool, *info);
        return TRUE;
      }
      case TTM_SETTOOLINFOW:
        if (Tool* tool = Find(info)) Store(*tool, *info);
        return 0;
      case TTM_UPDATETIPTEXTW:
        if (Tool* tool = Find(info)) {
          SetText(*tool, info->lpszText, info->hinst);
          // The text is copied at this point, so a tip on screen must be measured and placed again
          // to fit it.
          if (m_current == tool - m_tools.data() && IsWindowVisible(m_hwnd)) Show(true);
        }
        return 0;
      case TTM_GETTEXTW: {
        Tool* tool = Find(info);
        if (!tool || !info->lpszText) return 0;
        std::wstring text = TextOf(*tool);
        // A zero wParam is taken as a buffer of 80 characters. A text of 100 characters then gives
        // n = 79, with the last place kept for the terminator.
        size_t room = wParam ? wParam : 80;
        size_t n = std::min(text.size(), room - 1);
        text.copy(info->lpszText, n);
        info->lpszText[n] = 0;
        return static_cast<LRESULT>(n);
      }
      case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(m_tools.size());
      case TTM_ENUMTOOLSW:
        if (wParam >= m_tools.size() || !info) return FALSE;
        Fill(m_tools[wParam], *info);
        return TRUE;
      case TTM_GETCURRENTTOOLW:
        // m_current outlives the tip on screen, so visibility is tested too.
        if (m_current < 0 || !IsWindowVisible(m_hwnd)) return FALSE;
        if (info) Fill(m_tools[static_cast<size_t>(m_current)], *info);
        return TRUE;
      case TTM_HITTESTW: {
        auto* hit = reinterpret_cast<TTHITTESTINFOW*>(lParam);
        if (!hit) return FALSE;
        // The point comes in client coordinates of hit->hwnd, while ToolAt wants screen
        // coordinates.
        POINT screen = hit->pt;
        ClientToScreen(hit->hwnd, &screen);
        int index = ToolAt(screen);
        if (index < 0) return FALSE;
        Fill(m_tools[static_cast<size_t>(index)], hit->ti);
        return TRUE;
      }
      case TTM_RELAYEVENT: {
        auto* relayed = reinterpret_cast<const MSG*>(lParam);
        if (relayed) Mouse(relayed->hwnd, relayed->message, relayed->lParam);
        return 0;
      }
      case TTM_ACTIVATE:
        m_active = wParam != 0;
        if (!m_active) Hide();
        return 0;
      case TTM_SETDELAYTIME: {
        // The low word is read as signed, so -1 arrives as a negative value and can stand for the
        // default. A value of 500 with TTDT_AUTOMATIC gives 500 initial, 5000 auto-pop and 100
        // reshow.
        int value = static_cast<short>(LOWORD(lParam));
        switch (wParam) {
          case TTDT_AUTOMATIC:
            // The other two follow the initial delay in fixed proportions;
            // a negative value goes back to the defaults.
            m_initial = value < 0 ? -1 : value;
            m_autoPop = value < 0 ? -1 : value * 10;
            m_reshow = value < 0 ? -1 : value / 5;
            break;
          case TTDT_INITIAL:
            m_initial = value;
            break;
          case TTDT_AUTOPOP:
            m_autoPop = value;
            break;
          case TTDT_RESHOW:
            m_reshow = value;
            break;
        }
        return 0;
      }
      case TTM_GETDELAYTIME:
        switch (wParam) {
          case TTDT_INITIAL:
            return Initial();
          case TTDT_AUTOPOP:
            return AutoPop();
          case TTDT_RESHOW:
            return Reshow();
        }
        return 0;
      case TTM_SETMAXTIPWIDTH: {
        int previous = m_maxWidth;
        m_maxWidth = static_cast<int>(lParam);
        return previous;
      }
      case TTM_GETMAXTIPWIDTH:
        return m_maxWidth;
      case TTM_SETTIPBKCOLOR:
        m_background = static_cast<COLORREF>(wParam);
        Redraw();
        return 0;
      case TTM_SETTIPTEXTCOLOR:
        m_textColor = static_cast<COLORREF>(wParam);
        Redraw();
        return 0;
      case TTM_GETTIPBKCOLOR:
        return m_background == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : m_background;
      case TTM_GETTIPTEXTCOLOR:
        return m_textColor == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : m_textColor;
      case TTM_SETMARGIN:
        if (lParam) m_margin = *reinterpret_cast<const RECT*>(lParam);
        return 0;
      case TTM_GETMARGIN:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = m_margin;
        return 0;
      case TTM_SETTITLEW:
        m_title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        m_titleIcon = static_cast<int>(wParam);
        return TRUE;
      case TTM_GETTITLE: {
        auto* title = reinterpret_cast<TTGETTITLE*>(lParam);
        // Turning down a zero cch keeps cch - 1 from wrapping to a huge length.
        if (!title || !title->pszTitle || !title->cch) return 0;
        size_t n = std::min(m_title.size(), static_cast<size_t>(title->cch - 1));
        m_title.copy(title->pszTitle, n);
        title->pszTitle[n] = 0;
        title->uTitleBitmap = static_cast<UINT>(m_titleIcon);
        return 0;
      }
      case TTM_POP:
        Hide();
        return 0;
      case TTM_POPUP: {
        POINT pt;
        GetCursorPos(&pt);
        int index = ToolAt(pt);
        // With no tool under the pointer the last current one is shown again, which works because
        // Hide leaves m_current alone.
        if (index < 0) index = m_current;
        if (index >= 0) {
          m_current = index;
          Show(false);
        }
        return 0;
      }
      case TTM_UPDATE:
        if (IsWindowVisible(m_hwnd)) Show(true);
        return 0;
      case TTM_TRACKACTIVATE: {
        Tool* tool = Find(info);
        // Ending tracking needs no valid tool, so this is handled before the tool is checked.
        if (!wParam) {
          if (m_tracking) Hide();
          m_tracking = false;
          return 0;
        }
        if (!tool || !(tool->flags & TTF_TRACK)) return 0;
        m_current = static_cast<int>(tool - m_tools.data());
        // Set before Show, which reads it to take the position from m_trackAt and to leave the
        // auto-pop timer off.
        m_tracking = true;
        Show(false);
        return 0;
      }
      case TTM_TRACKPOSITION:
        // Kept even while nothing is tracked, so the position may be sent before tracking starts.
        // The signed macros keep coordinates left of or above the primary monitor negative.
        m_trackAt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (m_tracking && IsWindowVisible(m_hwnd)) Show(true);
        return 0;
      case TTM_GETBUBBLESIZE: {
        Tool* tool = Find(info);
        if (!tool) return 0;
        SIZE size = Measure(TextOf(*tool));
        return MAKELONG(size.cx, size.cy);
      }
      case TTM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return FALSE;
        RECT pad = Padding();
        // A nonzero wParam grows a text rectangle to the tip's rectangle, zero shrinks it the
        // other way. With padding 4, 2, 4, 3 the text {10, 10, 110, 30} becomes {6, 8, 114, 33}.
        if (wParam) {
          r->left -= pad.left;
          r->top -= pad.top;
          r->right += pad.right;
          r->bottom += pad.bottom;
        } else {
          r->left += pad.left;
          r->top += pad.top;
          r->right -= pad.right;
          r->bottom -= pad.bottom;
        }
        return TRUE;
      }
      case TTM_WINDOWFROMPOINT: {
        const auto* pt = reinterpret_cast<const POINT*>(lParam);
        return pt ? reinterpret_cast<LRESULT>(WindowFromPoint(*pt)) : 0;
      }
      case WM_TIMER:
        if (wParam == kInitialTimer) {
          // Window timers repeat, so the initial one is stopped by hand to fire just once.
          KillTimer(m_hwnd, kInitialTimer);
          if (m_pending >= 0) {
            m_current = m_pending;
            Show(false);
          }
          return 0;
        }
        if (wParam == kAutoPopTimer) {
          Hide();
          return 0;
        }
        break;
      case WM_NCHITTEST:
        // HTTRANSPARENT lets the window below, if it belongs to the same thread, get the mouse as
        // though the tip were not there.
        if (m_current >= 0 && (m_tools[static_cast<size_t>(m_current)].flags & TTF_TRANSPARENT)) return HTTRANSPARENT;
        break;
      case WM_MOUSEACTIVATE:
        // A click on the tip must not take activation from the window being worked in.
        return MA_NOACTIVATE;
      case WM_DPICHANGED:
        // The tip sizes itself from its text in the new DPI's font.
        if (IsWindowVisible(m_hwnd)) Show(true);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        Hide();
        return 0;
      case WM_GETTEXT:
      case WM_GETTEXTLENGTH:
        break;
    }
    return Control::Proc(msg, wParam, lParam);
  }

  // Mouse only looks at the message; it goes on to the tool's window in every case.
  static LRESULT CALLBACK Relay(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref) {
    reinterpret_cast<Tooltip*>(ref)->Mouse(hwnd, msg, lParam);
    return DefSubclassProc(hwnd, msg, wParam, lParam);
  }

 protected:
  // Draws m_shown, the text Show last fetched and measured, so repainting asks the tool's window
  // for no text and cannot differ from the measured size by a new answer.
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    if (m_current < 0) return;
    const Tool& tool = m_tools[static_cast<size_t>(m_current)];
    NMTTCUSTOMDRAW cd{};
    // The flags go out with the prepaint notification and are read back for the final DrawTextW,
    // so the tool's window can change how the text is drawn.
    cd.uDrawFlags = TextFormat();
    LRESULT pre = SendCustomDraw(tool, cd, CDDS_PREPAINT, hdc, client);
    if (!(pre & CDRF_SKIPDEFAULT)) {
      // A background colour set by the program turns the themed look off, because the theme's
      // picture would cover it.
      bool styled = Theme() && m_background == CLR_DEFAULT;
      int part = (Style() & TTS_BALLOON) ? TTP_BALLOON : TTP_STANDARD;
      if (styled) {
        DrawThemeBackground(Theme(), hdc, part, TTSS_NORMAL, &client, nullptr);
      } else {
        FillSolid(hdc, client, m_background == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : m_background);
        FrameRect(hdc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
      }
      RECT text = client;
      RECT pad = Padding();
      text.left += pad.left;
      text.top += pad.top;
      text.right -= pad.right;
      text.bottom -= pad.bottom;
      SetBkMode(hdc, TRANSPARENT);
      // A colour set by the program comes first, then the theme's, then the system's.
      COLORREF colour = m_textColor != CLR_DEFAULT ? m_textColor
                        : styled ? [&] { COLORREF c = 0; GetThemeColor(Theme(), part, TTSS_NORMAL, TMT_TEXTCOLOR, &c); return c; }()
                                 : GetSysColor(COLOR_INFOTEXT);
      SetTextColor(hdc, colour);
      if (!m_title.empty()) {
        LOGFONTW bold{};
        GetObjectW(Font(), sizeof(bold), &bold);
        bold.lfWeight = FW_BOLD;
        HFONT font = CreateFontIndirectW(&bold);
        HGDIOBJ old = SelectObject(hdc, font);
        RECT title = text;
        int height = DrawTextW(hdc, m_title.c_str(), -1, &title, DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(hdc, old);
        DeleteObject(font);
        // The text starts below the title with the same gap that Measure adds to the height.
        text.top += height + Scale(4);
      }
      DrawTextW(hdc, m_shown.c_str(), -1, &text, cd.uDrawFlags);
    }
    // Sent only if the prepaint answer asked for it, even when that answer also skipped the
    // default drawing.
    if (pre & CDRF_NOTIFYPOSTPAINT) SendCustomDraw(tool, cd, CDDS_POSTPAINT, hdc, client);
  }

 private:
  // The window whose mouse messages matter: the tool itself when its id is a handle, otherwise the
  // window that contains its rectangle.
  HWND Watched(const Tool& tool) const {
    return (tool.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.id) : tool.hwnd;
  }
  // A negative member means the delay is not set. With a double-click time of 500 the three
  // defaults are 500, 5000 and 100 milliseconds.
  int Initial() const { return m_initial >= 0 ? m_initial : static_cast<int>(GetDoubleClickTime()); }
  // Each delay set alone leaves the others at their defaults, which follow
  // the double-click time, not the initial delay.
  int AutoPop() const { return m_autoPop >= 0 ? m_autoPop : static_cast<int>(GetDoubleClickTime()) * 10; }
  int Reshow() const { return m_reshow >= 0 ? m_reshow : static_cast<int>(GetDoubleClickTime()) / 5; }

  UINT TextFormat() const {
    // Without TTS_NOPREFIX ampersands are taken out, as in a menu's text.
    UINT format = (Style() & TTS_NOPREFIX) ? DT_NOPREFIX : DT_HIDEPREFIX;
    // Any width of zero or more turns on wrapping; the initial -1 keeps the text on one line.
    // Measure and Paint both start from these flags, so lines break in the same places.
    if (m_maxWidth >= 0)
      format |= DT_WORDBREAK | DT_EXPANDTABS;
    else
      format |= DT_SINGLELINE;
    return format;
  }

  // Measure, Paint and TTM_ADJUSTRECT share this padding, which keeps size and drawing in step.
  // The margins are added as given, without Scale.
  RECT Padding() const {
    RECT pad{Scale(4), Scale(2), Scale(4), Scale(3)};
    if (Style() & TTS_BALLOON) pad = {Scale(8), Scale(8), Scale(8), Scale(8)};
    pad.left += m_margin.left;
    pad.top += m_margin.top;
    pad.right += m_margin.right;
    pad.bottom += m_margin.bottom;
    return pad;
  }

  LRESULT SendCustomDraw(const Tool& tool, NMTTCUSTOMDRAW& cd, DWORD stage, HDC hdc, const RECT& rect) const {
    cd.nmcd.hdr = {m_hwnd, tool.id, NM_CUSTOMDRAW};
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = hdc;
    cd.nmcd.rc = rect;
    cd.nmcd.dwItemSpec = tool.id;
    cd.nmcd.lItemlParam = tool.param;
    return SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&cd));
  }

  // The size test accepts callers built with the oldest structure. The pointer returned points
  // into m_tools and is good only until a tool is added or deleted.
  Tool* Find(const TTTOOLINFOW* info) {
    if (!info || info->cbSize < TTTOOLINFOW_V1_SIZE) return nullptr;
    for (auto& tool : m_tools)
      if (tool.hwnd == info->hwnd && tool.id == info->uId) return &tool;
    return nullptr;
  }

  void SetText(Tool& tool, LPWSTR text, HINSTANCE instance) {
    // Compared before anything reads the text, because LPSTR_TEXTCALLBACKW is a marker and not an
    // address.
    tool.callback = text == LPSTR_TEXTCALLBACKW;
    tool.instance = instance;
    tool.text.clear();
    if (tool.callback || !text) return;
    if (IS_INTRESOURCE(text)) {
      // If the resource cannot be loaded the zeroed buffer leaves the tool with empty text.
      wchar_t buffer[1024] = {};
      LoadStringW(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), buffer, 1024);
      tool.text = buffer;
    } else {
      tool.text = text;
    }
  }

  // Leaves hwnd and id alone, since they are the key Find goes by. lParam is read only from a
  // structure large enough to have it.
  void Store(Tool& tool, const TTTOOLINFOW& info) {
    tool.flags = info.uFlags;
    tool.rect = info.rect;
    SetText(tool, info.lpszText, info.hinst);
    if (info.cbSize >= TTTOOLINFOW_V2_SIZE) tool.param = info.lParam;
  }

  // The mirror of Store. A null lpszText is left null, so a caller who wants only the other fields
  // need not bring a buffer.
  void Fill(const Tool& tool, TTTOOLINFOW& info) const {
    info.uFlags = tool.flags;
    info.hwnd = tool.hwnd;
    info.uId = tool.id;
    info.rect = tool.rect;
    info.hinst = tool.instance;
    if (tool.callback)
      info.lpszText = LPSTR_TEXTCALLBACKW;
    else if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(info.lpszText)) {
      // Windows copies the text into the caller's buffer, which must hold 80 characters.
      size_t n = std::min<size_t>(tool.text.size(), 79);
      tool.text.copy(info.lpszText, n);
      info.lpszText[n] = 0;
    }
    if (info.cbSize >= TTTOOLINFOW_V2_SIZE) info.lParam = tool.param;
  }

  LRESULT Add(const TTTOOLINFOW* info) {
    // A second tool with the same window and id is refused, which keeps Find unambiguous.
    if (!info || info->cbSize < TTTOOLINFOW_V1_SIZE || Find(info)) return FALSE;
    Tool tool;
    tool.hwnd = info->hwnd;
    tool.id = info->uId;
    Store(tool, *info);
    // Tools that watch the same window share one subclass, as procedure and id are equal, so a
    // mouse message there reaches Mouse once and not once for each tool.
    if (tool.flags & TTF_SUBCLASS)
      SetWindowSubclass(Watched(tool), &Relay, reinterpret_cast<UINT_PTR>(this), reinterpret_cast<DWORD_PTR>(this));
    m_tools.push_back(tool);
    return TRUE;
  }

  // The text shown for a tool: its own, or the one its window gives now.
  std::wstring TextOf(Tool& tool) {
    if (!tool.callback) return tool.text;
    NMTTDISPINFOW info{};
    info.hdr = {m_hwnd, tool.id, TTN_GETDISPINFOW};
    info.uFlags = tool.flags;
    info.lParam = tool.param;
    info.hinst = nullptr;
    SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
    std::wstring text;
    // The answer may be a resource id, a pointer or text in szText, tried in that order. A null
    // pointer also counts as IS_INTRESOURCE, so it is tested first and leads to szText.
    if (info.lpszText && IS_INTRESOURCE(info.lpszText)) {
      wchar_t buffer[1024] = {};
      LoadStringW(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)), buffer, 1024);
      text = buffer;
    } else if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACKW) {
      text = info.lpszText;
    } else {
      // Ends the text even if the tool's window filled all 80 characters.
      info.szText[79] = 0;
      text = info.szText;
    }
    // The tool's window asks for its answer to be kept: the tool stops being a callback and later
    // calls return the stored text.
    if (info.uFlags & TTF_DI_SETITEM) {
      tool.callback = false;
      tool.text = text;
    }
    return text;
  }

  // The tool under a screen point, or -1.
  int ToolAt(POINT screen) const {
    // Where tools overlap, the one added first wins. Tracking tools are passed over, as the
    // pointer does not decide when they show.
    for (size_t i = 0; i < m_tools.size(); ++i) {
      const Tool& tool = m_tools[i];
      if (tool.flags & TTF_TRACK) continue;
      RECT r;
      if (tool.flags & TTF_IDISHWND) {
        // Fails for a window that no longer exists, and the tool is then skipped.
        if (!GetWindowRect(reinterpret_cast<HWND>(tool.id), &r)) continue;
      } else {
        r = tool.rect;
        // The rectangle is in client coordinates. With the client origin at (100, 50), {0, 0, 20,
        // 20} becomes {100, 50, 120, 70}; PtInRect leaves out the right and bottom edges, so (119,
        // 69) hits and (120, 60) does not.
        MapWindowPoints(tool.hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
      }
      if (PtInRect(&r, screen)) return static_cast<int>(i);
    }
    return -1;
  }

  void Mouse(HWND from, UINT msg, LPARAM lParam) {
    if (!m_active) return;
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_MOUSEWHEEL) {
      if (!m_tracking) Hide();
      return;
    }
    if (msg != WM_MOUSEMOVE) return;
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(from, &pt);
    int index = ToolAt(pt);
    bool visible = IsWindowVisible(m_hwnd);
    // Moves inside the same tool end here, so they neither restart the delay nor make the tip
    // flicker.
    if (index == (visible ? m_current : m_pending)) return;
    if (visible && !m_tracking) Hide();
    // Has to follow Hide, which sets m_pending back to -1.
    m_pending = index;
    if (index < 0) {
      KillTimer(m_hwnd, kInitialTimer);
      return;
    }
    // Uses the visibility read before Hide, so going from one tool straight to the next takes the
    // shorter reshow delay.
    int delay = visible ? Reshow() : Initial();
    if (delay <= 0) {
      m_current = index;
      Show(false);
    } else {
      SetTimer(m_hwnd, kInitialTimer, static_cast<UINT>(delay), nullptr);
    }
  }

  SIZE Measure(const std::wstring& text) const {
    HDC dc = GetDC(m_hwnd);
    HGDIOBJ old = SelectObject(dc, Font());
    RECT r{0, 0, m_maxWidth >= 0 ? m_maxWidth : 0, 0};
    // A blank stands in for empty text, so a tip with only a title still gets the height of one
    // line.
    DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, TextFormat() | DT_CALCRECT);
    int titleHeight = 0;
    if (!m_title.empty()) {
      RECT t{0, 0, 0, 0};
      titleHeight = DrawTextW(dc, m_title.c_str(), -1, &t, DT_SINGLELINE | DT_CALCRECT) + Scale(4);
      r.right = std::max(r.right, t.right + Scale(4));
    }
    SelectObject(dc, old);
    ReleaseDC(m_hwnd, dc);
    RECT pad = Padding();
    return {r.right - r.left + pad.left + pad.right, r.bottom - r.top + titleHeight + pad.top + pad.bottom};
  }

  // Used for a new tip and, with update set, to refresh one on screen without sending TTN_SHOW.
  void Show(bool update) {
    if (m_current < 0 || (!m_active && !m_tracking)) return;
    Tool& tool = m_tools[static_cast<size_t>(m_current)];
    m_shown = TextOf(tool);
    // The tip's window text is the text it shows, as programs that paint a
    // tip themselves read it.
    DefWindowProcW(m_hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(m_shown.c_str()));
    // With neither text nor title there is nothing to show, so a tip already up is taken down
    // instead of shrinking to an empty box.
    if (m_shown.empty() && m_title.empty()) {
      Hide();
      return;
    }
    SIZE size = Measure(m_shown);
    POINT at;
    if (m_tracking) {
      at = m_trackAt;
    } else if (tool.flags & TTF_CENTERTIP) {
      RECT r = tool.rect;
      if (tool.flags & TTF_IDISHWND)
        GetWindowRect(reinterpret_cast<HWND>(tool.id), &r);
      else
        MapWindowPoints(tool.hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
      // For a tool from 100 to 200 and a tip 60 wide, x is (300 - 60) / 2 = 120, which leaves 20
      // on either side.
      at = {(r.left + r.right - size.cx) / 2, r.bottom + Scale(2)};
    } else {
      GetCursorPos(&at);
      // Moves the tip down by three quarters of the cursor's height, 24 pixels for a 32-pixel
      // cursor, so the pointer does not cover it.
      at.y += GetSystemMetricsForDpi(SM_CYCURSOR, Dpi()) * 3 / 4;
    }
    // Keep the tip on the pointer's monitor.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &monitor)) {
      // With a work area of 0 to 1920 and a tip 200 wide, x = 1800 becomes 1720. The inner max
      // keeps the upper bound from falling below the lower one, which std::clamp does not allow; a
      // tip too wide for the monitor starts at its left edge.
      at.x = std::clamp<LONG>(at.x, monitor.rcWork.left,
                              std::max<LONG>(monitor.rcWork.left, monitor.rcWork.right - size.cx));
      at.y = std::clamp<LONG>(at.y, monitor.rcWork.top,
                              std::max<LONG>(monitor.rcWork.top, monitor.rcWork.bottom - size.cy));
    }
    bool wasVisible = IsWindowVisible(m_hwnd);
    NMHDR show{m_hwnd, tool.id, TTN_SHOW};
    SetWindowPos(m_hwnd, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE);
    // Sent after SetWindowPos, so a position chosen by the tool's window is not overwritten, and
    // before ShowWindow, so the tip does not appear in one place and jump to another.
    if (!wasVisible && !update) {
      // The tool's window may place the tip itself (a nonzero answer).
      SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&show));
    }
    ShowWindow(m_hwnd, SW_SHOWNOACTIVATE);
    Redraw();
    // Each Show starts the full delay again. A tracked tip gets no timer and stays until it is
    // told to go.
    if (!m_tracking) SetTimer(m_hwnd, kAutoPopTimer, static_cast<UINT>(std::max(1, AutoPop())), nullptr);
  }

  void Hide() {
    // The timers are stopped and m_pending cleared before the visibility test, because a tip still
    // waiting for its delay is not visible yet and has to be cancelled too.
    KillTimer(m_hwnd, kInitialTimer);
    KillTimer(m_hwnd, kAutoPopTimer);
    m_pending = -1;
    // Also keeps TTN_POP from being sent for a tip that was not on screen.
    if (!IsWindowVisible(m_hwnd)) return;
    ShowWindow(m_hwnd, SW_HIDE);
    if (m_current >= 0) {
      const Tool& tool = m_tools[static_cast<size_t>(m_current)];
      NMHDR pop{m_hwnd, tool.id, TTN_POP};
      SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&pop));
    }
  }

  std::vector<Tool> m_tools;
  int m_current = -1, m_pending = -1;
  bool m_active = true, m_tracking = false;
  // The -1 values mean not set: the delays then follow the double-click time, and the width means
  // no wrapping.
  int m_initial = -1, m_autoPop = -1, m_reshow = -1, m_maxWidth = -1, m_titleIcon = 0;
  POINT m_trackAt{0, 0};
  RECT m_margin{0, 0, 0, 0};
  COLORREF m_background = CLR_DEFAULT, m_textColor = CLR_DEFAULT;
  std::wstring m_title, m_shown;
};

}  // namespace

// CS_SAVEBITS lets the system keep what the tip covers and put it back when the tip goes, sparing
// the windows below a repaint.
void RegisterTooltip() { RegisterControlClass(TOOLTIPS_CLASSW, &Make<Tooltip>, CS_DBLCLKS | CS_SAVEBITS); }

}  // namespace qmv::platform::comctl
