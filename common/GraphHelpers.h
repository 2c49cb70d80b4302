// Walking a filter graph: pins by direction, the pin upstream of a filter,
// filters by class, names of filters and pins, the media types a pin offers,
// renderer recognition, the picture size and aspect ratio of a video media
// type, and filters made from a device moniker's display name.
//
// The finders that return a pin or a filter return a borrowed pointer: the
// reference they obtained is released before they return, so the pointer is
// valid only while the graph, filter or pin it came from holds the object. A
// caller that keeps it takes its own reference. Nothing here keeps state.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

IPin* GetFirstPinOfDirection(IBaseFilter* filter, PIN_DIRECTION direction);
// The pin that `inputPin` is connected to, or with no pin given, the first
// connected input pin of `filter`.
IPin* GetConnectedUpstreamPin(IBaseFilter* filter, IPin* inputPin = nullptr);
// The graph's first filter of the class, borrowed: the graph keeps the
// reference, the caller adds none and releases none.
IBaseFilter* FindFilterByClsid(REFCLSID clsid, IFilterGraph* graph);
// The first unconnected output pin offering the major type and subtype of
// `mediaType`.
IPin* FindUnconnectedOutputPinByMediaType(IBaseFilter* filter, const AM_MEDIA_TYPE* mediaType);

CStringW QueryFilterName(IBaseFilter* filter);
CStringW QueryPinName(IPin* pin);
IBaseFilter* GetPinFilter(IPin* pin);
CLSID GetPinFilterClsid(IPin* pin);
// The filter's class, GUID_NULL for no filter or one that does not tell.
CLSID GetFilterClsid(IBaseFilter* filter);

// Major type and subtype of every type the pin offers, as pairs (pair n in
// elements 2n and 2n+1), each pair once.
void CollectPinMediaTypePairs(IPin* pin, std::vector<GUID>& pairs);

bool HasMultipleOutputPins(IBaseFilter* filter);
bool HasNoOutputPins(IBaseFilter* filter);
bool IsVideoRendererFilter(IBaseFilter* filter);
bool IsAudioRendererFilter(IBaseFilter* filter);

// Picture size and reduced picture aspect ratio of a video media type; false
// (all outputs 0) for other format types and for format blocks too short for
// their type.
bool ExtractVideoDimensions(const AM_MEDIA_TYPE& mediaType, LONG& width, LONG& height, DWORD& aspectX, DWORD& aspectY);

// Creates the filter a device moniker's display name denotes and reads its
// "FriendlyName"; the filter is handed out with one reference for the caller.
bool ParseMonikerWithFriendlyName(LPCWSTR displayName, IBaseFilter** ppFilter, CStringW& friendlyName);
// The "FriendlyName" of a device moniker's display name, without creating the
// filter.
CStringW FriendlyNameFromDisplayName(LPCWSTR displayName);
