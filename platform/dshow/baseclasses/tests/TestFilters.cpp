/*
 * Provides predictable audio and records what becomes of it, so that tests can check samples,
 * times and events by number. The tone stream's worker fills and stamps numbered samples, the gain
 * filter changes them in place, the invert filter writes them negated into a second buffer, and
 * the renderer keeps copies of what reaches it. The event graph collects notifications in the same
 * way. Both recorders are written by streaming threads and read by the test, so each guards its
 * records with a mutex and hands out copies. The stream's position has no lock: it is set on the
 * worker, or while the worker is stopped.
 */
#include "TestFilters.h"

#include <chrono>
#include <cstring>

namespace dshowtest {

CMediaType PcmType(DWORD rate) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 1;
  wfx.nSamplesPerSec = rate;
  wfx.wBitsPerSample = 16;
  // One channel of 16 bits makes 2 bytes a frame, so a rate of 10000 gives 20000 bytes a second.
  wfx.nBlockAlign = 2;
  wfx.nAvgBytesPerSec = rate * 2;
  CMediaType mt;
  AM_MEDIA_TYPE raw{};
  // This allocates a format block inside raw. The assignment copies that block, so raw's own must
  // still be freed.
  CreateAudioMediaType(&wfx, &raw, TRUE);
  mt = raw;
  FreeMediaType(raw);
  return mt;
}

// ------------------------------------------------------------ EventGraph

STDMETHODIMP EventGraph::QueryInterface(REFIID riid, void** ppv) {
  // Both bases carry an IUnknown; the IFilterGraph one is always given, so that comparing
  // identities works.
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IFilterGraph)) {
    *ppv = static_cast<IFilterGraph*>(this);
  } else if (riid == __uuidof(IMediaEventSink)) {
    *ppv = static_cast<IMediaEventSink*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP EventGraph::Notify(LONG code, LONG_PTR p1, LONG_PTR p2) {
  // Notified under the lock: a test that saw the event may end and destroy
  // this stand-in as soon as it has the lock.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_events.push_back({code, p1, p2});
  m_cv.notify_all();
  return S_OK;
}

bool EventGraph::WaitFor(LONG code, int n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate counts the whole record each time, so events that arrived before the call count
  // too and a spurious wake-up does no harm.
  return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    int seen = 0;
    for (const auto& e : m_events) seen += e.code == code;
    return seen >= n;
  });
}

std::vector<EventGraph::Event> EventGraph::Events() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

int EventGraph::Count(LONG code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  int seen = 0;
  for (const auto& e : m_events) seen += e.code == code;
  return seen;
}

// ------------------------------------------------------------ tone source

ToneSource::ToneSource(int count, int samplesPer, DWORD rate) : CSource(L"Tone", nullptr, CLSID_TestTone) {
  HRESULT hr = S_OK;
  // The stream adds itself to the source as a pin and is deleted with it, so m_stream is a
  // borrowed pointer.
  m_stream = new ToneStream(&hr, this, count, samplesPer, rate);
}

ToneStream::ToneStream(HRESULT* phr, ToneSource* parent, int count, int samplesPer, DWORD rate)
    : CSourceStream(L"Tone stream", phr, parent, L"Out"), m_count(count), m_samplesPer(samplesPer), m_rate(rate) {}

HRESULT ToneStream::GetMediaType(CMediaType* pmt) { return pmt->Set(PcmType(m_rate)); }

// Raises the proposal to at least 4 buffers, each large enough for one sample: 100 frames need 200
// bytes.
HRESULT ToneStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  ALLOCATOR_PROPERTIES request = *pProps;
  if (request.cBuffers < 4) request.cBuffers = 4;
  if (request.cbBuffer < m_samplesPer * 2) request.cbBuffer = m_samplesPer * 2;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  m_decided = actual;
  // The allocator may grant less than was asked. FillBuffer writes a full sample without checking
  // the room, so a smaller buffer has to be refused here.
  return actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL;
}

// Runs on the worker before its first FillBuffer, so a seek made while no thread existed takes
// effect here.
HRESULT ToneStream::OnThreadCreate() {
  m_next = m_restartAt;
  ++m_created;
  return S_OK;
}

HRESULT ToneStream::FillBuffer(IMediaSample* pSample) {
  // S_FALSE tells the base class that the stream is over, and it then sends the end of stream
  // downstream.
  if (m_next >= m_count) return S_FALSE;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  auto* values = reinterpret_cast<SHORT*>(data);
  // The value depends on the position in the whole tone, not in the segment: frame 3 of sample 12,
  // at 100 frames a sample, holds 1203 % 1000 = 203. A test can thus tell where a sample came
  // from.
  for (int i = 0; i < m_samplesPer; ++i) values[i] = static_cast<SHORT>((m_next * m_samplesPer + i) % 1000);
  pSample->SetActualDataLength(m_samplesPer * 2);
  // Times count from the start of the current segment.
  int inSegment = m_next - m_restartAt;
  // Both times are computed from the index, so each stop equals the next start and no rounding
  // adds up. After a restart at 130, sample 131 at 100 frames and rate 10000 runs from 100,000 to
  // 200,000, which is 10 to 20 ms.
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(inSegment) * m_samplesPer * UNITS / m_rate;
  REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(inSegment + 1) * m_samplesPer * UNITS / m_rate;
  pSample->SetTime(&start, &stop);
  pSample->SetSyncPoint(TRUE);
  ++m_next;
  return S_OK;
}

// The message is recorded and reported as handled; the production rate does not change.
STDMETHODIMP ToneStream::Notify(IBaseFilter*, Quality q) {
  m_quality.push_back(q);
  return S_OK;
}

// ------------------------------------------------------------ gain

GainFilter::GainFilter(int gain) : CTransInPlaceFilter(L"Gain", nullptr, CLSID_TestGain, nullptr), m_gain(gain) {}

HRESULT GainFilter::CheckInputType(const CMediaType* mt) {
  return IsEqualGUID(*mt->Type(), MEDIATYPE_Audio) && IsEqualGUID(*mt->Subtype(), MEDIASUBTYPE_PCM) ? S_OK
                                                                                                       : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GainFilter::Transform(IMediaSample* pSample) {
  // S_FALSE makes the base class drop the sample without treating it as an error.
  if (m_dropAll) return S_FALSE;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  auto* values = reinterpret_cast<SHORT*>(data);
  LONG n = pSample->GetActualDataLength() / 2;
  // The product is formed as int and then cut to 16 bits, so it wraps instead of clamping: 20000
  // doubled is stored as -25536.
  for (LONG i = 0; i < n; ++i) values[i] = static_cast<SHORT>(values[i] * m_gain);
  return S_OK;
}

// ------------------------------------------------------------ invert

InvertFilter::InvertFilter() : CTransformFilter(L"Invert", nullptr, CLSID_TestInvert) {}

HRESULT InvertFilter::CheckInputType(const CMediaType* mt) {
  return IsEqualGUID(*mt->Subtype(), MEDIASUBTYPE_PCM) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Negating keeps the format, so the output type must equal the input type.
HRESULT InvertFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT InvertFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  ALLOCATOR_PROPERTIES request = *pProps;
  request.cBuffers = request.cBuffers < 2 ? 2 : request.cBuffers;
  // The size is a fixed minimum, room for 2048 values, and does not follow the input's buffers;
  // Transform therefore checks each sample.
  request.cbBuffer = request.cbBuffer < 4096 ? 4096 : request.cbBuffer;
  ALLOCATOR_PROPERTIES actual{};
  return pAlloc->SetProperties(&request, &actual);
}

HRESULT InvertFilter::GetMediaType(int pos, CMediaType* pmt) {
  if (pos < 0) return E_INVALIDARG;
  if (pos > 0) return VFW_S_NO_MORE_ITEMS;
  // The one type offered is the input's current type, so the input must be connected first.
  return pmt->Set(m_pInput->CurrentMediaType());
}

HRESULT InvertFilter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  in->GetPointer(&src);
  out->GetPointer(&dst);
  LONG bytes = in->GetActualDataLength();
  // Checked before writing, because the two buffers come from allocators that may differ in size.
  if (bytes > out->GetSize()) return E_FAIL;
  for (LONG i = 0; i < bytes / 2; ++i) reinterpret_cast<SHORT*>(dst)[i] = static_cast<SHORT>(-reinterpret_cast<SHORT*>(src)[i]);
  out->SetActualDataLength(bytes);
  return S_OK;
}

HRESULT InvertFilter::AlterQuality(Quality q) {
  // S_FALSE lets the base class pass the quality message upstream; S_OK ends it here.
  if (!m_handleQuality) return S_FALSE;
  m_quality.push_back(q);
  return S_OK;
}

// ------------------------------------------------------------ renderer

RecordingRenderer::RecordingRenderer() : CBaseRenderer(CLSID_TestRenderer, L"Recorder", nullptr, nullptr) {}

HRESULT RecordingRenderer::CheckMediaType(const CMediaType* pmt) {
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio)) return E_FAIL;
  // The length is tested before the block is read as WAVEFORMATEX. A shorter block is accepted
  // with no rate check, even when m_acceptRate is set.
  if (m_acceptRate && pmt->FormatLength() >= sizeof(WAVEFORMATEX) &&
      reinterpret_cast<WAVEFORMATEX*>(pmt->Format())->nSamplesPerSec != m_acceptRate) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT RecordingRenderer::DoRenderSample(IMediaSample* pSample) {
  Rendered r{};
  pSample->GetTime(&r.start, &r.stop);
  CRefTime now;
  // StreamTime fails without a clock, and -1 marks that.
  r.streamTimeAtRender = SUCCEEDED(StreamTime(now)) ? now.m_time : -1;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  LONG n = pSample->GetActualDataLength() / 2;
  // The values are copied because the buffer returns to its allocator and will be reused. The
  // mutex is taken only afterwards, so a polling test does not wait for the copy.
  r.data.assign(reinterpret_cast<SHORT*>(data), reinterpret_cast<SHORT*>(data) + n);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_renders.push_back(std::move(r));
  return S_OK;
}

// The base class calls this when a sample arrives while paused, so the count shows how often a
// pause was completed by data.
void RecordingRenderer::OnReceiveFirstSample(IMediaSample*) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_firstSamples;
}

std::vector<RecordingRenderer::Rendered> RecordingRenderer::Renders() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_renders;
}

// Gives the count without copying the recorded data, which suits a test that polls.
size_t RecordingRenderer::RenderCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_renders.size();
}

int RecordingRenderer::FirstSamples() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_firstSamples;
}

}  // namespace dshowtest
