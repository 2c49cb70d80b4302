// The connect core: every connection the graph manager makes from an output
// pin, tried in a fixed order of ways until one works.
#include <algorithm>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/ComModules.h"
#include "common/GraphHelpers.h"
#include "common/PathUtils.h"
#include "common/SystemHelpers.h"
#include "graph/FGFilterVideoRenderer.h"
#include "graph/FGManager.h"
#include "graph/FilterGraphLog.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxwin.h"
#include "platform/process/processenv.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vmr.h"
#include "platform/dshow/vfwmsgs.h"

namespace {

// Compared only with the filter that owns the output pin: it keeps three kinds of candidate from
// being tried behind this filter.
const CLSID kAudioSwitcher = {0x18C16B08, 0x6497, 0x420E, {0xAD, 0x14, 0x22, 0xD2, 0x1C, 0x2C, 0xEA, 0xB7}};
const CLSID kSubweaveAuto = {0x9852A670, 0xF845, 0x491B, {0x9B, 0xE6, 0xEB, 0xD8, 0x41, 0xB8, 0xA6, 0x13}};
const CLSID kLavAudio = {0xE8E73B6B, 0x4CB3, 0x44A4, {0xBE, 0x99, 0x4F, 0x7B, 0xCB, 0x96, 0xE4, 0x91}};
// This and kLavVideo serve only to recognise a filter whose creation was refused; kLavAudio also
// takes part in the pairing rules.
const CLSID kLavSplitter = {0x171252A0, 0x8820, 0x4AFE, {0x9D, 0xF8, 0x5C, 0x92, 0xB2, 0xD6, 0x6B, 0x04}};
const CLSID kLavVideo = {0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}};
const CLSID kMadVr = {0xE1A8B82A, 0x32CE, 0x4B0D, {0xBE, 0x0D, 0xAA, 0x68, 0xC7, 0x72, 0xE4, 0x23}};
const CLSID kMadVrDescriptor = {0xC7ED3100, 0x9002, 0x4595, {0x9D, 0xCA, 0xB3, 0x0B, 0x30, 0x41, 0x34, 0x29}};
// Outside script filters and the runtimes they need.
const CLSID kVsScriptFilter = {0x3AB7506B, 0xFC4A, 0x4144, {0x8E, 0xE3, 0xA9, 0x7F, 0xAB, 0x4F, 0x9C, 0xB3}};
const CLSID kAviSynthFilter = {0xE5E2C1A6, 0xC90F, 0x4247, {0x8B, 0xF5, 0x60, 0x4F, 0xB1, 0x80, 0xA9, 0x32}};
constexpr UINT64 kVsScriptNeedsProbeBelow = 0x0001000400090000;  // 1.4.9.0

// "tested" limits the probe to one run, and "missing" keeps its verdict. Both hold until
// ResetScriptRuntimeTests.
struct ScriptRuntimeState {
  bool tested = false;
  bool missing = false;
};
// Shared by the whole process, not held by a graph: what was found while opening one file also
// applies to the next.
ScriptRuntimeState g_vsScript, g_aviSynth;

// Whether a runtime module is there. Only a file named by an absolute path is
// looked at, and only for its presence: outside input (an environment
// variable, the library search order) must not choose code mapped into the
// player.
bool RuntimePresent(const CStringW& environmentVariable, LPCWSTR moduleName) {
  CStringW path;
  if (!environmentVariable.IsEmpty()) {
    WCHAR value[1024] = {};
    DWORD length = GetEnvironmentVariableW(environmentVariable, value, 1024);
    // A return of 0 means the variable is unset or empty, and 1024 or more means that the value
    // did not fit and was not copied. In both cases the path stays empty and the fallback below is
    // used.
    if (length > 0 && length < 1024) path = value;
  }
  // "C:\\x\\VSScript.dll" and "/x/VSScript.dll" pass, while a bare "VSScript.dll" does not. A
  // value that fails is dropped whole, not resolved against the current directory.
  const bool absolute = !path.IsEmpty() && (path[0] == L'/' || path[0] == L'\\' || (path.GetLength() > 2 && path[1] == L':'));
  if (!absolute) path = CombinePath(GetExecutablePath(false), moduleName);
  DWORD attributes = GetFileAttributesW(path);
  // A directory that happens to have the module's name does not count as the runtime.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
// A splitter whose outputs never go into this one decoder already in the
// graph, and a filter whose "~" pins count as rendered.
const CLSID kNeverJoinedUpstream = {0x04FE9017, 0xF873, 0x410E, {0x87, 0x1E, 0xAB, 0x91, 0x66, 0x1A, 0x4E, 0xF7}};
// The decoder half of the pair. Only the search through filters already in the graph applies this
// rule; the candidate list does not.
const CLSID kNeverJoinedCandidate = {0xE30629D2, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};
const CLSID kTildeRendered = {0xF8FC6C1F, 0xDE81, 0x41A8, {0x90, 0xFF, 0x03, 0x16, 0xFD, 0xD4, 0x39, 0xFD}};
// Quor-Lossless decoder and renderer: a ".cda" track has a chain of its own.

bool EndsWithNoCase(const CStringW& text, LPCWSTR suffix) {
  const int n = int(wcslen(suffix));
  // Case is ignored, so "Track01.CDA" matches ".cda". A text shorter than the suffix has already
  // failed the length test.
  return text.GetLength() >= n && text.Right(n).CompareNoCase(suffix) == 0;
}

constexpr wchar_t kOwnRendererFailed[] =
    L"The selected video renderer has failed to load.\n\nThe player will now fallback to using a basic video renderer, "
    L"which has reduced performance and quality. Subtitles may also fail to load.\n\nDo you want to change settings "
    L"to use the default video renderer (EVR-CP/VMR9)? (player restart required)";
constexpr wchar_t kPresenterFailed[] =
    L"The selected video renderer has failed to load.\n\nThis problem is often caused by a bug in the graphics "
    L"driver. Or you may be using a generic driver which has limited capabilities. It is recommended to update the "
    L"graphics driver to solve this problem. A proper driver is required for optimal video playback performance and "
    L"quality.\n\nThe player will now fallback to using a basic video renderer, which has reduced performance and "
    L"quality. Subtitles may also fail to load.\n\nYou can select a different renderer here:\nOptions > playback > "
    L"Output\n\nDo you want to use the basic video renderer by default?";

// A video renderer the user chose could not be made: the user may switch the
// settings to a renderer that works (from the next playback on).
void OfferWorkingVideoRenderer(const CLSID& failed) {
  const bool ownRenderer = failed == CLSID_QmvVRAllocatorPresenter || failed == CLSID_madVRAllocatorPresenter ||
                           failed == CLSID_DXRAllocatorPresenter;
  const bool presenter = failed == CLSID_EVRAllocatorPresenter || failed == CLSID_VMR9AllocatorPresenter;
  // This is called for each filter that could not be created, so anything but the five renderers
  // above must pass without a message.
  if (!ownRenderer && !presenter) return;
  // The box is modal: the connection attempt waits here for the answer. Anything but Yes leaves
  // the settings as they are.
  if (AfxMessageBox(ownRenderer ? kOwnRendererFailed : kPresenterFailed, MB_ICONWARNING | MB_YESNO) != IDYES) return;
  const bool evr = IsClsidRegistered(CLSID_EnhancedVideoRenderer);
  CAppSettings* settings = AfxGetAppSettings();
  if (ownRenderer) {
    if (settings) settings->DSVidRen = evr ? 11 : 6;  // EVR custom presenter, else VMR-9 renderless
    return;
  }
  if (settings) {
    settings->DSVidRen = evr ? 10 : 4;  // EVR, else VMR-9 windowed
    settings->SubtitleRenderer = 1;
  }
  // Reached only for the two presenter renderers, since the other branch has returned. It writes
  // to the profile directly, so it also happens when there is no settings object.
  AppWriteProfileInt(L"Internal Filters\\LAVVideo\\HWAccel", L"HWAccel", 0);
}

}  // namespace

// Answers false, so ConnectInternal goes on to its general ways. A true answer would end the
// attempt there, with the HRESULT reference as the result.
bool CFGManager::ConnectSuiteChains(IPin*, bool, HRESULT&) { return false; }

void CFGManager::ResetScriptRuntimeTests() { g_vsScript = g_aviSynth = ScriptRuntimeState(); }

// Call this only for the two script filters: any other class would be treated as the AviSynth one.
// A true result also changes the user's settings.
bool CFGManager::ScriptRuntimeMissing(CFGFilter* candidate) {
  const bool vsScript = candidate->GetCLSID() == kVsScriptFilter;
  ScriptRuntimeState& state = vsScript ? g_vsScript : g_aviSynth;
  if (!state.missing && !state.tested) {
    // Set before the version is looked at, so a filter new enough to need no probe is also settled
    // for good, as not missing.
    state.tested = true;
    bool probe = true;
    if (vsScript) {
      auto* file = dynamic_cast<CFGFilterFile*>(candidate);
      // A filter given as a file is judged by that file; one known only by class is judged by the
      // file version of its registered server.
      const UINT64 version = file ? GetFileVersion64(file->GetPath())
                                  : GetClsidServerFileVersion(ClsidText(candidate->GetCLSID()));
      probe = version < kVsScriptNeedsProbeBelow;
    }
    if (probe)
      state.missing = vsScript ? !RuntimePresent(L"VSSCRIPT_PATH", L"VSScript.dll") : !RuntimePresent(L"", L"avisynth.dll");
  }
  if (!state.missing) return false;
  // The user's own entry for the filter is switched off, so the next start
  // does not try it again.
  if (CAppSettings* settings = AfxGetAppSettings()) {
    // Only the first enabled entry is switched off per call. A duplicate would be caught by the
    // next call, because the missing verdict stays and leads here again.
    for (auto& entry : settings->m_filters) {
      if (entry->fDisabled || entry->clsid != candidate->GetCLSID()) continue;
      entry->fDisabled = true;
      // Before the settings are initialised, the change is made in memory only and not saved.
      if (settings->IsInitialised()) settings->SaveExternalFilters();
      break;
    }
  }
  return true;
}

// A null pPinIn means "render to wherever it leads", otherwise the chain must end at that pin.
// bContinueRender matters only for newly created candidates: when false, joining one filter is
// enough.
HRESULT CFGManager::ConnectInternal(IPin* pPinOut, IPin* pPinIn, bool bContinueRender) {
  // The lock is recursive, which the nested calls need: connecting a filter's outputs can come
  // back into the manager on the same thread.
  CAutoLock lock(this);
  if (!pPinOut) return E_POINTER;
  if (m_aborted) return E_ABORT;
  const bool cdaMedia = EndsWithNoCase(m_mediaPath, L".cda");
  IGraphBuilder2* self = Self();
  // Compared with S_OK rather than tested with SUCCEEDED, because a "no" may itself be a success
  // code.
  if (self->PinHasDirection(pPinOut, PINDIR_OUTPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  if (pPinIn && self->PinHasDirection(pPinIn, PINDIR_INPUT) != S_OK) return VFW_E_INVALID_DIRECTION;
  if (self->PinIsConnected(pPinOut) == S_OK || (pPinIn && self->PinIsConnected(pPinIn) == S_OK))
    return VFW_E_ALREADY_CONNECTED;

  // Stays true until some filter with output pins accepts this pin. After that, a failure lies
  // further down the chain and is not recorded against this pin.
  bool deadEnd = true;
  if (pPinIn) {
    if (SUCCEEDED(self->ConnectDirect(pPinOut, pPinIn, nullptr))) return S_OK;
  } else {
    HRESULT suiteResult = S_OK;
    if (ConnectSuiteChains(pPinOut, cdaMedia, suiteResult)) return suiteResult;
    // A pin with IStreamBuilder can build its own downstream part. If that fails, Backout undoes
    // what Render had begun, so the later ways start from an unconnected pin.
    if (ATL::CComQIPtr<IStreamBuilder> builder = pPinOut) {
      if (SUCCEEDED(builder->Render(pPinOut, self))) return S_OK;
      builder->Backout(pPinOut, self);
    }
  }

  ATL::CComPtr<IBaseFilter> inputFilter;
  if (pPinIn) inputFilter = GetPinFilter(pPinIn);

  // Filters the graph keeps in its cache.
  if (ATL::CComQIPtr<IGraphConfig> config = GetOwner()) {
    // The cache is copied to a list first, because the loop below takes filters out and puts them
    // back, which would upset a live enumerator.
    std::vector<ATL::CComPtr<IBaseFilter>> cached;
    ATL::CComPtr<IEnumFilters> filters;
    if (SUCCEEDED(config->EnumCacheFilter(&filters)) && filters) {
      for (ATL::CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release())
        cached.push_back(filter);
    }
    for (auto& filter : cached) {
      // The target pin's own filter is left out: joining it here could use up another of its
      // inputs instead of the one asked for.
      if (inputFilter && filter.IsEqualObject(inputFilter)) continue;
      config->RemoveFilterFromCache(filter);
      if (SUCCEEDED(self->ConnectPinToFilterDirect(pPinOut, filter, nullptr))) {
        if (!HasNoOutputPins(filter)) deadEnd = false;
        if (SUCCEEDED(self->ConnectFilterToPin(filter, pPinIn))) return S_OK;
      }
      // Back into the cache after either failure: the filter refused the pin, or it took the pin
      // but the rest of the chain could not be built.
      config->AddFilterToCache(filter);
    }
  }

  // Filters already in the graph.
  ATL::CComPtr<IBaseFilter> outputFilter;
  outputFilter = GetPinFilter(pPinOut);
  const CLSID outputClsid = GetFilterClsid(outputFilter);
  CStringW outputName = QueryFilterName(outputFilter);
  // The name is used only in log lines; the rules below go by the class id.
  if (outputName.IsEmpty()) outputName = ClsidText(outputClsid);
  {
    // Copied first for the same reason as the cache: connecting may add filters to the graph, and
    // that invalidates the enumerator.
    std::vector<ATL::CComPtr<IBaseFilter>> present;
    ATL::CComPtr<IEnumFilters> filters;
    if (SUCCEEDED(self->EnumFilters(&filters)) && filters) {
      for (ATL::CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
        if ((inputFilter && filter.IsEqualObject(inputFilter)) || filter.IsEqualObject(outputFilter)) continue;
        if (outputClsid == kNeverJoinedUpstream && GetFilterClsid(filter) == kNeverJoinedCandidate) continue;
        present.push_back(filter);
      }
    }
    for (auto& filter : present) {
      if (SUCCEEDED(self->ConnectPinToFilterDirect(pPinOut, filter, nullptr))) {
        if (!HasNoOutputPins(filter)) deadEnd = false;
        if (SUCCEEDED(self->ConnectFilterToPin(filter, pPinIn))) return S_OK;
      }
      // Frees the output pin for the next filter. This matters when the filter accepted the
      // connection but its own outputs led nowhere.
      self->Disconnect(pPinOut);
    }
  }

  // DirectShow uses a leading "~" for pins that need not be rendered. For kTildeRendered that is
  // success at once; for other filters the candidates are still tried, but a failure leaves no
  // dead-end record.
  const bool tildePin = QueryPinName(pPinOut).Left(1) == L"~";
  if (tildePin && outputClsid == kTildeRendered) return S_OK;

  // The candidate list: the tables, the user's overrides, the registry.
  std::vector<GUID> pairs;
  // A flat list of major type and subtype in turn: two media types give four GUIDs, which is why
  // the registry query below passes half the size as the count.
  CollectPinMediaTypePairs(pPinOut, pairs);
  CFGFilterList candidates;
  auto offer = [&](const std::list<std::unique_ptr<CFGFilter>>& list) {
    for (const auto& filter : list) {
      const CLSID clsid = filter->GetCLSID();
      // Only entries given as files are dropped for a ".cda" track; the same classes from another
      // kind of entry remain candidates.
      if (cdaMedia && (clsid == kQuorLosslessDecoder || clsid == kQuorLosslessRenderer) &&
          dynamic_cast<CFGFilterFile*>(filter.get()))
        continue;
      // An entry below MERIT64_DO_USE is offered without a media type check; one at or above it
      // must match the pin. The last argument is false because the tables keep ownership of the
      // filter.
      if (filter->GetMerit() < MERIT64_DO_USE || filter->MatchesMediaTypes(pairs, false))
        candidates.Insert(filter.get(), 0, filter->MatchesMediaTypes(pairs, true), false);
    }
  };
  offer(m_transform);
  offer(m_override);
  // Without media types the registry is not asked, as there would be nothing to narrow the search.
  if (!pairs.empty() && m_mapper) {
    ATL::CComPtr<IEnumMoniker> monikers;
    // The merit floor is one above MERIT_DO_NOT_USE, which shuts out filters registered at that
    // merit or lower. An output pin is required only when there is a target pin still to be
    // reached.
    if (SUCCEEDED(m_mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                                DWORD(pairs.size() / 2), pairs.data(), nullptr, nullptr, FALSE,
                                                pPinIn != nullptr, 0, nullptr, nullptr, nullptr)) &&
        monikers) {
      for (ATL::CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
        auto* filter = new CFGFilterRegistry(moniker.p);
        // True here, unlike for the tables: the object was just made with new, and the list takes
        // it over.
        candidates.Insert(filter, 0, filter->MatchesMediaTypes(pairs, true), true);
      }
    }
  }

  // These are plain pointers, good only while "candidates" lives.
  const std::vector<CFGFilter*>& ordered = candidates.GetFilters();
  CFGFilter* madVrDescriptor = nullptr;
  for (CFGFilter* filter : ordered)
    if (filter->GetCLSID() == kMadVrDescriptor) madVrDescriptor = filter;

  const bool logging = IsFilterGraphLogOn();
  for (CFGFilter* candidate : ordered) {
    // Asked before each candidate, since creating and joining filters can take long and the user
    // may have given up meanwhile.
    if (m_aborted) return E_ABORT;
    const CLSID clsid = candidate->GetCLSID();
    // A filter is not put behind another of its own class. One that accepts its own output format
    // could otherwise be chained to itself without end.
    if (clsid == outputClsid) continue;
    if (clsid == kSubweaveAuto && (outputClsid == kLavAudio || outputClsid == kAudioSwitcher)) continue;
    if ((clsid == kRdpRedirection || clsid == kLavAudio) && outputClsid == kAudioSwitcher) continue;
    if ((clsid == kVsScriptFilter || clsid == kAviSynthFilter) && ScriptRuntimeMissing(candidate)) continue;
    // The plain entry is replaced by the descriptor entry when the list has one. The name, the
    // creation and the failure handling below then refer to the descriptor.
    if (clsid == kMadVr && madVrDescriptor) candidate = madVrDescriptor;

    CStringW name = candidate->GetName();
    if (name.IsEmpty()) name = ClsidText(candidate->GetCLSID());
    if (logging) LogGraphMessage(L"Trying %s", static_cast<LPCWSTR>(name));

    ATL::CComPtr<IBaseFilter> filter;
    ExtraInterfaces extra;
    HRESULT hr = candidate->Create(&filter, extra);
    if (FAILED(hr) || !filter) {
      if (logging) LogGraphMessage(L"Filter creation failed");
      const CLSID made = candidate->GetCLSID();
      // No question is asked while capturing; the loop just moves on to the next candidate.
      if (!m_capture) OfferWorkingVideoRenderer(made);
      // Remembers that access was denied, as opposed to the filter being absent or broken. The
      // search still goes on.
      if (hr == E_ACCESSDENIED && (made == kLavSplitter || made == kLavVideo || made == kLavAudio)) m_lavRefused = true;
      continue;
    }
    // The filter must be in the graph before its pins can be connected.
    if (FAILED(self->AddFilter(filter, candidate->GetName()))) {
      if (logging) LogGraphMessage(L"Adding filter to graph failed");
      continue;
    }

    hr = self->ConnectPinToFilterDirect(pPinOut, filter, nullptr);
    if (SUCCEEDED(hr)) {
      if (logging) LogGraphMessage(L"%s connected to %s", static_cast<LPCWSTR>(name), static_cast<LPCWSTR>(outputName));
      if (!HasNoOutputPins(filter)) deadEnd = false;
      if (m_aborted) return E_ABORT;
      // When the chain is not to be continued, hr keeps the success of the connection above, and
      // this filter alone counts as the result.
      if (bContinueRender) hr = self->ConnectFilterToPin(filter, pPinIn);
      if (SUCCEEDED(hr)) {
        AddExtraInterfaces(filter, extra);
        AddVideoMixerInterfaces(filter, extra);
        // Returns hr rather than S_OK, so a success code that says more, such as a partial render,
        // reaches the caller.
        return hr;
      }
    }
    if (logging) LogGraphMessage(L"Can't connect");
    // Taking the filter out of the graph also breaks its connections, so the output pin is free
    // again for the next candidate.
    self->RemoveFilter(filter);
  }

  if (deadEnd && !tildePin) {
    auto record = std::make_unique<DeadEndRecord>();
    record->path = m_streamPath;
    size_t streamTypes = 0;
    ATL::CComPtr<IEnumMediaTypes> types;
    if (SUCCEEDED(pPinOut->EnumMediaTypes(&types)) && types) {
      for (AM_MEDIA_TYPE* mt = nullptr; types->Next(1, &mt, nullptr) == S_OK; mt = nullptr) {
        if (!mt) break;
        if (mt->majortype == MEDIATYPE_Stream && mt->subtype == GUID_NULL) ++streamTypes;
        // The entry has to be built before the next line frees the media type and its format
        // block.
        record->mts.emplace_back(*mt);
        DeleteMediaType(mt);
      }
    }
    // A pin that offers only untyped streams is not recorded, and neither is one without types (0
    // < 0 is false). With one such type out of two, 1 < 2 holds and the record is kept.
    if (streamTypes < record->mts.size()) m_deadEnds.push_back(std::move(record));
  }
  return pPinIn ? VFW_E_CANNOT_CONNECT : VFW_E_CANNOT_RENDER;
}

// Called once the chain stands, so a candidate that is taken out again leaves no interfaces behind
// for the controls to find.
void CFGManager::AddVideoMixerInterfaces(IBaseFilter* filter, const ExtraInterfaces& extra) {
  // The picture fills the renderer's window: the player keeps the aspect
  // ratio itself.
  for (const auto& object : extra) {
    if (ATL::CComQIPtr<IMixerPinConfig> pinConfig = object.p) pinConfig->SetAspectRatioMode(AM_ARMODE_STRETCHED);
  }
  // The two VMR generations have separate interfaces; a renderer that lacks one gives a null
  // pointer, and the call is skipped.
  if (ATL::CComQIPtr<IVMRAspectRatioControl> control = filter) control->SetAspectRatioMode(VMR_ARMODE_NONE);
  if (ATL::CComQIPtr<IVMRAspectRatioControl9> control = filter) control->SetAspectRatioMode(VMR_ARMODE_NONE);
  // The mixer's interfaces are kept for the player's controls to find.
  for (const IID& iid : {IID_IVMRMixerControl9, IID_IVMRMixerBitmap9}) {
    ATL::CComPtr<IUnknown> mixer;
    if (SUCCEEDED(filter->QueryInterface(iid, reinterpret_cast<void**>(&mixer))) && mixer)
      AddExtraInterface(filter, mixer);
  }
  // The enhanced video renderer gives these objects out through GetService, not QueryInterface.
  // Each has to be asked of the right service: display control of the renderer, bitmap and
  // processor of the mixer.
  if (ATL::CComQIPtr<IMFGetService> services = filter) {
    const std::pair<GUID, IID> wanted[] = {{MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl},
                                           {MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerBitmap},
                                           {MR_VIDEO_MIXER_SERVICE, IID_IMFVideoProcessor}};
    for (const auto& [service, iid] : wanted) {
      ATL::CComPtr<IUnknown> object;
      if (SUCCEEDED(services->GetService(service, iid, reinterpret_cast<void**>(&object))) && object)
        AddExtraInterface(filter, object);
    }
  }
}
