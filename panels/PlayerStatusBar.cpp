/*
 * Keeps two child labels side by side on a black bar and paints the edge, the background and the
 * audio mark around them. The text setters first compare with what the label already holds; a
 * change ends in Relayout, which measures the time text, gives the status label the space left
 * over and repaints at once. The rectangle Relayout stores for the time also serves painting,
 * clicks and the cursor. Relayout does nothing until the bar and the time label have windows, so
 * values may be set earlier.
 */
#include "panels/PlayerStatusBar.h"

#include <algorithm>

#include "app/Edition.h"
#include "platform/mfc/afxwin.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"

IMPLEMENT_DYNAMIC(CPlayerStatusBar, CDialogBar)

BEGIN_MESSAGE_MAP(CPlayerStatusBar, CDialogBar)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

namespace {

// The status font comes at the system's DPI, so the labels scale it from
// there to the main window's, not from 96.
WindowDpiScale ScaleOf(const IBarOwner* owner) {
  WindowDpiScale scale;
  scale.dpiX = owner->BarDpiX();
  scale.dpiY = owner->BarDpiY();
  scale.systemDpiX = scale.systemDpiY = static_cast<int>(GetDpiForSystem());
  return scale;
}

}  // namespace

// The labels exist as objects from here on but get their windows in Create, which is why the text
// methods test GetSafeHwnd first.
CPlayerStatusBar::CPlayerStatusBar(IBarOwner* owner)
    : m_owner(owner),
      m_status(std::make_unique<CStatusLabel>(ScaleOf(owner), false, true)),
      m_time(std::make_unique<CStatusLabel>(ScaleOf(owner), true, false)) {
  // The handler uses both labels through the captured this. m_events is declared last in the
  // class, so it is destroyed before them.
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::DpiChanged}, [this](QmvEvent) { OnDpiChanged(); });
}

// Relayout measures the time text with the label's font, so both fonts must be scaled before it
// runs.
void CPlayerStatusBar::OnDpiChanged() {
  const WindowDpiScale scale = ScaleOf(m_owner);
  m_status->ScaleFont(scale);
  m_time->ScaleFont(scale);
  Relayout();
}

CPlayerStatusBar::~CPlayerStatusBar() {
  if (m_bitmap) ::DeleteObject(m_bitmap);
}

BOOL CPlayerStatusBar::Create(CWnd* parent) {
  if (!CDialogBar::Create(parent, kTemplateId, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM, kTemplateId)) return FALSE;
  ModifyStyleEx(WS_EX_LAYOUTRTL, WS_EX_NOINHERITLAYOUT);
  m_dwStyle &= ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM);
  // The children start with empty rectangles. The OnDpiChanged call at the end scales the fonts
  // and lays out the labels.
  const CRect none(0, 0, 0, 0);
  m_type.Create(L"", WS_CHILD | WS_VISIBLE | SS_ICON | SS_CENTERIMAGE, none, this, kTypeControlId);
  m_time->Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_OWNERDRAW, none, this, kTimeLabelId);
  m_time->ModifyStyleEx(WS_EX_LAYOUTRTL, WS_EX_NOINHERITLAYOUT);
  m_status->Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_OWNERDRAW, none, this, kStatusLabelId);
  // The status label comes after the time label in the z-order.
  m_status->SetWindowPos(m_time.get(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  OnDpiChanged();
  return TRUE;
}

BOOL CPlayerStatusBar::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CDialogBar::PreCreateWindow(cs)) return FALSE;
  // OnPaint draws the bar's edge itself, so the control bar's own border flags are cleared, here
  // and again after creation.
  m_dwStyle &= ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM);
  return TRUE;
}

CSize CPlayerStatusBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  CSize size = CDialogBar::CalcFixedLayout(bStretch, bHorz);
  const int dpi = m_owner->BarDpiY();
  // The DPI of the first layout is taken as the one the template size belongs to. With a template
  // height of 20 first laid out at 96 DPI, 144 DPI gives max(30, 36) = 36, as the bar is at least
  // 24 pixels at 96 DPI.
  if (!m_creationDpi) m_creationDpi = dpi;
  size.cy = std::max(MulDiv(size.cy, dpi, m_creationDpi), MulDiv(24, dpi, 96));
  return size;
}

// ------------------------------------------------------------------ texts

CString CPlayerStatusBar::GetStatusMessage() const {
  CString text;
  if (m_status->GetSafeHwnd()) m_status->GetWindowText(text);
  return text;
}

CString CPlayerStatusBar::GetTimeText() const {
  CString text;
  if (m_time->GetSafeHwnd()) m_time->GetWindowText(text);
  return text;
}

namespace {

// Redrawing is off while the text changes, so the label does not paint new text in its old
// rectangle. The callers run Relayout next.
void SetLabelText(CStatusLabel& label, const CString& text) {
  label.SetRedraw(FALSE);
  label.SetWindowText(text);
  label.SetRedraw(TRUE);
}

}  // namespace

void CPlayerStatusBar::SetStatusMessage(const CString& text) {
  if (!m_status->GetSafeHwnd() || GetStatusMessage() == text) return;
  SetLabelText(*m_status, text);
  Relayout();
}

void CPlayerStatusBar::SetTimeText(const CString& text) {
  if (!m_time->GetSafeHwnd() || GetTimeText() == text) return;
  SetLabelText(*m_time, text);
  Relayout();
}

void CPlayerStatusBar::SetPlaybackTime(REFERENCE_TIME position, REFERENCE_TIME duration, bool highPrecision,
                                       bars::TimeFormatKind format) {
  // The raw times are kept even when the label has no window yet or the formatted text stays the
  // same.
  m_lastPosition = position;
  m_lastDuration = duration;
  SetTimeText(bars::FormatPlaybackTime(position, duration, highPrecision, format, m_owner->BarSettings()));
}

void CPlayerStatusBar::SetAudioChannels(int channels) {
  // 0 channels choose kNoAudioBitmap, 1 kMonoBitmap and 6 kChannelsBitmap; -1 leaves the picture
  // alone, and Clear removes it with id 0.
  if (IsSecondEdition() && channels >= 0)
    SetStatusBitmap(channels == 0 ? kNoAudioBitmap : channels == 1 ? kMonoBitmap : kChannelsBitmap);
  if (channels == m_channels) return;
  m_channels = channels;
  if (!GetSafeHwnd()) return;
  Invalidate();
  Relayout();
}

void CPlayerStatusBar::SetStatusBitmap(UINT id) {
  // Requests are compared by id, and the id is stored even after a failed load, so a picture that
  // could not be loaded is not tried again until another id comes between.
  if (id == m_bitmapId) return;
  if (m_bitmap) ::DeleteObject(m_bitmap);
  m_bitmap = nullptr;
  m_bitmapSize = SIZE{};
  if (id != 0) {
    m_bitmap = static_cast<HBITMAP>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ++m_bitmapLoads;
    BITMAP info{};
    if (m_bitmap && ::GetObjectW(m_bitmap, sizeof info, &info)) m_bitmapSize = SIZE{info.bmWidth, info.bmHeight};
  }
  m_bitmapId = id;
  if (!GetSafeHwnd()) return;
  Invalidate(TRUE);
  Relayout();
}

void CPlayerStatusBar::Clear() {
  SetStatusBitmap(0);
  m_channels = -1;
  m_lastPosition = m_lastDuration = 0;
  if (!GetSafeHwnd()) return;
  SetLabelText(*m_status, CString());
  SetLabelText(*m_time, CString());
  Relayout();
}

// ------------------------------------------------------------------ layout

CString CPlayerStatusBar::ChannelText() const {
  // An empty result tells both IconAreaWidth and OnPaint that there is no channel text; 6 channels
  // give "6ch".
  CString text;
  // The second player shows its picture instead.
  if (!IsSecondEdition() && m_owner->BarSettings().modernTheme && m_channels > 0) text.Format(L"%dch", m_channels);
  return text;
}

int CPlayerStatusBar::IconAreaWidth() {
  if (IsSecondEdition()) return m_bitmap ? static_cast<int>(m_bitmapSize.cx) : 0;
  const CString channels = ChannelText();
  if (channels.IsEmpty()) return 0;
  CClientDC dc(m_status.get());
  // OnPaint draws the channel text with this same font; measuring with another would make the
  // reserved width wrong.
  CFont* old = dc.SelectObject(&m_status->m_font);
  const int width = MulDiv(2, m_owner->BarDpiX(), 96) + dc.GetTextExtent(channels).cx;
  dc.SelectObject(old);
  return width;
}

void CPlayerStatusBar::Relayout() {
  if (!GetSafeHwnd() || !m_time->GetSafeHwnd()) return;
  const BarOptions options = m_owner->BarSettings();
  CRect client;
  GetClientRect(&client);
  CRect text;
  if (options.showAudioFormatInStatusbar) {
    text = CRect(client.left + 8, client.top + 4, client.right - 8, client.bottom - 4);
    m_iconArea.SetRectEmpty();
  } else {
    const int a = IconAreaWidth();
    text = CRect(client.left + 8, client.top + 4, client.right - a - 8, client.bottom - 4);
    // With a client width of 400 and a = 30 the area runs from 369 to 400, one pixel wider than a,
    // and the texts end at 362.
    m_iconArea = CRect(client.right - a - 1, client.top, client.right, client.bottom);
  }
  const CString timeText = GetTimeText();
  CRect timeRect = text;
  if (timeText.IsEmpty() || (options.modernTheme && options.timeOnSeekBar == 1)) {
    // A collapsed time rectangle leaves the space to the status text, which then ends 8 pixels
    // before the right text edge.
    timeRect.left = timeRect.right;
  } else {
    CClientDC dc(m_time.get());
    CFont* old = dc.SelectObject(&m_time->m_font);
    timeRect.left = std::max<LONG>(text.left, text.right - dc.GetTextExtent(timeText).cx);
    dc.SelectObject(old);
  }
  m_timeRect = timeRect;
  // Both labels move without repainting; the Invalidate and UpdateWindow at the end draw the new
  // layout in one go.
  m_time->MoveWindow(&timeRect, FALSE);
  CRect statusRect = text;
  if (timeRect.left >= 1) statusRect.right = std::max<LONG>(statusRect.left, timeRect.left - 8);
  m_status->MoveWindow(&statusRect, FALSE);
  Invalidate();
  UpdateWindow();
}

void CPlayerStatusBar::OnSize(UINT type, int cx, int cy) {
  CDialogBar::OnSize(type, cx, cy);
  Invalidate();
  Relayout();
}

// ------------------------------------------------------------------ painting

BOOL CPlayerStatusBar::OnEraseBkgnd(CDC*) { return TRUE; }

void CPlayerStatusBar::OnPaint() {
  CPaintDC dc(this);
  // The labels paint themselves, so their rectangles are cut out of the clip region and the black
  // fill cannot flash over them.
  for (CWnd* child : {static_cast<CWnd*>(m_status.get()), static_cast<CWnd*>(m_time.get())}) {
    if (!child->GetSafeHwnd() || !child->IsWindowVisible()) continue;
    CRect r;
    child->GetWindowRect(&r);
    ScreenToClient(&r);
    dc.ExcludeClipRect(&r);
  }
  const BarOptions options = m_owner->BarSettings();
  const bool fullScreen = m_owner->IsFullScreenMode();
  CRect rect;
  GetClientRect(&rect);
  // One row more pushes the frame's bottom line out of sight; full screen does the same with the
  // left and right lines.
  rect.bottom += 1;
  if (fullScreen) rect.InflateRect(1, 0);
  if (options.modernTheme) {
    dc.FillSolidRect(&rect, RGB(0, 0, 0));
    dc.FillSolidRect(rect.left, rect.top, rect.Width(), 1, ThemeColors.StatusBarSeparator);
  } else {
    dc.Draw3dRect(&rect, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  }
  CRect inner = rect;
  inner.DeflateRect(1, 1);
  dc.FillSolidRect(&inner, RGB(0, 0, 0));
  const CString channels = ChannelText();
  if (!options.showAudioFormatInStatusbar && !channels.IsEmpty()) {
    CRect client;
    GetClientRect(&client);
    CRect area(client.right - m_iconArea.Width() + MulDiv(2, m_owner->BarDpiX(), 96) - 1, client.top, client.right - 1,
               client.bottom);
    CFont* old = dc.SelectObject(&m_status->m_font);
    dc.SetTextColor(RGB(0xFF, 0xFF, 0xFF));
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(channels, &area, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    dc.SelectObject(old);
  }
  if (!options.showAudioFormatInStatusbar && m_bitmap) {
    // Unscaled, its right edge a pixel inside the bar, centred on the time.
    CRect client;
    GetClientRect(&client);
    // Before the first layout the time rectangle has left -1, and the picture is centred on the
    // whole bar instead.
    const CRect time = m_timeRect.left >= 0 ? m_timeRect : client;
    const int x = client.right - 1 - static_cast<int>(m_bitmapSize.cx);
    const int y = time.top + (time.Height() - static_cast<int>(m_bitmapSize.cy)) / 2;
    CDC source;
    if (source.CreateCompatibleDC(&dc)) {
      // The old object is selected back afterwards, because SetStatusBitmap could not delete a
      // bitmap still selected into a DC.
      HGDIOBJ old = ::SelectObject(source.GetSafeHdc(), m_bitmap);
      ::BitBlt(dc.GetSafeHdc(), x, y, m_bitmapSize.cx, m_bitmapSize.cy, source.GetSafeHdc(), 0, 0, SRCCOPY);
      ::SelectObject(source.GetSafeHdc(), old);
    }
  }
}

// ------------------------------------------------------------------ mouse

void CPlayerStatusBar::OnLButtonDown(UINT, CPoint point) {
  CWnd* main = m_owner->BarMainWindow();
  if (CWnd* focus = CWnd::GetFocus(); focus && focus != main) main->SetFocus();
  if (m_timeRect.PtInRect(point)) {
    m_owner->ToggleTimeDisplay(TimeDisplayOption::RemainingTime);
    return;
  }
  if (m_owner->IsFullScreenMode() || m_owner->IsMainWindowMaximized()) return;
  CRect client;
  GetClientRect(&client);
  CPoint screen = point;
  ClientToScreen(&screen);
  // The square at the right end works as a size grip.
  const bool grip = point.x >= client.right - client.Height() && m_owner->BarSettings().hideCaptionMenu <= 1;
  // The main window gets a caption or corner press in screen coordinates, so Windows runs the move
  // or resize itself. In a bar 400 wide and 24 high the grip starts at x = 376.
  main->PostMessage(WM_NCLBUTTONDOWN, grip ? HTBOTTOMRIGHT : HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

// The message carries no position and may come up from a child label, so the cursor's own position
// is converted to the bar's coordinates.
BOOL CPlayerStatusBar::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
  CPoint point;
  ::GetCursorPos(&point);
  ScreenToClient(&point);
  if (m_timeRect.PtInRect(point)) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return CDialogBar::OnSetCursor(window, hitTest, message);
}
