// The video renderer descriptor: the subtypes each renderer is offered for,
// the presenter and co-creation paths, and the input-pin gate that keeps 10-
// and 16-bit 4:2:0 video from decoders other than LAV's.
#include "graph/FGFilterVideoRenderer.h"

#include <gtest/gtest.h>

#include "graph/tests/SampleRecorder.h"
#include "platform/com/comclasses.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/dshow/pininterposition.h"
#include "platform/dshow/vmr.h"
#include "platform/lav/lavfilters.h"

namespace {

using namespace qmv::graph::testing;

// Packs the four characters into Data1 with the first in the lowest byte, so "NV12" gives
// 0x3231564E; the rest is the common tail of FOURCC media subtypes. The cast to BYTE before
// widening stops a negative char from spreading its sign into the higher bytes. The text must have
// four readable characters, hence the padding spaces in "Y8  ".
GUID Fourcc(const char* text) {
  DWORD code = DWORD(BYTE(text[0])) | DWORD(BYTE(text[1])) << 8 | DWORD(BYTE(text[2])) << 16 | DWORD(BYTE(text[3])) << 24;
  return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The descriptor keeps a flat list of major type, subtype, major type, subtype. This checks each
// major type on the way and returns only the subtypes, in list order. The bound i + 1 < size keeps
// an odd trailing entry from being read as half a pair.
std::vector<GUID> Subtypes(const CFGFilter& f) {
  std::vector<GUID> subtypes;
  for (size_t i = 0; i + 1 < f.GetTypes().size(); i += 2) {
    EXPECT_EQ(f.GetTypes()[i], MEDIATYPE_Video);
    subtypes.push_back(f.GetTypes()[i + 1]);
  }
  return subtypes;
}

TEST(VideoRendererDescriptor, EachRendererIsOfferedItsOwnSubtypes) {
  // Spelled out as numbers because its Data1 bytes are 'Y', '1', 0 and 16, which is not a code of
  // four printable characters like the others.
  const GUID kY16 = {0x10003159, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  struct Case {
    const char* name;
    CLSID clsid;
    bool qmvExtras;  // "Y8  " and Y16 after the common list
    bool wide;       // the EVR family's long list
  };
  const Case cases[] = {
      {"VMR-9", CLSID_VideoMixingRenderer9, false, false},
      {"madVR presenter", CLSID_madVRAllocatorPresenter, false, false},
      {"DXR presenter", CLSID_DXRAllocatorPresenter, false, false},
      {"VMR-9 presenter", CLSID_VMR9AllocatorPresenter, false, false},
      {"null renderer", {0x579883A0, 0x4E2D, 0x481F, {0x94, 0x36, 0x46, 0x7A, 0xAF, 0xAB, 0x7D, 0xE8}}, false, false},
      {"system EVR", CLSID_EnhancedVideoRenderer, false, true},
      {"EVR custom presenter", CLSID_EVRAllocatorPresenter, false, true},
      {"sync renderer", CLSID_SyncAllocatorPresenter, false, true},
      {"outside QMV renderer", CLSID_QmvVideoRenderer, true, true},
      {"outside QMV renderer presenter", CLSID_QmvVRAllocatorPresenter, true, true},
  };
  // The list that each renderer must start with, in this exact order: ten codes, two RGB types and
  // seven more codes, 19 in all.
  std::vector<GUID> common;
  // GUIDs compare bit for bit, so "NV12" and "nv12" are two different subtypes and both have to be
  // listed.
  for (const char* t : {"NV12", "nv12", "YV12", "yv12", "YUY2", "yuy2", "UYVY", "uyvy", "P010", "P016"})
    common.push_back(Fourcc(t));
  common.push_back(MEDIASUBTYPE_RGB24);
  common.push_back(MEDIASUBTYPE_RGB32);
  for (const char* t : {"YUV2", "yuv2", "IYUV", "I420", "YVYU", "YV24", "AYUV"}) common.push_back(Fourcc(t));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFGFilterVideoRenderer descriptor(nullptr, c.clsid, L"renderer");
    std::vector<GUID> got = Subtypes(descriptor);
    // Has to be an ASSERT: std::equal below walks the whole common list through got and would read
    // past the end of a shorter one.
    ASSERT_GE(got.size(), common.size());
    EXPECT_TRUE(std::equal(common.begin(), common.end(), got.begin()));
    // next is the index of the first entry not yet accounted for. It starts at 19 and moves to 21
    // when the two QMV extras are present, so the offsets below hold for both kinds of long list.
    size_t next = common.size();
    if (c.qmvExtras) {
      ASSERT_GE(got.size(), next + 2);
      EXPECT_EQ(got[next], Fourcc("Y8  "));
      EXPECT_EQ(got[next + 1], kY16);
      next += 2;
    }
    // Renderers without the long list must end right here, with 19 subtypes. Those with it end 50
    // entries further on, at 69, or at 71 with the two QMV extras.
    if (!c.wide) {
      EXPECT_EQ(got.size(), next);
      continue;
    }
    // The long list: starts with NV21, has the two R/B/A orders after "b48r",
    // and ends with ARGB32 and A2R10G10B10.
    ASSERT_EQ(got.size(), next + 50);
    EXPECT_EQ(got[next], Fourcc("NV21"));
    EXPECT_EQ(got[next + 34], Fourcc("b48r"));
    // Only Data1 is compared for these two. In memory order the bytes are 'R', 'B', 'A', 0x40 here
    // and 0x40, 'R', 'B', 'A' in the next entry.
    EXPECT_EQ(got[next + 35].Data1, 0x40414252u);
    EXPECT_EQ(got[next + 36].Data1, 0x41425240u);
    EXPECT_EQ(got[next + 37], Fourcc("b64a"));
    EXPECT_EQ(got[next + 47], Fourcc("v416"));
    EXPECT_EQ(got[next + 48], MEDIASUBTYPE_ARGB32);
    EXPECT_EQ(got[next + 49], (GUID{0x2F8BB76D, 0xB644, 0x4550, {0xAC, 0xF3, 0xD3, 0x0C, 0xAA, 0x65, 0xD5, 0xC5}}));
  }
}

// A renderer that takes any video; its input pin's table is what the gate
// patches.
class AnyVideoRenderer : public CBaseRenderer {
 public:
  // Reports the EVR's class ID whatever class it is registered under. The presenter test relies on
  // this to recognise a renderer that was made here.
  AnyVideoRenderer() : CBaseRenderer(CLSID_EnhancedVideoRenderer, L"Any video", nullptr, nullptr) {}
  // Looks at the major type alone, so when a P010 connection is refused in these tests the refusal
  // comes from the gate and not from the renderer.
  HRESULT CheckMediaType(const CMediaType* pmt) override { return pmt->majortype == MEDIATYPE_Video ? S_OK : E_FAIL; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

// A renderer whose input pin takes interposers, as the system's EVR and
// VMR-9 do: one at a time here.
class InterposingPin : public CRendererInputPin, public IRendererPinInterposition {
 public:
  InterposingPin(CBaseRenderer* renderer, HRESULT* phr) : CRendererInputPin(renderer, phr, L"In") {}
  ~InterposingPin() override {
    // An interposer that was never removed is still owned by the pin, which drops that reference
    // when it is destroyed.
    if (m_interposer) m_interposer->Release();
  }
  // Both bases bring in IUnknown; this gives the pin a single set of the three methods, which
  // forwards to its owner.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The interposition interface has to be answered here, since the base pin does not know it.
    // This answer is how a caller can tell such a pin from a plain CRendererInputPin.
    if (riid == __uuidof(IRendererPinInterposition))
      return GetInterface(static_cast<IRendererPinInterposition*>(this), ppv);
    return CRendererInputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override {
    // The interposer is asked before the base class sees the connection. If it fails, its result
    // goes back to the connector unchanged and the pin stays unconnected.
    if (m_interposer) {
      const HRESULT hr = m_interposer->OnReceiveConnection(this, connector, pmt);
      if (FAILED(hr)) return hr;
    }
    return CRendererInputPin::ReceiveConnection(connector, pmt);
  }
  STDMETHODIMP AddInterposer(IRendererPinInterposer* interposer, DWORD* cookie) override {
    // There is room for one interposer. A second is refused, so the pointer and reference of the
    // first are never overwritten.
    if (m_interposer) return E_FAIL;
    m_interposer = interposer;
    // The pin holds its own reference until RemoveInterposer or the destructor gives it back.
    interposer->AddRef();
    *cookie = 7;
    return S_OK;
  }
  STDMETHODIMP RemoveInterposer(DWORD cookie) override {
    // Only the cookie handed out by AddInterposer is accepted, and only while an interposer is
    // registered, so a second removal fails instead of releasing twice.
    if (cookie != 7 || !m_interposer) return E_INVALIDARG;
    m_interposer->Release();
    m_interposer = nullptr;
    return S_OK;
  }
  // Public so that a test can see whether an interposer is registered at the moment.
  IRendererPinInterposer* m_interposer = nullptr;
};

class InterposableRenderer : public AnyVideoRenderer {
 public:
  // Creates the pin on first use and stores it in the base class's m_pInputPin. The base class
  // works with that same member and deletes it, so the pin must not be kept anywhere else as an
  // owner.
  CBasePin* GetPin(int n) override {
    if (n != 0) return nullptr;
    if (!m_pInputPin) {
      HRESULT hr = S_OK;
      m_pInputPin = new InterposingPin(this, &hr);
    }
    return m_pInputPin;
  }
};

// Makes a renderer of class R, as a class factory would.
template <class R>
HRESULT CreateVideoRenderer(IUnknown* outer, REFIID riid, void** ppv) {
  // Aggregation is refused because the renderer's constructor passes no outer object on to its
  // base.
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* renderer = new R();
  // A new filter starts with a count of 0. This temporary reference carries it through the query:
  // after a success the caller's reference remains, and after a failure the release below deletes
  // the object.
  renderer->NonDelegatingAddRef();
  HRESULT hr = renderer->NonDelegatingQueryInterface(riid, ppv);
  renderer->NonDelegatingRelease();
  return hr;
}

// Carries only the major type and subtype, with no format block, which is enough because the gate
// and the renderers here are tested by subtype.
CMediaType VideoOf(const char* fourcc) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = Fourcc(fourcc);
  mt.formattype = FORMAT_None;
  return mt;
}

// Gives each test COM, a filter graph and plain renderers under the two system class IDs.
class VideoRendererGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // Registering again before each test also undoes what an earlier test put under these class
    // IDs, such as the interposable renderer.
    qmv::platform::RegisterBuiltinClass(CLSID_EnhancedVideoRenderer, &CreateVideoRenderer<AnyVideoRenderer>);
    qmv::platform::RegisterBuiltinClass(CLSID_VideoMixingRenderer9, &CreateVideoRenderer<AnyVideoRenderer>);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGraphBuilder),
                                     reinterpret_cast<void**>(&m_graph)));
  }
  void TearDown() override {
    // The graph pointer must go before CoUninitialize. Left to the member's own destructor, it
    // would be released only after COM had been shut down.
    m_graph.Release();
    CoUninitialize();
  }

  // Connects a decoder of the given class offering the subtype straight to
  // the renderer, and disconnects again; the connection's result.
  HRESULT Offer(IBaseFilter* renderer, const CLSID& decoder, const char* subtype) {
    // The renderer must already be in m_graph, since a graph connects only pins of its own
    // filters.
    CMediaType mt = VideoOf(subtype);
    // The source reports the given class ID as its own. That is the only thing by which the gate
    // can tell one decoder from another here.
    HeldFilter<FrameSource> source(new FrameSource(mt, {}, decoder));
    m_graph->AddFilter(source.filter(), L"Decoder");
    IPin* in = FirstPin(renderer, PINDIR_INPUT);
    HRESULT hr = m_graph->ConnectDirect(FirstPin(source.filter(), PINDIR_OUTPUT), in, &mt);
    // Taking the source out breaks the connection, so the renderer's single input pin is free for
    // the next offer.
    m_graph->RemoveFilter(source.filter());
    return hr;
  }

  ATL::CComPtr<IGraphBuilder> m_graph;
};

TEST_F(VideoRendererGateTest, OnlyLavVideoDecoderMayOfferP010AndP016WhileTheGateIsInstalled) {
  // Declared outside the block so that the renderer, still in the graph, outlives the descriptor
  // that made it. The offer after the block can then show what the descriptor's end changes.
  ATL::CComPtr<IBaseFilter> renderer;
  {
    CFGFilterVideoRenderer first(nullptr, CLSID_EnhancedVideoRenderer, L"Enhanced Video Renderer");
    ExtraInterfaces extra;
    ASSERT_EQ(S_OK, first.Create(&renderer, extra));
    EXPECT_TRUE(first.InstalledGate());
    ASSERT_EQ(S_OK, m_graph->AddFilter(renderer, L"Renderer"));

    struct Case {
      const char* name;
      CLSID decoder;
      const char* subtype;
      HRESULT expected;
    };
    // The rows separate the two conditions: NV12 from the same decoder passes, so the subtype
    // matters, and P010 from LAV passes, so the decoder matters.
    const Case cases[] = {
        {"other decoder, P010", kFrameSourceClsid, "P010", VFW_E_TYPE_NOT_ACCEPTED},
        {"other decoder, P016", kFrameSourceClsid, "P016", VFW_E_TYPE_NOT_ACCEPTED},
        {"other decoder, NV12", kFrameSourceClsid, "NV12", S_OK},
        {"LAV Video Decoder, P010", CLSID_LAVVideo, "P010", S_OK},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Offer(renderer, c.decoder, c.subtype), c.expected);
    }

    // While that gate stands no other descriptor installs or removes one.
    {
      // This second descriptor is destroyed at the end of the inner block. The offer right after
      // it proves that its destructor left the first one's gate in place.
      CFGFilterVideoRenderer second(nullptr, CLSID_EnhancedVideoRenderer, L"Enhanced Video Renderer");
      ATL::CComPtr<IBaseFilter> other;
      ASSERT_EQ(S_OK, second.Create(&other, extra));
      EXPECT_FALSE(second.InstalledGate());
    }
    EXPECT_EQ(Offer(renderer, kFrameSourceClsid, "P010"), VFW_E_TYPE_NOT_ACCEPTED);
  }
  // Its descriptor gone (with its graph manager), the gate is gone too.
  EXPECT_EQ(Offer(renderer, kFrameSourceClsid, "P010"), S_OK);

  // The next playback graph installs it again.
  CFGFilterVideoRenderer next(nullptr, CLSID_EnhancedVideoRenderer, L"Enhanced Video Renderer");
  ATL::CComPtr<IBaseFilter> again;
  ExtraInterfaces extra;
  ASSERT_EQ(S_OK, next.Create(&again, extra));
  EXPECT_TRUE(next.InstalledGate());
  // The offer goes to the old renderer, not to the one just made, and is refused all the same. The
  // gate sits in the function table of the pin class, which the pins of both renderers share.
  EXPECT_EQ(Offer(renderer, kFrameSourceClsid, "P010"), VFW_E_TYPE_NOT_ACCEPTED);
  m_graph->RemoveFilter(renderer);
}

TEST_F(VideoRendererGateTest, ARendererPinThatTakesInterposersGetsTheGateWithoutItsTableBeingWritten) {
  // Replaces the plain renderer that SetUp registered; the SetUp of the next test puts it back.
  qmv::platform::RegisterBuiltinClass(CLSID_EnhancedVideoRenderer, &CreateVideoRenderer<InterposableRenderer>);
  ATL::CComPtr<IBaseFilter> renderer;
  IPin* in = nullptr;
  void* entry = nullptr;
  {
    CFGFilterVideoRenderer descriptor(nullptr, CLSID_EnhancedVideoRenderer, L"Enhanced Video Renderer");
    ExtraInterfaces extra;
    ASSERT_EQ(S_OK, descriptor.Create(&renderer, extra));
    EXPECT_TRUE(descriptor.InstalledGate());
    ASSERT_EQ(S_OK, m_graph->AddFilter(renderer, L"Renderer"));
    in = FirstPin(renderer, PINDIR_INPUT);
    // Reads the pin's function table directly. Slot 4 is ReceiveConnection: the three IUnknown
    // methods take slots 0 to 2 and Connect takes slot 3.
    entry = (*reinterpret_cast<void***>(in))[4];
    EXPECT_NE(entry, reinterpret_cast<void*>(&ReceiveConnectionGate));
    // The gate reached this pin through AddInterposer, so the refusal of P010 below comes from the
    // interposer while the table entry stays the pin's own.
    EXPECT_NE(static_cast<InterposingPin*>(in)->m_interposer, nullptr);
    EXPECT_EQ(Offer(renderer, kFrameSourceClsid, "P010"), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(Offer(renderer, CLSID_LAVVideo, "P010"), S_OK);
    EXPECT_EQ(Offer(renderer, kFrameSourceClsid, "NV12"), S_OK);
  }
  // The descriptor gone, its interposer is gone and P010 connects.
  EXPECT_EQ(static_cast<InterposingPin*>(in)->m_interposer, nullptr);
  EXPECT_EQ(Offer(renderer, kFrameSourceClsid, "P010"), S_OK);
  // The table entry must be the same after the descriptor's end as it was while the gate stood.
  EXPECT_EQ((*reinterpret_cast<void***>(in))[4], entry);
  m_graph->RemoveFilter(renderer);
}

TEST_F(VideoRendererGateTest, PreviewAndPlainVmr9RenderersGetNoGate) {
  struct Case {
    const char* name;
    CLSID clsid;
    bool preview;
  };
  const Case cases[] = {
      {"EVR preview window", CLSID_EnhancedVideoRenderer, true},
      {"VMR-9 filter", CLSID_VideoMixingRenderer9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The merit is given only because the preview flag comes after it in the parameter list.
    CFGFilterVideoRenderer descriptor(nullptr, c.clsid, L"renderer", MERIT64_DO_USE, c.preview);
    ATL::CComPtr<IBaseFilter> renderer;
    ExtraInterfaces extra;
    ASSERT_EQ(S_OK, descriptor.Create(&renderer, extra));
    EXPECT_FALSE(descriptor.InstalledGate());
    // The plain renderer's pin offers no mixer configuration, so there is nothing to keep beside
    // the renderer.
    EXPECT_TRUE(extra.empty());
    ASSERT_EQ(S_OK, m_graph->AddFilter(renderer, L"Renderer"));
    // P010 from a decoder other than LAV's connects. As the table is shared by all plain pins,
    // this also shows that no gate is left over from another descriptor.
    EXPECT_EQ(Offer(renderer, kFrameSourceClsid, "P010"), S_OK);
    m_graph->RemoveFilter(renderer);
  }
}

// A COM object with one interface besides IUnknown, counting its references
// from 0.
template <class Interface>
class SingleInterfaceObject : public Interface {
 public:
  // Virtual because Release deletes through this base class, while the object is really a derived
  // one.
  virtual ~SingleInterfaceObject() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid != __uuidof(IUnknown) && riid != __uuidof(Interface)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  // With a count that starts at 0, whoever creates an object must take the first reference, by
  // AddRef as in TestFactory or by QueryInterface as in GetService.
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first because m_refs can no longer be read once the object has deleted
    // itself.
    ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }

 private:
  ULONG m_refs = 0;
};

// A presenter that makes the renderer above.
class TestPresenter final : public SingleInterfaceObject<IVideoPresenterRendererMaker> {
 public:
  // Asks for IBaseFilter, so the caller gets a filter's interface in an IUnknown pointer, already
  // referenced for it.
  STDMETHODIMP CreateRenderer(IUnknown** renderer) override {
    return CreateVideoRenderer<AnyVideoRenderer>(nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(renderer));
  }
};

// The factory is a plain function without a context argument, so the test sets its result and
// reads the class it was asked for through these globals.
HRESULT g_factoryResult = S_OK;
CLSID g_factoryClsid = GUID_NULL;
HRESULT TestFactory(const CLSID& clsid, HWND, bool fullscreen, bool, IUnknown** presenter) {
  g_factoryClsid = clsid;
  EXPECT_FALSE(fullscreen);
  // Fails before touching the output, so no presenter exists that the descriptor would have to
  // release.
  if (FAILED(g_factoryResult)) return g_factoryResult;
  *presenter = new TestPresenter();
  (*presenter)->AddRef();
  return S_OK;
}

TEST_F(VideoRendererGateTest, PresenterClassesGoThroughTheFactoryAndKeepThePresenter) {
  CFGFilterVideoRenderer madvr(nullptr, CLSID_madVRAllocatorPresenter, L"madVR");
  ATL::CComPtr<IBaseFilter> renderer;
  ExtraInterfaces extra;
  // Without a factory a presenter class cannot be made at all: Create fails and leaves the output
  // pointer null.
  SetVideoPresenterFactory(nullptr);
  EXPECT_TRUE(FAILED(madvr.Create(&renderer, extra)));
  EXPECT_EQ(renderer, nullptr);

  SetVideoPresenterFactory(&TestFactory);
  g_factoryResult = E_OUTOFMEMORY;
  // The factory's own error must come back unchanged, and nothing may be kept from the attempt.
  EXPECT_EQ(madvr.Create(&renderer, extra), E_OUTOFMEMORY);
  EXPECT_TRUE(extra.empty());

  g_factoryResult = S_OK;
  ASSERT_EQ(S_OK, madvr.Create(&renderer, extra));
  EXPECT_EQ(g_factoryClsid, CLSID_madVRAllocatorPresenter);
  ASSERT_NE(renderer, nullptr);
  CLSID made = GUID_NULL;
  renderer->GetClassID(&made);
  // The class ID is the one AnyVideoRenderer reports, which shows that the filter came from the
  // presenter's CreateRenderer and not from a madVR class.
  EXPECT_EQ(made, CLSID_EnhancedVideoRenderer);
  // The presenter itself, then its presenter interface.
  ASSERT_EQ(extra.size(), 2u);
  // Both entries must be the same COM object, held once as it came from the factory and once
  // through its presenter interface.
  EXPECT_TRUE(extra[0].IsEqualObject(extra[1]));
  EXPECT_FALSE(madvr.InstalledGate());
  // The factory is process-wide, so it is cleared for the tests that follow.
  SetVideoPresenterFactory(nullptr);

  // The null output is reported as E_POINTER even though no factory is set any more.
  EXPECT_EQ(madvr.Create(nullptr, extra), E_POINTER);
}

}  // namespace

namespace {

// What the configuration calls left in a configurable renderer.
struct RendererConfiguration {
  DWORD streams = 0;
  HWND videoWindow = nullptr;
  DWORD renderingPrefs = 0;
  DWORD renderingMode = 0;
  HWND clippingWindow = nullptr;
  bool pinConfigAsked = false;
};
// Global because the renderer is created inside the descriptor's Create, where the test cannot
// hand it an object to record into.
RendererConfiguration g_configuration;

// The EVR's display control as far as the descriptor uses it.
class TestDisplayControl final : public SingleInterfaceObject<IMFVideoDisplayControl> {
 public:
  STDMETHODIMP GetNativeVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetIdealVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoPosition(const MFVideoNormalizedRect*, const LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoPosition(MFVideoNormalizedRect*, LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoWindow(HWND window) override {
    g_configuration.videoWindow = window;
    return S_OK;
  }
  STDMETHODIMP GetVideoWindow(HWND*) override { return E_NOTIMPL; }
  STDMETHODIMP RepaintVideo() override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentImage(BITMAPINFOHEADER*, BYTE**, DWORD*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
  STDMETHODIMP GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
  // This is the EVR's preference call. The VMR-9's method of the same name, on the renderer
  // itself, records nothing.
  STDMETHODIMP SetRenderingPrefs(DWORD prefs) override {
    g_configuration.renderingPrefs = prefs;
    return S_OK;
  }
  STDMETHODIMP GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetFullscreen(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetFullscreen(BOOL*) override { return E_NOTIMPL; }
};

// An input pin with the overlay mixer's pin configuration (only asked for).
class MixerInputPin final : public CRendererInputPin {
 public:
  using CRendererInputPin::CRendererInputPin;
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IMixerPinConfig)) {
      // Records the question itself. The expected rows require it for both renderers, with and
      // without preview.
      g_configuration.pinConfigAsked = true;
      // The pin itself stands for its configuration here: the descriptor only keeps it.
      return GetInterface(static_cast<IPin*>(this), ppv);
    }
    return CRendererInputPin::NonDelegatingQueryInterface(riid, ppv);
  }
};

// A renderer with the EVR's and the VMR-9's configuration interfaces.
class ConfigurableRenderer final : public AnyVideoRenderer,
                                   public IEVRFilterConfig,
                                   public IMFGetService,
                                   public IVMRFilterConfig9,
                                   public IVMRWindowlessControl9 {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Each interface is a separate base with its own table, so the cast must name the one asked
    // for; a pointer to another base would call the wrong methods.
    if (riid == __uuidof(IEVRFilterConfig)) return GetInterface(static_cast<IEVRFilterConfig*>(this), ppv);
    if (riid == __uuidof(IMFGetService)) return GetInterface(static_cast<IMFGetService*>(this), ppv);
    if (riid == __uuidof(IVMRFilterConfig9)) return GetInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
    if (riid == __uuidof(IVMRWindowlessControl9))
      return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
    return AnyVideoRenderer::NonDelegatingQueryInterface(riid, ppv);
  }
  CBasePin* GetPin(int n) override {
    if (n != 0) return nullptr;
    if (!m_pInputPin) {
      HRESULT hr = S_OK;
      m_pInputPin = new MixerInputPin(this, &hr, L"In");
    }
    return m_pInputPin;
  }
  // IEVRFilterConfig and IVMRFilterConfig9 share the stream count.
  STDMETHODIMP SetNumberOfStreams(DWORD streams) override {
    g_configuration.streams = streams;
    return S_OK;
  }
  STDMETHODIMP GetNumberOfStreams(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override {
    *ppv = nullptr;
    if (service != MR_VIDEO_RENDER_SERVICE) return E_NOINTERFACE;
    // The new object has no references yet; the query takes the first one, which then belongs to
    // the caller.
    return (new TestDisplayControl())->QueryInterface(riid, ppv);
  }
  STDMETHODIMP SetImageCompositor(IVMRImageCompositor9*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRenderingPrefs(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRenderingMode(DWORD mode) override {
    g_configuration.renderingMode = mode;
    return S_OK;
  }
  STDMETHODIMP GetRenderingMode(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetNativeVideoSize(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoPosition(const LPRECT, const LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoPosition(LPRECT, LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoClippingWindow(HWND window) override {
    g_configuration.clippingWindow = window;
    return S_OK;
  }
  STDMETHODIMP RepaintVideo(HWND, HDC) override { return E_NOTIMPL; }
  STDMETHODIMP DisplayModeChanged() override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
  STDMETHODIMP GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
};

TEST_F(VideoRendererGateTest, TheSystemRenderersAreConfiguredForTheVideoWindow) {
  qmv::platform::RegisterBuiltinClass(CLSID_EnhancedVideoRenderer, &CreateVideoRenderer<ConfigurableRenderer>);
  qmv::platform::RegisterBuiltinClass(CLSID_VideoMixingRenderer9, &CreateVideoRenderer<ConfigurableRenderer>);
  // Not a real window: the value is only passed through and compared.
  const HWND window = reinterpret_cast<HWND>(0x5150);
  struct Case {
    const char* name;
    CLSID clsid;
    bool preview;
    RendererConfiguration expected;
  };
  // The expected values are streams, video window, rendering preferences, rendering mode, clipping
  // window and whether the pin configuration was asked for. The EVR gets its window in both rows,
  // the VMR-9 only in the preview.
  const Case cases[] = {
      {"EVR", CLSID_EnhancedVideoRenderer, false, {3, window, 0, 0, nullptr, true}},
      {"EVR preview", CLSID_EnhancedVideoRenderer, true, {0, window, 0x100, 0, nullptr, true}},
      {"VMR-9 preview", CLSID_VideoMixingRenderer9, true, {0, nullptr, 0, 2, window, true}},
      {"VMR-9", CLSID_VideoMixingRenderer9, false, {0, nullptr, 0, 0, nullptr, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset the 3 streams of the first row would still be there when the second row
    // expects 0.
    g_configuration = {};
    CFGFilterVideoRenderer descriptor(window, c.clsid, L"renderer", MERIT64_DO_USE, c.preview);
    ATL::CComPtr<IBaseFilter> renderer;
    ExtraInterfaces extra;
    ASSERT_EQ(S_OK, descriptor.Create(&renderer, extra));
    EXPECT_EQ(c.expected.streams, g_configuration.streams);
    EXPECT_EQ(c.expected.videoWindow, g_configuration.videoWindow);
    EXPECT_EQ(c.expected.renderingPrefs, g_configuration.renderingPrefs);
    EXPECT_EQ(c.expected.renderingMode, g_configuration.renderingMode);
    EXPECT_EQ(c.expected.clippingWindow, g_configuration.clippingWindow);
    EXPECT_TRUE(g_configuration.pinConfigAsked);
    // The pin's configuration is kept with the renderer.
    ASSERT_EQ(1u, extra.size());
    // MixerInputPin answered the configuration query with itself, so the object kept must be the
    // renderer's own input pin.
    EXPECT_TRUE(extra[0].IsEqualObject(FirstPin(renderer, PINDIR_INPUT)));
  }
  // Restores what SetUp registered, for code that runs later in the same process.
  qmv::platform::RegisterBuiltinClass(CLSID_EnhancedVideoRenderer, &CreateVideoRenderer<AnyVideoRenderer>);
  qmv::platform::RegisterBuiltinClass(CLSID_VideoMixingRenderer9, &CreateVideoRenderer<AnyVideoRenderer>);
}

}  // namespace
