/*
 * Presents one file, or several files joined end to end, as a single byte stream with synchronous
 * reads. At most one part is open at a time: seeking and reading switch parts through OpenPart,
 * which also hands the part's time offset to whoever registered a target. A single file is
 * positioned and measured by the system directly, while a list relies on the sizes gathered when
 * it was opened. On top of this the COM object offers reads that deliver the whole range or fail.
 */
#include "filters/internal/asyncreader/AsyncFileReader.h"

#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/fileapi.h"

// ------------------------------------------------------------ CMultiFiles

CMultiFiles::~CMultiFiles() { Close(); }

// Forgets the lists but not the open handle, so Close calls ClosePart first. The time-offset
// target is kept.
void CMultiFiles::Reset() {
  m_strFiles.clear();
  m_FilesSize.clear();
  m_rtPtsOffsets.clear();
  m_llTotalLength = 0;
}

void CMultiFiles::ClosePart() {
  if (m_hFile != INVALID_HANDLE_VALUE) {
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
  // With -1 as the current part, a read that follows without a seek opens part 0.
  m_nCurPart = -1;
}

// A part that is already open keeps its handle and file position. Otherwise the old part is closed
// first, so a failed open leaves none open.
bool CMultiFiles::OpenPart(int part) {
  if (part == m_nCurPart && m_hFile != INVALID_HANDLE_VALUE) return true;
  ClosePart();
  if (part < 0 || part >= static_cast<int>(m_strFiles.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  m_hFile = CreateFileW(m_strFiles[static_cast<size_t>(part)], GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (m_hFile != INVALID_HANDLE_VALUE) {
    m_nCurPart = part;
    // Open records no offsets, so for a plain single file the size check leaves the target
    // unchanged.
    if (m_pCurrentPTSOffset && static_cast<size_t>(part) < m_rtPtsOffsets.size())
      *m_pCurrentPTSOffset = m_rtPtsOffsets[static_cast<size_t>(part)];
  }
  return m_hFile != INVALID_HANDLE_VALUE;
}

bool CMultiFiles::Open(LPCWSTR fileName, UINT) {
  Close();
  m_strFiles.emplace_back(fileName);
  return OpenPart(0);
}

// Each part is opened once to learn its size. Offsets add up the clip durations: clips of 10 s and
// 5 s start at 0 and 10 s. An empty list succeeds with length 0.
bool CMultiFiles::OpenFiles(const std::vector<CMultiFilesClip>& clips) {
  Close();
  REFERENCE_TIME offset = 0;
  for (size_t i = 0; i < clips.size(); ++i) {
    m_strFiles.push_back(clips[i].fileName);
    // The offsets are recorded before the part opens, so that opening it can
    // hand its own offset to the time-offset target.
    m_rtPtsOffsets.push_back(offset);
    if (!OpenPart(static_cast<int>(i))) return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(m_hFile, &size);
    m_FilesSize.push_back(static_cast<ULONGLONG>(size.QuadPart));
    m_llTotalLength += static_cast<ULONGLONG>(size.QuadPart);
    offset += clips[i].out - clips[i].in;
  }
  // A single clip must stay open, because Seek and GetLength use its handle directly. With
  // several, the next seek or read opens the part it needs.
  if (clips.size() > 1) ClosePart();
  return true;
}

// A single file accepts any origin the system does. A list accepts only offsets from the beginning
// that lie before the total length, so seeking exactly to the end fails.
ULONGLONG CMultiFiles::Seek(LONGLONG offset, UINT origin) {
  if (m_strFiles.size() == 1) {
    LARGE_INTEGER distance{}, moved{};
    distance.QuadPart = offset;
    if (!SetFilePointerEx(m_hFile, distance, &moved, origin)) return kSeekFailed;
    return static_cast<ULONGLONG>(moved.QuadPart);
  }
  if (origin != begin || offset < 0 || static_cast<ULONGLONG>(offset) >= m_llTotalLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kSeekFailed;
  }
  // With parts of 100 and 50 bytes, offset 120 passes the first part, opens the second at 20 and
  // returns 120.
  ULONGLONG sum = 0;
  for (size_t i = 0; i < m_FilesSize.size(); ++i) {
    if (static_cast<ULONGLONG>(offset) < sum + m_FilesSize[i]) {
      if (!OpenPart(static_cast<int>(i))) return kSeekFailed;
      LARGE_INTEGER distance{}, moved{};
      distance.QuadPart = offset - static_cast<LONGLONG>(sum);
      if (!SetFilePointerEx(m_hFile, distance, &moved, FILE_BEGIN)) return kSeekFailed;
      return sum + static_cast<ULONGLONG>(moved.QuadPart);
    }
    sum += m_FilesSize[i];
  }
  return kSeekFailed;
}

// A single file is measured on every call, so growth shows up; a list keeps the total found when
// it was opened.
ULONGLONG CMultiFiles::GetLength() {
  if (m_strFiles.size() == 1) {
    LARGE_INTEGER size{};
    if (m_hFile == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_hFile, &size)) return 0;
    return static_cast<ULONGLONG>(size.QuadPart);
  }
  return m_llTotalLength;
}

// Continues into the next part when one runs out. With parts of 100 and 50 bytes, 30 bytes from
// position 90 are 10 from the first and 20 from the second. A failed read ends the loop with the
// bytes gathered so far.
UINT CMultiFiles::Read(void* buffer, UINT count) {
  auto* out = static_cast<BYTE*>(buffer);
  UINT total = 0;
  UINT remaining = count;
  for (;;) {
    DWORD read = 0;
    if (m_hFile != INVALID_HANDLE_VALUE) {
      if (!ReadFile(m_hFile, out, remaining, &read, nullptr)) break;
    }
    total += read;
    if (read == remaining) break;
    // With no part open, nothing has been read yet and the current part is -1, so the next one is
    // part 0. OpenPart refuses that index if the list is empty.
    bool nextExists = m_nCurPart < 0 || m_nCurPart + 1 < static_cast<int>(m_strFiles.size());
    // A part that opens anew is read from its start.
    if (!nextExists || !OpenPart(m_nCurPart + 1)) break;
    out += read;
    remaining -= read;
  }
  return total;
}

void CMultiFiles::Close() {
  ClosePart();
  Reset();
}

// ------------------------------------------------------------ CAsyncFileReader

CAsyncFileReader::CAsyncFileReader(LPCWSTR fileName, HRESULT& hr) : CUnknown(L"CAsyncFileReader", nullptr, &hr) {
  hr = Open(fileName) ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) m_len = static_cast<LONGLONG>(GetLength());
}

CAsyncFileReader::CAsyncFileReader(const std::vector<CMultiFilesClip>& clips, HRESULT& hr)
    : CUnknown(L"CAsyncFileReader", nullptr, &hr) {
  hr = OpenFiles(clips) ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) m_len = static_cast<LONGLONG>(GetLength());
}

STDMETHODIMP CAsyncFileReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IAsyncReader)) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  if (riid == __uuidof(ISyncReader)) return GetInterface(static_cast<ISyncReader*>(this), ppv);
  if (riid == __uuidof(IFileHandle)) return GetInterface(static_cast<IFileHandle*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A range that runs past the end fails instead of being shortened. The limit is the current
// length, not the one stored at construction. A length of zero succeeds without touching the
// buffer or the position.
STDMETHODIMP CAsyncFileReader::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
  if (lLength < 0 || llPosition < 0 || static_cast<ULONGLONG>(llPosition + lLength) > GetLength()) return E_FAIL;
  if (lLength == 0) return S_OK;
  if (Seek(llPosition, begin) != static_cast<ULONGLONG>(llPosition)) return E_FAIL;
  if (Read(pBuffer, static_cast<UINT>(lLength)) != static_cast<UINT>(lLength)) return E_FAIL;
  return S_OK;
}

// Reports the length stored at construction, with everything available at once. Either pointer may
// be null.
STDMETHODIMP CAsyncFileReader::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
  LONGLONG length = m_len >= 0 ? m_len : static_cast<LONGLONG>(GetLength());
  if (pTotal) *pTotal = length;
  if (pAvailable) *pAvailable = length;
  return S_OK;
}

// With no part open the first file's name is returned, and null if there are no files. The pointer
// refers to the stored string, so it must not be used after Close.
STDMETHODIMP_(LPCWSTR) CAsyncFileReader::GetFileName() {
  if (m_strFiles.empty()) return nullptr;
  size_t part = m_nCurPart >= 0 ? static_cast<size_t>(m_nCurPart) : 0;
  return m_strFiles[part].GetString();
}
