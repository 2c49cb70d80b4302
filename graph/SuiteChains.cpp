// The suite's own audio path inside the connect core: the equalizer behind
// any pin whose every media type it takes, and the suite's private filters
// tried before any other filter may take the pin.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/GraphHelpers.h"
#include "graph/FGManagerCustom.h"
#include "graph/FilterGraphLog.h"
#include "platform/base/debugapi.h"
#include "platform/dshow/baseclasses/mtype.h"

namespace {

SuiteChainServices g_services;

void DebugLine(LPCWSTR format, ...) {
  wchar_t line[1024];
  va_list args;
  va_start(args, format);
  vswprintf(line, std::size(line), format, args);
  va_end(args);
  OutputDebugStringW(line);
}

}  // namespace

void SetSuiteChainServices(const SuiteChainServices& services) { g_services = services; }

bool CFGManagerCustom::ConnectSuiteChains(IPin* pPinOut, bool cdaMedia, HRESULT& result) {
  if (!m_preview && InsertEqualizer(pPinOut, result)) return true;
  return ConnectPriorityFilters(pPinOut, cdaMedia, result);
}

bool CFGManagerCustom::InsertEqualizer(IPin* pPinOut, HRESULT& result) {
  if (!g_services.createEqualizer || !g_services.equalizerAcceptsType) return false;
  if (IsEqualizerUpstream(pPinOut)) return false;
  ATL::CComPtr<IBaseFilter> equalizer;
  if (FAILED(g_services.createEqualizer(&equalizer)) || !equalizer) return false;

  bool accepted = false, refused = false;
  ATL::CComPtr<IEnumMediaTypes> types;
  if (SUCCEEDED(pPinOut->EnumMediaTypes(&types)) && types) {
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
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
  if (hr == E_ABORT) {
    result = E_ABORT;
    return true;
  }
  return false;
}

bool CFGManagerCustom::ConnectPriorityFilters(IPin* pPinOut, bool cdaMedia, HRESULT& result) {
  if (!g_services.isPrivateFilter) return false;
  std::vector<GUID> pairs;
  CollectPinMediaTypePairs(pPinOut, pairs);
  const CLSID pinFilter = GetPinFilterClsid(pPinOut);
  auto blockedByUser = [this](const CLSID& clsid) {
    for (const auto& o : m_override)
      if (o->GetCLSID() == clsid && o->GetMerit() < MERIT64_DO_USE) return true;
    return false;
  };
  const CAppSettings* settings = AfxGetAppSettings();
  for (const auto& descriptor : m_transform) {
    const CLSID clsid = descriptor->GetCLSID();
    if (!g_services.isPrivateFilter(descriptor.get())) continue;
    if (cdaMedia && (clsid == g_services.losslessDecoder || clsid == g_services.losslessRenderer)) continue;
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
