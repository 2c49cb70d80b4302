/*
 * Checks the null renderer filters: which media types their input pins take, which services the
 * uncompressed video pin hands out, and whether a running stream is consumed to its end. Fake COM
 * objects take the place of the graphics libraries, the media sample and the filter graph; what
 * the filters do to them shows up in the FakeDxva counters and in the event list of
 * EventSinkGraph. In the stream tests a CountingStream pushes numbered samples on its own thread
 * into a renderer. Those tests join the graph and connect first, start the renderer before the
 * source, and stop both before they disconnect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "common/NullRenderers.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"

namespace {

using qmv::dshow::SubtypeFromFourCC;

// Major type that the text renderer takes whatever the subtype is; the accept table pairs it with
// H.264 to show that.
DEFINE_GUID(kSubtitle, 0xE487EB08, 0x6B26, 0x4BE9, 0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD);
DEFINE_GUID(kTestSourceClsid, 0x4A3B2C1D, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02);

// Selects the filter that Make builds, so a table row can name a filter and get a new one for
// itself.
enum class Kind { Video, UVideo, Audio, UAudio, Text };

// Holds a filter with one reference of the test's own.
struct Held {
  // DirectShow base objects start with a count of zero, so this first reference is what keeps the
  // filter alive.
  explicit Held(CBaseFilter* f) : filter(f) { filter->NonDelegatingAddRef(); }
  // The filter deletes itself here if nobody else holds a reference. GetPin adds no reference, so
  // a pin pointer taken from it must not be used after this.
  ~Held() { filter->NonDelegatingRelease(); }
  // A copy would release the same single reference twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  CBaseFilter* filter;
};

// The returned filter has no reference yet, so the caller wraps it in Held at once.
CBaseFilter* Make(Kind kind) {
  HRESULT hr = S_OK;
  switch (kind) {
    case Kind::Video:
      return new CNullVideoRenderer(nullptr, &hr);
    case Kind::UVideo:
      return new CNullUVideoRenderer(nullptr, &hr);
    case Kind::Audio:
      return new CNullAudioRenderer(nullptr, &hr);
    case Kind::UAudio:
      return new CNullUAudioRenderer(nullptr, &hr);
    case Kind::Text:
      return new CNullTextRenderer(nullptr, &hr);
  }
  return nullptr;
}

TEST(NullRenderers, ClassesAndPins) {
  struct Case {
    Kind kind;
    GUID clsid;
  } cases[] = {{Kind::Video, CLSID_NullVideoRenderer},
               {Kind::UVideo, CLSID_NullUVideoRenderer},
               {Kind::Audio, CLSID_NullAudioRenderer},
               {Kind::UAudio, CLSID_NullUAudioRenderer},
               {Kind::Text, CLSID_NullTextRenderer}};
  for (const Case& c : cases) {
    Held f(Make(c.kind));
    // Starts as the null id, so a GetClassID that writes nothing fails the comparison.
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(f.filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, c.clsid);
    EXPECT_EQ(f.filter->GetPinCount(), 1);
    ASSERT_NE(f.filter->GetPin(0), nullptr);
    EXPECT_EQ(f.filter->GetPin(1), nullptr);
    PIN_INFO info{};
    ASSERT_EQ(f.filter->GetPin(0)->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), L"In");
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    // QueryPinInfo hands out the owning filter with a reference added; without this release the
    // filter would outlive Held.
    info.pFilter->Release();
  }
}

// One offer of a major type and subtype to a new filter, with the expected answer; the text in
// `what` is printed when the row fails.
struct AcceptCase {
  Kind kind;
  GUID major;
  GUID sub;
  bool accepted;
  const char* what;
};

// The rows set accepted types beside near misses. The uncompressed video filter takes NV12 under
// the video major type but refuses NV12 under the stream type and H.264 under the video type, so
// both parts count there. The audio filter takes AC-3 under the MPEG-2 PES type, so there the
// subtype alone can be enough.
TEST(NullRenderers, AcceptOnlyTheirTypes) {
  const GUID aac = MEDIASUBTYPE_RAW_AAC1;
  const AcceptCase cases[] = {
      {Kind::Video, MEDIATYPE_Video, MEDIASUBTYPE_H264, true, "any video"},
      {Kind::Video, MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO, true, "MPEG-2 video of a DVD stream"},
      {Kind::Video, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, false, "audio"},
      {Kind::UVideo, MEDIATYPE_Video, MEDIASUBTYPE_NV12, true, "NV12"},
      {Kind::UVideo, MEDIATYPE_Video, MEDIASUBTYPE_P010, true, "P010"},
      {Kind::UVideo, MEDIATYPE_Video, SubtypeFromFourCC(MAKEFOURCC('P', '2', '1', '6')), true, "P216"},
      {Kind::UVideo, MEDIATYPE_Video, MEDIASUBTYPE_RGB32, true, "RGB32"},
      {Kind::UVideo, MEDIATYPE_Video, MEDIASUBTYPE_ARGB32, true, "ARGB32"},
      {Kind::UVideo, MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, false, "MPEG-2 video"},
      {Kind::UVideo, MEDIATYPE_Video, MEDIASUBTYPE_H264, false, "H.264"},
      {Kind::UVideo, MEDIATYPE_Stream, MEDIASUBTYPE_NV12, false, "NV12 of another major type"},
      {Kind::Audio, MEDIATYPE_Audio, aac, true, "AAC"},
      {Kind::Audio, MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3, true, "AC-3 of any major type"},
      {Kind::Audio, MEDIATYPE_Midi, GUID_NULL, true, "MIDI"},
      {Kind::Audio, MEDIATYPE_Video, MEDIASUBTYPE_YV12, false, "video"},
      {Kind::UAudio, MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT, true, "float PCM"},
      {Kind::UAudio, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true, "PCM"},
      {Kind::UAudio, MEDIATYPE_Audio, SubtypeFromFourCC(0x0241), true, "tag 0x0241"},
      {Kind::UAudio, MEDIATYPE_Audio, aac, false, "AAC"},
      {Kind::UAudio, MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_PCM, false, "PCM of another major type"},
      {Kind::Text, kSubtitle, MEDIASUBTYPE_H264, true, "subtitle of any subtype"},
      {Kind::Text, MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_SUBPICTURE, true, "DVD subpicture"},
      {Kind::Text, MEDIATYPE_Text, GUID_NULL, true, "text"},
      {Kind::Text, MEDIATYPE_Video, MEDIASUBTYPE_YV12, false, "video"},
  };
  for (const AcceptCase& c : cases) {
    Held f(Make(c.kind));
    CMediaType mt;
    mt.SetType(&c.major);
    mt.SetSubtype(&c.sub);
    // No format block is attached, so the answer can rest on nothing but the major type and
    // subtype.
    mt.SetFormatType(&FORMAT_None);
    // A pin refuses a type with S_FALSE, which is a success code, so the result is compared with
    // S_OK and not tested with SUCCEEDED.
    EXPECT_EQ(f.filter->GetPin(0)->QueryAccept(&mt) == S_OK, c.accepted) << c.what;
  }
}

// ---------------------------------------------------------------- the
// uncompressed video pin

TEST(NullRenderers, UncompressedVideoPinServicesWithoutDxva2) {
  Held f(Make(Kind::UVideo));
  IPin* pin = f.filter->GetPin(0);

  // One null pointer serves the refused calls below; checking it afterwards shows that a refusal
  // leaves no object behind. The display control is refused here on the pin itself, though the
  // pin's IMFGetService gives it out further down.
  void* p = nullptr;
  EXPECT_EQ(pin->QueryInterface(IID_IMFVideoDisplayControl, &p), E_NOINTERFACE);
  EXPECT_EQ(pin->QueryInterface(IID_IDirectXVideoMemoryConfiguration, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  IMFGetService* service = nullptr;
  ASSERT_EQ(pin->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service)), S_OK);
  IMFVideoDisplayControl* display = nullptr;
  ASSERT_EQ(
      service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, reinterpret_cast<void**>(&display)),
      S_OK);
  // A non-null start value shows that GetVideoWindow writes null itself and does not just leave
  // the variable alone.
  HWND window = reinterpret_cast<HWND>(1);
  EXPECT_EQ(display->GetVideoWindow(&window), S_OK);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(display->GetVideoWindow(nullptr), E_POINTER);
  EXPECT_EQ(display->RepaintVideo(), E_NOTIMPL);
  display->Release();

  // No dxva2.dll here: no acceleration service of any kind.
  const GUID* accel[] = {&IID_IDirect3DDeviceManager9, &IID_IDirectXVideoDecoderService,
                         &IID_IDirectXVideoMemoryConfiguration};
  for (const GUID* iid : accel) {
    EXPECT_EQ(service->GetService(MR_VIDEO_ACCELERATION_SERVICE, *iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
  // The display control belongs to the render service, so asking for the same interface under the
  // buffer service is refused.
  EXPECT_EQ(service->GetService(MR_BUFFER_SERVICE, IID_IMFVideoDisplayControl, &p), E_NOINTERFACE);
  service->Release();

  IMemInputPin* input = nullptr;
  ASSERT_EQ(pin->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&input)), S_OK);
  // Nine is none of the expected values, so a field that the pin leaves unwritten fails its check
  // below.
  ALLOCATOR_PROPERTIES props{9, 9, 9, 9};
  ASSERT_EQ(input->GetAllocatorRequirements(&props), S_OK);
  EXPECT_EQ(props.cBuffers, 0);
  EXPECT_EQ(props.cbBuffer, 1);
  EXPECT_EQ(props.cbAlign, 0);
  EXPECT_EQ(props.cbPrefix, 0);
  input->Release();
}

// A stand-in for dxva2.dll's device manager, counting what the pin does with
// it.
struct FakeDxva {
  // Process-wide counters that nothing sets back to zero, so a test runs in its own process or
  // compares with a value taken beforehand. `resets` and `closes` go up only for the right token
  // or handle, which makes a wrong argument show as a missing count. `live` rises and falls with
  // the fake objects and so reveals a leaked reference.
  static inline int resets = 0, opens = 0, closes = 0, videoServices = 0, createdServices = 0, live = 0;
};

// IUnknown for the stand-ins; every live one is counted.
template <class Interface>
class FakeCom : public Interface {
 public:
  FakeCom() { ++FakeDxva::live; }
  // Virtual because Release deletes derived objects through this class.
  virtual ~FakeCom() { --FakeDxva::live; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(Interface) || riid == __uuidof(IUnknown)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local variable because m_ref is gone once the object has deleted
    // itself.
    ULONG r = --m_ref;
    if (r == 0) delete this;
    return r;
  }

 private:
  // Starts at zero, so the code that creates an object calls AddRef before handing it out.
  ULONG m_ref = 0;
};

// Plays two parts: the device manager, and the object returned for a video service request. In the
// second part it may only be held and released, because it has none of the methods of a real
// decoder or processor service.
class FakeDeviceManager : public FakeCom<IDirect3DDeviceManager9> {
 public:
  STDMETHODIMP ResetDevice(IDirect3DDevice9* device, UINT token) override {
    // 77 is the token that FakeCreateDeviceManager gives out. The call counts only if that token
    // comes back together with a device.
    if (device != nullptr && token == 77) ++FakeDxva::resets;
    return S_OK;
  }
  STDMETHODIMP OpenDeviceHandle(HANDLE* h) override {
    // The handle written below is an arbitrary non-null value, which CloseDeviceHandle and
    // GetVideoService compare against.
    ++FakeDxva::opens;
    *h = reinterpret_cast<HANDLE>(0x1234);
    return S_OK;
  }
  STDMETHODIMP CloseDeviceHandle(HANDLE h) override {
    if (h == reinterpret_cast<HANDLE>(0x1234)) ++FakeDxva::closes;
    return S_OK;
  }
  STDMETHODIMP TestDevice(HANDLE) override { return S_OK; }
  STDMETHODIMP LockDevice(HANDLE, IDirect3DDevice9**, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockDevice(HANDLE, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoService(HANDLE h, REFIID, void** ppv) override {
    // A caller that did not keep the handle from OpenDeviceHandle gets no service.
    if (h != reinterpret_cast<HANDLE>(0x1234)) return E_HANDLE;
    ++FakeDxva::videoServices;
    *ppv = this;
    // The caller owns the returned pointer. Without this reference, its release would use up one
    // that belongs to the pin.
    AddRef();
    return S_OK;
  }
};

// A stand-in for d3d9.dll: a Direct3D object whose device is a plain COM
// object.
class FakeDevice : public FakeCom<IUnknown> {};

// Answers just what creating a device needs, the display mode and CreateDevice; the other queries
// fail or return an empty result.
class FakeD3D : public FakeCom<IDirect3D9> {
 public:
  STDMETHODIMP RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
  STDMETHODIMP_(UINT) GetAdapterCount() override { return 1; }
  STDMETHODIMP GetAdapterIdentifier(UINT, DWORD, _D3DADAPTER_IDENTIFIER9*) override { return E_NOTIMPL; }
  STDMETHODIMP_(UINT) GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
  STDMETHODIMP EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  // The 1280 x 720 reported here is the back buffer size that CreateDevice insists on, so the two
  // have to change together.
  STDMETHODIMP GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override {
    *mode = {1280, 720, 60, D3DFMT_X8R8G8B8};
    return S_OK;
  }
  STDMETHODIMP CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE, DWORD*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return E_NOTIMPL; }
  STDMETHODIMP CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return E_NOTIMPL; }
  STDMETHODIMP GetDeviceCaps(UINT, D3DDEVTYPE, _D3DCAPS9*) override { return E_NOTIMPL; }
  STDMETHODIMP_(HMONITOR) GetAdapterMonitor(UINT) override { return nullptr; }
  STDMETHODIMP CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                            IDirect3DDevice9** device) override {
    // Only the documented request gets a device.
    if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL ||
        flags != (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED) || pp->BackBufferWidth != 1280 ||
        pp->BackBufferHeight != 720 || pp->SwapEffect != D3DSWAPEFFECT_COPY || !pp->Windowed ||
        pp->Flags != D3DPRESENTFLAG_VIDEO || pp->PresentationInterval != D3DPRESENT_INTERVAL_ONE) {
      // One differing field is enough to get no device, and without a device the scenario's check
      // that `resets` is 1 cannot hold.
      return E_INVALIDARG;
    }
    // The device has nothing but IUnknown and is cast to the device interface. This works as long
    // as its holder calls only QueryInterface, AddRef and Release, which come first in the method
    // table of both.
    auto* d = new FakeDevice;
    d->AddRef();
    *device = reinterpret_cast<IDirect3DDevice9*>(static_cast<IUnknown*>(d));
    return S_OK;
  }
};

IDirect3D9* WINAPI FakeDirect3DCreate9(UINT version) {
  // Any version but 32 gets no Direct3D object.
  if (version != 32) return nullptr;
  auto* d3d = new FakeD3D;
  d3d->AddRef();
  return d3d;
}

// It is called through an untyped function pointer, so its signature and calling convention must
// match the library function it replaces. The manager leaves with one reference, owned by the
// caller.
HRESULT WINAPI FakeCreateDeviceManager(UINT* token, IDirect3DDeviceManager9** manager) {
  *token = 77;
  auto* m = new FakeDeviceManager;
  m->AddRef();
  *manager = m;
  return S_OK;
}

// Makes a service straight from a device, without a manager handle. It has a counter of its own,
// so the scenario can tell the two ways apart.
HRESULT WINAPI FakeCreateVideoService(IDirect3DDevice9* device, REFIID, void** ppv) {
  if (device == nullptr) return E_POINTER;
  ++FakeDxva::createdServices;
  auto* m = new FakeDeviceManager;
  m->AddRef();
  *ppv = m;
  return S_OK;
}

// Runs in a child process: the stand-in libraries stay registered once made.
bool DeviceManagerScenario() {
  // Both modules must be registered before the filter is made, because the counts checked right
  // after Make show that the device is already set up during construction.
  qmv::platform::RegisterBuiltinModule(L"d3d9.dll",
                                       {{"Direct3DCreate9", reinterpret_cast<FARPROC>(&FakeDirect3DCreate9)}});
  qmv::platform::RegisterBuiltinModule(
      L"dxva2.dll", {{"DXVA2CreateDirect3DDeviceManager9", reinterpret_cast<FARPROC>(&FakeCreateDeviceManager)},
                     {"DXVA2CreateVideoService", reinterpret_cast<FARPROC>(&FakeCreateVideoService)}});
  // The child process reports through its exit code, so the results are gathered here. Once this
  // is false, the && chains skip the calls that follow in them.
  bool ok = true;
  {
    Held f(Make(Kind::UVideo));
    // Construction alone must set the device once and open one handle, before any service is asked
    // for.
    ok = ok && FakeDxva::resets == 1 && FakeDxva::opens == 1;
    IMFGetService* service = nullptr;
    f.filter->GetPin(0)->QueryInterface(IID_IMFGetService, reinterpret_cast<void**>(&service));
    const GUID* iids[] = {&IID_IDirect3DDeviceManager9, &IID_IDirectXVideoDecoderService,
                          &IID_IDirectXVideoProcessorService, &IID_IDirectXVideoAccelerationService,
                          &IID_IDirectXVideoMemoryConfiguration};
    for (const GUID* iid : iids) {
      IUnknown* object = nullptr;
      ok = ok && service->GetService(MR_VIDEO_ACCELERATION_SERVICE, *iid, reinterpret_cast<void**>(&object)) == S_OK;
      // A successful GetService gives a reference to its caller; keeping it would leave `live`
      // above zero at the end.
      if (object != nullptr) object->Release();
    }
    // Five requests led to at most three calls into the fakes, two to the manager and one to
    // DXVA2CreateVideoService, so at least two were answered without either.
    ok = ok && FakeDxva::videoServices == 2 && FakeDxva::createdServices == 1;
    IDirectXVideoMemoryConfiguration* config = nullptr;
    service->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirectXVideoMemoryConfiguration,
                        reinterpret_cast<void**>(&config));
    // Starts as another surface type, so the check passes only if the call writes it. Index 0 is
    // the single entry, and index 1 already ends the list.
    DXVA2_SurfaceType type = DXVA2_SurfaceType_D3DRenderTargetTexture;
    ok = ok && config != nullptr && config->GetAvailableSurfaceTypeByIndex(0, &type) == S_OK &&
         type == DXVA2_SurfaceType_DecoderRenderTarget &&
         config->GetAvailableSurfaceTypeByIndex(1, &type) == MF_E_NO_MORE_TYPES &&
         config->SetSurfaceType(DXVA2_SurfaceType_ProcessorRenderTarget) == S_OK;
    if (config) config->Release();
    // IMFGetService is supported by the pin itself but is not something the acceleration service
    // hands out.
    IUnknown* other = nullptr;
    ok = ok && service->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IMFGetService,
                                   reinterpret_cast<void**>(&other)) == E_NOINTERFACE;
    // A reference on a pin keeps its filter alive, so it is given back before Held lets go.
    // Otherwise the checks after this block would run while the filter still exists.
    service->Release();
  }
  // Destroying the pin closes the handle and releases every object.
  return ok && FakeDxva::closes == 1 && FakeDxva::live == 0;
}

// The counters and the registered modules change in the child alone, so the other tests still find
// no dxva2.dll.
TEST(NullRenderers, UncompressedVideoPinOffersTheDeviceManager) {
  EXPECT_EXIT(std::exit(DeviceManagerScenario() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A sample of a DXVA2 decoder: it hands out its Direct3D surface through
// IMFGetService.
class SurfaceSample : public IMediaSample, public IMFGetService {
 public:
  // IUnknown is answered through IMediaSample, because both bases contain an IUnknown and a direct
  // cast would be ambiguous.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMFGetService) {
      *ppv = static_cast<IMFGetService*>(this);
    } else if (riid == __uuidof(IMediaSample) || riid == __uuidof(IUnknown)) {
      *ppv = static_cast<IMediaSample*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  // The counts are fixed because the sample is a local variable of the test; a Release that
  // deleted it would break that.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override {
    // Only this exact pair of service and interface gets a surface, so surfacesGiven stays at zero
    // if the renderer asks for something else.
    if (service != MR_BUFFER_SERVICE || riid != IID_IDirect3DSurface9) return E_NOINTERFACE;
    ++surfacesGiven;
    auto* surface = new FakeCom<IUnknown>;
    // This reference belongs to the caller. When the renderer gives it back, the surface deletes
    // itself and `live` falls again.
    surface->AddRef();
    *ppv = static_cast<IUnknown*>(surface);
    return S_OK;
  }
  STDMETHODIMP GetPointer(BYTE**) override { return E_NOTIMPL; }
  STDMETHODIMP_(LONG) GetSize() override { return 0; }
  STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
  STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP IsSyncPoint() override { return S_OK; }
  STDMETHODIMP SetSyncPoint(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP IsPreroll() override { return S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP_(LONG) GetActualDataLength() override { return 0; }
  STDMETHODIMP SetActualDataLength(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE**) override { return S_FALSE; }
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  int surfacesGiven = 0;
};

// Makes DoRenderSample callable directly, without a connection, a graph or a streaming thread.
class ExposedUVideoRenderer : public CNullUVideoRenderer {
 public:
  ExposedUVideoRenderer() : CNullUVideoRenderer(nullptr, &g_exposedResult) {}
  using CNullUVideoRenderer::DoRenderSample;
  // Static because the base constructor receives its address before the members of this class are
  // initialised; an ordinary member's initialiser would then overwrite a stored result.
  static inline HRESULT g_exposedResult = S_OK;
};

TEST(NullRenderers, UncompressedVideoTakesTheSampleSurfaceAndDropsIt) {
  auto* renderer = new ExposedUVideoRenderer;
  Held held(renderer);
  SurfaceSample sample;
  // The counter is process-wide, so only the difference matters: the surface raises it by one and
  // its release must bring it back.
  const int liveBefore = FakeDxva::live;
  EXPECT_EQ(renderer->DoRenderSample(&sample), S_OK);
  EXPECT_EQ(sample.surfacesGiven, 1);
  EXPECT_EQ(FakeDxva::live, liveBefore);  // the surface was released at once
  // Without a sample there is no surface to fetch, and the call still has to succeed.
  EXPECT_EQ(renderer->DoRenderSample(nullptr), S_OK);
}

// ---------------------------------------------------------------- a running
// pair

// The events a graph would receive.
class EventSinkGraph : public IFilterGraph, public IMediaEventSink {
 public:
  // A filter that joins a graph asks it for IMediaEventSink, so this answer is what brings the
  // filter's events to Notify.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IMediaEventSink)) {
      *ppv = static_cast<IMediaEventSink*>(this);
      return S_OK;
    }
    if (riid == __uuidof(IFilterGraph) || riid == __uuidof(IUnknown)) {
      *ppv = static_cast<IFilterGraph*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // No count is kept because the graph is a local variable. The tests declare it before the
  // filters, so it outlives them.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
  // Can be called on a streaming thread while the test waits, hence the lock. Only the event code
  // is kept.
  STDMETHODIMP Notify(LONG code, LONG_PTR, LONG_PTR) override {
    std::lock_guard guard(m_lock);
    m_events.push_back(code);
    m_changed.notify_all();
    return S_OK;
  }
  // Waits (with a generous bound, so a broken stream fails rather than hangs).
  bool WaitFor(LONG code) {
    // The condition searches the whole recorded list, so an event that came before the wait is
    // found at once.
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(20),
                              [&] { return std::find(m_events.begin(), m_events.end(), code) != m_events.end(); });
  }
  std::vector<LONG> Events() {
    // Returns a copy made under the lock, so the caller can count events while others might still
    // arrive.
    std::lock_guard guard(m_lock);
    return m_events;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<LONG> m_events;
};

class CountingSource;

class CountingStream : public CSourceStream {
 public:
  // The base class adds the new pin to its parent, which then owns it; that is why the tests do
  // not delete the stream.
  CountingStream(HRESULT* phr, CSource* parent, GUID major, GUID sub, int count)
      : CSourceStream(L"CountingStream", phr, parent, L"Out"), m_major(major), m_sub(sub), m_count(count) {}
  // Offers a single type, so a connection succeeds only if the renderer takes exactly this one.
  HRESULT GetMediaType(CMediaType* mt) override {
    mt->InitMediaType();
    mt->SetType(&m_major);
    mt->SetSubtype(&m_sub);
    mt->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    // Asks for two buffers of 64 bytes, the length that FillBuffer marks as used.
    ALLOCATOR_PROPERTIES request{2, 64, 1, 0}, actual{};
    return allocator->SetProperties(&request, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE makes the base class deliver the end of the stream and leave its loop. With a count
    // of 12, calls 1 to 12 fill a sample and the 13th comes here.
    if (m_sent >= m_count) {
      // Every earlier sample has been delivered and accepted by now.
      std::lock_guard guard(m_lock);
      m_done = true;
      m_finished.notify_all();
      return S_FALSE;
    }
    // 1 ms apart: the renderer waits for no clock, so this only orders them.
    REFERENCE_TIME start = m_sent * 10'000, stop = start + 10'000;
    // Reference time runs in units of 100 ns, so 10'000 is 1 ms: the sample sent when m_sent is 3
    // lasts from 30'000 to 40'000.
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(64);
    ++m_sent;
    return S_OK;
  }
  bool WaitUntilAllSent() {
    // Waiting on m_done and not on the notification alone means that a stream which finished
    // earlier is not missed. The end of the stream is delivered only after this flag is set.
    std::unique_lock guard(m_lock);
    return m_finished.wait_for(guard, std::chrono::seconds(20), [&] { return m_done; });
  }
  // Changed on the streaming thread without the lock, so the tests read it after the source has
  // stopped and that thread has ended.
  int m_sent = 0;

 private:
  std::mutex m_lock;
  std::condition_variable m_finished;
  bool m_done = false;
  GUID m_major, m_sub;
  int m_count;
};

HRESULT g_rendererResult = S_OK;

class CountingAudioRenderer : public CNullAudioRenderer {
 public:
  CountingAudioRenderer() : CNullAudioRenderer(nullptr, &g_rendererResult) {}
  // Counts the sample and passes it on, so the real renderer's result still decides how the stream
  // continues.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    ++m_rendered;
    return CNullAudioRenderer::DoRenderSample(sample);
  }
  // Atomic because the streaming thread raises it while the object belongs to the test's thread.
  std::atomic<int> m_rendered{0};
};

TEST(NullRenderers, RunningPairDropsEverySample) {
  EventSinkGraph graph;
  HRESULT hr = S_OK;
  auto* source = new CSource(L"Source", nullptr, kTestSourceClsid, &hr);
  Held heldSource(source);
  auto* stream = new CountingStream(&hr, source, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, 12);
  auto* renderer = new CountingAudioRenderer;
  Held heldRenderer(renderer);
  source->JoinFilterGraph(&graph, L"Source");
  renderer->JoinFilterGraph(&graph, L"Null");
  // No media type is given, so the pins settle on the one that GetMediaType offers.
  ASSERT_EQ(stream->Connect(renderer->GetPin(0), nullptr), S_OK);

  // The renderer goes first because pausing the source already starts its thread. SUCCEEDED also
  // admits S_FALSE, which a renderer returns from Pause while it waits for its first sample.
  ASSERT_TRUE(SUCCEEDED(renderer->Pause()));
  ASSERT_TRUE(SUCCEEDED(source->Pause()));
  ASSERT_TRUE(SUCCEEDED(renderer->Run(0)));
  ASSERT_TRUE(SUCCEEDED(source->Run(0)));
  EXPECT_TRUE(stream->WaitUntilAllSent());
  // The last sample is not yet the end: the end of the stream follows it, and the renderer reports
  // completion only then.
  EXPECT_TRUE(graph.WaitFor(EC_COMPLETE));
  // Stopping the source ends its thread, so both counts are final when they are compared.
  source->Stop();
  renderer->Stop();
  EXPECT_EQ(stream->m_sent, 12);
  EXPECT_EQ(renderer->m_rendered.load(), 12);
  // Each pin drops just its own side of the connection, and only while its filter is stopped, so
  // both are called after Stop.
  stream->Disconnect();
  renderer->GetPin(0)->Disconnect();
  source->JoinFilterGraph(nullptr, nullptr);
  renderer->JoinFilterGraph(nullptr, nullptr);
}

TEST(NullRenderers, TextRendererTakesSamplesAndReportsNoCompletion) {
  EventSinkGraph graph;
  HRESULT hr = S_OK;
  auto* source = new CSource(L"Source", nullptr, kTestSourceClsid, &hr);
  Held heldSource(source);
  // The subtype is left null because the text pin decides by the major type here.
  auto* stream = new CountingStream(&hr, source, kSubtitle, GUID_NULL, 5);
  Held text(Make(Kind::Text));
  source->JoinFilterGraph(&graph, L"Source");
  text.filter->JoinFilterGraph(&graph, L"Text");
  IPin* in = text.filter->GetPin(0);
  ASSERT_EQ(stream->Connect(in, nullptr), S_OK);

  IMemInputPin* input = nullptr;
  ASSERT_EQ(in->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&input)), S_OK);
  ALLOCATOR_PROPERTIES props{};
  // The text pin states no wishes for the allocator, unlike the uncompressed video pin, which
  // fills in all four values.
  EXPECT_EQ(input->GetAllocatorRequirements(&props), E_NOTIMPL);
  input->Release();

  // Run without a Pause before it is enough, since a stopped base filter pauses itself on the way.
  ASSERT_TRUE(SUCCEEDED(text.filter->Run(0)));
  ASSERT_TRUE(SUCCEEDED(source->Run(0)));
  EXPECT_TRUE(stream->WaitUntilAllSent());
  source->Stop();
  text.filter->Stop();
  EXPECT_EQ(stream->m_sent, 5);
  // Sends an end of stream by hand on the test's thread, so the pin has surely seen one before the
  // events are counted.
  EXPECT_EQ(in->EndOfStream(), S_OK);
  // No wait is needed: the source's thread has ended and EndOfStream has returned, so a completion
  // event would already be in the list.
  const std::vector<LONG> events = graph.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), static_cast<LONG>(EC_COMPLETE)), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), static_cast<LONG>(EC_ERRORABORT)), 0);
  stream->Disconnect();
  in->Disconnect();
  source->JoinFilterGraph(nullptr, nullptr);
  text.filter->JoinFilterGraph(nullptr, nullptr);
}

}  // namespace
