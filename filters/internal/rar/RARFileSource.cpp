/*
 * Serves one stored, unencrypted member of a RAR archive, which may run over several volumes, as a
 * seekable byte stream that a downstream DirectShow filter pulls. Load scans the volume set, picks
 * one media member and hands it to the single output pin, which keeps a bare pointer while the
 * filter owns the file. Synchronous reads go straight to CRFSFile::SyncRead; Request runs the same
 * read on a thread of its own and queues it, and WaitForNext hands requests back oldest first.
 * Both paths map byte ranges to places in the volume files through a list of extents that grows as
 * later parts are needed. The pin can only connect to a peer that asks it for IAsyncReader during
 * the connection.
 */
#include "filters/internal/rar/RARFileSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "filters/internal/rar/RarArchive.h"
#include "filters/internal/readers/ReaderCommon.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/pathmap.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"

using qmv::rar::FileHeader;
using qmv::rar::OpenResult;
using qmv::rar::RarVolume;

// Extensions are written without the dot, as IsMediaName cuts the dot off before it compares.
const wchar_t* const RarMediaExtensions[23] = {L"avi", L"mkv", L"mka",  L"mp4",  L"webm", L"mp3", L"m4a", L"flac",
                                               L"ogm", L"ogg", L"opus", L"mpg",  L"mpeg", L"vob", L"mov", L"wav",
                                               L"mpa", L"mpv", L"dat",  L"m2ts", L"mk3d", L"flv", L"divx"};

namespace {

constexpr LONGLONG kUnits = 10000000;

// Only the text after the last dot counts: "a.b.mkv" gives "mkv". A name without a dot, or ending
// in one, matches nothing.
bool IsMediaName(const std::wstring& name) {
  size_t dot = name.find_last_of(L'.');
  if (dot == std::wstring::npos) return false;
  std::wstring extension = name.substr(dot + 1);
  return std::any_of(std::begin(RarMediaExtensions), std::end(RarMediaExtensions),
                     [&](const wchar_t* e) { return extension == e; });
}

// The type used when Load is given none. The null subtype makes CheckMediaType accept any subtype
// of MEDIATYPE_Stream, so a peer can connect without the container format having been detected.
CMediaType DefaultMediaType() {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = GUID_NULL;
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = 1;
  return mt;
}

// Reads headers from the volume's current position up to the first file
// header; false at the end of the archive or when no header can be read.
bool NextFileHeader(RarVolume& volume, FileHeader& file) {
  for (;;) {
    switch (volume.Next(file)) {
      case RarVolume::Header::File:
        return true;
      case RarVolume::Header::Other:
        continue;
      default:
        return false;
    }
  }
}

HANDLE StartThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
  return CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
}
// Process-wide hook through which Request starts its threads; passing null to
// SetThreadStarterForTest restores the real one.
CRFSOutputPin::ThreadStarter g_startThread = StartThread;

// One chooser shared by all filters in the process. Being a local static, it is built on first
// use, so it is ready even if set during static initialization.
CRARFileSource::Chooser& ChooserSlot() {
  static CRARFileSource::Chooser chooser;
  return chooser;
}

}  // namespace

// ------------------------------------------------------------ CRFSFile

CRFSFile::CRFSFile() : media_type(DefaultMediaType()) {}

// Extends the extent list until it covers lastByte, opening no more volumes than that takes.
// Returns true once there is at least one extent, even if lastByte is not reached, so a caller
// must still check the coverage. The lock is held throughout because several read threads may grow
// the list at once.
bool CRFSFile::EnsureExtents(LONGLONG lastByte) {
  CAutoLock lock(&m_lock);
  if (m_extents.empty()) {
    RarVolume rar;
    if (rar.Open(volume) != OpenResult::Ok) return false;
    rar.Seek(headerPosition);
    FileHeader header;
    // Extents give plain file offsets, which works only if the packed bytes are the member's
    // bytes, hence stored and not encrypted. A part continued from an earlier volume is refused
    // too, since it would not begin at byte 0.
    if (!NextFileHeader(rar, header) || !header.stored || header.encrypted || header.splitBefore) return false;
    m_extents.push_back({0, header.packedSize, header.dataPosition, volume});
    m_complete = !header.splitAfter;
  }
  // With a first part of 100 bytes, lastByte 99 needs no other volume, while 100 opens the second.
  // If a volume cannot be used the loop stops with m_complete still false, so a later read tries
  // again.
  while (!m_complete && lastByte >= m_extents.back().start + m_extents.back().size) {
    const CRFSExtent& last = m_extents.back();
    std::wstring next = qmv::rar::NextVolumeName(last.volume, !m_oldNumbering);
    RarVolume rar;
    OpenResult opened = rar.Open(next);
    // The next name is tried under the current numbering scheme first, then under the old one.
    // Once a volume opens, its own header decides the scheme for the following name.
    if (opened != OpenResult::Ok && !m_oldNumbering) {
      std::wstring old = qmv::rar::NextVolumeName(last.volume, false);
      if (rar.Open(old) == OpenResult::Ok) {
        m_oldNumbering = true;
        next = old;
        opened = OpenResult::Ok;
      }
    }
    if (opened != OpenResult::Ok) break;
    m_oldNumbering = !rar.NewNumbering();
    FileHeader header;
    // Here the first file header must be a continuation; without splitBefore it would be a
    // different member, and its bytes must not be appended.
    if (!NextFileHeader(rar, header) || !header.stored || header.encrypted || !header.splitBefore) break;
    // Each part starts where the previous one ends: after {0, 100}, a part of 80 bytes becomes
    // {100, 80}. The reference last points into the vector and must not be used after this push,
    // which may reallocate.
    m_extents.push_back({last.start + last.size, header.packedSize, header.dataPosition, next});
    m_complete = !header.splitAfter;
  }
  return !m_extents.empty();
}

// Returns S_OK if at least one byte was read, so a short read at the end of the data is a success
// and cbActual tells the length. A zero length succeeds without touching the disk; no bytes at all
// is E_FAIL.
HRESULT CRFSFile::SyncRead(LONGLONG llPosition, DWORD lLength, BYTE* pBuffer, DWORD* cbActual) {
  if (cbActual) *cbActual = 0;
  if (llPosition < 0) return E_FAIL;
  if (lLength == 0) return S_OK;
  LONGLONG last = llPosition + lLength - 1;
  EnsureExtents(last);
  std::vector<CRFSExtent> extents;
  {
    // The list is copied so that the disk reads below run without the lock. Threads then do not
    // block each other, and growth of m_extents cannot invalidate the iterator.
    CAutoLock lock(&m_lock);
    extents = m_extents;
  }
  if (extents.empty()) return E_FAIL;
  // Finds the first extent whose end lies beyond the position. With ends at 100 and 200, position
  // 99 gives the first extent and 100 the second.
  auto it = std::upper_bound(extents.begin(), extents.end(), llPosition,
                             [](LONGLONG pos, const CRFSExtent& e) { return pos < e.start + e.size; });
  LONGLONG pos = llPosition;
  DWORD total = 0;
  for (; it != extents.end() && pos <= last; ++it) {
    if (pos < it->start) break;  // a gap
    // The piece ends at the extent or at the request, whichever comes first. Reading 20 bytes at
    // 90 with extents ending at 100 and 200 takes 10 bytes from the first volume, then 10 from the
    // second.
    LONGLONG n = std::min(it->start + it->size, last + 1) - pos;
    std::string path;
    if (!qmv::platform::WindowsPathToPosix(it->volume, path)) break;
    // Each read opens its own file, so concurrent requests do not share a seek position.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) break;
    size_t got = 0;
    if (fseeko(file, it->dataPosition + (pos - it->start), SEEK_SET) == 0)
      got = std::fread(pBuffer + (pos - llPosition), 1, static_cast<size_t>(n), file);
    std::fclose(file);
    if (got == 0) break;
    total += static_cast<DWORD>(got);
    pos += static_cast<LONGLONG>(got);
    // A short piece ends the read; going on would place the next extent's bytes after a hole in
    // the buffer.
    if (static_cast<LONGLONG>(got) < n) break;
  }
  if (cbActual) *cbActual = total;
  return total > 0 ? S_OK : E_FAIL;
}

// ------------------------------------------------------------ the scan

HRESULT CRARFileSource::ListArchiveFiles(std::wstring& path, std::list<std::unique_ptr<CRFSFile>>& files, int& allFiles,
                                         int& listedFiles) {
  allFiles = listedFiles = 0;
  auto rar = std::make_unique<RarVolume>();
  bool moved = false;
  // Goes back to the first volume of the set, so that members beginning before the given volume
  // are found. The jump is made once at most, and path is updated for the caller.
  for (;;) {
    switch (rar->Open(path)) {
      case OpenResult::Ok:
        break;
      case OpenResult::EncryptedHeaders:
        return VFW_E_ENUM_OUT_OF_SYNC;
      default:
        return E_FAIL;
    }
    if (moved || !rar->IsVolume() || rar->IsFirstVolume()) break;
    std::wstring first = qmv::rar::FirstVolumeName(path, rar->NewNumbering());
    moved = true;
    if (first == path) break;
    path = first;
  }

  for (;;) {
    FileHeader header;
    for (;;) {
      RarVolume::Header kind = rar->Next(header);
      if (kind == RarVolume::Header::Other) continue;
      if (kind != RarVolume::Header::File) break;
      if (header.splitBefore) continue;  // the rest of a member listed before
      // allFiles counts every member that begins in the set, including directories and those that
      // cannot be served; listedFiles counts only what goes into the list.
      ++allFiles;
      if (!header.stored || header.encrypted || header.directory) continue;
      auto file = std::make_unique<CRFSFile>();
      file->filename = header.name;
      file->size = header.unpackedSize;
      // Only the header's place is kept. EnsureExtents goes back to it on the first read to find
      // the data.
      file->headerPosition = header.blockPosition;
      file->volume = rar->Path();
      if (IsMediaName(file->filename)) {
        files.push_back(std::move(file));
        ++listedFiles;
      }
    }
    // The next volume of the set, when there is one.
    if (!rar->IsVolume()) break;
    auto following = std::make_unique<RarVolume>();
    // A volume that does not open ends the scan without an error, and the members found so far are
    // kept.
    if (following->Open(qmv::rar::NextVolumeName(rar->Path(), rar->NewNumbering())) != OpenResult::Ok) break;
    rar = std::move(following);
  }
  return S_OK;
}

// ------------------------------------------------------------ CRFSReadRequest

CRFSReadRequest::~CRFSReadRequest() {
  // This only closes the handle and does not wait. The thread writes into the request, so it must
  // have ended before the request is destroyed.
  if (thread) CloseHandle(thread);
}

// ------------------------------------------------------------ CRFSOutputPin

void CRFSOutputPin::SetThreadStarterForTest(ThreadStarter starter) { g_startThread = starter ? starter : StartThread; }

// The base class gets the filter's lock, while the request queue is guarded by the pin's own
// m_lock. The event is auto-reset and wakes a waiter when a request is queued or a flush begins.
CRFSOutputPin::CRFSOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin(L"RAR output pin", filter, lock, phr, L"Output", PINDIR_OUTPUT) {
  m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CRFSOutputPin::~CRFSOutputPin() {
  // Running threads still use their request, the file and the sample's buffer, so all must finish
  // before the requests are freed.
  for (auto& request : m_requests) WaitForSingleObject(request->thread, INFINITE);
  m_requests.clear();
  if (m_event) CloseHandle(m_event);
}

STDMETHODIMP CRFSOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IAsyncReader)) {
    // Remembers that the peer asked for the reader; CompleteConnect depends on it.
    m_asked = true;
    return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  }
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CRFSOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  return CBasePin::Connect(pReceivePin, pmt);
}

// Position 0 is the loaded file's type and position 1 a wildcard with null GUIDs; later positions
// end the enumeration.
HRESULT CRFSOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (!m_file) return E_UNEXPECTED;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 1) return VFW_S_NO_MORE_ITEMS;
  if (iPosition == 0) {
    *pMediaType = m_file->media_type;
  } else {
    CMediaType any;
    any.majortype = GUID_NULL;
    any.subtype = GUID_NULL;
    any.bFixedSizeSamples = TRUE;
    any.lSampleSize = 1;
    *pMediaType = any;
  }
  return S_OK;
}

HRESULT CRFSOutputPin::CheckMediaType(const CMediaType* pType) {
  if (!m_file) return E_UNEXPECTED;
  if (pType->majortype != m_file->media_type.majortype) return S_FALSE;
  if (m_file->media_type.subtype == GUID_NULL) return S_OK;
  return pType->subtype == m_file->media_type.subtype ? S_OK : S_FALSE;
}

HRESULT CRFSOutputPin::CheckConnect(IPin* pPin) {
  // Cleared at the start of each attempt, so that a query made before it cannot let
  // CompleteConnect succeed.
  m_asked = false;
  PIN_DIRECTION dir;
  if (pPin && SUCCEEDED(pPin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  return S_OK;
}

HRESULT CRFSOutputPin::CompleteConnect(IPin*) { return m_asked ? S_OK : VFW_E_NO_TRANSPORT; }

HRESULT CRFSOutputPin::BreakConnect() {
  m_asked = false;
  return S_OK;
}

STDMETHODIMP CRFSOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                             IMemAllocator** ppActual) {
  if (!pPreferred || !pProps || !ppActual) return E_POINTER;
  *ppActual = nullptr;
  // A caller's alignment replaces the pin's and is then what ConvertSample enforces; zero means no
  // preference and receives the pin's value.
  if (pProps->cbAlign)
    m_align = static_cast<DWORD>(pProps->cbAlign);
  else
    pProps->cbAlign = static_cast<LONG>(m_align);
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pPreferred->SetProperties(pProps, &actual);
  if (SUCCEEDED(hr) && static_cast<DWORD>(actual.cbAlign) % m_align == 0) {
    pPreferred->AddRef();
    *ppActual = pPreferred;
    return S_OK;
  }
  hr = S_OK;
  auto* allocator = new (std::nothrow) CMemAllocator(L"RAR allocator", nullptr, &hr);
  if (!allocator) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete allocator;
    return E_OUTOFMEMORY;
  }
  IMemAllocator* own = nullptr;
  // The new allocator starts with no references, so it is deleted directly if this fails. On
  // success the one reference taken here passes to the caller, or is released below.
  if (FAILED(allocator->QueryInterface(__uuidof(IMemAllocator), reinterpret_cast<void**>(&own)))) {
    delete allocator;
    return E_NOINTERFACE;
  }
  hr = own->SetProperties(pProps, &actual);
  if (SUCCEEDED(hr) && static_cast<DWORD>(actual.cbAlign) % m_align == 0) {
    *ppActual = own;
    return S_OK;
  }
  own->Release();
  return FAILED(hr) ? hr : VFW_E_BADALIGN;
}

// Turns sample times into a byte range: they are byte positions times 10,000,000, so a start of
// 5,120,000,000 is byte 512. Position, length and buffer address must all be multiples of m_align.
HRESULT CRFSOutputPin::ConvertSample(IMediaSample* sample, LONGLONG* pos, DWORD* length, BYTE** buffer) {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;
  if (start < 0) return E_UNEXPECTED;
  LONGLONG len = (stop - start) / kUnits;
  if (len > 0x7FFFFFFF) return E_UNEXPECTED;
  *pos = start / kUnits;
  if (*pos + len > m_file->size) {
    // Reads may run to the file size rounded up to the alignment, because an aligned reader cannot
    // ask for the exact tail. With size 1000 and alignment 512 the limit is 1024, so 1024 bytes at
    // 512 are cut to 512 and the sample's stop time is moved to match.
    LONGLONG rounded = (m_file->size + m_align - 1) / m_align * m_align;
    if (*pos + len > rounded) {
      // A sample that starts beyond the end reads nothing.
      len = std::max<LONGLONG>(rounded - *pos, 0);
      stop = rounded * kUnits;
      sample->SetTime(&start, &stop);
    }
  }
  *length = static_cast<DWORD>(len);
  hr = sample->GetPointer(buffer);
  if (FAILED(hr)) return hr;
  if (*pos % m_align || *length % m_align || reinterpret_cast<uintptr_t>(*buffer) % m_align) return VFW_E_BADALIGN;
  return S_OK;
}

DWORD WINAPI CRFSOutputPin::ReadThread(LPVOID parameter) {
  auto* request = static_cast<CRFSReadRequest*>(parameter);
  request->file->SyncRead(request->position, request->length, request->buffer, &request->read);
  return 0;
}

STDMETHODIMP CRFSOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
  if (m_flush) return VFW_E_WRONG_STATE;
  if (!m_file) return E_UNEXPECTED;
  if (!pSample) return E_POINTER;
  auto request = std::make_unique<CRFSReadRequest>();
  HRESULT hr = ConvertSample(pSample, &request->position, &request->length, &request->buffer);
  if (FAILED(hr)) return hr;
  request->user = dwUser;
  request->sample = pSample;
  request->file = m_file;
  // The thread holds the bare request pointer, which stays valid because moving the unique_ptr
  // into and out of the queue does not move the object. Queuing comes after the start, so each
  // queued request has a thread handle to wait on.
  request->thread = g_startThread(ReadThread, request.get());
  // A request that cannot be read is a failure, not a short read.
  if (!request->thread) {
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  CAutoLock lock(&m_lock);
  // New requests go to the front, and TakeOldest takes from the back.
  m_requests.push_front(std::move(request));
  SetEvent(m_event);
  return S_OK;
}

std::unique_ptr<CRFSReadRequest> CRFSOutputPin::TakeOldest() {
  CAutoLock lock(&m_lock);
  if (m_requests.empty()) return nullptr;
  auto request = std::move(m_requests.back());
  m_requests.pop_back();
  return request;
}

// Returning it to the back keeps it next in line, even if newer requests arrived meanwhile.
void CRFSOutputPin::PutBackOldest(std::unique_ptr<CRFSReadRequest> request) {
  CAutoLock lock(&m_lock);
  m_requests.push_back(std::move(request));
}

// During a flush the result is VFW_E_TIMEOUT in every case; a null sample is what tells the caller
// that the queue is empty.
HRESULT CRFSOutputPin::FlushingWait(DWORD timeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
  auto request = TakeOldest();
  if (!request) {
    *ppSample = nullptr;
    return VFW_E_TIMEOUT;
  }
  *ppSample = request->sample;
  *pdwUser = request->user;
  if (WaitForSingleObject(request->thread, timeout) != WAIT_OBJECT_0) PutBackOldest(std::move(request));
  return VFW_E_TIMEOUT;
}

// Waits for the oldest request only, so reads come back in the order they were made even if a
// later one finishes first. With the queue empty it sleeps on m_event until a request or a flush
// arrives.
STDMETHODIMP CRFSOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
  if (!ppSample || !pdwUser) return E_POINTER;
  ULONGLONG began = GetTickCount64();
  if (m_flush) return FlushingWait(dwTimeout, ppSample, pdwUser);
  DWORD remaining = dwTimeout;
  auto request = TakeOldest();
  for (;;) {
    if (request) {
      DWORD wait = WaitForSingleObject(request->thread, remaining);
      if (wait == WAIT_TIMEOUT) {
        PutBackOldest(std::move(request));
        return VFW_E_TIMEOUT;
      }
      *ppSample = request->sample;
      *pdwUser = request->user;
      if (wait != WAIT_OBJECT_0) return E_FAIL;
      request->sample->SetActualDataLength(static_cast<LONG>(request->read));
      // As the synchronous reads: S_OK when anything was read.
      return request->read > 0 || request->length == 0 ? S_OK : E_FAIL;
    }
    DWORD wait = WaitForSingleObject(m_event, remaining);
    if (dwTimeout != INFINITE) {
      ULONGLONG spent = GetTickCount64() - began;
      // The timeout covers the whole call: after 300 ms of 1000, 700 remain. The event may still
      // be set from a request already taken, so a wakeup can find the queue empty and the loop
      // waits again with what is left.
      remaining = spent >= dwTimeout ? 0 : dwTimeout - static_cast<DWORD>(spent);
    }
    if (m_flush) return FlushingWait(remaining, ppSample, pdwUser);
    if (wait == WAIT_TIMEOUT) return VFW_E_TIMEOUT;
    if (wait != WAIT_OBJECT_0) return E_FAIL;
    request = TakeOldest();
  }
}

STDMETHODIMP CRFSOutputPin::SyncReadAligned(IMediaSample* pSample) {
  if (!m_file) return E_UNEXPECTED;
  if (!pSample) return E_POINTER;
  LONGLONG pos = 0;
  DWORD length = 0;
  BYTE* buffer = nullptr;
  HRESULT hr = ConvertSample(pSample, &pos, &length, &buffer);
  if (FAILED(hr)) return hr;
  DWORD read = 0;
  hr = m_file->SyncRead(pos, length, buffer, &read);
  pSample->SetActualDataLength(static_cast<LONG>(read));
  return hr;
}

STDMETHODIMP CRFSOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
  if (!m_file || lLength < 0) return E_UNEXPECTED;
  return m_file->SyncRead(llPosition, static_cast<DWORD>(lLength), pBuffer);
}

STDMETHODIMP CRFSOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
  if (!m_file) return E_UNEXPECTED;
  if (pTotal) *pTotal = m_file->size;
  if (pAvailable) *pAvailable = m_file->size;
  return S_OK;
}

STDMETHODIMP CRFSOutputPin::BeginFlush() {
  // The flag is set before the event, so a waiter woken by it sees the flush.
  m_flush = true;
  SetEvent(m_event);
  return S_OK;
}

STDMETHODIMP CRFSOutputPin::EndFlush() {
  m_flush = false;
  return S_OK;
}

// ------------------------------------------------------------ CRARFileSource

void CRARFileSource::SetChooser(Chooser chooser) { ChooserSlot() = std::move(chooser); }

CRARFileSource::CRARFileSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(L"RAR File Source", pUnk, &m_lock, CLSID_RARFileSource) {
  HRESULT hr = S_OK;
  m_pin = std::make_unique<CRFSOutputPin>(this, &m_lock, &hr);
  if (phr) *phr = S_OK;
}

// The pin goes first, while m_file still exists, because its destructor waits for threads that
// read from that file.
CRARFileSource::~CRARFileSource() { m_pin.reset(); }

STDMETHODIMP CRARFileSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CRARFileSource::QueryFilterInfo(FILTER_INFO* pInfo) {
  return FillFilterInfo(L"RAR File Source", m_pGraph, pInfo);
}

CBasePin* CRARFileSource::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

STDMETHODIMP CRARFileSource::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  CAutoLock lock(&m_lock);
  if (!pszFileName) return E_POINTER;
  // A filter loads one file in its lifetime; a second Load after a success is refused.
  if (m_file) return E_UNEXPECTED;
  m_fileName = pszFileName;
  std::wstring path = pszFileName;
  std::list<std::unique_ptr<CRFSFile>> files;
  int all = 0, listed = 0;
  HRESULT hr = S_OK;
  try {
    // Exceptions from the scan are turned into a failure code, as they must not cross the COM
    // boundary.
    hr = ListArchiveFiles(path, files, all, listed);
  } catch (...) {
    return E_UNEXPECTED;
  }
  if (files.empty()) return hr;

  auto chosen = files.begin();
  // A lone member is taken without asking. Among several, a requested name must match exactly;
  // otherwise the chooser returns an index into the names, and an index out of range, such as -1
  // when no chooser is set, fails the load.
  if (files.size() > 1) {
    if (!m_requested.empty()) {
      chosen = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f->filename == m_requested; });
      if (chosen == files.end()) return VFW_E_INVALIDMEDIATYPE;
    } else {
      std::vector<std::wstring> names;
      for (const auto& f : files) names.push_back(f->filename);
      int index = ChooserSlot() ? ChooserSlot()(names) : -1;
      if (index < 0 || index >= static_cast<int>(names.size())) return VFW_E_INVALIDMEDIATYPE;
      std::advance(chosen, index);
    }
  }
  if (pmt) (*chosen)->media_type = *pmt;
  // Ownership moves to the filter and the other members are freed with the list; the pin gets only
  // a bare pointer.
  m_file = std::move(*chosen);
  m_pin->SetFile(m_file.get());
  return S_OK;
}

STDMETHODIMP CRARFileSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  if (!m_file) {
    *ppszFileName = nullptr;
    return S_OK;
  }
  // The name returned is that of the member inside the archive, not the archive path passed to
  // Load.
  HRESULT hr = CopyLoadedName(CStringW(m_file->filename.c_str()), ppszFileName);
  if (FAILED(hr)) return hr;
  if (pmt) CopyMediaType(pmt, &m_file->media_type);
  return S_OK;
}
