/*
 * Walks a DirectShow graph and turns what it finds into owning C++ values. The graph and pin walks
 * collect smart pointers into vectors, and the selector search runs over the filter walk, sorting
 * the filters that offer IAMStreamSelect by class id. A selector found that way can then be read
 * into entries that own their media types. Failed or null lookups give empty results, not errors,
 * and no locks are taken here.
 */
#include "playback/GraphWalk.h"

#include <utility>

#include "filters/audio/switcher/AudioSwitcher.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/lav/lavfilters.h"

namespace playback {

std::vector<ATL::CComPtr<IBaseFilter>> GraphFilters(IFilterGraph* graph) {
  std::vector<ATL::CComPtr<IBaseFilter>> all;
  ATL::CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return all;
  // The vector takes its own reference, and the Release in the loop step empties f before Next
  // writes to it again; without it the previous reference would leak.
  for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
  return all;
}

std::vector<ATL::CComPtr<IPin>> FilterPins(IBaseFilter* filter) {
  std::vector<ATL::CComPtr<IPin>> all;
  ATL::CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return all;
  for (ATL::CComPtr<IPin> p; pins->Next(1, &p, nullptr) == S_OK; p.Release()) all.push_back(p);
  return all;
}

CLSID FilterClass(IBaseFilter* filter) {
  // A null filter yields GUID_NULL, which matches none of the class ids compared against.
  CLSID clsid = GUID_NULL;
  if (filter) filter->GetClassID(&clsid);
  return clsid;
}

ATL::CComPtr<IBaseFilter> PinOwner(IPin* pin) {
  ATL::CComPtr<IBaseFilter> owner;
  PIN_INFO info{};
  if (pin && SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter) {
    owner = info.pFilter;
    // QueryPinInfo hands out pFilter with a reference added; owner has taken its own, so this one
    // must be given back.
    info.pFilter->Release();
  }
  return owner;
}

StreamSelectors FindStreamSelectors(IFilterGraph* graph) {
  StreamSelectors found;
  std::vector<ATL::CComPtr<IBaseFilter>> splitters;
  for (const auto& filter : GraphFilters(graph)) {
    ATL::CComQIPtr<IAMStreamSelect> selector(filter);
    if (!selector) continue;
    const CLSID clsid = FilterClass(filter);
    if (clsid == CLSID_AudioSwitcher) {
      found.audioSwitcher = selector;
      continue;
    }
    // The LAV splitter names the media's streams; it leads the others.
    if (clsid == CLSID_LAVSplitter || clsid == CLSID_LAVSplitterSource)
      splitters.insert(splitters.begin(), filter);
    else
      splitters.push_back(filter);
  }
  // With selectors enumerated as A, LAV, B the list is LAV, A, B: LAV becomes the splitter and A
  // the second, while B is dropped.
  if (!splitters.empty()) {
    found.splitterFilter = splitters[0];
    found.splitter = splitters[0];
  }
  if (splitters.size() > 1) found.secondSplitter = splitters[1];
  return found;
}

SelectorEntry::SelectorEntry(SelectorEntry&& other) noexcept
    : flags(other.flags),
      group(other.group),
      lcid(other.lcid),
      name(std::move(other.name)),
      type(std::exchange(other.type, nullptr)),
      object(std::move(other.object)) {}

SelectorEntry& SelectorEntry::operator=(SelectorEntry&& other) noexcept {
  if (this != &other) {
    // The old media type is freed before its pointer is overwritten; the self-check above keeps a
    // self-move from freeing the very block it should keep.
    if (type) DeleteMediaType(type);
    flags = other.flags;
    group = other.group;
    lcid = other.lcid;
    name = std::move(other.name);
    type = std::exchange(other.type, nullptr);
    object = std::move(other.object);
  }
  return *this;
}

SelectorEntry::~SelectorEntry() {
  if (type) DeleteMediaType(type);
}

std::vector<SelectorEntry> SelectorEntries(IAMStreamSelect* selector, bool withTypes) {
  std::vector<SelectorEntry> entries;
  DWORD count = 0;
  if (!selector || FAILED(selector->Count(&count))) return entries;
  for (DWORD i = 0; i < count; ++i) {
    SelectorEntry entry;
    LPWSTR name = nullptr;
    IUnknown* object = nullptr;
    const HRESULT hr = selector->Info(static_cast<LONG>(i), withTypes ? &entry.type : nullptr, &entry.flags,
                                      &entry.lcid, &entry.group, &name, &object, nullptr);
    // Name and object are taken over before the result is checked, so whatever Info returned is
    // released even for an entry marked unreadable.
    if (name) {
      entry.name = name;
      ::CoTaskMemFree(name);
    }
    if (object) entry.object.Attach(object);
    // An entry that cannot be read still takes its place, so that ordinals
    // keep matching the selector's indexes.
    if (hr != S_OK) {
      // Zero flags make Enabled() false, and kNoGroup keeps the entry out of matches on a real
      // group number.
      entry.flags = 0;
      entry.group = SelectorEntry::kNoGroup;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

CStringW TakeBstr(BSTR text) {
  CStringW result;
  if (text) {
    result = text;
    ::SysFreeString(text);
  }
  return result;
}

}  // namespace playback
