/*
 * Holds what a subtitle presenter needs between calls: window and video rectangles, subtitle time
 * and delay, the picture provider with its queue, and a rotation matrix. Position and provider
 * changes are passed on to the allocator and queue, and AlphaBltSubPic later looks up the picture
 * for the stored time and blends it. Angle changes rebuild the matrix under m_transformLock, and
 * TransformQuad reads it under the same lock. An outside subtitle filter attaches through Connect,
 * reads sizes and rates by option name, and then sends its pictures through DeliverFrame. The
 * presenter settings are one shared copy behind a mutex of their own.
 */
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/process/globalmem.h"
#include "platform/user/winuser.h"
#include "subtitles/subpic/XySubPicProvider.h"

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// A function-local static is built on first use, and that is thread-safe, so the settings can be
// used even while other static objects are still being constructed.
std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a bare reference, so the caller must hold SettingsMutex for as long as it uses the
// result.
SubPicPresenterSettings& Settings() {
  static SubPicPresenterSettings settings;
  return settings;
}

// Compares component by component with an absolute tolerance, so angles a whole turn apart count
// as different.
bool Same(const float a[3], float x, float y, float z) {
  return std::fabs(a[0] - x) < kEpsilon && std::fabs(a[1] - y) < kEpsilon && std::fabs(a[2] - z) < kEpsilon;
}

using Matrix = float[4][4];

void Multiply(const Matrix& a, const Matrix& b, Matrix& out) {
  // The product is gathered in a local and copied at the end, which lets `out` be the same matrix
  // as `a` or `b`; BuildTransformLocked relies on that.
  Matrix r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      // Clears rounding noise. The float cosine of kHalfPi is about -4.4e-8 and not 0, and without
      // this a quarter turn would skew the picture slightly.
      r[i][j] = std::fabs(sum) < kEpsilon ? 0.0f : sum;
    }
  }
  std::memcpy(out, r, sizeof(r));
}

// The result lies in [0, kTwoPi). The order of the loops matters: a tiny negative angle such as
// -1e-9 rounds to kTwoPi itself when the turn is added, and the second loop then brings it to 0.
float IntoOneTurn(float angle) {
  while (angle < 0) angle += kTwoPi;
  while (angle >= kTwoPi) angle -= kTwoPi;
  return angle;
}

// An exact, case-sensitive option name.
bool Is(LPCSTR field, const char* name) { return field && std::strcmp(field, name) == 0; }

}  // namespace

// Returns a copy, so the caller can read it without the lock and sees one consistent set of
// values.
SubPicPresenterSettings GetSubPicPresenterSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return Settings();
}

// Replaces the whole structure. A caller that gets the settings, changes one field and sets them
// again overwrites whatever another thread stored in between.
void SetSubPicPresenterSettings(const SubPicPresenterSettings& settings) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  Settings() = settings;
}

// Tests and changes the size under one hold of the lock. It works on Settings() directly because
// GetSubPicPresenterSettings would lock the same non-recursive mutex again. Only the shared
// setting changes here, not a queue that already exists.
void DropSubPicQueueAheadForLibass() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  SubPicPresenterSettings& s = Settings();
  if (s.queue.nSize > 0 && (s.renderSSAUsingLibass || s.renderSRTUsingLibass)) s.queue.nSize = 0;
}

// --- construction ---

CSubPicAllocatorPresenterImpl::CSubPicAllocatorPresenterImpl(HWND hWnd, HRESULT& hr, CString* _pError)
    : CUnknown(L"ISubPicAllocatorPresenterImpl", nullptr), m_hWnd(hWnd) {
  // A constructor cannot return a result, so failure is reported through `hr`, and the caller has
  // to check it before using the object. On this path the window rectangle is not read, and the
  // message is appended to any text already in `_pError`.
  if (!IsWindow(hWnd)) {
    hr = E_INVALIDARG;
    if (_pError) *_pError += L"Invalid window handle in ISubPicAllocatorPresenterImpl\n";
    return;
  }
  GetWindowRect(hWnd, &m_windowRect);
  hr = S_OK;
}

CSubPicAllocatorPresenterImpl::~CSubPicAllocatorPresenterImpl() = default;

STDMETHODIMP CSubPicAllocatorPresenterImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Both identifiers lead to the same interface pointer. The cast picks the base whose method
  // table the caller expects; with several bases, a plain `this` might point at another table.
  if (riid == __uuidof(ISubPicAllocatorPresenter3) || riid == IID_ISubPicAllocatorPresenterEarlier)
    return GetInterface(static_cast<ISubPicAllocatorPresenter3*>(this), ppv);
  if (riid == __uuidof(ISubRenderOptions) || riid == __uuidof(ISubRenderConsumer) ||
      riid == __uuidof(ISubRenderConsumer2))
    return GetInterface(static_cast<ISubRenderConsumer2*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// --- presenter slots ---

STDMETHODIMP_(SIZE) CSubPicAllocatorPresenterImpl::GetVideoSize(bool bCorrectAR) const {
  SIZE size = GetVisibleVideoSize();
  // The height is kept and the width derived from it, in 64 bits so that the product cannot
  // overflow. A 1440 x 1080 picture with aspect 16:9 becomes 1920 x 1080, and the swap for a
  // quarter turn comes last, giving 1080 x 1920. An unset aspect ratio leaves the size as it is.
  if (bCorrectAR && m_aspectRatio.cx > 0 && m_aspectRatio.cy > 0)
    size.cx = static_cast<LONG>(static_cast<std::int64_t>(size.cy) * m_aspectRatio.cx / m_aspectRatio.cy);
  if (m_rotated) std::swap(size.cx, size.cy);
  return size;
}

STDMETHODIMP_(void) CSubPicAllocatorPresenterImpl::SetPosition(RECT w, RECT v) {
  const CRect window(w), video(v);
  // The comparisons must be made before the members are overwritten below. A mere move of the
  // window needs a repaint but no new texture size.
  const bool windowChanged = window != m_windowRect;
  const bool sizeChanged = window.Size() != m_windowRect.Size();
  const bool videoChanged = video != m_videoRect;
  m_windowRect = window;
  m_videoRect = video;

  if (m_pAllocator && (sizeChanged || videoChanged)) {
    const SIZE size = window.Size();
    if (size.cx != m_curSubtitleTextureSize.cx || size.cy != m_curSubtitleTextureSize.cy) {
      // Negative sizes become 0 before the conversion to unsigned; otherwise they would turn into
      // huge values and upset the area comparison.
      const std::uint64_t maxW = static_cast<std::uint64_t>(std::max<LONG>(m_maxSubtitleTextureSize.cx, 0));
      const std::uint64_t maxH = static_cast<std::uint64_t>(std::max<LONG>(m_maxSubtitleTextureSize.cy, 0));
      const std::uint64_t width = static_cast<std::uint64_t>(std::max<LONG>(size.cx, 0));
      const std::uint64_t height = static_cast<std::uint64_t>(std::max<LONG>(size.cy, 0));
      if (width * height <= maxW * maxH) {
        m_curSubtitleTextureSize = size;
      } else if (maxW == 2560 && size.cx >= 3800 && size.cx <= 4096) {
        // A 4K window gets a quarter of its area, sharper than the shape rule.
        m_curSubtitleTextureSize = SIZE{size.cx / 2, size.cy / 2};
      } else {
        // The window's shape at the largest allowed area.
        const std::uint64_t area = maxW * maxH;
        // Neither divisor can be 0 here, since an empty window has already passed the area test
        // above. With a limit of 2560 x 1440, a 3440 x 1440 window gets 2968 x 1242: sqrt(3686400
        // * 3440 / 1440) by sqrt(3686400 * 1440 / 3440).
        m_curSubtitleTextureSize =
            SIZE{static_cast<LONG>(std::lround(std::sqrt(static_cast<double>(area * width / height)))),
                 static_cast<LONG>(std::lround(std::sqrt(static_cast<double>(area * height / width))))};
      }
    }
    m_pAllocator->SetMaxTextureSize(m_curSubtitleTextureSize);
    m_pAllocator->SetCurSize(size);
    m_pAllocator->SetCurVidRect(m_videoRect);
    if (m_pSubPicQueue) m_pSubPicQueue->Invalidate(-1);
  }
  // m_bOtherTransform forces one repaint even when both rectangles are unchanged, and is cleared
  // before painting.
  if (windowChanged || videoChanged || m_bOtherTransform) {
    m_bOtherTransform = false;
    Paint(false);
  }
}

STDMETHODIMP_(void) CSubPicAllocatorPresenterImpl::SetTime(REFERENCE_TIME rtNow) {
  // m_rtNow is stored with the delay already taken off; SetSubtitleDelay has to undo this before
  // it applies another delay.
  m_rtNow = rtNow - m_rtSubtitleDelay;
  if (m_pSubPicQueue) m_pSubPicQueue->SetTime(m_rtNow);
}

STDMETHODIMP_(void) CSubPicAllocatorPresenterImpl::SetSubtitleDelay(int delayMs) {
  // Reference time counts units of 100 ns, 10000 to the millisecond. The cast comes first so that
  // the product is formed in 64 bits.
  const REFERENCE_TIME delay = static_cast<REFERENCE_TIME>(delayMs) * 10000;
  if (delay == m_rtSubtitleDelay) return;
  const REFERENCE_TIME oldDelay = m_rtSubtitleDelay;
  m_rtSubtitleDelay = delay;
  // Adding the old delay restores the undelayed time, from which SetTime subtracts the new one. At
  // 10 s with a delay of 500 ms, m_rtNow is 9.5 s; a new delay of 2000 ms passes 10 s in and
  // stores 8 s.
  SetTime(m_rtNow + oldDelay);
  Paint(false);
}

STDMETHODIMP_(int) CSubPicAllocatorPresenterImpl::GetSubtitleDelay() const {
  return static_cast<int>(m_rtSubtitleDelay / 10000);
}

STDMETHODIMP_(double) CSubPicAllocatorPresenterImpl::GetFPS() const { return m_fps; }

STDMETHODIMP_(void) CSubPicAllocatorPresenterImpl::SetSubPicProvider(ISubPicProvider* pSubPicProvider) {
  {
    CAutoLock lock(&m_csSubPicProvider);
    m_pSubPicProvider = pSubPicProvider;
    if (m_pSubPicQueue) m_pSubPicQueue->SetSubPicProvider(pSubPicProvider);
    if (m_pAllocator) {
      m_pAllocator->SetMaxTextureSize(m_curSubtitleTextureSize);
      m_pAllocator->SetCurSize(m_windowRect.Size());
      m_pAllocator->SetCurVidRect(m_videoRect);
    }
  }
  // Painting waits until the provider lock has been released.
  Paint(false);
}

STDMETHODIMP_(void) CSubPicAllocatorPresenterImpl::Invalidate(REFERENCE_TIME rtInvalidate) {
  if (m_pSubPicQueue) m_pSubPicQueue->Invalidate(rtInvalidate);
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::SetVideoAngle(float x, float y, float z) {
  {
    std::lock_guard lock(m_transformLock);
    // An unchanged angle returns early and costs neither a matrix rebuild nor a repaint.
    if (Same(m_videoAngle, x, y, z)) return S_FALSE;
    m_videoAngle[0] = x;
    m_videoAngle[1] = y;
    m_videoAngle[2] = z;
  }
  RebuildTransform();
  return S_OK;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::GetPosition(RECT* w, RECT* v) {
  if (!w || !v) return E_POINTER;
  *w = m_windowRect;
  *v = m_videoRect;
  return S_OK;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::SetVideoMediaType(CMediaType input) {
  // Kept for GetString, which derives the "yuvMatrix" answer from it.
  m_inputMediaType = input;
  return S_OK;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::SetPixelShader2(LPCSTR pSrcData, LPCSTR pTarget, bool bScreenSpace) {
  if (bScreenSpace) return E_NOTIMPL;
  return SetPixelShader(pSrcData, pTarget);
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::SetDefaultVideoAngle(float x, float y, float z) {
  {
    std::lock_guard lock(m_transformLock);
    if (Same(m_defaultVideoAngle, x, y, z)) return S_FALSE;
    // Only quarter turns about z.
    const long quarter = ((std::lroundf(z / kHalfPi) % 4) + 4) % 4;
    // The double remainder maps negative turns into 0..3: -kHalfPi rounds to -1, and (-1 + 4) % 4
    // is 3. Odd quarters exchange width and height, which GetVideoSize, the matrix and
    // CopyFrameToDIB take into account.
    m_rotated = quarter == 1 || quarter == 3;
    m_defaultVideoAngle[0] = x;
    m_defaultVideoAngle[1] = y;
    m_defaultVideoAngle[2] = static_cast<float>(quarter) * kHalfPi;
  }
  RebuildTransform();
  return S_OK;
}

void CSubPicAllocatorPresenterImpl::RebuildTransform() {
  {
    std::lock_guard lock(m_transformLock);
    BuildTransformLocked();
  }
  // The lock is released before painting, because drawing may call TransformQuad, which takes it
  // too.
  Paint(false);
}

// Only the matrix of a quarter-turned video depends on the aspect ratio, so otherwise a new video
// size needs no rebuild.
void CSubPicAllocatorPresenterImpl::FitTransformToVideoSize() {
  if (!m_rotated) return;
  const SIZE size = GetVideoSize(true);
  std::lock_guard lock(m_transformLock);
  if (size.cx != m_transformVideoSize.cx || size.cy != m_transformVideoSize.cy) BuildTransformLocked();
}

// The caller must hold m_transformLock. The size used is remembered so that
// FitTransformToVideoSize can tell when the matrix is out of date.
void CSubPicAllocatorPresenterImpl::BuildTransformLocked() {
  const float x = IntoOneTurn(m_videoAngle[0] + m_defaultVideoAngle[0]);
  const float y = IntoOneTurn(m_videoAngle[1] + m_defaultVideoAngle[1]);
  const float z = IntoOneTurn(m_videoAngle[2] + m_defaultVideoAngle[2]);
  float a = 1;
  m_transformVideoSize = GetVideoSize(true);
  if (m_rotated) {
    const SIZE size = m_transformVideoSize;
    if (size.cx > 0 && size.cy > 0) a = static_cast<float>(size.cx) / static_cast<float>(size.cy);
  }
  // Points are multiplied as row vectors, so this scaling acts before the rotations. For a turned
  // size of 1080 x 1920, `a` is 0.5625: the corner (540, 960) is scaled to (960, 540), and a
  // quarter turn takes it to (540, -960), so the picture fills its rectangle again.
  const Matrix scale = {{1 / a, 0, 0, 0}, {0, a, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const Matrix rz = {{std::cos(z), -std::sin(z), 0, 0}, {std::sin(z), std::cos(z), 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const Matrix rx = {{1, 0, 0, 0}, {0, std::cos(x), -std::sin(x), 0}, {0, std::sin(x), std::cos(x), 0}, {0, 0, 0, 1}};
  const Matrix ry = {{std::cos(y), 0, -std::sin(y), 0}, {0, 1, 0, 0}, {std::sin(y), 0, std::cos(y), 0}, {0, 0, 0, 1}};
  Matrix m;
  Multiply(scale, rz, m);
  Multiply(m, rx, m);
  Multiply(m, ry, m);
  std::memcpy(m_transform, m, sizeof(m));
}

// --- drawing help for the derived presenters ---

HRESULT CSubPicAllocatorPresenterImpl::AlphaBltSubPic(const CRect& windowRect, const CRect& videoRect,
                                                      double videoStretchFactor, int xOffsetInPixels) {
  CComPtr<ISubPic> subPic;
  // Having no queue and having no picture for the current time both give E_FAIL, so a caller
  // cannot tell them apart by the result.
  if (!m_pSubPicQueue || !m_pSubPicQueue->LookupSubPic(m_rtNow, !IsRendering(), &subPic) || !subPic) return E_FAIL;
  DropSubPicQueueAheadForLibass();
  CRect source, dest;
  if (FAILED(subPic->GetSourceAndDest(windowRect, videoRect, &source, &dest, videoStretchFactor, xOffsetInPixels,
                                      GetSubPicPresenterSettings().verticalSubtitleOffset)))
    return E_FAIL;
  return subPic->AlphaBlt(&source, &dest, nullptr);
}

void CSubPicAllocatorPresenterImpl::TransformQuad(const RECT& rect, float vertices[4][3]) const {
  const float corners[4][3] = {{static_cast<float>(rect.left), static_cast<float>(rect.top), 0},
                               {static_cast<float>(rect.right), static_cast<float>(rect.top), 0},
                               {static_cast<float>(rect.left), static_cast<float>(rect.bottom), 0},
                               {static_cast<float>(rect.right), static_cast<float>(rect.bottom), 0}};
  // Coordinates are taken relative to the centre, so that the rectangle turns about its own
  // middle, and the centre is added back after the division.
  const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  const double dx = rect.right - rect.left, dy = rect.bottom - rect.top;
  // The viewing depth grows with the diagonal, which keeps the perspective alike at different
  // sizes: 1920 x 1080 has a diagonal of about 2203 and gives 3305. The added 1 keeps the divisor
  // above 0 for an empty rectangle.
  const float depth = 1.0f + static_cast<float>(static_cast<long long>(1.5 * std::sqrt(dx * dx + dy * dy)));
  std::lock_guard lock(m_transformLock);
  const auto& m = m_transform;
  for (int i = 0; i < 4; ++i) {
    const float x = corners[i][0] - static_cast<float>(cx), y = corners[i][1] - static_cast<float>(cy);
    const float z = corners[i][2];
    // A point in the picture plane has depth 0, hence w = 0.5 and a divisor of 1, and stays where
    // it is. Under a plain rotation a corner's depth is at most about half the diagonal, so w
    // moves by no more than about 1/3 and stays positive.
    const float w = (x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]) / depth + 0.5f;
    vertices[i][0] = (x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0]) / (2 * w) + static_cast<float>(cx);
    vertices[i][1] = (x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1]) / (2 * w) + static_cast<float>(cy);
    vertices[i][2] = w;
  }
}

// `dib` must have room for the header and width * height * 4 bytes of pixels. The header is
// written first, so it has changed even when the call then fails for lack of memory.
HRESULT CSubPicAllocatorPresenterImpl::CopyFrameToDIB(const SurfaceDesc& desc, const LockedSurface& locked,
                                                      BYTE* dib) const {
  const UINT width = desc.width, height = desc.height;
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib);
  std::memset(header, 0, sizeof(BITMAPINFOHEADER));
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = static_cast<LONG>(width);
  header->biHeight = static_cast<LONG>(height);
  header->biPlanes = 1;
  header->biBitCount = 32;
  header->biCompression = BI_RGB;
  header->biSizeImage = width * height * 4;
  auto* pixels = reinterpret_cast<std::uint32_t*>(dib + sizeof(BITMAPINFOHEADER));
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // A DIB with positive height stores its bottom row first, so the rows are copied in reverse. The
  // source advances by its pitch, which may exceed the row's bytes, while the target is tightly
  // packed.
  auto copyBottomUp = [&](std::uint32_t* to) {
    for (UINT row = 0; row < height; ++row)
      std::memcpy(to + static_cast<std::size_t>(row) * width,
                  locked.bits + static_cast<std::ptrdiff_t>(height - 1 - row) * locked.pitch, rowBytes);
  };
  float z = 0;
  {
    std::lock_guard lock(m_transformLock);
    // Only the default angle turns the copied frame; the angle from SetVideoAngle plays no part
    // here.
    z = m_defaultVideoAngle[2];
  }
  if (std::fabs(z) < kEpsilon) {
    copyBottomUp(pixels);
    return S_OK;
  }
  std::vector<std::uint32_t> gathered;
  try {
    gathered.resize(static_cast<std::size_t>(width) * height);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  copyBottomUp(gathered.data());
  if (m_rotated) std::swap(header->biWidth, header->biHeight);
  const std::size_t W = width, H = height;
  // The target position is worked out from the bottom-up copy. With W = 3 and H = 2, its first
  // pixel goes to index 1 for a quarter turn, 5 for a half turn and 4 for three quarters. Target
  // rows are H pixels long for odd quarters, matching the swapped header.
  for (std::size_t j = 0; j < H; ++j) {
    for (std::size_t i = 0; i < W; ++i) {
      std::size_t index;
      // The exact comparison works because SetDefaultVideoAngle stores whole multiples of kHalfPi,
      // and doubling that constant gives exactly kPi.
      if (z == kHalfPi)
        index = (i + 1) * H - j - 1;
      else if (z == kPi)
        index = (H - j) * W - i - 1;
      else
        index = (W - 1 - i) * H + j;
      pixels[index] = gathered[j * W + i];
    }
  }
  return S_OK;
}

// --- the consumer of an outside subtitle filter ---

STDMETHODIMP CSubPicAllocatorPresenterImpl::GetBool(LPCSTR, bool* value) { return value ? E_INVALIDARG : E_POINTER; }

STDMETHODIMP CSubPicAllocatorPresenterImpl::GetInt(LPCSTR field, int* value) {
  if (!value) return E_POINTER;
  // Answers 0 without a Media Foundation presenter; with one, 3 when evrOutputRange is 1 and 2
  // otherwise.
  if (Is(field, "supportedLevels")) {
    DropSubPicQueueAheadForLibass();
    *value = OffersMediaFoundationPresenter() ? (GetSubPicPresenterSettings().evrOutputRange == 1 ? 3 : 2) : 0;
    return S_OK;
  }
  return E_INVALIDARG;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::GetSize(LPCSTR field, SIZE* value) {
  if (!value) return E_POINTER;
  if (Is(field, "originalVideoSize")) {
    *value = GetVideoSize(false);
    return S_OK;
  }
  if (Is(field, "arAdjustedVideoSize")) {
    *value = GetVideoSize(true);
    return S_OK;
  }
  return E_INVALIDARG;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::GetRect(LPCSTR field, RECT* value) {
  if (!value) return E_POINTER;
  // The video rectangle is moved to the origin: (100, 50)-(1380, 770) is reported as (0, 0)-(1280,
  // 720). When it is empty, the window rectangle is returned with its own position.
  if (Is(field, "videoOutputRect") || Is(field, "subtitleTargetRect")) {
    *value = m_videoRect.IsRectEmpty() ? RECT(m_windowRect) : RECT{0, 0, m_videoRect.Width(), m_videoRect.Height()};
    return S_OK;
  }
  return E_INVALIDARG;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::GetUlonglong(LPCSTR field, ULONGLONG* value) {
  if (!value) return E_POINTER;
  // Despite the option's name, the value is the length of a frame in 100 ns units, cut to a whole
  // number: 25 frames per second give 400000.
  if (Is(field, "frameRate")) {
    *value = static_cast<ULONGLONG>(10000000.0 / m_fps);
    return S_OK;
  }
  return E_INVALIDARG;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::GetDouble(LPCSTR field, double* value) {
  if (!value) return E_POINTER;
  // This too is a period and not a rate: a stored rate of 50 gives 20.
  if (Is(field, "refreshRate")) {
    *value = 1000.0 / m_refreshRate;
    return S_OK;
  }
  return E_INVALIDARG;
}

// The caller owns the returned buffer and must free it with LocalFree. That holds for an unknown
// option as well, which yields an empty string together with E_INVALIDARG.
STDMETHODIMP CSubPicAllocatorPresenterImpl::GetString(LPCSTR field, LPWSTR* value, int* chars) {
  if (!value || !chars) return E_POINTER;
  CStringW text;
  HRESULT hr = S_OK;
  if (Is(field, "name")) {
    text = L"QMV-KX";
  } else if (Is(field, "version")) {
    text = GetSubPicPresenterSettings().versionText.c_str();
  } else if (Is(field, "yuvMatrix")) {
    text = L"None";
    const AM_MEDIA_TYPE& mt = m_inputMediaType;
    // The format type, the pointer and the block's size are all checked before the cast; if one of
    // them does not fit, the answer stays "None".
    if (mt.majortype != GUID_NULL && mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat &&
        mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
      const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
      const DWORD flags = vih2->dwControlFlags;
      // Height can be negative for top-down pictures, hence the absolute value. A 720 x 576
      // picture counts as standard definition, 1280 x 720 does not.
      const bool standardDefinition = vih2->bmiHeader.biWidth <= 1024 && std::abs(vih2->bmiHeader.biHeight) < 577;
      // Bit 0x80 decides whether the other bits are used at all. Flags of 0x9080, for example,
      // have 0x1000 under the range mask and 1 after the shift by 15, which gives "PC.709".
      // Without the bit, the picture size alone decides.
      if (flags & 0x80) {
        text = (flags & 0x7000) == 0x1000 ? L"PC." : L"TV.";
        switch ((flags >> 15) & 7) {
          case 0:
            text += standardDefinition ? L"601" : L"709";
            break;
          case 1:
            text += L"709";
            break;
          case 2:
            text += L"601";
            break;
          case 3:
            text += L"240M";
            break;
          case 4:
            text += L"2020";
            break;
          default:
            text += L"none";
            break;
        }
      } else {
        text = standardDefinition ? L"TV.601" : L"TV.709";
      }
    }
  } else {
    hr = E_INVALIDARG;
  }
  const int length = text.GetLength();
  // LPTR fills the memory with zeros, so the extra character already ends the string. `chars` does
  // not count it.
  auto* copy = static_cast<LPWSTR>(LocalAlloc(LPTR, (static_cast<SIZE_T>(length) + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  if (length) std::memcpy(copy, text.GetString(), static_cast<std::size_t>(length) * sizeof(WCHAR));
  *value = copy;
  *chars = length;
  return hr;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::GetBin(LPCSTR, LPVOID* value, int* size) {
  return value && size ? E_INVALIDARG : E_POINTER;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::GetMerit(ULONG* merit) {
  if (!merit) return E_POINTER;
  *merit = 0x40000;
  return S_OK;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::Connect(ISubRenderProvider* provider) {
  if (!provider) return E_POINTER;
  CAutoLock lock(&m_csSubPicProvider);
  // A second filter is refused while a provider of this kind is attached; Disconnect clears the
  // way.
  if (CComQIPtr<IXyCompatProvider>(m_pSubPicProvider)) return E_FAIL;
  HRESULT hr = provider->SetBool("combineBitmaps", true);
  if (FAILED(hr)) return hr;
  // A queue that is itself a consumer takes the filter over directly. Without a queue the query
  // yields null, and one is built below, as it is when the present queue is no consumer.
  if (CComQIPtr<ISubRenderConsumer> consumer = m_pSubPicQueue) return consumer->Connect(provider);

  CComPtr<ISubPicProvider> source = new CXySubPicProvider(provider);
  SubPicQueueSettings settings;  // unthreaded, 2560 x 1440, animated, drops allowed
  hr = S_OK;
  CComPtr<ISubPicQueue> queue = new CXySubPicQueueNoThread(settings, m_pAllocator, &hr);
  // The members change only once the queue has been built and given its provider. On failure the
  // local pointers release both objects and the previous state remains.
  if (SUCCEEDED(hr)) {
    queue->SetSubPicProvider(source);
    m_pSubPicProvider = source;
    m_pSubPicQueue = queue;
    if (m_pAllocator) m_pAllocator->SetInverseAlpha(true);
  }
  return hr;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::Disconnect() {
  CAutoLock lock(&m_csSubPicProvider);
  m_pSubPicProvider.Release();
  // The queue itself is kept and merely loses its provider.
  return m_pSubPicQueue ? m_pSubPicQueue->SetSubPicProvider(nullptr) : S_OK;
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::DeliverFrame(REFERENCE_TIME start, REFERENCE_TIME stop, LPVOID context,
                                                         ISubRenderFrame* frame) {
  CComQIPtr<IXyCompatProvider> xy;
  {
    CAutoLock lock(&m_csSubPicProvider);
    // Takes a reference under the lock and delivers after releasing it, so a Disconnect in the
    // meantime neither waits for the delivery nor destroys the provider during it.
    xy = m_pSubPicProvider;
  }
  if (!xy) return E_FAIL;
  return xy->DeliverFrame(start, stop, context, frame);
}

STDMETHODIMP CSubPicAllocatorPresenterImpl::Clear(REFERENCE_TIME clearNewerThan) {
  return m_pSubPicQueue ? m_pSubPicQueue->Invalidate(clearNewerThan) : S_OK;
}

// --- monitors ---

SIZE GetLargestMonitorSize(SIZE fallback) {
  const SIZE virtualScreen{GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  std::vector<RECT> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        MONITORINFO info{};
        // GetMonitorInfoW requires the structure's size to be filled in and fails without it; a
        // monitor whose query fails is left out.
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(monitor, &info)) reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  const bool virtualUsable = virtualScreen.cx > 0 && virtualScreen.cy > 0;
  // With a single monitor the virtual screen is that monitor, so its size serves directly.
  if (monitors.size() < 2) return virtualUsable ? virtualScreen : fallback;
  LONG d = 0, e = 0;
  // Width and height are maximised separately, so the result need not match a real monitor: 1920 x
  // 1080 beside 1080 x 1920 gives 1920 x 1920, large enough for either.
  for (const RECT& r : monitors) {
    d = std::max(d, r.right - r.left);
    e = std::max(e, r.bottom - r.top);
  }
  // The virtual screen normally encloses every monitor. If it is usable yet smaller than the
  // measured maximum, its own size is returned instead.
  if ((virtualScreen.cx >= d && virtualScreen.cy >= e) || !virtualUsable) {
    if (d != 0 && e != 0) return SIZE{d, e};
    const auto area = [](SIZE s) { return static_cast<std::int64_t>(s.cx) * s.cy; };
    return area(virtualScreen) > area(fallback) ? virtualScreen : fallback;
  }
  return virtualScreen;
}
