// The Enhanced Video Renderer's own presenter, used when the application
// brings none (InitializeRenderer without a presenter, or a connection made
// before one was given).
//
// It sets the mixer's output to RGB render targets of its own Direct3D 9Ex
// device (made on a hidden window of its thread) and, on its thread "EVR
// Presenter", which lives as long as the presenter, takes
// each picture from the mixer and shows it in the application's video window
// (IMFVideoDisplayControl::SetVideoWindow) when the presentation clock
// reaches its time: while paused it shows the first picture after streaming
// begins or a flush, and holds; a step shows that many frames and holds; the
// end of the stream is EC_COMPLETE once the last picture is shown. Without a
// window the pictures keep their times and are shown nowhere.
//
// In the window: the source rectangle (normalized) of the picture into the
// destination rectangle (the client area unless set), fitted inside it with
// its shape kept (MFVideoARMode_PreservePicture, the default) or stretched
// (MFVideoARMode_None), the border colour around it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dshow/strmif.h"
#include "platform/mf/evr.h"

namespace qmv::platform::dshow {

class CEvrPresenter final : public ComObject<IMFVideoPresenter, IMFTopologyServiceLookupClient, IMFVideoDeviceID,
                                             IMFGetService, IMFVideoDisplayControl> {
 public:
  // D3DERR_NOTAVAILABLE without Direct3D, as on a machine without a driver.
  static HRESULT Create(CEvrPresenter** out);
  ~CEvrPresenter() override;

  // IMFTopologyServiceLookupClient
  STDMETHODIMP InitServicePointers(IMFTopologyServiceLookup* lookup) override;
  STDMETHODIMP ReleaseServicePointers() override;
  // IMFClockStateSink
  STDMETHODIMP OnClockStart(MFTIME system, LONGLONG offset) override;
  STDMETHODIMP OnClockStop(MFTIME system) override;
  STDMETHODIMP OnClockPause(MFTIME system) override;
  STDMETHODIMP OnClockRestart(MFTIME system) override;
  STDMETHODIMP OnClockSetRate(MFTIME system, float rate) override;
  // IMFVideoPresenter
  STDMETHODIMP ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param) override;
  STDMETHODIMP GetCurrentMediaType(IMFVideoMediaType** type) override;
  // IMFVideoDeviceID
  STDMETHODIMP GetDeviceID(IID* id) override;
  // IMFGetService
  STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override;
  // IMFVideoDisplayControl
  STDMETHODIMP GetNativeVideoSize(SIZE* video, SIZE* aspect) override;
  STDMETHODIMP GetIdealVideoSize(SIZE* minimum, SIZE* maximum) override;
  STDMETHODIMP SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT destination) override;
  STDMETHODIMP GetVideoPosition(MFVideoNormalizedRect* source, LPRECT destination) override;
  STDMETHODIMP SetAspectRatioMode(DWORD mode) override;
  STDMETHODIMP GetAspectRatioMode(DWORD* mode) override;
  STDMETHODIMP SetVideoWindow(HWND window) override;
  STDMETHODIMP GetVideoWindow(HWND* window) override;
  STDMETHODIMP RepaintVideo() override;
  STDMETHODIMP GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* bytes, LONGLONG* time) override;
  STDMETHODIMP SetBorderColor(COLORREF color) override;
  STDMETHODIMP GetBorderColor(COLORREF* color) override;
  STDMETHODIMP SetRenderingPrefs(DWORD flags) override;
  STDMETHODIMP GetRenderingPrefs(DWORD* flags) override;
  STDMETHODIMP SetFullscreen(BOOL fullscreen) override;
  STDMETHODIMP GetFullscreen(BOOL* fullscreen) override;

 protected:
  void* Find(REFIID riid) override;

 private:
  CEvrPresenter() = default;
  enum class State { Stopped, Paused, Running };
  void Run();            // the present thread
  HRESULT MakeDevice();  // on the thread
  void DropDevice();
  void StopThread();
  HRESULT Negotiate();
  void FreeSamples();                // under m_lock
  void Recycle(IMFSample*& sample);  // back to the free list, under m_lock
  HRESULT PaintLocked();
  LONGLONG ClockNow();
  // An event to the graph, outside the lock.
  void Notify(LONG code, LONG_PTR param1);

  std::mutex m_lock;
  std::condition_variable m_wake;
  IDirect3D9Ex* m_d3d = nullptr;
  IDirect3DDevice9Ex* m_device = nullptr;
  IMFTransform* m_mixer = nullptr;
  IMediaEventSink* m_sink = nullptr;
  IMFClock* m_clock = nullptr;
  IMFMediaType* m_outputType = nullptr;

  std::vector<IMFSample*> m_free;
  IMFSample* m_pending = nullptr;  // taken from the mixer, waiting for its time
  IMFSample* m_current = nullptr;  // on screen
  unsigned m_generation = 0;       // counts flushes, so a picture taken across one is dropped
  State m_state = State::Stopped;
  bool m_pausedShown = false;  // the one picture of a pause is on screen
  bool m_endOfStream = false, m_completeSent = false;
  DWORD m_stepsLeft = 0;
  bool m_holding = false;  // a step has shown its frames
  std::thread m_thread;
  bool m_quit = false, m_started = false;
  HRESULT m_startResult = S_OK;
  HWND m_deviceWindow = nullptr;  // hidden, the thread's

  HWND m_window = nullptr;
  SIZE m_native{}, m_aspect{};
  MFVideoNormalizedRect m_source{0.0f, 0.0f, 1.0f, 1.0f};
  RECT m_destination{};
  bool m_destinationSet = false;
  DWORD m_aspectMode = MFVideoARMode_PreservePicture;
  COLORREF m_border = 0;
  DWORD m_prefs = 0;
  UINT m_backWidth = 0, m_backHeight = 0;
};

}  // namespace qmv::platform::dshow
