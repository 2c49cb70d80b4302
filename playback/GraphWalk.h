// Small walks over a built graph that the frame's after-open steps share:
// its filters in enumeration order, a filter's pins, and the stream
// selectors (audio switcher, splitters) the track steps read.
#pragma once

#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

namespace playback {

std::vector<ATL::CComPtr<IBaseFilter>> GraphFilters(IFilterGraph* graph);
std::vector<ATL::CComPtr<IPin>> FilterPins(IBaseFilter* filter);
CLSID FilterClass(IBaseFilter* filter);
// The filter that owns `pin`; null for a null pin.
ATL::CComPtr<IBaseFilter> PinOwner(IPin* pin);

// The stream selectors of a graph: the audio switcher's, the splitter's (the
// LAV splitter, else the first other filter with a selector) and a second
// splitter's. Any may be null.
struct StreamSelectors {
  ATL::CComQIPtr<IAMStreamSelect> audioSwitcher;
  ATL::CComQIPtr<IAMStreamSelect> splitter;
  ATL::CComQIPtr<IAMStreamSelect> secondSplitter;
  ATL::CComPtr<IBaseFilter> splitterFilter;
};
StreamSelectors FindStreamSelectors(IFilterGraph* graph);

// One entry of a stream selector, as Info gives it; `object` is the entry's
// owning filter's selector (through an audio switcher) or null.
struct SelectorEntry {
  static constexpr DWORD kNoGroup = 0xFFFFFFFF;  // an entry that could not be read
  DWORD flags = 0, group = 0;
  LCID lcid = 0;
  CStringW name;
  AM_MEDIA_TYPE* type = nullptr;  // owned by the entry
  ATL::CComPtr<IUnknown> object;
  SelectorEntry() = default;
  SelectorEntry(const SelectorEntry&) = delete;
  SelectorEntry& operator=(const SelectorEntry&) = delete;
  SelectorEntry(SelectorEntry&& other) noexcept;
  SelectorEntry& operator=(SelectorEntry&& other) noexcept;
  ~SelectorEntry();
  bool Enabled() const { return (flags & (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE)) != 0; }
};
std::vector<SelectorEntry> SelectorEntries(IAMStreamSelect* selector, bool withTypes);

// The text of a string a filter handed over, which it frees; empty for null.
CStringW TakeBstr(BSTR text);

}  // namespace playback
