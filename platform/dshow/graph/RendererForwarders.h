// IBasicAudio, IBasicVideo2 and IVideoWindow on the filter graph: every call
// goes to the first filter of the graph, renderers first, that has the
// interface; with none, E_NOINTERFACE.
#pragma once

#include "platform/dshow/control.h"

class CRendererForwarders : public IBasicAudio, public IBasicVideo2, public IVideoWindow {
 protected:
  // The filter (as the interface asked for, with a reference) that answers
  // `riid`; E_NOINTERFACE when none does.
  virtual HRESULT FindRendererInterface(REFIID riid, void** ppv) = 0;

  template <class I, class F>
  HRESULT Forward(F&& call) {
    I* target = nullptr;
    if (FAILED(FindRendererInterface(__uuidof(I), reinterpret_cast<void**>(&target))) || !target) return E_NOINTERFACE;
    HRESULT hr = call(target);
    target->Release();
    return hr;
  }

 public:
#define QMV_FORWARD(I, Method, Params, Args)                                 \
  STDMETHODIMP Method Params override {                                      \
    return Forward<I>([&](I* qmvTarget) { return qmvTarget->Method Args; }); \
  }
  // IBasicAudio
  QMV_FORWARD(IBasicAudio, put_Volume, (LONG v), (v))
  QMV_FORWARD(IBasicAudio, get_Volume, (LONG * v), (v))
  QMV_FORWARD(IBasicAudio, put_Balance, (LONG v), (v))
  QMV_FORWARD(IBasicAudio, get_Balance, (LONG * v), (v))
  // IBasicVideo
  QMV_FORWARD(IBasicVideo, get_AvgTimePerFrame, (REFTIME * v), (v))
  QMV_FORWARD(IBasicVideo, get_BitRate, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, get_BitErrorRate, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, get_VideoWidth, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, get_VideoHeight, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, put_SourceLeft, (LONG v), (v))
  QMV_FORWARD(IBasicVideo, get_SourceLeft, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, put_SourceWidth, (LONG v), (v))
  QMV_FORWARD(IBasicVideo, get_SourceWidth, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, put_SourceTop, (LONG v), (v))
  QMV_FORWARD(IBasicVideo, get_SourceTop, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, put_SourceHeight, (LONG v), (v))
  QMV_FORWARD(IBasicVideo, get_SourceHeight, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, put_DestinationLeft, (LONG v), (v))
  QMV_FORWARD(IBasicVideo, get_DestinationLeft, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, put_DestinationWidth, (LONG v), (v))
  QMV_FORWARD(IBasicVideo, get_DestinationWidth, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, put_DestinationTop, (LONG v), (v))
  QMV_FORWARD(IBasicVideo, get_DestinationTop, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, put_DestinationHeight, (LONG v), (v))
  QMV_FORWARD(IBasicVideo, get_DestinationHeight, (LONG * v), (v))
  QMV_FORWARD(IBasicVideo, SetSourcePosition, (LONG l, LONG t, LONG w, LONG h), (l, t, w, h))
  QMV_FORWARD(IBasicVideo, GetSourcePosition, (LONG * l, LONG* t, LONG* w, LONG* h), (l, t, w, h))
  QMV_FORWARD(IBasicVideo, SetDefaultSourcePosition, (), ())
  QMV_FORWARD(IBasicVideo, SetDestinationPosition, (LONG l, LONG t, LONG w, LONG h), (l, t, w, h))
  QMV_FORWARD(IBasicVideo, GetDestinationPosition, (LONG * l, LONG* t, LONG* w, LONG* h), (l, t, w, h))
  QMV_FORWARD(IBasicVideo, SetDefaultDestinationPosition, (), ())
  QMV_FORWARD(IBasicVideo, GetVideoSize, (LONG * w, LONG* h), (w, h))
  QMV_FORWARD(IBasicVideo, GetVideoPaletteEntries, (LONG s, LONG n, LONG* r, LONG* p), (s, n, r, p))
  QMV_FORWARD(IBasicVideo, GetCurrentImage, (LONG * size, LONG* image), (size, image))
  QMV_FORWARD(IBasicVideo, IsUsingDefaultSource, (), ())
  QMV_FORWARD(IBasicVideo, IsUsingDefaultDestination, (), ())
  QMV_FORWARD(IBasicVideo2, GetPreferredAspectRatio, (LONG * x, LONG* y), (x, y))
  // IVideoWindow
  QMV_FORWARD(IVideoWindow, put_Caption, (BSTR v), (v))
  QMV_FORWARD(IVideoWindow, get_Caption, (BSTR * v), (v))
  QMV_FORWARD(IVideoWindow, put_WindowStyle, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_WindowStyle, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_WindowStyleEx, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_WindowStyleEx, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_AutoShow, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_AutoShow, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_WindowState, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_WindowState, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_BackgroundPalette, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_BackgroundPalette, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_Visible, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_Visible, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_Left, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_Left, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_Width, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_Width, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_Top, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_Top, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_Height, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_Height, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_Owner, (OAHWND v), (v))
  QMV_FORWARD(IVideoWindow, get_Owner, (OAHWND * v), (v))
  QMV_FORWARD(IVideoWindow, put_MessageDrain, (OAHWND v), (v))
  QMV_FORWARD(IVideoWindow, get_MessageDrain, (OAHWND * v), (v))
  QMV_FORWARD(IVideoWindow, get_BorderColor, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_BorderColor, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, get_FullScreenMode, (LONG * v), (v))
  QMV_FORWARD(IVideoWindow, put_FullScreenMode, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, SetWindowForeground, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, NotifyOwnerMessage, (OAHWND h, LONG m, LONG_PTR w, LONG_PTR l), (h, m, w, l))
  QMV_FORWARD(IVideoWindow, SetWindowPosition, (LONG l, LONG t, LONG w, LONG h), (l, t, w, h))
  QMV_FORWARD(IVideoWindow, GetWindowPosition, (LONG * l, LONG* t, LONG* w, LONG* h), (l, t, w, h))
  QMV_FORWARD(IVideoWindow, GetMinIdealImageSize, (LONG * w, LONG* h), (w, h))
  QMV_FORWARD(IVideoWindow, GetMaxIdealImageSize, (LONG * w, LONG* h), (w, h))
  QMV_FORWARD(IVideoWindow, GetRestorePosition, (LONG * l, LONG* t, LONG* w, LONG* h), (l, t, w, h))
  QMV_FORWARD(IVideoWindow, HideCursor, (LONG v), (v))
  QMV_FORWARD(IVideoWindow, IsCursorHidden, (LONG * v), (v))
#undef QMV_FORWARD
};
