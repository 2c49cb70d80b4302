// The Video Mixing Renderer 9 in renderless mode, driven by an
// allocator-presenter of the test's own: an H.264 file made by ffmpeg
// plays through LAV Video into it, and the surfaces handed to PresentImage
// hold ffmpeg's decode of the same frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/tests/RendererTestSupport.h"
#include "platform/dshow/pininterposition.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/dshow/vmr9.h"
#include "platform/gdi/wingdi.h"
#include "platform/lav/lavfilters.h"
#include "platform/lav/tests/LavTestMedia.h"
#include "platform/testing/PumpUntil.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace {

using qmv::lav::test::Capture;
using qmv::lav::test::FfmpegFrames;
using qmv::lav::test::Graph;
using qmv::lav::test::Psnr;
using qmv::lav::test::Quote;
using qmv::platform::dshow::test::BitmapDc;

// Drives the renderer from outside through COM and compares what it delivers with ffmpeg's own
// decode of the same generated clip. The fixture makes a window, a Direct3D device and the
// renderer; MakeRenderless then ties in the test presenter, and Build connects source, decoder and
// renderer. That order matters, because surfaces are negotiated while the pins connect. Pictures
// arrive in PresentImage, are copied into a list under the presenter's lock, and the test thread
// waits for that list or copies it. Other tests read the configuration interfaces directly or
// capture the pixels of a window the renderer draws into.
constexpr int kWidth = 320, kHeight = 240, kFrames = 50;
// Reference time counts units of 100 ns, so 400000 is 40 ms. Frame i covers i * 400000 up to (i +
// 1) * 400000: frame 3 runs from 1200000 to 1600000.
constexpr REFERENCE_TIME kFrameTime = 400000;  // 25 frames a second
const D3DFORMAT kNV12 = static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2'));

// Two seconds at 25 frames a second give the 50 frames of kFrames, and the size matches kWidth and
// kHeight, so all of these must change together. B-frames are allowed, so decode order can differ
// from display order, and comparing by index also covers the reordering. The -g 25 option keeps
// key frames at most one second apart.
std::filesystem::path TestVideo() {
  return qmv::lav::test::Make("vmr9.mkv",
                              "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -preset ultrafast "
                              "-g 25 -bf 2 -pix_fmt yuv420p");
}

// One call of PresentImage, held by value. The pixels are a copy, so they stay valid after the
// renderer reuses or frees the surface. They are empty when the surface could not be read back,
// which the tests catch by checking the size.
struct Presented {
  REFERENCE_TIME start = 0, end = 0;
  DWORD flags = 0;
  std::vector<std::uint8_t> pixels;  // tight rows of the surface's format
};

// The window class can be registered only once in a process, so a function-local static does it on
// the first call and later calls reuse the result. The caller owns the window and destroys it.
HWND HeadlessWindow(int width = 64, int height = 64) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvVmr9Test";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"QmvVmr9Test", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

// An allocator-presenter as an application writes one: it names its device,
// has the renderer make the surfaces and keeps a copy of every picture it is
// asked to show.
class TestPresenter final : public qmv::platform::ComObject<IVMRSurfaceAllocator9, IVMRImagePresenter9> {
 public:
  // `textures`: render targets are asked for as textures, as a presenter
  // that draws them itself asks (they cannot be locked).
  TestPresenter(IDirect3DDevice9Ex* device, bool acceptYuv, bool textures = false)
      : m_device(device), m_acceptYuv(acceptYuv), m_textures(textures) {
    // The presenter holds its own reference to the device, since it reads surfaces back through
    // it. The destructor gives it up after the surfaces are released.
    m_device->AddRef();
  }
  ~TestPresenter() override {
    Forget();
    m_device->Release();
  }

  // The renderer proposes a format and the answer decides what it tries next. A YUV proposal is
  // failed here when the test wants RGB, and the renderer is then expected to come back with an
  // RGB format. m_format is written only on success, so Format() tells the format settled on,
  // while m_asked also keeps the refused ones.
  STDMETHODIMP InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* count) override {
    std::lock_guard guard(m_lock);
    EXPECT_EQ(userId, kUserId);
    m_asked.push_back(info->Format);
    // Anything other than the two 32-bit RGB formats counts as YUV here.
    const bool yuv = info->Format != D3DFMT_X8R8G8B8 && info->Format != D3DFMT_A8R8G8B8;
    if (yuv && !m_acceptYuv) return E_FAIL;
    if (!m_notify) return E_FAIL;
    // Only render target requests get the texture flag; offscreen surfaces are left as asked. Such
    // surfaces cannot be locked, so the renderer has to fill them through the device.
    if (m_textures && (info->dwFlags & VMR9AllocFlag_3DRenderTarget)) info->dwFlags |= VMR9AllocFlag_TextureSurface;
    // A renewed negotiation replaces the earlier surfaces, so their references are dropped before
    // the vector is overwritten; otherwise they would leak.
    Free();
    // The helper writes into this array, so it must have *count entries before the call. The count
    // is in and out: the vector is cut or grown afterwards to what was really made, and GetSurface
    // takes its size as the limit for indexes.
    m_surfaces.assign(*count, nullptr);
    HRESULT hr = m_notify->AllocateSurfaceHelper(info, count, m_surfaces.data());
    if (FAILED(hr)) return hr;
    m_surfaces.resize(*count);
    m_format = info->Format;
    m_size = {LONG(info->dwWidth), LONG(info->dwHeight)};
    return S_OK;
  }
  // Drops the surfaces but keeps m_format and the recorded pictures, so a test can still ask for
  // them after the renderer has let the device go.
  STDMETHODIMP TerminateDevice(DWORD_PTR) override {
    std::lock_guard guard(m_lock);
    ++m_terminated;
    Free();
    return S_OK;
  }
  // The reference added here belongs to the caller, while the one in m_surfaces stays with the
  // presenter. An index at or past the number of surfaces made gives E_FAIL.
  STDMETHODIMP GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface) override {
    std::lock_guard guard(m_lock);
    if (!surface) return E_POINTER;
    if (index >= m_surfaces.size()) return E_FAIL;
    *surface = m_surfaces[index];
    (*surface)->AddRef();
    return S_OK;
  }
  // Takes a reference to the renderer's notify interface and at once hands it the device, which
  // the renderer needs before AllocateSurfaceHelper can work. Passing null only drops the earlier
  // reference and answers S_OK.
  STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override {
    std::lock_guard guard(m_lock);
    if (m_notify) m_notify->Release();
    m_notify = notify;
    if (m_notify) m_notify->AddRef();
    return m_notify ? m_notify->SetD3DDevice(m_device, nullptr) : S_OK;
  }
  STDMETHODIMP StartPresenting(DWORD_PTR) override {
    std::lock_guard guard(m_lock);
    m_order.push_back('S');
    return S_OK;
  }
  STDMETHODIMP StopPresenting(DWORD_PTR) override {
    std::lock_guard guard(m_lock);
    m_order.push_back('E');
    return S_OK;
  }
  // The surface is read before m_lock is taken, so the slow copy from the device does not hold up
  // a test thread that asks for the list. Only the append happens under the lock, and the
  // notification wakes WaitForPictures to count again.
  STDMETHODIMP PresentImage(DWORD_PTR, VMR9PresentationInfo* info) override {
    if (!info || !info->lpSurf) return E_POINTER;
    Presented p{info->rtStart, info->rtEnd, info->dwFlags, Read(info->lpSurf)};
    std::lock_guard guard(m_lock);
    m_order.push_back('P');
    m_presented.push_back(std::move(p));
    m_changed.notify_all();
    return S_OK;
  }

  // The id given to AdviseSurfaceAllocator; InitializeDevice checks that the renderer passes the
  // same value back.
  static constexpr DWORD_PTR kUserId = 0x6ABE51;

  // Renderer and presenter hold references to each other, and dropping m_notify breaks that
  // circle. A second call finds nothing left and does no harm, which matters because TearDown
  // calls it and the destructor calls it again. Afterwards InitializeDevice fails for want of
  // m_notify.
  void Forget() {
    std::lock_guard guard(m_lock);
    Free();
    if (m_notify) m_notify->Release();
    m_notify = nullptr;
  }
  // Returns a copy, because PresentImage can append from another thread and a reference into the
  // vector could dangle once it grows. With 50 RGB pictures that is about 15 MB, so the tests take
  // it once and keep it.
  std::vector<Presented> Pictures() {
    std::lock_guard guard(m_lock);
    return m_presented;
  }
  void ClearPictures() {
    std::lock_guard guard(m_lock);
    m_presented.clear();
  }
  // Counts the pictures since the last ClearPictures, not since the call: with one already there,
  // WaitForPictures(1) returns at once. To wait for a new picture, ask for the present count plus
  // one. False means the time ran out.
  bool WaitForPictures(std::size_t n) {
    std::unique_lock guard(m_lock);
    // A limit only so that a broken renderer ends the test.
    return m_changed.wait_for(guard, std::chrono::seconds(100), [&] { return m_presented.size() >= n; });
  }
  D3DFORMAT Format() {
    std::lock_guard guard(m_lock);
    return m_format;
  }
  std::vector<D3DFORMAT> Asked() {
    std::lock_guard guard(m_lock);
    return m_asked;
  }
  std::string Order() {
    std::lock_guard guard(m_lock);
    return m_order;
  }
  int Terminated() {
    std::lock_guard guard(m_lock);
    return m_terminated;
  }

 private:
  // Expects m_lock to be held by the caller. The mutex is not recursive, so locking here would
  // hang InitializeDevice, TerminateDevice and Forget. Null entries are skipped because a failed
  // allocation can leave the array with no surfaces in it.
  void Free() {
    for (auto* s : m_surfaces)
      if (s) s->Release();
    m_surfaces.clear();
  }
  // Gives the picture without row padding, so that it can be compared byte for byte with ffmpeg's
  // raw output. NV12 is locked directly; other formats are taken to have four bytes a pixel and go
  // through a copy in system memory. An empty result means a call failed.
  std::vector<std::uint8_t> Read(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    std::vector<std::uint8_t> out;
    if (desc.Format == kNV12) {
      D3DLOCKED_RECT locked{};
      if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return out;
      const auto* bits = static_cast<const std::uint8_t*>(locked.pBits);
      // NV12 has the full-height luma rows followed by half as many rows of interleaved chroma,
      // each as wide as the picture in bytes. For 320x240 that is 360 rows of 320 bytes, 115200 in
      // all. Pitch may be larger than the width, so rows are stepped by Pitch but only Width bytes
      // are taken.
      for (UINT row = 0; row < desc.Height * 3 / 2; ++row)
        out.insert(out.end(), bits + row * locked.Pitch, bits + row * locked.Pitch + desc.Width);
      surface->UnlockRect();
      return out;
    }
    // GetRenderTargetData needs a system memory surface of the same size and format as the target,
    // hence the description is reused. This also reads render targets that are texture levels,
    // which cannot be locked themselves.
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                     nullptr)))
      return out;
    if (SUCCEEDED(m_device->GetRenderTargetData(surface, copy))) {
      D3DLOCKED_RECT locked{};
      if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        const auto* bits = static_cast<const std::uint8_t*>(locked.pBits);
        for (UINT row = 0; row < desc.Height; ++row)
          out.insert(out.end(), bits + row * locked.Pitch, bits + row * locked.Pitch + desc.Width * 4);
        copy->UnlockRect();
      }
    }
    copy->Release();
    return out;
  }

  // Guards the members that change after construction, as the renderer may call from its own
  // threads while the test thread reads. The device pointer and the two flags are set in the
  // constructor and read without it.
  std::mutex m_lock;
  std::condition_variable m_changed;
  IDirect3DDevice9Ex* m_device;
  bool m_acceptYuv;
  bool m_textures;
  IVMRSurfaceAllocatorNotify9* m_notify = nullptr;
  // Each non-null entry is a reference owned here, received from AllocateSurfaceHelper and given
  // back by Free.
  std::vector<IDirect3DSurface9*> m_surfaces;
  D3DFORMAT m_format = D3DFMT_UNKNOWN;
  SIZE m_size{};
  std::vector<Presented> m_presented;
  std::vector<D3DFORMAT> m_asked;
  // One letter for each event: S for a start, P for a picture, E for a stop. A clean run with
  // three pictures would read SPPPE.
  std::string m_order;
  int m_terminated = 0;
};

// Records the segments the renderer's pin is given.
class SegmentRecorder final : public qmv::platform::ComObject<IRendererPinInterposer> {
 public:
  // Fails only a connection whose subtype is *m_refuse; with m_refuse null every type passes. The
  // refusal is for one proposed type, so the decoder can go on and offer another.
  STDMETHODIMP OnReceiveConnection(IPin*, IPin*, const AM_MEDIA_TYPE* pmt) override {
    return m_refuse && pmt && pmt->subtype == *m_refuse ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
  }
  STDMETHODIMP OnNewSegment(IPin*, REFERENCE_TIME start, REFERENCE_TIME, double rate) override {
    std::lock_guard guard(m_lock);
    m_starts.push_back(start);
    m_rates.push_back(rate);
    return S_OK;
  }
  // Counts the samples that reach the pin. The counter is atomic because the samples come on a
  // streaming thread while the test reads it from its own.
  STDMETHODIMP OnReceive(IPin*, IMediaSample*) override {
    ++m_samples;
    return S_OK;
  }
  std::vector<REFERENCE_TIME> Starts() {
    std::lock_guard guard(m_lock);
    return m_starts;
  }
  // Borrowed, so it must point at a GUID that outlives the interposer, such as a MEDIASUBTYPE
  // constant. It is read without the lock and has to be set before the pins connect.
  const GUID* m_refuse = nullptr;
  std::atomic<int> m_samples{0};

 private:
  std::mutex m_lock;
  std::vector<REFERENCE_TIME> m_starts;
  std::vector<double> m_rates;
};

class VideoMixingRenderer9Test : public ::testing::Test {
 protected:
  // When an assertion here fails, the test body is skipped but TearDown still runs, which is why
  // the raw pointers there are tested for null.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(qmv::lav::test::RegisterLibrary("LAVVideo.ax"));
    m_window = HeadlessWindow();
    ASSERT_NE(m_window, nullptr);
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &m_d3d), D3D_OK);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = m_window;
    // The device is used by the test thread and, in PresentImage, by whichever thread the renderer
    // calls on, so it is created with D3DCREATE_MULTITHREADED. The tests never show its own back
    // buffer; it serves to make and read surfaces.
    ASSERT_EQ(m_d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &parameters, nullptr,
                                    &m_device),
              D3D_OK);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_vmr)));
  }
  // The order undoes the references from the outside in. Forget comes first, while m_vmr still
  // holds the renderer, so the release it makes under the presenter's lock is not the renderer's
  // last. The graph and the renderer go next, then the test's reference to the presenter, and the
  // device and the window last, because the others use them.
  void TearDown() override {
    if (m_presenter) m_presenter->Forget();  // the presenter holds the renderer
    m_graph.reset();
    m_vmr.Release();
    if (m_presenter) m_presenter->Release();
    if (m_device) m_device->Release();
    if (m_d3d) m_d3d->Release();
    if (m_window) DestroyWindow(m_window);
  }

  // Renderless with the test's presenter, as an application sets it up.
  void MakeRenderless(bool acceptYuv, bool textures = false) {
    CComQIPtr<IVMRFilterConfig9> config(m_vmr);
    ASSERT_TRUE(config);
    ASSERT_EQ(S_OK, config->SetRenderingMode(VMR9Mode_Renderless));
    CComQIPtr<IVMRSurfaceAllocatorNotify9> notify(m_vmr);
    ASSERT_TRUE(notify);
    m_presenter = new TestPresenter(m_device, acceptYuv, textures);
    ASSERT_EQ(S_OK, notify->AdviseSurfaceAllocator(TestPresenter::kUserId, m_presenter));
    ASSERT_EQ(S_OK, m_presenter->AdviseNotify(notify));
  }

  // File -> LAV Video (-> the Color Space Converter, whose RGB the decoder
  // gives it) -> the renderer.
  void Build(const std::filesystem::path& file, bool throughConverter = false) {
    // Connects from the source downwards, so the decoder knows its input before it has to offer
    // output types. The renderer's pin can be prepared beforehand through Input(), as the
    // interposer tests do, because m_vmr exists from SetUp on.
    m_graph = std::make_unique<Graph>();
    m_source = qmv::lav::test::LoadedSource(file);
    ASSERT_TRUE(m_source);
    m_decoder = qmv::lav::test::CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
    ASSERT_TRUE(m_decoder);
    ASSERT_EQ(S_OK, m_graph->builder->AddFilter(m_source, L"source"));
    ASSERT_EQ(S_OK, m_graph->builder->AddFilter(m_decoder, L"decoder"));
    ASSERT_EQ(S_OK, m_graph->builder->AddFilter(m_vmr, L"VMR-9"));
    ASSERT_EQ(S_OK, m_graph->builder->ConnectDirect(m_graph->PinNamed(m_source, L"Video"),
                                                    m_graph->Pin(m_decoder, PINDIR_INPUT), nullptr));
    if (!throughConverter) {
      ASSERT_EQ(S_OK, m_graph->builder->Connect(m_graph->Pin(m_decoder, PINDIR_OUTPUT), Input()));
      return;
    }
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Colour, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_converter)));
    ASSERT_EQ(S_OK, m_graph->builder->AddFilter(m_converter, L"converter"));
    // ConnectDirect keeps the graph from choosing filters by itself, so the converter is sure to
    // sit between decoder and renderer and the renderer receives RGB.
    ASSERT_EQ(S_OK, m_graph->builder->ConnectDirect(m_graph->Pin(m_decoder, PINDIR_OUTPUT),
                                                    m_graph->Pin(m_converter, PINDIR_INPUT), nullptr));
    ASSERT_EQ(S_OK, m_graph->builder->ConnectDirect(m_graph->Pin(m_converter, PINDIR_OUTPUT), Input(), nullptr));
  }

  // The renderer keeps its pin alive.
  IPin* Input() {
    IPin* pin = nullptr;
    if (FAILED(m_vmr->FindPin(L"VMR Input0", &pin)) || !pin) return nullptr;
    pin->Release();
    return pin;
  }

  HWND m_window = nullptr;
  IDirect3D9Ex* m_d3d = nullptr;
  IDirect3DDevice9Ex* m_device = nullptr;
  CComPtr<IBaseFilter> m_vmr, m_source, m_decoder, m_converter;
  // Owns the reference that came with new. It stays null in tests that do not call MakeRenderless.
  TestPresenter* m_presenter = nullptr;
  std::unique_ptr<Graph> m_graph;
};

// One row of the surface test: what the presenter accepts, and the format and quality that must
// come of it. ffmpegFormat has to have the same byte layout as the expected surface, or the
// comparison would be of unlike bytes.
struct SurfaceCase {
  const char* name;
  bool acceptYuv;
  D3DFORMAT expected;
  const char* ffmpegFormat;
  double minimumPsnr;     // YUV surfaces hold the decoder's bytes; RGB ones a conversion
  bool rgbInput = false;  // RGB pictures from the Color Space Converter into texture render targets
};

class VideoMixingRenderer9Surfaces : public VideoMixingRenderer9Test,
                                     public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(VideoMixingRenderer9Surfaces, EveryFrameReachesThePresenterAsFfmpegDecodesIt) {
  const SurfaceCase& c = GetParam();
  MakeRenderless(c.acceptYuv, c.rgbInput);
  const auto file = TestVideo();
  Build(file, c.rgbInput);
  // The format is settled while the pins connect, so it can be checked before the graph runs.
  ASSERT_EQ(c.expected, m_presenter->Format());
  ASSERT_TRUE(m_graph->RunToCompletion(100000));
  const auto pictures = m_presenter->Pictures();
  ASSERT_EQ(std::size_t(kFrames), pictures.size());
  const auto reference = FfmpegFrames(file, c.ffmpegFormat);
  // For 320x240 this is 115200 bytes in NV12 and 307200 in 32-bit RGB. The reference must hold
  // exactly 50 such frames, which makes the offset of frame i simply i * frameBytes.
  const std::size_t frameBytes = c.expected == kNV12 ? kWidth * kHeight * 3 / 2 : kWidth * kHeight * 4;
  ASSERT_EQ(reference.size(), frameBytes * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const Presented& p = pictures[std::size_t(i)];
    EXPECT_EQ(p.start, i * kFrameTime) << i;
    EXPECT_EQ(p.end, (i + 1) * kFrameTime) << i;
    EXPECT_TRUE(p.flags & VMR9Sample_TimeValid) << i;
    // An assertion and not an expectation: Psnr below reads frameBytes from this vector, which is
    // empty if reading the surface back failed.
    ASSERT_EQ(p.pixels.size(), frameBytes) << i;
    const std::uint8_t* expected = reference.data() + frameBytes * std::size_t(i);
    // RGB: the three colour bytes of each pixel, not the unused fourth.
    const double psnr = c.expected == kNV12 ? Psnr(p.pixels.data(), expected, frameBytes, 1, 1)
                                            : Psnr(p.pixels.data(), expected, frameBytes, 4, 3);
    EXPECT_GE(psnr, c.minimumPsnr) << "frame " << i;
  }
  // Presenting starts before the first picture and ends when the graph stops.
  m_graph->control->Stop();
  const std::string order = m_presenter->Order();
  EXPECT_EQ(order.front(), 'S');
  EXPECT_EQ(order.back(), 'E');
  // The search starts at position 1, after the S already checked, so a second StartPresenting
  // during the run fails the test.
  EXPECT_EQ(order.find('S', 1), std::string::npos);
}

// The third row accepts YUV and still expects RGB, because there the converter's output, not the
// presenter's refusal, decides the format. The names become part of the test names, so they may
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Formats, VideoMixingRenderer9Surfaces,
    ::testing::Values(SurfaceCase{"Nv12Surfaces", true, kNV12, "nv12", 99},
                      SurfaceCase{"RgbTargetsWhenYuvIsRefused", false, D3DFMT_X8R8G8B8, "bgr0", 40},
                      // Render targets cannot be locked: the pictures go in through the device.
                      SurfaceCase{"RgbPicturesIntoRgbTargets", true, D3DFMT_X8R8G8B8, "bgr0", 40, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoMixingRenderer9Test, SeekingPresentsTheFrameSoughtAndInterposersSeeTheSegment) {
  MakeRenderless(true);
  CComQIPtr<IRendererPinInterposition> interposition;
  const auto file = TestVideo();
  // The pin can be asked for its interposition interface before it is in a graph. The interposer
  // is added before Build so that it sees the connection and every sample from the first on.
  interposition = Input();
  ASSERT_TRUE(interposition);
  auto* recorder = new SegmentRecorder;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, interposition->AddInterposer(recorder, &cookie));
  Build(file);
  ASSERT_TRUE(m_graph->RunToCompletion(100000));
  EXPECT_EQ(recorder->m_samples.load(), kFrames);
  m_graph->control->Stop();
  m_presenter->ClearPictures();
  // The full run has already reported segments, so only a count above this one proves that the
  // seek produced a new one.
  const std::size_t segmentsBefore = recorder->Starts().size();

  REFERENCE_TIME at = 25 * kFrameTime;  // one second in: frame 25
  ASSERT_EQ(S_OK,
            m_graph->seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  // The pause completes when the picture sought has arrived.
  ASSERT_TRUE(SUCCEEDED(m_graph->control->Pause()));
  ASSERT_TRUE(m_presenter->WaitForPictures(1));
  const auto pictures = m_presenter->Pictures();
  // Times count from the new segment's start, which the interposer saw
  // before the picture.
  EXPECT_EQ(pictures.front().start, 0);
  // The recorder is filled before the picture comes through, so no further wait is needed once
  // WaitForPictures has returned.
  EXPECT_GT(recorder->Starts().size(), segmentsBefore);
  const auto reference = FfmpegFrames(file, "nv12");
  const std::size_t frameBytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(pictures.front().pixels.size(), frameBytes);
  // Frame 25 starts 25 * 115200 = 2880000 bytes into the reference. The NV12 surface holds the
  // decoder's bytes unchanged, so an exact comparison is right and a neighbouring frame would fail
  // it.
  EXPECT_EQ(0, std::memcmp(pictures.front().pixels.data(), reference.data() + 25 * frameBytes, frameBytes));

  m_graph->control->Stop();
  EXPECT_EQ(S_OK, interposition->RemoveInterposer(cookie));
  // A cookie is good for one removal; using it again is an invalid argument.
  EXPECT_EQ(E_INVALIDARG, interposition->RemoveInterposer(cookie));
  // The test kept its own reference beside the pin's so that it could read the counters up to
  // here.
  recorder->Release();
}

TEST_F(VideoMixingRenderer9Test, EachSeekOfAPausedGraphPresentsTheFrameSought) {
  MakeRenderless(true);
  const auto file = TestVideo();
  Build(file);
  const auto reference = FfmpegFrames(file, "nv12");
  const std::size_t frameBytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(reference.size(), frameBytes * kFrames);
  // Paused from stopped: the first frame, and the decoder's next sample waits
  // in the renderer for the graph to run.
  ASSERT_TRUE(SUCCEEDED(m_graph->control->Pause()));
  ASSERT_TRUE(m_presenter->WaitForPictures(1));
  OAFilterState state = State_Stopped;
  EXPECT_EQ(S_OK, m_graph->control->GetState(10000, &state));
  EXPECT_EQ(State_Paused, state);
  // Seeking while paused, as a seek preview does: each one shows its frame.
  std::size_t shown = m_presenter->Pictures().size();
  // One seek forward and then one back, with no run in between. Frame 10 comes after a later frame
  // has been shown, so a renderer or decoder that kept old pictures would be found out.
  for (int frame : {25, 10}) {
    REFERENCE_TIME at = frame * kFrameTime;
    ASSERT_EQ(S_OK,
              m_graph->seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    // Waiting for one more than the number already seen makes sure a new picture came for this
    // seek. The number is then set to the real size, so an extra picture cannot satisfy the next
    // wait.
    ASSERT_TRUE(m_presenter->WaitForPictures(shown + 1)) << frame;
    EXPECT_EQ(S_OK, m_graph->control->GetState(10000, &state)) << frame;
    const auto pictures = m_presenter->Pictures();
    shown = pictures.size();
    // The last picture is compared, not the one at a fixed index, as it is what a viewer would be
    // left looking at after the seek.
    ASSERT_EQ(pictures.back().pixels.size(), frameBytes) << frame;
    EXPECT_EQ(
        0, std::memcmp(pictures.back().pixels.data(), reference.data() + std::size_t(frame) * frameBytes, frameBytes))
        << frame;
  }
  m_graph->control->Stop();
}

TEST_F(VideoMixingRenderer9Test, AGraphStoppedWhilePausedPresentsEveryFrameWhenItRuns) {
  MakeRenderless(true);
  Build(TestVideo());
  ASSERT_TRUE(SUCCEEDED(m_graph->control->Pause()));
  ASSERT_TRUE(m_presenter->WaitForPictures(1));
  // The picture shown while paused is thrown away by the stop: the run starts
  // over and presents the first frame again, whichever sample carries it.
  m_graph->control->Stop();
  // Without this the picture from the pause would be counted with the run and give 51 instead of
  // 50.
  m_presenter->ClearPictures();
  ASSERT_TRUE(m_graph->RunToCompletion(100000));
  const auto pictures = m_presenter->Pictures();
  ASSERT_EQ(std::size_t(kFrames), pictures.size());
  EXPECT_EQ(pictures.front().start, 0);
  m_graph->control->Stop();
}

TEST_F(VideoMixingRenderer9Test, AnInterposerTurnsAwayAConnection) {
  MakeRenderless(true);
  CComQIPtr<IRendererPinInterposition> interposition(Input());
  ASSERT_TRUE(interposition);
  auto* gate = new SegmentRecorder;
  // Set before the pin connects, since the refusal acts only during OnReceiveConnection.
  gate->m_refuse = &MEDIASUBTYPE_NV12;
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, interposition->AddInterposer(gate, &cookie));
  gate->Release();  // the pin keeps it
  Build(TestVideo());
  // LAV Video offers its next format, which the renderer takes.
  CComPtr<IPin> decoder;
  ASSERT_EQ(S_OK, Input()->ConnectedTo(&decoder));
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(S_OK, Input()->ConnectionMediaType(&mt));
  EXPECT_NE(mt.subtype, MEDIASUBTYPE_NV12);
  FreeMediaType(mt);
  // The presenter accepts YUV, so the replacement may be another YUV format or RGB; the test only
  // rules out the refused one.
  EXPECT_NE(m_presenter->Format(), kNV12);
}

// A presenter asks the renderer's pin for its type while the renderer holds
// its streaming lock (the first picture of a pause); a Run on another thread
// holds the filter lock and waits for that streaming lock. The pin must
// answer without the filter lock, or the player hangs as it starts to play.
TEST_F(VideoMixingRenderer9Test, ThePinTellsItsTypeWhileAnotherThreadHoldsTheFilterLock) {
  MakeRenderless(true);
  Build(TestVideo());
  // The filter lock is not reachable through COM, so the test goes to the base class. This works
  // because the renderer lives in the same program as the test.
  auto* renderer = dynamic_cast<CBaseRenderer*>(m_vmr.p);
  ASSERT_NE(renderer, nullptr);
  CComPtr<IPin> decoder;
  ASSERT_EQ(S_OK, Input()->ConnectedTo(&decoder));
  AM_MEDIA_TYPE offered{};
  ASSERT_EQ(S_OK, decoder->ConnectionMediaType(&offered));
  IPin* input = Input();
  // The structure starts zeroed, so freeing it is harmless when the pin gives no type, as in the
  // last check of this test.
  auto ask = [input] {
    AM_MEDIA_TYPE mt{};
    const HRESULT hr = input->ConnectionMediaType(&mt);
    const GUID subtype = mt.subtype;
    FreeMediaType(mt);
    return std::make_pair(hr, subtype);
  };
  // Declared outside the locked block on purpose. A future from std::async waits for its thread
  // when destroyed, and get() waits as well; either one under the lock would turn a failure into a
  // hang. Here the lock is released first and a blocked thread can finish.
  std::future<std::pair<HRESULT, GUID>> asked;
  {
    CAutoLock held(renderer->GetInterfaceLock());
    // The question must come from another thread: the lock is recursive, so the thread that holds
    // it would get through in any case. launch::async forces a real thread.
    asked = std::async(std::launch::async, ask);
    EXPECT_EQ(std::future_status::ready, asked.wait_for(std::chrono::milliseconds(qmv::testing::kGenerousMs)));
  }
  const auto [hr, subtype] = asked.get();
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(subtype, offered.subtype);
  FreeMediaType(offered);
  // Once the connection is broken the pin has no type to tell.
  ASSERT_EQ(S_OK, m_graph->builder->Disconnect(decoder));
  // Disconnect acts on one pin only, so both ends have to be disconnected separately.
  ASSERT_EQ(S_OK, m_graph->builder->Disconnect(input));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, ask().first);
}

// Walks the renderer through its states in one go, windowed, then mixer mode, then renderless, and
// the order of the checks is part of the test: the same call is first refused and later accepted
// as the state changes.
TEST_F(VideoMixingRenderer9Test, ConfigurationAnswers) {
  CComQIPtr<IVMRFilterConfig9> config(m_vmr);
  CComQIPtr<IVMRSurfaceAllocatorNotify9> notify(m_vmr);
  CComQIPtr<IVMRMixerControl9> mixer(m_vmr);
  ASSERT_TRUE(config && notify && mixer);
  DWORD value = 0;
  EXPECT_EQ(S_OK, config->GetRenderingMode(&value));
  EXPECT_EQ(VMR9Mode_Windowed, value);
  EXPECT_EQ(E_INVALIDARG, config->SetRenderingMode(3));
  // Not renderless: no allocator-presenter is taken.
  auto* presenter = new TestPresenter(m_device, true);
  EXPECT_EQ(VFW_E_WRONG_STATE, notify->AdviseSurfaceAllocator(1, presenter));
  // The mixer answers only once streams are set.
  EXPECT_EQ(VFW_E_VMR_NOT_IN_MIXER_MODE, config->GetNumberOfStreams(&value));
  EXPECT_EQ(VFW_E_VMR_NOT_IN_MIXER_MODE, mixer->GetMixingPrefs(&value));
  EXPECT_EQ(E_INVALIDARG, config->SetNumberOfStreams(0));
  // One to sixteen streams are the accepted range; zero and 17 lie just outside it.
  EXPECT_EQ(E_INVALIDARG, config->SetNumberOfStreams(17));
  EXPECT_EQ(S_OK, config->SetNumberOfStreams(1));
  // The number of streams can be set once; even the same value is refused afterwards.
  EXPECT_EQ(VFW_E_WRONG_STATE, config->SetNumberOfStreams(1));
  EXPECT_EQ(S_OK, config->GetNumberOfStreams(&value));
  EXPECT_EQ(1u, value);
  // What a presenter does: read the preferences, add to them, write them back.
  ASSERT_EQ(S_OK, mixer->GetMixingPrefs(&value));
  EXPECT_EQ(S_OK, mixer->SetMixingPrefs(value | MixerPref9_NoDecimation | MixerPref9_NonSquareMixing));
  DWORD prefs = 0;
  EXPECT_EQ(S_OK, mixer->GetMixingPrefs(&prefs));
  // NoDecimation was added in the call above but is not named here, so the comparison also shows
  // that it was already among the preferences the mixer starts with.
  EXPECT_EQ(value | MixerPref9_NonSquareMixing, prefs);
  // Two decimation choices at once contradict each other, so the whole set is refused.
  EXPECT_EQ(E_INVALIDARG, mixer->SetMixingPrefs(MixerPref9_NoDecimation | MixerPref9_DecimateOutput |
                                                MixerPref9_BiLinearFiltering | MixerPref9_RenderTargetRGB));
  // With one stream only index 0 exists.
  EXPECT_EQ(E_INVALIDARG, mixer->SetAlpha(1, 1.0f));
  // The mixer's colour controls: their ranges, the values kept, the ones
  // outside a range or of a stream that does not exist refused.
  const struct {
    DWORD property;
    float minimum, maximum, standard, step;
  } ranges[] = {{ProcAmpControl9_Brightness, -100, 100, 0, 1},
                {ProcAmpControl9_Contrast, 0, 10, 1, 0.01f},
                {ProcAmpControl9_Hue, -180, 180, 0, 1},
                {ProcAmpControl9_Saturation, 0, 10, 1, 0.01f}};
  for (const auto& r : ranges) {
    VMR9ProcAmpControlRange range{sizeof range, r.property};
    ASSERT_EQ(S_OK, mixer->GetProcAmpControlRange(0, &range)) << r.property;
    EXPECT_EQ(range.MinValue, r.minimum) << r.property;
    EXPECT_EQ(range.MaxValue, r.maximum) << r.property;
    EXPECT_EQ(range.DefaultValue, r.standard) << r.property;
    EXPECT_EQ(range.StepSize, r.step) << r.property;
  }
  // A range can be asked for one property at a time; two flags together are refused.
  VMR9ProcAmpControlRange both{sizeof both, ProcAmpControl9_Hue | ProcAmpControl9_Contrast};
  EXPECT_EQ(E_INVALIDARG, mixer->GetProcAmpControlRange(0, &both));
  VMR9ProcAmpControl amp{sizeof amp};
  ASSERT_EQ(S_OK, mixer->GetProcAmpControl(0, &amp));
  EXPECT_EQ(amp.dwFlags, ProcAmpControl9_Mask);
  EXPECT_EQ(amp.Contrast, 1.0f);
  EXPECT_EQ(amp.Saturation, 1.0f);
  // The four numbers are brightness, contrast, hue and saturation. Only hue and brightness are
  // flagged, so 20 and -90 are taken while the two values of 9, though within range, must be
  // ignored.
  VMR9ProcAmpControl set{sizeof set, ProcAmpControl9_Hue | ProcAmpControl9_Brightness, 20.0f, 9.0f, -90.0f, 9.0f};
  EXPECT_EQ(S_OK, mixer->SetProcAmpControl(0, &set));
  ASSERT_EQ(S_OK, mixer->GetProcAmpControl(0, &amp));
  EXPECT_EQ(amp.Brightness, 20.0f);
  EXPECT_EQ(amp.Hue, -90.0f);
  EXPECT_EQ(amp.Contrast, 1.0f) << "a value not named stays";
  // Brightness 0 would be valid, but saturation 11 is above its maximum of 10. The brightness must
  // therefore stay at 20, which shows that all values are checked before any is stored.
  VMR9ProcAmpControl beyond{sizeof beyond, ProcAmpControl9_Brightness | ProcAmpControl9_Saturation, 0.0f, 1.0f, 0.0f,
                            11.0f};
  EXPECT_EQ(E_INVALIDARG, mixer->SetProcAmpControl(0, &beyond));
  ASSERT_EQ(S_OK, mixer->GetProcAmpControl(0, &amp));
  EXPECT_EQ(amp.Brightness, 20.0f) << "nothing of a refused call is taken";
  EXPECT_EQ(E_INVALIDARG, mixer->SetProcAmpControl(1, &set));

  EXPECT_EQ(S_OK, config->SetRenderingMode(VMR9Mode_Renderless));
  EXPECT_EQ(S_OK, notify->AdviseSurfaceAllocator(1, presenter));
  // Renderless: the windowless control is the presenter's, and this one has none.
  CComQIPtr<IVMRWindowlessControl9> windowless(m_vmr);
  LONG width = 0;
  EXPECT_EQ(VFW_E_WRONG_STATE, windowless->GetNativeVideoSize(&width, nullptr, nullptr, nullptr));
  CComQIPtr<IVMRMixerBitmap9> bitmap(m_vmr);
  VMR9AlphaBitmap record{};
  EXPECT_EQ(VFW_E_WRONG_STATE, bitmap->GetAlphaBitmapParameters(&record));
  // The helper needs the device first, and sensible requests.
  VMR9AllocationInfo info{VMR9AllocFlag_OffscreenSurface, 64, 32, kNV12, D3DPOOL_DEFAULT, 1, {64, 32}, {64, 32}};
  IDirect3DSurface9* surfaces[2] = {};
  DWORD count = 2;
  // The request itself is sound and succeeds further down; it fails here because no device has
  // been set yet.
  EXPECT_EQ(E_FAIL, notify->AllocateSurfaceHelper(&info, &count, surfaces));
  EXPECT_EQ(E_POINTER, notify->SetD3DDevice(nullptr, nullptr));
  ASSERT_EQ(S_OK, notify->SetD3DDevice(m_device, nullptr));
  EXPECT_EQ(E_POINTER, notify->AllocateSurfaceHelper(&info, &count, nullptr));
  count = 0;
  EXPECT_EQ(E_INVALIDARG, notify->AllocateSurfaceHelper(&info, &count, surfaces));
  count = 2;
  ASSERT_EQ(S_OK, notify->AllocateSurfaceHelper(&info, &count, surfaces));
  EXPECT_EQ(2u, count);
  for (auto* s : surfaces) {
    ASSERT_NE(s, nullptr);
    D3DSURFACE_DESC desc{};
    s->GetDesc(&desc);
    EXPECT_EQ(kNV12, desc.Format);
    EXPECT_EQ(64u, desc.Width);
    // Surfaces from the helper belong to the caller, who releases each of them.
    s->Release();
  }
  // A texture request gives a texture's level.
  info.dwFlags = VMR9AllocFlag_3DRenderTarget | VMR9AllocFlag_TextureSurface;
  info.Format = D3DFMT_X8R8G8B8;
  count = 1;
  ASSERT_EQ(S_OK, notify->AllocateSurfaceHelper(&info, &count, surfaces));
  IDirect3DTexture9* texture = nullptr;
  // GetContainer gives a texture only for a surface that is a level of one, so success proves the
  // texture flag was followed.
  EXPECT_EQ(D3D_OK, surfaces[0]->GetContainer(IID_PPV_ARGS(&texture)));
  if (texture) texture->Release();
  surfaces[0]->Release();
  // A failure leaves nothing behind.
  info.dwFlags = VMR9AllocFlag_OffscreenSurface;
  info.Format = static_cast<D3DFORMAT>(MAKEFOURCC('N', 'O', 'N', 'E'));
  count = 2;
  EXPECT_TRUE(FAILED(notify->AllocateSurfaceHelper(&info, &count, surfaces)));
  EXPECT_EQ(0u, count);
  // The array still held the address of the surface released above, so null here means the helper
  // itself cleared the entry.
  EXPECT_EQ(surfaces[0], nullptr);
  // Takes the presenter away from the renderer before the test drops its own reference.
  EXPECT_EQ(S_OK, notify->AdviseSurfaceAllocator(0, nullptr));
  presenter->Release();
}

// In mixer mode the colour controls change the picture the mixer draws:
// without saturation every pixel is grey, where the film is colourful.
TEST_F(VideoMixingRenderer9Test, TheMixersColourControlsChangeThePicturesItDraws) {
  CComQIPtr<IVMRFilterConfig9> config(m_vmr);
  CComQIPtr<IVMRMixerControl9> mixer(m_vmr);
  ASSERT_TRUE(config && mixer);
  VMR9ProcAmpControl amp{sizeof amp, ProcAmpControl9_Saturation};
  // Colour controls belong to the mixer, so they are refused until SetNumberOfStreams has switched
  // it on. The same structure is used again below once the mixer exists.
  EXPECT_EQ(VFW_E_VMR_NOT_IN_MIXER_MODE, mixer->SetProcAmpControl(0, &amp));
  ASSERT_EQ(S_OK, config->SetNumberOfStreams(1));
  amp.Saturation = 0.0f;
  ASSERT_EQ(S_OK, mixer->SetProcAmpControl(0, &amp));
  // YUV is refused so that the pictures arrive as RGB, where the spread between colour channels
  // can be measured directly.
  MakeRenderless(false);
  const auto file = TestVideo();
  Build(file);
  ASSERT_EQ(D3DFMT_X8R8G8B8, m_presenter->Format());
  ASSERT_TRUE(m_graph->RunToCompletion(100000));
  const auto pictures = m_presenter->Pictures();
  ASSERT_FALSE(pictures.empty());
  // The difference between the strongest and the weakest channel: 0 for any grey, 255 for pure
  // red. Brightness alone does not change it for a grey pixel.
  const auto spread = [](const std::uint8_t* bgr) {
    return std::max({bgr[0], bgr[1], bgr[2]}) - std::min({bgr[0], bgr[1], bgr[2]});
  };
  const auto reference = FfmpegFrames(file, "bgr0");
  int colourful = 0, widest = 0;
  // Stops after one frame's worth of bytes, so the film's first frame is set against the first
  // picture presented. The fourth byte of each pixel is skipped.
  for (std::size_t i = 0; i + 4 <= std::size_t(kWidth) * kHeight * 4; i += 4)
    colourful = std::max(colourful, spread(&reference[i]));
  const Presented& first = pictures.front();
  ASSERT_EQ(first.pixels.size(), std::size_t(kWidth) * kHeight * 4);
  for (std::size_t i = 0; i + 4 <= first.pixels.size(); i += 4) widest = std::max(widest, spread(&first.pixels[i]));
  EXPECT_GT(colourful, 100) << "the film itself has colour";
  // A few steps are allowed between the channels, far below the 100 the original must exceed.
  EXPECT_LE(widest, 6) << "drawn without saturation";
  m_graph->control->Stop();
}

TEST_F(VideoMixingRenderer9Test, RenderlessWithoutAPresenterConnectsNothing) {
  CComQIPtr<IVMRFilterConfig9> config(m_vmr);
  ASSERT_EQ(S_OK, config->SetRenderingMode(VMR9Mode_Renderless));
  // Build is not used, because it asserts that the last connection succeeds, and here exactly that
  // one must fail. ConnectDirect keeps the graph from putting another filter in between.
  m_graph = std::make_unique<Graph>();
  m_source = qmv::lav::test::LoadedSource(TestVideo());
  m_decoder = qmv::lav::test::CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
  ASSERT_EQ(S_OK, m_graph->builder->AddFilter(m_source, L"source"));
  ASSERT_EQ(S_OK, m_graph->builder->AddFilter(m_decoder, L"decoder"));
  ASSERT_EQ(S_OK, m_graph->builder->AddFilter(m_vmr, L"VMR-9"));
  ASSERT_EQ(S_OK, m_graph->builder->ConnectDirect(m_graph->PinNamed(m_source, L"Video"),
                                                  m_graph->Pin(m_decoder, PINDIR_INPUT), nullptr));
  EXPECT_TRUE(FAILED(m_graph->builder->ConnectDirect(m_graph->Pin(m_decoder, PINDIR_OUTPUT), Input(), nullptr)));
}

TEST_F(VideoMixingRenderer9Test, TheMapperListsItUnderItsOwnName) {
  EXPECT_TRUE(qmv::platform::dshow::test::MapperListsVideoFilter(CLSID_VideoMixingRenderer9));
}

// The window's client pixels as 0xAARRGGBB, top-down.
std::vector<std::uint32_t> WindowPixels(HWND window) {
  std::vector<std::uint32_t> out;
  auto surface = qmv::platform::user::CaptureWindow(window, true);
  if (!surface) return out;
  for (int y = 0; y < surface->Height(); ++y)
    out.insert(out.end(), surface->Row(y), surface->Row(y) + surface->Width());
  return out;
}

// On a little-endian machine 0xAARRGGBB lies in memory as B, G, R, A, the byte order of ffmpeg's
// bgr0, so a plain copy is enough. The fourth byte is left out of the comparison. bgr0 must hold
// four bytes for each pixel.
double PixelPsnr(const std::vector<std::uint32_t>& pixels, const std::uint8_t* bgr0) {
  std::vector<std::uint8_t> bytes(pixels.size() * 4);
  std::memcpy(bytes.data(), pixels.data(), bytes.size());
  return Psnr(bytes.data(), bgr0, bytes.size(), 4, 3);
}

// Compares blue, green and red with a tolerance of 2 each and ignores the top byte. 0x02FD01 is
// near 0x00FF00, since the channels differ by 2, 2 and 1; 0x03FF00 is not.
bool IsNear(std::uint32_t pixel, std::uint32_t expected) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(pixel >> shift & 0xFF) - int(expected >> shift & 0xFF)) > 2) return false;
  return true;
}

TEST_F(VideoMixingRenderer9Test, WindowlessDrawsIntoTheClippingWindowWithTheBitmapOverThePicture) {
  // As large as the video, so that the picture is drawn without scaling and can be compared pixel
  // by pixel. The fixture's own window is too small for that.
  HWND window = HeadlessWindow(kWidth, kHeight);
  ASSERT_NE(window, nullptr);
  CComQIPtr<IVMRFilterConfig9> config(m_vmr);
  CComQIPtr<IVMRWindowlessControl9> windowless(m_vmr);
  CComQIPtr<IVMRMixerBitmap9> mixer(m_vmr);
  ASSERT_TRUE(config && windowless && mixer);
  EXPECT_EQ(VFW_E_WRONG_STATE, windowless->SetVideoClippingWindow(window));  // still windowed
  ASSERT_EQ(S_OK, config->SetRenderingMode(VMR9Mode_Windowless));
  ASSERT_EQ(S_OK, windowless->SetVideoClippingWindow(window));
  const auto file = TestVideo();
  Build(file);

  REFERENCE_TIME at = 25 * kFrameTime;
  ASSERT_EQ(S_OK,
            m_graph->seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(SUCCEEDED(m_graph->control->Pause()));
  // The paused picture is drawn before the pause completes.
  OAFilterState state = 0;
  ASSERT_EQ(S_OK, m_graph->control->GetState(100000, &state));
  const auto reference = FfmpegFrames(file, "bgr0");
  const std::size_t frameBytes = kWidth * kHeight * 4;
  ASSERT_EQ(reference.size(), frameBytes * kFrames);
  const std::uint8_t* frame = reference.data() + 25 * frameBytes;
  auto pixels = WindowPixels(window);
  ASSERT_EQ(pixels.size(), std::size_t(kWidth * kHeight));
  EXPECT_GE(PixelPsnr(pixels, frame), 40);

  LONG width = 0, height = 0;
  EXPECT_EQ(S_OK, windowless->GetNativeVideoSize(&width, &height, nullptr, nullptr));
  EXPECT_EQ(kWidth, width);
  EXPECT_EQ(kHeight, height);

  // The current image: a bottom-up 32-bit DIB of the picture.
  BYTE* dib = nullptr;
  ASSERT_EQ(S_OK, windowless->GetCurrentImage(&dib));
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
  EXPECT_EQ(kWidth, header->biWidth);
  EXPECT_EQ(kHeight, header->biHeight);
  EXPECT_EQ(32, header->biBitCount);
  std::vector<std::uint32_t> image(std::size_t(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(&image[std::size_t(y * kWidth)], dib + header->biSize + std::size_t((kHeight - 1 - y) * kWidth * 4),
                kWidth * 4);
  // The renderer allocated the image for the caller, who frees it with the COM allocator after the
  // copy.
  CoTaskMemFree(dib);
  EXPECT_GE(PixelPsnr(image, frame), 40);

  // A smaller destination: the border colour around it.
  RECT destination{0, 0, kWidth / 2, kHeight / 2};
  ASSERT_EQ(S_OK, windowless->SetBorderColor(RGB(0, 255, 0)));
  // A null source rectangle leaves the whole picture as source, as the 320 read back below shows.
  // The graph stays paused from here on and no new sample comes, so each later capture passes only
  // if the call before it redrew the picture.
  ASSERT_EQ(S_OK, windowless->SetVideoPosition(nullptr, &destination));
  RECT source{}, placed{};
  EXPECT_EQ(S_OK, windowless->GetVideoPosition(&source, &placed));
  EXPECT_EQ(kWidth, source.right);
  EXPECT_EQ(kWidth / 2, placed.right);
  pixels = WindowPixels(window);
  // The video fills 160x120 at the top left. Point (300, 200) lies in the border and must be
  // green, and (80, 60) is the middle of the video.
  EXPECT_TRUE(IsNear(pixels[std::size_t(200 * kWidth + 300)], 0x00FF00)) << std::hex << pixels[200 * kWidth + 300];
  EXPECT_FALSE(IsNear(pixels[std::size_t(60 * kWidth + 80)], 0x00FF00));

  // The bitmap over the bottom-right quarter of the picture.
  destination = {0, 0, kWidth, kHeight};
  ASSERT_EQ(S_OK, windowless->SetVideoPosition(nullptr, &destination));
  BitmapDc red(true, 0x00FF0000);
  VMR9AlphaBitmap bitmap{};
  bitmap.dwFlags = VMR9AlphaBitmap_hDC;
  bitmap.hdc = red.dc;
  bitmap.rSrc = {0, 0, 16, 16};
  // The destination is given in fractions of the picture: 0.5 to 1 covers x from 160 to 320 and y
  // from 120 to 240. Point (240, 180) is its middle, while (80, 60) lies outside and must still
  // show the film.
  bitmap.rDest = {0.5f, 0.5f, 1.0f, 1.0f};
  bitmap.fAlpha = 1.0f;
  ASSERT_EQ(S_OK, mixer->SetAlphaBitmap(&bitmap));
  pixels = WindowPixels(window);
  EXPECT_TRUE(IsNear(pixels[std::size_t(180 * kWidth + 240)], 0xFF0000)) << std::hex << pixels[180 * kWidth + 240];
  std::vector<std::uint8_t> topLeft;
  EXPECT_TRUE(IsNear(pixels[std::size_t(60 * kWidth + 80)],
                     *reinterpret_cast<const std::uint32_t*>(frame + (60 * kWidth + 80) * 4)));
  VMR9AlphaBitmap read{};
  EXPECT_EQ(S_OK, mixer->GetAlphaBitmapParameters(&read));
  EXPECT_EQ(0.5f, read.rDest.left);
  // Half transparent: the picture shows through.
  bitmap.fAlpha = 0.5f;
  ASSERT_EQ(S_OK, mixer->UpdateAlphaBitmapParameters(&bitmap));
  pixels = WindowPixels(window);
  const std::uint32_t below = *reinterpret_cast<const std::uint32_t*>(frame + (180 * kWidth + 240) * 4);
  const std::uint32_t mixed = pixels[std::size_t(180 * kWidth + 240)];
  // At half alpha each channel is the mean of bitmap and picture. Over a red value of 100 the
  // result is (255 + 100) / 2 = 177; the bitmap has no blue, so a blue of 100 becomes 50. The
  // tolerance of 3 leaves room for conversion and rounding.
  EXPECT_NEAR(int(mixed >> 16 & 0xFF), (255 + int(below >> 16 & 0xFF)) / 2, 3);
  EXPECT_NEAR(int(mixed & 0xFF), int(below & 0xFF) / 2, 3);

  // Anything but a 32-bit DIB section is refused, never read.
  struct Refused {
    const char* name;
    bool dib;
    DWORD flags;
    bool surfaceToo;
    float alpha;
  };
  const Refused refused[] = {
      {"device-dependent bitmap", false, VMR9AlphaBitmap_hDC, false, 1.0f},
      {"both a DC and a surface", true, VMR9AlphaBitmap_hDC, true, 1.0f},
      {"alpha above one", true, VMR9AlphaBitmap_hDC, false, 1.5f},
      {"neither a DC nor a surface", true, 0, false, 1.0f},
  };
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(D3D_OK,
            m_device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr));
  for (const Refused& r : refused) {
    BitmapDc source(r.dib, 0x000000FF);
    // Starts from the record the mixer has just accepted and changes only what the row names, so
    // each refusal can be put down to that one fault. In the last row the DC is still filled in,
    // but no flag names it.
    VMR9AlphaBitmap bad = bitmap;
    bad.dwFlags = r.flags;
    bad.hdc = source.dc;
    bad.pDDS = r.surfaceToo ? surface : nullptr;
    bad.fAlpha = r.alpha;
    EXPECT_EQ(E_INVALIDARG, mixer->SetAlphaBitmap(&bad)) << r.name;
  }
  surface->Release();
  // A new memory DC has a one-pixel monochrome bitmap selected, which is no DIB section.
  HDC empty = CreateCompatibleDC(nullptr);
  bitmap.hdc = empty;
  EXPECT_EQ(E_INVALIDARG, mixer->SetAlphaBitmap(&bitmap)) << "a DC with only its stock bitmap";
  DeleteDC(empty);
  EXPECT_EQ(E_POINTER, mixer->SetAlphaBitmap(nullptr));

  // Disabled: the picture alone again.
  bitmap.dwFlags = VMR9AlphaBitmap_Disable;
  ASSERT_EQ(S_OK, mixer->SetAlphaBitmap(&bitmap));
  pixels = WindowPixels(window);
  // The full comparison also shows that none of the refused calls left anything over the picture.
  EXPECT_GE(PixelPsnr(pixels, frame), 40);

  // The graph is stopped and taken apart before the window it draws into is destroyed. TearDown
  // goes through the same steps again and finds the pointers empty.
  m_graph->control->Stop();
  m_graph.reset();
  m_vmr.Release();
  DestroyWindow(window);
}

}  // namespace
