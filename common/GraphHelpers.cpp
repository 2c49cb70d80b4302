/*
 * Inspects DirectShow filters, pins and media types, and turns device display names into filters
 * or readable names. The pin walks share one enumerator, ForEachPin, on which the pin lookups, the
 * pin counts and the renderer tests are built. Filters and pins found in a graph are returned as
 * borrowed pointers: the reference obtained while searching is dropped before returning, so
 * callers must not release them and need the graph or filter to stay alive. The exception is the
 * filter created from a display name, whose reference passes to the caller. ExtractVideoDimensions
 * works on a media type alone and needs no graph.
 */
#include "common/GraphHelpers.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "common/PathTextHelpers.h"
#include "platform/com/atlbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#if QMV_HAVE_DEVICE_MONIKERS
#include "platform/dshow/mapper/monikers.h"
#endif

namespace {

// Video format blocks that begin with a VIDEOINFOHEADER2 besides the
// documented ones.
DEFINE_GUID(kFormatVideoInfo2Like, 0xD2667A7E, 0x4055, 0x4244, 0xA6, 0x5F, 0xDD, 0xDD, 0xF2, 0xB7, 0x4B, 0xD7);

DEFINE_GUID(kClsidMadVR, 0xE1A8B82A, 0x32CE, 0x4B0D, 0xBE, 0x0D, 0xAA, 0x68, 0xC7, 0x72, 0xE4, 0x23);
DEFINE_GUID(kClsidDXR, 0x760A8F35, 0x97E7, 0x479D, 0xAA, 0xF5, 0xDA, 0x9E, 0xFF, 0x95, 0xD7, 0x51);
DEFINE_GUID(kClsidQmvVideoRenderer, 0x71F080AA, 0x8661, 0x4093, 0xB1, 0x5E, 0x4F, 0x69, 0x03, 0xE7, 0x7D, 0x0A);

DEFINE_GUID(kClsidPlacidAR, 0x2AE00773, 0x819A, 0x40FB, 0xA5, 0x54, 0x54, 0x82, 0x7E, 0x11, 0x63, 0x59);
DEFINE_GUID(kClsidAudioRendererB, 0xDF557071, 0xC9FD, 0x433A, 0x96, 0x27, 0x81, 0xE0, 0xD3, 0x64, 0x0E, 0xD9);
DEFINE_GUID(kClsidAudioRendererC, 0x9DC15360, 0x914C, 0x46B8, 0xB9, 0xDF, 0xBF, 0xE6, 0x7F, 0xD3, 0x6C, 0x9A);
DEFINE_GUID(kClsidQmvAudioRenderer, 0x601D2A2B, 0x9CDE, 0x40BD, 0x86, 0x50, 0x04, 0x85, 0xE3, 0x52, 0x27, 0x27);
DEFINE_GUID(kClsidNullAudioRenderer, 0x0C38BDFD, 0x8C17, 0x4E00, 0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A);
DEFINE_GUID(kClsidNullUAudioRenderer, 0x64A45125, 0x7343, 0x4772, 0x9D, 0xA4, 0x17, 0x9F, 0xAC, 0x9D, 0x46, 0x2C);

const wchar_t* const kOutsideAudioRenderers[] = {
    L"{EC9ED6FC-7B03-4cb6-8C01-4EABE109F26B}",
    L"{50063380-2B2F-4855-9A1E-40FCA344C7AC}",
    L"{8DE31E85-10FC-4088-8861-E0EC8E70744A}",
    L"{205F9417-8EEF-40B4-91CF-C7C6A96936EF}",
};

// Calls `visit` with each pin of the filter (a borrowed pointer) until it
// returns true.
template <class Visit>
void ForEachPin(IBaseFilter* filter, Visit visit) {
  if (filter == nullptr) return;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) return;
  // The release in the loop header empties the smart pointer before Next writes into it again;
  // without it the previous pin's reference would leak. An early return from the body releases the
  // current pin through the destructor.
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    if (visit(pin.p)) return;
  }
}

bool PinHasDirection(IPin* pin, PIN_DIRECTION wanted) {
  PIN_DIRECTION direction;
  return SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted;
}

// Any failure of ConnectedTo counts as not connected. The peer's reference is dropped on return.
bool IsConnected(IPin* pin) {
  CComPtr<IPin> other;
  return SUCCEEDED(pin->ConnectedTo(&other));
}

// Outputs are counted whether connected or not, inputs only when connected. One or more connected
// inputs with no outputs is the shape by which the renderer tests recognise the end of a chain.
struct PinCounts {
  int connectedInputs = 0;
  int outputs = 0;
};

PinCounts CountPins(IBaseFilter* filter) {
  PinCounts counts;
  ForEachPin(filter, [&](IPin* pin) {
    PIN_DIRECTION direction;
    // A pin that does not tell its direction is left out of both counts.
    if (FAILED(pin->QueryDirection(&direction))) return false;
    if (direction == PINDIR_OUTPUT) {
      ++counts.outputs;
    } else if (IsConnected(pin)) {
      ++counts.connectedInputs;
    }
    // Returning false keeps the walk going, so that every pin is counted.
    return false;
  });
  return counts;
}

// The major type of the first pin that has a connection type decides.
bool FirstConnectionMajorTypeIs(IBaseFilter* filter, const GUID& majorType) {
  bool result = false;
  ForEachPin(filter, [&](IPin* pin) {
    AM_MEDIA_TYPE mt{};
    // An unconnected pin fails here and the search moves on to the next one.
    if (FAILED(pin->ConnectionMediaType(&mt))) return false;
    result = mt.majortype == majorType;
    FreeMediaType(mt);
    // Stops at the first connected pin even when its type differs, so a later pin cannot change
    // the answer.
    return true;
  });
  return result;
}

}  // namespace

// GUID_NULL stands for both a null filter and a filter that fails to report its class, so callers
// can compare the result without a separate error check.
CLSID GetFilterClsid(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  if (filter == nullptr || FAILED(filter->GetClassID(&clsid))) return GUID_NULL;
  return clsid;
}

// Returns a borrowed pin, or null when the filter is null or has no pin of that direction.
// Connection state plays no part.
IPin* GetFirstPinOfDirection(IBaseFilter* filter, PIN_DIRECTION direction) {
  IPin* found = nullptr;
  ForEachPin(filter, [&](IPin* pin) {
    if (!PinHasDirection(pin, direction)) return false;
    found = pin;
    return true;
  });
  return found;
}

// With inputPin given, only that pin is asked and the filter is ignored; otherwise the first
// connected input pin of the filter decides. The result is the borrowed pin at the other end of
// the connection, or null when there is none.
IPin* GetConnectedUpstreamPin(IBaseFilter* filter, IPin* inputPin) {
  IPin* upstream = nullptr;
  auto connectedTo = [&](IPin* pin) {
    CComPtr<IPin> other;
    if (FAILED(pin->ConnectedTo(&other)) || other == nullptr) return false;
    upstream = other.p;
    return true;
  };
  if (inputPin != nullptr) {
    connectedTo(inputPin);
  } else {
    ForEachPin(filter, [&](IPin* pin) { return PinHasDirection(pin, PINDIR_INPUT) && connectedTo(pin); });
  }
  return upstream;
}

// The first match in enumeration order wins. The smart pointer gives up its reference on return,
// so the result stays valid only while something else, normally the graph, holds the filter.
IBaseFilter* FindFilterByClsid(REFCLSID clsid, IFilterGraph* graph) {
  if (graph == nullptr) return nullptr;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters)) || filters == nullptr) return nullptr;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CLSID candidate;
    if (SUCCEEDED(filter->GetClassID(&candidate)) && candidate == clsid) return filter.p;
  }
  return nullptr;
}

// Compares major type and subtype only; the format block of the wanted type is not looked at. The
// first free output pin offering such a type is returned, borrowed.
IPin* FindUnconnectedOutputPinByMediaType(IBaseFilter* filter, const AM_MEDIA_TYPE* mediaType) {
  if (mediaType == nullptr) return nullptr;
  IPin* found = nullptr;
  ForEachPin(filter, [&](IPin* pin) {
    if (!PinHasDirection(pin, PINDIR_OUTPUT)) return false;
    CComPtr<IPin> other;
    // Only the explicit "not connected" answer lets a pin through; a connected pin and one that
    // fails in another way are both skipped.
    if (pin->ConnectedTo(&other) != VFW_E_NOT_CONNECTED) return false;
    CComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || types == nullptr) return false;
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
      // The comparison is stored first because the media type is freed before the result is acted
      // on, on the matching path as well as the other.
      bool match = mt->majortype == mediaType->majortype && mt->subtype == mediaType->subtype;
      DeleteMediaType(mt);
      if (match) {
        found = pin;
        return true;
      }
    }
    return false;
  });
  return found;
}

CStringW QueryFilterName(IBaseFilter* filter) {
  if (filter == nullptr) return CStringW();
  FILTER_INFO info{};
  if (FAILED(filter->QueryFilterInfo(&info))) return CStringW();
  // QueryFilterInfo hands out the graph with a reference added, which has to be given back even
  // though only the name is wanted.
  if (info.pGraph != nullptr) info.pGraph->Release();
  // Forces a terminator into the last slot, so that a filter filling the whole array cannot make
  // the string run past it.
  info.achName[MAX_FILTER_NAME - 1] = L'\0';
  return CStringW(info.achName);
}

CStringW QueryPinName(IPin* pin) {
  if (pin == nullptr) return CStringW();
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return CStringW();
  // As with the graph above, the owning filter arrives with a reference that must be released.
  if (info.pFilter != nullptr) info.pFilter->Release();
  info.achName[MAX_PIN_NAME - 1] = L'\0';
  return CStringW(info.achName);
}

IBaseFilter* GetPinFilter(IPin* pin) {
  if (pin == nullptr) return nullptr;
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  IBaseFilter* filter = info.pFilter;
  // The reference from QueryPinInfo is given back at once, which makes the result a borrowed
  // pointer.
  if (filter != nullptr) filter->Release();
  return filter;
}

// A null pin, or one that does not name its filter, gives GUID_NULL, since GetFilterClsid accepts
// the null filter.
CLSID GetPinFilterClsid(IPin* pin) { return GetFilterClsid(GetPinFilter(pin)); }

// Fills a flat list with two entries per distinct pair: major type at even positions, subtype at
// the odd position after it. Offers of (V, A), (V, B), (V, A) give V, A, V, B. The list is cleared
// first, so it is empty after a failure.
void CollectPinMediaTypePairs(IPin* pin, std::vector<GUID>& pairs) {
  pairs.clear();
  if (pin == nullptr) return;
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || types == nullptr) return;
  AM_MEDIA_TYPE* mt = nullptr;
  while (types->Next(1, &mt, nullptr) == S_OK) {
    bool known = false;
    for (size_t i = 0; i + 1 < pairs.size() && !known; i += 2) {
      known = pairs[i] == mt->majortype && pairs[i + 1] == mt->subtype;
    }
    if (!known) {
      pairs.push_back(mt->majortype);
      pairs.push_back(mt->subtype);
    }
    DeleteMediaType(mt);
  }
}

bool HasMultipleOutputPins(IBaseFilter* filter) { return CountPins(filter).outputs > 1; }

// Also true for a null filter or one whose pins cannot be enumerated, because the counts then stay
// at zero.
bool HasNoOutputPins(IBaseFilter* filter) { return CountPins(filter).outputs == 0; }

// Known class identifiers are tested first, so those renderers are recognised even before they are
// connected. Any other filter must have a connected input, no outputs, and video as the type of
// its first connected pin.
bool IsVideoRendererFilter(IBaseFilter* filter) {
  if (filter == nullptr) return false;
  static const GUID* const known[] = {&CLSID_VideoRenderer,
                                      &CLSID_VideoRendererDefault,
                                      &CLSID_VideoMixingRenderer9,
                                      &CLSID_EnhancedVideoRenderer,
                                      &kClsidMadVR,
                                      &kClsidDXR,
                                      &kClsidQmvVideoRenderer};
  const CLSID clsid = GetFilterClsid(filter);
  for (const GUID* g : known) {
    if (clsid == *g) return true;
  }
  PinCounts counts = CountPins(filter);
  if (counts.connectedInputs > 0 && counts.outputs == 0) return FirstConnectionMajorTypeIs(filter, MEDIATYPE_Video);
  return false;
}

// Here the shape of the filter is tested before its identity: a connected input, no outputs,
// IBasicAudio support and an audio connection suffice. A filter failing that, for instance because
// it is not connected yet, can still match by class identifier.
bool IsAudioRendererFilter(IBaseFilter* filter) {
  if (filter == nullptr) return false;
  PinCounts counts = CountPins(filter);
  if (counts.connectedInputs > 0 && counts.outputs == 0) {
    CComPtr<IBasicAudio> audio;
    if (SUCCEEDED(filter->QueryInterface(__uuidof(IBasicAudio), reinterpret_cast<void**>(&audio))) &&
        audio != nullptr && FirstConnectionMajorTypeIs(filter, MEDIATYPE_Audio)) {
      return true;
    }
  }
  const CLSID clsid = GetFilterClsid(filter);
  static const GUID* const known[] = {&CLSID_DSoundRender,   &CLSID_AudioRender,    &kClsidPlacidAR,
                                      &kClsidAudioRendererB, &kClsidAudioRendererC, &kClsidQmvAudioRenderer};
  for (const GUID* g : known) {
    if (clsid == *g) return true;
  }
  // These identifiers are kept as text, so each is converted before it is compared.
  for (const wchar_t* text : kOutsideAudioRenderers) {
    if (clsid == GuidFromString(text)) return true;
  }
  return clsid == kClsidNullAudioRenderer || clsid == kClsidNullUAudioRenderer;
}

// ---------------------------------------------------------------- video
// dimensions

namespace {

// Pel aspect ratios of the MPEG-1 sequence header, with the forbidden code 0
// and the reserved code 15 read as square.
constexpr float kMpeg1PelAspect[16] = {1.0f,    1.0f,    0.6735f, 0.7031f, 0.7615f, 0.8055f, 0.8437f, 0.8935f,
                                       0.9157f, 0.9815f, 1.0255f, 1.0695f, 1.0950f, 1.1575f, 1.2015f, 1.0f};

bool IsSequenceHeader(const BYTE* header) {
  return header[0] == 0x00 && header[1] == 0x00 && header[2] == 0x01 && header[3] == 0xB3;
}

// Width and height are 12 bits each, packed into three bytes. Bytes 2D 02 40 give width 0x2D0 =
// 720 and height 0x240 = 576.
void SizeFromSequenceHeader(const BYTE* header, LONG& width, LONG& height) {
  width = (header[4] << 4) | (header[5] >> 4);
  height = ((header[5] & 0x0F) << 8) | header[6];
}

// The sequence header that follows a format block of `headerOffset` bytes,
// when the block really holds at least its first 8 bytes.
const BYTE* SequenceHeaderIn(const AM_MEDIA_TYPE& mt, size_t headerOffset, DWORD cbSequenceHeader) {
  // Eight bytes cover the start code, the packed size and the aspect code in byte 7. Both the
  // declared length and the real size of the block must reach that far.
  if (cbSequenceHeader < 8 || mt.cbFormat < headerOffset + 8) return nullptr;
  const BYTE* header = mt.pbFormat + headerOffset;
  return IsSequenceHeader(header) ? header : nullptr;
}

// Euclid's algorithm. Gcd(720, 576) is 144, which reduces to 5:4; the result is 0 only when both
// arguments are 0, so the caller tests it before dividing.
unsigned long long Gcd(unsigned long long a, unsigned long long b) {
  while (b != 0) {
    unsigned long long t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

// The aspect ratio is the shape of the displayed picture, not of a pel. It comes from the format
// header, failing that from an MPEG sequence header, and failing that from the picture size.
// Returns false for an unknown format type or too short a block, with all four outputs zero.
bool ExtractVideoDimensions(const AM_MEDIA_TYPE& mt, LONG& width, LONG& height, DWORD& aspectX, DWORD& aspectY) {
  width = height = 0;
  aspectX = aspectY = 0;
  // The products of picture size and pels per metre need more than 32 bits.
  long long ax = 0, ay = 0;
  const bool mpeg1 = mt.formattype == FORMAT_MPEGVideo;
  const bool mpeg2 = mt.formattype == FORMAT_MPEG2Video;

  // A format block shorter than its type's header is not read.
  if (mt.formattype == FORMAT_VideoInfo || mpeg1) {
    if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    width = vih->bmiHeader.biWidth;
    // A negative height marks a top-down bitmap; only its size matters here.
    height = std::abs(vih->bmiHeader.biHeight);
    // Displayed width is pels divided by pels per metre, so cross-multiplying avoids fractions:
    // 720x480 at 80 by 90 pels per metre gives 64800:38400, or 27:16. Densities left at zero give
    // 0, which triggers the fallbacks below.
    ax = static_cast<long long>(width) * vih->bmiHeader.biYPelsPerMeter;
    ay = static_cast<long long>(height) * vih->bmiHeader.biXPelsPerMeter;
  } else if (mt.formattype == FORMAT_VideoInfo2 || mpeg2 || mt.formattype == kFormatVideoInfo2Like) {
    if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER2)) return false;
    const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    width = vih2->bmiHeader.biWidth;
    height = std::abs(vih2->bmiHeader.biHeight);
    // This header states the picture's aspect ratio directly, so nothing is computed from
    // densities.
    ax = vih2->dwPictAspectRatioX;
    ay = vih2->dwPictAspectRatioY;
  } else {
    return false;
  }

  // The size test makes sure that cbSequenceHeader, which lies before the sequence bytes, can be
  // read at all; SequenceHeaderIn then checks the bytes themselves.
  if ((ax == 0 || ay == 0) && mpeg1 && mt.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
    const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.pbFormat);
    if (const BYTE* h = SequenceHeaderIn(mt, offsetof(MPEG1VIDEOINFO, bSequenceHeader), info->cbSequenceHeader)) {
      SizeFromSequenceHeader(h, width, height);
      // The table holds pel height over pel width, so the width is divided by it. For 352x288 with
      // code 8, 352 / 0.9157 rounds to 384, and 384:288 reduces to 4:3.
      ax = static_cast<long long>(static_cast<float>(width) / kMpeg1PelAspect[h[7] >> 4] + 0.5f);
      ay = height;
    }
  } else if ((ax == 0 || ay == 0) && mpeg2 && mt.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    if (const BYTE* h = SequenceHeaderIn(mt, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), info->cbSequenceHeader)) {
      SizeFromSequenceHeader(h, width, height);
      // Clamping sends code 0 to 1 and codes above 5 to 5; both take the default branch, which
      // uses the picture size as the ratio. Codes 2 to 4 name the shape of the whole picture,
      // whatever its size in pels.
      int code = std::clamp(h[7] >> 4, 1, 5);
      switch (code) {
        case 2:
          ax = 4, ay = 3;
          break;
        case 3:
          ax = 16, ay = 9;
          break;
        case 4:
          ax = 221, ay = 100;
          break;
        default:
          ax = width, ay = height;
          break;
      }
    }
  }
  // A single missing term makes the ratio useless, so both are replaced and the pels are taken as
  // square.
  if (ax == 0 || ay == 0) {
    ax = width;
    ay = height;
  }

  unsigned long long ux = static_cast<unsigned long long>(ax), uy = static_cast<unsigned long long>(ay);
  if (unsigned long long divisor = Gcd(ux, uy); divisor != 0) {
    ux /= divisor;
    uy /= divisor;
  }
  // Keep the ratio when a reduced product still does not fit.
  while (ux > 0xFFFFFFFFull || uy > 0xFFFFFFFFull) {
    ux >>= 1;
    uy >>= 1;
  }
  aspectX = static_cast<DWORD>(ux);
  aspectY = static_cast<DWORD>(uy);
  return true;
}

// ---------------------------------------------------------------- device
// monikers

#if QMV_HAVE_DEVICE_MONIKERS
namespace {

// The bind context is handed back along with the moniker because the callers use the same one for
// binding. Null means that the name was null, the context could not be created or the name did not
// parse.
CComPtr<IMoniker> ParseDeviceName(LPCWSTR displayName, CComPtr<IBindCtx>& context) {
  CComPtr<IMoniker> moniker;
  if (displayName == nullptr) return moniker;
  if (FAILED(CreateBindCtx(0, &context)) || context == nullptr) return moniker;
  ULONG eaten = 0;
  IMoniker* parsed = nullptr;
  if (MkParseDisplayName(context, displayName, &eaten, &parsed) == S_OK) {
    // Attach takes over the reference that parsing returned, without adding another.
    moniker.Attach(parsed);
  } else if (parsed != nullptr) {
    parsed->Release();
  }
  return moniker;
}

// Opens the device's property storage, which does not need the filter itself to be created. An
// absent or non-string property gives an empty name.
CStringW ReadFriendlyName(IBindCtx* context, IMoniker* moniker) {
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(context, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag))) ||
      bag == nullptr) {
    return CStringW();
  }
  VARIANT value;
  VariantInit(&value);
  CStringW name;
  if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr)
    name = value.bstrVal;
  // Frees the string held by the variant, which is possible only now that name has its own copy.
  VariantClear(&value);
  return name;
}

}  // namespace

// On success the caller owns the reference in *ppFilter and must release it. Success depends on
// the filter alone: a device without a readable name still returns true, with friendlyName empty.
bool ParseMonikerWithFriendlyName(LPCWSTR displayName, IBaseFilter** ppFilter, CStringW& friendlyName) {
  if (ppFilter == nullptr) return false;
  *ppFilter = nullptr;
  // Both outputs are reset before anything can fail, so a caller never sees values from an earlier
  // call.
  friendlyName.Empty();
  CComPtr<IBindCtx> context;
  CComPtr<IMoniker> moniker = ParseDeviceName(displayName, context);
  if (moniker == nullptr) return false;
  IBaseFilter* filter = nullptr;
  if (FAILED(moniker->BindToObject(context, nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&filter))) ||
      filter == nullptr) {
    return false;
  }
  friendlyName = ReadFriendlyName(context, moniker);
  *ppFilter = filter;
  return true;
}

// Reads the name without binding to the filter, so the device is not instantiated just to label
// it.
CStringW FriendlyNameFromDisplayName(LPCWSTR displayName) {
  CComPtr<IBindCtx> context;
  CComPtr<IMoniker> moniker = ParseDeviceName(displayName, context);
  return moniker != nullptr ? ReadFriendlyName(context, moniker) : CStringW();
}
#else
// Without the device enumerator's moniker functions no display name parses.
bool ParseMonikerWithFriendlyName(LPCWSTR, IBaseFilter** ppFilter, CStringW& friendlyName) {
  if (ppFilter == nullptr) return false;
  *ppFilter = nullptr;
  // The outputs are reset as in the other build, so callers can treat this as an ordinary failed
  // parse.
  friendlyName.Empty();
  return false;
}

CStringW FriendlyNameFromDisplayName(LPCWSTR) { return CStringW(); }
#endif
