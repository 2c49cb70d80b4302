// Transport streams as any tuned multiplex or file may bring them, through
// the MPEG-2 demultiplexer: packets with damaged headers, adaptation fields,
// PES headers and section lengths, with PIDs mapped as elementary streams,
// sections, whole packets and payloads on pins that hand everything on.
#include <cstring>

#include "fuzz/Fuzz.h"
#include "platform/bda/bda.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/uuids.h"

namespace {

// Feeds each input as a transport stream into a filter graph that is built once and then stays
// running for the life of the process. A source pin copies the input into pooled samples and
// delivers them to the demultiplexer, which splits them by PID over four output pins, each ending
// in a sink that accepts any type and keeps nothing. The graph has to be connected, mapped and
// running before the first delivery. Since the demultiplexer outlives each input, a discontinuity
// mark is what separates one input from the next.
class FeedFilter;

class FeedPin : public CBaseOutputPin {
 public:
  FeedPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr) : CBaseOutputPin(L"feed", filter, lock, phr, L"Out") {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    // A single type is offered, so the enumeration ends at position 1.
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Stream);
    mt->SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // 64 packets of 188 bytes make 12032 bytes a buffer, so full samples end on a packet boundary
    // counted from the start of the input.
    request->cBuffers = 2;
    request->cbBuffer = 188 * 64;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
};

class FeedFilter : public CBaseFilter {
 public:
  FeedFilter() : CBaseFilter(L"feed", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, &m_hr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  FeedPin* Pin() { return &m_pin; }

 private:
  CCritSec m_lock;
  HRESULT m_hr = S_OK;
  // Declared after the lock and the result code because its constructor is given the addresses of
  // both, and members are built in declaration order.
  FeedPin m_pin;
};

class DiscardFilter : public CBaseFilter {
 public:
  DiscardFilter() : CBaseFilter(L"discard", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  IPin* In() { return &m_pin; }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(CBaseFilter* f, CCritSec* lock) : CBaseInputPin(L"in", f, lock, &m_hr, L"In") {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT m_hr = S_OK;
  };
  CCritSec m_lock;
  Pin m_pin;
};

// Gives the first pin the filter lists, as a borrowed pointer: it is valid only while the filter
// lives, and callers must not release it.
IPin* Input(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  IPin* pin = nullptr;
  pins->Next(1, &pin, nullptr);
  pin->Release();  // the filter keeps it
  return pin;
}

// Source -> demultiplexer with four pins, one per kind of content, running.
struct Chain {
  CComPtr<IGraphBuilder> graph;
  FeedFilter* feed = new FeedFilter;
  // Holds the reference that keeps the source alive; the raw pointer above owns nothing and must
  // be declared first, as this is initialised from it.
  CComPtr<IBaseFilter> feedRef{feed};
  CComPtr<IBaseFilter> demux;
  std::vector<CComPtr<IBaseFilter>> sinks;

  Chain() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    qmv::platform::bda::RegisterBdaFilters();
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&demux));
    if (!graph || !demux) std::abort();
    graph->AddFilter(feed, L"feed");
    graph->AddFilter(demux, L"demux");
    if (FAILED(graph->ConnectDirect(feed->Pin(), Input(demux), nullptr))) std::abort();
    CComQIPtr<IMpeg2Demultiplexer> pins(demux);
    // No PID appears in two rows, so a packet with a mapped PID has just one pin to go to.
    const struct {
      const GUID* major;
      MEDIA_SAMPLE_CONTENT content;
      ULONG pids[3];
    } kinds[] = {{&MEDIATYPE_Video, MEDIA_ELEMENTARY_STREAM, {0x100, 0x101, 0x102}},
                 {&MEDIATYPE_MPEG2_SECTIONS, MEDIA_MPEG2_PSI, {0x00, 0x11, 0x1000}},
                 {&MEDIATYPE_Stream, MEDIA_TRANSPORT_PACKET, {0x12, 0x1FFF, 0x20}},
                 {&MEDIATYPE_Audio, MEDIA_TRANSPORT_PAYLOAD, {0x10, 0x21, 0x1001}}};
    int n = 0;
    for (const auto& kind : kinds) {
      CMediaType mt;
      mt.SetType(kind.major);
      CComPtr<IPin> out;
      std::wstring name = L"out" + std::to_wstring(n++);
      pins->CreateOutputPin(&mt, name.data(), &out);
      auto* sink = new DiscardFilter;
      // The list takes its reference before the graph sees the sink, so a temporary reference
      // released there cannot destroy it.
      sinks.emplace_back(sink);
      graph->AddFilter(sink, name.c_str());
      if (FAILED(graph->ConnectDirect(out, sink->In(), nullptr))) std::abort();
      CComQIPtr<IMPEG2PIDMap>(out)->MapPID(3, const_cast<ULONG*>(kind.pids), kind.content);
    }
    // Comes last: until the graph runs, the allocators are not committed and the pins refuse
    // samples.
    CComQIPtr<IMediaControl>(graph)->Run();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Chain chain;
  FeedPin* pin = chain.feed->Pin();
  size_t at = 0;
  bool first = true;
  // The test is at the end, so an empty input still delivers one sample, of length zero.
  do {
    IMediaSample* sample = nullptr;
    if (FAILED(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) std::abort();
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    // With 12032-byte samples, an input of 12100 bytes goes out as 12032 and then 68 bytes.
    const size_t n = std::min(size - at, static_cast<size_t>(sample->GetSize()));
    if (n) std::memcpy(buffer, data + at, n);
    sample->SetActualDataLength(static_cast<long>(n));
    // Each input starts a stream of its own, as after a tuning.
    sample->SetDiscontinuity(first);
    if (pin->Deliver(sample) != S_OK) std::abort();  // the chain runs and takes everything
    // Returns the buffer to the pool; with two buffers, keeping them would leave a later
    // GetDeliveryBuffer waiting forever.
    sample->Release();
    at += n;
    first = false;
  } while (at < size);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::string pat(188, '\xFF');
  // Unsigned, as values above 0x7F in braces would not fit a signed char.
  const unsigned char patHead[] = {0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1,
                                   0x00, 0x00, 0x12, 0x34, 0xF0, 0x00, 0x2A, 0x9B, 0xA2, 0x4D};
  std::memcpy(pat.data(), patHead, sizeof patHead);
  std::string pes(188, '\x00');
  const unsigned char pesHead[] = {0x47, 0x41, 0x00, 0x30, 0x07, 0x10, 0x00, 0x00, 0x01, 0x2C, 0x7E, 0x00, 0x00,
                                   0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x07, 0xD8, 0x61};
  std::memcpy(pes.data(), pesHead, sizeof pesHead);
  std::string more = pes;
  more[1] = 0x01;  // a continuation
  more[3] = 0x11;
  // One whole packet, three in a row, and one followed by the first 100 bytes of another, so that
  // a sample ends inside a packet.
  return {pat, pes + more + pat, pat + pat.substr(0, 100)};
}
