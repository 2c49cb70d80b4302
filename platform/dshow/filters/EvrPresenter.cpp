/*
 * Takes pictures from the renderer's mixer and shows them in a window at their times, on one
 * thread per presenter. Create starts that thread, InitServicePointers gives it mixer, event sink
 * and clock, and Negotiate, run on a media type message, sets the mixer's output and fills the
 * free list, without which Run takes nothing. A sample moves from m_free to m_pending to m_current
 * and back. m_lock guards this state between the thread and the callers, who change flags for the
 * thread to see or paint at once. It is not recursive, so it is let go before Notify is called or
 * the thread is joined.
 */
#include "platform/dshow/filters/EvrPresenter.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/AlphaBitmap.h"
#include "platform/dshow/filters/VideoWindowDrawing.h"
#include "platform/gdi/wingdi.h"
#include "platform/mf/mfapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"

namespace qmv::platform::dshow {

namespace {

// At most one sample is pending and one current, so two of the four are left over for the mixer to
// draw into.
constexpr DWORD kSurfaces = 4;
// How long the thread sleeps when nothing is due: a picture waits at most
// this long past its time.
constexpr auto kIdle = std::chrono::milliseconds(2);

// Comparisons with NaN are false, so a rectangle holding one is refused. So is an empty one: left
// 0.5 with right 0.5 fails the strict test.
bool Normalized(const MFVideoNormalizedRect& r) {
  return r.left >= 0.0f && r.top >= 0.0f && r.right <= 1.0f && r.bottom <= 1.0f && r.left < r.right && r.top < r.bottom;
}

}  // namespace

HRESULT CEvrPresenter::Create(CEvrPresenter** out) {
  *out = nullptr;
  auto* presenter = new (std::nothrow) CEvrPresenter();
  if (!presenter) return E_OUTOFMEMORY;
  // The thread makes the device on a hidden window of its own, which only
  // the thread that made it may destroy.
  std::unique_lock guard(presenter->m_lock);
  // The thread gets a bare pointer and no reference; the destructor joins it, so the object
  // outlasts Run.
  presenter->m_thread = std::thread([presenter] { presenter->Run(); });
  // The wait lets go of the lock, which Run needs to set m_started.
  presenter->m_wake.wait(guard, [&] { return presenter->m_started; });
  const HRESULT hr = presenter->m_startResult;
  guard.unlock();
  if (FAILED(hr)) {
    presenter->Release();
    return hr;
  }
  *out = presenter;
  return S_OK;
}

// Releasing the services frees the samples and raises m_generation. A picture the thread is taking
// just then goes back to m_free, and DropDevice frees it on the thread's way out.
CEvrPresenter::~CEvrPresenter() {
  ReleaseServicePointers();
  StopThread();
  if (m_outputType) m_outputType->Release();
}

HRESULT CEvrPresenter::MakeDevice() {
  // The class is registered once in the process and shared by later presenters; registering the
  // same name again would fail.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvEvrPresenterDevice";
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return HRESULT_FROM_WIN32(GetLastError());
  m_deviceWindow =
      CreateWindowExW(0, L"QmvEvrPresenterDevice", L"", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
  if (!m_deviceWindow) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = Direct3DCreate9Ex(D3D_SDK_VERSION, &m_d3d);
  if (SUCCEEDED(hr)) {
    // The back buffer follows the video window once there is one.
    D3DPRESENT_PARAMETERS parameters = WindowedBackBuffer(m_deviceWindow, 16, 16);
    // D3DCREATE_MULTITHREADED is needed because callers use the device from their own threads:
    // Negotiate makes targets and the display calls paint.
    hr = m_d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_deviceWindow,
                               D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &parameters, nullptr,
                               &m_device);
  }
  m_backWidth = m_backHeight = 16;
  return hr;
}

// Also runs after a MakeDevice that failed halfway, so each pointer may be null. The samples hold
// surfaces of the device and go before it.
void CEvrPresenter::DropDevice() {
  {
    std::lock_guard guard(m_lock);
    FreeSamples();
  }
  if (m_device) m_device->Release();
  if (m_d3d) m_d3d->Release();
  m_device = nullptr;
  m_d3d = nullptr;
  if (m_deviceWindow) DestroyWindow(m_deviceWindow);
  m_deviceWindow = nullptr;
}

void* CEvrPresenter::Find(REFIID riid) {
  // IMFClockStateSink is a base of IMFVideoPresenter and not in the class's own interface list, so
  // it is answered here.
  if (riid == __uuidof(IMFClockStateSink))
    return static_cast<IMFClockStateSink*>(static_cast<IMFVideoPresenter*>(this));
  return ComObject::Find(riid);
}

// ------------------------------------------------------------ services and the thread

STDMETHODIMP CEvrPresenter::InitServicePointers(IMFTopologyServiceLookup* lookup) {
  if (!lookup) return E_POINTER;
  // Earlier pointers go first, so a failed lookup leaves the presenter with no mixer, sink or
  // clock rather than with old ones.
  ReleaseServicePointers();
  IMFTransform* mixer = nullptr;
  IMediaEventSink* sink = nullptr;
  IMFClock* clock = nullptr;
  DWORD count = 1;
  HRESULT hr = lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_MIXER_SERVICE, IID_PPV_ARGS(&mixer), &count);
  if (SUCCEEDED(hr))
    hr = lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&sink), &count);
  if (FAILED(hr)) {
    if (mixer) mixer->Release();
    return hr;
  }
  // Without a clock pictures are shown as they come.
  lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&clock), &count);
  std::lock_guard guard(m_lock);
  m_mixer = mixer;
  m_sink = sink;
  m_clock = clock;
  return S_OK;
}

// The thread object is moved out under the lock, so a second call finds nothing to join. The join
// is outside the lock because Run needs it to see m_quit and leave.
void CEvrPresenter::StopThread() {
  std::thread thread;
  {
    std::lock_guard guard(m_lock);
    m_quit = true;
    thread = std::move(m_thread);
  }
  m_wake.notify_all();
  if (thread.joinable()) thread.join();
}

STDMETHODIMP CEvrPresenter::ReleaseServicePointers() {
  std::lock_guard guard(m_lock);
  ++m_generation;  // a picture being taken now is an old one
  FreeSamples();
  // Run holds its own reference to the mixer during ProcessOutput, so this one can go while a
  // picture is being drawn.
  if (m_mixer) m_mixer->Release();
  if (m_sink) m_sink->Release();
  if (m_clock) m_clock->Release();
  m_mixer = nullptr;
  m_sink = nullptr;
  m_clock = nullptr;
  m_state = State::Stopped;
  return S_OK;
}

// A sample being drawn by the mixer is in none of these places and is not freed here; Run still
// owns it.
void CEvrPresenter::FreeSamples() {
  for (IMFSample* s : m_free) s->Release();
  m_free.clear();
  if (m_pending) m_pending->Release();
  if (m_current) m_current->Release();
  m_pending = m_current = nullptr;
}

// Taken by reference so that the caller's pointer is cleared in the same step: a sample in two
// places would be released twice.
void CEvrPresenter::Recycle(IMFSample*& sample) {
  if (!sample) return;
  m_free.push_back(sample);
  sample = nullptr;
}

// LLONG_MAX makes the test against any picture's time true, so without a working clock each is
// shown as soon as it is taken.
LONGLONG CEvrPresenter::ClockNow() {
  LONGLONG now = 0;
  MFTIME system = 0;
  if (!m_clock || FAILED(m_clock->GetCorrelatedTime(0, &now, &system))) return LLONG_MAX;  // all is due
  return now;
}

// Takes m_lock itself, so the caller must not hold it. The sink is called without the lock, as it
// may call back into the presenter, and the extra reference keeps it alive if
// ReleaseServicePointers runs meanwhile.
void CEvrPresenter::Notify(LONG code, LONG_PTR param1) {
  IMediaEventSink* sink = nullptr;
  {
    std::lock_guard guard(m_lock);
    sink = m_sink;
    if (sink) sink->AddRef();
  }
  if (!sink) return;
  sink->Notify(code, param1, 0);
  sink->Release();
}

// Each turn takes one picture if none is pending, then shows the pending one if it is due. All
// conditions are judged afresh after each wake, so a missed wake costs at most one kIdle.
void CEvrPresenter::Run() {
  SetThreadName(GetCurrentThreadId(), "EVR Presenter");
  const HRESULT made = MakeDevice();
  {
    std::lock_guard guard(m_lock);
    m_startResult = made;
    m_started = true;
    // With m_quit set the loop is not entered, and DropDevice clears up whatever was made.
    if (FAILED(made)) m_quit = true;
  }
  m_wake.notify_all();
  std::unique_lock guard(m_lock);
  while (!m_quit) {
    // Running, pictures are taken until a step has shown its last; paused, only until one has been
    // shown; stopped, not at all.
    const bool mayTake = m_state == State::Running ? !m_holding : m_state == State::Paused && !m_pausedShown;
    if (!m_pending && mayTake && m_mixer && !m_free.empty()) {
      // The mixer draws without the lock: a flush meanwhile makes the
      // picture an old one.
      IMFSample* sample = m_free.back();
      m_free.pop_back();
      const unsigned generation = m_generation;
      IMFTransform* mixer = m_mixer;
      mixer->AddRef();
      guard.unlock();
      MFT_OUTPUT_DATA_BUFFER out{};
      out.pSample = sample;
      DWORD status = 0;
      const HRESULT hr = mixer->ProcessOutput(0, 1, &out, &status);
      mixer->Release();
      guard.lock();
      // A flush, a new output type or a release raises m_generation: a picture begun at 7 and
      // finished at 8 is not shown, and its sample goes to the free list. The sample also goes
      // there when the mixer had no picture to give.
      if (SUCCEEDED(hr) && generation == m_generation && !m_quit)
        m_pending = sample;
      else
        m_free.push_back(sample);
    }
    bool stepped = false, complete = false;
    if (m_pending) {
      LONGLONG time = 0;
      const bool timed = SUCCEEDED(m_pending->GetSampleTime(&time));
      // Paused, the time is not looked at. Running, a picture timed 400000 (40 ms in units of 100
      // ns) is not due at 390000; a sleep of 2 ms adds 20000, and at 410000 it is shown.
      const bool due = m_state == State::Paused
                           ? !m_pausedShown
                           : m_state == State::Running && !m_holding && (!timed || time <= ClockNow());
      if (due) {
        // The old picture's sample is kept until now because repaints and GetCurrentImage read it.
        Recycle(m_current);
        m_current = m_pending;
        m_pending = nullptr;
        // The result is not looked at: with no window the picture still counts as shown, so steps
        // and the end of the stream go on.
        PaintLocked();
        if (m_state == State::Paused) m_pausedShown = true;
        // A step of 3 counts down 2, 1, 0 over three pictures; the third sets m_holding, which
        // stops the taking of more until a new step, a flush or a clock start.
        if (m_state == State::Running && m_stepsLeft > 0 && --m_stepsLeft == 0) m_holding = stepped = true;
      }
    } else if (m_endOfStream && !m_completeSent && m_state != State::Stopped) {
      // The renderer tells of the end once the mixer has given out its last
      // picture: with none waiting here either, the stream has been shown.
      m_completeSent = complete = true;
    }
    if (stepped || complete) {
      guard.unlock();
      if (stepped) Notify(EC_STEP_COMPLETE, FALSE);
      if (complete) Notify(EC_COMPLETE, S_OK);
      guard.lock();
      // m_quit may have been set while the lock was open, so it is tested again before any sleep.
      continue;
    }
    m_wake.wait_for(guard, kIdle);
  }
  guard.unlock();
  DropDevice();
}

// ------------------------------------------------------------ clock and messages

STDMETHODIMP CEvrPresenter::OnClockStart(MFTIME, LONGLONG) {
  std::lock_guard guard(m_lock);
  m_state = State::Running;
  m_holding = false;
  m_wake.notify_all();
  return S_OK;
}

STDMETHODIMP CEvrPresenter::OnClockRestart(MFTIME system) { return OnClockStart(system, 0); }

// The waiting picture is given up, but m_current stays, so the window can still be repainted after
// a stop.
STDMETHODIMP CEvrPresenter::OnClockStop(MFTIME) {
  std::lock_guard guard(m_lock);
  m_state = State::Stopped;
  Recycle(m_pending);
  m_wake.notify_all();
  return S_OK;
}

STDMETHODIMP CEvrPresenter::OnClockPause(MFTIME) {
  std::lock_guard guard(m_lock);
  // Held from running, what is on screen is the paused picture.
  if (m_state == State::Running) m_pausedShown = true;
  m_state = State::Paused;
  return S_OK;
}

STDMETHODIMP CEvrPresenter::OnClockSetRate(MFTIME, float) { return E_NOTIMPL; }

STDMETHODIMP CEvrPresenter::ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param) {
  switch (message) {
    // m_current stays on screen until a new picture comes. Clearing m_pausedShown lets a paused
    // presenter show one picture from the new position.
    case MFVP_MESSAGE_FLUSH: {
      std::lock_guard guard(m_lock);
      ++m_generation;
      Recycle(m_pending);
      m_pausedShown = false;
      m_endOfStream = m_completeSent = false;
      m_holding = false;
      return S_OK;
    }
    case MFVP_MESSAGE_INVALIDATEMEDIATYPE:
      return Negotiate();
    case MFVP_MESSAGE_PROCESSINPUTNOTIFY:
      m_wake.notify_all();
      return S_OK;
    case MFVP_MESSAGE_BEGINSTREAMING: {
      std::lock_guard guard(m_lock);
      m_pausedShown = false;
      m_endOfStream = m_completeSent = false;
      return S_OK;
    }
    case MFVP_MESSAGE_ENDSTREAMING:
      return S_OK;
    case MFVP_MESSAGE_ENDOFSTREAM: {
      std::lock_guard guard(m_lock);
      m_endOfStream = true;
      m_wake.notify_all();
      return S_OK;
    }
    // Only the count is set here; Run counts it down, and only while the clock is running.
    case MFVP_MESSAGE_STEP: {
      if (param == 0) return E_INVALIDARG;
      std::lock_guard guard(m_lock);
      m_stepsLeft = DWORD(param);
      m_holding = false;
      return S_OK;
    }
    // TRUE tells the graph that the step was cut short. A step that has already reached 0 sends
    // nothing, and its hold stays.
    case MFVP_MESSAGE_CANCELSTEP: {
      bool stepping = false;
      {
        std::lock_guard guard(m_lock);
        stepping = m_stepsLeft > 0;
        m_stepsLeft = 0;
      }
      if (stepping) Notify(EC_STEP_COMPLETE, TRUE);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

// Takes the first type the mixer offers. The lock is held throughout, so the thread cannot start a
// picture between the new type and its new targets.
HRESULT CEvrPresenter::Negotiate() {
  std::lock_guard guard(m_lock);
  if (!m_mixer || !m_device) return MF_E_INVALIDREQUEST;
  IMFMediaType* type = nullptr;
  HRESULT hr = m_mixer->GetOutputAvailableType(0, 0, &type);
  if (SUCCEEDED(hr)) hr = m_mixer->SetOutputType(0, type, 0);
  UINT32 width = 0, height = 0, parX = 1, parY = 1;
  if (SUCCEEDED(hr)) hr = MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
  if (FAILED(hr)) {
    if (type) type->Release();
    return hr;
  }
  // A missing or zero ratio counts as square pixels, since a zero would leave an aspect without
  // width or height.
  if (FAILED(MFGetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, &parX, &parY)) || !parX || !parY) parX = parY = 1;
  if (m_outputType) m_outputType->Release();
  m_outputType = type;
  m_native = {LONG(width), LONG(height)};
  // A ratio and not a size in pixels: 720 by 576 with pixels of 16:15 gives 11520 by 8640, which
  // is 4:3.
  m_aspect = {LONG(width * parX), LONG(height * parY)};
  ++m_generation;
  FreeSamples();
  for (DWORD i = 0; i < kSurfaces && SUCCEEDED(hr); ++i) {
    IDirect3DSurface9* surface = nullptr;
    hr = m_device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr);
    IMFSample* sample = nullptr;
    if (SUCCEEDED(hr)) hr = MFCreateVideoSampleFromSurface(surface, &sample);
    // The sample keeps its own reference to the surface. A failure ends the loop, and samples made
    // before it stay on the free list.
    if (surface) surface->Release();
    if (SUCCEEDED(hr)) m_free.push_back(sample);
  }
  m_wake.notify_all();
  return hr;
}

STDMETHODIMP CEvrPresenter::GetCurrentMediaType(IMFVideoMediaType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  std::lock_guard guard(m_lock);
  if (!m_outputType) return MF_E_NOT_INITIALIZED;
  return m_outputType->QueryInterface(IID_PPV_ARGS(type));
}

STDMETHODIMP CEvrPresenter::GetDeviceID(IID* id) {
  if (!id) return E_POINTER;
  *id = __uuidof(IDirect3DDevice9);
  return S_OK;
}

STDMETHODIMP CEvrPresenter::GetService(REFGUID service, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (service != MR_VIDEO_RENDER_SERVICE) return MF_E_UNSUPPORTED_SERVICE;
  return QueryInterface(riid, ppv);
}

// ------------------------------------------------------------ drawing

HRESULT CEvrPresenter::PaintLocked() {
  if (!m_window || !m_current || !m_device || !IsWindow(m_window)) return S_OK;  // shown nowhere
  RECT client{};
  GetClientRect(m_window, &client);
  // A minimised window has an empty client area, and a side of 0 would make Direct3D take the size
  // from the device window.
  const UINT width = UINT(std::max<LONG>(client.right, 1)), height = UINT(std::max<LONG>(client.bottom, 1));
  HRESULT hr = S_OK;
  if (width != m_backWidth || height != m_backHeight) {
    D3DPRESENT_PARAMETERS parameters = WindowedBackBuffer(m_deviceWindow, width, height);
    hr = m_device->ResetEx(&parameters, nullptr);
    if (FAILED(hr)) return hr;
    // Noted only after success, so a failed reset is tried again at the next paint.
    m_backWidth = width;
    m_backHeight = height;
  }
  IMFMediaBuffer* buffer = nullptr;
  IDirect3DSurface9* picture = nullptr;
  hr = m_current->GetBufferByIndex(0, &buffer);
  if (SUCCEEDED(hr)) hr = MFGetService(buffer, MR_BUFFER_SERVICE, IID_PPV_ARGS(&picture));
  if (buffer) buffer->Release();
  IDirect3DSurface9* back = nullptr;
  if (SUCCEEDED(hr)) hr = m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  if (SUCCEEDED(hr)) {
    // A fill and a copy, which need no render target: the mixer may be
    // drawing its bitmap on this device's target from the thread meanwhile.
    const COLORREF border = (m_prefs & MFVideoRenderPrefs_DoNotRenderBorder) ? 0 : m_border;
    hr = m_device->ColorFill(back, nullptr, ToDeviceColor(border));
  }
  // Rounded to the nearest pixel: with a width of 1920, 0.25 gives 480. A thin source can come out
  // empty: with a width of 100, 0.101 and 0.104 both give 10, and then no picture is copied over
  // the border colour.
  const RECT source{LONG(m_source.left * float(m_native.cx) + 0.5f), LONG(m_source.top * float(m_native.cy) + 0.5f),
                    LONG(m_source.right * float(m_native.cx) + 0.5f),
                    LONG(m_source.bottom * float(m_native.cy) + 0.5f)};
  RECT destination = m_destinationSet ? m_destination : RECT{0, 0, LONG(width), LONG(height)};
  if (m_aspectMode & MFVideoARMode_PreservePicture) destination = FitPicture(source, m_native, m_aspect, destination);
  if (SUCCEEDED(hr) && source.right > source.left && source.bottom > source.top &&
      destination.right > destination.left && destination.bottom > destination.top)
    hr = m_device->StretchRect(picture, &source, back, &destination, D3DTEXF_LINEAR);
  if (SUCCEEDED(hr)) hr = m_device->Present(nullptr, nullptr, m_window, nullptr);
  if (back) back->Release();
  if (picture) picture->Release();
  return hr;
}

// ------------------------------------------------------------ IMFVideoDisplayControl

STDMETHODIMP CEvrPresenter::GetNativeVideoSize(SIZE* video, SIZE* aspect) {
  if (!video && !aspect) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (video) *video = m_native;
  if (aspect) *aspect = m_aspect;
  return S_OK;
}

STDMETHODIMP CEvrPresenter::GetIdealVideoSize(SIZE* minimum, SIZE* maximum) {
  if (!minimum && !maximum) return E_POINTER;
  // The device scales any size without loss of its own: the native size is
  // both the least and the most.
  std::lock_guard guard(m_lock);
  if (minimum) *minimum = m_native;
  if (maximum) *maximum = m_native;
  return S_OK;
}

// Both rectangles are checked before either is stored, so a refused call changes nothing. A null
// one keeps its old value.
STDMETHODIMP CEvrPresenter::SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT destination) {
  if (!source && !destination) return E_POINTER;
  if (source && !Normalized(*source)) return E_INVALIDARG;
  if (destination && (destination->right < destination->left || destination->bottom < destination->top))
    return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  if (source) m_source = *source;
  if (destination) {
    m_destination = *destination;
    m_destinationSet = true;
  }
  return PaintLocked();
}

STDMETHODIMP CEvrPresenter::GetVideoPosition(MFVideoNormalizedRect* source, LPRECT destination) {
  if (!source || !destination) return E_POINTER;
  std::lock_guard guard(m_lock);
  *source = m_source;
  *destination = m_destination;
  if (!m_destinationSet && m_window) GetClientRect(m_window, destination);
  return S_OK;
}

STDMETHODIMP CEvrPresenter::SetAspectRatioMode(DWORD mode) {
  if (mode & ~DWORD(MFVideoARMode_Mask)) return E_INVALIDARG;
  // Keeping the destination's pixels square and the non-linear stretch are
  // not offered.
  if (mode & (MFVideoARMode_PreservePixel | MFVideoARMode_NonLinearStretch)) return E_NOTIMPL;
  std::lock_guard guard(m_lock);
  m_aspectMode = mode;
  return PaintLocked();
}

STDMETHODIMP CEvrPresenter::GetAspectRatioMode(DWORD* mode) {
  if (!mode) return E_POINTER;
  std::lock_guard guard(m_lock);
  *mode = m_aspectMode;
  return S_OK;
}

STDMETHODIMP CEvrPresenter::SetVideoWindow(HWND window) {
  // Null is no window either, so a window once set can be replaced but not taken away.
  if (!IsWindow(window)) return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  m_window = window;
  return PaintLocked();
}

STDMETHODIMP CEvrPresenter::GetVideoWindow(HWND* window) {
  if (!window) return E_POINTER;
  std::lock_guard guard(m_lock);
  *window = m_window;
  return S_OK;
}

STDMETHODIMP CEvrPresenter::RepaintVideo() {
  std::lock_guard guard(m_lock);
  return PaintLocked();
}

// The lock is held while the picture is read, so the thread cannot recycle m_current. The rows
// belong to the caller, who frees them with CoTaskMemFree, and the byte count leaves out the
// header.
STDMETHODIMP CEvrPresenter::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* bytes, LONGLONG* time) {
  if (!header || !dib || !bytes) return E_POINTER;
  if (header->biSize != sizeof(BITMAPINFOHEADER)) return E_INVALIDARG;
  *dib = nullptr;
  *bytes = 0;
  std::lock_guard guard(m_lock);
  if (!m_current || !m_device || m_native.cx <= 0 || m_native.cy <= 0) return E_FAIL;  // nothing shown yet
  IMFMediaBuffer* buffer = nullptr;
  IDirect3DSurface9* picture = nullptr;
  HRESULT hr = m_current->GetBufferByIndex(0, &buffer);
  if (SUCCEEDED(hr)) hr = MFGetService(buffer, MR_BUFFER_SERVICE, IID_PPV_ARGS(&picture));
  if (buffer) buffer->Release();
  BYTE* packed = nullptr;
  DWORD size = 0;
  if (SUCCEEDED(hr)) hr = SurfaceToDib(m_device, picture, UINT(m_native.cx), UINT(m_native.cy), &packed, &size);
  if (picture) picture->Release();
  if (FAILED(hr)) return hr;
  // The header goes to the caller's structure, the rows to the buffer.
  const DWORD rows = size - DWORD(sizeof(BITMAPINFOHEADER));
  auto* bits = static_cast<BYTE*>(CoTaskMemAlloc(rows));
  if (!bits) {
    CoTaskMemFree(packed);
    return E_OUTOFMEMORY;
  }
  std::memcpy(header, packed, sizeof(BITMAPINFOHEADER));
  std::memcpy(bits, packed + sizeof(BITMAPINFOHEADER), rows);
  CoTaskMemFree(packed);
  *dib = bits;
  *bytes = rows;
  if (time && FAILED(m_current->GetSampleTime(time))) *time = 0;
  return S_OK;
}

STDMETHODIMP CEvrPresenter::SetBorderColor(COLORREF color) {
  std::lock_guard guard(m_lock);
  m_border = color;
  return PaintLocked();
}

STDMETHODIMP CEvrPresenter::GetBorderColor(COLORREF* color) {
  if (!color) return E_POINTER;
  std::lock_guard guard(m_lock);
  *color = m_border;
  return S_OK;
}

STDMETHODIMP CEvrPresenter::SetRenderingPrefs(DWORD flags) {
  if (flags & ~DWORD(MFVideoRenderPrefs_Mask)) return E_INVALIDARG;
  std::lock_guard guard(m_lock);
  // Nothing is repainted here; the flags take effect at the next paint.
  m_prefs = flags;
  return S_OK;
}

STDMETHODIMP CEvrPresenter::GetRenderingPrefs(DWORD* flags) {
  if (!flags) return E_POINTER;
  std::lock_guard guard(m_lock);
  *flags = m_prefs;
  return S_OK;
}

// Full screen is the application's window's business.
STDMETHODIMP CEvrPresenter::SetFullscreen(BOOL) { return E_NOTIMPL; }

STDMETHODIMP CEvrPresenter::GetFullscreen(BOOL* fullscreen) {
  if (!fullscreen) return E_POINTER;
  *fullscreen = FALSE;
  return S_OK;
}

}  // namespace qmv::platform::dshow
