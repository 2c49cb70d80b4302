/*
 * Paints the seek bar and turns presses and drags on it into seek requests posted to the parent
 * window. The setters take in range, position, chapters and time text; painting and hit testing
 * then work from the same geometry methods, so a change there moves both. A drag runs from
 * OnLButtonDown through MoveThumb and RequestSeek to EndDrag, which a lost capture reaches too.
 * Two positions are kept apart: the one to seek to and the one the thumb is drawn at. The time
 * tool tip passes through hidden, triggered and visible on a single timer. A lock guards the
 * chapter list alone.
 */
#include "panels/PlayerSeekBar.h"

#include <algorithm>

#include "common/WindowHelpers.h"
#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/threads/sysinfoapi.h"
#include "theme/ThemeColors.h"

namespace {

// REFERENCE_TIME counts units of 100 ns, so 10000000 is one second.
constexpr REFERENCE_TIME kOneMinute = 600000000;
constexpr REFERENCE_TIME kTwentySeconds = 200000000;
constexpr REFERENCE_TIME kTenSeconds = 100000000;
constexpr REFERENCE_TIME kHalfSecond = 5000000;
constexpr REFERENCE_TIME kQuarterSecond = 2500000;

}  // namespace

IMPLEMENT_DYNAMIC(CPlayerSeekBar, CDialogBar)

BEGIN_MESSAGE_MAP(CPlayerSeekBar, CDialogBar)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CAPTURECHANGED()
ON_WM_SETCURSOR()
ON_WM_XBUTTONDOWN()
ON_WM_XBUTTONDBLCLK()
ON_WM_XBUTTONUP()
ON_WM_THEMECHANGED()
ON_WM_TIMER()
ON_WM_MOUSELEAVE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPlayerSeekBar::CPlayerSeekBar(IBarOwner* owner) : m_tickSource([] { return ::GetTickCount64(); }), m_owner(owner) {
  // A shared system cursor, which must not be destroyed.
  m_handCursor = ::LoadCursorW(nullptr, IDC_HAND);
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::DpiChanged}, [this](QmvEvent) { OnDpiChanged(); });
}

// Drops all that was measured at the old DPI. MakeTimeFont and UpdateTimeText build it again when
// next called.
void CPlayerSeekBar::OnDpiChanged() {
  m_timeFont.DeleteObject();
  m_timeFontHeight = 0;
  m_timeTemplate.Empty();
  // Shown again, measured anew, at the next position update.
  m_timeText.Empty();
  m_templateWidth = m_textWidth = 0;
  if (GetSafeHwnd()) Invalidate();
}

CPlayerSeekBar::~CPlayerSeekBar() = default;

// The template id doubles as the bar's control id.
BOOL CPlayerSeekBar::Create(CWnd* parent) {
  if (!CDialogBar::Create(parent, kTemplateId, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM, kTemplateId)) return FALSE;
  // The bar runs left to right whatever the language's direction.
  ModifyStyleEx(WS_EX_LAYOUTRTL, WS_EX_NOINHERITLAYOUT);
  m_dwStyle &= ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM);
  m_dwStyle |= CBRS_SIZE_FIXED;
  // The tip is owned by this window and names it as its tool, so it can be made only once the
  // handle exists.
  CreateTip();
  return TRUE;
}

BOOL CPlayerSeekBar::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CDialogBar::PreCreateWindow(cs)) return FALSE;
  m_dwStyle &= ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM);
  m_dwStyle |= CBRS_SIZE_FIXED;
  return TRUE;
}

// Heights are in 96 DPI pixels until the last step. A classic bar without the controls tool bar
// takes 20 + 2 = 22, which becomes 33 at 144 DPI.
CSize CPlayerSeekBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  CSize size = CDialogBar::CalcFixedLayout(bStretch, bHorz);
  const BarOptions options = Options();
  int height = options.modernTheme ? options.modernSeekbarHeight + 5 : 20;
  if (!options.controlsToolBarVisible) height += 2;
  size.cy = MulDiv(height, DpiY(), 96);
  return size;
}

// ------------------------------------------------------------------ state from the main window

void CPlayerSeekBar::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  if (GetSafeHwnd()) Invalidate();
}

// The start passed in is ignored and the scale runs from 0. A stop of 0 or less means that there
// is no duration: the time text, the tip and any drag go at once.
void CPlayerSeekBar::SetRange(REFERENCE_TIME, REFERENCE_TIME stop) {
  if (stop <= 0) {
    m_start = m_stop = 0;
    if (m_hasDuration) {
      m_hasDuration = false;
      m_timeText.Empty();
      m_textWidth = 0;
      HideTip();
      // The drag flag must still be set while the capture goes: OnCaptureChanged then sees a lost
      // drag and EndDrag resumes playback that the drag had paused. Clearing the flag first would
      // leave it paused.
      if (m_draggingThumb && GetSafeHwnd() && ::GetCapture() == GetSafeHwnd()) ::ReleaseCapture();
      m_draggingThumb = false;
      if (GetSafeHwnd()) Invalidate();
    }
    return;
  }
  if (m_start == 0 && m_stop == stop && m_hasDuration) return;
  m_start = 0;
  m_stop = stop;
  // Read under the lock but used after it, so that the lock is not held while the window is
  // invalidated.
  bool noChapters;
  {
    std::lock_guard lock(m_chapterLock);
    noChapters = m_chapters.empty();
  }
  // The next position update repaints a bar that only changed its scale.
  if (GetSafeHwnd() && !(m_hasDuration && noChapters)) Invalidate();
  m_hasDuration = true;
}

// `position` is where a seek should go, `drawnPosition` where the thumb is shown; they differ
// while a drag snaps to key frames.
void CPlayerSeekBar::SetPosition(REFERENCE_TIME position, REFERENCE_TIME drawnPosition) {
  m_position = position;
  m_drawnPosition = drawnPosition;
  if (!m_hasDuration || !GetSafeHwnd()) return;
  const CRect thumb = GetThumbRect();
  // m_lastThumbRect is the thumb as last painted. A move of less than a pixel leaves the rectangle
  // equal and costs no repaint; otherwise the union both wipes the old thumb and draws the new
  // one.
  if (thumb != m_lastThumbRect) {
    CRect both;
    both.UnionRect(&thumb, &m_lastThumbRect);
    InvalidateRect(&both, FALSE);
  }
}

void CPlayerSeekBar::SetChapters(std::vector<REFERENCE_TIME> chapters) {
  {
    std::lock_guard lock(m_chapterLock);
    m_chapters = std::move(chapters);
  }
  if (GetSafeHwnd()) Invalidate();
}

void CPlayerSeekBar::RemoveChapters() { SetChapters({}); }

// Gives a copy, so the caller can go through it without holding the lock.
std::vector<REFERENCE_TIME> CPlayerSeekBar::GetChapters() const {
  std::lock_guard lock(m_chapterLock);
  return m_chapters;
}

bool CPlayerSeekBar::TimeShown() const { return bars::TimeOnSeekBar(Options()) && !m_timeText.IsEmpty(); }

// Makes the font again only when its height has changed or it was deleted. The height is the
// scaled status font's, but at least two thirds of the channel's: 12 at a system DPI of 96 gives
// 18 on a 144 DPI bar, and a channel 30 pixels high raises that to 20.
void CPlayerSeekBar::MakeTimeFont() {
  LOGFONTW font{};
  GetStatusFont(&font);
  // The status font is sized for the system's DPI, the bar for its own.
  int height = MulDiv(std::abs(font.lfHeight), DpiY(), static_cast<int>(GetDpiForSystem()));
  const CRect channel = GetChannelRect();
  height = std::max(height, channel.Height() * 2 / 3);
  if (m_timeFont.GetSafeHandle() && height == m_timeFontHeight) return;
  m_timeFont.DeleteObject();
  // A negative height asks GDI for the character height, without the internal leading.
  font.lfHeight = -height;
  if (!font.lfFaceName[0]) wcscpy(font.lfFaceName, L"Segoe UI");
  m_timeFont.CreateFontIndirect(&font);
  m_timeFontHeight = height;
  // Makes UpdateTimeText measure the template again, as its width belonged to the old font.
  m_timeTemplate.Empty();
}

void CPlayerSeekBar::UpdateTimeText() {
  const BarOptions options = Options();
  CString text = bars::TimeOnSeekBar(options) ? m_owner->StatusTimeText() : CString();
  // Without a window there is no device context to measure with; the text is kept and the widths
  // stay as they are.
  if (!GetSafeHwnd()) {
    m_timeText = text;
    return;
  }
  MakeTimeFont();
  CClientDC dc(this);
  CFont* old = dc.SelectObject(&m_timeFont);
  const CString tmpl = bars::SeekTimeTemplate(m_hasDuration, m_stop, m_position, options);
  // The template is measured only when it changes, the text itself at each update.
  if (tmpl != m_timeTemplate) {
    m_timeTemplate = tmpl;
    m_templateWidth = dc.GetTextExtent(tmpl).cx + MulDiv(3, DpiX(), 96);
  }
  m_textWidth = text.IsEmpty() ? 0 : dc.GetTextExtent(text).cx + MulDiv(3, DpiX(), 96);
  dc.SelectObject(old);
  if (text == m_timeText) return;
  // The channel's geometry depends on whether there is a time text, so its coming or going
  // repaints the whole bar. Any other change repaints just the text's area.
  const bool layoutChanges = text.IsEmpty() != m_timeText.IsEmpty();
  m_timeText = text;
  if (layoutChanges) {
    Invalidate();
  } else {
    CRect area = bars::SeekTimeTextRect(GetChannelRect(), options, m_templateWidth, m_textWidth);
    InvalidateRect(&area, FALSE);
  }
}

// ------------------------------------------------------------------ geometry

CRect CPlayerSeekBar::GetChannelRect() const {
  CRect client;
  GetClientRect(&client);
  return bars::SeekChannelRect(client, Options(), DpiX(), DpiY());
}

// The channel that is drawn and clicked. Mouse and position conversions must use this one rather
// than GetChannelRect, or thumb and mouse drift apart when the time is shown.
CRect CPlayerSeekBar::GetChannelWithTime() const {
  return bars::SeekChannelWithTime(GetChannelRect(), Options(), m_timeText.IsEmpty(), m_templateWidth, m_textWidth);
}

CRect CPlayerSeekBar::GetThumbRect() const {
  const CRect channel = GetChannelWithTime();
  // Taken from the drawn position, not the seek target, so the thumb stays under the mouse during
  // a drag.
  const int offset = bars::PositionToOffset(m_drawnPosition, m_start, m_stop, channel.Width());
  return bars::SeekThumbRect(channel, offset, DpiX(), DpiY());
}

CRect CPlayerSeekBar::GetSeekableArea() const {
  CRect client;
  GetClientRect(&client);
  return bars::SeekableArea(client, GetChannelWithTime(), Options(), TimeShown());
}

// ------------------------------------------------------------------ painting

BOOL CPlayerSeekBar::OnEraseBkgnd(CDC*) { return TRUE; }

// The background is not erased beforehand, so both drawing methods must cover the whole client
// area. They paint from front to back and exclude each finished piece from the clip region, which
// avoids flicker. The time text comes last, on top.
void CPlayerSeekBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  if (Options().modernTheme)
    DrawModern(dc, client);
  else
    DrawClassic(dc, client);
  DrawTimeText(dc);
}

// Must run before the channel is filled: each mark is cut out of the clip region so that the fill
// leaves it standing. The A and B marks come first and so win over a chapter at the same place.
void CPlayerSeekBar::DrawMarks(CDC& dc, const CRect& channel, int top, int bottom, COLORREF chapterColor) {
  if (!m_hasDuration) return;
  const int width = channel.Width();
  bool aSet = false, bSet = false;
  REFERENCE_TIME a = 0, b = 0;
  if (m_owner->GetABMarks(&aSet, &a, &bSet, &b)) {
    for (int i = 0; i < 2; ++i) {
      if (!(i == 0 ? aSet : bSet)) continue;
      const int x = channel.left + bars::PositionToOffset(i == 0 ? a : b, m_start, m_stop, width);
      // A mark is two pixels wide, but one at the right end: with channel.right at 100, x = 97
      // gives two pixels and x = 98 gives one.
      const int w = x + 2 >= channel.right ? 1 : 2;
      CRect mark(x, top, x + w, bottom);
      dc.FillSolidRect(&mark, ThemeColors.SeekBarABMark);
      dc.ExcludeClipRect(&mark);
    }
  }
  // Held for the whole loop, as SetChapters may replace the list.
  std::lock_guard lock(m_chapterLock);
  for (REFERENCE_TIME chapter : m_chapters) {
    const int x = channel.left + bars::PositionToOffset(chapter, m_start, m_stop, width);
    CRect tick(x, top, x + 1, bottom);
    dc.FillSolidRect(&tick, chapterColor);
    dc.ExcludeClipRect(&tick);
  }
}

void CPlayerSeekBar::DrawModern(CDC& dc, const CRect& client) {
  // Recorded for SetPosition and InvalidateThumb, which need to know what is on the screen.
  m_lastThumbRect = GetThumbRect();
  const CRect channel = GetChannelWithTime();
  DrawMarks(dc, channel, channel.top + 1, channel.bottom - 1, ThemeColors.SeekBarChapterMark);
  const int x = m_hasDuration ? bars::PositionToOffset(m_drawnPosition, m_start, m_stop, channel.Width()) : 0;
  if (m_hasDuration) {
    // The played part stops one pixel short of the position and the cursor covers three pixels
    // around it. With channel.left = 10 and x = 50, played is 10 to 59 and the cursor 59 to 62,
    // right edges excluded. At x = 0 the played part is empty and the cursor is cut to two pixels.
    CRect played(channel.left, channel.top, channel.left + x - 2 + 1, channel.bottom);
    if (played.right > played.left) {
      dc.FillSolidRect(&played, m_enabled ? ThemeColors.SeekBarPlayed : ThemeColors.DisabledText);
      dc.ExcludeClipRect(&played);
    }
    CRect cursor(std::max<LONG>(played.right, channel.left), channel.top,
                 std::min<LONG>(channel.left + x + 2, channel.right), channel.bottom);
    if (cursor.right > cursor.left) {
      dc.FillSolidRect(&cursor, ThemeColors.SeekBarCursor);
      dc.ExcludeClipRect(&cursor);
    }
  }
  // Fills only what the marks, the played part and the cursor have left in the clip region.
  dc.FillSolidRect(&channel, ThemeColors.ScrollTrack);
  CRect frame = channel;
  frame.InflateRect(1, 1);
  dc.Draw3dRect(&frame, ThemeColors.ControlBorder, ThemeColors.ControlBorder);
  // The frame encloses the channel, so this one exclusion keeps both from the background fill
  // below.
  dc.ExcludeClipRect(&frame);
  dc.FillSolidRect(&client, ThemeColors.WindowBackground);
}

void CPlayerSeekBar::DrawClassic(CDC& dc, const CRect& client) {
  const CRect channel = GetChannelWithTime();
  if (m_hasDuration) {
    // The thumb: raised outer and inner edges around a sunken window that
    // lets the channel show through.
    CRect thumb = GetThumbRect();
    m_lastThumbRect = thumb;
    // Integer division rounds down: 5 at 96 DPI, 7 at 144.
    const int e = 5 * DpiY() / 96;
    CRect r = thumb;
    dc.Draw3dRect(&r, ::GetSysColor(COLOR_BTNHIGHLIGHT), RGB(0, 0, 0));
    r.DeflateRect(1, 1);
    dc.Draw3dRect(&r, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
    r.DeflateRect(1, 1);
    CRect inner = thumb;
    // A disabled thumb gets a window one pixel taller at each end, and no black and light notches
    // below.
    inner.DeflateRect(4 * DpiX() / 96 - 1, m_enabled ? e : e - 1);
    CRect sunken = inner;
    sunken.InflateRect(1, 1);
    // This also covers the inner window for now. The window stays in the clip region, so the marks
    // and the channel fill paint over it later.
    dc.FillSolidRect(&r, ::GetSysColor(COLOR_BTNFACE));
    dc.Draw3dRect(&sunken, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNFACE));
    if (m_enabled && sunken.top > r.top && sunken.bottom < r.bottom) {
      const int mid = (sunken.left + sunken.right) / 2;
      dc.FillSolidRect(sunken.left, sunken.top - 1, sunken.Width(), 1, ::GetSysColor(COLOR_WINDOW));
      dc.FillSolidRect(sunken.left, sunken.bottom, sunken.Width(), 1, ::GetSysColor(COLOR_WINDOW));
      dc.SetPixelV(mid, sunken.top - 1, RGB(0, 0, 0));
      dc.SetPixelV(mid, sunken.bottom, RGB(0, 0, 0));
    }
    // Everything of the thumb but its inner window stays as drawn.
    CRgn outside, window;
    outside.CreateRectRgnIndirect(&thumb);
    window.CreateRectRgnIndirect(&inner);
    outside.CombineRgn(&outside, &window, RGN_DIFF);
    dc.SelectClipRgn(&outside, RGN_DIFF);
  }
  // Comes after the thumb is clipped out, so marks appear beside it and through its window but not
  // across its edges.
  DrawMarks(dc, channel, channel.top, channel.bottom, ::GetSysColor(COLOR_GRAYTEXT));
  dc.FillSolidRect(&channel, ::GetSysColor(m_enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  CRect edge = channel;
  edge.InflateRect(1, 1);
  dc.Draw3dRect(&edge, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  dc.ExcludeClipRect(&edge);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
}

void CPlayerSeekBar::DrawTimeText(CDC& dc) {
  if (!TimeShown()) return;
  // The drawing methods left the clip region full of holes, which would cut text that reaches into
  // them. Resetting it still leaves drawing confined to the area being repainted.
  dc.SelectClipRgn(nullptr);
  MakeTimeFont();
  const BarOptions options = Options();
  CRect area = bars::SeekTimeTextRect(GetChannelRect(), options, m_templateWidth, m_textWidth);
  if (options.timeOnSeekBarLeft)
    area.left += 3;
  else
    area.right -= 3;
  CFont* old = dc.SelectObject(&m_timeFont);
  dc.SetTextColor(ThemeColors.Text);
  dc.SetBkMode(TRANSPARENT);
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  if (!options.timeOnSeekBarLeft) format |= DT_RIGHT;
  dc.DrawText(m_timeText, &area, format);
  dc.SelectObject(old);
}

// Unlike SetPosition, repaints even when the thumb has not moved.
void CPlayerSeekBar::InvalidateThumb() {
  CRect both = GetThumbRect();
  both.UnionRect(&both, &m_lastThumbRect);
  InvalidateRect(&both, FALSE);
}

// ------------------------------------------------------------------ mouse

void CPlayerSeekBar::MoveThumb(CPoint point) {
  const REFERENCE_TIME p = bars::XToPosition(point.x, GetChannelWithTime(), m_start, m_stop);
  if (p < 0 && !m_hasDuration) return;
  REFERENCE_TIME position = std::max<REFERENCE_TIME>(p, 0);
  const REFERENCE_TIME range = m_stop - m_start;
  const BarOptions options = Options();
  // Snaps to a key frame only in ranges of a minute or more, with fast seek on, Shift up and the
  // point within the loaded part. Otherwise the seek goes to the exact point.
  if (range >= kOneMinute && options.fastSeek && !(::GetKeyState(VK_SHIFT) & 0x8000) && p >= 0 &&
      p <= m_owner->LoadedDuration()) {
    // The search reaches this far to either side. A two minute range gives 120 / 30 = 4 seconds;
    // from five minutes on the cap of 10 seconds holds. With inaccurate seeks allowed it is 20
    // seconds whatever the range.
    const REFERENCE_TIME window =
        options.allowInaccurateFastseek ? kTwentySeconds : std::min<REFERENCE_TIME>(range / 30, kTenSeconds);
    REFERENCE_TIME keyFrame = 0;
    // If no key frame is found the position stays at the mouse.
    if (m_owner->FindKeyFrame(p, std::max<REFERENCE_TIME>(p - window, 0), p + window, &keyFrame)) position = keyFrame;
  }
  // The thumb follows the mouse while the seek goes to the key frame.
  SetPosition(position, std::max<REFERENCE_TIME>(p, 0));
}

// Drops a request that is too near the last one in position or time; an interval of 0 turns the
// time limit off. Distance is measured on the drawn position, so it follows the mouse and not the
// key frames.
void CPlayerSeekBar::RequestSeek(REFERENCE_TIME minDistance, ULONGLONG minIntervalMs) {
  const ULONGLONG now = m_tickSource();
  if (std::llabs(m_drawnPosition - m_lastSentPosition) < minDistance) return;
  if (minIntervalMs && now - m_lastSeekTick < minIntervalMs) return;
  m_lastSeekTick = now;
  m_lastSentPosition = m_drawnPosition;
  // Only moves during a drag pass an interval, so a plain click never pauses playback. The flag is
  // cleared so that one drag pauses once.
  if (m_pauseWanted && minIntervalMs) {
    m_pauseWanted = false;
    m_pausedByDrag = true;
    m_owner->PauseForSeekDrag();
  }
  // Posted, so the mouse handler does not wait for the seek. The message carries only the bar's
  // handle, no position.
  GetParent()->PostMessage(WM_HSCROLL, 0, reinterpret_cast<LPARAM>(GetSafeHwnd()));
}

void CPlayerSeekBar::OnLButtonDown(UINT, CPoint point) {
  if (m_enabled && m_hasDuration && GetSeekableArea().PtInRect(point)) {
    // Only running playback is marked for a pause, so EndDrag does not start something that was
    // already paused.
    m_pauseWanted = Options().pauseWhileDraggingSeekbar && m_owner->IsGraphRunning();
    SetCapture();
    m_draggingThumb = true;
    // Sets the drawn position that the two statements below read.
    MoveThumb(point);
    // The press always seeks, however close to the last request.
    m_lastSentPosition = m_drawnPosition - 1;
    RequestSeek(0, 0);
    InvalidateThumb();
    return;
  }
  // A press anywhere else, or on a bar that cannot seek, acts as one on the main window's title
  // bar, so the window can be dragged by it. That message takes screen coordinates.
  if (!m_owner->IsFullScreenMode()) {
    CPoint screen = point;
    ClientToScreen(&screen);
    m_owner->BarMainWindow()->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
  }
}

// Windows sends this in place of the second press of a quick pair, which should seek like the
// first.
void CPlayerSeekBar::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }

void CPlayerSeekBar::OnMouseMove(UINT flags, CPoint point) {
  m_lastMove = point;
  if (Options().useTimeTooltip) {
    if (m_hasDuration && !m_draggingThumb && GetSeekableArea().PtInRect(point)) {
      if (m_tipState == kTipHidden) {
        // Once a tip has timed out, a move message for the same point does not bring it back; the
        // mouse must really move, or leave and return.
        if (point != m_tipPoint || m_ignoreLastTipPoint) {
          m_tipState = kTipTriggered;
          SetTimer(kTipTimer, 100, nullptr);
          // Leave tracking lasts for one WM_MOUSELEAVE, so it is asked for anew each time.
          TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
          ::TrackMouseEvent(&track);
        }
      } else if (m_tipState == kTipVisible && point != m_tipPoint) {
        m_tipPoint = point;
        SetTipText(point);
        PlaceTip();
        // Setting the same timer id restarts it: the tip stays for 3 seconds after the last move.
        SetTimer(kTipTimer, 3000, nullptr);
      }
    } else {
      HideTip();
    }
  }
  if (!m_draggingThumb || !(flags & MK_LBUTTON)) return;
  MoveThumb(point);
  // Sends at most one seek in 150 ms, and only after a move of 1/30 of the range, capped at half a
  // second: 0.3 seconds in a 9 second range, 0.5 from 15 seconds on.
  RequestSeek(std::min<REFERENCE_TIME>((m_stop - m_start) / 30, kHalfSecond), 150);
}

// ------------------------------------------------------------------ time tool tip

// The one tool: the bar itself, tracked and placed by the bar.
TOOLINFOW CPlayerSeekBar::TipTool() const {
  // Each tip message names the tool by the same window and id, so all of them build it here.
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = m_hWnd;
  tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
  return tool;
}

void CPlayerSeekBar::CreateTip() {
  m_tip =
      ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
  if (!m_tip) return;
  ::SendMessageW(m_tip, TTM_SETMAXTIPWIDTH, 0, -1);
  TOOLINFOW tool = TipTool();
  tool.lpszText = const_cast<LPWSTR>(L"");
  ::SendMessageW(m_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CPlayerSeekBar::OnDestroy() {
  if (m_tip) ::DestroyWindow(m_tip);
  // The methods that use the tip test this handle and do nothing once it is null.
  m_tip = nullptr;
  CDialogBar::OnDestroy();
}

// A time of 59.6 seconds becomes "01:00" and 3725 seconds "01:02:05"; hours appear only when there
// are any. The frame format prints the number unchanged, and any other format gives an empty text.
CString CPlayerSeekBar::TipTextFor(REFERENCE_TIME time, bars::TimeFormatKind format) {
  CString text;
  if (format == bars::TimeFormatKind::Media) {
    // Rounded to the nearest second, as the clock shows it.
    const REFERENCE_TIME rounded = time + 5000000;
    const int64_t seconds = rounded / 10000000;
    const unsigned hours = static_cast<unsigned>(seconds / 3600);
    const unsigned minutes = static_cast<unsigned>(seconds / 60 % 60);
    const unsigned secs = static_cast<unsigned>(seconds % 60);
    if (hours)
      text.Format(L"%02u:%02u:%02u", hours, minutes, secs);
    else
      text.Format(L"%02u:%02u", minutes, secs);
  } else if (format == bars::TimeFormatKind::Frame) {
    text.Format(L"%lld", static_cast<long long>(time));
  }
  return text;
}

void CPlayerSeekBar::SetTipText(CPoint point) {
  // Clamped because the conversion can give values outside the range, such as a negative one.
  const REFERENCE_TIME time =
      std::clamp<REFERENCE_TIME>(bars::XToPosition(point.x, GetChannelWithTime(), m_start, m_stop), 0, m_stop);
  m_tipText = TipTextFor(time, m_owner->SeekTimeFormat());
  if (!m_tip) return;
  TOOLINFOW tool = TipTool();
  tool.lpszText = const_cast<LPWSTR>(m_tipText.GetString());
  ::SendMessageW(m_tip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Call it after SetTipText, since the bubble's size depends on the text.
void CPlayerSeekBar::PlaceTip() {
  if (!m_tip) return;
  TOOLINFOW tool = TipTool();
  const LRESULT bubble = ::SendMessageW(m_tip, TTM_GETBUBBLESIZE, 0, reinterpret_cast<LPARAM>(&tool));
  const int width = LOWORD(bubble);
  const int height = HIWORD(bubble);
  CRect client;
  GetClientRect(&client);
  CPoint at;
  if (Options().timeTooltipPosition == 0) {
    // Centred over the mouse, its bottom a little above the channel.
    at = CPoint(m_tipPoint.x + 2 - width / 2, GetChannelRect().top - MulDiv(13, DpiY(), 96) - height);
  } else {
    at = CPoint(m_tipPoint.x + 10, m_tipPoint.y + 20);
  }
  // Keeps the tip within the bar's width: on a 400 pixel bar a 60 pixel tip stops at 340. A tip
  // wider than the bar starts at 0.
  at.x = std::clamp<int>(at.x, 0, std::max<int>(0, client.Width() - width));
  ClientToScreen(&at);
  ::SendMessageW(m_tip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
}

void CPlayerSeekBar::HideTip() {
  if (m_tipState == kTipHidden) return;
  KillTimer(kTipTimer);
  if (m_tip) {
    TOOLINFOW tool = TipTool();
    ::SendMessageW(m_tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  }
  m_tipState = kTipHidden;
}

void CPlayerSeekBar::OnTimer(UINT_PTR id) {
  if (id != kTipTimer) {
    CDialogBar::OnTimer(id);
    return;
  }
  // The first tick comes 100 ms after the trigger and shows the tip where the mouse is by then,
  // not where it was. The timer is then set again to hide it.
  if (m_tipState == kTipTriggered && m_hasDuration) {
    m_tipPoint = m_lastMove;
    m_ignoreLastTipPoint = false;
    SetTipText(m_tipPoint);
    if (m_tip) {
      TOOLINFOW tool = TipTool();
      ::SendMessageW(m_tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    }
    PlaceTip();
    m_tipState = kTipVisible;
    SetTimer(kTipTimer, 3000, nullptr);
  } else if (m_tipState == kTipVisible) {
    HideTip();
  } else {
    // A tick that finds no tip to show or hide stops the timer, which would otherwise go on
    // firing.
    KillTimer(kTipTimer);
  }
}

void CPlayerSeekBar::OnMouseLeave() {
  HideTip();
  // Coming back shows the tip again, even at the same point.
  m_ignoreLastTipPoint = true;
  CDialogBar::OnMouseLeave();
}

void CPlayerSeekBar::OnLButtonUp(UINT, CPoint) {
  if (!m_draggingThumb) return;
  EndDrag(true);
}

// Ends a drag on release or on lost capture. Only a release sends a last seek; both paths clear
// the wish to pause and resume playback that the drag paused.
void CPlayerSeekBar::EndDrag(bool byRelease) {
  if (byRelease) {
    // Releasing the capture sends WM_CAPTURECHANGED: the drag ends first so
    // that it does not count as lost.
    m_draggingThumb = false;
    ::ReleaseCapture();
    // No time limit here, so the final place is not lost to the 150 ms rule. It is skipped only
    // when nearer to the last request than 1/100 of the range, at most a quarter of a second.
    RequestSeek(std::min<REFERENCE_TIME>((m_stop - m_start) / 100, kQuarterSecond), 0);
    InvalidateThumb();
  }
  m_draggingThumb = false;
  m_pauseWanted = false;
  if (m_pausedByDrag) {
    m_pausedByDrag = false;
    m_owner->ResumeAfterSeekDrag();
  }
}

void CPlayerSeekBar::OnCaptureChanged(CWnd* window) {
  // True only when the capture was taken away or SetRange dropped it, since a normal release
  // clears the flag first.
  if (m_draggingThumb) {
    EndDrag(false);
    // A null window means that no other window has taken the capture over.
    if (!window) m_owner->RefreshViewAfterDrag();
  }
  CDialogBar::OnCaptureChanged(window);
}

BOOL CPlayerSeekBar::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
  CPoint point;
  ::GetCursorPos(&point);
  ScreenToClient(&point);
  // The same test as in OnLButtonDown, so the hand shows just where a press would seek. Returning
  // TRUE keeps the default handling from setting the cursor back.
  if (m_enabled && m_hasDuration && GetSeekableArea().PtInRect(point)) {
    ::SetCursor(m_handCursor);
    return TRUE;
  }
  return CDialogBar::OnSetCursor(window, hitTest, message);
}

void CPlayerSeekBar::OnXButtonDown(UINT, UINT button, CPoint) {
  if (m_draggingThumb) return;
  // The extra buttons jump back and forth as the main window's commands.
  m_owner->BarMainWindow()->SendMessage(WM_COMMAND, button == XBUTTON1 ? 901 : 902);
}

void CPlayerSeekBar::OnXButtonDblClk(UINT flags, UINT button, CPoint point) { OnXButtonDown(flags, button, point); }

// Left empty on purpose of effect: the default handling would turn the release into a
// WM_APPCOMMAND as well, on top of the command sent at the press.
void CPlayerSeekBar::OnXButtonUp(UINT, UINT, CPoint) {}

LRESULT CPlayerSeekBar::OnThemeChanged() {
  // MakeTimeFont sees the missing handle and builds the font again from the current status font,
  // even at an unchanged height.
  m_timeFont.DeleteObject();
  m_timeTemplate.Empty();
  return Default();
}
