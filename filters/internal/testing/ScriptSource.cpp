/*
 * Plays fixed lists of samples into a graph, one list per output pin. AddStream creates the pins
 * before the graph connects them; the base class then runs a thread per pin that calls FillBuffer
 * until it returns S_FALSE, which ends the stream.
 */
#include "filters/internal/testing/ScriptSource.h"

#include "platform/text/atlstr.h"
#include "platform/threads/synchapi.h"

#include <algorithm>
#include <cstring>

namespace qmvtest {

CScriptStream::CScriptStream(CScriptSource* parent, const CMediaType& mt, std::vector<ScriptSample> script,
                             LPCWSTR name, HRESULT* phr)
    : CSourceStream(L"script stream", phr, parent, name), m_type(mt), m_script(std::move(script)) {}

HRESULT CScriptStream::GetMediaType(CMediaType* pmt) {
  *pmt = m_type;
  return S_OK;
}

HRESULT CScriptStream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  size_t largest = 1;
  // FillBuffer copies without a size check and relies on this maximum. Starting at 1 keeps the
  // request valid when the samples are empty.
  for (const ScriptSample& s : m_script) largest = std::max(largest, s.data.size());
  props->cBuffers = 2;
  props->cbBuffer = static_cast<long>(largest);
  ALLOCATOR_PROPERTIES actual{};
  return alloc->SetProperties(props, &actual);
}

HRESULT CScriptStream::OnThreadCreate() {
  // Each new streaming thread replays the script from its first sample; delivered is not reset and
  // keeps adding up.
  m_next = 0;
  return S_OK;
}

HRESULT CScriptStream::FillBuffer(IMediaSample* pSample) {
  if (m_next >= m_script.size()) return S_FALSE;
  if (static_cast<int>(m_next) == gateAt) {
    HANDLE events[2] = {gate, GetRequestHandle()};
    // The gate comes first in the array, so it wins if both handles are signalled. The command is
    // only noticed here, not taken, and stays for the base class's loop.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return S_FALSE;
  }
  const ScriptSample& s = m_script[m_next++];
  ++delivered;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  std::memcpy(data, s.data.data(), s.data.size());
  pSample->SetActualDataLength(static_cast<long>(s.data.size()));
  REFERENCE_TIME start = s.start, stop = s.stop;
  if (s.times == ScriptSample::kBoth)
    pSample->SetTime(&start, &stop);
  else if (s.times == ScriptSample::kStartOnly)
    pSample->SetTime(&start, nullptr);
  else
    pSample->SetTime(nullptr, nullptr);
  pSample->SetSyncPoint(s.syncPoint);
  pSample->SetDiscontinuity(s.discontinuity);
  return S_OK;
}

STDMETHODIMP CScriptSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(IMediaSeeking)) {
    // Set the duration before connecting, as a filter queried earlier denies that it can seek.
    if (duration <= 0) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  }
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

CScriptStream* CScriptSource::AddStream(const CMediaType& mt, std::vector<ScriptSample> script) {
  HRESULT hr = S_OK;
  CStringW name;
  // The count is taken before the new pin exists, so names start at "Stream 0".
  name.Format(L"Stream %d", GetPinCount());
  return new CScriptStream(this, mt, std::move(script), name, &hr);
}

}  // namespace qmvtest
