/*
 * Adapts the audio routing code to the hooks the graph managers call. InstallRoutingIntoGraph
 * registers builders that add rows and blocks to a manager's filter lists, services for the suite
 * chains, and the decider for a matrix source's mode; the functions in the anonymous namespace are
 * what those hooks run later, while a graph is being set up. The table builders fetch the filter
 * switches anew at each call, so a changed setting counts from the next call on.
 * RemoveRoutingFromGraph puts empty tables back.
 */
#include "routing/GraphWiring.h"

#include <string_view>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "graph/FGFilterLAV.h"
#include "graph/FGManagerCustom.h"
#include "graph/LavSettings.h"
#include "routing/AudioCdStore.h"
#include "routing/EqualizerFilter.h"
#include "routing/MatrixRoute.h"
#include "routing/QuorFilterSupport.h"
#include "routing/SourceRows.h"
#include "routing/SuiteDescriptors.h"

namespace {

// A switch of the "Internal Filters" settings; without settings its default.
bool InternalSwitch(std::wstring_view name) {
  // Searches by key name, source filters first. Index i is shared by a key table and the settings
  // array read with it, so the two must keep the same order. A name found in neither table gives
  // false, so a misspelt key reads as a filter switched off.
  const CAppSettings* settings = AfxGetAppSettings();
  for (size_t i = 0; i < kSourceFilterCount; ++i)
    if (name == kSourceFilterKeys[i].name) return settings ? settings->SrcFilters[i] : kSourceFilterKeys[i].defaultOn;
  for (size_t i = 0; i < kDecoderFilterCount; ++i)
    if (name == kDecoderFilterKeys[i].name) return settings ? settings->TraFilters[i] : kDecoderFilterKeys[i].defaultOn;
  return false;
}

// Feeds both AddSuitePairs and AddSuiteBlocks, so the filters offered and the filters blocked are
// worked out from the same five switches.
SuiteFilterSwitches SuiteSwitches() {
  SuiteFilterSwitches switches;
  switches.quorLossless = InternalSwitch(L"TRA_QUORLOSSLESS");
  switches.quorLossy = InternalSwitch(L"TRA_QUORLOSSY");
  switches.quorApe = InternalSwitch(L"SRC_QUORAPE");
  switches.quorDsd = InternalSwitch(L"SRC_QUORDSD");
  switches.quorMod = InternalSwitch(L"SRC_QUORMOD");
  return switches;
}

// ------------------------------------------------------------ table rows

void AddRoutedSources(CFGManagerCustom& manager) {
  RoutedSourceInputs in;
  in.preview = manager.IsPreview();
  in.mediaPath = manager.MediaPath();
  in.companionPath = manager.CompanionPath();
  in.cueTrack = manager.CueTrack();
  in.srcCdda = InternalSwitch(L"SRC_CDDA");
  in.srcCdxa = InternalSwitch(L"SRC_CDXA");
  in.srcDsm = InternalSwitch(L"SRC_DSM");
  in.srcRfs = InternalSwitch(L"SRC_RFS");
  in.srcVts = InternalSwitch(L"SRC_VTS");
  in.srcQuorMod = InternalSwitch(L"SRC_QUORMOD");
  in.srcQuorApe = InternalSwitch(L"SRC_QUORAPE");
  in.srcQuorDsd = InternalSwitch(L"SRC_QUORDSD");
  in.traQuorLossless = InternalSwitch(L"TRA_QUORLOSSLESS");
  BuildRoutedSourceRows(in, manager.SourceList(), manager.TransformList());
}

void AddSuitePairs(CFGManagerCustom& manager) { AppendSuiteAudioFilters(manager.TransformList(), SuiteSwitches()); }

void AddSuiteBlocks(CFGManagerCustom& manager) {
  BlockUnofferedSuiteFilters(manager.TransformList(), manager.OverrideList(), SuiteSwitches());
}

// ------------------------------------------------------ chain services

HRESULT CreateEqualizer(IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  HRESULT hr = S_OK;
  auto* equalizer = new CQmvSenqEqualizerFilter(nullptr, &hr);
  // The object starts with a reference count of zero, so this reference keeps it alive during the
  // query. The release below then leaves the caller's reference standing on success, or destroys
  // the filter when its constructor or the query failed.
  equalizer->NonDelegatingAddRef();
  if (SUCCEEDED(hr))
    hr = equalizer->NonDelegatingQueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(filter));
  equalizer->NonDelegatingRelease();
  return hr;
}

// The filter is always one CreateEqualizer made.
HRESULT EqualizerAcceptsType(IBaseFilter* equalizer, const AM_MEDIA_TYPE* type) {
  if (!equalizer || !type) return E_POINTER;
  // CMediaType makes its own copy, format block included, so the check cannot alter the caller's
  // type.
  CMediaType mt(*type);
  return static_cast<CQmvSenqEqualizerFilter*>(equalizer)->CheckInputType(&mt);
}

bool IsPrivateFilter(const CFGFilter* descriptor) {
  // A null descriptor gives false, because dynamic_cast of a null pointer is null.
  return dynamic_cast<const QuorFilterSupport::OptionalFilter*>(descriptor) ||
         dynamic_cast<const QuorFilterSupport::ModSource*>(descriptor);
}

bool LosslessPairPresent() {
  SuiteFilterSwitches switches;
  switches.quorLossless = true;  // the chains test the switch themselves
  return IsLosslessPairAvailable(switches);
}

// Both ways load the module from the private folder without registration:
// the private descriptor does exactly that, with its own debug line.
HRESULT CreateLossless(const CLSID& clsid, bool /*cueWay*/, IBaseFilter** filter, ExtraInterfaces& extra) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  const wchar_t* module = nullptr;
  const wchar_t* name = nullptr;
  // The class id selects the module file and the display name; any id but these two ends in
  // E_INVALIDARG with *filter already null.
  if (clsid == CLSID_QuorLosslessDecoder) {
    module = L"Quor-Lossless-Decoder.ax";
    name = L"Quor-Lossless Audio Decoder";
  } else if (clsid == CLSID_QuorLosslessRenderer) {
    module = L"Quor-Lossless-Renderer.ax";
    name = L"Quor-Lossless Audio Renderer";
  } else {
    return E_INVALIDARG;
  }
  QuorFilterSupport::OptionalFilter descriptor(clsid, module, name, kSuitePairMerit);
  return descriptor.Create(filter, extra);
}

// The store's modes as the matrix transform numbers them.
UINT TransformModeNumber(AudioCdMatrixMode mode) {
  // These numbers are not the ones ApplyTrackMatrixChoice records: SQ is 3 here but 1 there, and
  // Pro Logic is 1 here but 4 there. Do not pass one where the other is expected.
  switch (mode) {
    case AudioCdSQ:
      return 3;
    case AudioCdQS:
      return 4;
    case AudioCdDolbySurround:
      return 5;
    case AudioCdProLogic:
      return 1;
    case AudioCdProLogic2:
      return 2;
    default:
      return 0;  // stereo: bypass
  }
}

bool ResolveCdRoute(const CStringW& path, UINT* track, UINT* transformMode, const char** modeWord) {
  const AudioCdTrackRoute route = ResolveAudioCdMatrixMode(path);
  // The outputs are optional and are written only past this test, so a false return leaves them as
  // the caller set them.
  if (!route.resolved || !route.matrixOn) return false;
  if (track) *track = route.track;
  if (transformMode) *transformMode = TransformModeNumber(route.mode);
  if (modeWord) *modeWord = AudioCdModeWord(route.mode);
  return true;
}

// ------------------------------------------------ matrix source's mode

bool DecideSourceMode(const CStringW& companionPath, const CStringW& file, int cueTrack, CStringW* modeWord) {
  MatrixRouteDecision decision = DecideMatrixRoute(companionPath, file, cueTrack);
  // The override works on the decision already made, so it has to run after DecideMatrixRoute and
  // before the test below, which then sees the user's choice from the Matrix menu. modeWord is
  // written only when the result is true.
  ApplyTrackMatrixOverride(companionPath, file, cueTrack, decision);
  if (!decision.nativeSource || !decision.matrixRequested) return false;
  if (modeWord) *modeWord = MatrixModeRegistryWord(decision.mode);
  return true;
}

}  // namespace

void InstallRoutingIntoGraph(const CAppSettings* settings) {
  SuiteTableBuilders builders;
  builders.routedSources = &AddRoutedSources;
  builders.suitePairs = &AddSuitePairs;
  builders.suiteBlocks = &AddSuiteBlocks;
  SetSuiteTableBuilders(builders);

  SuiteChainServices services;
  services.createEqualizer = &CreateEqualizer;
  services.equalizerAcceptsType = &EqualizerAcceptsType;
  services.isPrivateFilter = &IsPrivateFilter;
  services.losslessPairPresent = &LosslessPairPresent;
  services.createLossless = &CreateLossless;
  services.resolveCdRoute = &ResolveCdRoute;
  services.ac3Output = &MatrixOutputIsAc3;
  SetSuiteChainServices(services);

  SetMatrixModeDecider(&DecideSourceMode);

  // Negative: the command line named no GPU.
  if (settings && settings->commandLineHwGpu >= 0) SetLavGpuDeviceIndex(static_cast<DWORD>(settings->commandLineHwGpu));
}

void RemoveRoutingFromGraph() {
  // The GPU index is reset below even if InstallRoutingIntoGraph left it alone, so an index set by
  // other means is lost as well.
  SetSuiteTableBuilders({});
  SetSuiteChainServices({});
  SetMatrixModeDecider(nullptr);
  SetLavGpuDeviceIndex(kLavNoGpuDevice);
}
