// The Enhanced Video Renderer with a presenter of the test's own, as an
// application plugs one in: H.264 files made by ffmpeg play through LAV
// Video into the renderer's mixer, and the presenter's surfaces hold
// ffmpeg's decode of the same frames, converted to RGB.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/tests/DeviceFixture.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/tests/PictureSource.h"
#include "platform/dshow/filters/tests/RendererTestSupport.h"
#include "platform/dshow/pininterposition.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/dshow/vmr.h"
#include "platform/gdi/surface.h"
#include "platform/lav/lavfilters.h"
#include "platform/lav/tests/LavTestMedia.h"
#include "platform/mf/evr9.h"
#include "platform/mf/mfapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace {

using qmv::lav::test::Capture;
using qmv::lav::test::Graph;
using qmv::lav::test::Psnr;
using qmv::lav::test::Quote;
using qmv::platform::dshow::test::BitmapDc;

// These counts have to agree with the ffmpeg arguments in TestVideo: 25 frames a second for 2
// seconds make 50 frames of 320x240. If only one side changes, the size checks on the reference
// fail before any picture is compared.
constexpr int kWidth = 320, kHeight = 240, kFrames = 50;
// In units of 100 ns, so 400000 is 40 ms and frame 25 lies at 10,000,000, one second in.
constexpr REFERENCE_TIME kFrameTime = 400000;              // 25 frames a second
// 320 * 240 * 4 = 307200 bytes without row padding, so frame n of a reference decode starts at
// byte n * 307200.
constexpr std::size_t kFrameBytes = kWidth * kHeight * 4;  // BGR0

std::filesystem::path TestVideo() {
  // At most 25 frames lie between keyframes and up to two B-frames come in a row, so the file's
  // order can differ from the order of showing. The frame times checked by the tests therefore
  // also cover the decoder's reordering.
  return qmv::lav::test::Make("evr.mkv",
                              "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -preset ultrafast "
                              "-g 25 -bf 2 -pix_fmt yuv420p");
}

// ffmpeg's decode of every frame as 32-bit BGR.
std::vector<std::uint8_t> FfmpegFrames(const std::filesystem::path& file) {
  return qmv::lav::test::FfmpegFrames(file, "bgr0");
}

// One picture as the presenter pulled it, copied out of the surface, so it stays valid after that
// surface is drawn over by the next one.
struct Shown {
  // Both start at -1, which no test expects, so a time that was not written cannot pass for a
  // picture at time 0.
  LONGLONG time = -1, duration = -1;
  std::size_t flushes = 0;           // the presenter had been told of before
  std::vector<std::uint8_t> pixels;  // BGR0, top-down
};

// The picture in a sample's surface, read back as BGR0 rows.
std::vector<std::uint8_t> ReadSample(IDirect3DDevice9Ex* device, IMFSample* sample) {
  // An empty result stands for any failure on the way, so the size has to be checked before a
  // pixel is indexed.
  std::vector<std::uint8_t> out;
  IMFMediaBuffer* buffer = nullptr;
  IDirect3DSurface9* surface = nullptr;
  if (FAILED(sample->GetBufferByIndex(0, &buffer))) return out;
  // The null check on the surface below stands in for the call's result. The buffer can be let go
  // straight away because the surface comes with a reference of its own.
  MFGetService(buffer, MR_BUFFER_SERVICE, IID_PPV_ARGS(&surface));
  buffer->Release();
  if (!surface) return out;
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  // The surfaces are created as render targets that cannot be locked, so the pixels go through a
  // system memory copy. GetRenderTargetData wants that copy in the same size and format, hence the
  // values from desc.
  IDirect3DSurface9* copy = nullptr;
  if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr))) {
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(device->GetRenderTargetData(surface, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      const auto* bits = static_cast<const std::uint8_t*>(locked.pBits);
      // The locked pitch may be wider than Width * 4. Copying row by row drops that padding, so
      // pixel (x, y) is found at (y * Width + x) * 4 in the result.
      for (UINT row = 0; row < desc.Height; ++row)
        out.insert(out.end(), bits + row * locked.Pitch, bits + row * locked.Pitch + desc.Width * 4);
      copy->UnlockRect();
    }
    copy->Release();
  }
  surface->Release();
  return out;
}

// A presenter as an application writes one: it takes the renderer's
// services, sets the mixer's output to RGB surfaces of its device, pulls
// each picture as soon as the renderer says one is there, and ends the run
// when the stream ends. It records what it was told, one letter each.
class TestPresenter final
    : public qmv::platform::ComObject<IMFVideoPresenter, IMFTopologyServiceLookupClient, IMFVideoDeviceID> {
 public:
  // Takes its own reference to the device, which the destructor gives back last.
  explicit TestPresenter(IDirect3DDevice9Ex* device) : m_device(device) { m_device->AddRef(); }
  // Services go first, then the samples with their surfaces, and the device they were made on
  // last. A renderer that already called ReleaseServicePointers left null pointers, so the second
  // call here releases nothing twice.
  ~TestPresenter() override {
    ReleaseServicePointers();
    Free();
    m_device->Release();
  }

  // IMFTopologyServiceLookupClient
  STDMETHODIMP InitServicePointers(IMFTopologyServiceLookup* lookup) override {
    if (!lookup) return E_POINTER;
    // A test that presets a failure gets it back before any service is looked up or any letter
    // recorded, so there is nothing to undo. RefusesWhatItCannotShow uses this to see that the
    // renderer passes the presenter's own error on.
    if (FAILED(m_initResult)) return m_initResult;
    std::lock_guard guard(m_lock);
    // In and out: one object is asked for in each lookup, and the same variable serves them all.
    DWORD count = 1;
    HRESULT hr =
        lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_MIXER_SERVICE, IID_PPV_ARGS(&m_mixer), &count);
    // Each lookup runs only if the one before it succeeded. Pointers already obtained stay in the
    // members until ReleaseServicePointers, also when a later lookup fails.
    if (SUCCEEDED(hr))
      hr = lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&m_sink), &count);
    if (SUCCEEDED(hr))
      hr = lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&m_clock), &count);
    // A service the renderer is expected not to offer here. Its answer goes to m_unknownService
    // rather than hr, so this probe cannot make the initialisation fail.
    IUnknown* none = nullptr;
    m_unknownService =
        lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, MR_BUFFER_SERVICE, IID_PPV_ARGS(&none), &count);
    m_order += 'I';
    return hr;
  }
  // May be called again at any time: the pointers are nulled under the lock, so Pull and Negotiate
  // see that the mixer is gone and a second call releases nothing. The 'R' is what TearDown looks
  // for as the last letter.
  STDMETHODIMP ReleaseServicePointers() override {
    std::lock_guard guard(m_lock);
    if (m_mixer) m_mixer->Release();
    if (m_sink) m_sink->Release();
    if (m_clock) m_clock->Release();
    m_mixer = nullptr;
    m_sink = nullptr;
    m_clock = nullptr;
    m_order += 'R';
    return S_OK;
  }

  // IMFClockStateSink
  // Running, it shows what comes; paused, one picture (after streaming
  // begins or a flush) and then holds, leaving the next at the mixer.
  STDMETHODIMP OnClockStart(MFTIME, LONGLONG) override {
    // Clock must return before Pull starts, since both take m_lock and a std::mutex cannot be
    // locked twice by one thread. The Pull is needed because a picture left at the mixer during
    // the pause need not bring another notification.
    Clock('>', MFCLOCK_STATE_RUNNING);
    return Pull();
  }
  // Stopping and pausing only record the change and clear m_running, after which Pull no longer
  // drains the mixer.
  STDMETHODIMP OnClockStop(MFTIME) override { return Clock('.', MFCLOCK_STATE_STOPPED); }
  STDMETHODIMP OnClockPause(MFTIME) override { return Clock('|', MFCLOCK_STATE_PAUSED); }
  STDMETHODIMP OnClockRestart(MFTIME) override {
    Clock('~', MFCLOCK_STATE_RUNNING);
    return Pull();
  }
  STDMETHODIMP OnClockSetRate(MFTIME, float) override { return E_NOTIMPL; }

  // IMFVideoPresenter
  STDMETHODIMP ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param) override {
    static const char kLetters[] = "FTNBEZSC";
    {
      // The bookkeeping has a scope of its own so that the lock is free again before the switch,
      // where Negotiate, Pull and two of the cases lock it themselves.
      std::lock_guard guard(m_lock);
      // The comparison keeps a message value beyond the table from indexing past its eight
      // letters.
      if (message <= MFVP_MESSAGE_CANCELSTEP) m_order += kLetters[message];
      // Gives a paused presenter its one picture again. Without it, a seek while paused would show
      // nothing, as Pull would find the picture for this pause already taken.
      if (message == MFVP_MESSAGE_FLUSH || message == MFVP_MESSAGE_BEGINSTREAMING) m_pulledWhilePaused = false;
      // A flush ends the hold that a finished step left behind; the other way out of it is the
      // clock starting to run.
      if (message == MFVP_MESSAGE_FLUSH) m_holding = false;
      // Arms the countdown that Pull works off picture by picture. The count is also kept in
      // m_steps so that a test can see what the renderer asked for.
      if (message == MFVP_MESSAGE_STEP) {
        m_stepsLeft = DWORD(param);
        m_steps.push_back(DWORD(param));
      }
    }
    switch (message) {
      case MFVP_MESSAGE_CANCELSTEP: {
        std::unique_lock guard(m_lock);
        // Read before the count is cleared: a cancel with no step under way, or one that Pull has
        // already completed, sends no event. Each step thus ends in a single EC_STEP_COMPLETE.
        const bool stepping = m_stepsLeft > 0;
        m_stepsLeft = 0;
        // The sink is referenced under the lock but called after the unlock. A call that comes
        // back into the presenter from Notify then finds the lock free, and the sink outlives a
        // ReleaseServicePointers on another thread.
        IMediaEventSink* sink = m_sink;
        if (sink) sink->AddRef();
        guard.unlock();
        // TRUE marks the step as cancelled; Pull sends FALSE when the frames were really shown.
        if (stepping && sink) sink->Notify(EC_STEP_COMPLETE, TRUE, 0);
        if (sink) sink->Release();
        return S_OK;
      }
      case MFVP_MESSAGE_INVALIDATEMEDIATYPE:
        return Negotiate();
      case MFVP_MESSAGE_PROCESSINPUTNOTIFY:
        return Pull();
      case MFVP_MESSAGE_ENDOFSTREAM: {
        // The lock is held through Notify so that the sink cannot be released meanwhile. The
        // presenter, not the renderer, sends EC_COMPLETE, and without it RunToCompletion would not
        // see the end of the run.
        std::lock_guard guard(m_lock);
        return m_sink ? m_sink->Notify(EC_COMPLETE, S_OK, 0) : E_UNEXPECTED;
      }
      default:
        return S_OK;
    }
  }
  STDMETHODIMP GetCurrentMediaType(IMFVideoMediaType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    return MF_E_NOT_INITIALIZED;
  }

  // IMFVideoDeviceID
  STDMETHODIMP GetDeviceID(IID* id) override {
    // The renderer asks for this before it accepts a presenter; anything but the Direct3D 9
    // device's id gets MF_E_INVALIDREQUEST in the tests.
    if (!id) return E_POINTER;
    *id = m_deviceId;
    return S_OK;
  }

  // This and m_initResult are set by a test before it hands the presenter over. They are read
  // without the lock, so they must not change while the renderer is using the presenter.
  IID m_deviceId = __uuidof(IDirect3DDevice9);
  HRESULT m_initResult = S_OK;
  HRESULT m_unknownService = S_OK;

  // Returns a copy made under the lock, pixels included, so a test can go through it while the
  // renderer's threads add further pictures.
  std::vector<Shown> Pictures() {
    std::lock_guard guard(m_lock);
    return m_shown;
  }
  void ClearPictures() {
    std::lock_guard guard(m_lock);
    m_shown.clear();
  }
  bool WaitForPictures(std::size_t n) {
    // n is the total since the start, not a number of further pictures. The condition is tested
    // before the first wait, so pictures that came before the call count too.
    std::unique_lock guard(m_lock);
    // A limit only so that a broken renderer ends the test.
    return m_changed.wait_for(guard, std::chrono::seconds(100), [&] { return m_shown.size() >= n; });
  }
  // The first picture pulled after `flushes` flushes.
  bool WaitForPictureAfter(std::size_t flushes, Shown* shown) {
    std::unique_lock guard(m_lock);
    // The match is on equality, so neither a picture of the old segment nor one pulled after a
    // later flush is accepted. The copy into shown happens inside the predicate, where the lock is
    // held, and only when a match exists.
    return m_changed.wait_for(guard, std::chrono::seconds(100), [&] {
      for (const Shown& s : m_shown)
        if (s.flushes == flushes) {
          *shown = s;
          return true;
        }
      return false;
    });
  }
  std::string Order() {
    std::lock_guard guard(m_lock);
    return m_order;
  }
  // What the clock said at each of its changes, wrong ones counted.
  int WrongClockStates() {
    std::lock_guard guard(m_lock);
    return m_wrongClock;
  }
  IMFTransform* Mixer() {
    std::lock_guard guard(m_lock);
    return m_mixer;
  }

 private:
  // Common to the four clock callbacks: it logs the change, sets m_running, and asks the clock
  // itself whether it agrees with what the callback announced.
  HRESULT Clock(char letter, MFCLOCK_STATE expected) {
    std::lock_guard guard(m_lock);
    m_order += letter;
    m_running = expected == MFCLOCK_STATE_RUNNING;
    // Running again ends the hold of a completed step, so the picture that was kept back at the
    // mixer can be pulled.
    if (m_running) m_holding = false;
    MFCLOCK_STATE state = MFCLOCK_STATE_INVALID;
    // No clock, a failing GetState and a state other than the announced one all count as wrong.
    // The callback still returns S_OK, so a mismatch shows up in the test's count without changing
    // what the renderer does next.
    if (!m_clock || FAILED(m_clock->GetState(0, &state)) || state != expected) ++m_wrongClock;
    return S_OK;
  }
  // Does not lock: Negotiate calls it with m_lock already held, and the destructor when nobody
  // else has the object any more.
  void Free() {
    for (IMFSample* s : m_samples) s->Release();
    m_samples.clear();
  }
  // Runs when the renderer says the media type is no longer valid. It takes the mixer's first
  // offer, sets it as output, and makes a render target of the same size for Pull to have filled.
  HRESULT Negotiate() {
    std::lock_guard guard(m_lock);
    if (!m_mixer) return MF_E_INVALIDREQUEST;
    IMFMediaType* type = nullptr;
    HRESULT hr = m_mixer->GetOutputAvailableType(0, 0, &type);
    if (FAILED(hr)) return hr;
    // The type is first only tested and then set for real, so both ways through the mixer's
    // SetOutputType are used on each negotiation.
    hr = m_mixer->SetOutputType(0, type, MFT_SET_TYPE_TEST_ONLY);
    if (SUCCEEDED(hr)) hr = m_mixer->SetOutputType(0, type, 0);
    UINT32 width = 0, height = 0;
    if (SUCCEEDED(hr)) hr = MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
    // Released before hr is looked at, so the type is let go on the failing paths as well.
    type->Release();
    if (FAILED(hr)) return hr;
    // The old sample is dropped only once the new type is set. If creating the new surface fails
    // after this, m_samples stays empty and Pull treats the presenter as not negotiated.
    Free();
    IDirect3DSurface9* surface = nullptr;
    // X8R8G8B8 lies in memory as blue, green, red and an unused byte, the layout of ffmpeg's bgr0,
    // so the pictures can be compared byte for byte.
    hr = m_device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr);
    if (FAILED(hr)) return hr;
    IMFSample* sample = nullptr;
    hr = MFCreateVideoSampleFromSurface(surface, &sample);
    // The sample keeps the surface alive from here on, so this reference is released whether or
    // not the sample was made.
    surface->Release();
    // One sample is enough because Pull reads each picture back before it asks for the next.
    if (SUCCEEDED(hr)) m_samples.push_back(sample);
    return hr;
  }
  // The pictures the mixer has, each read back at once: while running all of
  // them, while paused one, and none once a step has shown its frames.
  HRESULT Pull() {
    // A unique_lock, since it has to be opened before the sink is notified at the end.
    std::unique_lock guard(m_lock);
    if (!m_mixer || m_samples.empty()) return S_OK;  // not negotiated yet
    HRESULT hr = S_OK;
    bool stepped = false;
    // Running, the loop goes on until the mixer has nothing more. Paused, the first picture sets
    // m_pulledWhilePaused and ends it after one pass. With m_holding set it does not start at all,
    // and the next picture stays at the mixer.
    while (!m_holding && (m_running || !m_pulledWhilePaused)) {
      MFT_OUTPUT_DATA_BUFFER out{};
      out.pSample = m_samples[0];
      DWORD status = 0;
      hr = m_mixer->ProcessOutput(0, 1, &out, &status);
      // The normal way out of the loop while running: the mixer is empty, which is no error for
      // the caller.
      if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) {
        hr = S_OK;
        break;
      }
      if (FAILED(hr)) break;
      if (!m_running) m_pulledWhilePaused = true;
      // For a step of 2 the first picture brings the count to 1 and the second to 0, which sets
      // both flags and ends the loop. The test for more than zero comes first because the count is
      // unsigned and would wrap around.
      if (m_stepsLeft > 0 && --m_stepsLeft == 0) m_holding = stepped = true;
      Shown shown;
      // Counts the flushes logged so far. The lock is held from here to the push_back, so no flush
      // can slip in between and the number reliably names the segment the picture was pulled in.
      shown.flushes = std::size_t(std::count(m_order.begin(), m_order.end(), 'F'));
      m_samples[0]->GetSampleTime(&shown.time);
      m_samples[0]->GetSampleDuration(&shown.duration);
      // Has to happen before the next pass, because ProcessOutput draws every picture into this
      // one surface.
      shown.pixels = Read(m_samples[0]);
      m_shown.push_back(std::move(shown));
      m_changed.notify_all();
    }
    // Only the call that showed the last frame of a step picks up the sink; every other call
    // leaves it null and sends nothing. The extra reference keeps it alive after the unlock.
    IMediaEventSink* sink = stepped ? m_sink : nullptr;
    if (sink) sink->AddRef();
    guard.unlock();
    // The frames asked for are shown: the step is complete.
    if (sink) {
      sink->Notify(EC_STEP_COMPLETE, FALSE, 0);
      sink->Release();
    }
    return hr;
  }
  std::vector<std::uint8_t> Read(IMFSample* sample) { return ReadSample(m_device, sample); }

  // Guards the service pointers, the samples, the log and the step and pause flags, which the
  // renderer's threads change while the test thread reads them. It is not recursive: a method that
  // holds it may not call another one that takes it.
  std::mutex m_lock;
  std::condition_variable m_changed;
  IDirect3DDevice9Ex* m_device;
  // The three service pointers are owned references between InitServicePointers and
  // ReleaseServicePointers, and null outside that time.
  IMFTransform* m_mixer = nullptr;
  IMediaEventSink* m_sink = nullptr;
  IMFClock* m_clock = nullptr;
  // Holds one owned sample after a successful Negotiate and none before it.
  std::vector<IMFSample*> m_samples;
  std::vector<Shown> m_shown;
  // The log that the tests compare. Letters are only appended, so positions and counts in it give
  // the order of the calls.
  std::string m_order;
  int m_wrongClock = 0;
  // m_running follows the clock. m_pulledWhilePaused says the picture allowed during a pause has
  // been taken, and m_holding that a finished step must not go on to further pictures.
  bool m_running = false, m_pulledWhilePaused = false, m_holding = false;
  // Frames still to show for the current step; zero means that no step is under way.
  DWORD m_stepsLeft = 0;
  std::vector<DWORD> m_steps;

 public:
  std::vector<DWORD> Steps() {
    std::lock_guard guard(m_lock);
    return m_steps;
  }
};

// Refuses connections of one subtype, or all of them.
class ConnectionGate final : public qmv::platform::ComObject<IRendererPinInterposer> {
 public:
  // Turns every connection down whatever its type, with an error code that the test can recognise
  // when it comes back from Build.
  STDMETHODIMP OnReceiveConnection(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return VFW_E_NO_ACCEPTABLE_TYPES; }
  STDMETHODIMP OnNewSegment(IPin*, REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
  STDMETHODIMP OnReceive(IPin*, IMediaSample*) override { return S_OK; }
};

// The common frame of the tests: SetUp makes a renderer, UsePresenter gives it a TestPresenter,
// Build puts the source and the decoder in front of it. UsePresenter has to come before Build,
// since a renderer that is connected without a presenter makes its own.
class EnhancedVideoRendererTest : public D3D9DeviceFixture {
 protected:
  void SetUp() override {
    D3D9DeviceFixture::SetUp();
    // In the multithreaded apartment the streaming threads and the test thread call the same
    // objects directly, with no marshalling in between.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Build later creates the decoder from this library, so the test stops here if it cannot be
    // registered.
    ASSERT_TRUE(qmv::lav::test::RegisterLibrary("LAVVideo.ax"));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_evr)));
  }
  void TearDown() override {
    // The graph holds references to the filters and has to go first, or releasing m_evr on the
    // next line would not be the last release.
    m_graph.reset();
    m_evr.Release();  // the renderer releases the presenter's services as it goes
    // The fixture's own reference keeps the presenter alive past the renderer, so its log can
    // still be read. Tests that use the renderer's own presenter leave the pointer null.
    if (m_presenter) {
      EXPECT_EQ(m_presenter->Order().back(), 'R');
      m_presenter->Release();
    }
    m_source.Release();
    m_decoder.Release();
    // Every surface of the device is let go by now.
    D3D9DeviceFixture::TearDown();
  }

  void UsePresenter() {
    CComPtr<IMFVideoRenderer> renderer;
    ASSERT_EQ(S_OK, MFGetService(m_evr, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&renderer)));
    // The new object's first reference belongs to the fixture and is given back in TearDown; the
    // renderer takes its own.
    m_presenter = new TestPresenter(m_device);
    ASSERT_EQ(S_OK, renderer->InitializeRenderer(nullptr, m_presenter));
  }

  // File -> LAV Video -> the renderer.
  HRESULT Build(const std::filesystem::path& file) {
    // Starts a new graph for the file. A failed connection is returned as it is, because a test
    // compares that code.
    m_graph = std::make_unique<Graph>();
    m_source = qmv::lav::test::LoadedSource(file);
    m_decoder = qmv::lav::test::CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
    if (!m_source || !m_decoder) return E_FAIL;
    m_graph->builder->AddFilter(m_source, L"source");
    m_graph->builder->AddFilter(m_decoder, L"decoder");
    m_graph->builder->AddFilter(m_evr, L"EVR");
    // ConnectDirect joins exactly these two pins. An ordinary Connect could put other filters in
    // between, and the pictures would no longer come straight from LAV Video.
    HRESULT hr = m_graph->builder->ConnectDirect(m_graph->PinNamed(m_source, L"Video"),
                                                 m_graph->Pin(m_decoder, PINDIR_INPUT), nullptr);
    if (FAILED(hr)) return hr;
    return m_graph->builder->ConnectDirect(m_graph->Pin(m_decoder, PINDIR_OUTPUT), Input(), nullptr);
  }

  // The test video through the test's presenter, and ffmpeg's decode of it.
  void PlayTestVideo() {
    // Only connects the graph and decodes the reference; the caller starts the graph. An ASSERT in
    // here leaves just this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    UsePresenter();
    m_file = TestVideo();
    ASSERT_EQ(S_OK, Build(m_file));
    m_reference = FfmpegFrames(m_file);
    ASSERT_EQ(m_reference.size(), kFrameBytes * kFrames);
  }

  // Seeks to a frame and pauses there: the first picture of the new segment
  // (a seek while paused flushes first, and pictures pulled before the
  // flush are the old segment's).
  Shown ShowFrame(int frame) {
    // The state before the seek decides which picture to wait for. With two flushes logged and the
    // graph paused, the seek adds a third, so the picture must carry 3; with the graph stopped no
    // flush comes and it must carry 2.
    OAFilterState state = State_Stopped;
    m_graph->control->GetState(0, &state);
    const std::string before = m_presenter->Order();
    const std::size_t flushes =
        std::size_t(std::count(before.begin(), before.end(), 'F')) + (state == State_Stopped ? 0 : 1);
    // Frame 25 gives 25 * 400000 = 10,000,000, one second into the clip.
    REFERENCE_TIME at = frame * kFrameTime;
    Shown first;
    EXPECT_EQ(S_OK,
              m_graph->seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    // Starts streaming when the graph was stopped. When it was paused already the seek alone
    // brings the new picture, and the graph is left paused in both cases.
    EXPECT_TRUE(SUCCEEDED(m_graph->control->Pause()));
    EXPECT_EQ(S_OK, m_graph->control->GetState(100000, &state));  // complete once a picture is at the mixer
    EXPECT_TRUE(m_presenter->WaitForPictureAfter(flushes, &first)) << m_presenter->Order();
    return first;
  }

  // The renderer keeps its pin alive.
  IPin* Input() {
    // The reference that FindPin adds is given back below, so callers borrow the pin and must not
    // release it. Null means the renderer has no pin of that name.
    IPin* pin = nullptr;
    if (FAILED(m_evr->FindPin(L"EVR Input0", &pin)) || !pin) return nullptr;
    pin->Release();
    return pin;
  }

  std::filesystem::path m_file;
  // All frames of m_file one after another, frame n starting at n * kFrameBytes.
  std::vector<std::uint8_t> m_reference;
  CComPtr<IBaseFilter> m_evr, m_source, m_decoder;
  // An owned reference outside a smart pointer, which TearDown releases after the renderer is
  // gone.
  TestPresenter* m_presenter = nullptr;
  std::unique_ptr<Graph> m_graph;
};

// The letters without the runs of input notifications.
std::string Without(const std::string& order, char dropped) {
  // Drops every occurrence of the letter, so "TNNBN" without 'N' becomes "TB" and the result no
  // longer depends on how many pictures came.
  std::string out;
  for (char c : order)
    if (c != dropped) out += c;
  return out;
}

TEST_F(EnhancedVideoRendererTest, EveryFrameReachesThePresenterInRgbAtItsTime) {
  UsePresenter();
  const auto file = TestVideo();
  ASSERT_EQ(S_OK, Build(file));
  ASSERT_TRUE(m_graph->RunToCompletion(100000));  // the presenter's EC_COMPLETE ends the run
  const auto pictures = m_presenter->Pictures();
  // An exact count: a frame dropped for being late would fail here just as a repeated one would.
  ASSERT_EQ(std::size_t(kFrames), pictures.size());
  const auto reference = FfmpegFrames(file);
  const std::size_t frameBytes = kWidth * kHeight * 4;
  ASSERT_EQ(reference.size(), frameBytes * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const Shown& p = pictures[std::size_t(i)];
    EXPECT_EQ(p.time, i * kFrameTime) << i;
    EXPECT_EQ(p.duration, kFrameTime) << i;
    ASSERT_EQ(p.pixels.size(), frameBytes) << i;
    // For 8-bit values 40 dB means a mean squared error of about 6.5, some two and a half levels
    // per byte. That leaves room for rounding in the colour conversion, while another frame or a
    // wrong colour matrix would not pass.
    EXPECT_GE(Psnr(p.pixels.data(), reference.data() + frameBytes * std::size_t(i), frameBytes), 40) << "frame " << i;
  }
}

TEST_F(EnhancedVideoRendererTest, ThePresenterHearsOfStreamingAndClockChangesInOrder) {
  UsePresenter();
  ASSERT_EQ(S_OK, Build(TestVideo()));
  ASSERT_TRUE(m_graph->RunToCompletion(100000));
  // Held and run again: the clock restarts from where it was held.
  ASSERT_TRUE(SUCCEEDED(m_graph->control->Pause()));
  ASSERT_TRUE(SUCCEEDED(m_graph->control->Run()));
  m_graph->control->Stop();
  // The expected string below reads: services, type, streaming begins, clock paused, started,
  // paused by the test, restarted, paused on the way to the stop, stopped, streaming ended. There
  // is no 'R' yet because the renderer still has its presenter when the log is read.
  const std::string order = m_presenter->Order();
  // Services, the type at connection; streaming begins with the clock
  // paused, runs, and the end of the stream comes after the last picture;
  // stopping stops the clock, then streaming.
  // (The graph stops its renderers through a pause.)
  EXPECT_EQ(Without(Without(order, 'N'), 'Z'), "ITB|>|~|.E") << order;
  // One end only, although the graph was run a second time after it.
  ASSERT_EQ(std::count(order.begin(), order.end(), 'Z'), 1) << order;
  // N and Z were taken out of the string above, as the number of notifications may vary. Their
  // places are checked here: the end after the last notification, and the first pause before the
  // first one.
  EXPECT_GT(order.find('Z'), order.rfind('N')) << order;
  EXPECT_LT(order.find('|'), order.find('N')) << order;
  EXPECT_EQ(0, m_presenter->WrongClockStates());
}

TEST_F(EnhancedVideoRendererTest, SeekingWhileStoppedAndWhilePausedShowsTheFrameSought) {
  ASSERT_NO_FATAL_FAILURE(PlayTestVideo());
  const auto& reference = m_reference;
  const std::size_t frameBytes = kFrameBytes;

  struct Seek {
    int frame;
    bool flush;  // seeking while paused flushes what the renderer holds
  };
  // The order of the two cases matters. The first seek finds the graph stopped after Build, and
  // ShowFrame leaves it paused, which is the state the second one needs in order to flush.
  for (const Seek& seek : {Seek{25, false}, Seek{35, true}}) {
    const std::string before = m_presenter->Order();
    // The first picture of the segment has to be the frame sought itself. A frame that the decoder
    // only needed on the way there would fail the comparison below.
    const Shown first = ShowFrame(seek.frame);
    // Times count from the new segment's start.
    EXPECT_EQ(first.time, 0) << seek.frame;
    ASSERT_EQ(first.pixels.size(), frameBytes);
    EXPECT_GE(Psnr(first.pixels.data(), reference.data() + std::size_t(seek.frame) * frameBytes, frameBytes), 40)
        << seek.frame;
    // The log grows over both seeks, so the flushes of this one are the difference between the two
    // counts: 0 for frame 25 and 1 for frame 35.
    const std::string after = m_presenter->Order();
    EXPECT_EQ(std::count(after.begin(), after.end(), 'F') - std::count(before.begin(), before.end(), 'F'),
              seek.flush ? 1 : 0);
  }
  m_graph->control->Stop();
}

// The stream's end comes while the renderer still holds its last picture,
// which the paused presenter has not taken: the end waits for it. A flush
// (a seek) or a stop drops the picture and that end with it, so the
// presenter never hears of it afterwards as the end of what follows; the
// next segment's own end is told. Played instead, the end is told once the
// last picture is taken.
TEST_F(EnhancedVideoRendererTest, AnEndWaitingForTheLastPictureGoesWithAFlushOrAStop) {
  // What happens to the waiting end of stream: dropped by a flush, dropped by a stop, or told
  // after the last picture.
  enum class Then { kFlush, kStop, kRun };
  struct Case {
    const char* name;
    Then then;
    std::ptrdiff_t ends;  // ends the presenter hears of
  };
  constexpr LONG kW = 64, kH = 48;
  // The colour plays no part here; the test looks only at how many pictures and ends arrive and in
  // which order.
  const std::vector<BYTE> grey(kW * kH * 4, 0x80);
  for (const Case& c : {Case{"flush", Then::kFlush, 1}, Case{"stop", Then::kStop, 0}, Case{"run", Then::kRun, 1}}) {
    SCOPED_TRACE(c.name);
    CComPtr<IBaseFilter> evr;
    // Every case gets a renderer and a presenter of its own, so each log starts empty and its Z
    // letters can be counted outright.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&evr)));
    CComPtr<IMFVideoRenderer> renderer;
    ASSERT_EQ(S_OK, MFGetService(evr, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&renderer)));
    CComPtr<TestPresenter> presenter;
    // Attach takes over the reference the object was created with; an assignment would add a
    // second one that nobody releases.
    presenter.Attach(new TestPresenter(m_device));
    ASSERT_EQ(S_OK, renderer->InitializeRenderer(nullptr, presenter));
    // Reaches through the interface to the base class, whose IsEndOfStream tells that the end has
    // arrived at the renderer even though the presenter has not heard of it.
    auto* base = dynamic_cast<CBaseRenderer*>(static_cast<IBaseFilter*>(evr.p));
    ASSERT_TRUE(base);
    {
      // The graph lives in this inner scope so that it is gone before the log is judged and the
      // renderer released.
      Graph graph;
      // Two pictures, 0 to 40 ms and 40 to 80 ms: one for the paused presenter to take and one to
      // stay behind at the mixer. The reference that source receives below is what keeps the
      // object alive.
      auto* pictures = new qmv::platform::dshow::test::PictureSource(
          qmv::platform::dshow::test::VideoType(MEDIASUBTYPE_RGB32, kW, kH, 32, BI_RGB),
          {{grey, 0, kFrameTime}, {grey, kFrameTime, 2 * kFrameTime}});
      CComPtr<IBaseFilter> source;
      pictures->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&source));
      ASSERT_EQ(S_OK, graph.builder->AddFilter(source, L"pictures"));
      ASSERT_EQ(S_OK, graph.builder->AddFilter(evr, L"EVR"));
      CComPtr<IPin> input;
      ASSERT_EQ(S_OK, evr->FindPin(L"EVR Input0", &input));
      ASSERT_EQ(S_OK, graph.builder->ConnectDirect(pictures->GetPin(0), input, nullptr));
      ASSERT_TRUE(SUCCEEDED(graph.control->Pause()));
      OAFilterState state = State_Stopped;
      ASSERT_EQ(S_OK, graph.control->GetState(100000, &state));
      // Paused, the presenter takes the first picture; the second stays at
      // the mixer, and the source's end of stream waits behind it.
      ASSERT_TRUE(presenter->WaitForPictures(1));
      // Only once the renderer has the source's end can the cases below show what becomes of it;
      // acting sooner would test a stream that is still going on.
      ASSERT_TRUE(qmv::lav::test::WaitUntil([&] { return base->IsEndOfStream() != FALSE; }, 100000));
      // The end has arrived, yet the second picture must still be waiting: a paused presenter
      // takes just one.
      EXPECT_EQ(1u, presenter->Pictures().size());
      switch (c.then) {
        case Then::kFlush:
          // The flush is sent straight to the pin, as a source would on a seek. It drops the held
          // picture and the first end, so the end sent next belongs to an empty new segment and is
          // told at once.
          ASSERT_EQ(S_OK, input->BeginFlush());
          ASSERT_EQ(S_OK, input->EndFlush());
          EXPECT_EQ(S_OK, input->EndOfStream());  // the new segment's, with nothing held
          break;
        case Then::kStop:
          break;
        case Then::kRun:
          ASSERT_TRUE(graph.RunToCompletion(100000));
          EXPECT_EQ(2u, presenter->Pictures().size());
          break;
      }
      // The stop waits for the source's thread, and so for its end of stream.
      graph.control->Stop();
      graph.builder->RemoveFilter(evr);
      graph.builder->RemoveFilter(source);
    }
    // Read after the stop, when the source's thread can send nothing more and the counts are
    // final.
    const std::string order = presenter->Order();
    EXPECT_EQ(c.ends, std::count(order.begin(), order.end(), 'Z')) << order;
    // The count alone could not tell which end was heard. The single Z must come after the flush,
    // so it is the new segment's end and not the one that was waiting.
    if (c.then == Then::kFlush) {
      EXPECT_GT(order.rfind('Z'), order.rfind('F')) << order;
    }
    renderer.Release();
    evr.Release();
  }
}

TEST_F(EnhancedVideoRendererTest, RefusesWhatItCannotShow) {
  CComQIPtr<IEVRFilterConfig> config(m_evr);
  ASSERT_TRUE(config);
  DWORD streams = 0;
  EXPECT_EQ(S_OK, config->GetNumberOfStreams(&streams));
  EXPECT_EQ(1u, streams);
  // Zero and 17 are refused while 3 is taken. The later request for 2 fails because it would take
  // pins away, and the count read afterwards shows that the refusal left all three.
  EXPECT_EQ(E_INVALIDARG, config->SetNumberOfStreams(0));
  EXPECT_EQ(E_INVALIDARG, config->SetNumberOfStreams(17));
  EXPECT_EQ(S_OK, config->SetNumberOfStreams(3));
  EXPECT_EQ(E_INVALIDARG, config->SetNumberOfStreams(2)) << "pins once made stay";
  EXPECT_EQ(S_OK, config->GetNumberOfStreams(&streams));
  EXPECT_EQ(3u, streams);

  CComPtr<IMFVideoRenderer> renderer;
  ASSERT_EQ(S_OK, MFGetService(m_evr, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&renderer)));
  CComPtr<IMFTransform> mixer;
  ASSERT_EQ(S_OK, MFGetService(m_evr, MR_VIDEO_MIXER_SERVICE, IID_PPV_ARGS(&mixer)));
  EXPECT_EQ(E_NOTIMPL, renderer->InitializeRenderer(mixer, nullptr));  // only its own mixer
  // One object is turned down for two reasons in turn: first for a device id that is not Direct3D
  // 9's, then, with the id put right, because its own InitServicePointers fails.
  auto* other = new TestPresenter(m_device);
  other->m_deviceId = __uuidof(IUnknown);
  EXPECT_EQ(MF_E_INVALIDREQUEST, renderer->InitializeRenderer(nullptr, other));
  other->m_deviceId = __uuidof(IDirect3DDevice9);
  other->m_initResult = E_ACCESSDENIED;
  EXPECT_EQ(E_ACCESSDENIED, renderer->InitializeRenderer(nullptr, other));
  other->Release();

  // The mixer before a type, and after one.
  IMFMediaType* type = nullptr;
  // No input is connected yet, so the mixer has no size from which to offer an output type.
  EXPECT_EQ(MF_E_TRANSFORM_TYPE_NOT_SET, mixer->GetOutputAvailableType(0, 0, &type));
  UsePresenter();
  EXPECT_EQ(MF_E_UNSUPPORTED_SERVICE, m_presenter->m_unknownService);
  ASSERT_EQ(S_OK, Build(TestVideo()));
  ASSERT_EQ(S_OK, mixer->GetOutputAvailableType(0, 0, &type));
  IMFMediaType* none = nullptr;
  // Index 0 is the only offer, which is why TestPresenter::Negotiate does not look further.
  EXPECT_EQ(MF_E_NO_MORE_TYPES, mixer->GetOutputAvailableType(0, 1, &none));
  // Each entry spoils one attribute of a type the mixer itself offered, so a refusal can only come
  // from that attribute.
  struct Refused {
    const char* name;
    void (*change)(IMFMediaType*);
  };
  const Refused refused[] = {
      {"a YUV output", [](IMFMediaType* t) { t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12); }},
      {"another size", [](IMFMediaType* t) { MFSetAttributeSize(t, MF_MT_FRAME_SIZE, 640, 480); }},
      {"studio-range RGB", [](IMFMediaType* t) { t->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, 2); }},
      {"fields",
       [](IMFMediaType* t) { t->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_FieldInterleavedUpperFirst); }},
  };
  for (const Refused& r : refused) {
    IMFMediaType* changed = nullptr;
    // A fresh copy for each entry, or the changes would pile up and the later cases would prove
    // nothing about their own attribute.
    ASSERT_EQ(S_OK, MFCreateMediaType(&changed));
    type->CopyAllItems(changed);
    r.change(changed);
    EXPECT_EQ(MF_E_INVALIDMEDIATYPE, mixer->SetOutputType(0, changed, MFT_SET_TYPE_TEST_ONLY)) << r.name;
    changed->Release();
  }
  type->Release();
  MFT_OUTPUT_DATA_BUFFER out{};
  DWORD status = 0;
  // The output buffer was zeroed and so carries no sample to draw into.
  EXPECT_EQ(E_INVALIDARG, mixer->ProcessOutput(0, 1, &out, &status));  // the presenter brings the sample
  // A presenter is only replaced while stopped.
  ASSERT_TRUE(SUCCEEDED(m_graph->control->Pause()));
  auto* late = new TestPresenter(m_device);
  EXPECT_EQ(MF_E_INVALIDREQUEST, renderer->InitializeRenderer(nullptr, late));
  late->Release();
  m_graph->control->Stop();
  // The graph is taken down while m_evr is still the renderer it was built with, since that
  // pointer is replaced further down.
  m_graph.reset();

  // An interposer on the pin turns connections away with its own answer.
  CComPtr<IBaseFilter> second;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&second)));
  IPin* pin = nullptr;
  ASSERT_EQ(S_OK, second->FindPin(L"EVR Input0", &pin));
  CComQIPtr<IRendererPinInterposition> interposition(pin);
  pin->Release();
  ASSERT_TRUE(interposition);
  auto* gate = new ConnectionGate;
  DWORD cookie = 0;
  // The pin keeps its own reference to the gate, so the test can release its one right after.
  ASSERT_EQ(S_OK, interposition->AddInterposer(gate, &cookie));
  gate->Release();
  CComPtr<IMFVideoRenderer> secondRenderer;
  ASSERT_EQ(S_OK, MFGetService(second, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&secondRenderer)));
  auto* presenter = new TestPresenter(m_device);
  ASSERT_EQ(S_OK, secondRenderer->InitializeRenderer(nullptr, presenter));
  // Build and Input work on m_evr, so the second renderer is put there for the connection to run
  // into the gate.
  m_evr = second;
  EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES, Build(TestVideo()));
  // The graph and the renderer's interfaces go before the test's reference to the presenter, which
  // the renderer uses until it is gone itself.
  m_graph.reset();
  secondRenderer.Release();
  second.Release();
  m_evr.Release();
  presenter->Release();
}

// Frames whose top field is white and bottom field black, coded interlaced.
std::filesystem::path InterlacedVideo(int frames) {
  // Only the folder of this small clip is used, as the place to write the raw frames into.
  const auto raw = qmv::lav::test::Make("fields.nut", "-f lavfi -i color=black:size=16x16 -frames:v 1");
  const auto yuv = raw.parent_path() / "fields.yuv";
  {
    std::ofstream out(yuv, std::ios::binary);
    // A yuv420p frame has 320 * 240 luma bytes and half as many for chroma, 115200 in all. Filled
    // with 128, the chroma is neutral and the picture has no colour.
    std::vector<char> frame(std::size_t(kWidth * kHeight * 3 / 2), char(128));
    // Only the luma plane is written: 235, studio-range white, on the even lines of the top field
    // and 16, black, on the odd lines of the bottom field.
    for (int y = 0; y < kHeight; ++y) std::memset(&frame[std::size_t(y * kWidth)], y % 2 ? 16 : 235, kWidth);
    for (int i = 0; i < frames; ++i) out.write(frame.data(), std::streamsize(frame.size()));
  }
  // The raw frames carry no field order, so setfield marks them top field first to match the
  // encoder's flags. With -qp 0 the coding is lossless, and neither field picks up brightness from
  // the other.
  return qmv::lav::test::Make("fields.mkv", "-f rawvideo -pix_fmt yuv420p -s 320x240 -r 25 -i " + Quote(yuv) +
                                                " -vf setfield=tff -c:v libx264 -qp 0 -flags +ildct+ilme "
                                                "-x264-params interlaced=1:tff=1 -pix_fmt yuv420p");
}

double MeanBrightness(const std::vector<std::uint8_t>& bgr0) {
  double sum = 0;
  // Only the green byte is summed, which is enough because the pictures measured have no colour.
  // An empty picture gives -1 instead of a division by zero.
  for (std::size_t i = 0; i < bgr0.size(); i += 4) sum += bgr0[i + 1];
  return bgr0.empty() ? -1 : sum / double(bgr0.size() / 4);
}

TEST_F(EnhancedVideoRendererTest, InterlacedFramesAreShownFieldByField) {
  constexpr int kInterlaced = 10;
  UsePresenter();
  ASSERT_EQ(S_OK, Build(InterlacedVideo(kInterlaced)));
  AM_MEDIA_TYPE mt{};
  // The call hands over a copy of the type with its own format block, hence the FreeMediaType
  // below.
  ASSERT_EQ(S_OK, Input()->ConnectionMediaType(&mt));
  // The fields are announced in dwInterlaceFlags, which only the VideoInfo2 header has, so the
  // cast on the next line depends on this check.
  ASSERT_EQ(mt.formattype, FORMAT_VideoInfo2);
  EXPECT_TRUE(reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->dwInterlaceFlags & AMINTERLACE_IsInterlaced);
  FreeMediaType(mt);
  ASSERT_TRUE(m_graph->RunToCompletion(100000));
  const auto pictures = m_presenter->Pictures();
  // Ten frames of two fields each make twenty pictures.
  ASSERT_EQ(std::size_t(2 * kInterlaced), pictures.size());
  for (int i = 0; i < 2 * kInterlaced; ++i) {
    const Shown& p = pictures[std::size_t(i)];
    // Each field half a frame after the last, the top one first.
    EXPECT_EQ(p.time, i * kFrameTime / 2) << i;
    EXPECT_EQ(p.duration, kFrameTime / 2) << i;
    // Even pictures come from the white top field, odd ones from the black bottom field. A whole
    // frame with both fields woven or blended would average near 128 and fail either bound.
    if (i % 2 == 0)
      EXPECT_GT(MeanBrightness(p.pixels), 240) << i;
    else
      EXPECT_LT(MeanBrightness(p.pixels), 15) << i;
  }
}

// Pixel (x, y) of a BGR0 picture as 0x00RRGGBB.
std::uint32_t PixelAt(const std::vector<std::uint8_t>& bgr0, int x, int y) {
  // Read as one little-endian number, the bytes B, G, R, 0 give 0x00RRGGBB. The mask drops the
  // fourth byte, which means nothing in an X8R8G8B8 surface. The size is not checked, so the
  // picture must be a full 320 pixels wide frame.
  std::uint32_t p = 0;
  std::memcpy(&p, bgr0.data() + std::size_t(y * kWidth + x) * 4, 4);
  return p & 0xFFFFFFu;
}

bool IsNear(std::uint32_t pixel, std::uint32_t expected, int tolerance = 3) {
  // Each channel is compared on its own. 0x80007F and 0x82007D pass with 2 levels in red and in
  // blue, while a difference of 4 in a single channel fails.
  for (int shift : {0, 8, 16})
    if (std::abs(int(pixel >> shift & 0xFF) - int(expected >> shift & 0xFF)) > tolerance) return false;
  return true;
}

TEST_F(EnhancedVideoRendererTest, TheMixerBlendsItsBitmapWhereItIsPlaced) {
  UsePresenter();
  CComPtr<IMFVideoMixerBitmap> mixer;
  ASSERT_EQ(S_OK, MFGetService(m_evr, MR_VIDEO_MIXER_SERVICE, IID_PPV_ARGS(&mixer)));
  MFVideoAlphaBitmapParams read{};
  // Before a bitmap is set there are no parameters to read or to update.
  EXPECT_EQ(MF_E_NOT_INITIALIZED, mixer->GetAlphaBitmapParameters(&read));
  EXPECT_EQ(MF_E_NOT_INITIALIZED, mixer->UpdateAlphaBitmapParameters(&read));

  // Red over the bottom-right quarter of the picture.
  BitmapDc red(true, 0x00FF0000);
  MFVideoAlphaBitmap bitmap{};
  bitmap.GetBitmapFromDC = TRUE;
  bitmap.bitmap.hdc = red.dc;
  // Only the rectangle is flagged as given. Alpha is left out and reads back as 1.0 further down.
  bitmap.params.dwFlags = MFVideoAlphaBitmap_DestRect;
  // In fractions of the picture: x from 160 to 320 and y from 120 to 240. The probe at (240, 180)
  // lies in the middle of it and the one at (80, 60) in the quarter left untouched.
  bitmap.params.nrcDest = {0.5f, 0.5f, 1.0f, 1.0f};
  ASSERT_EQ(S_OK, mixer->SetAlphaBitmap(&bitmap));
  const auto file = TestVideo();
  ASSERT_EQ(S_OK, Build(file));
  const auto reference = FfmpegFrames(file);
  const std::size_t frameBytes = kWidth * kHeight * 4;
  ASSERT_EQ(reference.size(), frameBytes * kFrames);
  // The 26th frame of the decode, bytes 7,680,000 to 7,987,200.
  const std::vector<std::uint8_t> frame(reference.begin() + 25 * frameBytes, reference.begin() + 26 * frameBytes);
  Shown shown = ShowFrame(25);
  ASSERT_EQ(shown.pixels.size(), frameBytes);
  EXPECT_TRUE(IsNear(PixelAt(shown.pixels, 240, 180), 0xFF0000)) << std::hex << PixelAt(shown.pixels, 240, 180);
  EXPECT_TRUE(IsNear(PixelAt(shown.pixels, 80, 60), PixelAt(frame, 80, 60)));
  ASSERT_EQ(S_OK, mixer->GetAlphaBitmapParameters(&read));
  EXPECT_EQ(0.5f, read.nrcDest.left);
  EXPECT_EQ(1.0f, read.fAlpha);

  // Half transparent: the picture shows through.
  MFVideoAlphaBitmapParams half{};
  // Only alpha is flagged. The rectangle in this structure is all zeros and has to be ignored,
  // which the parameters read back afterwards confirm.
  half.dwFlags = MFVideoAlphaBitmap_Alpha;
  half.fAlpha = 0.5f;
  ASSERT_EQ(S_OK, mixer->UpdateAlphaBitmapParameters(&half));
  // The same frame is sought again. With the graph paused this flushes and sends the picture
  // through the mixer once more, now with the new alpha.
  shown = ShowFrame(25);
  const std::uint32_t below = PixelAt(frame, 240, 180), mixed = PixelAt(shown.pixels, 240, 180);
  // Half of red 255 plus half of what lies below. Blue falls to half, since the bitmap has none of
  // its own; three levels are allowed for rounding.
  EXPECT_NEAR(int(mixed >> 16 & 0xFF), (255 + int(below >> 16 & 0xFF)) / 2, 3);
  EXPECT_NEAR(int(mixed & 0xFF), int(below & 0xFF) / 2, 3);
  ASSERT_EQ(S_OK, mixer->GetAlphaBitmapParameters(&read));
  EXPECT_EQ(0.5f, read.nrcDest.left);  // what was not given stays
  EXPECT_EQ(0.5f, read.fAlpha);

  // Anything but a 32-bit DIB section is refused, never read.
  struct Refused {
    const char* name;
    bool dib;
    DWORD flags;
    float alpha;
    HRESULT expected;
  };
  const Refused refused[] = {
      {"device-dependent bitmap", false, 0, 1.0f, E_INVALIDARG},
      {"alpha above one", true, MFVideoAlphaBitmap_Alpha, 1.5f, E_INVALIDARG},
      {"an unknown flag", true, 0x40, 1.0f, E_INVALIDARG},
  };
  for (const Refused& r : refused) {
    BitmapDc source(r.dib, 0x000000FF);
    // Starts from the bitmap that was accepted and replaces the source, the flags and the alpha,
    // so each entry has exactly one thing wrong with it.
    MFVideoAlphaBitmap bad = bitmap;
    bad.bitmap.hdc = source.dc;
    bad.params.dwFlags = r.flags;
    bad.params.fAlpha = r.alpha;
    EXPECT_EQ(r.expected, mixer->SetAlphaBitmap(&bad)) << r.name;
  }
  // A new memory DC has a one-pixel monochrome stock bitmap selected, which is no DIB section
  // either.
  HDC empty = CreateCompatibleDC(nullptr);
  MFVideoAlphaBitmap stock = bitmap;
  stock.bitmap.hdc = empty;
  EXPECT_EQ(E_INVALIDARG, mixer->SetAlphaBitmap(&stock)) << "a DC with only its stock bitmap";
  DeleteDC(empty);
  EXPECT_EQ(E_POINTER, mixer->SetAlphaBitmap(nullptr));
  MFVideoAlphaBitmapParams part{};
  part.dwFlags = MFVideoAlphaBitmap_SrcRect;
  EXPECT_EQ(E_INVALIDARG, mixer->UpdateAlphaBitmapParameters(&part));  // its pixels were taken when set
  ASSERT_EQ(S_OK, mixer->GetAlphaBitmapParameters(&read));
  // Still the 0.5 from the update, not the 1.5 that was refused.
  EXPECT_EQ(0.5f, read.fAlpha);  // the refusals changed nothing

  // Cleared: the picture alone again.
  ASSERT_EQ(S_OK, mixer->ClearAlphaBitmap());
  EXPECT_EQ(MF_E_NOT_INITIALIZED, mixer->GetAlphaBitmapParameters(&read));
  shown = ShowFrame(25);
  // The whole picture is compared this time, so nothing of the bitmap may be left in its quarter.
  EXPECT_GE(Psnr(shown.pixels.data(), frame.data(), frameBytes), 40);
  m_graph->control->Stop();
}

// Substreams: pictures of one colour each, small enough to look at every
// pixel that matters.
constexpr LONG kMixWidth = 64, kMixHeight = 48;

// The number reads as 0xAARRGGBB: stored little-endian, 0xFF0000FF becomes the bytes FF 00 00 FF,
// which is opaque blue in BGRA.
std::vector<BYTE> Solid32(std::uint32_t bgra) {
  std::vector<BYTE> bytes(std::size_t(kMixWidth * kMixHeight) * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 4) std::memcpy(bytes.data() + i, &bgra, 4);
  return bytes;
}

std::vector<BYTE> SolidYuy2(BYTE y, BYTE u, BYTE v) {
  std::vector<BYTE> bytes;
  // YUY2 stores two pixels in four bytes, Y U Y V, so 64 * 48 / 2 = 1536 rounds give 6144 bytes.
  for (LONG i = 0; i < kMixWidth * kMixHeight / 2; ++i) bytes.insert(bytes.end(), {y, u, y, v});
  return bytes;
}

CMediaType MixType(const GUID& subtype) {
  using qmv::platform::dshow::test::VideoType;
  if (subtype == MEDIASUBTYPE_YUY2) return VideoType(subtype, kMixWidth, kMixHeight, 16, MAKEFOURCC('Y', 'U', 'Y', '2'));
  return VideoType(subtype, kMixWidth, kMixHeight, 32, BI_RGB);
}

CComPtr<IMFMediaType> MfTypeOf(const CMediaType& mt) {
  CComPtr<IMFMediaType> type;
  // EXPECT and not ASSERT, here and in MfPicture, because ASSERT cannot be used in a function that
  // returns a value.
  EXPECT_EQ(S_OK, MFCreateMediaType(&type));
  EXPECT_EQ(S_OK, MFInitMediaTypeFromAMMediaType(type, &mt));
  return type;
}

CComPtr<IMFSample> MfPicture(const std::vector<BYTE>& bytes, LONGLONG time) {
  CComPtr<IMFSample> sample;
  CComPtr<IMFMediaBuffer> buffer;
  EXPECT_EQ(S_OK, MFCreateSample(&sample));
  EXPECT_EQ(S_OK, MFCreateMemoryBuffer(DWORD(bytes.size()), &buffer));
  BYTE* data = nullptr;
  EXPECT_EQ(S_OK, buffer->Lock(&data, nullptr, nullptr));
  std::memcpy(data, bytes.data(), bytes.size());
  buffer->Unlock();
  // A new memory buffer counts as empty whatever was written into it, so the length has to be set
  // for the mixer to find the picture.
  buffer->SetCurrentLength(DWORD(bytes.size()));
  sample->AddBuffer(buffer);
  sample->SetSampleTime(time);
  sample->SetSampleDuration(kFrameTime);
  return sample;
}

std::uint32_t MixedAt(const std::vector<std::uint8_t>& bgr0, int x, int y) {
  // A picture of the wrong size, an empty one included, yields 0xADBEEF after the mask. No test
  // expects that colour, so a failed readback shows as a wrong pixel instead of a read past the
  // end.
  std::uint32_t p = 0xDEADBEEF;
  if (bgr0.size() == std::size_t(kMixWidth * kMixHeight) * 4)
    std::memcpy(&p, bgr0.data() + std::size_t(y * kMixWidth + x) * 4, 4);
  return p & 0xFFFFFFu;
}

// The mixer driven as a presenter drives it: the reference picture in, the
// mixed picture out into a surface of the presenter's device.
class SubstreamMixerTest : public EnhancedVideoRendererTest {
 protected:
  void SetUp() override {
    EnhancedVideoRendererTest::SetUp();
    ASSERT_EQ(S_OK, MFGetService(m_evr, MR_VIDEO_MIXER_SERVICE, IID_PPV_ARGS(&m_mixer)));
    // The assignment asks the mixer for its control interface, so both pointers lead to the same
    // object.
    ASSERT_TRUE(m_control = m_mixer);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(D3D_OK, m_device->CreateRenderTarget(kMixWidth, kMixHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                                   FALSE, &surface, nullptr));
    ASSERT_EQ(S_OK, MFCreateVideoSampleFromSurface(surface, &m_out));
    surface->Release();
  }
  void TearDown() override {
    // The sample with its surface and the mixer's interfaces go first; the base class then
    // releases the renderer and the device.
    m_out.Release();
    m_control.Release();
    m_mixer.Release();
    EnhancedVideoRendererTest::TearDown();
  }
  void Negotiate() {
    // The input type of stream 0 has to be set before this, as without it the mixer offers no
    // output type.
    CComPtr<IMFMediaType> output;
    ASSERT_EQ(S_OK, m_mixer->GetOutputAvailableType(0, 0, &output));
    ASSERT_EQ(S_OK, m_mixer->SetOutputType(0, output, 0));
  }
  // The reference stream's blue picture at `time`, mixed.
  std::vector<std::uint8_t> Mix(LONGLONG time) {
    // Puts one reference picture in and takes one mixed picture out, so the mixer is ready for the
    // next call. The substreams need no new picture each time; the last one that came due is used
    // again.
    EXPECT_EQ(S_OK, m_mixer->ProcessInput(0, MfPicture(Solid32(0xFF0000FF), time), 0));
    MFT_OUTPUT_DATA_BUFFER out{};
    // The one output sample is drawn over on every call, so the result is copied out before
    // returning.
    out.pSample = m_out;
    DWORD status = 0;
    EXPECT_EQ(S_OK, m_mixer->ProcessOutput(0, 1, &out, &status));
    return ReadSample(m_device, m_out);
  }

  CComPtr<IMFTransform> m_mixer;
  CComQIPtr<IMFVideoMixerControl> m_control;
  CComPtr<IMFSample> m_out;
};

bool Near(std::uint32_t pixel, std::uint32_t expected) { return IsNear(pixel, expected, 3); }

TEST_F(SubstreamMixerTest, SubstreamsAreMixedOverTheReferenceInTheirZOrderAndRectangles) {
  DWORD ids[] = {1, 2};
  ASSERT_EQ(S_OK, m_mixer->AddInputStreams(2, ids));
  DWORD inputs = 0, outputs = 0;
  ASSERT_EQ(S_OK, m_mixer->GetStreamCount(&inputs, &outputs));
  // The reference, stream 0, and the two just added.
  EXPECT_EQ(3u, inputs);
  DWORD z = 0;
  ASSERT_EQ(S_OK, m_control->GetStreamZOrder(2, &z));
  // A stream starts out with a z-order equal to its own number.
  EXPECT_EQ(2u, z);
  ASSERT_EQ(S_OK, m_mixer->SetInputType(0, MfTypeOf(MixType(MEDIASUBTYPE_RGB32)), 0));
  ASSERT_EQ(S_OK, m_mixer->SetInputType(1, MfTypeOf(MixType(MEDIASUBTYPE_ARGB32)), 0));
  ASSERT_EQ(S_OK, m_mixer->SetInputType(2, MfTypeOf(MixType(MEDIASUBTYPE_YUY2)), 0));
  Negotiate();
  // Stream 1: red, half transparent; stream 2: white (studio-range YUV), opaque.
  ASSERT_EQ(S_OK, m_mixer->ProcessInput(1, MfPicture(Solid32(0x80FF0000), 0), 0));
  ASSERT_EQ(S_OK, m_mixer->ProcessInput(2, MfPicture(SolidYuy2(235, 128, 128), 0), 0));

  constexpr MFVideoNormalizedRect kWhole{0.0f, 0.0f, 1.0f, 1.0f};
  // One placement of the three pictures and the colours it must give at three points.
  struct Arrangement {
    const char* what;
    DWORD z1, z2;
    MFVideoNormalizedRect reference, rect1, rect2;
    struct Probe {
      int x, y;
      std::uint32_t colour;
    } probes[3];
  };
  // Alpha 0x80 is 128/255, about one half. Red over blue gives red 128 and blue 127, 0x80007F; red
  // over white keeps red at 255 and lets 127 of green and blue through, 0xFF7F7F. In the last case
  // the empty rectangle hides stream 1, and (24, 20) lies under no picture, so the black
  // background shows.
  const Arrangement arrangements[] = {
      {"each at its own number over all of the picture: the opaque one on top", 1, 2, kWhole, kWhole, kWhole,
       {{10, 10, 0xFFFFFF}, {60, 40, 0xFFFFFF}, {32, 24, 0xFFFFFF}}},
      {"the see-through one on top, the opaque one over the right half", 2, 1, kWhole, kWhole,
       {0.5f, 0.0f, 1.0f, 1.0f},
       {{10, 10, 0x80007F}, {50, 10, 0xFF7F7F}, {28, 40, 0x80007F}}},
      {"the reference in a corner over the background, one substream hidden", 1, 2, {0.5f, 0.5f, 1.0f, 1.0f},
       {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.25f, 0.25f},
       {{5, 5, 0xFFFFFF}, {24, 20, 0x000000}, {50, 40, 0x0000FF}}},
  };
  LONGLONG time = 0;
  for (const Arrangement& a : arrangements) {
    SCOPED_TRACE(a.what);
    ASSERT_EQ(S_OK, m_control->SetStreamZOrder(1, a.z1));
    ASSERT_EQ(S_OK, m_control->SetStreamZOrder(2, a.z2));
    ASSERT_EQ(S_OK, m_control->SetStreamOutputRect(0, &a.reference));
    ASSERT_EQ(S_OK, m_control->SetStreamOutputRect(1, &a.rect1));
    ASSERT_EQ(S_OK, m_control->SetStreamOutputRect(2, &a.rect2));
    const auto mixed = Mix(time);
    // The reference moves on one frame for each case, so its times keep rising and stand at
    // 1,200,000 when the loop is done.
    time += kFrameTime;
    for (const auto& probe : a.probes)
      EXPECT_TRUE(Near(MixedAt(mixed, probe.x, probe.y), probe.colour))
          << probe.x << "," << probe.y << ": " << std::hex << MixedAt(mixed, probe.x, probe.y);
  }

  // A substream's next picture waits for the reference to reach its time;
  // meanwhile the stream takes no other.
  ASSERT_EQ(S_OK, m_control->SetStreamOutputRect(0, &kWhole));
  ASSERT_EQ(S_OK, m_control->SetStreamOutputRect(1, &kWhole));
  ASSERT_EQ(S_OK, m_control->SetStreamOutputRect(2, &kWhole));
  // Stream 1 is put on top over the whole picture, so that the change from its red picture to the
  // green one can be seen anywhere.
  ASSERT_EQ(S_OK, m_control->SetStreamZOrder(1, 2));
  ASSERT_EQ(S_OK, m_control->SetStreamZOrder(2, 1));
  // Two frames ahead: 1,200,000 + 800,000 = 2,000,000. The mix at 1,600,000 must still show the
  // old picture, and the one at 2,000,000 the new.
  const LONGLONG due = time + 2 * kFrameTime;
  ASSERT_EQ(S_OK, m_mixer->ProcessInput(1, MfPicture(Solid32(0xFF00FF00), due), 0));
  EXPECT_EQ(MF_E_NOTACCEPTING, m_mixer->ProcessInput(1, MfPicture(Solid32(0xFF00FF00), due), 0));
  // Starts at a value that is neither answer, so a status that was not written cannot pass for
  // zero.
  DWORD status = 99;
  ASSERT_EQ(S_OK, m_mixer->GetInputStatus(1, &status));
  EXPECT_EQ(0u, status);
  EXPECT_TRUE(Near(MixedAt(Mix(due - kFrameTime), 10, 10), 0xFF7F7F)) << "before its time";
  EXPECT_TRUE(Near(MixedAt(Mix(due), 10, 10), 0x00FF00)) << "at its time";
  ASSERT_EQ(S_OK, m_mixer->GetInputStatus(1, &status));
  EXPECT_EQ(DWORD(MFT_INPUT_STATUS_ACCEPT_DATA), status);

  // A flush takes the substreams' pictures with it.
  ASSERT_EQ(S_OK, m_mixer->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0));
  // Both substreams cover the whole picture at this point, so plain blue can only mean that
  // neither has a picture left.
  EXPECT_TRUE(Near(MixedAt(Mix(due + kFrameTime), 10, 10), 0x0000FF));

  // What the mixer control and the stream calls refuse, changing nothing.
  const MFVideoNormalizedRect outside{-0.1f, 0.0f, 1.0f, 1.0f}, turned{0.6f, 0.0f, 0.4f, 1.0f};
  // The calls are kept as lambdas that capture by reference and are run in the loop below, while
  // the arrays and rectangles they use still exist.
  struct Refused {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  DWORD again[] = {2}, zero[] = {0}, twice[] = {3, 3};
  const Refused refused[] = {
      {"the reference above the bottom", [&] { return m_control->SetStreamZOrder(0, 1); }, MF_E_INVALIDREQUEST},
      {"a substream at the bottom", [&] { return m_control->SetStreamZOrder(1, 0); }, MF_E_INVALIDREQUEST},
      {"a z-order past the streams", [&] { return m_control->SetStreamZOrder(1, 3); }, E_INVALIDARG},
      {"a stream that is not there", [&] { return m_control->SetStreamZOrder(5, 1); }, MF_E_INVALIDSTREAMNUMBER},
      {"a rectangle outside the picture", [&] { return m_control->SetStreamOutputRect(1, &outside); }, E_INVALIDARG},
      {"a rectangle turned inside out", [&] { return m_control->SetStreamOutputRect(2, &turned); }, E_INVALIDARG},
      {"no rectangle", [&] { return m_control->SetStreamOutputRect(1, nullptr); }, E_POINTER},
      {"a stream added twice", [&] { return m_mixer->AddInputStreams(1, again); }, E_INVALIDARG},
      {"the reference added", [&] { return m_mixer->AddInputStreams(1, zero); }, E_INVALIDARG},
      {"one number twice in a call", [&] { return m_mixer->AddInputStreams(2, twice); }, E_INVALIDARG},
      {"the reference taken away", [&] { return m_mixer->DeleteInputStream(0); }, MF_E_INVALIDREQUEST},
      {"a substream with a type taken away", [&] { return m_mixer->DeleteInputStream(1); }, MF_E_INVALIDREQUEST},
  };
  for (const Refused& r : refused) EXPECT_EQ(r.expected, r.call()) << r.what;
  // Stream 1 was last given z-order 2 and stream 2 the whole picture; both must have outlived the
  // refused calls.
  ASSERT_EQ(S_OK, m_control->GetStreamZOrder(1, &z));
  EXPECT_EQ(2u, z);
  MFVideoNormalizedRect rect{};
  ASSERT_EQ(S_OK, m_control->GetStreamOutputRect(2, &rect));
  EXPECT_EQ(1.0f, rect.right);
  ASSERT_EQ(S_OK, m_mixer->GetStreamCount(&inputs, &outputs));
  EXPECT_EQ(3u, inputs);
  DWORD listed[3] = {}, output = 9;
  ASSERT_EQ(S_OK, m_mixer->GetStreamIDs(3, listed, 1, &output));
  EXPECT_EQ((std::vector<DWORD>{0, 1, 2}), std::vector<DWORD>(listed, listed + 3));
  // Room for two numbers where there are three streams.
  EXPECT_EQ(MF_E_BUFFERTOOSMALL, m_mixer->GetStreamIDs(2, listed, 1, &output));
  // Without a type, a substream may go.
  ASSERT_EQ(S_OK, m_mixer->SetInputType(2, nullptr, 0));
  EXPECT_EQ(S_OK, m_mixer->DeleteInputStream(2));
  EXPECT_EQ(MF_E_INVALIDSTREAMNUMBER, m_mixer->DeleteInputStream(2));
}

// Holds its pictures back until the test lets them go.
class GatedStream final : public qmv::platform::dshow::test::PictureStream {
 public:
  GatedStream(CSource* filter, HRESULT* phr, const CMediaType& type, std::vector<qmv::platform::dshow::test::Frame> frames,
              HANDLE gate)
      : PictureStream(filter, phr, type, std::move(frames)), m_gate(gate) {}

 protected:
  // Blocks the source's own streaming thread before each picture, without a time limit. The gate
  // has to be opened before the graph is stopped, or the stop would wait for this thread for ever.
  HRESULT FillBuffer(IMediaSample* sample) override {
    WaitForSingleObject(m_gate, INFINITE);
    return PictureStream::FillBuffer(sample);
  }

 private:
  // Borrowed from the test, which closes the handle only after the graph and its threads are gone.
  HANDLE m_gate;
};

class GatedSource final : public CSource {
 public:
  GatedSource(const CMediaType& type, std::vector<qmv::platform::dshow::test::Frame> frames, HANDLE gate)
      : CSource(L"Gated picture source", nullptr, qmv::platform::dshow::test::CLSID_PictureTestSource) {
    HRESULT hr = S_OK;
    // The stream adds itself to the filter as an output pin when it is constructed, and the
    // CSource base deletes it with the filter, so the pointer is not kept.
    new GatedStream(this, &hr, type, std::move(frames), gate);
  }
};

TEST_F(EnhancedVideoRendererTest, ASubstreamPinsPicturesAreMixedOverTheReferenceStreams) {
  CComQIPtr<IEVRFilterConfig> config(m_evr);
  ASSERT_TRUE(config);
  // Has to come first: the second pin, and stream 1 at the mixer that belongs to it, exist only
  // from here on.
  ASSERT_EQ(S_OK, config->SetNumberOfStreams(2));
  CComPtr<IPin> substream, none;
  ASSERT_EQ(S_OK, m_evr->FindPin(L"EVR Input1", &substream));
  EXPECT_EQ(VFW_E_NOT_FOUND, m_evr->FindPin(L"EVR Input2", &none));
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(S_OK, m_evr->EnumPins(&pins));
  std::vector<std::wstring> names;
  // The pin is released at the end of each round because Next writes over the pointer and would
  // lose a reference still held there.
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_INFO info{};
    ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    // QueryPinInfo hands out a reference to the filter, which would otherwise keep the renderer
    // alive past TearDown.
    if (info.pFilter) info.pFilter->Release();
    names.push_back(info.achName);
  }
  EXPECT_EQ((std::vector<std::wstring>{L"EVR Input0", L"EVR Input1"}), names);
  CComPtr<IMFVideoMixerControl> control;
  ASSERT_EQ(S_OK, MFGetService(m_evr, MR_VIDEO_MIXER_SERVICE, IID_PPV_ARGS(&control)));
  // The left half of a 64 pixel wide picture, x from 0 to 31: the probe at x = 10 lies inside it
  // and the one at x = 50 outside.
  const MFVideoNormalizedRect left{0.0f, 0.0f, 0.5f, 1.0f};
  ASSERT_EQ(S_OK, control->SetStreamOutputRect(1, &left));

  UsePresenter();
  // A manual-reset event, so one SetEvent lets all three pictures through and the gate stays open.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(gate, nullptr);
  // However the test ends, the reference's source is let go before the graph stops.
  struct Opened {
    HANDLE gate;
    ~Opened() {
      if (gate) SetEvent(gate);
    }
  } opened{gate};
  using qmv::platform::dshow::test::Frame;
  std::vector<Frame> blue;
  for (int i = 0; i < 3; ++i) blue.push_back({Solid32(0xFF0000FF), i * kFrameTime, (i + 1) * kFrameTime});
  m_source = new GatedSource(MixType(MEDIASUBTYPE_RGB32), std::move(blue), gate);
  // A single picture, half transparent red, for the first frame only. The reference goes on for
  // two frames more.
  CComPtr<IBaseFilter> overlay =
      new qmv::platform::dshow::test::PictureSource(MixType(MEDIASUBTYPE_ARGB32), {{Solid32(0x80FF0000), 0, kFrameTime}});
  m_graph = std::make_unique<Graph>();
  m_graph->builder->AddFilter(m_source, L"reference");
  m_graph->builder->AddFilter(overlay, L"overlay");
  m_graph->builder->AddFilter(m_evr, L"EVR");
  ASSERT_EQ(S_OK, m_graph->builder->ConnectDirect(m_graph->Pin(m_source, PINDIR_OUTPUT), Input(), nullptr));
  ASSERT_EQ(S_OK, m_graph->builder->ConnectDirect(m_graph->Pin(overlay, PINDIR_OUTPUT), substream, nullptr));

  // The substream's picture is at the mixer before the reference's first.
  EXPECT_TRUE(SUCCEEDED(m_graph->control->Pause()));
  CComPtr<IMFTransform> mixer;
  ASSERT_EQ(S_OK, MFGetService(m_evr, MR_VIDEO_MIXER_SERVICE, IID_PPV_ARGS(&mixer)));
  DWORD status = MFT_INPUT_STATUS_ACCEPT_DATA;
  // A limit only so that a broken renderer ends the test.
  for (int i = 0; i < 10000 && status; ++i) {
    // The status turns to zero when stream 1 holds a picture and takes no other. Without this wait
    // the reference could be mixed before the overlay arrived and the first picture would be plain
    // blue.
    ASSERT_EQ(S_OK, mixer->GetInputStatus(1, &status));
    if (status) Sleep(10);
  }
  EXPECT_EQ(0u, status);
  SetEvent(gate);
  ASSERT_TRUE(m_presenter->WaitForPictures(1)) << m_presenter->Order();
  const auto shown = m_presenter->Pictures().front().pixels;
  EXPECT_TRUE(Near(MixedAt(shown, 10, 10), 0x80007F)) << std::hex << MixedAt(shown, 10, 10);
  EXPECT_TRUE(Near(MixedAt(shown, 50, 10), 0x0000FF)) << std::hex << MixedAt(shown, 50, 10);

  // Played to the end, the substream's end ending nothing.
  ASSERT_TRUE(m_graph->RunToCompletion());
  m_graph->control->Stop();
  // All three reference pictures were shown, so the end of the overlay after its one picture did
  // not end the run.
  EXPECT_EQ(3u, m_presenter->Pictures().size());
  // The overlay's picture is still mixed over the last frame, long after its own stop time.
  EXPECT_TRUE(Near(MixedAt(m_presenter->Pictures().back().pixels, 10, 10), 0x80007F));
  // The source's thread waits on the gate, so the graph goes before the handle is closed. Clearing
  // opened.gate afterwards keeps its destructor from using a closed handle.
  m_graph.reset();
  SetEvent(gate);
  CloseHandle(gate);
  opened.gate = nullptr;
}

// Sixteen bits before the point and sixteen after, as in DXVA2_Fixed32: 1 becomes 65536, 20
// becomes 1310720 and -100 becomes -6553600.
LONG Fixed(double value) { return LONG(std::lround(value * 65536.0)); }

TEST_F(EnhancedVideoRendererTest, TheMixerAdjustsColoursWithinTheDocumentedRanges) {
  UsePresenter();
  CComPtr<IMFVideoProcessor> processor;
  ASSERT_EQ(S_OK, MFGetService(m_evr, MR_VIDEO_MIXER_SERVICE, IID_PPV_ARGS(&processor)));
  struct Range {
    DWORD property;
    double minimum, maximum, standard;
  };
  const Range ranges[] = {{DXVA2_ProcAmp_Brightness, -100, 100, 0},
                          {DXVA2_ProcAmp_Contrast, 0, 10, 1},
                          {DXVA2_ProcAmp_Hue, -180, 180, 0},
                          {DXVA2_ProcAmp_Saturation, 0, 10, 1}};
  for (const Range& r : ranges) {
    DXVA2_ValueRange range{};
    ASSERT_EQ(S_OK, processor->GetProcAmpRange(r.property, &range)) << r.property;
    EXPECT_EQ(Fixed(r.minimum), range.MinValue.ll) << r.property;
    EXPECT_EQ(Fixed(r.maximum), range.MaxValue.ll) << r.property;
    EXPECT_EQ(Fixed(r.standard), range.DefaultValue.ll) << r.property;
    EXPECT_GT(range.StepSize.ll, 0) << r.property;
  }
  DXVA2_ValueRange range{};
  // The four properties are the bits 1, 2, 4 and 8. The mask 0xF used below asks for all of them,
  // and 0x10 is the first bit that is none.
  EXPECT_EQ(E_INVALIDARG, processor->GetProcAmpRange(0x10, &range));
  DXVA2_ProcAmpValues values{};
  ASSERT_EQ(S_OK, processor->GetProcAmpValues(0xF, &values));
  EXPECT_EQ(Fixed(1), values.Contrast.ll);
  EXPECT_EQ(Fixed(1), values.Saturation.ll);
  EXPECT_EQ(0, values.Brightness.ll);

  // A value out of range is refused, and nothing else given with it is taken.
  DXVA2_ProcAmpValues wrong{};
  // Brightness 101 is one past its range while contrast 2 is allowed. Contrast must still read 1
  // afterwards, so the call checks everything before it stores anything.
  wrong.Brightness.ll = Fixed(101);
  wrong.Contrast.ll = Fixed(2);
  EXPECT_EQ(E_INVALIDARG, processor->SetProcAmpValues(DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Contrast, &wrong));
  ASSERT_EQ(S_OK, processor->GetProcAmpValues(DXVA2_ProcAmp_Contrast, &values));
  EXPECT_EQ(Fixed(1), values.Contrast.ll);
  EXPECT_EQ(E_INVALIDARG, processor->SetProcAmpValues(0x10, &wrong));

  // Modes: bob only, once there is a stream.
  UINT count = 0;
  GUID* modes = nullptr;
  // Asked before anything is connected; the same call succeeds once Build has given the mixer a
  // type.
  EXPECT_EQ(MF_E_TRANSFORM_TYPE_NOT_SET, processor->GetAvailableVideoProcessorModes(&count, &modes));
  GUID other = GUID_NULL;
  EXPECT_EQ(E_INVALIDARG, processor->SetVideoProcessorMode(&other));
  DXVA2_Fixed32 filtering{};
  EXPECT_EQ(E_NOTIMPL, processor->GetFilteringValue(1, &filtering));
  ASSERT_EQ(S_OK, processor->SetBackgroundColor(RGB(1, 2, 3)));
  COLORREF background = 0;
  ASSERT_EQ(S_OK, processor->GetBackgroundColor(&background));
  EXPECT_EQ(RGB(1, 2, 3), background);

  const auto file = TestVideo();
  ASSERT_EQ(S_OK, Build(file));
  ASSERT_EQ(S_OK, processor->GetAvailableVideoProcessorModes(&count, &modes));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(DXVA2_VideoProcBobDevice, modes[0]);
  DXVA2_VideoProcessorCaps caps{};
  ASSERT_EQ(S_OK, processor->GetVideoProcessorCaps(&modes[0], &caps));
  EXPECT_EQ(0xFu, caps.ProcAmpControlCaps);
  EXPECT_EQ(DXVA2_DeinterlaceTech_BOBVerticalStretch, caps.DeinterlaceTechnology);
  // The list of modes was allocated for the caller, and it is needed until its first entry has
  // been used for the caps.
  CoTaskMemFree(modes);

  // No colour and 20 steps brighter: the picture is its luma, raised.
  DXVA2_ProcAmpValues grey{};
  // The mask in the call names brightness and saturation only, so the contrast of zero in this
  // structure must not be taken.
  grey.Brightness.ll = Fixed(20);
  grey.Saturation.ll = 0;
  ASSERT_EQ(S_OK, processor->SetProcAmpValues(DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Saturation, &grey));
  const Shown shown = ShowFrame(25);
  // Taken as planar YUV this time, because the expected grey is worked out from the luma plane,
  // the first 76800 bytes of each 115200 byte frame.
  const auto yuv = Capture("ffmpeg -nostdin -loglevel error -i " + Quote(file) + " -f rawvideo -pix_fmt yuv420p -");
  const std::size_t yuvBytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(yuv.size(), yuvBytes * kFrames);
  ASSERT_EQ(shown.pixels.size(), std::size_t(kWidth * kHeight * 4));
  std::vector<std::uint8_t> expected(shown.pixels.size());
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const double luma = yuv[25 * yuvBytes + std::size_t(i)];
    // Brightness is added in studio range and the sum then stretched from 16..235 to 0..255. Luma
    // 126 gives (126 + 20 - 16) * 255 / 219 + 0.5 = 151.9, stored as 151. Luma 235 would come to
    // 278, so the clamp has to come before the conversion to a byte.
    const auto level = std::uint8_t(std::clamp((luma + 20 - 16) * 255.0 / 219.0 + 0.5, 0.0, 255.0));
    // Blue, green and red get the same level; the fourth byte stays zero as in BGR0.
    std::fill_n(expected.begin() + 4 * i, 3, level);
  }
  EXPECT_GE(Psnr(shown.pixels.data(), expected.data(), expected.size()), 40);
  m_graph->control->Stop();
}

// The next event of `code` the graph hands out (false at the time limit,
// which only ends a broken test).
bool NextEvent(IMediaEventEx* events, LONG code, LONG_PTR* param1) {
  // At most a thousand waits of 100 ms. Events with another code are taken off the queue and
  // dropped, so a test has to wait for its events in the order they come.
  for (int i = 0; i < 1000; ++i) {
    LONG got = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&got, &p1, &p2, 100) != S_OK) continue;
    // Every event taken has to have its parameters freed, also the ones passed over. The value of
    // p1 may still be used after that, because the callers ask for EC_STEP_COMPLETE, whose
    // parameter is a plain flag.
    events->FreeEventParams(got, p1, p2);
    if (got == code) {
      *param1 = p1;
      return true;
    }
  }
  return false;
}

TEST_F(EnhancedVideoRendererTest, FrameSteppingShowsTheFramesAskedForAndPauses) {
  ASSERT_NO_FATAL_FAILURE(PlayTestVideo());
  const auto& reference = m_reference;
  const std::size_t frameBytes = kFrameBytes;
  // Leaves the graph paused with frame 25 shown at time 0, the point the step counts from.
  ShowFrame(25);
  CComQIPtr<IVideoFrameStep> step(m_graph->builder);
  ASSERT_TRUE(step);
  EXPECT_EQ(S_OK, step->CanStep(FALSE, nullptr));
  EXPECT_EQ(S_OK, step->CanStep(TRUE, m_evr));
  EXPECT_EQ(E_INVALIDARG, step->Step(0, nullptr));

  // Two frames on from the one shown, then paused there.
  const std::size_t before = m_presenter->Pictures().size();
  ASSERT_EQ(S_OK, step->Step(2, nullptr));
  LONG_PTR cancelled = -1;
  ASSERT_TRUE(NextEvent(m_graph->events, EC_STEP_COMPLETE, &cancelled));
  EXPECT_EQ(FALSE, cancelled);
  OAFilterState state = 0;
  ASSERT_EQ(S_OK, m_graph->control->GetState(100000, &state));
  EXPECT_EQ(State_Paused, state);
  EXPECT_EQ(std::vector<DWORD>{2}, m_presenter->Steps());
  const auto pictures = m_presenter->Pictures();
  // Exactly two more pictures. A third would mean that the presenter did not hold after the step's
  // last frame.
  ASSERT_EQ(before + 2, pictures.size());
  // Frame 25 was at time 0, so the second frame after it stands at 800000, and the picture to
  // compare with is frame 25 + 2 = 27.
  EXPECT_EQ(2 * kFrameTime, pictures.back().time);
  EXPECT_GE(Psnr(pictures.back().pixels.data(), reference.data() + 27 * frameBytes, frameBytes), 40);

  // A step cancelled: the graph goes on as it was. Twenty frames (most of
  // what is left of the film) take 800 ms to play, so the cancel comes first
  // even on a loaded machine; five took only 200 ms.
  ASSERT_EQ(S_OK, step->Step(20, nullptr));
  ASSERT_EQ(S_OK, step->CancelStep());
  ASSERT_TRUE(NextEvent(m_graph->events, EC_STEP_COMPLETE, &cancelled));
  EXPECT_EQ(TRUE, cancelled);
  ASSERT_EQ(S_OK, m_graph->control->GetState(100000, &state));
  // A step runs the graph to show its frames. Completed, it ends in a pause; cancelled, it leaves
  // the graph running.
  EXPECT_EQ(State_Running, state);
  m_graph->control->Stop();

  // A graph without a renderer that steps.
  Graph empty;
  CComQIPtr<IVideoFrameStep> none(empty.builder);
  ASSERT_TRUE(none);
  EXPECT_EQ(S_FALSE, none->CanStep(FALSE, nullptr));
  EXPECT_EQ(VFW_E_FRAME_STEP_UNSUPPORTED, none->Step(1, nullptr));
}

HWND VideoWindow(int width, int height) {
  // A static, so the class is registered once for the whole process; registering the same name
  // again would fail.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvEvrVideoWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  // A popup window has no frame or caption, so its client area is exactly the size asked for.
  return CreateWindowExW(0, L"QmvEvrVideoWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// The window's client pixels as BGR0 bytes, top-down.
std::vector<std::uint8_t> WindowBytes(HWND window) {
  // Stays empty when the window cannot be captured. WindowShows compares the size first, so Psnr
  // never reads past such a result.
  std::vector<std::uint8_t> out;
  auto surface = qmv::platform::user::CaptureWindow(window, true);
  if (!surface) return out;
  for (int y = 0; y < surface->Height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(surface->Row(y));
    out.insert(out.end(), row, row + surface->Width() * 4);
  }
  return out;
}

// Waits until the window shows `frame` (the presenter paints on its own
// thread); false at the time limit, which only ends a broken test.
bool WindowShows(HWND window, const std::uint8_t* frame) {
  // Looks again every 5 ms, for ten seconds at the least, because the picture may reach the window
  // some time after the graph reports its state.
  for (int i = 0; i < 2000; ++i) {
    const auto pixels = WindowBytes(window);
    if (pixels.size() == kFrameBytes && Psnr(pixels.data(), frame, kFrameBytes) >= 40) return true;
    Sleep(5);
  }
  return false;
}

TEST_F(EnhancedVideoRendererTest, ItsOwnPresenterShowsTheVideoInTheApplicationsWindow) {
  HWND window = VideoWindow(kWidth, kHeight);
  ASSERT_NE(window, nullptr);
  m_file = TestVideo();
  m_reference = FfmpegFrames(m_file);
  ASSERT_EQ(m_reference.size(), kFrameBytes * kFrames);
  // No presenter given: the renderer's own answers for the display control,
  // as a player asks for it before connecting, and takes the connection.
  CComPtr<IMFVideoDisplayControl> display;
  ASSERT_EQ(S_OK, MFGetService(m_evr, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&display)));
  // A value that is no window. The refusal must not keep the real window from being set next.
  EXPECT_EQ(E_INVALIDARG, display->SetVideoWindow(reinterpret_cast<HWND>(0x1234)));
  ASSERT_EQ(S_OK, display->SetVideoWindow(window));
  ASSERT_EQ(S_OK, Build(m_file));
  HWND got = nullptr;
  EXPECT_EQ(S_OK, display->GetVideoWindow(&got));
  EXPECT_EQ(window, got);
  SIZE native{}, aspect{};
  ASSERT_EQ(S_OK, display->GetNativeVideoSize(&native, &aspect));
  EXPECT_EQ(kWidth, native.cx);
  EXPECT_EQ(kHeight, native.cy);
  DWORD mode = 0;
  EXPECT_EQ(S_OK, display->GetAspectRatioMode(&mode));
  EXPECT_EQ(DWORD(MFVideoARMode_PreservePicture), mode);

  // Paused on a frame: it is in the window.
  REFERENCE_TIME at = 25 * kFrameTime;
  ASSERT_EQ(S_OK,
            m_graph->seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(SUCCEEDED(m_graph->control->Pause()));
  OAFilterState state = 0;
  ASSERT_EQ(S_OK, m_graph->control->GetState(100000, &state));
  const std::uint8_t* frame25 = m_reference.data() + 25 * kFrameBytes;
  EXPECT_TRUE(WindowShows(window, frame25));

  // The current image: the picture at its own size, bottom-up.
  BITMAPINFOHEADER header{};
  // The caller has to fill in the size before the call; with zero there the same call is refused
  // further down.
  header.biSize = sizeof header;
  BYTE* dib = nullptr;
  DWORD bytes = 0;
  LONGLONG time = -1;
  ASSERT_EQ(S_OK, display->GetCurrentImage(&header, &dib, &bytes, &time));
  EXPECT_EQ(kWidth, header.biWidth);
  EXPECT_EQ(kHeight, header.biHeight);
  EXPECT_EQ(32, header.biBitCount);
  ASSERT_EQ(kFrameBytes, std::size_t(bytes));
  std::vector<std::uint8_t> image(kFrameBytes);
  // Row 0 of the image comes from row 239 of the bitmap, which turns the bottom-up picture into
  // the top-down order of the reference.
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(&image[std::size_t(y) * kWidth * 4], dib + std::size_t(kHeight - 1 - y) * kWidth * 4, kWidth * 4);
  CoTaskMemFree(dib);
  EXPECT_GE(Psnr(image.data(), frame25, kFrameBytes), 40);
  // Counted from the start of the segment, which began at frame 25.
  EXPECT_EQ(0, time);
  header.biSize = 0;
  EXPECT_EQ(E_INVALIDARG, display->GetCurrentImage(&header, &dib, &bytes, nullptr));

  // A window twice as wide: the picture keeps its shape in the middle, the
  // border colour beside it; stretched, it fills the window.
  ASSERT_EQ(S_OK, display->SetBorderColor(RGB(0, 255, 0)));
  // The client area is now 640x240. A 320 pixel wide picture that keeps its shape lies from x =
  // 160 to 479, so x = 20 and x = 620 fall on the border and x = 320 on the picture.
  SetWindowPos(window, nullptr, 0, 0, 2 * kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_EQ(S_OK, display->RepaintVideo());
  if (const char* dir = std::getenv("QMV_PNG_DIR"))  // to be looked at
    if (auto picture = qmv::platform::user::CaptureWindow(window, true))
      qmv::platform::gdi::SaveSurfacePng(*picture, (std::filesystem::path(dir) / "evr-letterboxed.png").string());
  auto pixels = WindowBytes(window);
  ASSERT_EQ(pixels.size(), kFrameBytes * 2);
  // Captures pixels by reference, so after the next WindowBytes the same lambda reads the new
  // capture. It counts on rows of 640 pixels.
  auto at2 = [&](int x, int y) {
    std::uint32_t p = 0;
    std::memcpy(&p, pixels.data() + std::size_t(y * 2 * kWidth + x) * 4, 4);
    return p & 0xFFFFFFu;
  };
  EXPECT_TRUE(IsNear(at2(20, 120), 0x00FF00)) << std::hex << at2(20, 120);
  EXPECT_TRUE(IsNear(at2(2 * kWidth - 20, 120), 0x00FF00));
  EXPECT_FALSE(IsNear(at2(kWidth, 120), 0x00FF00));
  ASSERT_EQ(S_OK, display->SetAspectRatioMode(MFVideoARMode_None));
  pixels = WindowBytes(window);
  EXPECT_FALSE(IsNear(at2(20, 120), 0x00FF00));
  EXPECT_EQ(E_NOTIMPL, display->SetAspectRatioMode(MFVideoARMode_PreservePixel));
  EXPECT_EQ(E_INVALIDARG, display->SetAspectRatioMode(0x100));

  // The left half of the picture into the window's left half.
  const MFVideoNormalizedRect half{0.0f, 0.0f, 0.5f, 1.0f};
  RECT left{0, 0, kWidth, kHeight};
  ASSERT_EQ(S_OK, display->SetVideoPosition(&half, &left));
  MFVideoNormalizedRect source{};
  RECT destination{};
  ASSERT_EQ(S_OK, display->GetVideoPosition(&source, &destination));
  // Both halves of the call are read back: the part of the picture as fractions, the place in the
  // window in pixels.
  EXPECT_EQ(0.5f, source.right);
  EXPECT_EQ(kWidth, destination.right);
  const MFVideoNormalizedRect outside{0.0f, 0.0f, 1.5f, 1.0f};
  EXPECT_EQ(E_INVALIDARG, display->SetVideoPosition(&outside, nullptr));
  EXPECT_EQ(E_POINTER, display->SetVideoPosition(nullptr, nullptr));
  EXPECT_EQ(E_NOTIMPL, display->SetFullscreen(TRUE));

  // Played to the end: the presenter ends the run.
  SetWindowPos(window, nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
  const MFVideoNormalizedRect whole{0.0f, 0.0f, 1.0f, 1.0f};
  RECT all{0, 0, kWidth, kHeight};
  ASSERT_EQ(S_OK, display->SetVideoPosition(&whole, &all));
  ASSERT_TRUE(m_graph->RunToCompletion(100000));
  // The last frame, number 49, stays in the window after the run has ended.
  EXPECT_TRUE(WindowShows(window, m_reference.data() + (kFrames - 1) * kFrameBytes));
  m_graph->control->Stop();
  // The graph, the display control and the renderer are let go before the window they draw into is
  // destroyed.
  m_graph.reset();
  display.Release();
  m_evr.Release();
  DestroyWindow(window);
}

// An output pin that only answers for its direction: the renderer's pin asks
// while it holds its filter's lock, and the test starts a state change then.
class AskedConnector final : public qmv::platform::ComObject<IPin> {
 public:
  explicit AskedConnector(std::function<void()> whileAsked) : m_whileAsked(std::move(whileAsked)) {}
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
    *dir = PINDIR_OUTPUT;
    // Runs on the connecting thread in the middle of ReceiveConnection, so whatever the callback
    // waits for is waited for with the renderer's lock held.
    m_whileAsked();
    return S_OK;
  }
  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
  STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return E_NOTIMPL; }
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

 private:
  std::function<void()> m_whileAsked;
};

CMediaType Rgb32Type() {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB32);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // The new format block has no defined contents. Zeroing it makes the source and target
  // rectangles empty and leaves the fields not set below at zero.
  std::memset(vih, 0, sizeof *vih);
  vih->AvgTimePerFrame = kFrameTime;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = kWidth;
  vih->bmiHeader.biHeight = kHeight;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 32;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = DWORD(kFrameBytes);
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  return mt;
}

// Waits a bounded time for a flag another thread raises.
bool Raised(const std::atomic<bool>& flag, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  // Yields instead of sleeping, so that the waiting thread goes on as soon as possible after the
  // flag is raised and the race stays tight.
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// A connection made on one thread (the pin holds its filter's lock and,
// with no presenter yet, makes the renderer's own) while the filter is
// paused and stopped on another: the two must never wait on each other.
TEST_F(EnhancedVideoRendererTest, AConnectionAndAStateChangeOnTwoThreadsNeverWaitOnEachOther) {
  const CMediaType type = Rgb32Type();
  // How the two threads meet varies with the scheduler, so one round would prove little; each
  // round has a new renderer with no presenter yet.
  for (int round = 0; round < 30; ++round) {
    CComPtr<IBaseFilter> evr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&evr)));
    IPin* pin = nullptr;
    ASSERT_EQ(S_OK, evr->FindPin(L"EVR Input0", &pin));
    // Shared with the threads, which a deadlock leaves behind.
    struct Race {
      // The two flags form a handshake: the connecting thread raises asked from inside the
      // connection, and the other one answers with changing just before it pauses the filter.
      std::atomic<bool> asked{false}, changing{false};
      std::mutex lock;
      std::condition_variable done;
      int finished = 0;
      HRESULT connected = E_FAIL;
      bool raced = false;
    };
    // Each lambda holds a share of this state, so threads that are left behind after a deadlock
    // still find it when the test function has returned.
    auto race = std::make_shared<Race>();
    auto* connector = new AskedConnector([race] {
      race->asked = true;
      // The state change is under way before the connection goes on.
      if (Raised(race->changing, std::chrono::seconds(2)))
        for (int i = 0; i < 2000; ++i) std::this_thread::yield();
    });
    auto finish = [race] {
      std::lock_guard guard(race->lock);
      ++race->finished;
      race->done.notify_all();
    };
    std::thread connecting([race, pin, connector, type, finish] {
      race->connected = pin->ReceiveConnection(connector, &type);
      finish();
    });
    // Takes the plain pointer without a reference. The renderer stays alive because the test
    // either joins the thread first or, on a deadlock, gives up its own reference without
    // releasing it.
    std::thread changing([race, evr = evr.p, finish] {
      if (Raised(race->asked, std::chrono::seconds(10))) {
        race->changing = true;
        race->raced = true;
        evr->Pause();
        evr->Stop();
      }
      finish();
    });
    bool ended = false;
    {
      std::unique_lock guard(race->lock);
      // Well beyond the 10 and 2 second limits inside the threads, so a handshake that merely ran
      // out of time is not taken for a deadlock.
      ended = race->done.wait_for(guard, std::chrono::seconds(60), [&] { return race->finished == 2; });
    }
    if (!ended) {
      // The threads wait on each other for ever: leave them and what they hold.
      connecting.detach();
      changing.detach();
      // Detaching leaks the renderer on purpose. Its lock is held for good, and a thread that is
      // still running uses it.
      evr.Detach();
      FAIL() << "the connection and the state change wait on each other (round " << round << ")";
    }
    connecting.join();
    changing.join();
    // If the pin never asked for the direction, the state change never ran and the round has shown
    // nothing, so that counts as a failure too.
    EXPECT_TRUE(race->raced) << "round " << round;
    EXPECT_EQ(S_OK, race->connected) << "round " << round;
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, evr->GetState(0, &state));
    // The connection has to succeed although a pause and a stop came in the middle of it, and the
    // stop must be the state that lasts.
    EXPECT_EQ(State_Stopped, state);
    EXPECT_EQ(S_OK, pin->Disconnect());
    pin->Release();
    connector->Release();
  }
}

TEST_F(EnhancedVideoRendererTest, TheMapperListsItUnderItsOwnName) {
  EXPECT_TRUE(qmv::platform::dshow::test::MapperListsVideoFilter(CLSID_EnhancedVideoRenderer));
}

}  // namespace
