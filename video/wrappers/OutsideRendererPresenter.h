// What the wrappers of outside video renderers share: the aggregated
// renderer and its interfaces, the renderer's own positions, sizes and
// frame copy, the subtitle allocator and queue made on the device the
// renderer hands over, the subtitle time of a frame, and the older subtitle
// callbacks passed on to the newest.
#pragma once

#include "platform/com/atlbase.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "video/wrappers/OutsideRenderers.h"

namespace DSObjects {

class COutsideRendererPresenter : public CSubPicAllocatorPresenterImpl, public ISubRenderCallback4 {
 public:
  COutsideRendererPresenter(HWND hWnd, HRESULT& hr, CString& error);
  ~COutsideRendererPresenter() override;

  // ISubRenderCallback, 2 and 3: passed on to RenderEx3.
  STDMETHODIMP Render(REFERENCE_TIME start, int left, int top, int right, int bottom, int width, int height) override;
  STDMETHODIMP RenderEx(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, int left, int top,
                        int right, int bottom, int width, int height) override;
  STDMETHODIMP RenderEx2(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, RECT croppedVideo,
                         RECT originalVideo, RECT viewport, double videoStretchFactor) override;

  // The repaint the next position change makes (set by a new rotation or flip).
  bool RepaintPending() const { return m_bOtherTransform; }

 protected:
  template <class T>
  CComPtr<T> RendererInterface() const {
    CComPtr<T> out;
    if (m_pRenderer) m_pRenderer->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&out));
    return out;
  }
  // Asks the renderer first (its answer wins), then the presenter.
  HRESULT QueryRendererThenPresenter(REFIID riid, void** ppv);
  // The renderer's IBasicVideo2 aspect, or its IBasicVideo size; (0, 0)
  // without them.
  SIZE RendererVideoSize(bool correctAspect) const;
  // The video and window rectangles given to the renderer.
  void PositionRenderer(const RECT& window, const RECT& video);
  HRESULT RendererImage(BYTE* dib, DWORD* size);
  // The renderer's first input pin hooked for its segments.
  void HookRendererPin();
  // The device the renderer hands over (null when it lets it go): the
  // subtitle texture size, the allocator made or moved, the queue.
  HRESULT TakeDevice(bool direct3D11, IUnknown* device);
  // The subtitle time of a frame starting at `start`, under the segment's
  // rate when the subtitles come from a file.
  static REFERENCE_TIME SubtitleTimeOfFrame(REFERENCE_TIME start);

  CComPtr<IUnknown> m_pRenderer;  // the aggregated renderer's own IUnknown
  bool m_newSegmentHooked = false;
};

}  // namespace DSObjects
