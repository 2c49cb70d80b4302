/*
 * Samples arriving at Receive and a multiplexer's calls on IStream meet in WriteAt, which gathers
 * adjoining bytes in m_buffer until FlushBuffer puts them on disk. Both paths share m_position, so
 * either one continues where the other left off. FlushBuffer, WriteAt, ReadAt and FileEnd take no
 * lock themselves and need the caller to hold m_fileLock. Where both locks are needed, m_lock
 * comes before m_fileLock. Pause opens the file before any streaming, and a stop leaves it open
 * until CloseFile runs.
 */
#include "platform/dshow/filters/FileWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/objbase.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/fileapi.h"

namespace qmv::platform::dshow {

namespace {

constexpr size_t kBufferSize = 256 * 1024;

// HRESULT_FROM_WIN32(0) is S_OK, so a failed call that set no error code would look like a success
// without the E_FAIL fallback.
HRESULT LastErrorResult() {
  DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

HRESULT CreateFileWriter(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Under COM's aggregation rule the outer object may ask only for IUnknown, since it needs the
  // inner object's own non-delegating one.
  if (pUnkOuter && riid != __uuidof(IUnknown)) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  auto* writer = new (std::nothrow) CFileWriter(pUnkOuter, &hr);
  if (!writer) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete writer;
    return hr;
  }
  // This reference holds the object during the query. If the query fails, the release below drops
  // the last reference and deletes the filter; otherwise the caller's reference keeps it.
  writer->NonDelegatingAddRef();
  hr = writer->NonDelegatingQueryInterface(riid, ppv);
  writer->NonDelegatingRelease();
  return hr;
}

// ------------------------------------------------------------ input pin

CFileWriterInputPin::CFileWriterInputPin(CFileWriter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"File Writer input", filter, lock, phr, L"in"), m_writer(filter) {}

STDMETHODIMP CFileWriterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IStream) || riid == __uuidof(ISequentialStream))
    return GetInterface(static_cast<IStream*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFileWriterInputPin::CheckMediaType(const CMediaType*) { return S_OK; }

// The start time counts bytes directly, without the UNITS factor of the file source pin, and the
// stop time is not used. A 500-byte sample starting at 1000 leaves m_position at 1500, where an
// untimed sample would then land. A negative start counts as untimed, and a failed write leaves
// m_position as it was.
STDMETHODIMP CFileWriterInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // S_FALSE, which the base returns while flushing, also ends here, so such a sample is not
  // written.
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  if (FAILED(hr = pSample->GetPointer(&data))) return hr;
  LONG size = pSample->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT timed = pSample->GetTime(&start, &stop);
  CAutoLock lock(&m_writer->m_fileLock);
  ULONGLONG position = m_writer->m_position;
  // A stream sample's start time is the byte position it belongs at.
  if ((timed == S_OK || timed == VFW_S_NO_STOP_TIME) && start >= 0) position = static_cast<ULONGLONG>(start);
  hr = m_writer->WriteAt(position, data, static_cast<ULONG>(std::max<LONG>(size, 0)));
  if (SUCCEEDED(hr)) m_writer->m_position = position + static_cast<ULONGLONG>(std::max<LONG>(size, 0));
  return hr;
}

STDMETHODIMP CFileWriterInputPin::EndOfStream() {
  // A multiplexer upstream finishes its file when the graph stops, after
  // this filter stopped: its end of stream closes the file.
  if (m_writer->IsStopped()) return m_writer->CloseFile();
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  {
    // The file lock ends with this block because CompleteStream takes m_lock. Stop takes m_lock
    // first and m_fileLock second, so holding them here in the opposite order could deadlock.
    CAutoLock lock(&m_writer->m_fileLock);
    hr = m_writer->FlushBuffer();
  }
  // The last bytes that cannot reach the disk fail the stream instead of
  // completing it.
  if (FAILED(hr)) {
    m_writer->NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  m_writer->CompleteStream();
  return S_OK;
}

STDMETHODIMP CFileWriterInputPin::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (!pv) return STG_E_INVALIDPOINTER;
  CAutoLock lock(&m_writer->m_fileLock);
  ULONG read = 0;
  HRESULT hr = m_writer->ReadAt(m_writer->m_position, static_cast<BYTE*>(pv), cb, &read);
  m_writer->m_position += read;
  if (pcbRead) *pcbRead = read;
  if (FAILED(hr)) return hr;
  // A short read is still a success: asking for 100 bytes with 40 left gives S_FALSE, a count of
  // 40 and a position 40 further on.
  return read == cb ? S_OK : S_FALSE;
}

STDMETHODIMP CFileWriterInputPin::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (!pv) return STG_E_INVALIDPOINTER;
  CAutoLock lock(&m_writer->m_fileLock);
  HRESULT hr = m_writer->WriteAt(m_writer->m_position, static_cast<const BYTE*>(pv), cb);
  // The count is all or nothing, and success may only mean that the bytes are in the buffer.
  if (pcbWritten) *pcbWritten = SUCCEEDED(hr) ? cb : 0;
  if (FAILED(hr)) return hr;
  m_writer->m_position += cb;
  return S_OK;
}

// Only m_position moves; neither the buffer nor the disk is touched, and a target past the end is
// accepted. The next WriteAt notices the jump and flushes the old run.
STDMETHODIMP CFileWriterInputPin::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  CAutoLock lock(&m_writer->m_fileLock);
  if (m_writer->m_file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  LONGLONG base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<LONGLONG>(m_writer->m_position);
      break;
    case STREAM_SEEK_END:
      // Buffered bytes count towards the end. With 1000 bytes on disk and 200 buffered from 1000,
      // a move of -50 from the end gives 1150.
      base = static_cast<LONGLONG>(m_writer->FileEnd());
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  LONGLONG target = base + dlibMove.QuadPart;
  if (target < 0) return STG_E_INVALIDFUNCTION;
  m_writer->m_position = static_cast<ULONGLONG>(target);
  if (plibNewPosition) plibNewPosition->QuadPart = m_writer->m_position;
  return S_OK;
}

STDMETHODIMP CFileWriterInputPin::SetSize(ULARGE_INTEGER libNewSize) {
  CAutoLock lock(&m_writer->m_fileLock);
  if (m_writer->m_file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  // Bytes still buffered must reach the file before it is resized, or a later flush could extend a
  // file that was just cut short.
  HRESULT hr = m_writer->FlushBuffer();
  if (FAILED(hr)) return hr;
  LARGE_INTEGER size{};
  size.QuadPart = static_cast<LONGLONG>(libNewSize.QuadPart);
  if (!SetFilePointerEx(m_writer->m_file, size, nullptr, FILE_BEGIN) || !SetEndOfFile(m_writer->m_file))
    return LastErrorResult();
  // Assigned outright because the size may shrink here, while FlushBuffer only ever raises it. The
  // stream position stays where it was.
  m_writer->m_fileSize = libNewSize.QuadPart;
  return S_OK;
}

STDMETHODIMP CFileWriterInputPin::Commit(DWORD) {
  CAutoLock lock(&m_writer->m_fileLock);
  if (m_writer->m_file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  return m_writer->FlushBuffer();
}

STDMETHODIMP CFileWriterInputPin::Stat(STATSTG* pstatstg, DWORD) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  CAutoLock lock(&m_writer->m_fileLock);
  // Clearing the structure leaves the name pointer null, so the caller has no string to free.
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  pstatstg->type = STGTY_STREAM;
  pstatstg->cbSize.QuadPart = m_writer->FileEnd();
  return S_OK;
}

// ------------------------------------------------------------ filter

CFileWriter::CFileWriter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(L"File writer", pUnk, &m_lock, CLSID_FileWriter), m_pin(this, &m_lock, phr) {}

CFileWriter::~CFileWriter() { CloseFile(); }

STDMETHODIMP CFileWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IFileSinkFilter2) || riid == __uuidof(IFileSinkFilter))
    return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
  if (riid == __uuidof(IAMFilterMiscFlags)) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CFileWriter::GetPin(int n) { return n == 0 ? &m_pin : nullptr; }

STDMETHODIMP CFileWriter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  if (!pszFileName) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
  // A stop may have left the previous file open; closing it before the name changes sends its
  // buffered bytes to that file.
  CloseFile();
  m_fileName = pszFileName;
  // Without a type the last one is emptied, its format block freed.
  if (pmt)
    m_mt = *pmt;
  else
    m_mt = CMediaType();
  return S_OK;
}

STDMETHODIMP CFileWriter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  CAutoLock lock(&m_lock);
  *ppszFileName = nullptr;
  if (m_fileName.empty()) return E_FAIL;
  // The caller receives its own copy of the name and, below, of the type's format block, and frees
  // both.
  HRESULT hr = AMGetWideString(m_fileName.c_str(), ppszFileName);
  if (FAILED(hr)) return hr;
  if (pmt) CopyMediaType(pmt, &m_mt);
  return S_OK;
}

// The mode is read when the file is next opened; a file already open is not affected.
STDMETHODIMP CFileWriter::SetMode(DWORD dwFlags) {
  if (dwFlags & ~static_cast<DWORD>(AM_FILE_OVERWRITE)) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  m_mode = dwFlags;
  return S_OK;
}

STDMETHODIMP CFileWriter::GetMode(DWORD* pdwFlags) {
  if (!pdwFlags) return E_POINTER;
  *pdwFlags = m_mode;
  return S_OK;
}

HRESULT CFileWriter::OpenFile() {
  CAutoLock lock(&m_fileLock);
  if (m_file != INVALID_HANDLE_VALUE) return S_OK;
  if (m_fileName.empty()) return VFW_E_WRONG_STATE;
  DWORD disposition = (m_mode & AM_FILE_OVERWRITE) ? CREATE_ALWAYS : OPEN_ALWAYS;
  // Read access is needed too, because the pin's IStream reads back from the same handle. Other
  // programs may read the file meanwhile but not write it.
  m_file = CreateFileW(m_fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) return LastErrorResult();
  LARGE_INTEGER size{};
  GetFileSizeEx(m_file, &size);
  // A kept file's old length counts from the start, so seeking from the end works before anything
  // is written.
  m_fileSize = static_cast<ULONGLONG>(size.QuadPart);
  m_position = 0;
  m_buffer.clear();
  return S_OK;
}

HRESULT CFileWriter::CloseFile() {
  CAutoLock lock(&m_fileLock);
  if (m_file == INVALID_HANDLE_VALUE) return S_OK;
  HRESULT hr = FlushBuffer();
  // The handle is closed even when the flush failed; the caller still gets the flush's error.
  CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  return hr;
}

ULONGLONG CFileWriter::FileEnd() {
  // The larger value wins because the buffer may lie inside the file: 10 bytes buffered at 0 of a
  // 1000-byte file leave the end at 1000.
  return std::max<ULONGLONG>(m_fileSize, m_buffer.empty() ? 0 : m_bufferPos + m_buffer.size());
}

HRESULT CFileWriter::FlushBuffer() {
  if (m_buffer.empty()) return S_OK;
  std::vector<BYTE> pending;
  // The buffer is emptied before the write, so bytes that fail are dropped and their error is
  // returned once, by this call.
  pending.swap(m_buffer);
  LARGE_INTEGER pos{};
  pos.QuadPart = static_cast<LONGLONG>(m_bufferPos);
  DWORD written = 0;
  if (!SetFilePointerEx(m_file, pos, nullptr, FILE_BEGIN) ||
      !WriteFile(m_file, pending.data(), static_cast<DWORD>(pending.size()), &written, nullptr))
    return LastErrorResult();
  // WriteFile can succeed with fewer bytes than asked; that is reported as a full disk.
  if (written != pending.size()) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  m_fileSize = std::max<ULONGLONG>(m_fileSize, m_bufferPos + pending.size());
  return S_OK;
}

// The buffer holds a single unbroken run, so a write that does not continue it, or would take it
// past kBufferSize, flushes it first. With 200000 bytes buffered from 0, a write of 100000 at
// 200000 would make 300000, over 262144, so the old run goes out and a new one starts at 200000.
// If that flush fails, the new data is not taken.
HRESULT CFileWriter::WriteAt(ULONGLONG position, const BYTE* data, ULONG size) {
  if (m_file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  // Tested before the position, so an empty write elsewhere does not break up the current run.
  if (size == 0) return S_OK;
  bool contiguous = !m_buffer.empty() && position == m_bufferPos + m_buffer.size();
  if (!contiguous || m_buffer.size() + size > kBufferSize) {
    HRESULT hr = FlushBuffer();
    if (FAILED(hr)) return hr;
    m_bufferPos = position;
  }
  // The buffer is already empty here and m_bufferPos equals position: a write this large either
  // does not continue the run or overflows it, so the flush above has run.
  if (size >= kBufferSize) {
    // Large writes go straight to the file.
    m_buffer.assign(data, data + size);
    return FlushBuffer();
  }
  if (m_buffer.empty()) m_bufferPos = position;
  m_buffer.insert(m_buffer.end(), data, data + size);
  return S_OK;
}

HRESULT CFileWriter::ReadAt(ULONGLONG position, BYTE* data, ULONG size, ULONG* read) {
  *read = 0;
  if (m_file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  // Buffered bytes must be on disk first, or the read would miss what was just written. Moving the
  // file pointer does no harm, as FlushBuffer sets it before each write.
  HRESULT hr = FlushBuffer();
  if (FAILED(hr)) return hr;
  LARGE_INTEGER pos{};
  pos.QuadPart = static_cast<LONGLONG>(position);
  DWORD got = 0;
  if (!SetFilePointerEx(m_file, pos, nullptr, FILE_BEGIN) || !ReadFile(m_file, data, size, &got, nullptr))
    return LastErrorResult();
  *read = got;
  return S_OK;
}

void CFileWriter::CompleteStream() {
  CAutoLock lock(&m_lock);
  m_eos = true;
  // While paused, the end is only remembered in m_eos, and Run reports it later.
  if (m_State == State_Running) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

STDMETHODIMP CFileWriter::Pause() {
  CAutoLock lock(&m_lock);
  if (m_State == State_Stopped) {
    m_eos = false;
    // OpenFile returns at once if a file is open, so the one kept by the last stop must be closed
    // for the position to restart at 0 and the overwrite mode to apply. Pausing from the running
    // state skips all this.
    CloseFile();
    HRESULT hr = OpenFile();
    if (FAILED(hr)) return hr;
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP CFileWriter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_lock);
  // Taken before the base changes m_State, so a second Run while running does not report
  // completion again. Since m_lock is held throughout, CompleteStream comes either before, and Run
  // reports the end, or after, and reports it itself.
  FILTER_STATE previous = m_State;
  HRESULT hr = CBaseFilter::Run(tStart);
  if (SUCCEEDED(hr) && previous != State_Running && m_eos) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return hr;
}

// The file stays open after the stop, for a multiplexer upstream that stops
// after this filter and writes the end of its file then; that end of stream,
// the next start, another file name or the filter's end closes it.
STDMETHODIMP CFileWriter::Stop() {
  CAutoLock lock(&m_lock);
  HRESULT hr = CBaseFilter::Stop();
  // Waits for a sample still being written. With the filter now stopped, the pin's EndOfStream
  // closes the file instead of completing the stream.
  CAutoLock fileLock(&m_fileLock);
  if (m_file != INVALID_HANDLE_VALUE) FlushBuffer();
  return hr;
}

}  // namespace qmv::platform::dshow
