/*
 * Creates the recovery module's filter, wires it into a graph and prepares the open request
 * flagged for it. CreateRecoveryFilter is the shared first step: the probe drops the filter it
 * gets, while InsertRecoverySource keeps its own and takes it through AddFilter, Load and Render
 * in that order. Availability is thus tested by making a real filter, not only by looking for the
 * file.
 */
#include "routing/RecoverySource.h"

#include "common/ComModules.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/vfwmsgs.h"
#include "routing/QuorFilterSupport.h"

const CLSID CLSID_QuorTessaroute = {0x80DA0316, 0x22E8, 0x4CA8, {0xA4, 0x05, 0x79, 0x64, 0x91, 0x6D, 0x85, 0xA1}};

namespace {

constexpr REFERENCE_TIME kOneSecond = 10000000;

HRESULT CreateRecoveryFilter(ATL::CComPtr<IBaseFilter>& filter) {
  const CStringW path = RecoveryModulePath();
  if (!QuorFilterSupport::IsPrivateFilePresent(path)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  IBaseFilter* made = nullptr;
  const HRESULT hr = LoadComObjectFromFile(path, CLSID_QuorTessaroute, &made);
  if (FAILED(hr)) return hr;
  if (!made) return E_UNEXPECTED;
  // Attach takes over the reference that came with the new object without adding another, so the
  // smart pointer owes exactly one release.
  filter.Attach(made);
  ATL::CComPtr<IFileSourceFilter> file;
  // A filter without IFileSourceFilter could not be told which file to open, so it counts as a
  // failure and `filter` is handed back empty.
  if (FAILED(filter->QueryInterface(__uuidof(IFileSourceFilter), reinterpret_cast<void**>(&file))) || !file) {
    filter.Release();
    return E_NOINTERFACE;
  }
  return hr;
}

}  // namespace

CStringW RecoveryModulePath() { return QuorFilterSupport::PrivateFilterPath(L"Quor-Tessaroute.ax"); }

HRESULT ProbeRecoverySource() {
  ATL::CComPtr<IBaseFilter> filter;
  return CreateRecoveryFilter(filter);
}

bool IsRecoverySourceAvailable() { return SUCCEEDED(ProbeRecoverySource()); }

HRESULT InsertRecoverySource(IGraphBuilder* graph, LPCWSTR path) {
  if (!graph || !path) return E_POINTER;
  ATL::CComPtr<IBaseFilter> filter;
  HRESULT hr = CreateRecoveryFilter(filter);
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(filter, L"Quor-Tessaroute recovery source");
  if (FAILED(hr)) return hr;
  ATL::CComPtr<IFileSourceFilter> file;
  filter->QueryInterface(__uuidof(IFileSourceFilter), reinterpret_cast<void**>(&file));
  hr = file->Load(path, nullptr);
  if (FAILED(hr)) return hr;

  ATL::CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return VFW_E_CANNOT_RENDER;
  bool rendered = false;
  // The pin is released after each round, also after `continue`, because CComPtr expects to be
  // empty when its address is passed to Next.
  for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    hr = graph->Render(pin);
    if (FAILED(hr)) return hr;
    rendered = true;
  }
  return rendered ? S_OK : VFW_E_CANNOT_RENDER;
}

std::unique_ptr<OpenFileData> MakeRecoveryOpenRequest(const CStringW& lastFile, const RecoveryPlayback& playback,
                                                      const std::vector<CStringW>& lastSubtitles) {
  auto request = std::make_unique<OpenFileData>();
  request->fileNames.push_back(lastFile);
  request->addToRecentFiles = false;
  request->recovery = true;
  if (playback.loaded && playback.canSeek) {
    // Times are in units of 100 ns. With a duration of 1,000,000,000 (100 s) a position of
    // 985,000,000 is taken over, but 990,000,000 is not; a duration of 0 skips the end test.
    if (playback.position > 0 && !(playback.duration >= 1 && playback.position >= playback.duration - kOneSecond))
      request->startPosition = playback.position;
    request->subtitleFileNames = lastSubtitles;
  }
  return request;
}

CStringW RecoveryUnavailableMessage(HRESULT hr) {
  CStringW text;
  text.Format(
      L"Quor-Tessaroute is unavailable (0x%08X).\n\nCheck QuorFilters\\Quor-Tessaroute.ax and its matching "
      L"runtime DLLs.",
      unsigned(hr));
  return text;
}
