// The suite's own audio path inside the connect core: the equalizer behind
// any pin whose every media type it takes, and the suite's private filters
// tried before any other filter may take the pin.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/GraphHelpers.h"
#include "graph/FGManagerCustom.h"
#include "graph/FilterGraphLog.h"
#include "platform/base/debugapi.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

#include <string_view>

namespace {

// Filled through SetSuiteChainServices. Before that its entries are empty, so the chains test an
// entry before calling it and treat a missing one as a feature that is not there.
SuiteChainServices g_services;

void DebugLine(LPCWSTR format, ...) {
  wchar_t line[1024];
  va_list args;
  va_start(args, format);
  vswprintf(line, std::size(line), format, args);
  va_end(args);
  OutputDebugStringW(line);
}

// The suite's own sources and matrix filters the chains connect.
const CLSID kCueWavSource = {0x7B21D743, 0x0D12, 0x4BBF, {0x9F, 0x71, 0xCE, 0xDC, 0x7A, 0x63, 0xA2, 0x04}};
const CLSID kMatrixTransform = {0x7D2B72A2, 0xE1C7, 0x4A27, {0xB7, 0x40, 0x73, 0xEA, 0x52, 0x91, 0x90, 0x43}};
const CLSID kMatrixAc3Renderer = {0x71B693E4, 0x993A, 0x46DB, {0x95, 0x8D, 0x44, 0x51, 0x08, 0x92, 0xA1, 0x37}};
const CLSID kMatrixWasapiRenderer = {0xB0534192, 0x19D4, 0x47B9, {0xAF, 0x6B, 0x9E, 0x91, 0x43, 0xE4, 0x8D, 0x67}};

// TraFilters and kDecoderFilterKeys share one index, so their order must stay in step. Without
// settings the key's built-in default applies, and an unknown key counts as off.
bool DecoderSwitchOn(const wchar_t* key) {
  const CAppSettings* settings = AfxGetAppSettings();
  for (size_t i = 0; i < kDecoderFilterCount; ++i)
    if (std::wstring_view(kDecoderFilterKeys[i].name) == key)
      return settings ? settings->TraFilters[i] : kDecoderFilterKeys[i].defaultOn;
  return false;
}

// A CD's own PCM: 44.1 kHz, 16-bit stereo in a WAVEFORMATEX block.
bool HasCdAudioFormat(IPin* pin) {
  ATL::CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  bool found = false;
  AM_MEDIA_TYPE* mt = nullptr;
  while (!found && types->Next(1, &mt, nullptr) == S_OK) {
    if (mt->majortype == MEDIATYPE_Audio && mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat &&
        mt->cbFormat >= 18) {
      const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
      // The block align of 4 follows from two channels of 16 bits, 2 x 2 bytes; a header where it
      // differs is refused although the other fields fit.
      found = wf->wFormatTag == 1 && wf->nChannels == 2 && wf->nSamplesPerSec == 44100 && wf->wBitsPerSample == 16 &&
              wf->nBlockAlign == 4;
    }
    DeleteMediaType(mt);
  }
  return found;
}

}  // namespace

void SetSuiteChainServices(const SuiteChainServices& services) { g_services = services; }

// True means the pin has been dealt with and result holds the outcome, which may be a failure;
// false tells the caller to go on with its usual search. The fixed CUE and CD chains come before
// the equalizer, so neither gets one inserted at this pin. Previews skip all but the last step.
bool CFGManagerCustom::ConnectSuiteChains(IPin* pPinOut, bool cdaMedia, HRESULT& result) {
  if (!m_preview && !m_aborted && GetPinFilterClsid(pPinOut) == kCueWavSource) {
    // Reported as handled even when the chain fails, so that no other filter gets to play a
    // CUE/WAV source.
    result = ConnectCueWavChain(pPinOut);
    return true;
  }
  if (!m_preview && !m_aborted && cdaMedia && HasCdAudioFormat(pPinOut) && ConnectCdTrackChains(pPinOut, result))
    return true;
  if (!m_preview && InsertEqualizer(pPinOut, result)) return true;
  return ConnectPriorityFilters(pPinOut, cdaMedia, result);
}

// Puts two filters behind the pin as one unit: both are added, then the pin is joined to the first
// and the first's output to the second. A failure at any step undoes what was done, leaving the
// pin free for another attempt.
HRESULT CFGManagerCustom::ConnectChain(IPin* pPinOut, IBaseFilter* first, LPCWSTR firstName, IBaseFilter* second,
                                       LPCWSTR secondName) {
  bool firstAdded = false, secondAdded = false;
  HRESULT hr = AddFilter(first, firstName);
  firstAdded = SUCCEEDED(hr);
  if (SUCCEEDED(hr)) {
    hr = AddFilter(second, secondName);
    secondAdded = SUCCEEDED(hr);
  }
  if (SUCCEEDED(hr)) hr = ConnectPinToFilterDirect(pPinOut, first, nullptr);
  if (SUCCEEDED(hr)) {
    IPin* firstOut = GetFirstPinOfDirection(first, PINDIR_OUTPUT);
    hr = firstOut ? ConnectPinToFilterDirect(firstOut, second, nullptr) : VFW_E_NOT_FOUND;
  }
  if (FAILED(hr)) {
    // The flags limit the undoing to filters that really entered the graph. Connections are broken
    // before the filters are removed.
    if (firstAdded) {
      RemoveDownstream(first);
      Disconnect(pPinOut);
    }
    if (secondAdded) RemoveFilter(second);
    if (firstAdded) RemoveFilter(first);
  }
  return hr;
}

// Builds the only chain accepted for CUE/WAV. When the decoder switch is off or the pair is not
// there, it fails instead of falling back.
HRESULT CFGManagerCustom::ConnectCueWavChain(IPin* pPinOut) {
  if (!DecoderSwitchOn(L"TRA_QUORLOSSLESS") || !g_services.losslessPairPresent || !g_services.createLossless ||
      !g_services.losslessPairPresent()) {
    DebugLine(L"QMV-SENQ CUE/WAV: Quor-Lossless unavailable; refusing alternate renderer\n");
    return VFW_E_CANNOT_CONNECT;
  }
  ATL::CComPtr<IBaseFilter> decoder, renderer;
  ExtraInterfaces decoderExtra, rendererExtra;
  HRESULT hr = g_services.createLossless(kQuorLosslessDecoder, true, &decoder, decoderExtra);
  if (SUCCEEDED(hr)) hr = g_services.createLossless(kQuorLosslessRenderer, true, &renderer, rendererExtra);
  // Guards against a creation call that reports success but delivers no filter, before
  // ConnectChain uses the pointers.
  if (SUCCEEDED(hr) && (!decoder || !renderer)) hr = E_FAIL;
  if (SUCCEEDED(hr))
    hr = ConnectChain(pPinOut, decoder, L"Quor-Lossless Audio Decoder", renderer, L"Quor-Lossless Audio Renderer");
  if (SUCCEEDED(hr)) {
    // The extra interfaces are registered only once the chain stands, so a failed one leaves none
    // behind.
    AddExtraInterfaces(decoder, decoderExtra);
    AddExtraInterfaces(renderer, rendererExtra);
    DebugLine(L"QMV-SENQ CUE/WAV: direct PCM -> Quor-Lossless decoder -> Quor-Lossless renderer\n");
    return hr;
  }
  DebugLine(L"QMV-SENQ CUE/WAV: Quor-Lossless chain failed (0x%08lx)\n", static_cast<unsigned long>(hr));
  return FAILED(hr) ? hr : E_FAIL;
}

// Tries a matrix chain if the route for this disc track asks for one, otherwise the Quor-Lossless
// pair. Unlike the CUE/WAV chain, a failure here returns false, and the ordinary search goes on
// with the pin.
bool CFGManagerCustom::ConnectCdTrackChains(IPin* pPinOut, HRESULT& result) {
  UINT track = 0, transformMode = 0;
  const char* modeWord = "";
  const bool matrixOn =
      g_services.resolveCdRoute && g_services.resolveCdRoute(m_mediaPath, &track, &transformMode, &modeWord);
  if (matrixOn) {
    const bool ac3 = g_services.ac3Output && g_services.ac3Output();
    const CLSID& rendererClsid = ac3 ? kMatrixAc3Renderer : kMatrixWasapiRenderer;
    ATL::CComPtr<IBaseFilter> transform, renderer;
    if (FAILED(CoCreateInstance(kMatrixTransform, nullptr, CLSCTX_ALL, __uuidof(IBaseFilter),
                                reinterpret_cast<void**>(&transform))) ||
        FAILED(CoCreateInstance(rendererClsid, nullptr, CLSCTX_ALL, __uuidof(IBaseFilter),
                                reinterpret_cast<void**>(&renderer))))
      return false;
    ATL::CComQIPtr<IQuorMatrixControl> control = transform.p;
    // The mode is set before anything enters the graph, so a refusal here needs no cleaning up.
    if (!control || FAILED(control->SetMode(transformMode))) return false;
    HRESULT hr = ConnectChain(pPinOut, transform, L"Quor-Matrix PCM Transform", renderer,
                              ac3 ? L"Quor-Matrix AC3 Renderer" : L"Quor-Matrix WASAPI Renderer");
    if (SUCCEEDED(hr)) {
      DebugLine(L"QMV-SENQ Stage10: direct CD track %02u mode=%s output=%ls\n", track, modeWord,
                ac3 ? L"AC3" : L"WASAPI");
      result = hr;
      return true;
    }
    DebugLine(L"QMV-SENQ Stage10: CD matrix connection failed; using ordinary CDDA path\n");
    // The lossless pair is not tried after a failed matrix chain; the track goes straight to the
    // ordinary path.
    return false;
  }
  if (!DecoderSwitchOn(L"TRA_QUORLOSSLESS") || !g_services.losslessPairPresent || !g_services.createLossless ||
      !g_services.losslessPairPresent())
    return false;
  ATL::CComPtr<IBaseFilter> decoder, renderer;
  ExtraInterfaces decoderExtra, rendererExtra;
  HRESULT hr = g_services.createLossless(kQuorLosslessDecoder, false, &decoder, decoderExtra);
  if (SUCCEEDED(hr)) hr = g_services.createLossless(kQuorLosslessRenderer, false, &renderer, rendererExtra);
  if (SUCCEEDED(hr) && (!decoder || !renderer)) hr = E_FAIL;
  if (SUCCEEDED(hr))
    hr = ConnectChain(pPinOut, decoder, L"Quor-Lossless Audio Decoder", renderer, L"Quor-Lossless Audio Renderer");
  if (SUCCEEDED(hr)) {
    DebugLine(L"QMV-SENQ Stage11: direct CDDA PCM -> Quor-Lossless decoder -> Quor-Lossless renderer\n");
    AddExtraInterfaces(decoder, decoderExtra);
    AddExtraInterfaces(renderer, rendererExtra);
    result = hr;
    return true;
  }
  DebugLine(L"QMV-SENQ Stage11: explicit Quor-Lossless CDDA chain failed (0x%08lx); using legacy graph fallback\n",
            static_cast<unsigned long>(hr));
  return false;
}

// Inserts the equalizer behind the pin and lets the normal search finish the path after it. If
// that fails, the graph is restored and false returned, so the pin is connected without an
// equalizer.
bool CFGManagerCustom::InsertEqualizer(IPin* pPinOut, HRESULT& result) {
  if (!g_services.createEqualizer || !g_services.equalizerAcceptsType) return false;
  // The path behind an equalizer is built by the same connect code; without this check another one
  // could be inserted there.
  if (IsEqualizerUpstream(pPinOut)) return false;
  ATL::CComPtr<IBaseFilter> equalizer;
  if (FAILED(g_services.createEqualizer(&equalizer)) || !equalizer) return false;

  // Both flags are needed: a pin offering one type the equalizer takes and one it does not sets
  // both and is left alone. A pin that lists no types sets neither and is left alone as well.
  bool accepted = false, refused = false;
  ATL::CComPtr<IEnumMediaTypes> types;
  if (SUCCEEDED(pPinOut->EnumMediaTypes(&types)) && types) {
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
      // Only S_OK is a yes; S_FALSE, though a success code, counts as a refusal.
      if (g_services.equalizerAcceptsType(equalizer, mt) == S_OK) {
        accepted = true;
      } else {
        refused = true;
      }
      DeleteMediaType(mt);
    }
  }
  // Only behind PCM it can take in every offered form: before the renderer,
  // never in front of a decoder.
  if (!accepted || refused) return false;

  HRESULT hr = AddFilter(equalizer, L"Quor-Equalizer");
  if (FAILED(hr)) return false;
  hr = ConnectPinToFilterDirect(pPinOut, equalizer, nullptr);
  if (SUCCEEDED(hr)) hr = ConnectFilterToPin(equalizer, nullptr);
  if (SUCCEEDED(hr)) {
    result = hr;
    return true;
  }
  RemoveDownstream(equalizer);
  Disconnect(pPinOut);
  RemoveFilter(equalizer);
  // An abort is reported as handled, because false would let the caller go on trying other filters
  // after the user has stopped.
  if (hr == E_ABORT) {
    result = E_ABORT;
    return true;
  }
  return false;
}

// Offers the pin to the suite's private filters in the order of m_transform. The first one that
// connects and whose own output can be rendered wins; those that fail are removed before the next
// is tried.
bool CFGManagerCustom::ConnectPriorityFilters(IPin* pPinOut, bool cdaMedia, HRESULT& result) {
  if (!g_services.isPrivateFilter) return false;
  std::vector<GUID> pairs;
  CollectPinMediaTypePairs(pPinOut, pairs);
  const CLSID pinFilter = GetPinFilterClsid(pPinOut);
  // An override with a merit below MERIT64_DO_USE is how the user bans a filter. It is checked
  // apart from the descriptor's own merit, since that may still be high.
  auto blockedByUser = [this](const CLSID& clsid) {
    for (const auto& o : m_override)
      if (o->GetCLSID() == clsid && o->GetMerit() < MERIT64_DO_USE) return true;
    return false;
  };
  const CAppSettings* settings = AfxGetAppSettings();
  for (const auto& descriptor : m_transform) {
    const CLSID clsid = descriptor->GetCLSID();
    if (!g_services.isPrivateFilter(descriptor.get())) continue;
    // For CD media the lossless pair is left to ConnectCdTrackChains, which adds both filters
    // together and respects the decoder switch.
    if (cdaMedia && (clsid == kQuorLosslessDecoder || clsid == kQuorLosslessRenderer)) continue;
    // A filter is not put behind another of its own class, which could otherwise chain copies of
    // itself.
    if (clsid == pinFilter || descriptor->GetMerit() < MERIT64_DO_USE) continue;
    if (!descriptor->MatchesMediaTypes(pairs, false) || blockedByUser(clsid)) continue;

    ATL::CComPtr<IBaseFilter> filter;
    ExtraInterfaces extra;
    bool added = false;
    HRESULT hr = descriptor->Create(&filter, extra);
    if (SUCCEEDED(hr)) {
      hr = AddFilter(filter, descriptor->GetName());
      added = SUCCEEDED(hr);
    }
    if (SUCCEEDED(hr)) hr = ConnectPinToFilterDirect(pPinOut, filter, nullptr);
    // Joining the pin is not enough: the rest of the path must render too, or this filter is given
    // up for the next.
    if (SUCCEEDED(hr)) hr = ConnectFilterToPin(filter, nullptr);
    DebugLine(L"QMV-SENQ Quor priority: %ls result=0x%08lx\n", descriptor->GetName().GetString(),
              static_cast<unsigned long>(hr));
    if (settings && (settings->DebugLogMask & 2))
      LogGraphMessage(L"Quor preferred filter %s: 0x%08lx", descriptor->GetName().GetString(),
                      static_cast<unsigned long>(hr));
    if (SUCCEEDED(hr)) {
      AddExtraInterfaces(filter, extra);
      result = hr;
      return true;
    }
    // A filter that could not be created or added left nothing in the graph, so there is nothing
    // to undo for it.
    if (added) {
      RemoveDownstream(filter);
      Disconnect(pPinOut);
      RemoveFilter(filter);
    }
    if (hr == E_ABORT) {
      result = E_ABORT;
      return true;
    }
  }
  return false;
}
