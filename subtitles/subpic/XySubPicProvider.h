// An outside subtitle filter that renders its own subtitles, seen as an
// ordinary subtitle source and queue: the provider copies the filter's latest
// frame into a subpicture; the queue asks the filter for a frame at each
// lookup and renders again only when the frame's bitmap changed.
#pragma once

#include <atomic>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "subtitles/subpic/SubPicQueueImpl.h"
#include "subtitles/subpic/SubRenderIntf.h"

class CXySubPicProvider : public CUnknown, public ISubPicProvider, public IXyCompatProvider {
 public:
  explicit CXySubPicProvider(ISubRenderProvider* provider);
  ~CXySubPicProvider() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISubPicProvider
  STDMETHODIMP Lock() override;
  STDMETHODIMP Unlock() override;
  STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME rt, double fps) override;
  STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double fps) override;
  STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double fps) override;
  STDMETHODIMP_(bool) IsAnimated(POSITION pos) override;
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) override;
  STDMETHODIMP GetTextureSize(POSITION pos, SIZE& MaxTextureSize, SIZE& VirtualSize, POINT& VirtualTopLeft) override;
  STDMETHODIMP GetRelativeTo(POSITION pos, RelativeTo& relativeTo) override;

  // IXyCompatProvider
  STDMETHODIMP RequestFrame(REFERENCE_TIME start, REFERENCE_TIME stop, int timeoutMs) override;
  STDMETHODIMP DeliverFrame(REFERENCE_TIME start, REFERENCE_TIME stop, LPVOID context, ISubRenderFrame* frame) override;
  STDMETHODIMP GetID(ULONGLONG* id) override;

 private:
  struct Frame {
    CComPtr<ISubRenderFrame> frame;
    REFERENCE_TIME start = 0, stop = 0;
  };
  Frame CurrentFrame();

  CComPtr<ISubRenderProvider> m_provider;
  CCritSec m_lock;  // the provider's lock (Lock/Unlock)
  // The filter delivers on its own thread while the presenter reads: the
  // frame and its times are kept under their own lock.
  CCritSec m_frameLock;
  Frame m_frame;
  CAMEvent m_delivered;
};

class CXySubPicQueueNoThread : public CSubPicQueueNoThread {
 public:
  CXySubPicQueueNoThread(const SubPicQueueSettings& settings, ISubPicAllocator* pAllocator, HRESULT* phr);

  STDMETHODIMP Invalidate(REFERENCE_TIME rtInvalidate = -1) override;
  STDMETHODIMP_(bool) LookupSubPic(REFERENCE_TIME rtNow, bool bAdviseBlocking, ISubPic** ppSubPic) override;
  using CSubPicQueueNoThread::LookupSubPic;

 private:
  std::atomic<ULONGLONG> m_lastRenderedId{0};  // 0: nothing rendered
};
