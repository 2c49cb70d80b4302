/*
 * Describes a video renderer by the media types it takes, creates it through a presenter or plain
 * COM, and may then place a gate on its input pin. The gate refuses 10-bit and 16-bit connections
 * from any decoder but LAV Video Decoder. It stands either as an interposer, where the pin offers
 * that, or as a replaced entry in the pin's interface table. Only one gate stands in the process
 * at a time, tracked by the globals below, and the descriptor that installed it removes it in its
 * destructor. The descriptor must therefore live as long as the gate is wanted.
 */
#include "graph/FGFilterVideoRenderer.h"

#include <atomic>

#include "common/GraphHelpers.h"
#include "platform/com/ComObject.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vmr.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/lav/lavfilters.h"
#include "platform/threads/memoryapi.h"
#include "platform/threads/processthreadsapi.h"

namespace {

// A subtype on the FOURCC base from its first field.
GUID Fourcc(DWORD code) { return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }
// The first character goes into the lowest byte: "NV12" becomes 0x3231564E. The array type admits
// only texts of four characters.
constexpr DWORD FourccOf(const char (&text)[5]) {
  return DWORD(BYTE(text[0])) | DWORD(BYTE(text[1])) << 8 | DWORD(BYTE(text[2])) << 16 | DWORD(BYTE(text[3])) << 24;
}

// These four subtypes are not on the FOURCC base, so they are spelled out in full.
const GUID kRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID kArgb32 = {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};
const GUID kA2R10G10B10 = {0x2F8BB76D, 0xB644, 0x4550, {0xAC, 0xF3, 0xD3, 0x0C, 0xAA, 0x65, 0xD5, 0xC5}};

// Every renderer takes these.
// (Texts are FOURCC subtypes; "RGB24" and "RGB32" stand for the system's RGB
// subtypes.)
constexpr const char* kCommonSubtypes[] = {"NV12", "nv12", "YV12", "yv12", "YUY2", "yuy2", "UYVY",
                                           "uyvy", "P010", "P016", "RGB24", "RGB32", "YUV2", "yuv2",
                                           "IYUV", "I420", "YVYU", "YV24", "AYUV"};
// The EVR family and the outside QMV renderer take these as well.
constexpr const char* kWideSubtypes[] = {
    "NV21", "ICM1", "ICM2", "ICM3", "ICM4", "cyuv", "UYNV", "UYNY", "HDYC", "uyv1", "2Vu1", "VDTZ", "2vuy", "2Vuy",
    "yuvu", "yuvs", "YV16", "I422", "Y422", "V422", "Y42B", "P422", "YUNV", "VYUY", "AVUI", "I444", "v308", "v408",
    "24BG", "BGRA", "ABGR", "RGBA", "RGB0", "0RGB", "b48r"};
// Kept apart from the table above because two codes given as numbers are added between them.
constexpr const char* kWideSubtypesAfterRgb64[] = {"b64a", "P210", "Y210", "v210", "Y410", "v410",
                                                   "P216", "Y216", "v216", "Y416", "v416"};

// Same packing for the table texts. Exactly four bytes are read, so "RGB24" and "RGB32" must be
// sorted out by the caller: both would shrink to something else.
DWORD FourccOfText(const char* text) {
  return DWORD(BYTE(text[0])) | DWORD(BYTE(text[1])) << 8 | DWORD(BYTE(text[2])) << 16 | DWORD(BYTE(text[3])) << 24;
}

bool IsOutsideQmvRenderer(const CLSID& c) { return c == CLSID_QmvVideoRenderer || c == CLSID_QmvVRAllocatorPresenter; }
bool IsEvrFamily(const CLSID& c) {
  return c == CLSID_EnhancedVideoRenderer || c == CLSID_EVRAllocatorPresenter || c == CLSID_SyncAllocatorPresenter;
}
// These classes are made by the presenter factory; the others go through CoCreateInstance.
bool IsPresenterClass(const CLSID& c) {
  return c == CLSID_EVRAllocatorPresenter || c == CLSID_SyncAllocatorPresenter || c == CLSID_QmvVRAllocatorPresenter ||
         c == CLSID_madVRAllocatorPresenter || c == CLSID_VMR9AllocatorPresenter || c == CLSID_DXRAllocatorPresenter;
}
bool TakesGate(const CLSID& c) {
  return c == CLSID_EnhancedVideoRenderer || c == CLSID_EVRAllocatorPresenter || c == CLSID_SyncAllocatorPresenter ||
         c == CLSID_VMR9AllocatorPresenter;
}

const IID kSubPicAllocatorPresenter2 = {0x767AEBA8, 0xA084, 0x488A, {0x89, 0xC8, 0xF6, 0xB7, 0x4E, 0x53, 0xA9, 0x0F}};

// Both stay null until the application sets them. Without a factory the presenter classes fail to
// create; without a query no presenter starts in full screen.
std::atomic<VideoPresenterFactory> g_presenterFactory{nullptr};
std::atomic<D3DFullscreenQuery> g_d3dFullscreenQuery{nullptr};

// The gate's process-wide state: the entry it replaced and the table patched.
using ReceiveConnectionFn = HRESULT(STDMETHODCALLTYPE*)(IPin*, IPin*, const AM_MEDIA_TYPE*);
// Read by the gate on each call, and also used as a sign of whether an entry has been saved.
std::atomic<ReceiveConnectionFn> g_replacedEntry{nullptr};
void** g_patchedTable = nullptr;
constexpr size_t kReceiveConnectionSlot = 4;  // after the three IUnknown entries and Connect
constexpr size_t kPinTableEntries = 18;       // IUnknown's three and IPin's fifteen

// Writes one entry of a read-only table; false when its protection cannot be
// changed.
bool WriteTableEntry(void** table, size_t slot, void* value) {
  DWORD old = 0;
  // Copy-on-write protection gives this process its own copy of the page, so other processes that
  // share the module keep the original table.
  if (!VirtualProtect(table, kPinTableEntries * sizeof(void*), PAGE_EXECUTE_WRITECOPY, &old)) return false;
  table[slot] = value;
  FlushInstructionCache(GetCurrentProcess(), table, kPinTableEntries * sizeof(void*));
  DWORD ignored = 0;
  // Puts the former protection back. VirtualProtect fails without a place for the old value, hence
  // the unused variable.
  VirtualProtect(table, kPinTableEntries * sizeof(void*), old, &ignored);
  return true;
}

// A 10-bit or 16-bit connection from any decoder but LAV Video Decoder.
bool GateRefuses(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  // P010 from LAV Video Decoder passes, P010 from another decoder is refused, and NV12 passes from
  // anyone. The subtype is tested first, so the connecting filter is looked up only for the two
  // gated types. A null type passes.
  return pmt && (pmt->subtype == Fourcc(FourccOf("P010")) || pmt->subtype == Fourcc(FourccOf("P016"))) &&
         GetPinFilterClsid(connector) != CLSID_LAVVideo;
}

// The gate on a renderer whose input pin takes interposers: nothing is
// written into any table.
class CConnectionGate final : public qmv::platform::ComObject<IRendererPinInterposer> {
 public:
  // The refusal is the usual answer of a pin that dislikes a type, so the connecting side can go
  // on to offer another.
  STDMETHODIMP OnReceiveConnection(IPin*, IPin* connector, const AM_MEDIA_TYPE* pmt) override {
    return GateRefuses(connector, pmt) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
  }
  STDMETHODIMP OnNewSegment(IPin*, REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
  STDMETHODIMP OnReceive(IPin*, IMediaSample*) override { return S_OK; }
};

// Set while a descriptor's gate stands as an interposer.
std::atomic<bool> g_interposedGate{false};

}  // namespace

// Read at each creation, so it must be set before the first presenter class is created.
void SetVideoPresenterFactory(VideoPresenterFactory factory) { g_presenterFactory.store(factory); }

void SetD3DFullscreenQuery(D3DFullscreenQuery query) { g_d3dFullscreenQuery.store(query); }

// Runs in place of ReceiveConnection for every pin that shares the patched table, not just the pin
// it was installed through. What it does not refuse goes on unchanged to the saved entry.
HRESULT STDMETHODCALLTYPE ReceiveConnectionGate(IPin* self, IPin* connector, const AM_MEDIA_TYPE* pmt) {
  if (GateRefuses(connector, pmt)) return VFW_E_TYPE_NOT_ACCEPTED;
  ReceiveConnectionFn replaced = g_replacedEntry.load();
  return replaced ? replaced(self, connector, pmt) : E_UNEXPECTED;
}

CFGFilterVideoRenderer::CFGFilterVideoRenderer(HWND videoWindow, const CLSID& clsid, const CStringW& name,
                                               UINT64 merit, bool preview)
    : CFGFilter(clsid, name, merit), m_videoWindow(videoWindow), m_preview(preview) {
  for (const char* text : kCommonSubtypes) {
    CStringA name(text);
    // The two RGB names are caught here, before the text could be packed as a FOURCC.
    AddMediaTypePair(MEDIATYPE_Video, name == "RGB24" ? kRgb24 : name == "RGB32" ? kRgb32 : Fourcc(FourccOfText(text)));
  }
  if (IsOutsideQmvRenderer(clsid)) {
    // Padded with two spaces, since a FOURCC always has four bytes.
    AddMediaTypePair(MEDIATYPE_Video, Fourcc(FourccOfText("Y8  ")));
    AddMediaTypePair(MEDIATYPE_Video, Fourcc(0x10003159));  // Y16: "Y", "1", 0x00, 0x10
  }
  // A renderer outside these groups, such as a VMR9 class, ends up with the common table alone.
  if (IsOutsideQmvRenderer(clsid) || IsEvrFamily(clsid)) {
    for (const char* text : kWideSubtypes) AddMediaTypePair(MEDIATYPE_Video, Fourcc(FourccOfText(text)));
    AddMediaTypePair(MEDIATYPE_Video, Fourcc(0x40414252));
    AddMediaTypePair(MEDIATYPE_Video, Fourcc(0x41425240));
    for (const char* text : kWideSubtypesAfterRgb64) AddMediaTypePair(MEDIATYPE_Video, Fourcc(FourccOfText(text)));
    AddMediaTypePair(MEDIATYPE_Video, kArgb32);
    AddMediaTypePair(MEDIATYPE_Video, kA2R10G10B10);
  }
}

CFGFilterVideoRenderer::~CFGFilterVideoRenderer() {
  // Set only in the descriptor whose interposer was accepted. The interposer goes first and the
  // flag last, so no other descriptor can add a gate while this one still stands.
  if (m_interposition) {
    m_interposition->RemoveInterposer(m_gateCookie);
    m_interposition->Release();
    m_interposition = nullptr;
    g_interposedGate.store(false);
    return;
  }
  // Descriptors that did not patch the table leave it alone.
  if (!m_gateInstalled || !g_patchedTable) return;
  DWORD old = 0;
  void** table = g_patchedTable;
  if (VirtualProtect(table, kPinTableEntries * sizeof(void*), PAGE_EXECUTE_WRITECOPY, &old)) {
    // The entry is put back only if it is still the gate; one that something else has since
    // replaced is not overwritten.
    if (table[kReceiveConnectionSlot] == reinterpret_cast<void*>(&ReceiveConnectionGate))
      table[kReceiveConnectionSlot] = reinterpret_cast<void*>(g_replacedEntry.load());
    g_replacedEntry.store(nullptr);
    FlushInstructionCache(GetCurrentProcess(), table, kPinTableEntries * sizeof(void*));
    DWORD ignored = 0;
    VirtualProtect(table, kPinTableEntries * sizeof(void*), old, &ignored);
  } else {
    g_replacedEntry.store(nullptr);
  }
  // Lets a later descriptor install a gate again.
  g_patchedTable = nullptr;
}

// The gate comes last because it needs the finished renderer's pin. InstallGate reports nothing,
// so a renderer without a gate still counts as created.
HRESULT CFGFilterVideoRenderer::Create(IBaseFilter** ppBF, ExtraInterfaces& extra) {
  if (!ppBF) return E_POINTER;
  *ppBF = nullptr;
  HRESULT hr = IsPresenterClass(m_clsid) ? CreateThroughPresenter(ppBF, extra) : CoCreateRenderer(ppBF, extra);
  if (FAILED(hr)) return hr;
  // Catches a presenter whose renderer is not an IBaseFilter: that path returns success with a
  // null pointer.
  if (!*ppBF) return E_FAIL;
  if (!m_preview && TakesGate(m_clsid)) InstallGate(*ppBF);
  return hr;
}

HRESULT CFGFilterVideoRenderer::CreateThroughPresenter(IBaseFilter** ppBF, ExtraInterfaces& extra) {
  VideoPresenterFactory factory = g_presenterFactory.load();
  if (!factory) return E_FAIL;
  // The preview never takes the screen.
  const D3DFullscreenQuery query = g_d3dFullscreenQuery.load();
  // For a preview the query is not even called.
  const bool fullscreen = !m_preview && query && query();
  ATL::CComPtr<IUnknown> presenter;
  HRESULT hr = factory(m_clsid, m_videoWindow, fullscreen, m_preview, &presenter);
  if (FAILED(hr)) return hr;
  if (!presenter) return E_FAIL;
  // The presenter makes its own renderer, so one without this interface is of no use here.
  ATL::CComQIPtr<IVideoPresenterRendererMaker> maker = presenter.p;
  if (!maker) return E_NOINTERFACE;
  ATL::CComPtr<IUnknown> renderer;
  hr = maker->CreateRenderer(&renderer);
  if (FAILED(hr)) return hr;
  // May be null; the window steps below then do nothing, and Create turns the null result into
  // E_FAIL.
  ATL::CComQIPtr<IBaseFilter> filter = renderer.p;
  if (m_clsid == CLSID_QmvVRAllocatorPresenter) {
    // Setup runs only after the renderer has been made, and the video window becomes the
    // renderer's owner after that.
    if (ATL::CComQIPtr<IQmvVRPresenterSetup> setup = presenter.p) setup->Setup();
    if (ATL::CComQIPtr<IVideoWindow> window = filter.p) window->put_Owner(reinterpret_cast<OAHWND>(m_videoWindow));
  } else if (m_clsid == CLSID_madVRAllocatorPresenter) {
    if (ATL::CComQIPtr<IMadVRPresenterSetup> setup = presenter.p) setup->Setup();
    if (ATL::CComQIPtr<IVideoWindow> window = filter.p) window->put_Owner(reinterpret_cast<OAHWND>(m_videoWindow));
  }
  // The caller's list keeps the presenter alive beyond this function. The two further interfaces
  // are optional and each adds a reference of its own.
  extra.emplace_back(presenter);
  ATL::CComPtr<IUnknown> second, third;
  if (SUCCEEDED(presenter->QueryInterface(kSubPicAllocatorPresenter2, reinterpret_cast<void**>(&second))) && second)
    extra.emplace_back(second);
  if (SUCCEEDED(presenter->QueryInterface(__uuidof(IVideoPresenterRendererMaker), reinterpret_cast<void**>(&third))) &&
      third)
    extra.emplace_back(third);
  *ppBF = filter.Detach();
  return hr;
}

HRESULT CFGFilterVideoRenderer::CoCreateRenderer(IBaseFilter** ppBF, ExtraInterfaces& extra) {
  ATL::CComPtr<IBaseFilter> filter;
  HRESULT hr = CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, __uuidof(IBaseFilter), reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) return hr;
  if (m_clsid == CLSID_EnhancedVideoRenderer) {
    if (!m_preview) {
      // The EVR starts with a single input stream; a preview stays with that.
      if (ATL::CComQIPtr<IEVRFilterConfig> config = filter.p) config->SetNumberOfStreams(3);
    }
    if (ATL::CComQIPtr<IMFGetService> services = filter.p) {
      ATL::CComPtr<IMFVideoDisplayControl> display;
      if (SUCCEEDED(services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl,
                                         reinterpret_cast<void**>(&display))) &&
          display) {
        // The EVR takes its window through this service. A failure here is not an error: the
        // renderer is still returned.
        display->SetVideoWindow(m_videoWindow);
        if (m_preview) display->SetRenderingPrefs(MFVideoRenderPrefs_DoNotRepaintOnStop);
      }
    }
  } else if (m_clsid == CLSID_VideoMixingRenderer9 && m_preview) {
    // The order matters: the VMR9 offers its windowless control only once it is in windowless
    // mode, and the mode must be chosen before its pins are connected.
    if (ATL::CComQIPtr<IVMRFilterConfig9> config = filter.p) config->SetRenderingMode(VMR9Mode_Windowless);
    if (ATL::CComQIPtr<IVMRWindowlessControl9> windowless = filter.p) windowless->SetVideoClippingWindow(m_videoWindow);
  }
  // The overlay mixer's pin configuration of the first pin that has one.
  ATL::CComPtr<IEnumPins> pins;
  if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
    // The pin is released before each Next, because the smart pointer must be empty when its
    // address is passed. Later pins are not asked once one has the interface.
    for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      ATL::CComPtr<IUnknown> pinConfig;
      if (SUCCEEDED(pin->QueryInterface(__uuidof(IMixerPinConfig), reinterpret_cast<void**>(&pinConfig))) &&
          pinConfig) {
        extra.emplace_back(pinConfig);
        break;
      }
    }
  }
  *ppBF = filter.Detach();
  return hr;
}

void CFGFilterVideoRenderer::InstallGate(IBaseFilter* renderer) {
  m_gateInstalled = false;
  // With a gate already standing, this renderer gets none of its own and m_gateInstalled stays
  // false, so its destructor undoes nothing.
  if (g_patchedTable || g_interposedGate.load()) return;
  IPin* input = GetFirstPinOfDirection(renderer, PINDIR_INPUT);  // the filter keeps it
  if (!input) return;
  // The system's video renderers take interposers on their pins.
  IRendererPinInterposition* interposition = nullptr;
  if (SUCCEEDED(input->QueryInterface(__uuidof(IRendererPinInterposition), reinterpret_cast<void**>(&interposition))) &&
      interposition) {
    auto* gate = new CConnectionGate;
    DWORD cookie = 0;
    // The check above and this exchange can be separated by another thread; the exchange decides,
    // so only one of two rivals adds its interposer.
    if (!g_interposedGate.exchange(true)) {
      if (SUCCEEDED(interposition->AddInterposer(gate, &cookie))) {
        m_interposition = interposition;
        m_gateCookie = cookie;
        m_gateInstalled = true;
      } else {
        // A refused interposer frees the place for a later descriptor.
        g_interposedGate.store(false);
      }
    }
    // On success the reference is kept, since the destructor needs it to remove the interposer.
    // The gate's own creation reference is given up either way.
    if (!m_interposition) interposition->Release();
    gate->Release();
    return;
  }
  // The pin's interface table: the first word of the interface pointer.
  void** table = *reinterpret_cast<void***>(input);
  void* current = table[kReceiveConnectionSlot];
  const bool saved = !g_replacedEntry.load();
  // Saved before the table is written, because the gate can be called as soon as its entry is in
  // place and must find where to forward.
  if (saved) g_replacedEntry.store(reinterpret_cast<ReceiveConnectionFn>(current));
  if (!WriteTableEntry(table, kReceiveConnectionSlot, reinterpret_cast<void*>(&ReceiveConnectionGate))) {
    // Undone only when it was stored by this call, so an entry saved earlier survives.
    if (saved) g_replacedEntry.store(nullptr);
    return;
  }
  // Set only after the write succeeded; the destructor takes both values as proof that there is an
  // entry to restore.
  g_patchedTable = table;
  m_gateInstalled = true;
}
