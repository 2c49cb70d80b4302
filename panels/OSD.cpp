#include "panels/OSD.h"

#include <algorithm>

#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

REFERENCE_TIME OsdTimeAtX(int x, int sliderLeft, int sliderWidth, int thumbWidth, REFERENCE_TIME end) {
  // A video window only a few pixels wide leaves the thumb no room: there
  // is no time under the mouse then.
  const int travel = sliderWidth - thumbWidth;
  if (travel <= 0 || end <= 0) return -1;
  const __int128 time = static_cast<__int128>(x - sliderLeft) * end / travel;
  return static_cast<REFERENCE_TIME>(std::clamp<__int128>(time, 0, end));
}

std::vector<CString> SplitOsdLines(const CString& text) {
  std::vector<CString> lines;
  CString line;
  for (int i = 0; i < text.GetLength(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\n') {
      if (!line.IsEmpty() && line[line.GetLength() - 1] == L'\\') {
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
  HDC screen = ::GetDC(nullptr);
  if (screen) {
    m_dpiX = ::GetDeviceCaps(screen, LOGPIXELSX);
    m_dpiY = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
  }
  UpdateColors();
}

COSD::~COSD() { KillHideTimer(); }

bool COSD::CreateOverView(CWnd* view) {
  if (!view || !view->GetSafeHwnd()) return false;
  // A layered child: the colour key and the OSDTransparency setting let the
  // video show around and through the box, and clicks fall through to it.
  const OsdSettings settings = m_owner.OsdSettingsNow();
  if (!CreateEx(WS_EX_LAYERED | WS_EX_TRANSPARENT, AfxRegisterWndClass(0), L"", WS_CHILD | WS_CLIPSIBLINGS |
                WS_CLIPCHILDREN, CRect(0, 0, 0, 0), view, 0))
    return false;
  ::SetLayeredWindowAttributes(m_hWnd, kColorKey, static_cast<BYTE>(255 - std::clamp(settings.transparency, 0, 255)),
                               LWA_COLORKEY | LWA_ALPHA);
  return true;
}

BOOL COSD::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CWnd::PreCreateWindow(cs)) return FALSE;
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

int COSD::TakeDpi(CWnd* window) const {
  const int dpi = window && window->GetSafeHwnd() ? GetWindowDpi(window->GetSafeHwnd()) : 0;
  return dpi;
}

void COSD::StartAsWindow(CWnd* view) {
  std::lock_guard guard(m_lock);
  m_mode = kWindow;
  m_videoWindow = view;
  if (const int dpi = TakeDpi(view)) m_dpiX = m_dpiY = dpi;
  CreateMessageFont();
  m_showMessages = true;
  m_lowPriority = false;
  m_hostRect.SetRectEmpty();
  m_message.Empty();
}

void COSD::Stop() {
  KillHideTimer();
  ClearMessage(false, false);
  std::lock_guard guard(m_lock);
  m_videoWindow = nullptr;
  m_mode = kNone;
  m_showMessages = true;
  m_lowPriority = false;
  m_hostRect.SetRectEmpty();
  m_message.Empty();
}

bool COSD::MainWindowShows() const {
  // Windows 8 and later show the OSD as a child of the view, which hides
  // and shows with the main window by itself.
  (void)m_owner;
  return true;
}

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
  font.lfHeight = -MulDiv(m_fontSize, m_dpiY, 72);
  font.lfPitchAndFamily = FF_MODERN;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcsncpy(font.lfFaceName, m_fontName.Left(LF_FACESIZE - 1).GetString(), LF_FACESIZE - 1);
  m_messageFont.CreateFontIndirect(&font);
}

void COSD::DisplayMessage(int position, const CString& text, int durationMs, int fontSize, const CString& fontName,
                          bool lowPriority) {
  std::unique_lock guard(m_lock);
  if (!m_showMessages || !MainWindowShows() || !m_videoWindow || m_mode != kWindow) return;
  // A passing message does not push aside one the user asked for.
  if (lowPriority && !m_lowPriority && m_hideTimerArmed.load()) return;
  if (position != kDebug) {
    m_messagePosition = position;
    m_message = text;
  }
  const OsdSettings settings = m_owner.OsdSettingsNow();
  m_fontSize = fontSize == 0 ? settings.fontSize : std::clamp(fontSize, 8, 40);
  m_fontName = fontName.IsEmpty() ? settings.fontName : fontName;
  KillHideTimer();
  if (durationMs != -1) StartHideTimer(durationMs);
  ShowOsdWindow();
  DrawWindow();
  m_lowPriority = lowPriority;
}

void COSD::DebugMessage(const CString& text) { DisplayMessage(kDebug, text, 5000); }

void COSD::ShowOsdWindow() {
  if (!GetSafeHwnd()) return;
  SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, m_windowFlags | SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
}

void COSD::ClearMessage(bool hideOnly, bool repaint) {
  (void)repaint;
  std::lock_guard guard(m_lock);
  if (!hideOnly) m_messagePosition = kNoMessage;
  if (GetSafeHwnd() && IsWindowVisible()) PostMessage(kHideMessage);
}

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
  if (m_hideTimerArmed.exchange(false) && m_videoWindow && m_videoWindow->GetSafeHwnd())
    ::KillTimer(m_videoWindow->GetSafeHwnd(), reinterpret_cast<UINT_PTR>(this));
}

void CALLBACK COSD::HideTimerProc(HWND window, UINT, UINT_PTR id, DWORD) {
  auto* osd = reinterpret_cast<COSD*>(id);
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
  CPaintDC dc(this);
  // The window's picture is made again whole: forget what was drawn.
  std::lock_guard guard(m_lock);
  m_drawnMessage.Empty();
  m_drawnPosition = kNoMessage;
  DrawWindow();
}

BOOL COSD::OnEraseBkgnd(CDC*) { return TRUE; }

void COSD::OnVideoResize() {
  std::lock_guard guard(m_lock);
  if (!m_videoWindow || !m_videoWindow->GetSafeHwnd()) return;
  m_videoWindow->GetWindowRect(&m_hostRect);
  DrawWindow();
}

void COSD::FillBackground(HDC dc, const CRect& rect) {
  const OsdSettings settings = m_owner.OsdSettingsNow();
  const auto fill = [dc](const CRect& r, COLORREF colour, int transparency) {
    if (r.IsRectEmpty()) return;
    TRIVERTEX vertices[2]{};
    for (TRIVERTEX& v : vertices) {
      v.Red = static_cast<COLOR16>(GetRValue(colour) << 8);
      v.Green = static_cast<COLOR16>(GetGValue(colour) << 8);
      v.Blue = static_cast<COLOR16>(GetBValue(colour) << 8);
      v.Alpha = static_cast<COLOR16>(std::clamp(transparency, 0, 255) << 8);
    }
    vertices[0].x = r.left;
    vertices[0].y = r.top;
    vertices[1].x = r.right;
    vertices[1].y = r.bottom;
    GRADIENT_RECT mesh{0, 1};
    ::GradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
  };
  fill(rect, m_colors.background, settings.transparency);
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
  if (m_messagePosition == kNoMessage) {
    if (IsWindowVisible()) ShowWindow(SW_HIDE);
    return;
  }
  if (!IsWindowVisible() || !m_videoWindow || m_mode != kWindow || m_message.IsEmpty()) return;
  // The view may have moved or changed its size since the last message.
  if (m_videoWindow->GetSafeHwnd()) m_videoWindow->GetWindowRect(&m_hostRect);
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
  CRect extent(0, 0, 0, 0);
  ::DrawTextW(dc, m_message.GetString(), m_message.GetLength(), &extent, DT_CALCRECT | DT_NOPREFIX);
  ::SelectObject(dc, oldFont);

  const int height = extent.Height() + 12;
  const int hostWidth = m_hostRect.Width();
  if (m_hostRect.Height() - 20 < height) {
    // Taller than the view has room for: nothing shows.
    SetWindowPos(nullptr, 0, 0, 0, 0, m_windowFlags | SWP_NOZORDER);
    return;
  }
  int offset = 0;
  int width = 0;
  if (m_messagePosition == kTopLeft) {
    width = std::min(hostWidth - 20, textWidth + 20);
  } else {
    offset = std::max(0, hostWidth - textWidth - 40);
    width = hostWidth - 20 - offset;
  }
  width = std::max(0, width);
  SetWindowPos(nullptr, 10 + offset, 10, width, height, m_windowFlags | SWP_NOZORDER);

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
  memory.SelectObject(oldBitmap);
}

void COSD::SeekToX(int x) {
  const REFERENCE_TIME end = m_seekEnd;
  REFERENCE_TIME position = OsdTimeAtX(x, m_slider.left, m_slider.Width(), MulDiv(m_thumbWidth, m_dpiX, 96), end);
  if (position < 0 || position == m_seekPosition) return;
  const bool shift = ::GetKeyState(VK_SHIFT) < 0;
  if (shift != m_owner.OsdSettingsNow().fastSeek) position = m_owner.NearestKeyFrame(position);
  if (m_videoWindow) m_owner.SeekToPositionThrottled(position, true);
}
