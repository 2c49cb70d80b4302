/*
 * Shows decoded video in a window and answers the DirectShow calls that place, size and query it.
 * The constructor starts a thread that owns the window and waits until the window exists; the
 * destructor ends that thread. Samples arrive through the CBaseRenderer overrides:
 * ShouldDrawSampleNow judges how late a picture is, DoRenderSample copies it into m_frame, and
 * DrawNow scales and paints it, while WM_PAINT repaints from the same copy. The format, frame,
 * scaled copy, source and destination rectangles and border colour are shared by the window's
 * thread, the streaming code and the application's calls, under m_imageLock. Drawing also feeds
 * the counters that the quality methods at the end turn into averages.
 */
#include "platform/dshow/filters/VideoRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/base/milestones.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/gdi/wingdi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"

namespace qmv::platform::dshow {

namespace {

// Registration and CreateWindowExW must use the same class name, or no window is created and
// construction fails.
constexpr wchar_t kWindowClass[] = L"VideoRenderer";
// The title until put_Caption replaces it.
constexpr wchar_t kDefaultCaption[] = L"ActiveMovie Window";
// Asks the window's thread to destroy the window and end.
constexpr UINT kCloseWindowMessage = WM_APP + 0x100;
// Past this lateness a picture is dropped (a frame's time when longer).
constexpr REFERENCE_TIME kDropAfter = 300000;
// Pictures dropped in a row before one is drawn however late it is.
constexpr int kMaxDroppedInARow = 7;
// The largest picture the window is given (each side).
constexpr int kMaxDestinationSide = 16384;

// Both ends of each range count as input. OnMessage uses this to choose what goes to the message
// drain; paint, size and close messages fall outside the ranges and stay with the video window.
bool IsInputMessage(UINT msg) {
  return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
         (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK);
}

// Gives the outer rectangle in the coordinates MoveWindow expects: the parent's client area for a
// child, the screen otherwise. That lets put_Left and its siblings read a position, change one
// value and write it back without the window shifting.
RECT WindowRectInParent(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  if (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) {
    // The RECT is handed over as two points, its top-left and bottom-right corners; the null
    // source window means they start as screen coordinates.
    if (HWND parent = GetParent(hwnd)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  }
  return r;
}

// An empty or inverted band is skipped, so PaintLocked can work out its four borders without first
// asking which of them exist.
void FillBand(HDC dc, HBRUSH brush, LONG left, LONG top, LONG right, LONG bottom) {
  if (right <= left || bottom <= top) return;
  const RECT band{left, top, right, bottom};
  FillRect(dc, &band, brush);
}

}  // namespace

// Times are in 100 ns units, so kDropAfter is 30 ms. With 40 ms frames (400000) the limit is
// 400000: a picture 350000 late is drawn and one 450000 late is dropped. With 20 ms frames the
// limit stays at 300000. A lateness of exactly zero draws at once.
FrameDecision DecideFrame(REFERENCE_TIME lateness, REFERENCE_TIME frameDuration, int droppedInARow) {
  if (lateness < 0) return FrameDecision::Wait;
  if (lateness <= std::max(frameDuration, kDropAfter)) return FrameDecision::DrawNow;
  // Without this a machine that is always behind would show a frozen picture; after seven drops in
  // a row the eighth late picture is drawn.
  if (droppedInARow >= kMaxDroppedInARow) return FrameDecision::DrawNow;
  return FrameDecision::Drop;
}

// Registration is best effort: with no filter mapper, for instance when COM is not initialised on
// the calling thread, it returns without reporting anything.
void RegisterVideoRendererEntries() {
  IFilterMapper2* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFilterMapper2),
                              reinterpret_cast<void**>(&mapper))))
    return;
  // The null subtype stands for any video subtype here; CheckMediaType makes the real choice when
  // a pin connects.
  const REGPINTYPES types[] = {{&MEDIATYPE_Video, &GUID_NULL}};
  // The flags after the name describe one rendered input pin: it is not an output, may not be
  // absent and may not have several instances.
  REGFILTERPINS pins[] = {{const_cast<LPWSTR>(L"Input"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types}};
  REGFILTER2 filter{};
  // Version 1 tells the mapper to read the cPins and rgPins members of the structure's union.
  filter.dwVersion = 1;
  // One above MERIT_PREFERRED, so automatic graph building tries this renderer before those
  // registered at exactly that merit.
  filter.dwMerit = MERIT_PREFERRED + 1;
  filter.cPins = 1;
  filter.rgPins = pins;
  mapper->RegisterFilter(CLSID_VideoRendererDefault, L"Video Renderer", nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                         &filter);
  mapper->Release();
}

// ------------------------------------------------------------ construction

CUnknown* WINAPI CVideoRenderer::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  // The nothrow form gives null when memory runs out. A failure inside the constructor still
  // yields an object, with the reason in *phr, so the caller has to look at both.
  auto* filter = new (std::nothrow) CVideoRenderer(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CVideoRenderer::CVideoRenderer(LPUNKNOWN unk, HRESULT* phr)
    : CBaseRenderer(CLSID_VideoRenderer, L"Video Renderer", unk, phr) {
  // An error already left by the base class is kept; E_FAIL is stored only over a success code.
  if (!StartWindowThread() && phr && SUCCEEDED(*phr)) *phr = E_FAIL;
}

// The window procedure uses a raw pointer to this object, so the thread has to be gone before the
// members are. The last release must not happen on the window's own thread, which would then wait
// for itself.
CVideoRenderer::~CVideoRenderer() { StopWindowThread(); }

STDMETHODIMP CVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IVideoWindow)) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  // IBasicVideo2 derives from IBasicVideo, so one pointer serves both requests.
  if (riid == __uuidof(IBasicVideo) || riid == __uuidof(IBasicVideo2))
    return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
  if (riid == __uuidof(IQualProp)) return GetInterface(static_cast<IQualProp*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// ------------------------------------------------------------ the window and its thread

bool CVideoRenderer::StartWindowThread() {
  // The class is registered once per process, however many renderers are made. A failed
  // registration is not reported here; it shows up as CreateWindowExW failing and m_hwnd staying
  // null.
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &CVideoRenderer::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
  });
  // A manual-reset event, not signalled at first. If a later step fails, the handles made so far
  // stay in their members for StopWindowThread to close.
  m_windowReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_windowReady) return false;
  m_windowThread = CreateThread(nullptr, 0, &CVideoRenderer::WindowThreadProc, this, 0, nullptr);
  if (!m_windowThread) return false;
  SetThreadDescription(m_windowThread, L"Video Renderer window");
  // The wait ends once the new thread has tried to create the window, whether or not it succeeded,
  // so m_hwnd is settled when it is tested.
  WaitForSingleObject(m_windowReady, INFINITE);
  return m_hwnd != nullptr;
}

// Windows delivers a window's messages to the thread that created it, so creation and the message
// loop both live here. The style lacks WS_VISIBLE: the window stays hidden until AutoShow or the
// application shows it.
DWORD WINAPI CVideoRenderer::WindowThreadProc(LPVOID param) {
  auto* self = static_cast<CVideoRenderer*>(param);
  HWND hwnd =
      CreateWindowExW(0, kWindowClass, kDefaultCaption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                      CW_USEDEFAULT, CW_USEDEFAULT, 320, 240, nullptr, nullptr, GetModuleHandleW(nullptr), self);
  {
    // The handle and the first destination are published together under the lock. The destination
    // begins as the whole client area and follows it through WM_SIZE while it is the default.
    CAutoLock lock(&self->m_imageLock);
    self->m_hwnd = hwnd;
    if (hwnd) {
      GetClientRect(hwnd, &self->m_destination);
    }
  }
  // Signalled on failure too, or the constructor would wait forever. It has to come after m_hwnd
  // is stored.
  SetEvent(self->m_windowReady);
  if (!hwnd) return 1;
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; comparing with zero ends the loop on
  // both.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

// A window can be destroyed only by the thread that owns it, so this posts a request and then
// waits for the thread to finish. It copes with a start that failed halfway and with being called
// twice, because null handles are skipped and closed ones are cleared.
void CVideoRenderer::StopWindowThread() {
  if (m_windowThread) {
    const DWORD threadId = GetThreadId(m_windowThread);
    HWND hwnd = m_hwnd;
    // A window already destroyed with its parent has ended the thread's loop.
    if (!(hwnd && IsWindow(hwnd) && PostMessageW(hwnd, kCloseWindowMessage, 0, 0)))
      PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    // The handle is closed only after the thread has ended; from then on nothing runs WindowProc
    // for this object.
    WaitForSingleObject(m_windowThread, INFINITE);
    CloseHandle(m_windowThread);
    m_windowThread = nullptr;
  }
  if (m_windowReady) CloseHandle(m_windowReady);
  m_windowReady = nullptr;
  m_hwnd = nullptr;
}

LRESULT CALLBACK CVideoRenderer::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // CreateWindowExW passes the renderer in lpCreateParams, and it is stored with the window here
  // so that later messages can find it.
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CVideoRenderer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no renderer is
  // attached yet.
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->OnMessage(hwnd, msg, wParam, lParam);
}

// Runs on the window's thread. With a drain set, input is posted there and goes no further, so
// mouse actions on the window's frame do not reach DefWindowProcW either.
LRESULT CVideoRenderer::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (HWND drain = m_drain.load(); drain && IsInputMessage(msg)) {
    // The application's window hears the user's keys and mouse over the video.
    PostMessageW(drain, msg, wParam, lParam);
    return 0;
  }
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;  // painting covers the whole client area
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // EndPaint follows even when no device context was given, since each BeginPaint needs its
      // partner.
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT client{};
        GetClientRect(hwnd, &client);
        CAutoLock lock(&m_imageLock);
        PaintLocked(dc, client);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE: {
      {
        CAutoLock lock(&m_imageLock);
        // A destination chosen by the application stays put when the window is resized; only the
        // default one follows the client area and makes the scaled copy stale.
        if (m_defaultDestination) {
          GetClientRect(hwnd, &m_destination);
          m_scaledValid = false;
        }
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_DISPLAYCHANGE:
    case WM_SYSCOLORCHANGE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETCURSOR:
      // Limited to the client area, so the frame keeps its sizing arrows. Returning TRUE stops
      // DefWindowProcW from putting the class cursor back.
      if (m_cursorHidden && LOWORD(lParam) == HTCLIENT) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // The user closed the window: it hides, and the application hears it.
      ShowWindow(hwnd, SW_HIDE);
      // Returning zero without DefWindowProcW matters: its answer to WM_CLOSE is to destroy the
      // window, and the renderer could then show nothing more.
      NotifyEvent(EC_USERABORT, 0, 0);
      return 0;
    case kCloseWindowMessage:
      DestroyWindow(hwnd);
      return 0;
    // Reached through kCloseWindowMessage and also when a parent window takes this one down with
    // it. Clearing m_hwnd makes later window calls answer E_UNEXPECTED, and the quit message ends
    // the thread's loop.
    case WM_DESTROY: {
      CAutoLock lock(&m_imageLock);
      m_hwnd = nullptr;
      PostQuitMessage(0);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Without a window the rectangle is empty, all zeros.
RECT CVideoRenderer::ClientRect() const {
  RECT client{};
  if (HWND hwnd = m_hwnd) GetClientRect(hwnd, &client);
  return client;
}

// ------------------------------------------------------------ pictures

bool CVideoRenderer::PrepareScaledLocked() {
  // The caller holds m_imageLock. m_scaled is a cache of the source area at destination size,
  // trusted while m_scaledValid is set. The code that replaces the frame, format, source or
  // destination clears that flag, and new code that does so must as well.
  if (!m_haveFrame) return false;
  if (m_scaledValid) return true;
  const int width = m_destination.right - m_destination.left;
  const int height = m_destination.bottom - m_destination.top;
  // These limits also bound the buffer below: 16384 by 16384 pixels at 4 bytes is 1 GiB. Outside
  // them the client area is painted in the border colour alone.
  if (width <= 0 || height <= 0 || width > kMaxDestinationSide || height > kMaxDestinationSide) return false;
  // m_source counts from the picture's corner, while the picture may sit inside a larger stored
  // image. With the picture starting at row 8, a source of rows 0 to 240 becomes rows 8 to 248 of
  // the image.
  RECT from = m_source;
  OffsetRect(&from, m_format.picture.left, m_format.picture.top);
  m_scaled.resize(static_cast<std::size_t>(width) * height * 4);
  if (!m_converter.Convert(m_format, m_frame.data(), m_frame.size(), from, width, height, m_scaled.data(), width * 4))
    return false;
  // Set only after a successful conversion, so a failed one is tried again at the next paint.
  m_scaledValid = true;
  return true;
}

// The caller holds m_imageLock. The picture and the border bands together cover the client area,
// which is what lets WM_ERASEBKGND skip erasing.
void CVideoRenderer::PaintLocked(HDC dc, const RECT& client) {
  HBRUSH border = CreateSolidBrush(m_borderColor);
  if (!PrepareScaledLocked()) {
    FillRect(dc, &client, border);
    DeleteObject(border);
    return;
  }
  const RECT& d = m_destination;
  const int width = d.right - d.left, height = d.bottom - d.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height marks the rows as running from the top down, the order in which m_scaled
  // holds them.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Converted at the destination size already: drawn one to one.
  StretchDIBits(dc, d.left, d.top, width, height, 0, 0, width, height, m_scaled.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  // The bands above and below span the full client width. In a 640 by 480 client with the
  // destination at rows 60 to 420, they fill rows 0 to 60 and 420 to 480, and both side bands come
  // out empty. The min and max calls keep the bands inside the client area when the destination
  // reaches past it.
  FillBand(dc, border, client.left, client.top, client.right, std::min(d.top, client.bottom));
  FillBand(dc, border, client.left, std::max(d.bottom, client.top), client.right, client.bottom);
  // The side bands cover just the destination's rows, so the corners are not painted twice.
  FillBand(dc, border, client.left, std::max(d.top, client.top), std::min(d.left, client.right),
           std::min(d.bottom, client.bottom));
  FillBand(dc, border, std::max(d.right, client.left), std::max(d.top, client.top), client.right,
           std::min(d.bottom, client.bottom));
  // The brush is made anew for each paint and deleted on both ways out, otherwise a GDI object
  // would leak with every frame.
  DeleteObject(border);
}

// Paints directly from the calling thread rather than invalidating the window, so a picture's
// timing does not depend on when the window's thread gets round to WM_PAINT.
void CVideoRenderer::DrawNow() {
  HWND hwnd = m_hwnd;
  if (!hwnd) return;
  const RECT client = ClientRect();
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  {
    CAutoLock lock(&m_imageLock);
    PaintLocked(dc, client);
  }
  ReleaseDC(hwnd, dc);
}

// The bytes are copied because the sample's buffer goes back for reuse, while WM_PAINT and
// GetCurrentImage may need the picture much later.
void CVideoRenderer::KeepFrame(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return;
  const long length = sample->GetActualDataLength();
  CAutoLock lock(&m_imageLock);
  if (!m_haveFormat) return;
  const std::size_t needed = m_format.ImageBytes();
  // A short buffer is not a whole picture: the last good one stays.
  if (length < 0 || static_cast<std::size_t>(length) < needed) return;
  // Only the bytes the format calls for are kept; anything after them in the buffer is ignored.
  m_frame.assign(data, data + needed);
  m_haveFrame = true;
  m_scaledValid = false;
}

// SW_SHOWNA shows the window without taking activation from the application. A window already
// visible is left alone.
void CVideoRenderer::ShowIfAutoShow() {
  HWND hwnd = m_hwnd;
  if (m_autoShow && hwnd && !IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOWNA);
}

// ------------------------------------------------------------ CBaseRenderer

HRESULT CVideoRenderer::CheckMediaType(const CMediaType* mt) {
  CheckPointer(mt, E_POINTER);
  // The parsed format is thrown away here. SetMediaType runs the same DescribeVideoType, so the
  // two agree on what is accepted.
  VideoFrameFormat format;
  return DescribeVideoType(*mt, &format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Installs a new format, possibly in mid-stream. A source rectangle chosen by the application
// survives if it still fits the new picture; otherwise the whole picture is used again.
HRESULT CVideoRenderer::SetMediaType(const CMediaType* mt) {
  VideoFrameFormat format;
  if (!mt || !DescribeVideoType(*mt, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  bool sizeChanged = false;
  {
    CAutoLock lock(&m_imageLock);
    // Only a change from an earlier format counts. BreakConnect clears m_haveFormat, so the first
    // type after a reconnection raises no size event.
    sizeChanged = m_haveFormat && (m_format.PictureWidth() != format.PictureWidth() ||
                                   m_format.PictureHeight() != format.PictureHeight());
    m_format = format;
    m_haveFormat = true;
    // The kept bytes are laid out in the old format and must not be read with the new one.
    m_haveFrame = false;
    m_scaledValid = false;
    const RECT whole{0, 0, format.PictureWidth(), format.PictureHeight()};
    // For example, a source 720 wide does not fit a new picture 640 wide, so it is replaced by 0
    // to 640 and marked as the default.
    const bool inside = m_source.left >= 0 && m_source.top >= 0 && m_source.right <= whole.right &&
                        m_source.bottom <= whole.bottom && m_source.right > m_source.left &&
                        m_source.bottom > m_source.top;
    if (m_defaultSource || !inside) {
      m_source = whole;
      m_defaultSource = true;
    }
  }
  // Sent after the lock is released, using the local format. The width travels in the low word and
  // the height in the high word.
  if (sizeChanged && m_pInputPin && m_pInputPin->IsConnected())
    NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(format.PictureWidth(), format.PictureHeight()), 0);
  return S_OK;
}

HRESULT CVideoRenderer::CompleteConnect(IPin*) {
  // A window of its own shows the picture at its own size until told otherwise.
  HWND hwnd = m_hwnd;
  // A window with an owner is placed by the application, so its size is left as it is.
  if (!hwnd || m_owner.load()) return S_OK;
  LONG width = 0, height = 0;
  {
    CAutoLock lock(&m_imageLock);
    width = m_format.PictureWidth();
    height = m_format.PictureHeight();
  }
  if (width <= 0 || height <= 0) return S_OK;
  RECT frame{0, 0, width, height};
  // Turns the wanted client size into an outer size by adding the borders and title bar of the
  // current styles; FALSE means there is no menu. The resize then leads to WM_SIZE, which updates
  // a default destination.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
  SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}

// The bytes in m_frame stay, but with the flags cleared nothing reads them and the window repaints
// in the border colour. The source and destination rectangles are kept for the next connection.
HRESULT CVideoRenderer::BreakConnect() {
  {
    CAutoLock lock(&m_imageLock);
    m_haveFormat = false;
    m_haveFrame = false;
    m_scaledValid = false;
  }
  if (HWND hwnd = m_hwnd) InvalidateRect(hwnd, nullptr, FALSE);
  return CBaseRenderer::BreakConnect();
}

// S_OK means draw at once, S_FALSE means wait for the sample's time, and the error makes the base
// class drop it. Sample times count from the start of the stream: with m_tStart at 50000000, a
// start of 4000000 and a clock at 54100000, the picture is 100000 late, or 10 ms.
HRESULT CVideoRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME* start, REFERENCE_TIME* end) {
  REFERENCE_TIME now = 0;
  // Lateness cannot be measured without a clock, so nothing is dropped.
  if (!m_pClock || FAILED(m_pClock->GetTime(&now))) return S_FALSE;
  const REFERENCE_TIME lateness = now - (m_tStart.m_time + *start);
  // A sample without a usable end time borrows the frame duration from the format.
  REFERENCE_TIME duration = *end > *start ? *end - *start : 0;
  if (duration <= 0) {
    CAutoLock lock(&m_imageLock);
    duration = m_format.frameDuration;
  }
  switch (DecideFrame(lateness, duration, m_droppedInARow)) {
    case FrameDecision::Wait:
      return S_FALSE;
    case FrameDecision::DrawNow:
      return S_OK;
    case FrameDecision::Drop:
      break;
  }
  // m_framesDropped keeps the total for get_FramesDroppedInRenderer, while m_droppedInARow goes
  // back to zero when a picture is drawn.
  ++m_framesDropped;
  ++m_droppedInARow;
  return VFW_E_SAMPLE_REJECTED;
}

// If KeepFrame turns the sample down, DrawNow repaints the last good picture and the sample still
// counts as drawn.
HRESULT CVideoRenderer::DoRenderSample(IMediaSample* sample) {
  CheckPointer(sample, E_POINTER);
  KeepFrame(sample);
  DrawNow();
  qmv::platform::MarkMilestone("first-frame");
  m_droppedInARow = 0;
  ++m_framesDrawn;
  REFERENCE_TIME start = 0, end = 0, now = 0;
  if (m_pClock && SUCCEEDED(m_pClock->GetTime(&now))) {
    // A negative value means that no picture has been timed yet. The first and last clock readings
    // together give get_AvgFrameRate its span.
    if (m_firstDrawnClock.load() < 0) m_firstDrawnClock = now;
    m_lastDrawnClock = now;
    if (SUCCEEDED(sample->GetTime(&start, &end))) {
      const REFERENCE_TIME offset = now - (m_tStart.m_time + start);
      // There are 10000 units of 100 ns in a millisecond: an offset of 150000 counts as 15 ms
      // late, and a negative one as early.
      const LONGLONG ms = offset / 10000;
      // Adds up the change between neighbouring offsets, so it must read m_lastLateness before the
      // next line overwrites it. The first offset has no neighbour and is left out. Offsets of 5,
      // 12 and 8 ms add 7 and then 4.
      if (m_offsetCount > 0) m_jitterSumMs += std::llabs(ms - m_lastLateness.load() / 10000);
      m_lastLateness = offset;
      m_offsetSumMs += ms;
      // The sum and the sum of squares are enough for get_DevSyncOffset, so single offsets need
      // not be stored.
      m_offsetSquaresMs += ms * ms;
      ++m_offsetCount;
    }
  }
  return S_OK;
}

void CVideoRenderer::OnReceiveFirstSample(IMediaSample* sample) {
  // A paused graph shows the picture it will start with.
  KeepFrame(sample);
  // Drawn without DoRenderSample, so this still picture changes neither the frame count nor the
  // timing figures.
  DrawNow();
}

// Starting the count at its limit makes DecideFrame choose DrawNow for a late picture;
// DoRenderSample then resets it and the usual dropping rules apply.
HRESULT CVideoRenderer::OnStartStreaming() {
  // The first picture after a start or a seek is drawn however late it is:
  // the user sees where playback is at once.
  m_droppedInARow = kMaxDroppedInARow;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::Pause() {
  const HRESULT hr = CBaseRenderer::Pause();
  // Shown outside the filter lock: showing waits for the window's thread.
  if (SUCCEEDED(hr)) ShowIfAutoShow();
  return hr;
}

STDMETHODIMP CVideoRenderer::Run(REFERENCE_TIME start) {
  const HRESULT hr = CBaseRenderer::Run(start);
  if (SUCCEEDED(hr)) ShowIfAutoShow();
  return hr;
}

// ------------------------------------------------------------ IDispatch

STDMETHODIMP CVideoRenderer::GetTypeInfoCount(UINT* count) {
  // A count of zero says there is no type information. Together with the refusals below, it leaves
  // callers the interfaces' own methods rather than late-bound Invoke.
  CheckPointer(count, E_POINTER);
  *count = 0;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CVideoRenderer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

STDMETHODIMP CVideoRenderer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

// ------------------------------------------------------------ IVideoWindow

STDMETHODIMP CVideoRenderer::put_Caption(BSTR caption) {
  // The handle is read once into a local, because WM_DESTROY on the window's thread can clear
  // m_hwnd between a test and its use. The other window methods do the same.
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  return SetWindowTextW(hwnd, caption ? caption : L"") ? S_OK : E_FAIL;
}

// The caller owns the returned string and frees it with SysFreeString. On failure the pointer is
// left null.
STDMETHODIMP CVideoRenderer::get_Caption(BSTR* caption) {
  CheckPointer(caption, E_POINTER);
  *caption = nullptr;
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  // Room for 255 characters and the terminator; a longer title is returned cut short.
  WCHAR text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  *caption = SysAllocString(text);
  return *caption ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CVideoRenderer::put_WindowStyle(LONG style) {
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  // Styles that would leave the video unusable or scrolled are refused.
  constexpr LONG refused = static_cast<LONG>(WS_DISABLED | WS_ICONIC | WS_MAXIMIZE | WS_HSCROLL | WS_VSCROLL);
  if (style & refused) return E_INVALIDARG;
  // The WS_VISIBLE bit in the request is ignored and the current one kept. Visibility has to
  // change through ShowWindow, since flipping the bit alone would not properly show or hide the
  // window.
  const LONG visible = GetWindowLongW(hwnd, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE);
  SetWindowLongW(hwnd, GWL_STYLE, (style & ~static_cast<LONG>(WS_VISIBLE)) | visible);
  // Windows caches frame measurements, so a style change takes full effect only after
  // SWP_FRAMECHANGED makes it work them out again.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_WindowStyle(LONG* style) {
  CheckPointer(style, E_POINTER);
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  *style = GetWindowLongW(hwnd, GWL_STYLE);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_WindowStyleEx(LONG style) {
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  SetWindowLongW(hwnd, GWL_EXSTYLE, style);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_WindowStyleEx(LONG* style) {
  CheckPointer(style, E_POINTER);
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  *style = GetWindowLongW(hwnd, GWL_EXSTYLE);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_AutoShow(LONG autoShow) {
  // OATRUE is -1, so a plain C TRUE of 1 is refused here and in the other methods that take an
  // automation boolean.
  if (autoShow != OATRUE && autoShow != OAFALSE) return E_INVALIDARG;
  m_autoShow = autoShow == OATRUE;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_AutoShow(LONG* autoShow) {
  CheckPointer(autoShow, E_POINTER);
  *autoShow = m_autoShow ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_WindowState(LONG state) {
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  // The value goes straight to ShowWindow, so the accepted range is that of the SW_ constants.
  if (state < SW_HIDE || state > SW_MAX) return E_INVALIDARG;
  ShowWindow(hwnd, state);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_WindowState(LONG* state) {
  CheckPointer(state, E_POINTER);
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  // Visibility is tested first: a window that is both hidden and minimised reports SW_HIDE.
  if (!IsWindowVisible(hwnd))
    *state = SW_HIDE;
  else if (IsIconic(hwnd))
    *state = SW_SHOWMINIMIZED;
  else if (IsZoomed(hwnd))
    *state = SW_SHOWMAXIMIZED;
  else
    *state = SW_SHOW;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_BackgroundPalette(LONG palette) {
  if (palette != OATRUE && palette != OAFALSE) return E_INVALIDARG;
  // Pictures are drawn in true colour: there is no palette to realise.
  m_backgroundPalette = palette == OATRUE;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_BackgroundPalette(LONG* palette) {
  CheckPointer(palette, E_POINTER);
  *palette = m_backgroundPalette ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_Visible(LONG visible) {
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  if (visible != OATRUE && visible != OAFALSE) return E_INVALIDARG;
  // Shown without activation, as AutoShow does; SetWindowForeground is the call that brings focus.
  ShowWindow(hwnd, visible == OATRUE ? SW_SHOWNA : SW_HIDE);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_Visible(LONG* visible) {
  CheckPointer(visible, E_POINTER);
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  *visible = IsWindowVisible(hwnd) ? OATRUE : OAFALSE;
  return S_OK;
}

// The single-value setters for the window read the whole position, replace one part and move the
// window. Changing the left edge keeps the width, so the window moves rather than stretches.
STDMETHODIMP CVideoRenderer::put_Left(LONG left) {
  LONG l, t, w, h;
  HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
  return FAILED(hr) ? hr : SetWindowPosition(left, t, w, h);
}

STDMETHODIMP CVideoRenderer::get_Left(LONG* left) {
  CheckPointer(left, E_POINTER);
  LONG t, w, h;
  return GetWindowPosition(left, &t, &w, &h);
}

STDMETHODIMP CVideoRenderer::put_Width(LONG width) {
  LONG l, t, w, h;
  HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
  return FAILED(hr) ? hr : SetWindowPosition(l, t, width, h);
}

STDMETHODIMP CVideoRenderer::get_Width(LONG* width) {
  CheckPointer(width, E_POINTER);
  LONG l, t, h;
  return GetWindowPosition(&l, &t, width, &h);
}

STDMETHODIMP CVideoRenderer::put_Top(LONG top) {
  LONG l, t, w, h;
  HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
  return FAILED(hr) ? hr : SetWindowPosition(l, top, w, h);
}

STDMETHODIMP CVideoRenderer::get_Top(LONG* top) {
  CheckPointer(top, E_POINTER);
  LONG l, w, h;
  return GetWindowPosition(&l, top, &w, &h);
}

STDMETHODIMP CVideoRenderer::put_Height(LONG height) {
  LONG l, t, w, h;
  HRESULT hr = GetWindowPosition(&l, &t, &w, &h);
  return FAILED(hr) ? hr : SetWindowPosition(l, t, w, height);
}

STDMETHODIMP CVideoRenderer::get_Height(LONG* height) {
  CheckPointer(height, E_POINTER);
  LONG l, t, w;
  return GetWindowPosition(&l, &t, &w, height);
}

// A null owner detaches the window. SetParent does not touch WS_CHILD, so the application sets
// that style itself through put_WindowStyle; WindowRectInParent goes by the style, not by m_owner.
STDMETHODIMP CVideoRenderer::put_Owner(OAHWND owner) {
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  HWND parent = reinterpret_cast<HWND>(owner);
  if (parent && !IsWindow(parent)) return E_INVALIDARG;
  m_owner = parent;
  SetParent(hwnd, parent);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_Owner(OAHWND* owner) {
  CheckPointer(owner, E_POINTER);
  *owner = reinterpret_cast<OAHWND>(m_owner.load());
  return S_OK;
}

// Null turns forwarding off. OnMessage reads m_drain afresh for each message, so a change takes
// effect with the next one.
STDMETHODIMP CVideoRenderer::put_MessageDrain(OAHWND drain) {
  HWND target = reinterpret_cast<HWND>(drain);
  if (target && !IsWindow(target)) return E_INVALIDARG;
  m_drain = target;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_MessageDrain(OAHWND* drain) {
  CheckPointer(drain, E_POINTER);
  *drain = reinterpret_cast<OAHWND>(m_drain.load());
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_BorderColor(LONG* color) {
  CheckPointer(color, E_POINTER);
  CAutoLock lock(&m_imageLock);
  *color = static_cast<LONG>(m_borderColor);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::put_BorderColor(LONG color) {
  {
    CAutoLock lock(&m_imageLock);
    m_borderColor = static_cast<COLORREF>(color);
  }
  // The colour is used only while painting, so the window has to be repainted for it to show.
  if (HWND hwnd = m_hwnd) InvalidateRect(hwnd, nullptr, FALSE);
  return S_OK;
}

// Full screen belongs to other renderers; this one only draws in its window.
STDMETHODIMP CVideoRenderer::get_FullScreenMode(LONG* mode) {
  if (mode) *mode = OAFALSE;
  return E_NOTIMPL;
}

STDMETHODIMP CVideoRenderer::put_FullScreenMode(LONG) { return E_NOTIMPL; }

STDMETHODIMP CVideoRenderer::SetWindowForeground(LONG focus) {
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  if (focus != OATRUE && focus != OAFALSE) return E_INVALIDARG;
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | (focus == OATRUE ? 0 : SWP_NOACTIVATE));
  // Only a top-level window can be made the foreground window, so for a child its root ancestor is
  // used.
  if (focus == OATRUE) SetForegroundWindow(GetAncestor(hwnd, GA_ROOT));
  return S_OK;
}

// Windows broadcasts these messages to top-level windows only, so an application that made the
// video a child window passes them on here. Other messages are ignored and still answered with
// S_OK.
STDMETHODIMP CVideoRenderer::NotifyOwnerMessage(OAHWND, LONG msg, LONG_PTR wParam, LONG_PTR lParam) {
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  switch (static_cast<UINT>(msg)) {
    case WM_DISPLAYCHANGE:
    case WM_SYSCOLORCHANGE:
    case WM_PALETTECHANGED:
    case WM_QUERYNEWPALETTE:
    case WM_SETTINGCHANGE:
    case WM_FONTCHANGE:
      PostMessageW(hwnd, static_cast<UINT>(msg), static_cast<WPARAM>(wParam), lParam);
      break;
    default:
      break;
  }
  return S_OK;
}

// Sizes include the window's frame, and the left and top values are relative to the parent's
// client area when the window is a child. A zero size is allowed, a negative one is not.
STDMETHODIMP CVideoRenderer::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  if (width < 0 || height < 0) return E_INVALIDARG;
  return MoveWindow(hwnd, left, top, width, height, TRUE) ? S_OK : E_FAIL;
}

STDMETHODIMP CVideoRenderer::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  CheckPointer(left, E_POINTER);
  CheckPointer(top, E_POINTER);
  CheckPointer(width, E_POINTER);
  CheckPointer(height, E_POINTER);
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  const RECT r = WindowRectInParent(hwnd);
  *left = r.left;
  *top = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return S_OK;
}

// Any size scales equally well: there is no ideal one but the picture's own.
STDMETHODIMP CVideoRenderer::GetMinIdealImageSize(LONG* width, LONG* height) {
  // S_FALSE still delivers the picture's size but tells the caller that it is not a true ideal.
  return GetVideoSize(width, height) == S_OK ? S_FALSE : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CVideoRenderer::GetMaxIdealImageSize(LONG* width, LONG* height) {
  return GetVideoSize(width, height) == S_OK ? S_FALSE : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CVideoRenderer::GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  CheckPointer(left, E_POINTER);
  CheckPointer(top, E_POINTER);
  CheckPointer(width, E_POINTER);
  CheckPointer(height, E_POINTER);
  HWND hwnd = m_hwnd;
  if (!hwnd) return E_UNEXPECTED;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  // Gives the rectangle the window returns to after being minimised or maximised. If that cannot
  // be read, the current position stands in.
  if (!GetWindowPlacement(hwnd, &placement)) return GetWindowPosition(left, top, width, height);
  const RECT& r = placement.rcNormalPosition;
  *left = r.left;
  *top = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return S_OK;
}

// Takes effect at the next WM_SETCURSOR, normally when the mouse next moves over the video.
STDMETHODIMP CVideoRenderer::HideCursor(LONG hide) {
  if (hide != OATRUE && hide != OAFALSE) return E_INVALIDARG;
  m_cursorHidden = hide == OATRUE;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::IsCursorHidden(LONG* hidden) {
  CheckPointer(hidden, E_POINTER);
  *hidden = m_cursorHidden ? OATRUE : OAFALSE;
  return S_OK;
}

// ------------------------------------------------------------ IBasicVideo

bool CVideoRenderer::Connected() {
  // Connected here means that a format is set, from SetMediaType until BreakConnect.
  CAutoLock lock(&m_imageLock);
  return m_haveFormat;
}

HRESULT CVideoRenderer::CheckConnected() { return Connected() ? S_OK : VFW_E_NOT_CONNECTED; }

// Converts 100 ns units to seconds: a frame duration of 400000 becomes 0.04.
STDMETHODIMP CVideoRenderer::get_AvgTimePerFrame(REFTIME* time) {
  CheckPointer(time, E_POINTER);
  CAutoLock lock(&m_imageLock);
  if (!m_haveFormat) return VFW_E_NOT_CONNECTED;
  *time = static_cast<double>(m_format.frameDuration) / 10000000.0;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_BitRate(LONG* rate) {
  CheckPointer(rate, E_POINTER);
  CAutoLock lock(&m_imageLock);
  if (!m_haveFormat) return VFW_E_NOT_CONNECTED;
  *rate = static_cast<LONG>(m_format.bitRate);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_BitErrorRate(LONG* rate) {
  CheckPointer(rate, E_POINTER);
  CAutoLock lock(&m_imageLock);
  if (!m_haveFormat) return VFW_E_NOT_CONNECTED;
  *rate = static_cast<LONG>(m_format.bitErrorRate);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_VideoWidth(LONG* width) {
  CheckPointer(width, E_POINTER);
  LONG height = 0;
  return GetVideoSize(width, &height);
}

STDMETHODIMP CVideoRenderer::get_VideoHeight(LONG* height) {
  CheckPointer(height, E_POINTER);
  LONG width = 0;
  return GetVideoSize(&width, height);
}

// The source must lie wholly within the picture. In a picture 640 wide, a left of 600 with a width
// of 100 ends at 700 and is refused, and the old rectangle stays in force.
HRESULT CVideoRenderer::SetSource(const RECT& rect) {
  {
    CAutoLock lock(&m_imageLock);
    if (!m_haveFormat) return VFW_E_NOT_CONNECTED;
    if (rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top ||
        rect.right > m_format.PictureWidth() || rect.bottom > m_format.PictureHeight())
      return E_INVALIDARG;
    m_source = rect;
    // From now on SetMediaType keeps this rectangle as long as it fits the new picture.
    m_defaultSource = false;
    m_scaledValid = false;
  }
  if (HWND hwnd = m_hwnd) InvalidateRect(hwnd, nullptr, FALSE);
  return S_OK;
}

// Unlike the source, this needs no connection and may reach beyond the client area; it only has to
// be non-empty. It also stops the destination from following the window's size.
HRESULT CVideoRenderer::SetDestination(const RECT& rect) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return E_INVALIDARG;
  {
    CAutoLock lock(&m_imageLock);
    m_destination = rect;
    m_defaultDestination = false;
    m_scaledValid = false;
  }
  if (HWND hwnd = m_hwnd) InvalidateRect(hwnd, nullptr, FALSE);
  return S_OK;
}

namespace {

// Passed as an int through the class's edge helpers, which cast it back before use, so both sides
// must use these values.
enum class Edge { Left, Top, Width, Height };

// Moving the left or top edge keeps the width or height; setting a width or
// height keeps the left or top edge, as IBasicVideo's single-edge setters do.
RECT WithEdge(RECT r, Edge edge, LONG value) {
  switch (edge) {
    case Edge::Left:
      // The far edge is worked out first, while r.left still holds the old value. Moving left from
      // 10 to 30 with right at 110 gives right 130 and then left 30, keeping the width of 100.
      r.right = value + (r.right - r.left);
      r.left = value;
      break;
    case Edge::Top:
      r.bottom = value + (r.bottom - r.top);
      r.top = value;
      break;
    case Edge::Width:
      r.right = r.left + value;
      break;
    case Edge::Height:
      r.bottom = r.top + value;
      break;
  }
  return r;
}

// The reading counterpart of WithEdge: picks one of the four values the position getters return.
LONG EdgeOf(LONG left, LONG top, LONG width, LONG height, Edge edge) {
  switch (edge) {
    case Edge::Left:
      return left;
    case Edge::Top:
      return top;
    case Edge::Width:
      return width;
    case Edge::Height:
      return height;
  }
  return 0;
}

}  // namespace

// Each single change must give a valid rectangle by itself. In a picture 640 wide with the whole
// of it selected, setting left to 320 first would end at 960 and be refused; setting width to 320
// first and then left works.
HRESULT CVideoRenderer::PutSourceEdge(int edge, LONG value) {
  RECT r;
  {
    CAutoLock lock(&m_imageLock);
    r = m_source;
  }
  return SetSource(WithEdge(r, static_cast<Edge>(edge), value));
}

HRESULT CVideoRenderer::PutDestinationEdge(int edge, LONG value) {
  RECT r;
  {
    CAutoLock lock(&m_imageLock);
    r = m_destination;
  }
  return SetDestination(WithEdge(r, static_cast<Edge>(edge), value));
}

// On failure *value is not written and the position getter's error is passed on.
HRESULT CVideoRenderer::GetSourceEdge(int edge, LONG* value) {
  CheckPointer(value, E_POINTER);
  LONG l, t, w, h;
  HRESULT hr = GetSourcePosition(&l, &t, &w, &h);
  if (SUCCEEDED(hr)) *value = EdgeOf(l, t, w, h, static_cast<Edge>(edge));
  return hr;
}

HRESULT CVideoRenderer::GetDestinationEdge(int edge, LONG* value) {
  CheckPointer(value, E_POINTER);
  LONG l, t, w, h;
  HRESULT hr = GetDestinationPosition(&l, &t, &w, &h);
  if (SUCCEEDED(hr)) *value = EdgeOf(l, t, w, h, static_cast<Edge>(edge));
  return hr;
}

// These accessors differ only in the edge they name; checking, storing and repainting happen in
// SetSource and SetDestination.
STDMETHODIMP CVideoRenderer::put_SourceLeft(LONG value) { return PutSourceEdge(static_cast<int>(Edge::Left), value); }
STDMETHODIMP CVideoRenderer::get_SourceLeft(LONG* value) { return GetSourceEdge(static_cast<int>(Edge::Left), value); }
STDMETHODIMP CVideoRenderer::put_SourceWidth(LONG value) { return PutSourceEdge(static_cast<int>(Edge::Width), value); }
STDMETHODIMP CVideoRenderer::get_SourceWidth(LONG* value) {
  return GetSourceEdge(static_cast<int>(Edge::Width), value);
}
STDMETHODIMP CVideoRenderer::put_SourceTop(LONG value) { return PutSourceEdge(static_cast<int>(Edge::Top), value); }
STDMETHODIMP CVideoRenderer::get_SourceTop(LONG* value) { return GetSourceEdge(static_cast<int>(Edge::Top), value); }
STDMETHODIMP CVideoRenderer::put_SourceHeight(LONG value) {
  return PutSourceEdge(static_cast<int>(Edge::Height), value);
}
STDMETHODIMP CVideoRenderer::get_SourceHeight(LONG* value) {
  return GetSourceEdge(static_cast<int>(Edge::Height), value);
}
STDMETHODIMP CVideoRenderer::put_DestinationLeft(LONG value) {
  return PutDestinationEdge(static_cast<int>(Edge::Left), value);
}
STDMETHODIMP CVideoRenderer::get_DestinationLeft(LONG* value) {
  return GetDestinationEdge(static_cast<int>(Edge::Left), value);
}
STDMETHODIMP CVideoRenderer::put_DestinationWidth(LONG value) {
  return PutDestinationEdge(static_cast<int>(Edge::Width), value);
}
STDMETHODIMP CVideoRenderer::get_DestinationWidth(LONG* value) {
  return GetDestinationEdge(static_cast<int>(Edge::Width), value);
}
STDMETHODIMP CVideoRenderer::put_DestinationTop(LONG value) {
  return PutDestinationEdge(static_cast<int>(Edge::Top), value);
}
STDMETHODIMP CVideoRenderer::get_DestinationTop(LONG* value) {
  return GetDestinationEdge(static_cast<int>(Edge::Top), value);
}
STDMETHODIMP CVideoRenderer::put_DestinationHeight(LONG value) {
  return PutDestinationEdge(static_cast<int>(Edge::Height), value);
}
STDMETHODIMP CVideoRenderer::get_DestinationHeight(LONG* value) {
  return GetDestinationEdge(static_cast<int>(Edge::Height), value);
}

// Position and size become edges: 100, 50, 320, 240 turns into a rectangle from (100, 50) to (420,
// 290).
STDMETHODIMP CVideoRenderer::SetSourcePosition(LONG left, LONG top, LONG width, LONG height) {
  return SetSource(RECT{left, top, left + width, top + height});
}

STDMETHODIMP CVideoRenderer::GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  CheckPointer(left, E_POINTER);
  CheckPointer(top, E_POINTER);
  CheckPointer(width, E_POINTER);
  CheckPointer(height, E_POINTER);
  // One lock around the four reads, so they describe a single rectangle even if another thread is
  // changing it.
  CAutoLock lock(&m_imageLock);
  if (!m_haveFormat) return VFW_E_NOT_CONNECTED;
  *left = m_source.left;
  *top = m_source.top;
  *width = m_source.right - m_source.left;
  *height = m_source.bottom - m_source.top;
  return S_OK;
}

// Needs a format, because the default source is the size of the picture.
STDMETHODIMP CVideoRenderer::SetDefaultSourcePosition() {
  {
    CAutoLock lock(&m_imageLock);
    if (!m_haveFormat) return VFW_E_NOT_CONNECTED;
    m_source = RECT{0, 0, m_format.PictureWidth(), m_format.PictureHeight()};
    m_defaultSource = true;
    m_scaledValid = false;
  }
  if (HWND hwnd = m_hwnd) InvalidateRect(hwnd, nullptr, FALSE);
  return S_OK;
}

STDMETHODIMP CVideoRenderer::SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) {
  return SetDestination(RECT{left, top, left + width, top + height});
}

STDMETHODIMP CVideoRenderer::GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
  CheckPointer(left, E_POINTER);
  CheckPointer(top, E_POINTER);
  CheckPointer(width, E_POINTER);
  CheckPointer(height, E_POINTER);
  CAutoLock lock(&m_imageLock);
  *left = m_destination.left;
  *top = m_destination.top;
  *width = m_destination.right - m_destination.left;
  *height = m_destination.bottom - m_destination.top;
  return S_OK;
}

// Works without a connection, since the default is the window's client area. Setting the flag lets
// WM_SIZE keep the two equal again.
STDMETHODIMP CVideoRenderer::SetDefaultDestinationPosition() {
  const RECT client = ClientRect();
  {
    CAutoLock lock(&m_imageLock);
    m_destination = client;
    m_defaultDestination = true;
    m_scaledValid = false;
  }
  if (HWND hwnd = m_hwnd) InvalidateRect(hwnd, nullptr, FALSE);
  return S_OK;
}

// Reports the size of the picture in the stream, not the size at which it is shown.
STDMETHODIMP CVideoRenderer::GetVideoSize(LONG* width, LONG* height) {
  CheckPointer(width, E_POINTER);
  CheckPointer(height, E_POINTER);
  CAutoLock lock(&m_imageLock);
  if (!m_haveFormat) return VFW_E_NOT_CONNECTED;
  *width = m_format.PictureWidth();
  *height = m_format.PictureHeight();
  return S_OK;
}

STDMETHODIMP CVideoRenderer::GetVideoPaletteEntries(LONG, LONG, LONG* retrieved, LONG* palette) {
  CheckPointer(retrieved, E_POINTER);
  CheckPointer(palette, E_POINTER);
  *retrieved = 0;
  if (!Connected()) return VFW_E_NOT_CONNECTED;
  return VFW_E_NO_PALETTE_AVAILABLE;
}

// Meant to be called twice: with a null image it stores the needed size, then with a buffer of
// that size it writes a header followed by 32-bit pixels. A 320 by 240 source needs 40 + 307200 =
// 307240 bytes. The source area is copied at its own size, whatever the window's size.
STDMETHODIMP CVideoRenderer::GetCurrentImage(LONG* bufferSize, LONG* image) {
  CheckPointer(bufferSize, E_POINTER);
  if (!Connected()) return VFW_E_NOT_CONNECTED;
  if (m_State != State_Paused) return VFW_E_NOT_PAUSED;
  CAutoLock lock(&m_imageLock);
  if (!m_haveFrame) return E_UNEXPECTED;
  const LONG width = m_source.right - m_source.left, height = m_source.bottom - m_source.top;
  const std::size_t bits = static_cast<std::size_t>(width) * height * 4;
  const std::size_t needed = sizeof(BITMAPINFOHEADER) + bits;
  // The size is reported through a LONG, so anything above its largest value is refused before the
  // cast.
  if (needed > 0x7FFFFFFF) return E_OUTOFMEMORY;
  if (!image) {
    *bufferSize = static_cast<LONG>(needed);
    return S_OK;
  }
  if (*bufferSize < 0 || static_cast<std::size_t>(*bufferSize) < needed) return E_OUTOFMEMORY;
  std::vector<std::uint8_t> top(bits);
  RECT from = m_source;
  OffsetRect(&from, m_format.picture.left, m_format.picture.top);
  // A separate converter and buffer leave the painting path's m_converter and m_scaled as they
  // were.
  CVideoFrameConverter converter;
  if (!converter.Convert(m_format, m_frame.data(), m_frame.size(), from, width, height, top.data(), width * 4))
    return E_FAIL;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up, as a DIB is by default
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(bits);
  auto* out = reinterpret_cast<std::uint8_t*>(image);
  std::memcpy(out, &header, sizeof header);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  // The converted rows run from the top down and the DIB from the bottom up, so they are written
  // in reverse: with 240 rows, row 0 goes to position 239.
  for (LONG y = 0; y < height; ++y)
    std::memcpy(out + sizeof header + row * static_cast<std::size_t>(height - 1 - y), top.data() + row * y, row);
  return S_OK;
}

// Both answers are success codes, so callers have to compare with S_OK rather than use SUCCEEDED.
STDMETHODIMP CVideoRenderer::IsUsingDefaultSource() {
  CAutoLock lock(&m_imageLock);
  return m_defaultSource ? S_OK : S_FALSE;
}

STDMETHODIMP CVideoRenderer::IsUsingDefaultDestination() {
  CAutoLock lock(&m_imageLock);
  return m_defaultDestination ? S_OK : S_FALSE;
}

STDMETHODIMP CVideoRenderer::GetPreferredAspectRatio(LONG* x, LONG* y) {
  CheckPointer(x, E_POINTER);
  CheckPointer(y, E_POINTER);
  CAutoLock lock(&m_imageLock);
  if (!m_haveFormat) return VFW_E_NOT_CONNECTED;
  // The format's ratio is used only when both parts are positive. Otherwise the picture's own size
  // serves, not reduced: 720 by 576 is returned as 720 and 576.
  if (m_format.aspectX > 0 && m_format.aspectY > 0) {
    *x = m_format.aspectX;
    *y = m_format.aspectY;
  } else {
    *x = m_format.PictureWidth();
    *y = m_format.PictureHeight();
  }
  return S_OK;
}

// ------------------------------------------------------------ IQualProp

STDMETHODIMP CVideoRenderer::get_FramesDroppedInRenderer(int* frames) {
  CheckPointer(frames, E_POINTER);
  *frames = m_framesDropped;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_FramesDrawn(int* frames) {
  CheckPointer(frames, E_POINTER);
  *frames = m_framesDrawn;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_AvgFrameRate(int* rate) {
  CheckPointer(rate, E_POINTER);
  // The rate is in hundredths of a frame per second. Intervals are counted, not pictures: 26 drawn
  // over one second (10000000) gives 25 * 100 * 10000000 / 10000000 = 2500, or 25 frames per
  // second. With fewer than two pictures the answer is 0.
  const REFERENCE_TIME span = m_lastDrawnClock - m_firstDrawnClock;
  const int drawn = m_framesDrawn;
  *rate = span > 0 && drawn > 1 ? static_cast<int>((drawn - 1) * 100LL * 10000000LL / span) : 0;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_Jitter(int* jitter) {
  CheckPointer(jitter, E_POINTER);
  // n offsets have n - 1 changes between them, hence the divisor. The sum of 11 from three offsets
  // gives 5 ms after integer division.
  const int count = m_offsetCount;
  *jitter = count > 1 ? static_cast<int>(m_jitterSumMs / (count - 1)) : 0;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_AvgSyncOffset(int* offset) {
  CheckPointer(offset, E_POINTER);
  // The average in milliseconds keeps its sign: positive means that pictures were drawn late on
  // the whole.
  const int count = m_offsetCount;
  *offset = count > 0 ? static_cast<int>(m_offsetSumMs / count) : 0;
  return S_OK;
}

STDMETHODIMP CVideoRenderer::get_DevSyncOffset(int* deviation) {
  CheckPointer(deviation, E_POINTER);
  const int count = m_offsetCount;
  if (count < 1) {
    *deviation = 0;
    return S_OK;
  }
  // The standard deviation is the root of the mean square less the squared mean. Offsets of 10 and
  // 20 ms give a mean of 15 and a mean square of 250, so the variance is 25 and the result 5.
  const double mean = static_cast<double>(m_offsetSumMs) / count;
  // Rounding can bring the difference slightly below zero when the offsets are nearly equal, and
  // the square root of that would not be a number.
  const double variance = std::max(0.0, static_cast<double>(m_offsetSquaresMs) / count - mean * mean);
  *deviation = static_cast<int>(std::sqrt(variance));
  return S_OK;
}

}  // namespace qmv::platform::dshow
