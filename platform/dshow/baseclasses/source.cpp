/*
 * Runs a push source's output pins, with a worker thread for each active, connected stream. A
 * stream enters the filter's pin table when constructed and leaves it when destroyed, and the
 * filter deletes whatever the table still holds. Active and Inactive turn state changes into
 * commands, and the calling thread waits for the worker's reply to each. Between commands the
 * worker fills and delivers samples, looking for a new command before each one. The state lock
 * guards the table and is held while Inactive waits for the worker, so FillBuffer must not wait
 * for that lock.
 */
#include "platform/dshow/baseclasses/source.h"

#include <cwchar>

#include "platform/threads/threads.h"

// ------------------------------------------------------------ CSource

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT*) : CSource(pName, lpunk, clsid) {}

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid) : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

// Streams are deleted from the end, so RemovePin finds each in the last slot and shifts nothing.
// Its decrement of m_iPins is what ends the loop.
CSource::~CSource() {
  for (int i = 0; i < m_iPins; ++i) m_paStreams[i]->EndWorker();
  // Each stream removes itself from the table as it goes.
  while (m_iPins > 0) delete m_paStreams[m_iPins - 1];
  delete[] m_paStreams;
}

// The table is reallocated for each pin: with two pins, a third goes to index 2 of a new
// three-entry array. The new pin version tells open enumerators that their list is stale.
HRESULT CSource::AddPin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  auto** streams = new CSourceStream*[m_iPins + 1];
  for (int i = 0; i < m_iPins; ++i) streams[i] = m_paStreams[i];
  streams[m_iPins] = pStream;
  delete[] m_paStreams;
  m_paStreams = streams;
  ++m_iPins;
  IncrementPinVersion();
  return S_OK;
}

// Closes the gap and keeps the order, so with three pins, removing index 0 turns pins 2 and 3 into
// 1 and 2. The stream itself is not deleted, since its own destructor calls this.
HRESULT CSource::RemovePin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    if (m_paStreams[i] != pStream) continue;
    for (int j = i; j + 1 < m_iPins; ++j) m_paStreams[j] = m_paStreams[j + 1];
    --m_iPins;
    IncrementPinVersion();
    return S_OK;
  }
  return S_FALSE;
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return m_iPins;
}

// The pin comes back without an added reference; FindPin adds one before handing it out.
CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  if (n < 0 || n >= m_iPins) return nullptr;
  return m_paStreams[n];
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) {
  CheckPointer(ppPin, E_POINTER);
  CheckPointer(Id, E_POINTER);
  // An id is the pin's name or its 1-based number.
  wchar_t* end = nullptr;
  // The whole string must be a number: "2" gives index 1, "0" gives -1, which GetPin refuses, and
  // "2x" stops at the x. The last two go on to the lookup by name.
  long number = wcstol(Id, &end, 10);
  if (end && *end == L'\0' && end != Id) {
    CBasePin* pin = GetPin(static_cast<int>(number) - 1);
    if (pin) {
      *ppPin = pin;
      pin->AddRef();
      return S_OK;
    }
  }
  return CBaseFilter::FindPin(Id, ppPin);
}

int CSource::FindPinNumber(IPin* iPin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    // The cast gives the address of the stream's IPin part, which can differ from that of the
    // stream, as it has several bases. The result is 0-based, unlike the ids FindPin takes.
    if (static_cast<IPin*>(m_paStreams[i]) == iPin) return i;
  }
  return -1;
}

// ------------------------------------------------------------ CSourceStream

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps) {
  HRESULT hr = m_pFilter->AddPin(this);
  if (FAILED(hr) && phr) *phr = hr;
  std::wstring name = L"Source ";
  name += pPinName ? pPinName : L"stream";
  SetThreadName(name.c_str());
}

void CSourceStream::EndWorker() {
  // A filter released while still active must not leave its worker running
  // (or waiting for a buffer) on a pin that is going away.
  if (ThreadExists()) {
    CBaseOutputPin::Inactive();
    Stop();
    Exit();
    Close();
  }
}

CSourceStream::~CSourceStream() {
  EndWorker();
  m_pFilter->RemovePin(this);
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id) { return AMGetWideString(Name(), Id); }

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  // An active filter already has its workers, so going from paused to running must not create a
  // second one.
  if (m_pFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (ThreadExists() || !Create()) return E_FAIL;
  hr = Init();
  if (FAILED(hr)) {
    // The worker has ended after a failed OnThreadCreate.
    Close();
    CBaseOutputPin::Inactive();
    return hr;
  }
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // Decommit first: a worker waiting for a buffer wakes up to take the Stop.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) {
    // Stop has to come before Exit: the processing loop answers Exit with E_UNEXPECTED and keeps
    // pushing, and only ThreadProc ends on it.
    Stop();
    Exit();
    Close();
  }
  return S_OK;
}

DWORD CSourceStream::ThreadProc() {
  Command com;
  do {
    com = GetRequest();
    if (com != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (com != CMD_INIT);

  // Init gets its reply only after OnThreadCreate, so Active sees that result. On failure the
  // cleanup has also run by then.
  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(S_OK);

  Command cmd;
  do {
    cmd = GetRequest();
    switch (cmd) {
      case CMD_EXIT:
      case CMD_STOP:
        Reply(S_OK);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        // Replying after the loop would block the caller for as long as samples flow.
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  } while (cmd != CMD_EXIT);

  OnThreadDestroy();
  return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  Command com;
  OnThreadStartPlay();
  do {
    while (!CheckRequest(&com)) {
      if (!ReadyToFill()) continue;
      IMediaSample* pSample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Waiting on the request handle keeps the loop from spinning on failed calls; the command
        // stays pending for CheckRequest.
        if (hr == VFW_E_NOT_COMMITTED) {
          // Decommitted: a Stop is on its way.
          WaitForSingleObject(GetRequestHandle(), INFINITE);
          continue;
        }
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
      hr = FillBuffer(pSample);
      if (hr == S_OK) {
        hr = Deliver(pSample);
        pSample->Release();
        // Downstream refuses (flushing, stopped, error): push no more until asked.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        pSample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        pSample->Release();
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    // Stop is left unanswered here: it stays pending, and ThreadProc's next GetRequest picks it up
    // and replies.
    if (com == CMD_RUN || com == CMD_PAUSE) {
      Reply(S_OK);
    } else if (com != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (com != CMD_STOP);
  return S_FALSE;
}

// Only the type from the single-argument GetMediaType passes, so a stream that offers more through
// the indexed form must override this too.
HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mt;
  if (FAILED(GetMediaType(&mt))) return E_FAIL;
  return mt == *pMediaType ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(pMediaType);
}
