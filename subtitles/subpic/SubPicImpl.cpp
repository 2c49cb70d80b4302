/*
 * Holds the state of one subtitle picture, works out where that picture lands on screen, and hands
 * out such pictures through an allocator. The allocator keeps one shared static picture, made on
 * first use and dropped when the size or the device changes, and makes dynamic pictures on
 * request. Both kinds get the current size and video rectangle through SetSize before they are
 * returned. At paint time GetSourceAndDest turns the picture's dirty rectangle into a source
 * rectangle in the texture and a destination in the window. Two separate locks guard the
 * allocator's sizes and its static picture, while the picture's own fields have no lock here. The
 * provider base lends out a lock given to it and supplies default answers.
 */
#include "subtitles/subpic/SubPicImpl.h"

#include <algorithm>
#include <cmath>

#include "platform/base/winbase.h"

namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Touching edges count as inside, so a rectangle lies inside itself.
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The layout rectangle scaled by (sx, sy), each edge rounded half away from
// zero, then moved by (dx, dy).
RECT ScaleRound(const RECT& r, double sx, double sy, int dx, int dy) {
  // Edges are rounded one by one, not the width and height, so rectangles that share an edge in
  // the layout still share it on screen.
  return RECT{static_cast<LONG>(std::lround(r.left * sx)) + dx, static_cast<LONG>(std::lround(r.top * sy)) + dy,
              static_cast<LONG>(std::lround(r.right * sx)) + dx, static_cast<LONG>(std::lround(r.bottom * sy)) + dy};
}

}  // namespace

// ---- CSubPicImpl ----

CSubPicImpl::CSubPicImpl() : CUnknown(L"CSubPicImpl", nullptr) {}

STDMETHODIMP CSubPicImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(ISubPic)) return GetInterface(static_cast<ISubPic*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Passes on the description only, no pixels. The segment times are the raw fields, not the
// getters' answers, so a negative "not set" stays unset in the target. SetSize must come before
// SetVirtualTextureSize, because SetSize in this class overwrites the virtual size.
STDMETHODIMP CSubPicImpl::CopyTo(ISubPic* pSubPic) {
  CheckPointer(pSubPic, E_POINTER);
  pSubPic->SetStart(m_rtStart);
  pSubPic->SetStop(m_rtStop);
  pSubPic->SetSegmentStart(m_rtSegmentStart);
  pSubPic->SetSegmentStop(m_rtSegmentStop);
  pSubPic->SetDirtyRect(&m_rcDirty);
  pSubPic->SetSize(m_size, m_vidrect);
  pSubPic->SetVirtualTextureSize(m_virtualTextureSize, m_virtualTextureTopLeft);
  pSubPic->SetInverseAlpha(m_bInvAlpha);
  return S_OK;
}

STDMETHODIMP CSubPicImpl::GetDirtyRect(RECT* pDirtyRect) const {
  CheckPointer(pDirtyRect, E_POINTER);
  *pDirtyRect = m_rcDirty;
  return S_OK;
}

STDMETHODIMP CSubPicImpl::SetDirtyRect(const RECT* pDirtyRect) {
  CheckPointer(pDirtyRect, E_POINTER);
  m_rcDirty = *pDirtyRect;
  return S_OK;
}

STDMETHODIMP CSubPicImpl::GetMaxSize(SIZE* pMaxSize) const {
  CheckPointer(pMaxSize, E_POINTER);
  *pMaxSize = m_maxsize;
  return S_OK;
}

// Shrinks an oversized picture to the maximum while keeping its shape, width first and then
// height. With a maximum of 1024x768, 1920x1600 becomes 1024x853 and then 922x768.
STDMETHODIMP CSubPicImpl::SetSize(SIZE size, RECT vidrect) {
  m_size = size;
  if (m_size.cx > m_maxsize.cx) {
    m_size.cy = MulDiv(m_size.cy, m_maxsize.cx, m_size.cx);
    m_size.cx = m_maxsize.cx;
  }
  if (m_size.cy > m_maxsize.cy) {
    m_size.cx = MulDiv(m_size.cx, m_maxsize.cy, m_size.cy);
    m_size.cy = m_maxsize.cy;
  }
  // The virtual size falls back to the clamped size, but the virtual origin is kept. A caller with
  // a larger layout has to set it after this call.
  m_virtualTextureSize = m_size;
  m_vidrect = vidrect;
  // The video rectangle follows the same reduction, measured against the requested size: in the
  // example above a right edge of 1920 becomes 922.
  if (m_size.cx != size.cx || m_size.cy != size.cy) {
    m_vidrect.left = MulDiv(m_vidrect.left, m_size.cx, size.cx);
    m_vidrect.right = MulDiv(m_vidrect.right, m_size.cx, size.cx);
    m_vidrect.top = MulDiv(m_vidrect.top, m_size.cy, size.cy);
    m_vidrect.bottom = MulDiv(m_vidrect.bottom, m_size.cy, size.cy);
  }
  return S_OK;
}

STDMETHODIMP CSubPicImpl::GetSourceAndDest(RECT rcWindow, RECT rcVideo, RECT* pRcSource, RECT* pRcDest,
                                           const double videoStretchFactor, int xOffsetInPixels,
                                           int yOffsetInPixels) const {
  CheckPointer(pRcSource, E_POINTER);
  CheckPointer(pRcDest, E_POINTER);
  // A picture with no size or no dirty rows is refused before either output is written.
  if (m_size.cx < 1 || m_size.cy < 1 || Height(m_rcDirty) < 1) return E_INVALIDARG;

  *pRcSource = m_rcDirty;
  // The dirty rectangle is in texture pixels; adding the virtual origin places it in the full
  // layout, which is what gets scaled.
  RECT layout = m_rcDirty;
  layout.left += m_virtualTextureTopLeft.x;
  layout.right += m_virtualTextureTopLeft.x;
  layout.top += m_virtualTextureTopLeft.y;
  layout.bottom += m_virtualTextureTopLeft.y;

  const int V = m_virtualTextureSize.cx, U = m_virtualTextureSize.cy;
  RECT dest;
  if (Width(rcWindow) == Width(rcVideo) && Height(rcWindow) == Height(rcVideo) && Width(rcWindow) == V &&
      Height(rcWindow) == U) {
    dest = layout;
  } else if (m_relativeTo == BEST_FIT && V > 720 && videoStretchFactor == 1.0) {
    // Only the part of the video within the window counts. A video wholly outside collapses to an
    // empty rectangle, and the window takes its place, which also keeps the divisions below off
    // zero.
    RECT visible{std::clamp(rcVideo.left, rcWindow.left, rcWindow.right),
                 std::clamp(rcVideo.top, rcWindow.top, rcWindow.bottom),
                 std::clamp(rcVideo.right, rcWindow.left, rcWindow.right),
                 std::clamp(rcVideo.bottom, rcWindow.top, rcWindow.bottom)};
    if (Width(visible) < 1 || Height(visible) < 1) visible = rcWindow;
    const int W = Width(visible), H = Height(visible);
    const double videoAspect = static_cast<double>(W) / H;
    double subtitleAspect = static_cast<double>(V) / U;
    double vertical = 1.0;
    // A texture laid out for half-height video.
    if (2 * videoAspect - subtitleAspect < 0.01) {
      // For a 1920x1080 video and a 1920x540 layout the aspects are 1.78 and 3.56, so heights are
      // doubled and the halved aspect then matches the video exactly.
      vertical = 2.0;
      subtitleAspect /= 2;
    }
    if (videoAspect == subtitleAspect) {
      const double scale = static_cast<double>(W) / V;
      dest = ScaleRound(layout, scale, scale * vertical, visible.left, visible.top);
    } else if (subtitleAspect < videoAspect) {
      // The video is wider: fit the width, the subtitle's height overhangs.
      const double scale = static_cast<double>(W) / V;
      // A 1920x800 video at top 140 in a 1920x1080 window, with a 1920x1080 layout, has an excess
      // of 280. The layout moves up by 140 to top 0, so subtitles can use the black bars.
      const int excess = static_cast<int>(scale * U * vertical - H);
      dest = ScaleRound(layout, scale, scale * vertical, visible.left, visible.top - excess / 2);
      RECT stretched = visible;
      stretched.top -= excess / 2;
      stretched.bottom += excess / 2;
      // An overhanging layout is accepted as long as the dirty part itself stays in the window.
      // Only when both stick out is the layout fitted to the window's height and centred:
      // 1920x1080 in a 1920x800 window is scaled by 0.74 and starts at x = 249.
      if (!Inside(stretched, rcWindow) && !Inside(dest, rcWindow)) {
        const double fit = static_cast<double>(Height(rcWindow)) / U / vertical;
        dest = ScaleRound(layout, fit, fit * vertical, static_cast<int>(std::lround((Width(rcWindow) - V * fit) * 0.5)),
                          0);
      }
    } else {
      // The video is narrower: fit the height, the subtitle's width overhangs.
      const double scale = static_cast<double>(H) / U / vertical;
      // The same idea sideways: a 1440x1080 video at left 240 with a 1920x1080 layout has an
      // excess of 480, which moves the layout's left edge to 0.
      const int excess = static_cast<int>(V * scale - W);
      dest = ScaleRound(layout, scale, scale * vertical, visible.left - excess / 2, visible.top);
      RECT stretched = visible;
      stretched.left -= excess / 2;
      stretched.right += excess / 2;
      if (!Inside(stretched, rcWindow) && !Inside(dest, rcWindow)) {
        // Here the window's width sets the scale and the spare height is split evenly.
        const double fit = static_cast<double>(Width(rcWindow)) / V;
        dest = ScaleRound(layout, fit, fit * vertical, 0,
                          static_cast<int>(std::lround((Height(rcWindow) - U * fit * vertical) * 0.5)));
      }
    }
  } else {
    // Width and height scale independently, so the layout fills the base even if its shape
    // differs. Best-fit pictures with a layout of 720 or narrower, or with a stretch factor, also
    // come here and use the video.
    const RECT& base = m_relativeTo == WINDOW ? rcWindow : rcVideo;
    dest = ScaleRound(layout, static_cast<double>(Width(base)) / V, static_cast<double>(Height(base)) / U, base.left,
                      base.top);
  }

  if (videoStretchFactor != 1.0) {
    // Narrows around the centre: a width of 800 with factor 2 loses 200 on both sides and becomes
    // 400.
    const int shrink = static_cast<int>(std::lround(Width(dest) * (1.0 - 1.0 / videoStretchFactor) * 0.5));
    dest.left += shrink;
    dest.right -= shrink;
  }
  // Offsets are added last, so they are plain screen pixels that no scaling touches.
  dest.left += xOffsetInPixels;
  dest.right += xOffsetInPixels;
  dest.top += yOffsetInPixels;
  dest.bottom += yOffsetInPixels;
  *pRcDest = dest;
  return S_OK;
}

STDMETHODIMP CSubPicImpl::SetVirtualTextureSize(const SIZE pSize, const POINT pTopLeft) {
  m_virtualTextureSize = pSize;
  m_virtualTextureTopLeft = pTopLeft;
  return S_OK;
}

STDMETHODIMP CSubPicImpl::GetRelativeTo(RelativeTo* pRelativeTo) const {
  CheckPointer(pRelativeTo, E_POINTER);
  *pRelativeTo = m_relativeTo;
  return S_OK;
}

STDMETHODIMP CSubPicImpl::SetRelativeTo(RelativeTo relativeTo) {
  m_relativeTo = relativeTo;
  return S_OK;
}

// A negative segment time means unset and yields the whole picture's time; zero is a valid segment
// time. Start and stop fall back independently.
STDMETHODIMP_(REFERENCE_TIME) CSubPicImpl::GetSegmentStart() const {
  return m_rtSegmentStart >= 0 ? m_rtSegmentStart : m_rtStart;
}

STDMETHODIMP_(REFERENCE_TIME) CSubPicImpl::GetSegmentStop() const {
  return m_rtSegmentStop >= 0 ? m_rtSegmentStop : m_rtStop;
}

// ---- CSubPicAllocatorImpl ----

CSubPicAllocatorImpl::CSubPicAllocatorImpl(SIZE cursize, bool fDynamicWriteOnly)
    : CUnknown(L"ISubPicAllocatorImpl", nullptr),
      m_cursize(cursize),
      m_curvidrect{0, 0, cursize.cx, cursize.cy},
      m_bDynamicWriteOnly(fDynamicWriteOnly) {}

STDMETHODIMP CSubPicAllocatorImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(ISubPicAllocator)) return GetInterface(static_cast<ISubPicAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

SIZE CSubPicAllocatorImpl::CurSize() const {
  std::lock_guard<std::mutex> lock(m_curLock);
  return m_cursize;
}

RECT CSubPicAllocatorImpl::CurVidRect() const {
  std::lock_guard<std::mutex> lock(m_curLock);
  return m_curvidrect;
}

STDMETHODIMP CSubPicAllocatorImpl::SetCurSize(SIZE cursize) {
  bool changed;
  {
    std::lock_guard<std::mutex> lock(m_curLock);
    changed = cursize.cx != m_cursize.cx || cursize.cy != m_cursize.cy;
    if (changed) m_cursize = cursize;
  }
  // The size lock is released before FreeStatic takes the static lock, so this method never holds
  // both. The old static picture is dropped so that the next GetStatic allocates for the new size.
  if (changed) FreeStatic();
  return S_OK;
}

// No picture is freed here, since GetStatic applies the current rectangle again on every
// successful call.
STDMETHODIMP CSubPicAllocatorImpl::SetCurVidRect(RECT curvidrect) {
  std::lock_guard<std::mutex> lock(m_curLock);
  m_curvidrect = curvidrect;
  return S_OK;
}

STDMETHODIMP CSubPicAllocatorImpl::GetStatic(ISubPic** ppSubPic) {
  CheckPointer(ppSubPic, E_POINTER);
  {
    // The caller's reference is added under the lock, so a FreeStatic on another thread cannot
    // release the picture in between.
    CAutoLock lock(&m_staticLock);
    if (!m_pStatic) {
      ISubPic* created = nullptr;
      if (!Alloc(true, &created) || !created) return E_OUTOFMEMORY;
      // Attach takes over the reference that came with the new picture, without adding another.
      m_pStatic.Attach(created);
    }
    *ppSubPic = m_pStatic;
    (*ppSubPic)->AddRef();
  }
  (*ppSubPic)->SetSize(CurSize(), CurVidRect());
  return S_OK;
}

STDMETHODIMP CSubPicAllocatorImpl::AllocDynamic(ISubPic** ppSubPic) {
  CheckPointer(ppSubPic, E_POINTER);
  *ppSubPic = nullptr;
  // The new picture is not remembered here; its one reference belongs to the caller.
  if (!Alloc(false, ppSubPic) || !*ppSubPic) return E_OUTOFMEMORY;
  (*ppSubPic)->SetSize(CurSize(), CurVidRect());
  return S_OK;
}

STDMETHODIMP CSubPicAllocatorImpl::ChangeDevice(IUnknown*) { return FreeStatic(); }

// Gives up only the allocator's reference; a caller still holding the picture keeps it alive.
STDMETHODIMP CSubPicAllocatorImpl::FreeStatic() {
  CAutoLock lock(&m_staticLock);
  m_pStatic.Release();
  return S_OK;
}

// ---- CSubPicProviderImpl ----

CSubPicProviderImpl::CSubPicProviderImpl(CCritSec* pLock) : CUnknown(L"CSubPicProviderImpl", nullptr), m_pLock(pLock) {}

STDMETHODIMP CSubPicProviderImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(ISubPicProvider)) return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Without a lock the call fails and nothing is held, so only a successful Lock may be paired with
// Unlock.
STDMETHODIMP CSubPicProviderImpl::Lock() {
  if (!m_pLock) return E_FAIL;
  m_pLock->Lock();
  return S_OK;
}

STDMETHODIMP CSubPicProviderImpl::Unlock() {
  if (!m_pLock) return E_FAIL;
  m_pLock->Unlock();
  return S_OK;
}

// The size and origin arguments are left untouched, so a caller must check the result before using
// them.
STDMETHODIMP CSubPicProviderImpl::GetTextureSize(POSITION, SIZE&, SIZE&, POINT&) { return E_NOTIMPL; }

STDMETHODIMP CSubPicProviderImpl::GetRelativeTo(POSITION, RelativeTo& relativeTo) {
  relativeTo = WINDOW;
  return S_OK;
}
