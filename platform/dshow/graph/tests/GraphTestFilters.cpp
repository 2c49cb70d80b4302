/*
 * Supplies small filters whose output can be checked by numbers: the source derives each value
 * from its frame index, two transforms alter the values, and a renderer records times, segment and
 * first value of what arrives. Data runs from the pin's worker through FillBuffer and any
 * transforms to DoRenderSample, whose list a test reads under a lock. A seek goes through
 * ChangeStart, which moves the shared frame position while the worker is stopped;
 * OnThreadStartPlay then sets the base for the new time stamps. BitsOf decides type checks, so
 * 8-bit data must be widened before the gain or renderer accepts it.
 */
#include "GraphTestFilters.h"

#include <chrono>
#include <cstring>

#include "platform/com/comclasses.h"

namespace graphtest {

// The block size drives the byte rate: 16 bits give 2 bytes a frame and 2000 bytes a second.
// CMediaType takes its own copy of the format block, so the raw one is freed here.
CMediaType PcmType(WORD bits) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 1;
  wfx.nSamplesPerSec = kRate;
  wfx.wBitsPerSample = bits;
  wfx.nBlockAlign = static_cast<WORD>(bits / 8);
  wfx.nAvgBytesPerSec = kRate * wfx.nBlockAlign;
  AM_MEDIA_TYPE raw{};
  CreateAudioMediaType(&wfx, &raw, TRUE);
  CMediaType mt(raw);
  FreeMediaType(raw);
  return mt;
}

static WORD BitsOf(const CMediaType* mt) {
  // Zero stands for anything but PCM audio with a full WAVEFORMATEX; callers compare with 8 or 16,
  // so it means refusal. The length is tested before the cast, since a shorter block would be read
  // past its end.
  if (*mt->Type() != MEDIATYPE_Audio || *mt->Subtype() != MEDIASUBTYPE_PCM || mt->FormatLength() < sizeof(WAVEFORMATEX))
    return 0;
  return reinterpret_cast<const WAVEFORMATEX*>(mt->Format())->wBitsPerSample;
}

// ------------------------------------------------------------ tone

TonePin::TonePin(HRESULT* phr, ToneSource* parent, LONGLONG frames, int framesPerSample, WORD bits)
    : CSourceStream(L"Tone pin", phr, parent, L"Out"),
      CSourceSeeking(L"Tone seeking", AsUnknown(static_cast<CSourceStream*>(this)), phr, &m_seekLock),
      m_frames(frames),
      m_framesPerSample(framesPerSample),
      m_bits(bits) {
  // Must follow the seeking base's constructor, which sets a stop and duration of its own. 400
  // frames become 4,000,000 units, or 0.4 s.
  SetFrames(frames);
}

STDMETHODIMP TonePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT TonePin::GetMediaType(CMediaType* pmt) { return pmt->Set(PcmType(m_bits)); }

HRESULT TonePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  ALLOCATOR_PROPERTIES request = *pProps;
  request.cBuffers = std::max<LONG>(request.cBuffers, 4);
  // One full sample must fit, for example 50 * 16 / 8 = 100 bytes. FillBuffer writes without
  // asking the buffer's size, so a smaller grant is an error.
  request.cbBuffer = std::max<LONG>(request.cbBuffer, m_framesPerSample * m_bits / 8);
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(&request, &actual);
  return FAILED(hr) ? hr : (actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL);
}

HRESULT TonePin::OnThreadCreate() {
  CAutoLock lock(&m_seekLock);
  m_next = FrameAt(m_rtStart);
  return S_OK;
}

HRESULT TonePin::OnThreadStartPlay() {
  REFERENCE_TIME start, stop;
  {
    CAutoLock lock(&m_seekLock);
    // FillBuffer counts its time stamps from m_segmentStart. Both positions are copied under the
    // lock, which is dropped before the call downstream.
    start = m_segmentStart = m_rtStart;
    stop = m_rtStop;
  }
  return DeliverNewSegment(start, stop, 1.0);
}

void TonePin::Hold(bool hold) {
  {
    std::lock_guard<std::mutex> lock(m_holdLock);
    m_hold = hold;
  }
  m_holdChanged.notify_all();
}

// The wait wakes every 10 ms because a command to the worker does not signal m_holdChanged.
HRESULT TonePin::FillBuffer(IMediaSample* pSample) {
  {
    // A held stream still answers the worker's commands (Stop, Run).
    std::unique_lock<std::mutex> lock(m_holdLock);
    while (m_hold && !CheckRequest(nullptr)) m_holdChanged.wait_for(lock, std::chrono::milliseconds(10));
  }
  CAutoLock lock(&m_seekLock);
  LONGLONG end = std::min(m_frames, FrameAt(m_rtStop));
  // S_FALSE makes the base class end the stream. The last sample may be short: 120 frames in
  // samples of 50 go out as 50, 50 and 20.
  if (m_next >= end) return S_FALSE;
  LONGLONG count = std::min<LONGLONG>(m_framesPerSample, end - m_next);
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  for (LONGLONG i = 0; i < count; ++i) {
    int value = ToneValue(m_next + i, m_bits);
    if (m_bits == 8)
      data[i] = static_cast<BYTE>(value);
    else
      reinterpret_cast<SHORT*>(data)[i] = static_cast<SHORT>(value);
  }
  pSample->SetActualDataLength(static_cast<LONG>(count * m_bits / 8));
  // After a seek to 0.1 s, m_next is 100 and the segment starts at 1,000,000, so a first sample of
  // 50 frames runs from 0 to 500,000.
  REFERENCE_TIME start = m_next * UNITS / kRate - m_segmentStart;
  REFERENCE_TIME stop = (m_next + count) * UNITS / kRate - m_segmentStart;
  pSample->SetTime(&start, &stop);
  pSample->SetSyncPoint(TRUE);
  m_next += count;
  return S_OK;
}

// A seek flushes what is on its way, restarts the worker at the new frame and
// opens a new segment there.
HRESULT TonePin::ChangeStart() {
  // Without a worker nothing is on its way, and OnThreadCreate will pick up m_rtStart later.
  if (ThreadExists()) {
    // Flushing first frees a worker blocked downstream, which could otherwise keep Stop waiting.
    // The flush must end before Run, or the new samples would be refused.
    DeliverBeginFlush();
    Stop();
    {
      CAutoLock lock(&m_seekLock);
      m_next = FrameAt(m_rtStart);
    }
    DeliverEndFlush();
    Run();
  }
  return S_OK;
}

ToneSource::ToneSource(LONGLONG frames, int framesPerSample, WORD bits, bool fileSource)
    : CSource(L"Tone", nullptr, fileSource ? CLSID_GraphToneFile : CLSID_GraphTone), m_fileSource(fileSource) {
  HRESULT hr = S_OK;
  // The pin adds itself to the source in its base constructor, and the source's base class deletes
  // it.
  m_pin = new TonePin(&hr, this, frames, framesPerSample, bits);
}

STDMETHODIMP ToneSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (m_fileSource && riid == __uuidof(IFileSourceFilter))
    return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP ToneSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  CheckPointer(pszFileName, E_POINTER);
  m_loaded = pszFileName;
  if (pmt) m_loadedType = *pmt;
  return S_OK;
}

STDMETHODIMP ToneSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  CheckPointer(ppszFileName, E_POINTER);
  // The caller owns both results: the format block copied here and the name allocated below.
  if (pmt) CopyMediaType(pmt, &m_loadedType);
  return AMGetWideString(m_loaded.c_str(), ppszFileName);
}

// ------------------------------------------------------------ gain

GainFilter::GainFilter(int gain) : CTransInPlaceFilter(L"Gain", nullptr, CLSID_GraphGain, nullptr), m_gain(gain) {}

HRESULT GainFilter::CheckInputType(const CMediaType* mt) { return BitsOf(mt) == 16 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }

HRESULT GainFilter::Transform(IMediaSample* pSample) {
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  auto* values = reinterpret_cast<SHORT*>(data);
  for (LONG i = 0; i < pSample->GetActualDataLength() / 2; ++i) values[i] = static_cast<SHORT>(values[i] * m_gain);
  return S_OK;
}

// ------------------------------------------------------------ widen

WidenFilter::WidenFilter(LPUNKNOWN outer) : CTransformFilter(L"Widen", outer, CLSID_GraphWiden) {}

HRESULT WidenFilter::CheckInputType(const CMediaType* mt) { return BitsOf(mt) == 8 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }

HRESULT WidenFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return BitsOf(in) == 8 && BitsOf(out) == 16 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT WidenFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  ALLOCATOR_PROPERTIES request = *pProps;
  request.cBuffers = std::max<LONG>(request.cBuffers, 2);
  request.cbBuffer = std::max<LONG>(request.cbBuffer, 4096);
  ALLOCATOR_PROPERTIES actual{};
  return pAlloc->SetProperties(&request, &actual);
}

HRESULT WidenFilter::GetMediaType(int pos, CMediaType* pmt) {
  if (pos < 0) return E_INVALIDARG;
  if (pos > 0) return VFW_S_NO_MORE_ITEMS;
  return pmt->Set(PcmType(16));
}

HRESULT WidenFilter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  in->GetPointer(&src);
  out->GetPointer(&dst);
  LONG n = in->GetActualDataLength();
  // Each input byte becomes two, so 50 bytes need 100. The check comes before the first write.
  if (n * 2 > out->GetSize()) return E_FAIL;
  for (LONG i = 0; i < n; ++i) reinterpret_cast<SHORT*>(dst)[i] = static_cast<SHORT>(src[i] * 256);
  out->SetActualDataLength(n * 2);
  return S_OK;
}

// ------------------------------------------------------------ renderer

RecordingRenderer::RecordingRenderer(bool offerClock, bool audio)
    : CBaseRenderer(CLSID_GraphRecorder, L"Recorder", nullptr, nullptr), m_audio(audio) {
  if (offerClock) {
    HRESULT hr = S_OK;
    // The renderer is the clock's owner, so references to the clock count on the renderer. That is
    // why the destructor deletes it instead of releasing it.
    m_clock = new CSystemClock(L"Renderer clock", GetOwner(), &hr);
  }
}

RecordingRenderer::~RecordingRenderer() { delete m_clock; }

STDMETHODIMP RecordingRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The non-delegating call is needed: the clock's plain QueryInterface would come back to this
  // method through its owner.
  if (m_clock && riid == __uuidof(IReferenceClock)) return m_clock->NonDelegatingQueryInterface(riid, ppv);
  if (m_audio && riid == __uuidof(IBasicAudio)) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT RecordingRenderer::CheckMediaType(const CMediaType* pmt) {
  if (m_onCheck) m_onCheck();
  return BitsOf(pmt) == 16 ? S_OK : E_FAIL;
}

HRESULT RecordingRenderer::DoRenderSample(IMediaSample* pSample) {
  Rendered r{};
  pSample->GetTime(&r.start, &r.stop);
  r.segment = m_pInputPin->CurrentStartTime();
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  // A tone value is not negative, so -1 marks a sample too short to hold one.
  r.first = pSample->GetActualDataLength() >= 2 ? reinterpret_cast<SHORT*>(data)[0] : -1;
  std::lock_guard<std::mutex> lock(m_lock);
  m_renders.push_back(r);
  return S_OK;
}

HRESULT RecordingRenderer::BeginFlush() {
  ++m_flushes;
  return CBaseRenderer::BeginFlush();
}

std::vector<RecordingRenderer::Rendered> RecordingRenderer::Renders() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_renders;
}

void RecordingRenderer::Forget() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_renders.clear();
}

// ------------------------------------------------------------ classes

template <class T, class... Args>
static qmv::platform::ComObjectCreator Creator(Args... args) {
  // The arguments are captured by value, so each call builds a new object from the same ones. The
  // reference held around the query destroys the object again if the interface is refused.
  return [=](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new T(args...);
    object->NonDelegatingAddRef();
    HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
  };
}

void RegisterTestClasses() {
  qmv::platform::RegisterBuiltinClass(CLSID_GraphWiden, Creator<WidenFilter>(nullptr));
  qmv::platform::RegisterBuiltinClass(CLSID_GraphGain, Creator<GainFilter>(2));
  qmv::platform::RegisterBuiltinClass(CLSID_GraphToneFile, Creator<ToneSource>(400LL, 50, WORD{16}, true));
}

}  // namespace graphtest

