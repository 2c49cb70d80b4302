/*
 * Shows messages over the video in one of two ways: in a layered child window, or in a 32-bit
 * bitmap handed to the renderer's mixer, which can also carry a seek bar and debug lines. A start
 * method picks the mode and must run before messages can show; Stop undoes it. DisplayMessage
 * stores the text, arms the hide timer and draws through DrawWindow or RedrawBitmap, and the timer
 * ends in ClearMessage. Mouse handlers show the seek bar and turn positions on it into seeks. Most
 * of this state is guarded by m_lock, which nested calls take again, so it has to be recursive.
 */
#include "panels/OSD.h"

#include <algorithm>

#include "common/TimeFormat.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

// Treats x as the wanted left edge of the thumb, so the usable way is the slider width less the
// thumb. With a slider at 8, 1008 wide, and a thumb of 8, x = 508 gives 500/1000, half of the end
// time. Points beyond the slider give 0 or the end; -1 means there is no time.
REFERENCE_TIME OsdTimeAtX(int x, int sliderLeft, int sliderWidth, int thumbWidth, REFERENCE_TIME end) {
  // A video window only a few pixels wide leaves the thumb no room: there
  // is no time under the mouse then.
  const int travel = sliderWidth - thumbWidth;
  if (travel <= 0 || end <= 0) return -1;
  // The product is taken in 128 bits so that a long end time cannot overflow it.
  const __int128 time = static_cast<__int128>(x - sliderLeft) * end / travel;
  return static_cast<REFERENCE_TIME>(std::clamp<__int128>(time, 0, end));
}

// Splits at newlines and trims each line. The result has at least one entry: an empty text gives
// one empty line.
std::vector<CString> SplitOsdLines(const CString& text) {
  std::vector<CString> lines;
  CString line;
  for (int i = 0; i < text.GetLength(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\n') {
      if (!line.IsEmpty() && line[line.GetLength() - 1] == L'\\') {
        // A backslash before the newline keeps it inside the line: the backslash goes and the
        // newline stays.
        line.Truncate(line.GetLength() - 1);
        line += c;
        continue;
      }
      lines.push_back(line.Trim());
      line.Empty();
      continue;
    }
    line += c;
  }
  // The last line has no newline after it and is added here.
  lines.push_back(line.Trim());
  return lines;
}

IMPLEMENT_DYNAMIC(COSD, CWnd)

BEGIN_MESSAGE_MAP(COSD, CWnd)
ON_MESSAGE(COSD::kHideMessage, &COSD::OnHideMessage)
ON_MESSAGE(COSD::kRedrawMessage, &COSD::OnRedrawMessage)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

COSD::COSD(IOsdOwner& owner) : m_owner(owner) {
  // The screen's DPI is a starting value; Begin replaces it once a video window gives its own.
  HDC screen = ::GetDC(nullptr);
  if (screen) {
    m_dpiX = ::GetDeviceCaps(screen, LOGPIXELSX);
    m_dpiY = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
  }
  UpdateColors();
}

COSD::~COSD() {
  // The timer's id is this object's address, so a tick after destruction would use freed memory.
  KillHideTimer();
  DeleteBitmap();
}

bool COSD::CreateOverView(CWnd* view) {
  if (!view || !view->GetSafeHwnd()) return false;
  // A layered child: the colour key and the OSDTransparency setting let the
  // video show around and through the box, and clicks fall through to it.
  const OsdSettings settings = m_owner.OsdSettingsNow();
  // Created hidden and with no size: ShowOsdWindow makes it visible, and DrawWindow gives it its
  // place and size. The transparency setting is turned into alpha below: 0 becomes 255, opaque,
  // and 100 becomes 155.
  if (!CreateEx(WS_EX_LAYERED | WS_EX_TRANSPARENT, AfxRegisterWndClass(0), L"",
                WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), view, 0))
    return false;
  ::SetLayeredWindowAttributes(m_hWnd, kColorKey, static_cast<BYTE>(255 - std::clamp(settings.transparency, 0, 255)),
                               LWA_COLORKEY | LWA_ALPHA);
  return true;
}

BOOL COSD::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CWnd::PreCreateWindow(cs)) return FALSE;
  // FillBackground paints the border itself, so the system's must not be added.
  cs.style &= ~WS_BORDER;
  return TRUE;
}

BOOL COSD::PreTranslateMessage(MSG* msg) {
  // A click on the box still means the video: the keys go there too.
  if (msg->message >= WM_LBUTTONDOWN && msg->message <= WM_MBUTTONDBLCLK && msg->message != WM_LBUTTONUP &&
      m_videoWindow && m_videoWindow->GetSafeHwnd())
    m_videoWindow->SetFocus();
  return CWnd::PreTranslateMessage(msg);
}

// Returns 0 without a live window, which makes Begin keep the DPI it has.
int COSD::TakeDpi(CWnd* window) const {
  const int dpi = window && window->GetSafeHwnd() ? GetWindowDpi(window->GetSafeHwnd()) : 0;
  return dpi;
}

void COSD::ResetMessageState() {
  m_showMessages = true;
  m_lowPriority = false;
  m_hostRect.SetRectEmpty();
  m_message.Empty();
  // Dropping the time font makes the next LayoutSeekBar build it again, with the font name then in
  // the settings.
  m_timeFont.DeleteObject();
  m_timeFontHeight = 0;
}

// The callers hold m_lock. The DPI comes before CreateMessageFont, which scales the font by it.
void COSD::Begin(int mode, CWnd* window, IVMRMixerBitmap9* vmr, IMFVideoMixerBitmap* evr) {
  m_vmrBitmap = vmr;
  m_evrBitmap = evr;
  m_mode = mode;
  m_videoWindow = window;
  if (const int dpi = TakeDpi(window)) m_dpiX = m_dpiY = dpi;
  CreateMessageFont();
  ResetMessageState();
}

void COSD::StartAsWindow(CWnd* view) {
  std::lock_guard guard(m_lock);
  // The window is a child of the window it floats over.
  if (GetSafeHwnd() && view && view->GetSafeHwnd() && ::GetParent(GetSafeHwnd()) != view->GetSafeHwnd()) {
    // Hidden before it changes parents, so that an old message does not appear over the new view.
    ShowWindow(SW_HIDE);
    SetParent(view);
  }
  Begin(kWindow, view, nullptr, nullptr);
}

void COSD::StartWithMixerBitmap(CWnd* videoWindow, IVMRMixerBitmap9* vmr, IMFVideoMixerBitmap* evr, bool showSeekBar) {
  std::lock_guard guard(m_lock);
  // Begin has to come first: LayoutSeekBar and UpdateBitmap both depend on the window and mixer
  // pointers it stores.
  Begin(kMixerBitmap, videoWindow, vmr, evr);
  m_showSeekBar = showSeekBar;
  LayoutSeekBar();
  UpdateBitmap();
}

void COSD::Stop() {
  // The timer and the shown message go first, because ending them needs the video window and the
  // mixer pointers that are released below.
  KillHideTimer();
  ClearMessage(false, false);
  std::lock_guard guard(m_lock);
  m_dragging = false;
  m_seekBarVisible = false;
  m_lastDragX = -1;
  m_vmrBitmap.Release();
  m_evrBitmap.Release();
  DeleteBitmap();
  m_videoWindow = nullptr;
  m_mode = kNone;
  ResetMessageState();
}

bool COSD::MainWindowShows() const {
  // Windows 8 and later show the OSD as a child of the view, which hides
  // and shows with the main window by itself.
  (void)m_owner;
  return true;
}

// Only stores the colours; a message already showing keeps its old ones until it is drawn again.
void COSD::UpdateColors() {
  std::lock_guard guard(m_lock);
  if (ThemeApp().modernTheme) {
    // Black is the colour key: nothing drawn may be black.
    auto notKey = [](COLORREF colour) { return colour == 0 ? RGB(1, 1, 1) : colour; };
    m_colors.background = notKey(ThemeColors.WindowBackground);
    m_colors.border = notKey(ThemeColors.ControlBorder);
    m_colors.text = notKey(ThemeColors.Text);
    m_colors.bar = notKey(ThemeColors.SeekBarPlayed);
    m_colors.cursor = notKey(ThemeColors.SeekBarCursor);
    m_colors.debugBackground = RGB(0xFF, 0, 0);
  } else {
    m_colors = Colors{};
  }
}

void COSD::CreateMessageFont() {
  m_messageFont.DeleteObject();
  LOGFONTW font{};
  // Points to pixels, negative to ask for the character height: 20 points at 96 DPI gives -27.
  font.lfHeight = -MulDiv(m_fontSize, m_dpiY, 72);
  font.lfPitchAndFamily = FF_MODERN;
  font.lfQuality = CLEARTYPE_QUALITY;
  // The structure starts zeroed, so copying at most LF_FACESIZE - 1 characters leaves the
  // terminating null in place.
  wcsncpy(font.lfFaceName, m_fontName.Left(LF_FACESIZE - 1).GetString(), LF_FACESIZE - 1);
  m_messageFont.CreateFontIndirect(&font);
}

// Size 0 and an empty name mean the owner's settings. A size passed in is limited to 8 to 40, so 4
// becomes 8 and 60 becomes 40.
void COSD::ResolveFont(int fontSize, const CString& fontName) {
  const OsdSettings settings = m_owner.OsdSettingsNow();
  m_fontSize = fontSize == 0 ? settings.fontSize : std::clamp(fontSize, 8, 40);
  m_fontName = fontName.IsEmpty() ? settings.fontName : fontName;
}

// A duration of -1 means no hide timer. Both modes follow the same steps: check the priority,
// store the text, settle the font, restart the timer, then draw.
void COSD::DisplayMessage(int position, const CString& text, int durationMs, int fontSize, const CString& fontName,
                          bool lowPriority) {
  std::unique_lock guard(m_lock);
  if (!m_showMessages || !MainWindowShows()) return;
  if (DrawsIntoBitmap()) {
    // A normal message holds off a low-priority one only while its hide timer runs; one shown with
    // duration -1 does not.
    if (lowPriority && !m_lowPriority && m_hideTimerArmed.load()) return;
    if (position == kDebug) {
      // Debug lines stay until they are cleared; the oldest gives way.
      m_debugLines.push_back(text);
      while (m_debugLines.size() > kMaxDebugLines) m_debugLines.pop_front();
      durationMs = -1;
    } else {
      m_messagePosition = position;
      m_message = text;
    }
    // Kept for comparison, since ResolveFont overwrites both fields and the font is rebuilt only
    // on a change.
    const int oldSize = m_fontSize;
    const CString oldName = m_fontName;
    ResolveFont(fontSize, fontName);
    if (oldSize != m_fontSize || oldName != m_fontName || !m_messageFont.GetSafeHandle()) CreateMessageFont();
    if (m_videoWindow) {
      // The old countdown must go even when no new one starts, or it would remove this message
      // early.
      KillHideTimer();
      if (durationMs != -1) StartHideTimer(durationMs);
    }
    m_lowPriority = lowPriority;
    RedrawBitmap();
    return;
  }
  if (!m_videoWindow || m_mode != kWindow) return;
  // A passing message does not push aside one the user asked for.
  if (lowPriority && !m_lowPriority && m_hideTimerArmed.load()) return;
  // A debug text has no place in the window: it shows only in the
  // renderer's bitmap.
  if (position != kDebug) {
    m_messagePosition = position;
    m_message = text;
  }
  ResolveFont(fontSize, fontName);
  KillHideTimer();
  if (durationMs != -1) StartHideTimer(durationMs);
  // The window must be visible before DrawWindow, which draws nothing into a hidden one.
  ShowOsdWindow();
  DrawWindow();
  m_lowPriority = lowPriority;
}

void COSD::DebugMessage(const CString& text) { DisplayMessage(kDebug, text, 5000); }

void COSD::ShowOsdWindow() {
  if (!GetSafeHwnd()) return;
  // The zeros are ignored because of the no-move and no-size flags; this call only raises and
  // shows the window.
  SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, m_windowFlags | SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
}

// With hideOnly the message position is kept, so ShowAgainAfterReset can bring the message back;
// otherwise the message counts as gone.
void COSD::ClearMessage(bool hideOnly, bool repaint) {
  std::lock_guard guard(m_lock);
  // The seek bar under the mouse keeps the bitmap as it is.
  if (m_seekBarVisible) return;
  if (!hideOnly) m_messagePosition = kNoMessage;
  if (m_vmrBitmap || m_evrBitmap) {
    if (m_vmrBitmap) {
      // The VMR keeps its bitmap but stops blending it; RedrawBitmap takes this flag away again.
      m_vmrParams.dwFlags |= VMR9AlphaBitmap_Disable;
      m_vmrBitmap->UpdateAlphaBitmapParameters(&m_vmrParams);
    }
    if (m_evrBitmap) m_evrBitmap->ClearAlphaBitmap();
    if (repaint) m_owner.RepaintVideo(false);
    return;
  }
  // Posted rather than done here under the lock: OnHideMessage hides the window later, on the
  // window's own thread.
  if (GetSafeHwnd() && IsWindowVisible()) PostMessage(kHideMessage);
}

void COSD::ShowAgainAfterReset() {
  std::lock_guard guard(m_lock);
  if (!m_showMessages) return;
  if (DrawsIntoBitmap()) {
    RedrawBitmap();
    return;
  }
  if (m_mode != kWindow || !m_videoWindow) return;
  // Without a message the window is not raised, and DrawWindow hides it if it still shows.
  if (m_messagePosition != kNoMessage) ShowOsdWindow();
  DrawWindow();
}

// Without a live video window no timer starts, and the message stays until something else clears
// it.
void COSD::StartHideTimer(int durationMs) {
  if (!m_videoWindow || !m_videoWindow->GetSafeHwnd()) return;
  KillHideTimer();
  // One timer per OSD: its id is the OSD itself, which the callback finds
  // again from it.
  if (::SetTimer(m_videoWindow->GetSafeHwnd(), reinterpret_cast<UINT_PTR>(this), static_cast<UINT>(durationMs),
                 &COSD::HideTimerProc))
    m_hideTimerArmed = true;
}

void COSD::KillHideTimer() {
  // The exchange lets just one caller go on to kill the timer. The flag is cleared even when the
  // window is already gone, so this has to run while m_videoWindow is still set.
  if (m_hideTimerArmed.exchange(false) && m_videoWindow && m_videoWindow->GetSafeHwnd())
    ::KillTimer(m_videoWindow->GetSafeHwnd(), reinterpret_cast<UINT_PTR>(this));
}

void CALLBACK COSD::HideTimerProc(HWND window, UINT, UINT_PTR id, DWORD) {
  auto* osd = reinterpret_cast<COSD*>(id);
  // A window timer repeats until it is killed, so the first tick clears the message and then ends
  // the timer.
  osd->ClearMessage(false, true);
  ::KillTimer(window, id);
  osd->m_hideTimerArmed = false;
}

LRESULT COSD::OnHideMessage(WPARAM, LPARAM) {
  ShowWindow(SW_HIDE);
  return 0;
}

LRESULT COSD::OnRedrawMessage(WPARAM, LPARAM) {
  DrawWindow();
  return 0;
}

void COSD::OnPaint() {
  // Needed although DrawWindow uses its own DC: it marks the window as painted, and without it
  // WM_PAINT would keep coming.
  CPaintDC dc(this);
  // The window's picture is made again whole: forget what was drawn.
  std::lock_guard guard(m_lock);
  m_drawnMessage.Empty();
  m_drawnPosition = kNoMessage;
  DrawWindow();
}

// DrawWindow covers the whole client area, so erasing first would only add flicker.
BOOL COSD::OnEraseBkgnd(CDC*) { return TRUE; }

void COSD::OnVideoResize() {
  std::lock_guard guard(m_lock);
  if (!m_videoWindow || !m_videoWindow->GetSafeHwnd()) return;
  // Without the EVR mixer only the child window can need a new place; DrawWindow works it out from
  // the view's rectangle.
  if (!m_evrBitmap) {
    m_videoWindow->GetWindowRect(&m_hostRect);
    DrawWindow();
    return;
  }
  const CRect oldClient = m_clientRect, oldVideo = m_videoRect;
  CalcDrawArea();
  // Same size and a bitmap at hand: there is nothing to rebuild.
  if (oldClient == m_clientRect && oldVideo == m_videoRect && m_dib) return;
  // Positions from the old layout no longer hold, so a drag ends and the bar stays away until the
  // mouse finds it again. Layout, new bitmap and drawing then follow in that order.
  m_seekBarVisible = false;
  m_dragging = false;
  m_lastDragX = -1;
  LayoutSeekBar();
  UpdateBitmap();
  RedrawBitmap();
}

void COSD::FillBackground(HDC dc, const CRect& rect) {
  const OsdSettings settings = m_owner.OsdSettingsNow();
  const auto fill = [dc](const CRect& r, COLORREF colour, int transparency) {
    if (r.IsRectEmpty()) return;
    TRIVERTEX vertices[2]{};
    for (TRIVERTEX& v : vertices) {
      // A TRIVERTEX channel has 16 bits, so an 8-bit value moves to the high byte: 48 becomes
      // 12288.
      v.Red = static_cast<COLOR16>(GetRValue(colour) << 8);
      v.Green = static_cast<COLOR16>(GetGValue(colour) << 8);
      v.Blue = static_cast<COLOR16>(GetBValue(colour) << 8);
      v.Alpha = static_cast<COLOR16>(std::clamp(transparency, 0, 255) << 8);
    }
    vertices[0].x = r.left;
    vertices[0].y = r.top;
    vertices[1].x = r.right;
    vertices[1].y = r.bottom;
    // Both corners have the same colour, so the gradient comes out as a plain fill.
    GRADIENT_RECT mesh{0, 1};
    ::GradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
  };
  fill(rect, m_colors.background, settings.transparency);
  // The border is four strips painted over the background, each n pixels thick inside the
  // rectangle.
  if (const int n = settings.border; n > 0) {
    fill(CRect(rect.left, rect.top, rect.left + n, rect.bottom), m_colors.border, settings.transparency);
    fill(CRect(rect.right - n, rect.top, rect.right, rect.bottom), m_colors.border, settings.transparency);
    fill(CRect(rect.left, rect.top, rect.right, rect.top + n), m_colors.border, settings.transparency);
    fill(CRect(rect.left, rect.bottom - n, rect.right, rect.bottom), m_colors.border, settings.transparency);
  }
}

void COSD::DrawWindow() {
  std::lock_guard guard(m_lock);
  if (!GetSafeHwnd()) return;
  // This is also the way a cleared message takes the window off the screen.
  if (m_messagePosition == kNoMessage) {
    if (IsWindowVisible()) ShowWindow(SW_HIDE);
    return;
  }
  if (!IsWindowVisible() || !m_videoWindow || m_mode != kWindow || m_message.IsEmpty()) return;
  // The view may have moved or changed its size since the last message.
  if (m_videoWindow->GetSafeHwnd()) m_videoWindow->GetWindowRect(&m_hostRect);
  // Nothing has changed since the last drawing, so the window keeps its picture. OnPaint empties
  // the remembered message to get past this check.
  if (m_hostRect == m_drawnHostRect && m_message == m_drawnMessage && m_messagePosition == m_drawnPosition &&
      m_fontName == m_drawnFontName && m_fontSize == m_drawnFontSize)
    return;
  const bool fontChanged = m_fontName != m_drawnFontName || m_fontSize != m_drawnFontSize;
  m_drawnHostRect = m_hostRect;
  m_drawnMessage = m_message;
  m_drawnPosition = m_messagePosition;
  m_drawnFontName = m_fontName;
  m_drawnFontSize = m_fontSize;
  if (fontChanged || !m_messageFont.GetSafeHandle()) CreateMessageFont();

  CClientDC windowDc(this);
  HDC dc = windowDc.GetSafeHdc();
  HGDIOBJ oldFont = ::SelectObject(dc, m_messageFont.GetSafeHandle());
  int textWidth = 0;
  // GetTextExtentPoint32W does not break lines, so each line is measured alone and the widest
  // counts.
  if (m_message.Find(L'\n') >= 0) {
    for (const CString& line : SplitOsdLines(m_message)) {
      SIZE size{};
      ::GetTextExtentPoint32W(dc, line.GetString(), line.GetLength(), &size);
      textWidth = std::max<int>(textWidth, size.cx);
    }
  } else {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, m_message.GetString(), m_message.GetLength(), &size);
    textWidth = size.cx;
  }
  // DrawTextW does break lines, so the height is taken from its calculation.
  CRect extent(0, 0, 0, 0);
  ::DrawTextW(dc, m_message.GetString(), m_message.GetLength(), &extent, DT_CALCRECT | DT_NOPREFIX);
  ::SelectObject(dc, oldFont);

  const int height = extent.Height() + 12;
  const int hostWidth = m_hostRect.Width();
  // Ten pixels stay free above and below: a view 80 high has room for 60, so a text 54 high,
  // needing 66, is not shown.
  if (m_hostRect.Height() - 20 < height) {
    // Taller than the view has room for: nothing shows.
    SetWindowPos(nullptr, 0, 0, 0, 0, m_windowFlags | SWP_NOZORDER);
    return;
  }
  int offset = 0;
  int width = 0;
  // For a view 800 wide and a text 300 wide, the top-left box is 320 wide at x = 10. On the right,
  // the offset is 460, so the same 320 start at x = 470 and end at 790. A text wider than the view
  // gives 780 in both cases, and the ellipsis cuts it.
  if (m_messagePosition == kTopLeft) {
    width = std::min(hostWidth - 20, textWidth + 20);
  } else {
    offset = std::max(0, hostWidth - textWidth - 40);
    width = hostWidth - 20 - offset;
  }
  // A view narrower than 20 pixels would give a negative width.
  width = std::max(0, width);
  SetWindowPos(nullptr, 10 + offset, 10, width, height, m_windowFlags | SWP_NOZORDER);

  // The box is composed in memory and copied in one go, so that no half-drawn state shows.
  CDC memory;
  memory.CreateCompatibleDC(&windowDc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&windowDc, width, height);
  CBitmap* oldBitmap = memory.SelectObject(&bitmap);
  HDC mdc = memory.GetSafeHdc();
  const CRect client(0, 0, width, height);
  FillBackground(mdc, client);
  HGDIOBJ oldMemoryFont = ::SelectObject(mdc, m_messageFont.GetSafeHandle());
  ::SetBkMode(mdc, TRANSPARENT);
  ::SetTextColor(mdc, m_colors.text);
  CRect textRect(10, 5, width, height);
  ::DrawTextW(mdc, m_message.GetString(), m_message.GetLength(), &textRect, DT_NOPREFIX | DT_END_ELLIPSIS);
  ::SelectObject(mdc, oldMemoryFont);
  ::BitBlt(dc, 0, 0, width, height, mdc, 0, 0, SRCCOPY);
  // The bitmap must leave the DC before its destructor runs, as GDI does not delete a selected
  // bitmap.
  memory.SelectObject(oldBitmap);
}

void COSD::SeekToX(int x) {
  const REFERENCE_TIME end = m_seekEnd;
  REFERENCE_TIME position = OsdTimeAtX(x, m_slider.left, m_slider.Width(), MulDiv(m_thumbWidth, m_dpiX, 96), end);
  // No time under the mouse, or the position already reached: no seek is asked for.
  if (position < 0 || position == m_seekPosition) return;
  const bool shift = ::GetKeyState(VK_SHIFT) < 0;
  // Shift reverses the fastSeek setting: with it on, a plain drag goes to key frames and Shift
  // seeks exactly; with it off, the other way round.
  if (shift != m_owner.OsdSettingsNow().fastSeek) position = m_owner.NearestKeyFrame(position);
  if (m_videoWindow) m_owner.SeekToPositionThrottled(position, true);
}

void COSD::SetSeekRange(REFERENCE_TIME end) {
  std::lock_guard guard(m_lock);
  const bool changed = end != m_seekEnd;
  m_seekEnd = end;
  // A redraw passes the whole bitmap to the renderer again, so it happens only when the value
  // changed and the bar shows it.
  if (changed && m_seekBarVisible) RedrawBitmap();
}

void COSD::SetSeekPosition(REFERENCE_TIME position) {
  std::lock_guard guard(m_lock);
  const bool changed = position != m_seekPosition;
  m_seekPosition = position;
  if (changed && m_seekBarVisible) RedrawBitmap();
}

// ----------------------------------------------------------- the renderer's bitmap

void COSD::CalcDrawArea() {
  // Stays empty without a window, and UpdateBitmap makes no bitmap for an empty area.
  m_clientRect.SetRectEmpty();
  if (m_videoWindow && m_videoWindow->GetSafeHwnd()) m_videoWindow->GetClientRect(&m_clientRect);
  // The presenters blend the bitmap over the whole window they draw in,
  // beside the picture too: the bitmap covers the client area.
  m_videoRect = m_clientRect;
}

// Sizes are given for 96 DPI and scaled: the bar is 60 pixels high there and 90 at 144 DPI. It is
// laid out for the EVR mixer alone.
void COSD::LayoutSeekBar() {
  if (!m_videoWindow || !m_evrBitmap) return;
  m_thumbHeight = MulDiv(20, m_dpiY, 96);
  m_thumbWidth = 8;  // scaled where it is used, as SeekToX does
  m_tickHeight = MulDiv(10, m_dpiY, 96);
  m_tickWidth = MulDiv(4, m_dpiX, 96);
  const int barHeight = MulDiv(60, m_dpiY, 96), sliderHeight = MulDiv(10, m_dpiY, 96), margin = MulDiv(8, m_dpiX, 96);
  CalcDrawArea();
  const CRect& c = m_clientRect;
  m_seekBarRect.SetRect(c.left, c.bottom - barHeight, c.right, c.bottom);
  // Centres the slider in the bar. At 96 DPI and a client area of 800 x 600, the bar runs from 540
  // to 600 and the slider from 565 to 575, between x = 8 and 792.
  const int sliderTop = c.bottom - barHeight + (barHeight - sliderHeight) / 2;
  m_slider.SetRect(c.left + margin, sliderTop, c.right - margin, sliderTop + sliderHeight);
  // The time goes in the right half above the slider: x = 400 to 792 and y = 540 to 565 in the
  // same example.
  m_timeRect.SetRect(c.left + margin + (c.right - 2 * margin - c.left) / 2, c.bottom - barHeight, c.right - margin,
                     sliderTop);
  if (m_timeRect.Height() != m_timeFontHeight || !m_timeFont.GetSafeHandle()) {
    m_timeFontHeight = m_timeRect.Height();
    m_timeFont.DeleteObject();
    LOGFONTW font{};
    // Three quarters of the rectangle's height: 25 pixels give -18, which leaves some room around
    // the digits.
    font.lfHeight = -(m_timeFontHeight * 72 / 96);
    font.lfPitchAndFamily = FF_MODERN;
    wcsncpy(font.lfFaceName, m_owner.OsdSettingsNow().fontName.Left(LF_FACESIZE - 1).GetString(), LF_FACESIZE - 1);
    m_timeFont.CreateFontIndirect(&font);
  }
}

void COSD::DeleteBitmap() {
  if (m_memoryDc) {
    // The DC's first bitmap goes back in, so that the DIB is no longer selected when it is
    // deleted.
    if (m_oldDibBitmap) ::SelectObject(m_memoryDc, m_oldDibBitmap);
    ::DeleteDC(m_memoryDc);
  }
  if (m_dib) ::DeleteObject(m_dib);
  m_memoryDc = nullptr;
  m_dib = nullptr;
  m_oldDibBitmap = nullptr;
  // An empty description makes RedrawBitmap return, so it does not touch the freed pixels.
  m_bitmapInfo = BITMAP{};
}

// Builds the DC, the DIB and the mixer parameters for the window's present size. It draws nothing;
// RedrawBitmap fills the pixels and hands them over.
void COSD::UpdateBitmap() {
  std::lock_guard guard(m_lock);
  DeleteBitmap();
  if (!m_videoWindow || !m_videoWindow->GetSafeHwnd()) return;
  CalcDrawArea();
  HWND window = m_videoWindow->GetSafeHwnd();
  HDC windowDc = ::GetDC(window);
  m_memoryDc = ::CreateCompatibleDC(windowDc);
  ::ReleaseDC(window, windowDc);
  if (!m_memoryDc) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = m_videoRect.Width();
  // A negative height makes the DIB top-down, so the first row in memory is the top one.
  info.bmiHeader.biHeight = -m_videoRect.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  if (m_videoRect.Width() > 0 && m_videoRect.Height() > 0)
    m_dib = ::CreateDIBSection(m_memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!m_dib) return;  // no bitmap: nothing is composed
  m_oldDibBitmap = ::SelectObject(m_memoryDc, m_dib);
  // Drawing uses client coordinates of the video window.
  ::SetViewportOrgEx(m_memoryDc, -m_videoRect.left, -m_videoRect.top, nullptr);
  ::GetObjectW(m_dib, sizeof m_bitmapInfo, &m_bitmapInfo);
  const RECT source{0, 0, m_bitmapInfo.bmWidth, std::abs(m_bitmapInfo.bmHeight)};
  if (m_vmrBitmap) {
    m_vmrParams = VMR9AlphaBitmap{};
    m_vmrParams.dwFlags = VMR9AlphaBitmap_hDC | VMR9AlphaBitmap_SrcColorKey;
    m_vmrParams.hdc = m_memoryDc;
    m_vmrParams.rSrc = source;
    // The target is given in parts of the whole: 0 to 1 covers the full output.
    m_vmrParams.rDest = {0.0f, 0.0f, 1.0f, 1.0f};
    m_vmrParams.fAlpha = 1.0f;
    m_vmrParams.clrSrcKey = m_bitmapColorKey;
  }
  // Both renderers' parameters are prepared: an EVR handed a bitmap
  // without them would be given no DC at all.
  if (m_evrBitmap) {
    m_evrParams = MFVideoAlphaBitmap{};
    m_evrParams.GetBitmapFromDC = TRUE;
    m_evrParams.bitmap.hdc = m_memoryDc;
    m_evrParams.params.dwFlags = MFVideoAlphaBitmap_SrcColorKey;
    m_evrParams.params.clrSrcKey = m_bitmapColorKey;
    m_evrParams.params.rcSrc = source;
    m_evrParams.params.nrcDest = {0.0f, 0.0f, 1.0f, 1.0f};
    m_evrParams.params.fAlpha = 1.0f;
  }
  ::SetTextColor(m_memoryDc, m_colors.text);
  ::SetBkMode(m_memoryDc, TRANSPARENT);
}

void COSD::RedrawBitmap() {
  std::lock_guard guard(m_lock);
  // The debug and message layers need the EVR mixer and a live bitmap; without them nothing is
  // composed.
  if (!m_evrBitmap || !m_memoryDc || m_bitmapInfo.bmWidth == 0 || m_bitmapInfo.bmHeight == 0 ||
      m_bitmapInfo.bmBitsPixel == 0)
    return;
  // Everything starts as the colour key, opaque: the renderer shows the
  // video through it.
  auto* pixels = static_cast<std::uint32_t*>(m_bitmapInfo.bmBits);
  // Row length in 32-bit pixels: 7680 bytes are 1920 pixels.
  const size_t rowPixels = static_cast<size_t>(m_bitmapInfo.bmWidthBytes) / 4;
  std::fill(pixels, pixels + rowPixels * static_cast<size_t>(std::abs(m_bitmapInfo.bmHeight)), 0xFF000000u);
  // Later layers cover earlier ones: the message lies over the seek bar, and the debug lines lie
  // on top.
  if (m_seekBarVisible) DrawSeekBar();
  DrawMessageBox();
  DrawDebugLines();
  if (m_vmrBitmap) {
    // ClearMessage may have switched the blending off.
    m_vmrParams.dwFlags &= ~VMR9AlphaBitmap_Disable;
    m_vmrBitmap->SetAlphaBitmap(&m_vmrParams);
  }
  m_evrBitmap->SetAlphaBitmap(&m_evrParams);
  m_owner.RepaintVideo(m_seekPosition == m_seekEnd);
}

// The reverse of OsdTimeAtX: the left edge moves over the slider width less the thumb. On a slider
// at 8, 784 wide, with a thumb of 8, the halfway position gives 8 + 388 = 396. With no end time
// the thumb rests at the left.
CRect COSD::ThumbRect() const {
  const int thumbWidth = MulDiv(m_thumbWidth, m_dpiX, 96);
  int left = m_slider.left;
  if (m_seekEnd > 0)
    left += static_cast<int>(static_cast<__int128>(m_slider.Width() - thumbWidth) * m_seekPosition / m_seekEnd);
  const int top = m_seekBarRect.top + (m_seekBarRect.Height() - m_thumbHeight) / 2;
  return CRect(left, top, left + thumbWidth, top + m_thumbHeight);
}

void COSD::DrawSeekBar() {
  HDC dc = m_memoryDc;
  HPEN borderPen = ::CreatePen(PS_SOLID, 1, m_colors.border);
  HBRUSH background = ::CreateSolidBrush(m_colors.background);
  HBRUSH bar = ::CreateSolidBrush(m_colors.bar);
  HBRUSH cursor = ::CreateSolidBrush(m_colors.cursor);
  HGDIOBJ oldPen = ::SelectObject(dc, borderPen);
  HGDIOBJ oldBrush = ::SelectObject(dc, background);
  ::Rectangle(dc, m_seekBarRect.left, m_seekBarRect.top, m_seekBarRect.right, m_seekBarRect.bottom);
  const CRect thumb = ThumbRect();
  // The bar is drawn in two parts that reach one pixel under the thumb, which is painted later and
  // hides the joints.
  CRect before(m_slider.left, m_slider.top, thumb.left + 1, m_slider.bottom);
  CRect after(thumb.right - 1, m_slider.top, m_slider.right, m_slider.bottom);
  ::FillRect(dc, &before, bar);
  ::FillRect(dc, &after, bar);
  if (m_timeFont.GetSafeHandle()) {
    CString text = FormatDurationText(m_seekPosition);
    // Without a known end only the position is shown.
    if (m_seekEnd > 0) text += L" / " + FormatDurationText(m_seekEnd);
    HGDIOBJ oldFont = ::SelectObject(dc, m_timeFont.GetSafeHandle());
    ::SetTextColor(dc, m_colors.text);
    CRect timeRect = m_timeRect;
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &timeRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
  }
  DrawChapterTicks(dc, cursor);
  ::FillRect(dc, &thumb, cursor);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
  // Pens and brushes can be deleted now that the DC has its old ones back.
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(borderPen), static_cast<HGDIOBJ>(background), static_cast<HGDIOBJ>(bar),
                         static_cast<HGDIOBJ>(cursor)})
    ::DeleteObject(object);
}

void COSD::DrawChapterTicks(HDC dc, HBRUSH brush) {
  if (m_seekEnd == 0 || !m_owner.OsdSettingsNow().showChapters) return;
  // The chapters have a lock of their own, taken here inside m_lock. SetChapters takes it alone,
  // so the two cannot block each other.
  std::lock_guard chapters(m_chapterLock);
  // A single chapter is the whole film: nothing to mark.
  if (m_chapters.size() < 2) return;
  const int top = m_seekBarRect.top + (m_seekBarRect.Height() - m_tickHeight) / 2;
  for (const REFERENCE_TIME time : m_chapters) {
    // On a slider 784 wide, a chapter at a quarter of the film lies at 196.
    const int x = static_cast<int>(static_cast<__int128>(m_slider.Width()) * time / m_seekEnd);
    if (x < 0) continue;
    // Taking off half the width and adding the whole keeps the tick's full width when it is odd.
    const CRect tick(m_slider.left + x - m_tickWidth / 2, top, m_slider.left + x - m_tickWidth / 2 + m_tickWidth,
                     top + m_tickHeight);
    ::FillRect(dc, &tick, brush);
  }
}

void COSD::SetChapters(std::vector<REFERENCE_TIME> chapters) {
  std::lock_guard lock(m_chapterLock);
  // Nothing is drawn here; the new marks show with the next redraw of the seek bar.
  m_chapters = std::move(chapters);
}

void COSD::DrawMessageBox() {
  if (m_messagePosition == kNoMessage || !m_memoryDc) return;
  HDC dc = m_memoryDc;
  HGDIOBJ oldFont = ::SelectObject(dc, m_messageFont.GetSafeHandle());
  CRect extent(0, 0, 0, 0);
  ::DrawTextW(dc, m_message.GetString(), m_message.GetLength(), &extent, DT_CALCRECT | DT_NOPREFIX);
  // Leaves room around the text: one of 300 x 27 becomes a rectangle from (-20, -10) to (320, 37),
  // and the box is worked out from those edges.
  extent.InflateRect(20, 10);
  const int w = m_clientRect.right;
  CRect box;
  // In that example the top-left box runs from x = 10 to 330. On the right of an area 800 wide it
  // runs from 470 to 790. Either way it keeps 10 pixels from the edges, and y runs from 10 to 49.
  if (m_messagePosition == kTopLeft) {
    box.left = 10;
    box.right = std::min(w - 10, extent.right + 10);
  } else {
    box.right = w - 10;
    box.left = std::max<int>(extent.left + w - extent.right + 10, 10);
  }
  box.top = 10;
  box.bottom = extent.bottom + 12;
  HPEN pen = ::CreatePen(PS_SOLID, 1, m_colors.border);
  HBRUSH brush = ::CreateSolidBrush(m_colors.background);
  HGDIOBJ oldPen = ::SelectObject(dc, pen);
  HGDIOBJ oldBrush = ::SelectObject(dc, brush);
  ::Rectangle(dc, box.left, box.top, box.right, box.bottom);
  ::SetTextColor(dc, m_colors.text);
  CRect textRect(box.left + 10, 15, box.right, box.bottom);
  UINT format = DT_NOPREFIX | DT_VCENTER;
  if (!(extent.right + 10 < box.right)) format |= DT_END_ELLIPSIS;
  ::DrawTextW(dc, m_message.GetString(), m_message.GetLength(), &textRect, format);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldFont);
  ::DeleteObject(pen);
  ::DeleteObject(brush);
}

void COSD::DrawDebugLines() {
  if (m_debugLines.empty() || !m_memoryDc) return;
  // The oldest line comes first, even when empty; empty ones after it are left out.
  CString text = m_debugLines.front();
  for (size_t i = 1; i < m_debugLines.size(); ++i)
    if (!m_debugLines[i].IsEmpty()) text += L"\r\n" + m_debugLines[i];
  HDC dc = m_memoryDc;
  HGDIOBJ oldFont = ::SelectObject(dc, m_messageFont.GetSafeHandle());
  CRect extent(0, 0, 0, 0);
  ::DrawTextW(dc, text.GetString(), text.GetLength(), &extent, DT_CALCRECT | DT_NOPREFIX);
  extent.InflateRect(20, 10);
  const CRect& c = m_clientRect;
  const int cx = (c.left + c.right) >> 1, cy = (c.top + c.bottom) >> 1;
  const int halfWidth = extent.Width() >> 1, halfHeight = extent.Height() >> 1;
  // Centred on the client area: in 800 x 600, a text of 200 x 54 is widened to 240 x 74 and gets a
  // box from (270, 253) to (530, 347).
  CRect box(cx - halfWidth - 10, cy - halfHeight - 10, cx + halfWidth + 10, cy + halfHeight + 10);
  HPEN pen = ::CreatePen(PS_SOLID, 1, m_colors.border);
  HBRUSH brush = ::CreateSolidBrush(m_colors.debugBackground);
  HGDIOBJ oldPen = ::SelectObject(dc, pen);
  HGDIOBJ oldBrush = ::SelectObject(dc, brush);
  ::Rectangle(dc, box.left, box.top, box.right, box.bottom);
  ::SetTextColor(dc, m_colors.text);
  ::DrawTextW(dc, text.GetString(), text.GetLength(), &box, DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldFont);
  ::DeleteObject(pen);
  ::DeleteObject(brush);
}

// ----------------------------------------------------------- the seek bar's mouse

bool COSD::HandleMouseMove(CPoint point) {
  std::lock_guard guard(m_lock);
  if (!DrawsIntoBitmap()) return false;
  if (m_dragging) {
    // Only sideways movement seeks, so a purely vertical move is taken without seeking again.
    if (point.x == m_lastDragX) return true;
    m_lastDragX = point.x;
    SeekToX(point.x);
    RedrawBitmap();
    return true;
  }
  if (m_showSeekBar && m_seekBarRect.PtInRect(point)) {
    // The bar is already drawn, so moving along it costs no redraw.
    if (m_seekBarVisible) return true;
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    m_seekBarVisible = true;
    RedrawBitmap();
    return true;
  }
  // The mouse has left the bar, so it is taken away, and the move is left for others.
  if (m_seekBarVisible) HandleMouseLeave();
  return false;
}

void COSD::HandleMouseLeave() {
  std::lock_guard guard(m_lock);
  ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  const bool wasVisible = m_seekBarVisible;
  m_dragging = false;
  m_seekBarVisible = false;
  m_lastDragX = -1;
  if (wasVisible) {
    // The bar must be marked hidden before this timer fires, because ClearMessage does nothing
    // while it shows. After a second the overlay goes, message included.
    if (m_videoWindow) StartHideTimer(1000);
    RedrawBitmap();
  }
}

bool COSD::HandleLButtonDown(CPoint point) {
  std::lock_guard guard(m_lock);
  if (!DrawsIntoBitmap() || !m_showSeekBar) return false;
  // A press on the thumb starts the drag without a seek, so a plain click there does not shift the
  // position.
  if (ThumbRect().PtInRect(point)) {
    m_dragging = true;
    m_lastDragX = point.x;
    return true;
  }
  if (m_seekBarRect.PtInRect(point)) {
    // A press may arrive without a move before it, so the bar is made visible here too.
    m_seekBarVisible = true;
    m_dragging = true;
    m_lastDragX = point.x;
    SeekToX(point.x);
    RedrawBitmap();
    return true;
  }
  return false;
}

bool COSD::HandleLButtonUp(CPoint point) {
  std::lock_guard guard(m_lock);
  if (!DrawsIntoBitmap()) return false;
  // The drag ends wherever the button is released; the result only says whether that was on the
  // thumb or the bar.
  m_dragging = false;
  m_lastDragX = -1;
  return ThumbRect().PtInRect(point) || m_seekBarRect.PtInRect(point);
}
