/*
 * Copies all bytes of an upstream IAsyncReader into a downstream IStream on a worker thread. The
 * pins only negotiate the connection and hold the two interfaces; no media samples pass between
 * them. Stop, Pause and Run change the base class state first and then send a command, which
 * blocks the caller until the worker replies. ThreadProc takes commands while idle, and Copy looks
 * for them between blocks. m_position is the progress that the seeking methods report, and
 * m_csLock covers the pins' interfaces and each block's copy.
 */
#include "filters/internal/writers/StreamDriveThru.h"

#include <algorithm>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/com/atlbase.h"
#include "platform/com/objidl.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"

// ------------------------------------------------------------ input pin

CStreamDriveThruInputPin::CStreamDriveThruInputPin(const wchar_t* name, CBaseFilter* filter, CCritSec* lock,
                                                   HRESULT* phr)
    : CBasePin(L"StreamDriveThru input", filter, lock, phr, name, PINDIR_INPUT) {}

CStreamDriveThruInputPin::~CStreamDriveThruInputPin() {
  if (m_pAsyncReader) m_pAsyncReader->Release();
}

HRESULT CStreamDriveThruInputPin::CheckMediaType(const CMediaType* pmt) {
  // GUID_NULL is let through as a type that is not yet specified.
  return pmt->majortype == MEDIATYPE_Stream || pmt->majortype == GUID_NULL ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CStreamDriveThruInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  // Only a test that refuses unsuitable pins early; the reference that is kept is taken in
  // CompleteConnect.
  CComQIPtr<IAsyncReader> reader(pPin);
  return reader ? S_OK : E_NOINTERFACE;
}

HRESULT CStreamDriveThruInputPin::BreakConnect() {
  if (m_pAsyncReader) m_pAsyncReader->Release();
  m_pAsyncReader = nullptr;
  return S_OK;
}

HRESULT CStreamDriveThruInputPin::CompleteConnect(IPin* pPin) {
  if (!pPin) return E_POINTER;
  // Drops a reader left from an earlier connection, which the query below would overwrite and
  // leak.
  if (m_pAsyncReader) m_pAsyncReader->Release();
  m_pAsyncReader = nullptr;
  if (FAILED(pPin->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&m_pAsyncReader))))
    return E_NOINTERFACE;
  return S_OK;
}

// ------------------------------------------------------------ output pin

CStreamDriveThruOutputPin::CStreamDriveThruOutputPin(const wchar_t* name, CBaseFilter* filter, CCritSec* lock,
                                                     HRESULT* phr)
    : CBaseOutputPin(L"StreamDriveThru output", filter, lock, phr, name) {}

CStreamDriveThruOutputPin::~CStreamDriveThruOutputPin() {
  if (m_pStream) m_pStream->Release();
}

HRESULT CStreamDriveThruOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  // The base class negotiates an allocator while connecting, so a size is needed here even though
  // Copy writes through IStream and uses a buffer of its own.
  pProperties->cBuffers = 1;
  pProperties->cbBuffer = static_cast<LONG>(CStreamDriveThruFilter::CopyBlockSize);
  return SetAllocatorPropertiesChecked(pAlloc, pProperties);
}

HRESULT CStreamDriveThruOutputPin::CheckMediaType(const CMediaType* pmt) {
  return pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CStreamDriveThruOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (iPosition < 0) return E_INVALIDARG;
  // One type is offered, at position 0. This is a success code that ends the enumeration, unlike
  // the error for a negative position.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pmt->InitMediaType();
  pmt->majortype = MEDIATYPE_Stream;
  pmt->subtype = GUID_NULL;
  pmt->bFixedSizeSamples = TRUE;
  pmt->bTemporalCompression = FALSE;
  pmt->lSampleSize = static_cast<ULONG>(CStreamDriveThruFilter::CopyBlockSize);
  pmt->formattype = GUID_NULL;
  return S_OK;
}

HRESULT CStreamDriveThruOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  CComQIPtr<IStream> stream(pPin);
  return stream ? S_OK : E_NOINTERFACE;
}

HRESULT CStreamDriveThruOutputPin::BreakConnect() {
  HRESULT hr = CBaseOutputPin::BreakConnect();
  // Released even if the base class reports a failure, so no stream outlives its connection.
  if (m_pStream) m_pStream->Release();
  m_pStream = nullptr;
  return hr;
}

HRESULT CStreamDriveThruOutputPin::CompleteConnect(IPin* pPin) {
  // The base class goes first, since it settles the transport and allocator; IStream is queried
  // only once that has worked.
  HRESULT hr = CBaseOutputPin::CompleteConnect(pPin);
  if (FAILED(hr)) return hr;
  if (!pPin) return E_POINTER;
  if (m_pStream) m_pStream->Release();
  m_pStream = nullptr;
  if (FAILED(pPin->QueryInterface(__uuidof(IStream), reinterpret_cast<void**>(&m_pStream)))) return E_NOINTERFACE;
  return S_OK;
}

// ------------------------------------------------------------ the filter

CStreamDriveThruFilter::CStreamDriveThruFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(L"CStreamDriveThruFilter", pUnk, &m_csLock, CLSID_StreamDriveThruFilter) {
  HRESULT hr = S_OK;
  m_pInput = std::make_unique<CStreamDriveThruInputPin>(L"Input", this, &m_csLock, &hr);
  m_pOutput = std::make_unique<CStreamDriveThruOutputPin>(L"Output", this, &m_csLock, &hr);
  SetThreadName(L"CStreamDriveThruFilter");
  // The thread starts after both pins exist, because Copy uses them. It lives as long as the
  // filter and idles between runs.
  CAMThread::Create();
  if (phr) *phr = hr;
}

CStreamDriveThruFilter::~CStreamDriveThruFilter() {
  CAutoLock lock(&m_csLock);
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    // Close waits for the thread to end. The pins must outlive it, so they are destroyed
    // afterwards.
    Close();
  }
  m_pInput.reset();
  m_pOutput.reset();
}

STDMETHODIMP CStreamDriveThruFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CStreamDriveThruFilter::GetPin(int n) {
  CAutoLock lock(&m_csLock);
  if (n == 0) return m_pInput.get();
  if (n == 1) return m_pOutput.get();
  return nullptr;
}

STDMETHODIMP CStreamDriveThruFilter::Stop() {
  HRESULT hr = CBaseFilter::Stop();
  if (FAILED(hr)) return hr;
  // A copy that is running leaves this command unanswered until it has trimmed the output and sent
  // the end of stream, so both are done when the call returns.
  CallWorker(CMD_STOP);
  return S_OK;
}

STDMETHODIMP CStreamDriveThruFilter::Pause() {
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  CallWorker(CMD_PAUSE);
  return S_OK;
}

STDMETHODIMP CStreamDriveThruFilter::Run(REFERENCE_TIME tStart) {
  HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  CallWorker(CMD_RUN);
  return S_OK;
}

DWORD CStreamDriveThruFilter::ThreadProc() {
  for (;;) {
    DWORD cmd = GetRequest();
    // Answered before the copy starts, so Run returns at once instead of waiting for the whole
    // transfer.
    Reply(0);
    if (cmd == CMD_STOP || cmd == CMD_PAUSE) continue;
    if (cmd != CMD_RUN) return 0;
    // A Stop or Exit that ended the copy is answered by the next GetRequest
    // (Exit then ends the thread there); one taken while paused is answered
    // already.
    if (Copy()) return 0;
  }
}

bool CStreamDriveThruFilter::Copy() {
  CComPtr<IAsyncReader> reader;
  CComPtr<IStream> stream;
  {
    CAutoLock lock(&m_csLock);
    // The smart pointers add references under the lock, so a pin that disconnects during the copy
    // cannot free the interfaces in use.
    reader = m_pInput->Reader();
    stream = m_pOutput->Stream();
  }
  if (!reader || !stream) return false;

  LARGE_INTEGER zero{};
  ULARGE_INTEGER empty{};
  // Empties the output, so nothing of a longer earlier file remains behind the new data.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)) || FAILED(stream->SetSize(empty))) return false;
  if (IPin* downstream = m_pOutput->GetConnected()) {
    PIN_INFO info{};
    if (SUCCEEDED(downstream->QueryPinInfo(&info)) && info.pFilter) {
      // Optional step: a downstream filter without this interface is used as it is. A file writer
      // is switched to overwriting and given its current name again.
      if (CComQIPtr<IFileSinkFilter2> sink = info.pFilter) {
        sink->SetMode(AM_FILE_OVERWRITE);
        LPOLESTR name = nullptr;
        if (SUCCEEDED(sink->GetCurFile(&name, nullptr)) && name) {
          sink->SetFileName(name, nullptr);
          CoTaskMemFree(name);
        }
      }
      // QueryPinInfo returns the filter with a reference that the caller has to release.
      info.pFilter->Release();
    }
  }

  // Each copy starts at the first byte, so Run after Stop begins anew, while Run after Pause goes
  // on inside the loop below.
  m_position = 0;
  std::vector<BYTE> buffer(static_cast<size_t>(CopyBlockSize));
  HRESULT failure = S_OK;
  bool exiting = false;
  for (;;) {
    DWORD cmd = 0;
    // Only peeks at the command. Whoever takes it with GetRequest must also Reply, or the thread
    // that sent it stays blocked.
    if (CheckRequest(&cmd)) {
      if (cmd == CMD_PAUSE) {
        GetRequest();
        Reply(0);
        // Held where the copy stands until the next command.
        for (;;) {
          // Polls about every 50 ms, so the next command can wait that long for its answer.
          if (CheckRequest(&cmd)) {
            GetRequest();
            Reply(0);
            break;
          }
          Sleep(50);
        }
        if (cmd != CMD_RUN) {
          exiting = cmd != CMD_STOP;
          break;
        }
        continue;
      }
      // Run during a running copy changes nothing, but it must be answered to release its sender.
      if (cmd == CMD_RUN) {
        GetRequest();
        Reply(0);
        continue;
      }
      break;  // Stop or Exit: answered by the thread's loop
    }
    // Taken after the command check and held for one block, so other users of the lock get their
    // turn between blocks.
    CAutoLock lock(&m_csLock);
    LONGLONG total = 0, available = 0;
    // Asked again for each block, so the end follows a source whose length changes.
    HRESULT hr = reader->Length(&total, &available);
    if (FAILED(hr)) {
      failure = hr;
      break;
    }
    LONGLONG position = m_position;
    if (position >= total) break;
    // The last block is shorter: a total of 150000 gives 65536, 65536 and 18928. An empty source
    // ends the loop before any read.
    LONG size = static_cast<LONG>(std::min(total - position, CopyBlockSize));
    hr = reader->SyncRead(position, size, buffer.data());
    // S_FALSE means fewer bytes than asked for, without telling how many, so the block is not
    // written and the copy fails.
    if (hr != S_OK) {
      failure = FAILED(hr) ? hr : E_FAIL;
      break;
    }
    ULONG written = 0;
    hr = stream->Write(buffer.data(), static_cast<ULONG>(size), &written);
    // A short write can come with a success code; it is treated as a full medium.
    if (FAILED(hr) || written != static_cast<ULONG>(size)) {
      failure = FAILED(hr) ? hr : STG_E_MEDIUMFULL;
      break;
    }
    // Advances only after a complete block, so the position is also the number of bytes that are
    // valid in the output.
    m_position = position + size;
  }

  ULARGE_INTEGER copied{};
  copied.QuadPart = static_cast<ULONGLONG>(m_position.load());
  // Cuts off what a failed write may have left behind the last complete block.
  stream->SetSize(copied);
  // Sent after a stop or a failure too, so the downstream filter can finish; for a failure the
  // error event follows.
  if (IPin* downstream = m_pOutput->GetConnected()) downstream->EndOfStream();
  // A copy that could not go on is an error of the graph, not a quiet end.
  if (FAILED(failure)) NotifyEvent(EC_ERRORABORT, failure, 0);
  return exiting;
}

// ------------------------------------------------------------ IMediaSeeking

namespace {
// Positions can be read but not set, so none of the seeking flags is included.
constexpr DWORD kCapabilities = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}

STDMETHODIMP CStreamDriveThruFilter::GetCapabilities(DWORD* pCapabilities) {
  CheckPointer(pCapabilities, E_POINTER);
  *pCapabilities = kCapabilities;
  return S_OK;
}





STDMETHODIMP CStreamDriveThruFilter::GetDuration(LONGLONG* pDuration) {
  CheckPointer(pDuration, E_POINTER);
  // Asks the connected pin directly, so the length is known before the first Run. It is in bytes,
  // not in time units.
  IPin* upstream = m_pInput->GetConnected();
  if (!upstream) return VFW_E_NOT_CONNECTED;
  CComQIPtr<IAsyncReader> reader(upstream);
  LONGLONG total = 0, available = 0;
  if (!reader || FAILED(reader->Length(&total, &available))) return E_NOINTERFACE;
  *pDuration = total;
  return S_OK;
}

// The copy runs to the end of the source, so the stop position equals the duration.
STDMETHODIMP CStreamDriveThruFilter::GetStopPosition(LONGLONG* pStop) { return GetDuration(pStop); }

// Reads the atomic without m_csLock, so a progress display does not wait for a slow block.
STDMETHODIMP CStreamDriveThruFilter::GetCurrentPosition(LONGLONG* pCurrent) {
  CheckPointer(pCurrent, E_POINTER);
  *pCurrent = m_position;
  return S_OK;
}

STDMETHODIMP CStreamDriveThruFilter::GetPreroll(LONGLONG* pllPreroll) {
  CheckPointer(pllPreroll, E_POINTER);
  *pllPreroll = 0;
  return S_OK;
}
