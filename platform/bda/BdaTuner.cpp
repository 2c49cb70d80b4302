// The BDA network provider, tuner and capture filters over a DVB adapter
// (DvbAdapter.h). The tuner's topology has two control nodes: the RF node
// (frequency filter and signal statistics) and the demodulator node (digital
// demodulator, signal statistics, auto-demodulation). Changes made through
// the nodes take effect when IBDA_DeviceControl commits them; the multiplex
// then streams from the tuner's transport-stream pin while the graph runs.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/bda/DvbAdapter.h"
#include "platform/bda/Mpeg2Filters.h"
#include "platform/bda/bda.h"
#include "platform/com/atlbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::bda {

namespace {

// 65424 bytes, the largest whole number of 188-byte transport packets that fits in 64 KiB.
constexpr long kTsBuffer = 188 * 348;

// The one type the transport pin offers. The sample size is that of a transport packet, not of the
// buffers delivered, which hold many packets.
CMediaType TransportType() {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Stream);
  mt.SetSubtype(&KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT);
  mt.SetFormatType(&FORMAT_None);
  mt.SetSampleSize(188);
  return mt;
}

// Wider than what TransportType offers: a peer that proposes the general MPEG-2 transport subtype
// is accepted too, by the tuner's output and by the capture filter's input.
bool IsTransportType(const CMediaType* mt) {
  return mt->majortype == MEDIATYPE_Stream &&
         (mt->subtype == KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT || mt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT);
}

// ------------------------------------------------------------ network provider

class AntennaOutputPin : public CBaseOutputPin {
 public:
  AntennaOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CBaseOutputPin(L"Antenna out", filter, lock, phr, L"Antenna Out") {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    // Only the major type counts, so any subtype or format that a peer proposes with it will
    // connect.
    return mt->majortype == KSDATAFORMAT_TYPE_BDA_ANTENNA ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&KSDATAFORMAT_TYPE_BDA_ANTENNA);
    mt->SetSubtype(&MEDIASUBTYPE_None);
    mt->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  // Nothing flows on an antenna connection; it only joins the filters.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // Connecting an output pin still settles an allocator in the base class, so the smallest one
    // is requested: one buffer of one byte.
    request->cBuffers = 1;
    request->cbBuffer = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
};

// Has a single pin and no tuning logic: it gives the tuner's antenna input something to connect
// to, while tuning itself goes through the tuner's control nodes.
class NetworkProvider : public CBaseFilter {
 public:
  NetworkProvider(LPUNKNOWN outer, HRESULT* phr)
      : CBaseFilter(L"Microsoft Network Provider", outer, &m_lock, CLSID_NetworkProvider),
        m_output(this, &m_lock, phr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_output : nullptr; }

 private:
  // Declared before the pin, which keeps a pointer to it: members are destroyed in reverse order,
  // so the lock outlives the pin.
  CCritSec m_lock;
  AntennaOutputPin m_output;
};

// ------------------------------------------------------------ tuner

class TunerFilter;

// One complete set of tuning parameters. TunerFilter holds two, the committed one and the one
// being edited, and copies them whole under m_tuning, so a reader never sees half of a change.
struct TuningValues {
  ULONG frequency = 0;
  ULONG multiplier = 1000;  // the frequency's unit, in Hz
  ULONG bandwidth = 8;      // MHz
  ULONG symbolRate = 0;
  ULONG range = 0;
  ULONG autotune = 0;
  Polarisation polarity = BDA_POLARISATION_NOT_SET;
};

class AntennaInputPin : public CBaseInputPin {
 public:
  AntennaInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CBaseInputPin(L"Antenna in", filter, lock, phr, L"Input0") {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == KSDATAFORMAT_TYPE_BDA_ANTENNA ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Takes and drops whatever arrives, since the antenna connection carries no data.
  STDMETHODIMP Receive(IMediaSample*) override { return S_OK; }
};

// Runs the thread that moves data from the adapter to the next filter. Active starts it, Inactive
// ends it, and both may happen many times in the pin's life. m_stop and m_retuned are atomic
// because other threads set them while Stream reads them.
class TransportOutputPin : public CBaseOutputPin {
 public:
  // Defined below the filter class: passing a TunerFilter* on as a CBaseFilter* needs the complete
  // type, and so do the calls in Stream.
  TransportOutputPin(TunerFilter* filter, CCritSec* lock, HRESULT* phr);
  ~TransportOutputPin() override { StopThread(); }
  HRESULT CheckMediaType(const CMediaType* mt) override { return IsTransportType(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = TransportType();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // These are lower bounds, so a larger wish of the downstream filter is kept. A small request
    // is raised to 16 buffers of 65424 bytes, which gives a live stream some slack when the
    // receiver is slow.
    request->cBuffers = std::max<long>(request->cBuffers, 16);
    request->cbBuffer = std::max<long>(request->cbBuffer, kTsBuffer);
    request->cbAlign = std::max<long>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant less than was asked. Stream works with the actual sample size, so
    // smaller buffers will do as long as one packet fits.
    return actual.cbBuffer < 188 ? E_FAIL : S_OK;
  }
  HRESULT Active() override {
    // The base class commits the allocator. This has to come before the thread starts, as
    // GetDeliveryBuffer fails on an uncommitted allocator and Stream would end at once.
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr) || !IsConnected()) return hr;
    // Still true from the last Inactive, so it has to be cleared before the new thread tests it.
    m_stop = false;
    m_thread = std::thread([this] { Stream(); });
    return hr;
  }
  HRESULT Inactive() override {
    // The order matters: the flag first, so the loop does not go round again, then the base class,
    // which decommits the allocator, and the join last. Joining earlier could wait forever for a
    // thread that is itself waiting for a free buffer.
    m_stop = true;
    HRESULT hr = CBaseOutputPin::Inactive();  // a thread waiting for a buffer is let go
    StopThread();
    return hr;
  }
  // Marks the next delivered sample as a discontinuity. CommitChanges calls it from the
  // application's thread.
  void Retuned() { m_retuned = true; }

 private:
  void StopThread() {
    m_stop = true;
    // The pin may never have been started, or Inactive may have joined already; joining a thread
    // that is not joinable would throw.
    if (m_thread.joinable()) m_thread.join();
  }
  void Stream();

  TunerFilter* m_tuner;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  // Starts as true so that the very first sample is flagged as the beginning of a stream.
  std::atomic<bool> m_retuned{true};
};

// Ties the parts together. The control nodes edit m_pending through Change, CommitChanges makes it
// current and tunes the adapter, and the output pin's thread fetches data through Read. m_lock is
// the base class's lock for filter state; m_tuning guards the adapter pointer and the tuning
// values. Where m_tuning and m_delivering are both held, m_tuning is taken first, as in
// CommitChanges; the streaming thread has let go of m_tuning again before it takes m_delivering.
class TunerFilter : public CBaseFilter, public IBDA_Topology, public IBDA_DeviceControl, public IPersistPropertyBag {
 public:
  TunerFilter(LPUNKNOWN outer, HRESULT* phr)
      : CBaseFilter(L"BDA tuner", outer, &m_lock, CLSID_QmvBdaTuner),
        m_input(this, &m_lock, phr),
        m_output(this, &m_lock, phr) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IBDA_Topology)) return GetInterface(static_cast<IBDA_Topology*>(this), ppv);
    if (riid == __uuidof(IBDA_DeviceControl)) return GetInterface(static_cast<IBDA_DeviceControl*>(this), ppv);
    if (riid == __uuidof(IPersistPropertyBag)) return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  int GetPinCount() override { return 2; }
  // The pin numbers equal the pin types of the topology: 0 is the antenna input, 1 the transport
  // output.
  CBasePin* GetPin(int n) override {
    if (n == 0) return &m_input;
    if (n == 1) return &m_output;
    return nullptr;
  }
  // A live source: paused, it cannot hand out what a running graph would.
  STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override {
    HRESULT hr = CBaseFilter::GetState(timeout, state);
    return SUCCEEDED(hr) && *state == State_Paused ? VFW_S_CANT_CUE : hr;
  }

  // IPersistPropertyBag: the moniker names the adapter.
  STDMETHODIMP GetClassID(CLSID* clsid) override { return CBaseFilter::GetClassID(clsid); }
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override {
    if (!bag) return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = bag->Read(L"DevicePath", &value, nullptr);
    if (FAILED(hr)) return hr;
    if (value.vt != VT_BSTR) {
      VariantClear(&value);
      return E_INVALIDARG;
    }
    // Copied out before VariantClear frees the string, which belongs to this caller.
    std::wstring path = value.bstrVal;
    VariantClear(&value);
    // Opened before the lock is taken, so a slow device does not block the other methods. If
    // opening fails, m_adapter stays as it was.
    std::unique_ptr<DvbAdapter> adapter = OpenDvbAdapter(path, hr);
    if (!adapter) return hr;
    std::lock_guard lock(m_tuning);
    m_adapter = std::move(adapter);
    return S_OK;
  }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

  // IBDA_Topology: node type 0 is the RF node, 1 the demodulator.
  STDMETHODIMP GetNodeTypes(ULONG* count, ULONG max, ULONG types[]) override {
    if (!count) return E_POINTER;
    *count = 2;
    // The query rule of all the list methods here: max 0 asks for the count alone and succeeds,
    // while a max that is too small, such as 1 for these two nodes, fails with E_INVALIDARG. The
    // count is set in both cases.
    if (max < 2 || !types) return max ? E_INVALIDARG : S_OK;
    types[0] = 0;
    types[1] = 1;
    return S_OK;
  }
  STDMETHODIMP GetNodeDescriptors(ULONG* count, ULONG max, BDANODE_DESCRIPTOR nodes[]) override {
    if (!count) return E_POINTER;
    *count = 2;
    if (max < 2 || !nodes) return max ? E_INVALIDARG : S_OK;
    nodes[0] = {0, GUID_NULL, GUID_NULL};
    nodes[1] = {1, GUID_NULL, GUID_NULL};
    return S_OK;
  }
  STDMETHODIMP GetNodeInterfaces(ULONG type, ULONG* count, ULONG max, GUID interfaces[]) override {
    if (!count) return E_POINTER;
    static const GUID rf[] = {__uuidof(IBDA_FrequencyFilter), __uuidof(IBDA_SignalStatistics)};
    static const GUID demod[] = {__uuidof(IBDA_DigitalDemodulator), __uuidof(IBDA_SignalStatistics),
                                 __uuidof(IBDA_AutoDemodulate)};
    // These lists have to agree with what RfNode and DemodNode answer in
    // NonDelegatingQueryInterface, and n below with their lengths. An unknown type fails before
    // the count is written.
    const GUID* list = type == 0 ? rf : type == 1 ? demod : nullptr;
    if (!list) return E_INVALIDARG;
    const ULONG n = type == 0 ? 2 : 3;
    *count = n;
    if (max < n || !interfaces) return max ? E_INVALIDARG : S_OK;
    std::copy_n(list, n, interfaces);
    return S_OK;
  }
  STDMETHODIMP GetPinTypes(ULONG* count, ULONG max, ULONG types[]) override {
    if (!count) return E_POINTER;
    *count = 2;
    if (max < 2 || !types) return max ? E_INVALIDARG : S_OK;
    types[0] = 0;
    types[1] = 1;
    return S_OK;
  }
  // Each row reads from-node, from-pin, to-node, to-pin. {0, 1, 1, 0} therefore runs from pin 1 of
  // the RF node to pin 0 of the demodulator, and the 1 that ends the last row is the transport
  // pin's type.
  STDMETHODIMP GetTemplateConnections(ULONG* count, ULONG max, BDA_TEMPLATE_CONNECTION connections[]) override {
    if (!count) return E_POINTER;
    // Antenna pin -> RF node -> demodulator -> transport pin; ~0 stands for the filter's pins.
    static const BDA_TEMPLATE_CONNECTION links[] = {{~0u, 0, 0, 0}, {0, 1, 1, 0}, {1, 1, ~0u, 1}};
    *count = 3;
    if (max < 3 || !connections) return max ? E_INVALIDARG : S_OK;
    std::copy_n(links, 3, connections);
    return S_OK;
  }
  // The pins are fixed.
  STDMETHODIMP CreatePin(ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP DeletePin(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP SetMediaType(ULONG, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP SetMedium(ULONG, REGPINMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP CreateTopology(ULONG input, ULONG output) override {
    // The only path there is has been wired from the start, so there is nothing to build, only the
    // pair of pins to check.
    return input == 0 && output == 1 ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP GetControlNode(ULONG input, ULONG output, ULONG type, IUnknown** node) override;

  // IBDA_DeviceControl
  STDMETHODIMP StartChanges() override {
    std::lock_guard lock(m_tuning);
    // Starts from the values in force, so a caller sets only what differs. Calling it again before
    // a commit drops whatever was set in between.
    m_pending = m_committed;
    m_changing = true;
    return S_OK;
  }
  STDMETHODIMP CheckChanges() override {
    std::lock_guard lock(m_tuning);
    // Tests only that Load has supplied an adapter; the pending values are not examined.
    return m_adapter ? S_OK : E_UNEXPECTED;
  }
  STDMETHODIMP CommitChanges() override {
    std::lock_guard lock(m_tuning);
    if (!m_adapter) return E_UNEXPECTED;
    // Done before tuning, so the new values count as committed even if Tune then fails. With no
    // change pending both sets are equal, and a commit tunes to the same values again.
    m_committed = m_pending;
    m_changing = false;
    // A sample being delivered goes out first and one read before the
    // tuning is dropped, so that nothing of the old multiplex follows it (a
    // paused graph holding a sample is not waited for long).
    std::unique_lock<std::timed_mutex> delivering(m_delivering, std::defer_lock);
    (void)delivering.try_lock_for(std::chrono::milliseconds(500));
    // Stream compares this number before and after its read. It has to rise before Tune, so that
    // data read under the old tuning is recognised as stale.
    ++m_tuningGeneration;
    // Multiplied in 64 bits: 11000000 with a multiplier of 1000 is 11000000000, too large for a
    // ULONG, and comes out as 11000000 kHz. 474000000 with a multiplier of 1 gives 474000.
    const ULONG kHz = static_cast<ULONG>(uint64_t(m_committed.frequency) * m_committed.multiplier / 1000);
    // The bandwidth goes from MHz to kHz here, 8 becoming 8000; the symbol rate is passed on as it
    // was set.
    HRESULT hr = m_adapter->Tune(kHz, m_committed.bandwidth * 1000, m_committed.symbolRate);
    m_output.Retuned();
    return hr;
  }
  STDMETHODIMP GetChangeState(ULONG* state) override {
    if (!state) return E_POINTER;
    std::lock_guard lock(m_tuning);
    *state = m_changing ? BDA_CHANGES_PENDING : BDA_CHANGES_COMPLETE;
    return S_OK;
  }

  // For the nodes.
  template <class F>
  void Change(F change) {
    std::lock_guard lock(m_tuning);
    // A value set outside StartChanges waits for the next commit as well.
    if (!m_changing) {
      m_pending = m_committed;
      m_changing = true;
    }
    // Runs with m_tuning held, and std::mutex is not recursive, so the callable must not call back
    // into methods that take this lock.
    change(m_pending);
  }
  // Returns a copy, so callers pick their field without holding the lock.
  TuningValues Committed() {
    std::lock_guard lock(m_tuning);
    return m_committed;
  }
  HRESULT Signal(DvbSignal& s) {
    std::lock_guard lock(m_tuning);
    if (!m_adapter) return E_UNEXPECTED;
    s = m_adapter->Signal();
    return S_OK;
  }
  // Called by the streaming thread. Returns the number of bytes read, 0 when there are none, and
  // sets restarted only when an adapter was there to ask.
  size_t Read(BYTE* buffer, size_t size, DWORD waitMs, bool& restarted) {
    DvbAdapter* adapter;
    {
      std::lock_guard lock(m_tuning);
      // Only the pointer is fetched under the lock. Holding it through the adapter's read would
      // make CommitChanges and the signal queries wait for data.
      adapter = m_adapter.get();
    }
    if (!adapter) {
      // Without an adapter the read returns at once, and Stream would spin at full speed but for
      // this pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return 0;
    }
    // The adapter stays as long as the filter.
    const size_t got = adapter->Read(buffer, size, waitMs);
    restarted = adapter->TakeRestart();
    return got;
  }
  // Held by the streaming thread while it delivers a sample.
  std::timed_mutex m_delivering;
  // Counts commits. It is atomic because Stream reads it without m_tuning.
  std::atomic<unsigned> m_tuningGeneration{0};

 private:
  CCritSec m_lock;
  AntennaInputPin m_input;
  TransportOutputPin m_output;
  std::mutex m_tuning;
  std::unique_ptr<DvbAdapter> m_adapter;
  TuningValues m_committed;
  TuningValues m_pending;
  bool m_changing = false;
};

TransportOutputPin::TransportOutputPin(TunerFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(L"Transport stream out", filter, lock, phr, L"MPEG2 Transport"), m_tuner(filter) {}

// Each round takes an empty sample, fills it from the adapter and delivers it, unless nothing came
// or the tuning changed meanwhile. In every case the sample is released again, since an allocator
// with all its samples out would block the next round.
void TransportOutputPin::Stream() {
  while (!m_stop) {
    IMediaSample* sample = nullptr;
    // Fails once Inactive has decommitted the allocator, which is the usual way out of a wait for
    // a buffer.
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) break;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Has to be taken before the read. If a commit has already raised the number, Read waits on
    // m_tuning until Tune has finished, so data that carries the new number was read after the
    // retune.
    const unsigned generation = m_tuner->m_tuningGeneration;
    bool restarted = false;
    const size_t got = m_tuner->Read(data, static_cast<size_t>(sample->GetSize()), 50, restarted);
    // Taken before the second look at the generation: a commit either waits for this delivery or
    // has raised the number by the time the lock is obtained, unless its timed wait ran out.
    std::unique_lock delivering(m_tuner->m_delivering);
    if (got && generation == m_tuner->m_tuningGeneration) {
      sample->SetActualDataLength(static_cast<long>(got));
      // The first data of a new tuning starts a new stream.
      sample->SetDiscontinuity(m_retuned.exchange(false));
      // A failed delivery alone does not end the thread, as the receiver may take samples again
      // later; only together with a stop request does it leave the loop.
      if (FAILED(Deliver(sample)) && m_stop) {
        sample->Release();
        break;
      }
    }
    // Set after this sample has gone out, so a restart reported with this read is flagged on the
    // next sample delivered. The flag survives rounds that deliver nothing.
    if (restarted) m_retuned = true;
    delivering.unlock();
    sample->Release();
  }
}

// The statistics both nodes report.
template <class Base>
class StatisticsNode : public CUnknown, public IBDA_SignalStatistics {
 public:
  // Stays abstract: the derived nodes supply IUnknown and answer queries for this interface. The
  // reference on the tuner keeps the filter alive for as long as an application holds a node.
  explicit StatisticsNode(TunerFilter* tuner) : CUnknown(L"BDA control node", nullptr), m_tuner(tuner) {
    m_tuner->AddRef();
  }
  ~StatisticsNode() override { m_tuner->Release(); }

  STDMETHODIMP put_SignalStrength(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_SignalStrength(LONG* v) override {
    return Read(v, [](const DvbSignal& s) { return s.strength; });
  }
  STDMETHODIMP put_SignalQuality(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_SignalQuality(LONG* v) override {
    return Read(v, [](const DvbSignal& s) { return s.quality; });
  }
  STDMETHODIMP put_SignalPresent(BOOLEAN) override { return E_NOTIMPL; }
  STDMETHODIMP get_SignalPresent(BOOLEAN* v) override {
    return Read(v, [](const DvbSignal& s) { return BOOLEAN(s.present); });
  }
  STDMETHODIMP put_SignalLocked(BOOLEAN) override { return E_NOTIMPL; }
  STDMETHODIMP get_SignalLocked(BOOLEAN* v) override {
    return Read(v, [](const DvbSignal& s) { return BOOLEAN(s.locked); });
  }
  STDMETHODIMP put_SampleTime(LONG ms) override {
    // Stored and handed back only; each getter asks the adapter afresh, whatever the sample time.
    m_sampleTime = ms;
    return S_OK;
  }
  STDMETHODIMP get_SampleTime(LONG* ms) override {
    if (!ms) return E_POINTER;
    *ms = m_sampleTime;
    return S_OK;
  }

 protected:
  // Fetches a whole signal report and lets `pick` choose one field. Before an adapter is loaded
  // this returns E_UNEXPECTED and leaves *out untouched.
  template <class T, class F>
  HRESULT Read(T* out, F pick) {
    if (!out) return E_POINTER;
    DvbSignal s;
    HRESULT hr = m_tuner->Signal(s);
    if (SUCCEEDED(hr)) *out = pick(s);
    return hr;
  }
  TunerFilter* m_tuner;
  LONG m_sampleTime = 100;
};

struct RfTag {};
struct DemodTag {};

// Keeps no tuning values of its own: setters edit the filter's pending set and getters read the
// committed one. After put_Frequency, get_Frequency still returns the old value until
// CommitChanges.
class RfNode : public StatisticsNode<RfTag>, public IBDA_FrequencyFilter {
 public:
  using StatisticsNode::StatisticsNode;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IBDA_FrequencyFilter)) return GetInterface(static_cast<IBDA_FrequencyFilter*>(this), ppv);
    if (riid == __uuidof(IBDA_SignalStatistics)) return GetInterface(static_cast<IBDA_SignalStatistics*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP put_Autotune(ULONG v) override {
    return Set([v](TuningValues& t) { t.autotune = v; });
  }
  STDMETHODIMP get_Autotune(ULONG* v) override { return Get(v, &TuningValues::autotune); }
  STDMETHODIMP put_Frequency(ULONG v) override {
    return Set([v](TuningValues& t) { t.frequency = v; });
  }
  STDMETHODIMP get_Frequency(ULONG* v) override { return Get(v, &TuningValues::frequency); }
  STDMETHODIMP put_Polarity(Polarisation v) override {
    return Set([v](TuningValues& t) { t.polarity = v; });
  }
  STDMETHODIMP get_Polarity(Polarisation* v) override { return Get(v, &TuningValues::polarity); }
  STDMETHODIMP put_Range(ULONG v) override {
    return Set([v](TuningValues& t) { t.range = v; });
  }
  STDMETHODIMP get_Range(ULONG* v) override { return Get(v, &TuningValues::range); }
  STDMETHODIMP put_Bandwidth(ULONG v) override {
    return Set([v](TuningValues& t) { t.bandwidth = v; });
  }
  STDMETHODIMP get_Bandwidth(ULONG* v) override { return Get(v, &TuningValues::bandwidth); }
  STDMETHODIMP put_FrequencyMultiplier(ULONG v) override {
    // A multiplier of 0 would turn every frequency into 0 kHz at the next commit.
    if (v == 0) return E_INVALIDARG;
    return Set([v](TuningValues& t) { t.multiplier = v; });
  }
  STDMETHODIMP get_FrequencyMultiplier(ULONG* v) override { return Get(v, &TuningValues::multiplier); }

 private:
  // Always succeeds, because it only records the value; whether the adapter can tune to it shows
  // in the result of CommitChanges.
  template <class F>
  HRESULT Set(F f) {
    m_tuner->Change(f);
    return S_OK;
  }
  template <class T>
  HRESULT Get(T* out, T TuningValues::*field) {
    if (!out) return E_POINTER;
    *out = m_tuner->Committed().*field;
    return S_OK;
  }
};

// Only the symbol rate can be set here, with the same pending and committed rule as in RfNode. The
// getters and setters for modulation, error correction and inversion answer E_NOTIMPL.
class DemodNode : public StatisticsNode<DemodTag>, public IBDA_DigitalDemodulator, public IBDA_AutoDemodulate {
 public:
  using StatisticsNode::StatisticsNode;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IBDA_DigitalDemodulator))
      return GetInterface(static_cast<IBDA_DigitalDemodulator*>(this), ppv);
    if (riid == __uuidof(IBDA_AutoDemodulate)) return GetInterface(static_cast<IBDA_AutoDemodulate*>(this), ppv);
    if (riid == __uuidof(IBDA_SignalStatistics)) return GetInterface(static_cast<IBDA_SignalStatistics*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP put_SymbolRate(ULONG* v) override {
    if (!v) return E_POINTER;
    // The interface passes the rate by pointer, so it is read once here and the change applied
    // under the lock does not touch the caller's memory.
    const ULONG rate = *v;
    m_tuner->Change([rate](TuningValues& t) { t.symbolRate = rate; });
    return S_OK;
  }
  STDMETHODIMP get_SymbolRate(ULONG* v) override {
    if (!v) return E_POINTER;
    *v = m_tuner->Committed().symbolRate;
    return S_OK;
  }
  // The adapter finds the modulation and error correction itself.
  STDMETHODIMP put_AutoDemodulate() override { return S_OK; }
  STDMETHODIMP put_ModulationType(ModulationType*) override { return E_NOTIMPL; }
  STDMETHODIMP get_ModulationType(ModulationType*) override { return E_NOTIMPL; }
  STDMETHODIMP put_InnerFECMethod(FECMethod*) override { return E_NOTIMPL; }
  STDMETHODIMP get_InnerFECMethod(FECMethod*) override { return E_NOTIMPL; }
  STDMETHODIMP put_InnerFECRate(BinaryConvolutionCodeRate*) override { return E_NOTIMPL; }
  STDMETHODIMP get_InnerFECRate(BinaryConvolutionCodeRate*) override { return E_NOTIMPL; }
  STDMETHODIMP put_OuterFECMethod(FECMethod*) override { return E_NOTIMPL; }
  STDMETHODIMP get_OuterFECMethod(FECMethod*) override { return E_NOTIMPL; }
  STDMETHODIMP put_OuterFECRate(BinaryConvolutionCodeRate*) override { return E_NOTIMPL; }
  STDMETHODIMP get_OuterFECRate(BinaryConvolutionCodeRate*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SpectralInversion(SpectralInversion*) override { return E_NOTIMPL; }
  STDMETHODIMP get_SpectralInversion(SpectralInversion*) override { return E_NOTIMPL; }
};

// Makes a new node on every call. Since tuning values live in the filter, several nodes of one
// type work on the same pending set; only the sample time belongs to the single node.
STDMETHODIMP TunerFilter::GetControlNode(ULONG input, ULONG output, ULONG type, IUnknown** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  if (input != 0 || output != 1) return E_INVALIDARG;
  CUnknown* made = nullptr;
  if (type == 0)
    made = new RfNode(this);
  else if (type == 1)
    made = new DemodNode(this);
  else
    return E_INVALIDARG;
  // A new CUnknown starts with a count of zero, so this query adds its first reference, which the
  // caller owns.
  return made->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(node));
}

// ------------------------------------------------------------ capture

// The receiver of a tuner whose transport stream goes through a capture
// filter: it hands the stream on unchanged.
class CaptureFilter : public CTransInPlaceFilter, public IPersistPropertyBag {
 public:
  // The final false tells the base class that the data is not modified, so it need not insist on
  // writable buffers of its own.
  CaptureFilter(LPUNKNOWN outer, HRESULT* phr)
      : CTransInPlaceFilter(L"BDA capture", outer, CLSID_QmvBdaCapture, phr, false) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IPersistPropertyBag)) return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT CheckInputType(const CMediaType* mt) override { return IsTransportType(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  // S_OK makes the base class deliver the sample; S_FALSE would drop it.
  HRESULT Transform(IMediaSample*) override { return S_OK; }
  // GetClassID is inherited both from the filter base and from IPersistPropertyBag; this one
  // override answers for both.
  STDMETHODIMP GetClassID(CLSID* clsid) override { return CTransInPlaceFilter::GetClassID(clsid); }
  STDMETHODIMP InitNew() override { return S_OK; }
  // The property bag is ignored: the filter works on whatever its input pin receives and opens no
  // adapter.
  STDMETHODIMP Load(IPropertyBag*, IErrorLog*) override { return S_OK; }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }
};

// *phr has to hold a success code on entry, as CreateBdaObject ensures, because a failure found
// after construction is taken as the constructor's own. The object is then deleted directly, since
// nobody holds a reference yet.
template <class T>
CUnknown* Make(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new T(outer, phr);
  if (FAILED(*phr)) {
    delete filter;
    return nullptr;
  }
  return filter;
}

}  // namespace

CUnknown* CreateNetworkProvider(LPUNKNOWN outer, HRESULT* phr) { return Make<NetworkProvider>(outer, phr); }
CUnknown* CreateBdaTuner(LPUNKNOWN outer, HRESULT* phr) { return Make<TunerFilter>(outer, phr); }
CUnknown* CreateBdaCapture(LPUNKNOWN outer, HRESULT* phr) { return Make<CaptureFilter>(outer, phr); }

}  // namespace qmv::platform::bda
