// The Video Mixing Renderer 9 (CLSID_VideoMixingRenderer9), input pin
// "VMR Input0".
//
// Renderless mode: the application's allocator-presenter
// (AdviseSurfaceAllocator) is asked for surfaces when the pin connects
// (InitializeDevice), first in the stream's own format as off-screen
// surfaces, then as X8R8G8B8 render targets; each picture is written into
// the next of its surfaces (converted to RGB by the device where the
// surfaces are RGB) and handed to PresentImage when the graph's clock
// reaches the picture's start time, with the picture's stream times.
// StartPresenting comes before the first picture, StopPresenting when the
// graph stops; the first picture after a pause or a seek is shown at once,
// while paused. TerminateDevice when the pin disconnects or the surfaces are
// made again (a new device from ChangeD3DDevice, a new format).
//
// Windowless mode: the renderer's own presenter draws on the application's
// clipping window (IVMRWindowlessControl9 places the picture in it) with
// the mixer's alpha bitmap (IVMRMixerBitmap9) over the picture. In
// renderless mode the windowless control is the application's presenter's,
// when it has one.
//
// Mixer mode (SetNumberOfStreams) has one stream here: the stream is drawn
// through the mixer into RGB surfaces.
//
// Calls into the allocator-presenter are made without the renderer's
// configuration lock, so it may call back (AllocateSurfaceHelper,
// NotifyEvent) from inside them.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/filters/InterposingInputPin.h"
#include "platform/dshow/filters/VideoFrames.h"
#include "platform/dshow/filters/VmrWindowlessPresenter.h"
#include "platform/dshow/vmr9.h"

namespace qmv::platform::dshow {

// Writes the renderer's entry in the filter mapper.
void RegisterVideoMixingRenderer9Entries();

class CVideoMixingRenderer9 : public CBaseRenderer,
                              public IVMRFilterConfig9,
                              public IVMRSurfaceAllocatorNotify9,
                              public IVMRMixerControl9,
                              public IVMRWindowlessControl9,
                              public IVMRMixerBitmap9 {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CVideoMixingRenderer9(LPUNKNOWN unk, HRESULT* phr);
  ~CVideoMixingRenderer9() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseFilter / CBaseRenderer
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP Stop() override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT OnStartStreaming() override;
  void OnReceiveFirstSample(IMediaSample* sample) override;
  HRESULT BeginFlush() override;

  // IVMRFilterConfig9
  STDMETHODIMP SetImageCompositor(IVMRImageCompositor9* compositor) override;
  STDMETHODIMP SetNumberOfStreams(DWORD streams) override;
  STDMETHODIMP GetNumberOfStreams(DWORD* streams) override;
  STDMETHODIMP SetRenderingPrefs(DWORD prefs) override;
  STDMETHODIMP GetRenderingPrefs(DWORD* prefs) override;
  STDMETHODIMP SetRenderingMode(DWORD mode) override;
  STDMETHODIMP GetRenderingMode(DWORD* mode) override;

  // IVMRSurfaceAllocatorNotify9
  STDMETHODIMP AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) override;
  STDMETHODIMP SetD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) override;
  STDMETHODIMP ChangeD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) override;
  STDMETHODIMP AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count, IDirect3DSurface9** surfaces) override;
  STDMETHODIMP NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // IVMRMixerControl9
  STDMETHODIMP SetAlpha(DWORD stream, float alpha) override;
  STDMETHODIMP GetAlpha(DWORD stream, float* alpha) override;
  STDMETHODIMP SetZOrder(DWORD stream, DWORD z) override;
  STDMETHODIMP GetZOrder(DWORD stream, DWORD* z) override;
  STDMETHODIMP SetOutputRect(DWORD stream, const VMR9NormalizedRect* rect) override;
  STDMETHODIMP GetOutputRect(DWORD stream, VMR9NormalizedRect* rect) override;
  STDMETHODIMP SetBackgroundClr(COLORREF color) override;
  STDMETHODIMP GetBackgroundClr(COLORREF* color) override;
  STDMETHODIMP SetMixingPrefs(DWORD prefs) override;
  STDMETHODIMP GetMixingPrefs(DWORD* prefs) override;
  STDMETHODIMP SetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) override;
  STDMETHODIMP GetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) override;
  STDMETHODIMP GetProcAmpControlRange(DWORD stream, VMR9ProcAmpControlRange* range) override;

  // IVMRWindowlessControl9
  STDMETHODIMP GetNativeVideoSize(LONG* width, LONG* height, LONG* arWidth, LONG* arHeight) override;
  STDMETHODIMP GetMinIdealVideoSize(LONG* width, LONG* height) override;
  STDMETHODIMP GetMaxIdealVideoSize(LONG* width, LONG* height) override;
  STDMETHODIMP SetVideoPosition(const LPRECT source, const LPRECT destination) override;
  STDMETHODIMP GetVideoPosition(LPRECT source, LPRECT destination) override;
  STDMETHODIMP GetAspectRatioMode(DWORD* mode) override;
  STDMETHODIMP SetAspectRatioMode(DWORD mode) override;
  STDMETHODIMP SetVideoClippingWindow(HWND window) override;
  STDMETHODIMP RepaintVideo(HWND window, HDC dc) override;
  STDMETHODIMP DisplayModeChanged() override;
  STDMETHODIMP GetCurrentImage(BYTE** dib) override;
  STDMETHODIMP SetBorderColor(COLORREF color) override;
  STDMETHODIMP GetBorderColor(COLORREF* color) override;

  // IVMRMixerBitmap9
  STDMETHODIMP SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) override;
  STDMETHODIMP UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) override;
  STDMETHODIMP GetAlphaBitmapParameters(VMR9AlphaBitmap* bitmap) override;

 private:
  struct Presenter {
    IVMRSurfaceAllocator9* allocator = nullptr;
    IVMRImagePresenter9* presenter = nullptr;
    DWORD_PTR userId = 0;
  };
  // The allocator-presenter with references the caller releases.
  Presenter TakePresenter();
  static void Drop(Presenter& p);
  // Asks the allocator-presenter for surfaces for the current format; the
  // caller holds the renderer lock.
  HRESULT AllocateSurfaces();
  void TerminateSurfaces();
  // The picture into surface `target` (the allocator's), through the
  // mixer's scratch surface when the formats differ.
  HRESULT FillSurface(IMediaSample* sample, IDirect3DSurface9* target);
  bool InMixerMode();
  // The windowless presenter (with a reference), or null outside windowless
  // mode or before a clipping window; `mode` gets the mode.
  CVmrWindowlessPresenter* Windowless(DWORD* mode = nullptr);
  // The application presenter's windowless control in renderless mode.
  IVMRWindowlessControl9* PresenterControl();

  // S_OK when the stream's colour controls can be reached: mixer mode and a
  // stream that exists.
  HRESULT CheckProcAmp(DWORD stream);
  bool ProcAmpForPicture();

  CInterposingInputPin* m_pin = nullptr;

  // Configuration: mode, streams, the allocator-presenter and device.
  std::mutex m_configLock;
  DWORD m_mode = VMR9Mode_Windowed;
  DWORD m_streams = 0;  // 0: not in mixer mode
  DWORD m_renderPrefs = 0;
  Presenter m_presenter;
  CVmrWindowlessPresenter* m_windowless = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  HMONITOR m_monitor = nullptr;
  bool m_deviceChanged = false;
  // Mixer state of the one stream.
  float m_alpha = 1.0f;
  DWORD m_zOrder = 0;
  VMR9NormalizedRect m_outputRect{0, 0, 1, 1};
  COLORREF m_background = 0;
  DWORD m_mixingPrefs = MixerPref9_NoDecimation | MixerPref9_BiLinearFiltering | MixerPref9_RenderTargetRGB;
  // The stream's colour controls, applied by the mixer to YUV pictures.
  PictureColourAdjustment m_procAmp{};
  bool m_rgbInput = false;  // the connected picture is RGB (no colour controls)

  // Streaming state (under the renderer lock).
  VideoFrameFormat m_format{};
  bool m_formatKnown = false;
  bool m_allocated = false;
  bool m_formatChanged = false;
  D3DFORMAT m_surfaceFormat = D3DFMT_UNKNOWN;
  DWORD m_surfaceCount = 0;
  DWORD m_nextSurface = 0;
  IDirect3DDevice9* m_surfaceDevice = nullptr;  // the device the surfaces were made on
  IDirect3DSurface9* m_scratch = nullptr;       // the picture in its own format, for the mixer
  std::vector<BYTE> m_adjusted;                 // the picture after the colour controls
  bool m_presenting = false;
  bool m_failureReported = false;
  int m_droppedInARow = 0;
  // The picture shown while paused, not shown again when the graph runs
  // (compared only, never used).
  IMediaSample* m_shownPaused = nullptr;
};

}  // namespace qmv::platform::dshow
