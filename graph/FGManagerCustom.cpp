/*
 * Decides which filters each kind of graph may use: descriptors with merits go into the manager's
 * lists during construction, for the connect code to choose from. The constructors run from the
 * base outwards, so the general tables and the user's overrides come first, then the audio
 * switcher and the renderers, then what a capture or DVD graph adds. With a file recipe installed
 * the tables, overrides and usual renderers are left out, and the DVD manager adds its own
 * decoders and renderers instead. Once the graph is in use, the overrides of AddFilter and
 * ConnectDirect adjust certain filters and pins around the base class's work, under the graph
 * lock.
 */
#include "graph/FGManagerCustom.h"

#include "app/AppHooks.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/ComModules.h"
#include "common/GraphHelpers.h"
#include "common/PathTextHelpers.h"
#include "filters/audio/placid/PlacidFilter.h"
#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"
#include "filters/audio/switcher/AudioSwitcher.h"
#include "graph/DeinterlacerFilter.h"
#include "graph/DvdSubpictureSink.h"
#include "graph/FGFilterLAV.h"
#include "graph/FGFilterVideoRenderer.h"
#include "graph/FilterGraphLog.h"
#include "graph/NullRendererFilters.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/fileapi.h"

// An explicit specialization has to be declared before anything instantiates the template for that
// type, so this stands ahead of every use of the switcher's descriptor. The one for
// CQmvAudioRenderer comes later because it needs a constant from the unnamed namespace, but still
// before its first use in AddAudioRenderer.
template <>
inline const CLSID& InternalFilterTraits<CAudioSwitcherFilter>::Clsid() {
  return CLSID_AudioSwitcher;
}

namespace {

// {601D2A2B-9CDE-40BD-8650-0485E3522727}
const CLSID kQmvAudioRendererClsid = {0x601D2A2B, 0x9CDE, 0x40BD, {0x86, 0x50, 0x04, 0x85, 0xE3, 0x52, 0x27, 0x27}};
// {2AE00773-819A-40FB-A554-54827E116359}
const CLSID kPlacidRendererClsid = {0x2AE00773, 0x819A, 0x40FB, {0xA5, 0x54, 0x54, 0x82, 0x7E, 0x11, 0x63, 0x59}};
// {94297043-BD82-4DFD-B0DE-8177739C6D20}
const CLSID kDmoWrapperClsid = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};
// {AFB6C280-2C41-11D3-8A60-0000F81E0E4A}
const CLSID kMpeg2DemultiplexerClsid = {0xAFB6C280, 0x2C41, 0x11D3, {0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A}};
const CLSID kStillSource1 = {0x7DF62B50, 0x6843, 0x11D2, {0x9E, 0xEB, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kStillSource2 = {0x7DB5C3B3, 0x2419, 0x4508, {0xB1, 0xD0, 0xF2, 0xD2, 0x2D, 0xA7, 0xE4, 0x39}};
const CLSID kRdpRedirectionClsid = {0xAB9D6472, 0x752F, 0x43F6, {0xB2, 0x9E, 0x61, 0x20, 0x7B, 0xDA, 0x8E, 0x06}};
const CLSID kOverlayMixerClsid = {0xCD8743A1, 0x3736, 0x11D0, {0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B}};

// Merits compare as plain numbers and the higher one wins. The switcher lies above the ordinary
// renderers, so that an audio pin is offered to it before it is offered to a renderer. A new value
// has to be placed with the literals further down in mind, such as 0x8000010150 for one audio
// renderer, which falls between these two.
constexpr UINT64 kMeritSwitcher = 0x8000010200;
constexpr UINT64 kMeritVideoRenderer = 0x8000010100;
constexpr UINT64 kMeritVideoRendererFallback = 0x80000100ff;
constexpr UINT64 kMeritInternalRenderer = MERIT64_ABOVE_DSHOW + 2;

// The second internal audio renderer, made with the settings object the
// application holds for it.
class CFGFilterPlacidRenderer : public CFGFilter {
 public:
  CFGFilterPlacidRenderer(const CStringW& name, UINT64 merit) : CFGFilter(kPlacidRendererClsid, name, merit) {}
  // On failure the caller's pointer is left null, because it is cleared before anything is made.
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& /*extra*/) override {
    if (!ppBF) return E_POINTER;
    *ppBF = nullptr;
    CAppSettings* settings = AfxGetAppSettings();
    ATL::CComPtr<IUnknown> object;
    // Without a settings object the renderer is made with a null one rather than refused.
    HRESULT hr = PlacidAudioRenderer::NewFilter(m_clsid, settings ? settings->m_pPlacidSettings.p : nullptr, &object);
    if (FAILED(hr)) return hr;
    // QueryInterface takes the reference that the caller will own. The local pointer then drops
    // its own, so the filter lives on with the caller, or is destroyed here if it has no
    // IBaseFilter.
    return object->QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(ppBF));
  }
};

// Makes the descriptor of a filter built into the program and lists the major and subtype pairs it
// is offered for. GUID_NULL as the subtype stands for any subtype. The caller owns the result
// until it is moved into one of the manager's lists.
template <class T>
std::unique_ptr<CFGFilter> Internal(const CStringW& name, UINT64 merit, std::initializer_list<std::pair<GUID, GUID>> types) {
  auto f = std::make_unique<CFGFilterInternal<T>>(name, merit);
  for (const auto& [major, subtype] : types) f->AddMediaTypePair(major, subtype);
  return f;
}

// A folder does not count as a file, so an override whose path names a folder is passed over like
// one whose file is gone.
bool FileExists(const CString& path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

template <>
inline const CLSID& InternalFilterTraits<CQmvAudioRenderer>::Clsid() {
  return kQmvAudioRendererClsid;
}

// ------------------------------------------------------------ CFGManagerCustom

CFGManagerCustom::CFGManagerCustom(LPCTSTR name, LPCWSTR mediaPath, HWND videoWindow, bool preview, bool capture,
                                   LPCWSTR companionPath, int cueTrack)
    : CFGManager(name, mediaPath, videoWindow, preview, capture, companionPath, cueTrack) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (settings && (settings->DebugLogMask & 2))
    LogGraphMessage(preview ? L"Initializing graph manager (preview)" : L"Initializing graph manager");
  // Stands ahead of the recipe check so that it happens for every new manager, including those
  // that build no tables.
  CFGFilterLAV::ClearInternalInstances();
  // A fixed recipe builds every graph: no table has a say.
  if (InstalledFileGraphRecipe()) return;

  // The tables make a few dozen registry descriptors at once: one index of
  // the filter category serves them all.
  CFilterInstanceIndexScope instanceIndex;
  BuildSourceTable(preview);
  BuildSplitterTable(preview);
  BuildRoutedSourceTable();
  BuildVideoDecoderTable(preview);
  // A preview graph needs no audio decoders: AddAudioRenderer gives it a null renderer that takes
  // audio of any subtype.
  if (!preview) BuildAudioDecoderTable();
  BuildSubtitleFilterTable(preview);
  BuildBlockedFilterTable();

  // A preview graph never takes the remote-desktop redirection filter.
  if (preview) m_transform.push_front(std::make_unique<CFGFilterRegistry>(kRdpRedirectionClsid, kMeritBlock));

  AddExternalFilterOverrides();
}

// Turns the user's filter entries into descriptors in m_override, kept apart from the built-in
// tables. The list is walked backwards while a counter is added to the merit, so among entries of
// equal base merit the one nearest the top of the list ranks highest. With three enabled entries
// of load type 0, the last gets +1, the middle +2 and the first +3.
void CFGManagerCustom::AddExternalFilterOverrides() {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  WORD counter = 1;
  for (auto it = settings->m_filters.rbegin(); it != settings->m_filters.rend(); ++it) {
    const FilterOverride& fo = **it;
    if (fo.fDisabled) continue;
    // Entries that are disabled or whose file is missing are left out before the counter moves, so
    // they take no place in the ranking.
    if (fo.type == FilterOverride::EXTERNAL && !FileExists(ResolveProgramRelativePath(fo.path))) continue;
    UINT64 merit;
    if (fo.iLoadType == 1) {
      merit = kMeritBlock;
    } else if (fo.iLoadType == 0) {
      merit = m_preview ? kMeritDoUse : kMeritAboveDShow;
    } else {
      // The shift leaves the low 16 bits free for the counter, so list order only separates
      // entries with the same chosen merit. A dwMerit of 0x600000 becomes 0x6000000000, and with a
      // counter of 1 it ends as 0x6000000001. The cast comes first so that the shift is done in 64
      // bits.
      merit = UINT64(fo.dwMerit) << 16;
    }
    merit += counter++;
    std::unique_ptr<CFGFilter> descriptor;
    if (fo.type == FilterOverride::REGISTERED) {
      descriptor = std::make_unique<CFGFilterRegistry>(CStringW(fo.dispname), merit);
    } else if (fo.type == FilterOverride::EXTERNAL) {
      descriptor = std::make_unique<CFGFilterFile>(fo.clsid, CStringW(fo.path), CStringW(fo.name), merit);
    }
    // An entry that is neither registered nor external makes no descriptor. It has used up a
    // counter value by then, which only leaves a gap in the numbers and does not change the order.
    if (!descriptor) continue;
    // The entry's own types replace whatever the descriptor found.
    descriptor->SetMediaTypes(fo.guids);
    m_override.push_back(std::move(descriptor));
  }
}

// Adds the filter through the base class, with one step before it for the codec wrappers and
// settings after it for two known filters. The class identifier is read first because both parts
// depend on it. A null filter keeps GUID_NULL, matches none of the cases and is left for the base
// class to answer.
STDMETHODIMP CFGManagerCustom::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  CAutoLock lock(this);
  CLSID clsid = GUID_NULL;
  if (pFilter) pFilter->GetClassID(&clsid);
  // These two load the system's video and audio codec libraries; from the
  // first of them on, the codec libraries known to break playback are
  // refused when they are mapped.
  if (clsid == CLSID_AVIDec || clsid == CLSID_ACMWrapper) {
    // Without the application object or its module handle the hook is left out and the filter is
    // added all the same.
    if (const CVendrakeApp* app = AfxGetVendrakeApp(); app && app->m_hNtDll) InstallSectionMappingHook(app->m_hNtDll);
  }
  HRESULT hr = CFGManager::AddFilter(pFilter, pName);
  if (FAILED(hr)) return hr;
  if (clsid == kDmoWrapperClsid) {
    // Written only once the filter has joined the graph. A wrapper without a property bag is left
    // as it is, and the result of the write does not affect the outcome of AddFilter.
    if (ATL::CComQIPtr<IPropertyBag> bag = pFilter) {
      VARIANT v;
      v.vt = VT_BOOL;
      v.boolVal = VARIANT_TRUE;
      bag->Write(L"_HIRESOUTPUT", &v);
    }
  } else if (clsid == CLSID_AudioSwitcher) {
    const CAppSettings* settings = AfxGetAppSettings();
    ATL::CComQIPtr<IAudioSwitcherFilter> switcher = pFilter;
    if (settings && switcher) {
      switcher->SetChannelMapping(settings->CustomChannelMapping, settings->SpeakerToChannelMapping);
      // Reference time counts units of 100 nanoseconds, so milliseconds are multiplied by 10000: a
      // shift of 250 becomes 2500000. The cast comes before the multiplication to keep a long
      // shift from overflowing 32 bits. With the option off, 0 is set explicitly.
      switcher->SetTimeShift(settings->EnableAudioTimeShift ? REFERENCE_TIME(settings->AudioTimeShift) * 10000 : 0);
      switcher->SetGainSettingsPercent(settings->AudioNormalize, static_cast<UINT>(settings->AudioMaxNormFactor),
                                       settings->AudioNormalizeRecover, static_cast<UINT>(settings->AudioBoost));
    }
  }
  return hr;
}

// ------------------------------------------------------------ CFGManagerPlayer

CFGManagerPlayer::CFGManagerPlayer(LPCTSTR name, LPCWSTR mediaPath, HWND videoWindow, bool preview, bool capture,
                                   LPCWSTR companionPath, int cueTrack)
    : CFGManagerCustom(name, mediaPath, videoWindow, preview, capture, companionPath, cueTrack),
      m_vrWindow(videoWindow) {
  if (InstalledFileGraphRecipe()) return;
  const CAppSettings* settings = AfxGetAppSettings();
  // Missing settings count as the switcher being enabled. A preview never gets one, since its
  // sound goes to a null renderer.
  if ((settings ? settings->EnableAudioSwitcher : true) && !m_preview)
    m_transform.push_back(Internal<CAudioSwitcherFilter>(L"Audio Switcher", kMeritSwitcher, {{MEDIATYPE_Audio, GUID_NULL}}));
  if (m_preview) {
    AddPreviewVideoRenderer();
  } else {
    AddVideoRenderer();
  }
  AddAudioRenderer();
}

// Adds the descriptors for the renderer chosen in the settings. The number selects a case, and a
// number without one adds nothing here. It runs inside the constructor, so it may rely only on
// members that are set by then, such as m_vrWindow and those of the base classes.
void CFGManagerPlayer::AddVideoRenderer() {
  auto renderer = [this](const CLSID& clsid, const wchar_t* name, UINT64 merit = kMeritVideoRenderer) {
    m_transform.push_back(std::make_unique<CFGFilterVideoRenderer>(m_vrWindow, clsid, name, merit, false));
  };
  const bool evrRegistered = IsClsidRegistered(CLSID_EnhancedVideoRenderer);
  // The fallback merit is exactly one below the ordinary one, 0x80000100ff against 0x8000010100,
  // so this renderer comes after the chosen one and is there if that one cannot be made or
  // connected.
  auto fallback = [&]() {
    if (evrRegistered) {
      renderer(CLSID_EnhancedVideoRenderer, L"Enhanced Video Renderer", kMeritVideoRendererFallback);
    } else {
      renderer(CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9 (windowed)", kMeritVideoRendererFallback);
    }
  };
  switch (ConfiguredVideoRenderer()) {
    case 0:
      // The three merits give the order of trial: the system's default renderer, then VMR-9 at
      // 0x2000030000, then EVR at 0x2000020000.
      m_transform.push_back(std::make_unique<CFGFilterRegistry>(CLSID_VideoRendererDefault, 0x8000010000));
      m_transform.push_back(std::make_unique<CFGFilterRegistry>(CLSID_VideoMixingRenderer9, 0x2000030000));
      m_transform.push_back(std::make_unique<CFGFilterRegistry>(CLSID_EnhancedVideoRenderer, 0x2000020000));
      break;
    case 2: renderer(kOverlayMixerClsid, L"Overlay Mixer Renderer"); break;
    case 4: renderer(CLSID_VideoMixingRenderer9, L"Video Mixing Renderer 9 (windowed)"); break;
    case 6: renderer(CLSID_VMR9AllocatorPresenter, L"Video Mixing Renderer 9 (renderless)"); break;
    case 7: renderer(CLSID_DXRAllocatorPresenter, L"Orvane Video Renderer"); break;
    case 8:
      m_transform.push_back(Internal<CNullVideoRenderer>(L"Null (anything)", kMeritInternalRenderer, {{MEDIATYPE_Video, GUID_NULL}}));
      break;
    case 9:
      m_transform.push_back(Internal<CNullUVideoRenderer>(L"Null (uncompressed)", kMeritInternalRenderer, {{MEDIATYPE_Video, GUID_NULL}}));
      break;
    case 10: renderer(CLSID_EnhancedVideoRenderer, L"Enhanced Video Renderer"); break;
    case 11: renderer(CLSID_EVRAllocatorPresenter, L"Enhanced Video Renderer (custom presenter)"); break;
    case 12:
      renderer(CLSID_madVRAllocatorPresenter, L"madVR");
      fallback();
      break;
    case 13: renderer(CLSID_SyncAllocatorPresenter, L"Sync Renderer"); break;
    case 14:
      // m_capture already holds its value here because CFGManagerCapture hands it through the
      // constructor arguments; setting it in that class's own constructor body would be too late.
      // A capture graph gets a different presenter in place of the chosen one, with the same
      // fallback behind it.
      if (!m_capture) {
        renderer(CLSID_QmvVRAllocatorPresenter, L"QMV Video Renderer");
      } else if (evrRegistered) {
        renderer(CLSID_EVRAllocatorPresenter, L"Enhanced Video Renderer (custom presenter)");
      } else {
        renderer(CLSID_VMR9AllocatorPresenter, L"Video Mixing Renderer 9 (renderless)");
      }
      fallback();
      break;
    default: break;
  }
}

// Adds a single renderer for the preview window, with no fallback. Choices 11 to 14 give the
// custom presenter if EVR is registered, and any other choice gives plain EVR. Without EVR it is
// VMR-9 whatever was chosen: choice 13 gives EVRCP on a machine with EVR and VMR-9 on one without.
void CFGManagerPlayer::AddPreviewVideoRenderer() {
  const int chosen = ConfiguredVideoRenderer();
  const bool evrRegistered = IsClsidRegistered(CLSID_EnhancedVideoRenderer);
  CLSID clsid = CLSID_VideoMixingRenderer9;
  const wchar_t* name = L"VMR9 - Preview Window";
  if (chosen >= 11 && chosen <= 14 && evrRegistered) {
    clsid = CLSID_EVRAllocatorPresenter;
    name = L"EVRCP - Preview Window";
  } else if (evrRegistered) {
    clsid = CLSID_EnhancedVideoRenderer;
    name = L"EVR - Preview Window";
  }
  m_transform.push_back(std::make_unique<CFGFilterVideoRenderer>(m_vrWindow, clsid, name, kMeritInternalRenderer, true));
}

// Adds the audio renderer named in the settings and, for some choices, others behind it at lower
// merits. The names are compared exactly, so text that differs in any way from the four built-in
// names is taken as the name of a registered device. A preview ignores the setting and gets the
// null renderer for any audio.
void CFGManagerPlayer::AddAudioRenderer() {
  const CAppSettings* settings = AfxGetAppSettings();
  const CStringW name = settings ? CStringW(settings->GetEffectiveAudioRenderer()) : CStringW();
  auto nullUncompressed = [this](UINT64 merit) {
    m_transform.push_back(Internal<CNullUAudioRenderer>(L"Null Audio Renderer (Uncompressed)", merit, {{MEDIATYPE_Audio, GUID_NULL}}));
  };
  auto qmvRenderer = [this](UINT64 merit) {
    m_transform.push_back(Internal<CQmvAudioRenderer>(
        L"QMV Audio Renderer", merit, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT}}));
  };
  if (m_preview || name == L"Null Audio Renderer (Any)") {
    auto any = Internal<CNullAudioRenderer>(L"Null Audio Renderer (Any)", kNullAudioRendererMerit, {{MEDIATYPE_Audio, GUID_NULL}});
    // Crosses four subtypes with three major types, which adds 12 pairs to the plain audio one.
    // Compressed sound that is still in DVD or MPEG-2 packs does not have the audio major type, so
    // without these pairs it would not match.
    for (const GUID& subtype : {MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DVD_LPCM_AUDIO, MEDIASUBTYPE_DTS})
      for (const GUID& major : {MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIATYPE_MPEG2_PACK, MEDIATYPE_MPEG2_PES})
        any->AddMediaTypePair(major, subtype);
    m_transform.push_back(std::move(any));
  } else if (name == L"Null Audio Renderer (Uncompressed)") {
    nullUncompressed(kMeritInternalRenderer);
  } else if (name == L"Internal Audio Renderer") {
    auto placid = std::make_unique<CFGFilterPlacidRenderer>(L"PlacidAR Audio Renderer", 0x8000010150);
    placid->AddMediaTypePair(MEDIATYPE_Audio, GUID_NULL);
    m_transform.push_back(std::move(placid));
    // If the first renderer cannot be used, the DirectSound device comes next, one above the null
    // renderer's 0x2000020000. The null renderer is last, so that uncompressed sound still has
    // somewhere to go when no device works.
    m_transform.push_back(std::make_unique<CFGFilterRegistry>(
        CStringW(L"@device:cm:{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}\\Default DirectSound Device"), 0x2000020001));
    nullUncompressed(0x2000020000);
  } else if (name == L"QMV Audio Renderer") {
    qmvRenderer(kMeritVideoRenderer);
  } else {
    if (!name.IsEmpty()) {
      // The named device ranks first at 0x8000010100, the QMV renderer follows at 0x4000000001 and
      // the null renderer is last. With an empty name the QMV renderer leads.
      auto registered = std::make_unique<CFGFilterRegistry>(name, kMeritVideoRenderer);
      registered->AddMediaTypePair(MEDIATYPE_Audio, GUID_NULL);
      m_transform.push_back(std::move(registered));
    }
    qmvRenderer(0x4000000001);
    nullUncompressed(0x2000020000);
  }
}

// Checks or prepares the output pin according to the filter it belongs to, then leaves the
// connection itself to the base class. Pins of other filters go straight through.
STDMETHODIMP CFGManagerPlayer::ConnectDirect(IPin* pPinOut, IPin* pPinIn, const AM_MEDIA_TYPE* pmt) {
  CAutoLock lock(this);
  const CLSID clsid = GetPinFilterClsid(pPinOut);
  if (clsid == kMpeg2DemultiplexerClsid) {
    // A demultiplexer pin that knows no length yet carries nothing to play.
    ATL::CComQIPtr<IMediaSeeking> seeking = pPinOut;
    LONGLONG duration = 0;
    // A pin that offers no seeking interface is refused as well, since its length cannot be asked
    // for.
    if (!seeking || FAILED(seeking->GetDuration(&duration)) || duration <= 0) return E_FAIL;
  } else if (clsid == kStillSource1 || clsid == kStillSource2) {
    const CAppSettings* settings = AfxGetAppSettings();
    // Ten seconds is used without settings. A value of zero or less leaves the source's own range
    // untouched.
    const int seconds = settings ? settings->StillVideoDuration : 10;
    ATL::CComQIPtr<IMediaSeeking> seeking = pPinOut;
    if (seeking && seconds > 0) {
      const LONGLONG wanted = LONGLONG(seconds) * 10000000;
      LONGLONG duration = 0;
      seeking->GetDuration(&duration);
      // The upper limit is one unit short of ten hours, as 36000 seconds are 360000000000 units. A
      // length of zero or one beyond the limit is taken as no real length, and the wanted time is
      // used instead.
      if (duration == 0 || duration > 359999999999LL) {
        duration = wanted;
      } else if (duration < wanted) {
        // The integer division comes first on purpose: it gives the number of whole runs that fit
        // into the wanted time, so the stop position does not fall in the middle of one. For 10
        // seconds wanted and a 3 second source, 100000000 / 30000000 is 3, and the result is
        // 90000000, or 9 seconds. Written as a product first, it would just return the wanted
        // time.
        duration = wanted / duration * duration;
      }
      LONGLONG current = 0;
      // Sets start and stop as absolute positions, before the pins are connected. A source at
      // least as long as the wanted time keeps its full length.
      seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &duration, AM_SEEKING_AbsolutePositioning);
    }
  }
  return CFGManager::ConnectDirect(pPinOut, pPinIn, pmt);
}

// ----------------------------------------------------------- CFGManagerCapture

CFGManagerCapture::CFGManagerCapture(HWND videoWindow)
    : CFGManagerPlayer(L"CFGManagerCapture", L"", videoWindow, false, true) {
  const CAppSettings* settings = AfxGetAppSettings();
  // The deinterlacer's merit lies above the 0x8000010100 of the ordinary video renderers, so it is
  // offered the picture before they are, although it is added to the list after them.
  if (settings && settings->CaptureDeinterlace)
    m_transform.push_back(Internal<CDeinterlacerFilter>(L"Deinterlacer", 0x8000010200, {{MEDIATYPE_Video, GUID_NULL}}));
}

// --------------------------------------------------------------- CFGManagerDVD

CFGManagerDVD::CFGManagerDVD(LPCTSTR name, LPCWSTR dvdPath, HWND videoWindow)
    : CFGManagerPlayer(name, dvdPath, videoWindow, false, false) {
  // Nothing here draws the navigator's subpictures yet: they go to a sink,
  // so that the disc plays with its sound and its menus' buttons still
  // work, rather than failing as a partly rendered navigator. A filter that
  // takes them with a higher merit wins.
  auto subpictures = std::make_unique<CFGFilterInternal<CDvdSubpictureSink>>(L"DVD subpicture sink", kMeritDoUse);
  subpictures->AddMediaTypePair(MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_DVD_SUBPICTURE);
  m_transform.push_back(std::move(subpictures));
  // That filter is kept out of every DVD graph.
  const CLSID blocked = {0xF50B3F13, 0x19C4, 0x11CF, {0xAA, 0x9A, 0x02, 0x60, 0x8C, 0x9B, 0xAB, 0xA2}};
  m_transform.push_back(std::make_unique<CFGFilterRegistry>(blocked, MERIT64_DO_NOT_USE));
  // The navigator's streams, in the second edition.
  if (InstalledFileGraphRecipe()) {
    const GUID& pack = MEDIATYPE_DVD_ENCRYPTED_PACK;
    // The base constructors returned early in this case and left no decoders or renderers, so
    // everything that plays the navigator's streams is added here. The types are DVD packs,
    // because that is the form in which the navigator delivers them.
    AddSecondEditionDecoders({{pack, MEDIASUBTYPE_MPEG2_VIDEO}}, {{pack, MEDIASUBTYPE_DOLBY_AC3},
                                                                  {pack, MEDIASUBTYPE_MPEG2_AUDIO},
                                                                  {pack, MEDIASUBTYPE_DVD_LPCM_AUDIO},
                                                                  {pack, MEDIASUBTYPE_DTS}});
  }
}

// Adds four descriptors: a video and an audio decoder for the pairs the caller names, and a
// renderer for each kind of output. It has to run after m_vrWindow is set, as the video renderer
// is made for that window.
void CFGManagerPlayer::AddSecondEditionDecoders(const std::vector<std::pair<GUID, GUID>>& videoTypes,
                                                const std::vector<std::pair<GUID, GUID>>& audioTypes) {
  // Made straight from the LAV copy's files, and ranked above anything
  // registered, so that the same disc or channel plays the same way on
  // every machine: the VMR-9 renderless renderer with the player's
  // presenter for the picture, the system's DirectSound renderer for the
  // sound.
  auto video = std::make_unique<CFGFilterFile>(CLSID_LAVVideo, CFGFilterLAV::GetFilterPath(LavFilterKind::VideoDecoder),
                                               L"LAV Video Decoder", kMeritAboveDShow);
  for (const auto& [major, subtype] : videoTypes) video->AddMediaTypePair(major, subtype);
  m_transform.push_back(std::move(video));
  auto audio = std::make_unique<CFGFilterFile>(CLSID_LAVAudio, CFGFilterLAV::GetFilterPath(LavFilterKind::AudioDecoder),
                                               L"LAV Audio Decoder", kMeritAboveDShow);
  for (const auto& [major, subtype] : audioTypes) audio->AddMediaTypePair(major, subtype);
  m_transform.push_back(std::move(audio));
  auto renderer = std::make_unique<CFGFilterVideoRenderer>(m_vrWindow, CLSID_VMR9AllocatorPresenter,
                                                           L"QMV-ZUreda Video", kMeritAboveDShow, false);
  m_transform.push_back(std::move(renderer));
  auto sound = std::make_unique<CFGFilterRegistry>(CLSID_DSoundRender, kMeritAboveDShow);
  // Set after construction, so this name replaces the one the descriptor was made with.
  sound->SetName(L"Default Stereo Audio");
  sound->SetMerit(kMeritAboveDShow);
  sound->AddMediaTypePair(MEDIATYPE_Audio, GUID_NULL);
  m_transform.push_back(std::move(sound));
}

// Loads the navigator and renders all its free outputs, which is what a null input pin asks for.
// The lock is held over both steps. AddSourceFilter takes it again, which works because a critical
// section lets its own thread enter more than once.
STDMETHODIMP CFGManagerDVD::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR /*lpcwstrPlayList*/) {
  CAutoLock lock(this);
  ATL::CComPtr<IBaseFilter> navigator;
  HRESULT hr = AddSourceFilter(lpcwstrFile, lpcwstrFile, &navigator);
  if (SUCCEEDED(hr)) hr = ConnectFilterToPin(navigator, nullptr);
  return hr;
}

// Creates the navigator, points it at the disc and hands it over. The filter name is ignored: the
// navigator is always added as "DVD Navigator". The caller's pointer stays null unless every
// required step succeeds.
STDMETHODIMP CFGManagerDVD::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR /*lpcwstrFilterName*/,
                                            IBaseFilter** ppFilter) {
  CAutoLock lock(this);
  if (!lpcwstrFileName || !ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  // Works on a copy, because two variants are tried if the path itself is refused. "D:\" succeeds
  // as "D:\VIDEO_TS" with the first suffix, while "D:\Film" needs the second, which brings its own
  // backslash.
  CStringW path(lpcwstrFileName);
  path.TrimLeft();

  ATL::CComPtr<IBaseFilter> navigator;
  if (FAILED(CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_ALL, __uuidof(IBaseFilter),
                              reinterpret_cast<void**>(&navigator))) ||
      FAILED(AddFilter(navigator, L"DVD Navigator")))
    return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  ATL::CComQIPtr<IDvdControl2> control = navigator.p;
  ATL::CComQIPtr<IDvdInfo2> info = navigator.p;
  if (!control || !info) return E_NOINTERFACE;

  // The path may name the disc, its root or the video folder itself.
  if (!path.IsEmpty() && FAILED(control->SetDVDDirectory(path)) &&
      FAILED(control->SetDVDDirectory(path + L"VIDEO_TS")) && FAILED(control->SetDVDDirectory(path + L"\\VIDEO_TS")))
    return E_INVALIDARG;
  // Reading the folder back confirms that the navigator has a disc. This matters most for an empty
  // path, where no folder was set and the navigator has to have found one by itself.
  WCHAR directory[260] = {};
  ULONG length = 0;
  if (FAILED(info->GetDVDDirectory(directory, 260, &length)) || length == 0) return E_INVALIDARG;
  // Keeps the navigator's place on the disc when the graph is stopped, instead of going back to
  // the start. The next option makes its time events carry hours, minutes, seconds and frames.
  control->SetOption(DVD_ResetOnStop, FALSE);
  control->SetOption(DVD_HMSF_TimeCodeEvents, TRUE);
  *ppFilter = navigator.Detach();
  return S_OK;
}
