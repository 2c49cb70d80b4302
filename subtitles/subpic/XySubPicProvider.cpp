/*
 * Lets a presenter show frames from a filter that draws its own subtitles. A lookup asks the
 * provider for a frame; the provider passes the request on and waits until DeliverFrame has stored
 * an answer and set the event. The queue then compares the bitmap's id with the last one drawn and
 * either extends the cached subpicture or draws it anew. The request must come first, because the
 * id, size and pixels are all read from the stored frame.
 */
#include "subtitles/subpic/XySubPicProvider.h"

#include <algorithm>
#include <cstring>

// --- CXySubPicProvider ---

CXySubPicProvider::CXySubPicProvider(ISubRenderProvider* provider)
    : CUnknown(L"CXySubPicProvider", nullptr), m_provider(provider) {}

CXySubPicProvider::~CXySubPicProvider() = default;

STDMETHODIMP CXySubPicProvider::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(ISubPicProvider)) return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
  if (riid == __uuidof(IXyCompatProvider)) return GetInterface(static_cast<IXyCompatProvider*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// DeliverFrame does not take this lock, so the filter can deliver while a caller holds it.
STDMETHODIMP CXySubPicProvider::Lock() {
  m_lock.Lock();
  return S_OK;
}

STDMETHODIMP CXySubPicProvider::Unlock() {
  m_lock.Unlock();
  return S_OK;
}

// There is no list of subtitles to walk, only the current frame, so positions are null and
// ignored.
STDMETHODIMP_(POSITION) CXySubPicProvider::GetStartPosition(REFERENCE_TIME, double) { return nullptr; }
STDMETHODIMP_(POSITION) CXySubPicProvider::GetNext(POSITION) { return nullptr; }
STDMETHODIMP_(REFERENCE_TIME) CXySubPicProvider::GetStart(POSITION, double) { return 0; }
STDMETHODIMP_(REFERENCE_TIME) CXySubPicProvider::GetStop(POSITION, double) { return 0; }
STDMETHODIMP_(bool) CXySubPicProvider::IsAnimated(POSITION) { return true; }

CXySubPicProvider::Frame CXySubPicProvider::CurrentFrame() {
  // The copy holds its own reference and matching times, so the caller can go on using it after a
  // new delivery replaces m_frame.
  CAutoLock lock(&m_frameLock);
  return m_frame;
}

STDMETHODIMP CXySubPicProvider::Render(SubPicDesc& spd, REFERENCE_TIME rt, double, RECT& bbox) {
  if (spd.bpp != 32) return E_INVALIDARG;
  const Frame current = CurrentFrame();
  if (!current.frame || rt < current.start || rt >= current.stop) return E_FAIL;
  ULONGLONG id = 0;
  POINT position{};
  SIZE size{};
  LPCVOID pixels = nullptr;
  int pitch = 0;
  const HRESULT hr = current.frame->GetBitmap(0, &id, &position, &size, &pixels, &pitch);
  if (FAILED(hr)) return hr;
  // The bitmap's rectangle, clipped to the subpicture.
  const RECT target{std::max<LONG>(position.x, 0), std::max<LONG>(position.y, 0),
                    std::min<LONG>(position.x + size.cx, spd.w), std::min<LONG>(position.y + size.cy, spd.h)};
  if (pixels && target.right > target.left && target.bottom > target.top) {
    // Skips the part of the bitmap cut off at the top and left: at position.x -10 the copy starts
    // 10 pixels, or 40 bytes, into each source row.
    const auto* src = static_cast<const BYTE*>(pixels) + static_cast<std::ptrdiff_t>(target.top - position.y) * pitch +
                      (target.left - position.x) * 4;
    BYTE* dst = spd.bits + static_cast<std::ptrdiff_t>(target.top) * spd.pitch + target.left * 4;
    const auto rowBytes = static_cast<std::size_t>(target.right - target.left) * 4;
    for (LONG y = target.top; y < target.bottom; ++y, src += pitch, dst += spd.pitch) std::memcpy(dst, src, rowBytes);
  }
  bbox = target;
  // A bitmap wholly outside gives crossed edges, for example left 2000 and right 1920; they are
  // collapsed to an empty rectangle.
  if (bbox.right < bbox.left) bbox.right = bbox.left;
  if (bbox.bottom < bbox.top) bbox.bottom = bbox.top;
  return S_OK;
}

STDMETHODIMP CXySubPicProvider::GetTextureSize(POSITION, SIZE& MaxTextureSize, SIZE& VirtualSize,
                                               POINT& VirtualTopLeft) {
  const Frame current = CurrentFrame();
  if (!current.frame) return E_FAIL;
  RECT output{}, clip{};
  if (FAILED(current.frame->GetOutputRect(&output)) || FAILED(current.frame->GetClipRect(&clip))) return E_FAIL;
  MaxTextureSize = SIZE{output.right - output.left, output.bottom - output.top};
  VirtualSize = SIZE{clip.right - clip.left, clip.bottom - clip.top};
  VirtualTopLeft = POINT{clip.left, clip.top};
  return S_OK;
}

STDMETHODIMP CXySubPicProvider::GetRelativeTo(POSITION, RelativeTo& relativeTo) {
  relativeTo = BEST_FIT;
  return S_OK;
}

STDMETHODIMP CXySubPicProvider::RequestFrame(REFERENCE_TIME start, REFERENCE_TIME stop, int timeoutMs) {
  const HRESULT hr = m_provider->RequestFrame(start, stop, nullptr);
  if (FAILED(hr)) return hr;
  // No lock is held while waiting, or DeliverFrame could not store the frame. A negative timeout
  // is raised to 0, since -1 cast to DWORD would wait for ever.
  return m_delivered.Wait(static_cast<DWORD>(std::max(timeoutMs, 0))) ? S_OK : E_ABORT;
}

STDMETHODIMP CXySubPicProvider::DeliverFrame(REFERENCE_TIME start, REFERENCE_TIME stop, LPVOID,
                                             ISubRenderFrame* frame) {
  {
    CAutoLock lock(&m_frameLock);
    m_frame.frame = frame;
    m_frame.start = start;
    m_frame.stop = stop;
  }
  // Set after the frame is stored, so the woken thread finds it in place.
  m_delivered.Set();
  return S_OK;
}

STDMETHODIMP CXySubPicProvider::GetID(ULONGLONG* id) {
  if (!id) return E_POINTER;
  const Frame current = CurrentFrame();
  if (!current.frame) return E_FAIL;
  POINT position{};
  SIZE size{};
  LPCVOID pixels = nullptr;
  int pitch = 0;
  return current.frame->GetBitmap(0, id, &position, &size, &pixels, &pitch);
}

// --- CXySubPicQueueNoThread ---

CXySubPicQueueNoThread::CXySubPicQueueNoThread(const SubPicQueueSettings& settings, ISubPicAllocator* pAllocator,
                                               HRESULT* phr)
    : CSubPicQueueNoThread(settings, pAllocator, phr) {}

STDMETHODIMP CXySubPicQueueNoThread::Invalidate(REFERENCE_TIME rtInvalidate) {
  // Even if the cached subpicture ends early enough to be kept below, clearing the id makes the
  // next lookup draw into it again.
  m_lastRenderedId = 0;
  CAutoLock lock(&m_csLock);
  if (m_pSubPic && rtInvalidate < m_pSubPic->GetStop()) m_pSubPic.Release();
  return S_OK;
}

STDMETHODIMP_(bool) CXySubPicQueueNoThread::LookupSubPic(REFERENCE_TIME rtNow, bool, ISubPic** ppSubPic) {
  if (!ppSubPic) return false;
  CComPtr<ISubPicProvider> provider;
  CComQIPtr<IXyCompatProvider> xy;
  if (SUCCEEDED(GetSubPicProvider(&provider)) && provider) xy = provider;
  CComPtr<ISubPic> cached;
  {
    CAutoLock lock(&m_csLock);
    cached = m_pSubPic;
  }
  CComPtr<ISubPic> out;
  // Detach hands the reference to the caller; on false, *ppSubPic is left untouched.
  auto finish = [&]() {
    if (!out) return false;
    *ppSubPic = out.Detach();
    return true;
  };
  if (!xy) return finish();

  // Read once so that both uses agree: at 25 fps the subpicture lasts 400000 units of 100 ns and
  // the filter gets the same 40 ms to answer.
  const double fps = m_fps;
  const REFERENCE_TIME stop = rtNow + static_cast<REFERENCE_TIME>(10000000.0 / fps);
  ULONGLONG id = 0;
  if (FAILED(xy->RequestFrame(rtNow, stop, static_cast<int>(1000.0 / fps))) || FAILED(xy->GetID(&id))) return finish();

  SIZE maxTextureSize{}, virtualSize{};
  POINT virtualTopLeft{};
  const HRESULT hrTexture = provider->GetTextureSize(nullptr, maxTextureSize, virtualSize, virtualTopLeft);
  bool keep = false;
  if (SUCCEEDED(hrTexture)) {
    m_pAllocator->SetMaxTextureSize(maxTextureSize);
    m_pAllocator->SetCurSize(maxTextureSize);
    SIZE size{};
    // A larger buffer will do: 1920 x 1080 serves a 1280 x 720 frame, but not the reverse.
    keep =
        cached && SUCCEEDED(cached->GetMaxSize(&size)) && size.cx >= maxTextureSize.cx && size.cy >= maxTextureSize.cy;
  } else {
    keep = cached != nullptr;
  }
  if (keep && id == m_lastRenderedId) {
    // The same bitmap as last time: it only lasts longer.
    cached->SetStop(stop);
    out = cached;
  } else {
    if (!keep) {
      CAutoLock lock(&m_csLock);
      m_pSubPic.Release();
      if (FAILED(m_pAllocator->AllocDynamic(&m_pSubPic))) return false;
      cached = m_pSubPic;
    }
    HRESULT hr;
    // Memory that can only be written is unsuited to drawing, so the frame is rendered into the
    // static subpicture and copied over.
    if (m_pAllocator->IsDynamicWriteOnly()) {
      CComPtr<ISubPic> pStatic;
      hr = m_pAllocator->GetStatic(&pStatic);
      if (SUCCEEDED(hr)) hr = RenderTo(pStatic, rtNow, stop, fps, true);
      if (SUCCEEDED(hr)) hr = pStatic->CopyTo(cached);
    } else {
      hr = RenderTo(cached, rtNow, stop, fps, true);
    }
    if (SUCCEEDED(hr)) {
      out = cached;
      m_lastRenderedId = id;
    }
  }
  // Done for a reused subpicture too, as the clip rectangle can change while the bitmap stays the
  // same.
  if (out) {
    if (SUCCEEDED(hrTexture)) out->SetVirtualTextureSize(virtualSize, virtualTopLeft);
    RelativeTo relativeTo;
    if (SUCCEEDED(provider->GetRelativeTo(nullptr, relativeTo))) out->SetRelativeTo(relativeTo);
  }
  return finish();
}
