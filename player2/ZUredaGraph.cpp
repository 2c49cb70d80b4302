/*
 * Builds a playback graph by a fixed route instead of letting the graph search for filters. The
 * installed recipe loads the source module, gives it the file, adds it to the graph and walks its
 * output pins, sending each to an audio or a video branch by its first media type. Both branches
 * add their filters first and then join pins through one shared connection routine, which collects
 * the refused attempts as text. A failing step ends the build with its code; filters added until
 * then are not removed here.
 */
#include "player2/ZUredaGraph.h"

#include <memory>

#include "graph/FGFilterVideoRenderer.h"
#include "platform/base/debugapi.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/user/winuser.h"
#include "player2/ZUredaModuleLoader.h"

namespace qmv::player2 {
namespace {

constexpr UINT64 kVideoRendererMerit = 0x2000010000;

// A pin whose direction cannot be queried counts as not matching, so callers simply pass over it.
bool IsDirection(IPin* pin, PIN_DIRECTION wanted) {
  PIN_DIRECTION direction{};
  return SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted;
}

// The major type of the pin's first media type; false without one.
bool FirstMajorType(IPin* pin, GUID* major) {
  ATL::CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 0;
  if (types->Next(1, &type, &fetched) != S_OK || !type) return false;
  *major = type->majortype;
  // The enumerator hands over an allocated type with its format block; both are freed here once
  // the GUID has been copied out.
  DeleteMediaType(type);
  return true;
}

HRESULT CreateSystemFilter(const CLSID& clsid, IBaseFilter** filter) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// Gives a label for the diagnostic lines only, so a pin that cannot describe itself gets a general
// name instead of an error.
CStringW PinName(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return L"Input";
  // QueryPinInfo returns the owning filter with a reference added; without this release every call
  // would leak one.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

HRESULT RenderAudioPin(HWND owner, IGraphBuilder* graph, IPin* pin) {
  ATL::CComPtr<IBaseFilter> renderer;
  HRESULT hr = CreateSystemFilter(CLSID_DSoundRender, &renderer);
  if (FAILED(hr)) return ShowConnectionDiagnostic(owner, L"Audio renderer creation", hr, L"");
  // The renderer joins the graph before it is connected, because ConnectDirect works on pins of
  // filters already in the graph. The graph then keeps its own reference when the local pointer
  // goes.
  hr = graph->AddFilter(renderer, L"Default Stereo Audio");
  if (FAILED(hr)) return ShowConnectionDiagnostic(owner, L"Adding renderer", hr, L"");
  CStringW diagnostic;
  hr = ConnectOutputToFilter(graph, pin, renderer, diagnostic);
  if (FAILED(hr)) return ShowConnectionDiagnostic(owner, L"Stereo PCM to DirectSound", hr, diagnostic);
  return S_OK;
}

// Lays the video chain in two joins: source pin to converter, then converter to renderer. The
// renderer is created first, so a missing presenter ends the step before a converter is added.
HRESULT RenderVideoPin(CFGManager& manager, IGraphBuilder* graph, IPin* pin) {
  const HWND owner = manager.OwnerWindow();
  auto descriptor = std::make_unique<CFGFilterVideoRenderer>(owner, CLSID_VMR9AllocatorPresenter, L"QMV-ZUreda Video",
                                                             kVideoRendererMerit, false);
  ATL::CComPtr<IBaseFilter> renderer;
  ExtraInterfaces presenter;
  HRESULT hr = descriptor->Create(&renderer, presenter);
  if (FAILED(hr)) return ShowConnectionDiagnostic(owner, L"Video renderer creation", hr, L"");
  // Ownership moves to the manager only after Create succeeded; on failure the descriptor is
  // destroyed here. The extra interfaces are registered together with the renderer they came from.
  manager.KeepDescriptor(std::move(descriptor));
  manager.AddExtraInterfaces(renderer, presenter);
  hr = graph->AddFilter(renderer, L"QMV-ZUreda Video");
  if (FAILED(hr)) return ShowConnectionDiagnostic(owner, L"Adding renderer", hr, L"");

  ATL::CComPtr<IBaseFilter> converter;
  hr = CreateSystemFilter(CLSID_Colour, &converter);
  if (FAILED(hr)) return ShowConnectionDiagnostic(owner, L"Color Space Converter creation", hr, L"");
  hr = graph->AddFilter(converter, L"Color Space Converter");
  if (FAILED(hr)) return ShowConnectionDiagnostic(owner, L"Adding Color Space Converter", hr, L"");
  CStringW diagnostic;
  hr = ConnectOutputToFilter(graph, pin, converter, diagnostic);
  if (FAILED(hr)) return ShowConnectionDiagnostic(owner, L"ZUreda RGB32 to Color Space Converter", hr, diagnostic);

  ATL::CComPtr<IEnumPins> pins;
  hr = converter->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  ATL::CComPtr<IPin> converted;
  // Takes the converter's first output pin. The release in the loop header empties the pointer
  // before Next writes to it again, and `converted` holds its own reference beyond the loop.
  for (ATL::CComPtr<IPin> candidate; pins->Next(1, &candidate, nullptr) == S_OK; candidate.Release()) {
    if (IsDirection(candidate, PINDIR_OUTPUT)) {
      converted = candidate;
      break;
    }
  }
  if (!converted) return ShowConnectionDiagnostic(owner, L"Finding converter output", VFW_E_NOT_FOUND, L"");
  // The box of this step tells only its own attempts.
  diagnostic.Empty();
  hr = ConnectOutputToFilter(graph, converted, renderer, diagnostic);
  if (FAILED(hr)) return ShowConnectionDiagnostic(owner, L"Color Space Converter to VMR9 Renderless", hr, diagnostic);
  return S_OK;
}

HRESULT RenderThroughRecipe(CFGManager& manager, IGraphBuilder* graph, LPCWSTR file) {
  return BuildZUredaGraph(manager, graph, file);
}

}  // namespace

// Blocks until the user closes the box. Handing the code back lets a caller report and return in
// one statement; E_FAIL, for instance, is shown as 0x80004005.
HRESULT ShowConnectionDiagnostic(HWND owner, LPCWSTR step, HRESULT result, const CStringW& details) {
  CStringW text;
  text.Format(L"%s failed: 0x%08lX\r\n%s", step, static_cast<unsigned long>(result), details.GetString());
  OutputDebugStringW(text);
  MessageBoxW(owner, text, L"QMV-ZUreda connection diagnostic", MB_ICONERROR | MB_OK);
  return result;
}

// Tries free input pins in the filter's order and stops at the first connection made. If all
// attempts fail, the code of the last one is returned, while `diagnostic` keeps a line for each:
// one free input and an output offering two types give three lines, two explicit and one
// automatic. Text already in `diagnostic` is kept, so a caller that reuses it must empty it.
HRESULT ConnectOutputToFilter(IGraphBuilder* graph, IPin* output, IBaseFilter* filter, CStringW& diagnostic) {
  ATL::CComPtr<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  HRESULT result = VFW_E_CANNOT_CONNECT;
  for (ATL::CComPtr<IPin> input; pins->Next(1, &input, nullptr) == S_OK; input.Release()) {
    if (!IsDirection(input, PINDIR_INPUT)) continue;
    ATL::CComPtr<IPin> connected;
    // An input already in use is passed over without a line in the diagnostic.
    if (SUCCEEDED(input->ConnectedTo(&connected)) && connected) continue;
    const CStringW name = PinName(input);
    ATL::CComPtr<IEnumMediaTypes> types;
    // A new enumerator for each input, since the one before has been read to its end and the next
    // pin must be offered the types from the first again.
    hr = output->EnumMediaTypes(&types);
    if (FAILED(hr)) return hr;
    AM_MEDIA_TYPE* type = nullptr;
    while (types->Next(1, &type, nullptr) == S_OK && type) {
      // The answer is only recorded: a pin that says no may still connect.
      const HRESULT accepted = input->QueryAccept(type);
      result = graph->ConnectDirect(output, input, type);
      DeleteMediaType(type);
      type = nullptr;
      if (SUCCEEDED(result)) return S_OK;
      diagnostic.AppendFormat(L"%s: QueryAccept 0x%08lX; explicit connection 0x%08lX\r\n", name.GetString(),
                              static_cast<unsigned long>(accepted), static_cast<unsigned long>(result));
    }
    // With a null type the two pins negotiate between themselves, which may find a format that was
    // not in the output's list.
    result = graph->ConnectDirect(output, input, nullptr);
    if (SUCCEEDED(result)) return S_OK;
    diagnostic.AppendFormat(L"%s: automatic type negotiation 0x%08lX\r\n", name.GetString(),
                            static_cast<unsigned long>(result));
  }
  return result;
}

HRESULT BuildZUredaGraph(CFGManager& manager, IGraphBuilder* graph, LPCWSTR file) {
  if (!graph || !file) return E_POINTER;
  const HWND owner = manager.OwnerWindow();
  ATL::CComPtr<IBaseFilter> source;
  HRESULT hr = LoadZUredaSourceModule(&source, owner);
  if (FAILED(hr)) return hr;
  ATL::CComQIPtr<IFileSourceFilter> fileSource = source.p;
  if (!fileSource) return E_NOINTERFACE;
  // The file is loaded before the pins are enumerated, as a source can describe its streams only
  // once it knows the file.
  hr = fileSource->Load(file, nullptr);
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(source, L"QMV-ZUreda Software Source");
  if (FAILED(hr)) return hr;

  ATL::CComPtr<IEnumPins> pins;
  hr = source->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  int rendered = 0;
  for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    if (!IsDirection(pin, PINDIR_OUTPUT)) continue;
    GUID major{};
    // One output that is neither audio nor video, or that offers no type, ends the whole build,
    // even when earlier pins were rendered.
    if (!FirstMajorType(pin, &major) || (major != MEDIATYPE_Audio && major != MEDIATYPE_Video))
      return VFW_E_INVALIDMEDIATYPE;
    hr = major == MEDIATYPE_Audio ? RenderAudioPin(owner, graph, pin) : RenderVideoPin(manager, graph, pin);
    if (FAILED(hr)) return hr;
    ++rendered;
  }
  // A source with no output pin passes the loop without an error, so the count is what turns that
  // case into a failure.
  return rendered > 0 ? S_OK : VFW_E_CANNOT_RENDER;
}

void InstallZUredaGraphRecipe() { SetFileGraphRecipe(&RenderThroughRecipe); }

}  // namespace qmv::player2
