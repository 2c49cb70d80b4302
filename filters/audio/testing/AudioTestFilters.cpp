/*
 * Supplies both ends of a test graph: a source that plays a prepared list of samples and a
 * renderer that records what reaches it, with helpers that build formats and find and connect
 * pins. The source's worker takes the samples in order, then goes on with a constant signal or
 * ends the stream. Rate and position calls are logged for the test to read. The renderer's records
 * are shared between the streaming and test threads under its lock, and each new one wakes the
 * waiting test. Either end can be held by an event, which has to be set before a thread waiting on
 * it can be stopped.
 */
#include "filters/audio/testing/AudioTestFilters.h"

#include <chrono>
#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"

namespace qmv::audiotest {
namespace {

// {AEFA5024-215A-4FC7-97A4-1043C86FD0B8}
constexpr CLSID kRecorderClsid = {0xAEFA5024, 0x215A, 0x4FC7, {0x97, 0xA4, 0x10, 0x43, 0xC8, 0x6F, 0xD0, 0xB8}};
// {6E7C1A45-3F1B-4C1E-9B6E-2B41F0A7C3D1}: the scripted source's own class.
constexpr CLSID kSourceClsid = {0x6E7C1A45, 0x3F1B, 0x4C1E, {0x9B, 0x6E, 0x2B, 0x41, 0xF0, 0xA7, 0xC3, 0xD1}};

}  // namespace

// A mask that is not zero turns the format into the extensible form: the tag then moves into
// SubFormat, and the mask is stored with it. Six channels of 24 bits at 48000 Hz give a block size
// of 6 * 24 / 8 = 18 and 864000 bytes per second.
WAVEFORMATEXTENSIBLE WaveFormat(WORD tag, WORD channels, DWORD rate, WORD bits, DWORD mask) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = mask ? WAVE_FORMAT_EXTENSIBLE : tag;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = bits;
  f.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  if (mask) {
    // The number of bytes that WAVEFORMATEXTENSIBLE adds after the plain WAVEFORMATEX.
    f.Format.cbSize = 22;
    f.Samples.wValidBitsPerSample = bits;
    f.dwChannelMask = mask;
    f.SubFormat = tag == WAVE_FORMAT_IEEE_FLOAT ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  }
  return f;
}

// A size of 0 means the full size for the format's tag. Another value is passed on as it is, which
// lets a test hand over a block that is shorter than its tag requires.
CMediaType AudioType(const WAVEFORMATEXTENSIBLE& format, ULONG size) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  // Float can be stated by the plain tag or by the extensible SubFormat. Everything else is
  // labelled PCM, so a caller with a compressed format must set the subtype afterwards.
  const bool isFloat =
      format.Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
      (format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  mt.SetSubtype(isFloat ? &MEDIASUBTYPE_IEEE_FLOAT : &MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  if (!size)
    size = format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
  mt.SetFormat(reinterpret_cast<BYTE*>(const_cast<WAVEFORMATEXTENSIBLE*>(&format)), size);
  mt.SetSampleSize(format.Format.nBlockAlign);
  return mt;
}

// Every channel of every frame gets the same value; 480 frames of two channels make 1920 bytes.
std::vector<BYTE> ConstantS16(int frames, int channels, int16_t value) {
  std::vector<BYTE> bytes(static_cast<size_t>(frames) * channels * 2);
  for (size_t i = 0; i < bytes.size(); i += 2) std::memcpy(&bytes[i], &value, 2);
  return bytes;
}

// ------------------------------------------------------------ stream

ScriptedStream::ScriptedStream(ScriptedSource* source, HRESULT* phr, LPCWSTR name, const CMediaType& mt)
    : CSourceStream(L"Scripted stream", phr, source, name), type(mt) {}

// Adds seeking on the output pin, which is where a downstream filter asks for it.
STDMETHODIMP ScriptedStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT ScriptedStream::GetMediaType(CMediaType* pMediaType) {
  *pMediaType = type;
  return S_OK;
}

// Only the exact type the stream was created with is accepted, so the connection cannot settle on
// a different one.
HRESULT ScriptedStream::CheckMediaType(const CMediaType* pMediaType) { return *pMediaType == type ? S_OK : S_FALSE; }

HRESULT ScriptedStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  // The floor of 38400 bytes leaves room for the endless part, which is not in the list. Longer
  // scripted samples raise it, so that FillBuffer can copy each one whole.
  LONG largest = 4800 * 8;
  for (const ScriptedSample& s : samples) largest = std::max(largest, static_cast<LONG>(s.data.size()));
  pRequest->cbBuffer = std::max(pRequest->cbBuffer, largest);
  pRequest->cBuffers = std::max<LONG>(pRequest->cBuffers, 4);
  ALLOCATOR_PROPERTIES actual{};
  return pAlloc->SetProperties(pRequest, &actual);
}

// Runs on the worker when playing begins. A plain start goes back to the first sample, while a
// start made by SetPositions keeps the place set there. The flag serves for one start only.
HRESULT ScriptedStream::OnThreadStartPlay() {
  if (!m_restarted) {
    m_next = 0;
    m_endlessTime = 0;
  }
  m_restarted = false;
  return S_OK;
}

HRESULT ScriptedStream::FillBuffer(IMediaSample* pSample) {
  // Waited on for every buffer, so a closed gate also holds back the end of the stream.
  if (gate) WaitForSingleObject(gate, INFINITE);
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  if (m_next < samples.size()) {
    const ScriptedSample& s = samples[m_next++];
    // An empty sample is still delivered, with a length of 0, so a test can see how filters treat
    // it.
    if (!s.data.empty()) std::memcpy(data, s.data.data(), std::min<size_t>(s.data.size(), pSample->GetSize()));
    pSample->SetActualDataLength(static_cast<long>(s.data.size()));
    REFERENCE_TIME start = s.start, stop = s.stop;
    // Null pointers clear the times, which matters because the allocator reuses its samples.
    pSample->SetTime(s.timed ? &start : nullptr, s.timed ? &stop : nullptr);
    pSample->SetDiscontinuity(s.discontinuity);
    pSample->SetSyncPoint(TRUE);
    // Attaches the type to the sample, the way a format change in mid-stream is announced.
    if (s.withType) pSample->SetMediaType(&type);
    // Counts scripted samples only; the endless part does not add to it.
    ++filled;
    return S_OK;
  }
  // S_FALSE tells the base class that the stream has ended.
  if (!endless) return S_FALSE;
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  // A hundredth of a second: 480 frames at 48000 Hz. The data is written as 16-bit samples, so an
  // endless stream needs a 16-bit type.
  const int frames = static_cast<int>(wave->nSamplesPerSec / 100);
  const std::vector<BYTE> bytes = ConstantS16(frames, wave->nChannels, endlessValue);
  std::memcpy(data, bytes.data(), bytes.size());
  pSample->SetActualDataLength(static_cast<long>(bytes.size()));
  REFERENCE_TIME start = m_endlessTime - (positions.empty() ? 0 : positions.back());
  REFERENCE_TIME stop = start + 100000;
  m_endlessTime = stop;
  pSample->SetTime(&start, &stop);
  pSample->SetSyncPoint(TRUE);
  return S_OK;
}

STDMETHODIMP ScriptedStream::GetCapabilities(DWORD* p) {
  CheckPointer(p, E_POINTER);
  *p = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos;
  return S_OK;
}
STDMETHODIMP ScriptedStream::CheckCapabilities(DWORD*) { return E_NOTIMPL; }
// Media time in units of 100 ns is the only format supported, and the other time format methods
// rely on this answer.
STDMETHODIMP ScriptedStream::IsFormatSupported(const GUID* f) {
  return f && *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
STDMETHODIMP ScriptedStream::QueryPreferredFormat(GUID* f) {
  CheckPointer(f, E_POINTER);
  *f = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
STDMETHODIMP ScriptedStream::GetTimeFormat(GUID* f) { return QueryPreferredFormat(f); }
STDMETHODIMP ScriptedStream::IsUsingTimeFormat(const GUID* f) { return IsFormatSupported(f); }
STDMETHODIMP ScriptedStream::SetTimeFormat(const GUID* f) { return IsFormatSupported(f) == S_OK ? S_OK : E_INVALIDARG; }
// A fixed 60 s, whatever the list of samples adds up to.
STDMETHODIMP ScriptedStream::GetDuration(LONGLONG* p) {
  CheckPointer(p, E_POINTER);
  *p = 600000000;
  return S_OK;
}
STDMETHODIMP ScriptedStream::GetStopPosition(LONGLONG* p) { return GetDuration(p); }
STDMETHODIMP ScriptedStream::GetCurrentPosition(LONGLONG* p) {
  CheckPointer(p, E_POINTER);
  *p = positions.empty() ? 0 : positions.back();
  return S_OK;
}
STDMETHODIMP ScriptedStream::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) { return E_NOTIMPL; }
// Uses the start position alone and ignores the stop. A call without a position, or with flags
// that ask for no positioning, succeeds and is not logged.
STDMETHODIMP ScriptedStream::SetPositions(LONGLONG* pCurrent, DWORD flags, LONGLONG*, DWORD) {
  if (!pCurrent || !(flags & AM_SEEKING_PositioningBitsMask)) return S_OK;
  // As a real source seeks: flush, stop the worker, start again from the
  // position with a new segment.
  const bool active = ThreadExists() && IsConnected() && !IsStopped();
  if (active) {
    // The flush comes first because the worker may be blocked in a delivery downstream, and Stop
    // would wait for it. It ends only after the worker has stopped, so no old sample can slip in
    // behind it.
    DeliverBeginFlush();
    Stop();
    DeliverEndFlush();
  }
  // Recorded once the worker is stopped: its samples' times read the list.
  positions.push_back(*pCurrent);
  m_endlessTime = *pCurrent;
  m_next = samples.size();  // a scripted stream goes on with its endless part
  if (active) {
    // Announced before the worker runs, so that the samples after the seek belong to the new
    // segment.
    DeliverNewSegment(*pCurrent, MAX_TIME, 1.0);
    // Must be set before Run, because OnThreadStartPlay reads it on the worker and would otherwise
    // go back to the first sample.
    m_restarted = true;
    Run();
  }
  return S_OK;
}
STDMETHODIMP ScriptedStream::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (pCurrent) GetCurrentPosition(pCurrent);
  if (pStop) GetDuration(pStop);
  return S_OK;
}
STDMETHODIMP ScriptedStream::GetAvailable(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
// The rate is logged and has no effect on the samples or their times.
STDMETHODIMP ScriptedStream::SetRate(double dRate) {
  rates.push_back(dRate);
  return S_OK;
}
STDMETHODIMP ScriptedStream::GetRate(double* p) {
  CheckPointer(p, E_POINTER);
  *p = rates.empty() ? 1.0 : rates.back();
  return S_OK;
}
STDMETHODIMP ScriptedStream::GetPreroll(LONGLONG* p) {
  CheckPointer(p, E_POINTER);
  *p = 0;
  return S_OK;
}

// ------------------------------------------------------------ source

ScriptedSource::ScriptedSource() : CSource(L"Scripted source", nullptr, kSourceClsid) {}

// The two optional interfaces appear only once a test has filled in the matching member. One class
// can thus act as a plain source, a file source or a splitter with selectable streams.
STDMETHODIMP ScriptedSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IFileSourceFilter) && !fileName.empty())
    return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (riid == __uuidof(IAMStreamSelect) && !selectable.empty())
    return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// The source owns the new stream; the pointer returned is for setting it up and must not be
// deleted.
ScriptedStream* ScriptedSource::AddStream(LPCWSTR name, const CMediaType& type) {
  HRESULT hr = S_OK;
  // The stream adds itself to the source.
  return new ScriptedStream(this, &hr, name, type);
}

STDMETHODIMP ScriptedSource::Load(LPCOLESTR name, const AM_MEDIA_TYPE*) {
  fileName = name ? name : L"";
  return S_OK;
}

STDMETHODIMP ScriptedSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  CheckPointer(ppszFileName, E_POINTER);
  // Zeroed because no type is known for the file.
  if (pmt) std::memset(pmt, 0, sizeof(*pmt));
  return AMGetWideString(fileName.c_str(), ppszFileName);
}

STDMETHODIMP ScriptedSource::Count(DWORD* pcStreams) {
  CheckPointer(pcStreams, E_POINTER);
  *pcStreams = static_cast<DWORD>(selectable.size());
  return S_OK;
}

// An index outside the list gives S_FALSE, and each output pointer may be null. The name and the
// type are allocated for the caller to free.
STDMETHODIMP ScriptedSource::Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                                  LPWSTR* ppszName, IUnknown** ppObject, IUnknown** ppUnk) {
  if (lIndex < 0 || lIndex >= static_cast<LONG>(selectable.size())) return S_FALSE;
  const Selectable& s = selectable[lIndex];
  if (ppmt) {
    CMediaType mt;
    mt.SetType(&s.major);
    *ppmt = CreateMediaType(&mt);
  }
  if (pdwFlags) *pdwFlags = lIndex == enabled ? AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE : 0;
  if (plcid) *plcid = s.lcid;
  // Audio entries form group 1, everything else group 2.
  if (pdwGroup) *pdwGroup = s.major == MEDIATYPE_Audio ? 1 : 2;
  if (ppszName) AMGetWideString(s.name.c_str(), ppszName);
  if (ppObject) *ppObject = nullptr;
  if (ppUnk) *ppUnk = nullptr;
  return S_OK;
}

// Logs the index as it came, without a range check, so a test can see exactly what a filter
// downstream asked for.
STDMETHODIMP ScriptedSource::Enable(LONG lIndex, DWORD) {
  enableCalls.push_back(lIndex);
  enabled = lIndex;
  return S_OK;
}

// ------------------------------------------------------------ renderer

RecordingRenderer::RecordingRenderer() : CBaseRenderer(kRecorderClsid, L"Recording renderer", nullptr, nullptr) {}

HRESULT RecordingRenderer::CheckMediaType(const CMediaType* pmt) {
  return pmt->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Takes the lock because a test may ask for the type from its own thread.
HRESULT RecordingRenderer::SetMediaType(const CMediaType* pmt) {
  std::lock_guard lock(m_lock);
  m_current = *pmt;
  return S_OK;
}

HRESULT RecordingRenderer::DoRenderSample(IMediaSample* sample) {
  // Waits before the lock is taken, so that Count and Records still answer while the renderer is
  // held.
  if (gate) WaitForSingleObject(gate, INFINITE);
  Record record;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // A copy, since the sample's buffer is used again once this call returns.
  record.data.assign(data, data + sample->GetActualDataLength());
  record.timed = SUCCEEDED(sample->GetTime(&record.start, &record.stop));
  record.discontinuity = sample->IsDiscontinuity() == S_OK;
  AM_MEDIA_TYPE* type = nullptr;
  std::lock_guard lock(m_lock);
  // A sample gives S_OK here only when it carries a type of its own. That type becomes the current
  // one and is also stored with the records that follow, until the next change.
  if (sample->GetMediaType(&type) == S_OK && type) {
    m_current = *type;
    record.typeChanged = true;
    DeleteMediaType(type);
  }
  record.type = m_current;
  m_records.push_back(std::move(record));
  m_changed.notify_all();
  return S_OK;
}

// Returns a copy, so the caller can go through it without the lock while more samples arrive.
std::vector<RecordingRenderer::Record> RecordingRenderer::Records() {
  std::lock_guard lock(m_lock);
  return m_records;
}

size_t RecordingRenderer::Count() {
  std::lock_guard lock(m_lock);
  return m_records.size();
}

// The condition is tested before the first wait, so a count already reached returns at once. False
// means that the time ran out.
bool RecordingRenderer::WaitForCount(size_t count, DWORD timeoutMs) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_records.size() >= count; });
}

// The position is kept between wake-ups, so each record is tested once. The test function runs
// with the lock held and must not call back into the renderer.
bool RecordingRenderer::WaitFor(const std::function<bool(const Record&)>& test, DWORD timeoutMs) {
  std::unique_lock lock(m_lock);
  size_t checked = 0;
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (; checked < m_records.size(); ++checked)
      if (test(m_records[checked])) return true;
    return false;
  });
}

// Gives the type now in effect, which a type carried by a sample may have changed since the
// connection.
CMediaType RecordingRenderer::ConnectionType() {
  std::lock_guard lock(m_lock);
  return m_current;
}

// ------------------------------------------------------------ graph

TestGraph::TestGraph() {
  if (graph) graph.QueryInterface(&seeking);
}

HRESULT TestGraph::Add(IBaseFilter* filter, LPCWSTR name) { return graph->AddFilter(filter, name); }

// The index counts only pins of the wanted direction. It is lowered only when the direction
// matches, because the conditions before it cut the test short: index 1 passes over one matching
// pin and returns the second.
CComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION wanted, int index) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  CComPtr<IPin> pin;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted && index-- == 0) return pin;
    // The smart pointer has to be empty before Next writes into it again.
    pin.Release();
  }
  return nullptr;
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return L"";
  // QueryPinInfo returns the filter with a reference added, which has to be given back.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

// Connects to the first free input of the lower filter and returns that attempt's result; it does
// not try another input after a refusal. ConnectDirect keeps the graph from inserting filters of
// its own.
HRESULT TestGraph::Connect(IBaseFilter* up, IBaseFilter* down, int from) {
  CComPtr<IPin> out = PinOf(up, PINDIR_OUTPUT, from);
  if (!out) return E_FAIL;
  for (int i = 0;; ++i) {
    CComPtr<IPin> in = PinOf(down, PINDIR_INPUT, i);
    // Running out of inputs is what ends the loop when all of them are taken.
    if (!in) return E_FAIL;
    CComPtr<IPin> connected;
    if (in->ConnectedTo(&connected) == S_OK) continue;
    return graph->ConnectDirect(out, in, nullptr);
  }
}

}  // namespace qmv::audiotest
