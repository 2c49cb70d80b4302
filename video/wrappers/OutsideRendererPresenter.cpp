/*
 * Does the work common to wrapped outside renderers: answering interface queries, reading sizes
 * and frames, placing the window, and keeping the subtitle allocator and queue on the renderer's
 * device. Renderer calls go through RendererInterface, which gives null before a renderer exists,
 * so the pointer is tested before use. TakeDevice must have succeeded before there is a queue to
 * draw from, and a null device takes it away again. The older Render callbacks fill in defaults
 * and end in RenderEx3, which the derived wrapper supplies.
 */
#include "video/wrappers/OutsideRendererPresenter.h"

#include <new>

#include "common/GraphHelpers.h"
#include "platform/dshow/control.h"
#include "subtitles/subpic/DX11SubPic.h"
#include "subtitles/subpic/DX9SubPic.h"
#include "video/d3d9/PresenterFactory.h"
#include "video/d3d9/PresenterSettings.h"

namespace DSObjects {

COutsideRendererPresenter::COutsideRendererPresenter(HWND hWnd, HRESULT& hr, CString& error)
    : CSubPicAllocatorPresenterImpl(hWnd, hr, &error) {
  if (FAILED(hr)) error += L"ISubPicAllocatorPresenterImpl failed\n";
}

COutsideRendererPresenter::~COutsideRendererPresenter() {
  // Released by hand to fix the order: m_pRenderer belongs to this class and would otherwise go
  // before the base class's queue and allocator, which were made on the renderer's device. The
  // queue goes first because it was built on the allocator.
  m_pSubPicQueue.Release();
  m_pAllocator.Release();
  m_pRenderer.Release();
  if (m_newSegmentHooked) UnhookNewSegment();
}

HRESULT COutsideRendererPresenter::QueryRendererThenPresenter(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is left out so that the wrapper keeps its own COM identity. A success that leaves a
  // null pointer counts as a refusal and goes on to the presenter.
  if (riid != IID_IUnknown && m_pRenderer && SUCCEEDED(m_pRenderer->QueryInterface(riid, ppv)) && *ppv) return S_OK;
  *ppv = nullptr;
  // The graph manager makes the renderer through this identity.
  if (riid == __uuidof(IVideoPresenterRendererMaker))
    return GetInterface(static_cast<ISubPicAllocatorPresenter3*>(this), ppv);
  return CSubPicAllocatorPresenterImpl::NonDelegatingQueryInterface(riid, ppv);
}

SIZE COutsideRendererPresenter::RendererVideoSize(bool correctAspect) const {
  LONG x = 0, y = 0;
  if (correctAspect) {
    if (CComPtr<IBasicVideo2> video = RendererInterface<IBasicVideo2>()) video->GetPreferredAspectRatio(&x, &y);
  } else if (CComPtr<IBasicVideo> video = RendererInterface<IBasicVideo>()) {
    video->GetVideoSize(&x, &y);
  }
  return SIZE{x, y};
}

void COutsideRendererPresenter::PositionRenderer(const RECT& window, const RECT& video) {
  if (CComPtr<IBasicVideo> basic = RendererInterface<IBasicVideo>()) {
    basic->SetDefaultSourcePosition();
    basic->SetDestinationPosition(video.left, video.top, video.right - video.left, video.bottom - video.top);
  }
  if (CComPtr<IVideoWindow> videoWindow = RendererInterface<IVideoWindow>())
    videoWindow->SetWindowPosition(window.left, window.top, window.right - window.left, window.bottom - window.top);
}

HRESULT COutsideRendererPresenter::RendererImage(BYTE* dib, DWORD* size) {
  CComPtr<IBasicVideo> basic = RendererInterface<IBasicVideo>();
  if (!basic) return E_NOTIMPL;
  if (!size) return E_POINTER;
  // In: the room in the buffer. Out: whatever the renderer reports, copied back even when the call
  // fails.
  LONG bytes = static_cast<LONG>(*size);
  const HRESULT hr = basic->GetCurrentImage(&bytes, reinterpret_cast<LONG*>(dib));
  *size = static_cast<DWORD>(bytes);
  return hr;
}

void COutsideRendererPresenter::HookRendererPin() {
  if (CComPtr<IBaseFilter> filter = RendererInterface<IBaseFilter>())
    m_newSegmentHooked = HookNewSegment(GetFirstPinOfDirection(filter, PINDIR_INPUT));
}

HRESULT COutsideRendererPresenter::TakeDevice(bool direct3D11, IUnknown* device) {
  if (!device) {
    m_pSubPicQueue.Release();
    m_pAllocator.Release();
    return S_OK;
  }
  const PresenterSettings settings = ReadPresenterSettings();
  const SIZE maximum = SubtitleTextureLimit(settings, GetLargestMonitorSize(SIZE{2560, 1440}));
  m_maxSubtitleTextureSize = m_curSubtitleTextureSize = maximum;

  // An allocator already there is moved, not replaced, because an existing queue was built on it.
  if (m_pAllocator) {
    m_pAllocator->ChangeDevice(device);
  } else {
    if (direct3D11) {
      if (CComQIPtr<ID3D11Device> d3d11 = device)
        m_pAllocator = new (std::nothrow) CDX11SubPicAllocator(d3d11, maximum);
    } else {
      if (CComQIPtr<IDirect3DDevice9> d3d9 = device)
        m_pAllocator = new (std::nothrow) CDX9SubPicAllocator(d3d9, maximum, true);
    }
    if (!m_pAllocator) return E_FAIL;
  }

  // Direct3D 11 drops what the old device rendered before the new queue is
  // looked at; Direct3D 9 after.
  bool invalidate = false;
  if (direct3D11 && m_pSubPicQueue) m_pSubPicQueue->Invalidate(-1);
  HRESULT hr = S_OK;
  {
    CAutoLock lock(this);
    if (!m_pSubPicQueue) {
      SubPicQueueSettings queueSettings = GetSubPicPresenterSettings().queue;
      // SPCSize2 overrides the size in the general settings: above 0 it picks the threaded queue,
      // otherwise the one without a thread.
      queueSettings.nSize = settings.SPCSize2;
      if (settings.SPCSize2 > 0)
        m_pSubPicQueue = new (std::nothrow) CSubPicQueue(queueSettings, m_pAllocator, &hr);
      else
        m_pSubPicQueue = new (std::nothrow) CSubPicQueueNoThread(queueSettings, m_pAllocator, &hr);
      if (!m_pSubPicQueue) hr = E_OUTOFMEMORY;
    } else {
      invalidate = !direct3D11;
    }
  }
  // The allocator is kept, so the next device handed over moves it and tries the queue again.
  if (FAILED(hr)) {
    m_pSubPicQueue.Release();
    return hr;
  }
  if (invalidate) m_pSubPicQueue->Invalidate(-1);
  // The provider may have been set before there was a queue to give it to.
  if (m_pSubPicProvider) m_pSubPicQueue->SetSubPicProvider(m_pSubPicProvider);
  return hr;
}

REFERENCE_TIME COutsideRendererPresenter::SubtitleTimeOfFrame(REFERENCE_TIME start) {
  const double rate = g_dSegmentRate;
  if (!g_subtitleFromFile || rate == 0) return start;
  const REFERENCE_TIME segmentStart = g_rtSegmentStart;
  // Times are in 100 ns units. With a segment start of 100000000, rate 2 and a frame at 150000000,
  // the result is 50000000 * 2 + 100000000 = 200000000; at rate 1 it is the frame's own start.
  return static_cast<REFERENCE_TIME>(static_cast<double>(start - segmentStart) * rate +
                                     static_cast<double>(segmentStart));
}

STDMETHODIMP COutsideRendererPresenter::Render(REFERENCE_TIME start, int left, int top, int right, int bottom,
                                               int width, int height) {
  // This form carries no stop or duration; in the QMV wrapper's RenderEx3 a duration of 0 leaves
  // the frame rate as it was.
  return RenderEx(start, 0, 0, left, top, right, bottom, width, height);
}

STDMETHODIMP COutsideRendererPresenter::RenderEx(REFERENCE_TIME start, REFERENCE_TIME stop,
                                                 REFERENCE_TIME frameDuration, int left, int top, int right, int bottom,
                                                 int width, int height) {
  const RECT video{left, top, right, bottom};
  return RenderEx2(start, stop, frameDuration, video, video, RECT{0, 0, width, height}, 1.0);
}

STDMETHODIMP COutsideRendererPresenter::RenderEx2(REFERENCE_TIME start, REFERENCE_TIME stop,
                                                  REFERENCE_TIME frameDuration, RECT croppedVideo, RECT originalVideo,
                                                  RECT viewport, double videoStretchFactor) {
  return RenderEx3(start, stop, frameDuration, croppedVideo, originalVideo, viewport, videoStretchFactor, 0, 0);
}

}  // namespace DSObjects
