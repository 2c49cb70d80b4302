/*
 * Builds small filters with chosen pins, media types and class ids, and checks what the graph
 * helpers report about them: pins, names, owners, connections, renderer kinds and picture sizes. A
 * TestFilter owns its pins, a FilterRef holds the reference that keeps the filter alive, and
 * Connect joins two pins without needing a graph. The dimension tests use no filters; they
 * assemble raw format blocks byte by byte and pass them in an AM_MEDIA_TYPE. The tests with a real
 * filter graph or a device moniker are compiled only where the platform layer offers them.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "common/GraphHelpers.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#if QMV_HAVE_FILTER_GRAPH
#include "platform/dshow/graph/FilterGraph.h"
#endif
#if QMV_HAVE_DEVICE_MONIKERS
#include "platform/dshow/mapper/devenum.h"
#endif

namespace {

DEFINE_GUID(kTestClsid, 0x4A3B2C1D, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01);
// This class id and the next are expected to be recognised as audio renderers by id alone, with
// nothing connected and no IBasicAudio.
DEFINE_GUID(kNullAudioRendererClsid, 0x0C38BDFD, 0x8C17, 0x4E00, 0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A);
DEFINE_GUID(kOutsideAudioRendererClsid, 0x205F9417, 0x8EEF, 0x40B4, 0x91, 0xCF, 0xC7, 0xC6, 0xA9, 0x69, 0x36, 0xEF);

// With formatByte 0 the type has no format block. Another value fills a block of VIDEOINFOHEADER
// size with that byte, so two types can agree in major type and subtype and still differ in
// format.
CMediaType MakeType(const GUID& major, const GUID& sub, BYTE formatByte = 0) {
  CMediaType mt;
  mt.SetType(&major);
  mt.SetSubtype(&sub);
  mt.SetFormatType(&FORMAT_None);
  if (formatByte != 0) {
    mt.SetFormatType(&FORMAT_VideoInfo);
    BYTE* block = mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    memset(block, formatByte, sizeof(VIDEOINFOHEADER));
  }
  return mt;
}

class TestFilter;
// The pin base constructors take a pointer to an HRESULT for reporting failure, and both pin
// classes pass this one.
HRESULT g_pinResult = S_OK;

// Offers a fixed list of media types in the given order. With an empty list the pin can be found
// and counted, but it accepts no type and so cannot be connected.
class TestOutputPin : public CBaseOutputPin {
 public:
  TestOutputPin(TestFilter* filter, CCritSec* lock, LPCWSTR name, std::vector<CMediaType> types);
  HRESULT CheckMediaType(const CMediaType* mt) override {
    for (const CMediaType& t : m_types) {
      if (t.majortype == mt->majortype && t.subtype == mt->subtype) return S_OK;
    }
    // S_FALSE is a success code in COM, so a caller has to compare with S_OK to see the refusal;
    // SUCCEEDED would take it for a yes.
    return S_FALSE;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    // Comes before the cast to size_t, which would turn -1 into a huge number and report the end
    // of the list instead of an error.
    if (position < 0) return E_INVALIDARG;
    if (static_cast<size_t>(position) >= m_types.size()) return VFW_S_NO_MORE_ITEMS;
    *mt = m_types[static_cast<size_t>(position)];
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    // One buffer of 256 bytes, alignment 1, no prefix. The base class asks for this while it
    // completes a connection, so a failure here would make Connect fail, even though these tests
    // send no samples.
    ALLOCATOR_PROPERTIES request{1, 256, 1, 0}, actual{};
    return allocator->SetProperties(&request, &actual);
  }

 private:
  std::vector<CMediaType> m_types;
};

class TestInputPin : public CBaseInputPin {
 public:
  TestInputPin(TestFilter* filter, CCritSec* lock, LPCWSTR name);
  // Since the input side takes anything, the output pin's list alone decides whether a connection
  // comes about and with which type.
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

// A filter of the test's own: output pins offering given types, input pins
// accepting anything, a chosen class, and IBasicAudio when asked.
class TestFilter : public CBaseFilter, public IBasicAudio {
 public:
  TestFilter(const CLSID& clsid, bool basicAudio = false)
      : CBaseFilter(L"TestFilter", nullptr, &m_lock, clsid), m_basicAudio(basicAudio) {}
  ~TestFilter() override = default;

  // Both base classes bring in IUnknown. This supplies one set of its methods that forwards to the
  // owner, which is the filter itself here, and interface requests end up in
  // NonDelegatingQueryInterface.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The class derives from IBasicAudio in any case, but admits to it only when the constructor
    // was told to. That lets one class play sinks with and without the interface.
    if (m_basicAudio && riid == __uuidof(IBasicAudio)) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  // The filter owns the new pin and the caller gets a borrowed pointer. Later additions may move
  // the unique_ptrs inside m_pins but not the pins themselves, so pointers handed out earlier stay
  // valid while the filter lives.
  TestOutputPin* AddOutput(LPCWSTR name, std::vector<CMediaType> types) {
    m_pins.push_back(std::make_unique<TestOutputPin>(this, &m_lock, name, std::move(types)));
    // Pin enumerators compare this version with the one they started from, and so notice that the
    // list has changed.
    IncrementPinVersion();
    return static_cast<TestOutputPin*>(m_pins.back().get());
  }
  TestInputPin* AddInput(LPCWSTR name) {
    m_pins.push_back(std::make_unique<TestInputPin>(this, &m_lock, name));
    IncrementPinVersion();
    return static_cast<TestInputPin*>(m_pins.back().get());
  }

  // The name a graph would give the filter.
  std::wstring m_displayName;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    // Without a name set by the test, the base class answers with the name a graph gave the
    // filter, or an empty one outside a graph.
    if (m_displayName.empty()) return CBaseFilter::QueryFilterInfo(info);
    if (info == nullptr) return E_POINTER;
    wcsncpy(info->achName, m_displayName.c_str(), MAX_FILTER_NAME - 1);
    // wcsncpy writes no terminator when the name fills the space it was given, so the last element
    // is set separately.
    info->achName[MAX_FILTER_NAME - 1] = L'\0';
    // A graph pointer returned here would carry a reference for the caller to release; null means
    // there is none.
    info->pGraph = nullptr;
    return S_OK;
  }

  // Inputs and outputs share one list in the order they were added, which is also the order in
  // which an enumeration meets them.
  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override {
    return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)].get() : nullptr;
  }

  // IDispatch and IBasicAudio: only their presence matters here.
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP put_Volume(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Volume(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Balance(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Balance(LONG*) override { return E_NOTIMPL; }

 private:
  CCritSec m_lock;
  bool m_basicAudio;
  // Declared after m_lock, so the pins are destroyed before the lock whose address they were
  // given.
  std::vector<std::unique_ptr<CBasePin>> m_pins;
};

// The two pin constructors stand below TestFilter because converting a TestFilter pointer to the
// base class's filter pointer needs the complete type; the forward declaration is not enough.
TestOutputPin::TestOutputPin(TestFilter* filter, CCritSec* lock, LPCWSTR name, std::vector<CMediaType> types)
    : CBaseOutputPin(L"TestOutputPin", filter, lock, &g_pinResult, name), m_types(std::move(types)) {}
TestInputPin::TestInputPin(TestFilter* filter, CCritSec* lock, LPCWSTR name)
    : CBaseInputPin(L"TestInputPin", filter, lock, &g_pinResult, name) {}

// Holds a test filter with one reference of the test's own.
struct FilterRef {
  // A new base-class filter starts with a count of zero, so this is its first reference. When the
  // destructor gives it back and no other is left, the filter deletes itself along with its pins.
  explicit FilterRef(TestFilter* f) : filter(f) { filter->NonDelegatingAddRef(); }
  ~FilterRef() { filter->NonDelegatingRelease(); }
  TestFilter* operator->() const { return filter; }
  IBaseFilter* base() const { return filter; }
  TestFilter* filter;
};

// The null media type leaves the two pins to agree on one. The output pin has to be the one
// called, as it drives the connection and asks the input to accept.
HRESULT Connect(IPin* out, IPin* in) { return out->Connect(in, nullptr); }

// ---------------------------------------------------------------- walking

TEST(GraphHelpers, PinsNamesAndOwners) {
  FilterRef source(new TestFilter(kTestClsid));
  // The input is added first, so a lookup that ignored direction would return the wrong pin for
  // PINDIR_OUTPUT.
  IPin* in = source->AddInput(L"Upstream In");
  IPin* out = source->AddOutput(L"Video Out", {MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12)});
  EXPECT_EQ(GetFirstPinOfDirection(source.base(), PINDIR_OUTPUT), out);
  EXPECT_EQ(GetFirstPinOfDirection(source.base(), PINDIR_INPUT), in);
  EXPECT_EQ(GetFirstPinOfDirection(nullptr, PINDIR_INPUT), nullptr);

  EXPECT_EQ(std::wstring(QueryPinName(out).GetString()), L"Video Out");
  EXPECT_TRUE(QueryPinName(nullptr).IsEmpty());
  EXPECT_TRUE(QueryFilterName(source.base()).IsEmpty());  // in no graph, no name
  source->m_displayName = L"My Source";
  EXPECT_EQ(std::wstring(QueryFilterName(source.base()).GetString()), L"My Source");
  EXPECT_TRUE(QueryFilterName(nullptr).IsEmpty());
  EXPECT_EQ(GetPinFilter(out), source.base());
  EXPECT_EQ(GetPinFilter(nullptr), nullptr);
  EXPECT_EQ(GetPinFilterClsid(out), kTestClsid);
  // A missing pin yields GUID_NULL, so a caller can compare the result with a class id without a
  // separate error check.
  EXPECT_EQ(GetPinFilterClsid(nullptr), GUID_NULL);

  FilterRef empty(new TestFilter(kTestClsid));
  EXPECT_EQ(GetFirstPinOfDirection(empty.base(), PINDIR_OUTPUT), nullptr);
}

TEST(GraphHelpers, UpstreamPinOfTheGivenInputOrOfTheFirstConnectedOne) {
  FilterRef source(new TestFilter(kTestClsid));
  IPin* out = source->AddOutput(L"Out", {MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)});
  FilterRef sink(new TestFilter(kTestClsid));
  IPin* first = sink->AddInput(L"In 1");
  IPin* second = sink->AddInput(L"In 2");
  // "In 1" stays free, so a search that starts from the filter has to step over it to reach "In
  // 2".
  ASSERT_EQ(Connect(out, second), S_OK);

  EXPECT_EQ(GetConnectedUpstreamPin(sink.base()), out);
  EXPECT_EQ(GetConnectedUpstreamPin(sink.base(), second), out);
  // The given pin is not connected: no fallback to the other input.
  EXPECT_EQ(GetConnectedUpstreamPin(sink.base(), first), nullptr);
  // The source's pin is connected, but it is an output, and what lies behind an output is
  // downstream.
  EXPECT_EQ(GetConnectedUpstreamPin(source.base()), nullptr);
  // Disconnect clears only the pin it is called on, so both ends need the call. A connected pin
  // holds a reference to its peer, which would otherwise keep the filters alive after their
  // FilterRefs are gone.
  out->Disconnect();
  second->Disconnect();
}

TEST(GraphHelpers, UnconnectedOutputByMediaType) {
  FilterRef splitter(new TestFilter(kTestClsid));
  IPin* video1 = splitter->AddOutput(L"Video 1", {MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12)});
  // Video is second in this pin's list, so the lookup has to go through the offered types and not
  // just look at the first.
  IPin* mixed = splitter->AddOutput(
      L"Mixed", {MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12)});
  FilterRef sink(new TestFilter(kTestClsid));
  IPin* in = sink->AddInput(L"In");
  ASSERT_EQ(Connect(video1, in), S_OK);

  struct Case {
    GUID major, sub;
    IPin* expected;
  } cases[] = {
      {MEDIATYPE_Video, MEDIASUBTYPE_YV12, mixed},  // the connected pin is passed over
      {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, mixed},
      {MEDIATYPE_Video, MEDIASUBTYPE_NV12, nullptr},
      {MEDIATYPE_Text, GUID_NULL, nullptr},
  };
  for (const Case& c : cases) {
    // Major type and subtype are the only fields set. The NV12 row shows that both must match: a
    // free video pin exists, but it offers YV12.
    AM_MEDIA_TYPE wanted{};
    wanted.majortype = c.major;
    wanted.subtype = c.sub;
    EXPECT_EQ(FindUnconnectedOutputPinByMediaType(splitter.base(), &wanted), c.expected);
  }
  EXPECT_EQ(FindUnconnectedOutputPinByMediaType(splitter.base(), nullptr), nullptr);
  video1->Disconnect();
  in->Disconnect();
}

TEST(GraphHelpers, MediaTypePairsAreListedOnce) {
  FilterRef source(new TestFilter(kTestClsid));
  IPin* out = source->AddOutput(
      L"Out", {MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, 1), MakeType(MEDIATYPE_Video, MEDIASUBTYPE_NV12),
               MakeType(MEDIATYPE_Video, MEDIASUBTYPE_YV12, 2)});
  // A leftover entry shows that the helper replaces the contents of the list and does not append
  // to them.
  std::vector<GUID> pairs = {MEDIATYPE_Audio};
  CollectPinMediaTypePairs(out, pairs);
  // The list is flat, with each major type followed by its subtype. The two YV12 types differ only
  // in their format block, filled with 1 and 2, so they count once: three offered types give two
  // pairs, or four GUIDs.
  std::vector<GUID> expected = {MEDIATYPE_Video, MEDIASUBTYPE_YV12, MEDIATYPE_Video, MEDIASUBTYPE_NV12};
  EXPECT_EQ(pairs, expected);
  // A null pin also clears the list, so results from an earlier call cannot be mistaken for its
  // types.
  CollectPinMediaTypePairs(nullptr, pairs);
  EXPECT_TRUE(pairs.empty());
}

TEST(GraphHelpers, OutputPinCounting) {
  struct Case {
    int outputs, inputs;
    bool multiple, none;
  } cases[] = {{0, 1, false, true}, {1, 0, false, false}, {2, 1, true, false}};
  // The two answers are not opposites: a filter with exactly one output gives false for both.
  for (const Case& c : cases) {
    FilterRef f(new TestFilter(kTestClsid));
    for (int i = 0; i < c.inputs; ++i) f->AddInput(L"In");
    for (int i = 0; i < c.outputs; ++i) f->AddOutput(L"Out", {});
    EXPECT_EQ(HasMultipleOutputPins(f.base()), c.multiple) << c.outputs;
    EXPECT_EQ(HasNoOutputPins(f.base()), c.none) << c.outputs;
  }
  // A null filter counts as one without outputs, so a true result does not prove that there is a
  // filter.
  EXPECT_TRUE(HasNoOutputPins(nullptr));
  EXPECT_FALSE(HasMultipleOutputPins(nullptr));
}

// ---------------------------------------------------------------- renderers

struct RendererCase {
  const char* what;
  GUID clsid;
  bool basicAudio;
  const GUID* connectedMajor;  // null: nothing connected
  // For a class that is not listed, an output pin rules out a video renderer, since such a filter
  // passes its data on.
  bool extraOutput;
  bool video;
  bool audio;
};

TEST(GraphHelpers, RecognisesRenderers) {
  // Rows with kTestClsid can be judged only by connection, pins and interfaces; the others must be
  // recognised by class id while unconnected. Neighbouring rows differ in one property: the first
  // two in the extra output, the fourth and fifth in IBasicAudio. That interface counts only with
  // audio connected, as the sixth row shows.
  const RendererCase cases[] = {
      {"unlisted video sink", kTestClsid, false, &MEDIATYPE_Video, false, true, false},
      {"unlisted video sink with an output", kTestClsid, false, &MEDIATYPE_Video, true, false, false},
      {"listed video renderer, unconnected", CLSID_EnhancedVideoRenderer, false, nullptr, true, true, false},
      {"unlisted audio sink with IBasicAudio", kTestClsid, true, &MEDIATYPE_Audio, false, false, true},
      {"unlisted audio sink without IBasicAudio", kTestClsid, false, &MEDIATYPE_Audio, false, false, false},
      {"IBasicAudio but video connected", kTestClsid, true, &MEDIATYPE_Video, false, true, false},
      {"null audio renderer, unconnected", kNullAudioRendererClsid, false, nullptr, false, false, true},
      {"outside renderer named as text", kOutsideAudioRendererClsid, false, nullptr, false, false, true},
      {"DirectSound renderer", CLSID_DSoundRender, false, nullptr, false, false, true},
  };
  for (const RendererCase& c : cases) {
    FilterRef source(new TestFilter(kTestClsid));
    FilterRef sink(new TestFilter(c.clsid, c.basicAudio));
    IPin* in = sink->AddInput(L"In");
    if (c.extraOutput) sink->AddOutput(L"Out", {});
    IPin* out = nullptr;
    if (c.connectedMajor != nullptr) {
      // The subtype is left as GUID_NULL because the major type of the connection is what
      // separates the rows.
      out = source->AddOutput(L"Out", {MakeType(*c.connectedMajor, GUID_NULL)});
      ASSERT_EQ(Connect(out, in), S_OK) << c.what;
    }
    EXPECT_EQ(IsVideoRendererFilter(sink.base()), c.video) << c.what;
    EXPECT_EQ(IsAudioRendererFilter(sink.base()), c.audio) << c.what;
    if (out != nullptr) {
      out->Disconnect();
      in->Disconnect();
    }
  }
  EXPECT_FALSE(IsVideoRendererFilter(nullptr));
  EXPECT_FALSE(IsAudioRendererFilter(nullptr));
}

// ---------------------------------------------------------------- video
// dimensions

struct DimensionCase {
  const char* what;
  std::vector<BYTE> block;
  GUID formatType;
  LONG width, height;
  // The expected aspect ratio in lowest terms. Rows that fail expect zeros here and in the size.
  DWORD ax, ay;
  bool ok;
};

// Pels per metre describe the pixel shape. With 720 x 480 and 3 by 2 pels, the picture measures
// 720 / 3 = 240 by 480 / 2 = 240, so its ratio is 1:1. Zeros leave the ratio to the picture size
// alone.
std::vector<BYTE> VideoInfo(LONG w, LONG h, LONG xPels = 0, LONG yPels = 0) {
  std::vector<BYTE> block(sizeof(VIDEOINFOHEADER));
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
  vih->bmiHeader.biWidth = w;
  vih->bmiHeader.biHeight = h;
  vih->bmiHeader.biXPelsPerMeter = xPels;
  vih->bmiHeader.biYPelsPerMeter = yPels;
  return block;
}

// This format states the picture's ratio itself, so the size does not enter into it: 720 x 576
// with 32:18 comes out as 16:9, both numbers divided by 2.
std::vector<BYTE> VideoInfo2(LONG w, LONG h, DWORD ax, DWORD ay) {
  std::vector<BYTE> block(sizeof(VIDEOINFOHEADER2));
  auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(block.data());
  vih->bmiHeader.biWidth = w;
  vih->bmiHeader.biHeight = h;
  vih->dwPictAspectRatioX = ax;
  vih->dwPictAspectRatioY = ay;
  return block;
}

// A sequence header for a picture of w x h with the given aspect code.
std::vector<BYTE> SequenceHeader(int w, int h, int code) {
  // Width and height take 12 bits each and share the middle byte, which limits them to 4095. For
  // 720 x 576 (0x2D0 and 0x240) the three bytes are 2D, 02 and 40. The aspect code fills the upper
  // half of the last byte, so code 3 gives 33.
  return {0x00,
          0x00,
          0x01,
          0xB3,
          static_cast<BYTE>(w >> 4),
          static_cast<BYTE>(((w & 0x0F) << 4) | (h >> 8)),
          static_cast<BYTE>(h & 0xFF),
          static_cast<BYTE>((code << 4) | 0x03)};
}

std::vector<BYTE> Mpeg1Info(int w, int h, int code) {
  std::vector<BYTE> header = SequenceHeader(w, h, code);
  // The sequence header begins at the member declared last and runs on past it. The size is
  // therefore counted from that member's offset; sizeof would also include the declared array and
  // any padding.
  std::vector<BYTE> block(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + header.size());
  auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(block.data());
  info->hdr.bmiHeader.biWidth = 16;  // the header's own size wins
  info->hdr.bmiHeader.biHeight = 16;
  info->cbSequenceHeader = static_cast<DWORD>(header.size());
  std::copy(header.begin(), header.end(), block.begin() + offsetof(MPEG1VIDEOINFO, bSequenceHeader));
  return block;
}

// claimedLength is stored as given, whatever the block really holds. The default of 8 matches the
// bytes that SequenceHeader returns.
std::vector<BYTE> Mpeg2Info(int w, int h, int code, DWORD claimedLength = 8) {
  std::vector<BYTE> header = SequenceHeader(w, h, code);
  std::vector<BYTE> block(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + header.size());
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  info->hdr.bmiHeader.biWidth = w;
  info->hdr.bmiHeader.biHeight = h;
  info->cbSequenceHeader = claimedLength;
  std::copy(header.begin(), header.end(), block.begin() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
  return block;
}

TEST(GraphHelpers, VideoDimensions) {
  std::vector<BYTE> truncated = Mpeg2Info(720, 576, 3);
  // The reader has to check the stated length against cbFormat, or it would run past the block. It
  // then does without the aspect code and reduces the picture size: 720:576 divided by 144 is 5:4,
  // not the 16:9 of code 3.
  truncated.resize(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + 4);  // claims 8 bytes, holds 4
  // MPEG-2 codes 2 and 3 fix the ratio whatever the size: 352 x 288 alone would give 11:9, but
  // code 2 makes it 4:3. Code 7 has no such ratio, so 720 x 480 falls back to its own 3:2. A
  // negative height marks a top-down picture and is returned as positive.
  const DimensionCase cases[] = {
      {"1080p without pels per metre", VideoInfo(1920, 1080), FORMAT_VideoInfo, 1920, 1080, 16, 9, true},
      {"top-down picture", VideoInfo(640, -480), FORMAT_VideoInfo, 640, 480, 4, 3, true},
      {"pels per metre", VideoInfo(720, 480, 3, 2), FORMAT_VideoInfo, 720, 480, 1, 1, true},
      {"VIDEOINFOHEADER2", VideoInfo2(720, 576, 16, 9), FORMAT_VideoInfo2, 720, 576, 16, 9, true},
      {"VIDEOINFOHEADER2 reduced", VideoInfo2(720, 576, 32, 18), FORMAT_VideoInfo2, 720, 576, 16, 9, true},
      {"MPEG-2 code 3", Mpeg2Info(720, 576, 3), FORMAT_MPEG2Video, 720, 576, 16, 9, true},
      {"MPEG-2 code 2", Mpeg2Info(352, 288, 2), FORMAT_MPEG2Video, 352, 288, 4, 3, true},
      {"MPEG-2 code 7", Mpeg2Info(720, 480, 7), FORMAT_MPEG2Video, 720, 480, 3, 2, true},
      {"MPEG-2 header cut short", truncated, FORMAT_MPEG2Video, 720, 576, 5, 4, true},
      {"MPEG-1 square pels", Mpeg1Info(352, 240, 1), FORMAT_MPEGVideo, 352, 240, 22, 15, true},
      // 352 / 0.9157 + 0.5 = 384.9 -> 384; 384:288 is 4:3.
      {"MPEG-1 code 8", Mpeg1Info(352, 288, 8), FORMAT_MPEGVideo, 352, 288, 4, 3, true},
      {"wave format", VideoInfo(1, 1), FORMAT_WaveFormatEx, 0, 0, 0, 0, false},
      {"block too short", std::vector<BYTE>(8), FORMAT_VideoInfo, 0, 0, 0, 0, false},
  };
  for (const DimensionCase& c : cases) {
    // The table is const while pbFormat is a pointer to writable bytes, so each row works on a
    // copy that lives through the call.
    std::vector<BYTE> block = c.block;
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.formattype = c.formatType;
    mt.cbFormat = static_cast<ULONG>(block.size());
    mt.pbFormat = block.data();
    // No row expects these start values, so the failing rows prove that the outputs are set to
    // zero and not left alone.
    LONG w = -1, h = -1;
    DWORD ax = 99, ay = 99;
    EXPECT_EQ(ExtractVideoDimensions(mt, w, h, ax, ay), c.ok) << c.what;
    EXPECT_EQ(w, c.width) << c.what;
    EXPECT_EQ(h, c.height) << c.what;
    EXPECT_EQ(ax, c.ax) << c.what;
    EXPECT_EQ(ay, c.ay) << c.what;
  }
}

// ---------------------------------------------------------------- graphs and
// monikers

#if QMV_HAVE_FILTER_GRAPH
TEST(GraphHelpers, WalksAFilterGraph) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Makes CLSID_FilterGraph known to CoCreateInstance, so it has to come first.
  qmv::platform::RegisterFilterGraphClasses();
  CComPtr<IFilterGraph> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFilterGraph),
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  FilterRef audio(new TestFilter(CLSID_DSoundRender));
  FilterRef other(new TestFilter(kTestClsid));
  ASSERT_EQ(graph->AddFilter(audio.base(), L"Audio"), S_OK);
  ASSERT_EQ(graph->AddFilter(other.base(), L"Other"), S_OK);
  EXPECT_EQ(FindFilterByClsid(CLSID_DSoundRender, graph), audio.base());
  // Asked while one filter in the graph has this class id. The decoder and the speakers added
  // below share it, and the answer would then depend on the graph's order.
  EXPECT_EQ(FindFilterByClsid(kTestClsid, graph), other.base());
  EXPECT_EQ(FindFilterByClsid(CLSID_VideoRenderer, graph), nullptr);

  // A decoder feeding speakers of an unlisted class that have IBasicAudio.
  FilterRef decoder(new TestFilter(kTestClsid));
  IPin* out = decoder->AddOutput(L"Out", {MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)});
  FilterRef speakers(new TestFilter(kTestClsid, true));
  IPin* in = speakers->AddInput(L"In");
  ASSERT_EQ(graph->AddFilter(decoder.base(), L"Decoder"), S_OK);
  ASSERT_EQ(graph->AddFilter(speakers.base(), L"Speakers"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
  IPin* upstream = GetConnectedUpstreamPin(speakers.base());
  EXPECT_EQ(upstream, out);
  // Neither filter has a display name of its own, so these names come from the AddFilter calls by
  // way of the base class.
  EXPECT_EQ(std::wstring(QueryFilterName(GetPinFilter(upstream)).GetString()), L"Decoder");
  EXPECT_EQ(std::wstring(QueryFilterName(speakers.base()).GetString()), L"Speakers");
  EXPECT_TRUE(IsAudioRendererFilter(speakers.base()));
  EXPECT_FALSE(IsAudioRendererFilter(decoder.base()));
  // The type is the very one the decoder's pin is using, yet nothing is found, because its only
  // output is taken.
  EXPECT_EQ(FindUnconnectedOutputPinByMediaType(decoder.base(), &decoder->GetPin(0)->CurrentMediaType()), nullptr);
  graph->Disconnect(out);
  graph->Disconnect(in);
  EXPECT_EQ(GetConnectedUpstreamPin(speakers.base()), nullptr);
  graph->RemoveFilter(decoder.base());
  graph->RemoveFilter(speakers.base());
  graph->RemoveFilter(audio.base());
  graph->RemoveFilter(other.base());
  // Released by hand because the CComPtr's destructor would run only after CoUninitialize.
  graph.Release();
  CoUninitialize();
}
#endif

TEST(GraphHelpers, NoGraphFindsNothing) { EXPECT_EQ(FindFilterByClsid(kTestClsid, nullptr), nullptr); }

TEST(GraphHelpers, DisplayNamesThatDoNotParse) {
  // A made-up non-null pointer that must not be followed. Like the "stale" name, it shows that a
  // failed parse clears its outputs and does not leave old values behind.
  IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
  CStringW name(L"stale");
  EXPECT_FALSE(ParseMonikerWithFriendlyName(L"not a moniker", &filter, name));
  EXPECT_EQ(filter, nullptr);
  EXPECT_TRUE(name.IsEmpty());
  // With no place to store a filter, the call must still return false and not write through the
  // null pointer.
  EXPECT_FALSE(ParseMonikerWithFriendlyName(L"not a moniker", nullptr, name));
  EXPECT_TRUE(FriendlyNameFromDisplayName(L"not a moniker").IsEmpty());
}

#if QMV_HAVE_DEVICE_MONIKERS
TEST(GraphHelpers, FriendlyNameOfADeviceMoniker) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComPtr<IMoniker> moniker;
  // The device gets a friendly name and a class id for which no class is registered here, so its
  // name can be looked up although no filter can be made from it.
  ASSERT_EQ(qmv::platform::dshow::RegisterClassManagerDevice(CLSID_AudioRendererCategory, L"Test Speakers", kTestClsid,
                                                             nullptr, {}, &moniker),
            S_OK);
  LPOLESTR displayName = nullptr;
  ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &displayName), S_OK);
  EXPECT_EQ(std::wstring(FriendlyNameFromDisplayName(displayName).GetString()), L"Test Speakers");
  // The class behind it cannot be created: no filter, no name.
  IBaseFilter* filter = nullptr;
  CStringW name;
  EXPECT_FALSE(ParseMonikerWithFriendlyName(displayName, &filter, name));
  EXPECT_EQ(filter, nullptr);
  // GetDisplayName allocates the string with the COM task allocator and leaves it to the caller to
  // free, which has to wait until both lookups have used it.
  CoTaskMemFree(displayName);
  moniker.Release();
  CoUninitialize();
}
#endif

}  // namespace
