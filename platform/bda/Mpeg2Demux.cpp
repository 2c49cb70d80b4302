// The MPEG-2 Demultiplexer: takes a transport stream and hands each output pin
// what its mapped PIDs carry, as elementary-stream payloads time-stamped from
// their PTS against the stream's clock references, as whole sections, as whole
// packets or as packet payloads.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/bda/Mpeg2Filters.h"
#include "platform/bda/bda.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::bda {

namespace {

constexpr size_t kTsPacket = 188;
// Clock references and time stamps have 33 bits and start again from zero after about 26.5 hours
// at 90 kHz.
constexpr uint64_t kWrap33 = 1ull << 33;

// The signed distance from b to a on the wrapping clock, taken the short way round: a = 100 and b
// = 2^33 - 200 give 300, and swapped they give -300. It needs the two values to lie less than half
// the range apart.
int64_t ClockDiff(uint64_t a, uint64_t b) {
  int64_t d = static_cast<int64_t>((a - b) & (kWrap33 - 1));
  if (d >= static_cast<int64_t>(kWrap33 / 2)) d -= static_cast<int64_t>(kWrap33);
  return d;
}

class DemuxFilter;

// One unit ready to go out of a pin, made under the map lock and delivered
// after it is released.
struct DemuxUnit {
  std::vector<BYTE> bytes;
  // `start` has a meaning just when this is set, which needs a PES packet with a PTS.
  bool timed = false;
  REFERENCE_TIME start = 0;
  bool discontinuity = false;
  // Filled for sections, whose receiver has to know their PID; 0 for the other contents.
  DWORD pid = 0;
};

// What a pin is assembling of one mapped PID.
struct PidState {
  PidState() = default;
  explicit PidState(MEDIA_SAMPLE_CONTENT c) : content(c) {}
  // The one member that ResetStreams carries over.
  MEDIA_SAMPLE_CONTENT content = MEDIA_ELEMENTARY_STREAM;
  std::vector<BYTE> unit;  // the PES packet or section so far
  // Set once the beginning of a unit was seen. Until then continuation packets are dropped,
  // because their start is missing.
  bool started = false;
  // True at first, so that the first unit after mapping or a reset is marked.
  bool discontinuity = true;
  // Counter of the last packet, -1 before the first one, which therefore cannot count as a loss.
  int continuity = -1;
};

// One output, with the map of PIDs that feed it. The filter takes the stream apart and calls Send
// with finished units; the pin's own part is the media type, the buffers and turning units into
// samples.
class DemuxOutputPin : public CBaseOutputPin, public IMPEG2PIDMap {
 public:
  // DemuxFilter is not yet complete here, so static_cast is unavailable. The reinterpret_cast
  // relies on CBaseFilter staying the first base of DemuxFilter, so that both share one address.
  DemuxOutputPin(DemuxFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, const AM_MEDIA_TYPE* mt)
      : CBaseOutputPin(L"MPEG-2 demultiplexer output", reinterpret_cast<CBaseFilter*>(filter), lock, phr, name),
        m_type(*mt) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IMPEG2PIDMap)) return GetInterface(static_cast<IMPEG2PIDMap*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
  }

  // Takes the type given at creation or by SetType and no other. The type has its own mutex, since
  // it can be set while the streaming thread is in Send.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    std::lock_guard lock(m_typeMutex);
    return *mt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    std::lock_guard lock(m_typeMutex);
    *mt = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    GUID major;
    {
      std::lock_guard lock(m_typeMutex);
      major = m_type.majortype;
    }
    // Pictures of a broadcast reach a megabyte or two; sound and sections are small.
    const bool video = major == MEDIATYPE_Video;
    // Larger wishes of the peer are kept. Video gets at least 8 buffers of 2 MiB, the rest at
    // least 16 of 64 KiB; a unit that does not fit is split by Send.
    request->cBuffers = std::max<long>(request->cBuffers, video ? 8 : 16);
    request->cbBuffer = std::max<long>(request->cbBuffer, video ? (2 << 20) : (64 << 10));
    request->cbAlign = std::max<long>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than asked, and smaller buffers are refused.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
  }

  // IMPEG2PIDMap
  STDMETHODIMP MapPID(ULONG count, ULONG* pids, MEDIA_SAMPLE_CONTENT content) override;
  STDMETHODIMP UnmapPID(ULONG count, ULONG* pids) override;
  STDMETHODIMP EnumPIDMap(IEnumPIDMap** out) override;

  // On an unconnected pin the new type simply counts for the next connection. When a connected
  // peer refuses it, the old type stays in force.
  HRESULT SetType(const AM_MEDIA_TYPE* mt) {
    if (IsConnected()) {
      // A connected pin changes its type when its peer takes the new one;
      // the next sample carries it.
      if (GetConnected()->QueryAccept(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
      std::lock_guard lock(m_typeMutex);
      m_type = *mt;
      // Picked up and cleared by Send.
      m_typeChanged = true;
      return S_OK;
    }
    std::lock_guard lock(m_typeMutex);
    m_type = *mt;
    return S_OK;
  }

  // Copies a unit into as many samples as it needs: 150000 bytes through 65536-byte buffers make
  // samples of 65536, 65536 and 18928 bytes. Time, sync point, discontinuity and a changed type
  // belong to the first of them. Must be called without the map lock, as both getting a buffer and
  // delivering can block.
  void Send(DemuxUnit& unit) {
    if (!IsConnected() || !m_pAllocator) return;
    size_t at = 0;
    bool first = true;
    do {
      IMediaSample* sample = nullptr;
      // No buffer is given during a flush or after a stop; the rest of the unit is then dropped.
      if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return;
      const size_t room = static_cast<size_t>(sample->GetSize());
      const size_t n = std::min(room, unit.bytes.size() - at);
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::copy_n(unit.bytes.data() + at, n, data);
      sample->SetActualDataLength(static_cast<long>(n));
      if (first && unit.timed) {
        // A PES packet tells when it starts but not how long it lasts, so the stop time is the
        // smallest step, 100 ns, after the start.
        REFERENCE_TIME start = unit.start, stop = unit.start + 1;
        sample->SetTime(&start, &stop);
      }
      sample->SetSyncPoint(first && unit.timed);
      sample->SetDiscontinuity(first && unit.discontinuity);
      {
        std::lock_guard lock(m_typeMutex);
        if (m_typeChanged && first) {
          sample->SetMediaType(&m_type);
          m_typeChanged = false;
        }
      }
      if (unit.pid) {
        CComPtr<IMediaSample2> sample2;
        if (SUCCEEDED(sample->QueryInterface(IID_PPV_ARGS(&sample2)))) {
          AM_SAMPLE2_PROPERTIES props{};
          props.cbData = sizeof(props);
          // The properties are read first and written back with one field changed, so the time,
          // flags and length set above survive.
          if (SUCCEEDED(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)))) {
            // SectionInputPin::Receive in Mpeg2Data.cpp reads the PID back from this field with
            // the same mask.
            props.dwTypeSpecificFlags = unit.pid & kSectionPidMask;
            sample2->SetProperties(sizeof(props), reinterpret_cast<const BYTE*>(&props));
          }
        }
      }
      Deliver(sample);
      // Gives up the reference from GetDeliveryBuffer; a receiver that keeps the sample holds its
      // own.
      sample->Release();
      at += n;
      first = false;
    } while (at < unit.bytes.size());
  }

  // Guarded by the filter's map lock.
  std::map<ULONG, PidState> m_pids;
  DemuxFilter* Demux() const { return reinterpret_cast<DemuxFilter*>(m_pFilter); }

 private:
  std::mutex m_typeMutex;
  CMediaType m_type;
  bool m_typeChanged = false;
};

// Walks a copy of a pin's map taken when the list was made, so later mapping calls neither disturb
// it nor show in it.
class PidMapEnum : public CUnknown, public IEnumPIDMap {
 public:
  explicit PidMapEnum(std::vector<PID_MAP> maps) : CUnknown(L"PID map list", nullptr), m_maps(std::move(maps)) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IEnumPIDMap)) return GetInterface(static_cast<IEnumPIDMap*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP Next(ULONG request, PID_MAP* maps, ULONG* received) override {
    // Without `received` the caller could not learn of a partial result, so it may be null just
    // for a request of at most one.
    if (!maps || (request > 1 && !received)) return E_POINTER;
    ULONG n = 0;
    while (n < request && m_next < m_maps.size()) maps[n++] = m_maps[m_next++];
    if (received) *received = n;
    return n == request ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    m_next = std::min(m_maps.size(), m_next + count);
    return m_next < m_maps.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    m_next = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPIDMap** out) override {
    if (!out) return E_POINTER;
    auto* copy = new PidMapEnum(m_maps);
    // The copy goes on from the same position, not from the start.
    copy->m_next = m_next;
    return copy->NonDelegatingQueryInterface(__uuidof(IEnumPIDMap), reinterpret_cast<void**>(out));
  }

 private:
  std::vector<PID_MAP> m_maps;
  size_t m_next = 0;
};

// Takes the transport stream and forwards data, flushes and the end of the stream to the filter,
// whose methods do the work.
class DemuxInputPin : public CBaseInputPin {
 public:
  DemuxInputPin(DemuxFilter* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (mt->majortype != MEDIATYPE_Stream && mt->majortype != MEDIATYPE_NULL) return VFW_E_TYPE_NOT_ACCEPTED;
    return mt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT || mt->subtype == KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP EndOfStream() override;
};

// Splits the stream by PID and spreads it over the output pins. Process collects input into
// packets, Packet sorts them by what each pin mapped, and Pes and Sections build units that go out
// once the map lock is released. That lock, apart from the filter lock, lets PIDs be mapped while
// the graph is running.
class DemuxFilter : public CBaseFilter, public IMpeg2Demultiplexer {
 public:
  DemuxFilter(LPUNKNOWN outer, HRESULT* phr)
      : CBaseFilter(L"MPEG-2 Demultiplexer", outer, &m_lock, CLSID_MPEG2Demultiplexer), m_input(this, &m_lock, phr) {}
  ~DemuxFilter() override {
    // The filter owns its pins, those taken off the list included.
    for (auto* pin : m_outputs) delete pin;
    for (auto* pin : m_removed) delete pin;
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IMpeg2Demultiplexer)) return GetInterface(static_cast<IMpeg2Demultiplexer*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  int GetPinCount() override {
    CAutoLock lock(&m_lock);
    return 1 + static_cast<int>(m_outputs.size());
  }
  CBasePin* GetPin(int n) override {
    CAutoLock lock(&m_lock);
    if (n == 0) return &m_input;
    if (n < 0 || n > static_cast<int>(m_outputs.size())) return nullptr;
    return m_outputs[n - 1];
  }

  STDMETHODIMP Stop() override {
    // The base class stops the filter first. Resetting the clock as well makes the next run count
    // its time from its own first reference.
    HRESULT hr = CBaseFilter::Stop();
    std::lock_guard lock(m_mapMutex);
    ResetStreams(true);
    return hr;
  }

  // IMpeg2Demultiplexer
  STDMETHODIMP CreateOutputPin(AM_MEDIA_TYPE* mt, LPWSTR name, IPin** out) override {
    if (!mt || !name || !out) return E_POINTER;
    *out = nullptr;
    CAutoLock lock(&m_lock);
    // Needs the filter lock held, as do the other calls of FindOutput.
    if (FindOutput(name)) return E_INVALIDARG;  // pin names are unique
    HRESULT hr = S_OK;
    auto* pin = new DemuxOutputPin(this, &m_lock, &hr, name, mt);
    if (FAILED(hr)) {
      delete pin;
      return hr;
    }
    m_outputs.push_back(pin);
    // Tells pin enumerators already handed out that their list is out of date.
    IncrementPinVersion();
    return pin->QueryInterface(IID_PPV_ARGS(out));
  }
  STDMETHODIMP SetOutputPinMediaType(LPWSTR name, AM_MEDIA_TYPE* mt) override {
    if (!name || !mt) return E_POINTER;
    CAutoLock lock(&m_lock);
    DemuxOutputPin* pin = FindOutput(name);
    if (!pin) return VFW_E_NOT_FOUND;
    return pin->SetType(mt);
  }
  STDMETHODIMP DeleteOutputPin(LPWSTR name) override {
    if (!name) return E_POINTER;
    CAutoLock lock(&m_lock);
    DemuxOutputPin* pin = FindOutput(name);
    if (!pin) return VFW_E_NOT_FOUND;
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    // The peer is asked first, because the pin's own Disconnect gives up its hold on the peer.
    if (IPin* peer = pin->GetConnected()) {
      peer->Disconnect();
      pin->Disconnect();
    }
    {
      // Process walks m_outputs under the map lock, so the pin is taken out under it too.
      std::lock_guard mapLock(m_mapMutex);
      m_outputs.erase(std::find(m_outputs.begin(), m_outputs.end(), pin));
    }
    // Callers may still hold the pin (its count is the filter's): it lives
    // on, unlisted, until the filter goes.
    m_removed.push_back(pin);
    IncrementPinVersion();
    return S_OK;
  }

  // Called with the map lock held.
  // A new stream keeps the clock going (its references are carried over);
  // stopping starts it again.
  void ResetStreams(bool clock) {
    m_carry.clear();
    if (clock) m_havePcr = false;
    // Each PID stays mapped with its content, while a partial unit is dropped. The fresh state has
    // no continuity counter and marks the next unit as a discontinuity.
    for (auto* pin : m_outputs)
      for (auto& [pid, state] : pin->m_pids) state = PidState{state.content};
  }

  // All arguments are checked before the first change, so a refused call leaves the map as it was.
  // Mapping a PID again replaces its content and drops the unit under way.
  HRESULT Map(DemuxOutputPin* pin, ULONG count, const ULONG* pids, MEDIA_SAMPLE_CONTENT content) {
    if (!pids) return E_POINTER;
    if (count == 0 || content < MEDIA_TRANSPORT_PACKET || content > MEDIA_TRANSPORT_PAYLOAD) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i)
      if (pids[i] > 0x1FFF) return E_INVALIDARG;
    std::lock_guard lock(m_mapMutex);
    for (ULONG i = 0; i < count; ++i) pin->m_pids[pids[i]] = PidState{content};
    return S_OK;
  }
  // Unlike Map, this carries on past a PID that was not mapped: the others are removed and the
  // call still returns E_INVALIDARG.
  HRESULT Unmap(DemuxOutputPin* pin, ULONG count, const ULONG* pids) {
    if (!pids) return E_POINTER;
    if (count == 0) return E_INVALIDARG;
    std::lock_guard lock(m_mapMutex);
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < count; ++i)
      if (!pin->m_pids.erase(pids[i])) hr = E_INVALIDARG;
    return hr;
  }
  std::vector<PID_MAP> Maps(DemuxOutputPin* pin) {
    std::lock_guard lock(m_mapMutex);
    std::vector<PID_MAP> maps;
    for (const auto& [pid, state] : pin->m_pids) maps.push_back({pid, state.content});
    return maps;
  }

  // Runs on the streaming thread for each input sample. Units are gathered in `out` under the map
  // lock and sent after it, because a receiver may block or be waiting in MapPID for that same
  // lock.
  HRESULT Process(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const long length = sample->GetActualDataLength();
    std::vector<std::pair<DemuxOutputPin*, DemuxUnit>> out;
    {
      std::lock_guard lock(m_mapMutex);
      // Such packets have a length of zero and would otherwise end at the next unit start, which
      // belongs to the new stream. They must be closed before the reset drops them.
      if (sample->IsDiscontinuity() == S_OK) {
        // The stream before it ended: its open-ended PES packets are whole.
        for (auto* pin : m_outputs)
          for (auto& [pid, state] : pin->m_pids)
            if (state.content == MEDIA_ELEMENTARY_STREAM && state.started) EndPes(out, pin, state);
        ResetStreams(false);
      }
      m_carry.insert(m_carry.end(), data, data + std::max(0L, length));
      size_t at = 0;
      // Samples need not begin or end on packet borders. Of 400 bytes in step, two packets (376
      // bytes) are handled and 24 stay in m_carry for the next sample.
      while (at + kTsPacket <= m_carry.size()) {
        if (m_carry[at] != 0x47) {  // lost sync: find the next packet start
          ++at;
          continue;
        }
        Packet(m_carry.data() + at, out);
        at += kTsPacket;
      }
      m_carry.erase(m_carry.begin(), m_carry.begin() + static_cast<long>(at));
    }
    for (auto& [pin, unit] : out) pin->Send(unit);
    return S_OK;
  }

  void Flush(bool begin) {
    std::vector<DemuxOutputPin*> pins;
    {
      // The list is copied so that the receivers are called without the filter lock.
      CAutoLock lock(&m_lock);
      pins = m_outputs;
    }
    for (auto* pin : pins) {
      if (!pin->IsConnected()) continue;
      if (begin)
        pin->DeliverBeginFlush();
      else
        pin->DeliverEndFlush();
    }
    // The reset waits for the end of the flush, so nothing from before it is joined to data that
    // comes after. The clock is kept.
    if (!begin) {
      std::lock_guard lock(m_mapMutex);
      ResetStreams(false);
    }
  }

  void EndOfStreams() {
    std::vector<DemuxOutputPin*> pins;
    {
      CAutoLock lock(&m_lock);
      pins = m_outputs;
    }
    for (auto* pin : pins)
      if (pin->IsConnected()) pin->DeliverEndOfStream();
  }

 private:
  // Compares names exactly, upper and lower case included. The caller holds the filter lock.
  DemuxOutputPin* FindOutput(LPCWSTR name) {
    for (auto* pin : m_outputs)
      if (std::wcscmp(pin->Name(), name) == 0) return pin;
    return nullptr;
  }

  // The stream time of a 90 kHz clock value: from the first clock reference,
  // carried over jumps of the references (a new multiplex, a file starting
  // again) so that time goes on.
  REFERENCE_TIME StreamTime(uint64_t clock) { return ClockDiff(clock, m_pcrBase) * 1000 / 9; }

  // Follows the references so that stream time runs on without gaps. The first one becomes time
  // zero, and an ordinary step just updates m_lastPcr.
  void ClockReference(uint64_t pcr) {
    if (!m_havePcr) {
      m_havePcr = true;
      m_pcrBase = m_lastPcr = pcr;
      return;
    }
    const int64_t step = ClockDiff(pcr, m_lastPcr);
    // More than one second back or ten seconds ahead counts as a jump; smaller steps are taken as
    // they are.
    if (step < -90000 || step > 90000 * 10) {
      const int64_t elapsed = ClockDiff(m_lastPcr, m_pcrBase) + 3600;  // 40 ms on
      // Moves the base so that the new reference falls 40 ms after the last one. With base 1000000
      // and last 1900000, a jump to 50000000 gives elapsed 903600 and base 49096400, so time goes
      // on at 10.04 s after 10 s.
      m_pcrBase = (pcr - static_cast<uint64_t>(elapsed)) & (kWrap33 - 1);
    }
    m_lastPcr = pcr;
  }

  // Reads the header of one 188-byte packet and hands its content to each pin that mapped the PID.
  // Called with the map lock held.
  void Packet(const BYTE* p, std::vector<std::pair<DemuxOutputPin*, DemuxUnit>>& out) {
    const ULONG pid = ((p[1] & 0x1F) << 8) | p[2];
    const bool unitStart = p[1] & 0x40;
    const int adaptation = (p[3] >> 4) & 3;
    const int continuity = p[3] & 0x0F;
    size_t payload = 4;
    if (adaptation & 2) {
      const size_t length = p[4];
      // The length byte is at offset 4, which leaves 183 bytes for the field; a larger value means
      // a damaged packet.
      if (length > 183) return;
      if (length >= 7 && (p[5] & 0x10)) {
        const uint64_t pcr = (uint64_t(p[6]) << 25) | (uint64_t(p[7]) << 17) | (uint64_t(p[8]) << 9) |
                             (uint64_t(p[9]) << 1) | (p[10] >> 7);
        // Taken before the pins are served, so it counts for a PTS that ends up timed in this
        // packet, and also when no pin mapped the PID.
        ClockReference(pcr);
      }
      payload = 5 + length;
    }
    // An adaptation field of 183 bytes puts the payload at 188, which means there is none. The
    // check also ensures that Pes and Sections get at least one byte.
    const bool hasPayload = (adaptation & 1) && payload < kTsPacket;
    for (auto* pin : m_outputs) {
      auto found = pin->m_pids.find(pid);
      if (found == pin->m_pids.end()) continue;
      // Two pins with the same PID have separate states, so each assembles its own units.
      PidState& s = found->second;
      switch (s.content) {
        case MEDIA_TRANSPORT_PACKET:
          // A whole packet goes out even when it has no payload, since its header and adaptation
          // field matter to the receiver.
          Append(out, pin, p, kTsPacket, 0);
          break;
        case MEDIA_TRANSPORT_PAYLOAD:
          if (hasPayload) Append(out, pin, p + payload, kTsPacket - payload, 0);
          break;
        case MEDIA_ELEMENTARY_STREAM:
          if (hasPayload) Pes(out, pin, s, p + payload, kTsPacket - payload, unitStart, continuity);
          break;
        case MEDIA_MPEG2_PSI:
          if (hasPayload) Sections(out, pin, s, pid, p + payload, kTsPacket - payload, unitStart, continuity);
          break;
      }
    }
  }

  // Packets and payloads of one input sample go out together.
  static void Append(std::vector<std::pair<DemuxOutputPin*, DemuxUnit>>& out, DemuxOutputPin* pin, const BYTE* data,
                     size_t size, DWORD pid) {
    // Looks at the last unit alone: seven packets in a row for one pin become one unit of 1316
    // bytes, while a unit for another pin in between starts a new one. A timed unit is not
    // extended, since its time belongs to its own bytes.
    if (out.empty() || out.back().first != pin || out.back().second.timed) out.push_back({pin, DemuxUnit{}});
    out.back().second.bytes.insert(out.back().second.bytes.end(), data, data + size);
    out.back().second.pid = pid;
  }

  // The 4-bit counter wraps, so 0 after 15 is in order and 2 after 15 is a loss. A repeated number
  // is not one, as the standard allows a packet to be sent twice.
  static bool Lost(PidState& s, int continuity) {
    const bool lost = s.continuity >= 0 && continuity != ((s.continuity + 1) & 0x0F) && continuity != s.continuity;
    s.continuity = continuity;
    return lost;
  }

  // Turns the collected PES packet into a unit: checks it, takes the time from the PTS, strips the
  // header and queues the rest. A packet with a damaged start or header is dropped, and `started`
  // is cleared first so that it ends in that case too.
  void EndPes(std::vector<std::pair<DemuxOutputPin*, DemuxUnit>>& out, DemuxOutputPin* pin, PidState& s) {
    const std::vector<BYTE>& u = s.unit;
    s.started = false;
    if (u.size() < 9 || u[0] != 0 || u[1] != 0 || u[2] != 1) return;
    // Nine fixed bytes, the last of which gives the length of the optional fields after them.
    const size_t header = 9 + u[8];
    if (header > u.size()) return;
    DemuxUnit unit;
    // A PTS takes five bytes after the fixed nine, hence 14.
    if ((u[7] & 0x80) && u.size() >= 14) {
      // The 33 bits come in groups of 3, 15 and 15, each followed by a marker bit that is masked
      // or shifted away. The bytes 21 00 05 BF 21 (hex) give 65536 + 24448 + 16 = 90000, one
      // second.
      const uint64_t pts = (uint64_t(u[9] & 0x0E) << 29) | (uint64_t(u[10]) << 22) | (uint64_t(u[11] & 0xFE) << 14) |
                           (uint64_t(u[12]) << 7) | (u[13] >> 1);
      if (!m_havePcr) {
        // A stream without clock references is timed from its first PTS.
        m_havePcr = true;
        m_pcrBase = m_lastPcr = pts;
      }
      unit.timed = true;
      // A PTS 45000 ticks after the base gives 45000 * 1000 / 9 = 5000000 units of 100 ns, half a
      // second.
      unit.start = StreamTime(pts);
    }
    unit.bytes.assign(u.begin() + static_cast<long>(header), u.end());
    unit.discontinuity = s.discontinuity;
    s.discontinuity = false;
    if (!unit.bytes.empty()) out.push_back({pin, std::move(unit)});
  }

  // Collects the payloads of one PID into PES packets. A packet ends when its stated length is
  // reached or, if it states none, when the next one starts.
  void Pes(std::vector<std::pair<DemuxOutputPin*, DemuxUnit>>& out, DemuxOutputPin* pin, PidState& s, const BYTE* data,
           size_t size, bool unitStart, int continuity) {
    if (Lost(s, continuity)) {
      // With a packet missing, the unit cannot be completed. It is dropped, data is ignored until
      // the next unit start, and the next unit out is marked.
      s.unit.clear();
      s.started = false;
      s.discontinuity = true;
    }
    if (unitStart) {
      if (s.started) EndPes(out, pin, s);
      s.unit.assign(data, data + size);
      s.started = true;
    } else if (s.started) {
      s.unit.insert(s.unit.end(), data, data + size);
    }
    // A PES packet of known length goes out as soon as it is whole.
    if (s.started && s.unit.size() >= 6) {
      const size_t length = (size_t(s.unit[4]) << 8) | s.unit[5];
      // The length counts the bytes after the first six, so 2000 ends the packet at 2006 bytes and
      // the resize cuts off what follows. Zero means the length is left open, as is usual for
      // video.
      if (length && s.unit.size() >= length + 6) {
        s.unit.resize(length + 6);
        EndPes(out, pin, s);
      }
    }
  }

  // Moves complete sections from the front of the buffer to `out` and leaves an incomplete one for
  // the next packet. Contents are not checked here; Mpeg2Data.cpp tests the CRC on its side.
  static void TakeSections(std::vector<std::pair<DemuxOutputPin*, DemuxUnit>>& out, DemuxOutputPin* pin, PidState& s,
                           ULONG pid) {
    while (s.unit.size() >= 3) {
      if (s.unit[0] == 0xFF) {  // stuffing: nothing more in this packet
        s.unit.clear();
        // Following packets are ignored until one points to a new section start.
        s.started = false;
        return;
      }
      const size_t length = 3 + (((size_t(s.unit[1]) & 0x0F) << 8) | s.unit[2]);
      if (s.unit.size() < length) return;
      DemuxUnit unit;
      unit.bytes.assign(s.unit.begin(), s.unit.begin() + static_cast<long>(length));
      unit.pid = pid;
      unit.discontinuity = s.discontinuity;
      s.discontinuity = false;
      out.push_back({pin, std::move(unit)});
      s.unit.erase(s.unit.begin(), s.unit.begin() + static_cast<long>(length));
    }
  }

  // Collects the payloads of one PID into sections. Several can share a packet and one can span
  // many, so a packet in which a section starts begins with a pointer byte that gives the offset
  // of the first start.
  static void Sections(std::vector<std::pair<DemuxOutputPin*, DemuxUnit>>& out, DemuxOutputPin* pin, PidState& s,
                       ULONG pid, const BYTE* data, size_t size, bool unitStart, int continuity) {
    if (Lost(s, continuity)) {
      s.unit.clear();
      s.started = false;
    }
    if (unitStart) {
      const size_t pointer = data[0];
      // A pointer past the end of the payload means a damaged packet, which is skipped.
      if (pointer + 1 > size) return;
      // The bytes before the pointer end the section under way.
      if (s.started) {
        // In a payload of 184 bytes with a pointer of 10, bytes 1 to 10 finish the old section and
        // the 173 from byte 11 on begin the new one.
        s.unit.insert(s.unit.end(), data + 1, data + 1 + pointer);
        TakeSections(out, pin, s, pid);
      }
      // Replaces the buffer, so an old section that is still incomplete after its last bytes is
      // dropped.
      s.unit.assign(data + 1 + pointer, data + size);
      s.started = true;
    } else if (s.started) {
      s.unit.insert(s.unit.end(), data, data + size);
    }
    if (s.started) TakeSections(out, pin, s, pid);
  }

  // Guards the filter state. Where both locks are needed this one is taken first, as in
  // DeleteOutputPin; the reverse order could deadlock with it.
  CCritSec m_lock;
  DemuxInputPin m_input;
  std::vector<DemuxOutputPin*> m_outputs;
  std::vector<DemuxOutputPin*> m_removed;
  std::mutex m_mapMutex;  // the PID maps and stream state, apart from the filter lock
  // Input bytes that do not yet make up a packet, kept between samples.
  std::vector<BYTE> m_carry;
  bool m_havePcr = false;
  // The clock value that stands for stream time zero; it moves when the references jump.
  uint64_t m_pcrBase = 0;
  uint64_t m_lastPcr = 0;
};

DemuxInputPin::DemuxInputPin(DemuxFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"MPEG-2 demultiplexer input", filter, lock, phr, L"MPEG-2 Stream") {}

STDMETHODIMP DemuxInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // During a flush the base class answers S_FALSE, and the sample is not processed.
  if (hr != S_OK) return hr;
  return static_cast<DemuxFilter*>(m_pFilter)->Process(sample);
}
STDMETHODIMP DemuxInputPin::BeginFlush() {
  // The base class goes first, so the pin refuses new samples before the flush reaches the
  // receivers and frees a delivery that is blocked there.
  HRESULT hr = CBaseInputPin::BeginFlush();
  static_cast<DemuxFilter*>(m_pFilter)->Flush(true);
  return hr;
}
STDMETHODIMP DemuxInputPin::EndFlush() {
  // The reverse order of BeginFlush: the receivers are ready and the old state is cleared before
  // this pin accepts samples again.
  static_cast<DemuxFilter*>(m_pFilter)->Flush(false);
  return CBaseInputPin::EndFlush();
}
STDMETHODIMP DemuxInputPin::EndOfStream() {
  // An end of stream is not passed on while the pin is stopped or flushing.
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  static_cast<DemuxFilter*>(m_pFilter)->EndOfStreams();
  return S_OK;
}

STDMETHODIMP DemuxOutputPin::MapPID(ULONG count, ULONG* pids, MEDIA_SAMPLE_CONTENT content) {
  // The filter does the mapping, because its map lock protects the maps of all pins against the
  // streaming thread.
  return Demux()->Map(this, count, pids, content);
}
STDMETHODIMP DemuxOutputPin::UnmapPID(ULONG count, ULONG* pids) { return Demux()->Unmap(this, count, pids); }
STDMETHODIMP DemuxOutputPin::EnumPIDMap(IEnumPIDMap** out) {
  if (!out) return E_POINTER;
  // Maps copies the entries under the map lock, so the list can be walked without it.
  auto* list = new PidMapEnum(Demux()->Maps(this));
  return list->NonDelegatingQueryInterface(__uuidof(IEnumPIDMap), reinterpret_cast<void**>(out));
}

}  // namespace

// `*phr` must hold a success code on entry. The constructors report failure through it, and a
// filter that failed is deleted, not returned.
CUnknown* CreateMpeg2Demultiplexer(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new DemuxFilter(outer, phr);
  if (FAILED(*phr)) {
    delete filter;
    return nullptr;
  }
  return filter;
}

}  // namespace qmv::platform::bda
