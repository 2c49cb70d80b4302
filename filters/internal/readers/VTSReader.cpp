/*
 * Presents the sectors of a DVD title set as bytes, keeping only an offset within the current
 * sector while CVobFile keeps the sector position. The two together form the stream position, so
 * SetPointer and Read must both leave them in step. The reader opens the set first, then takes
 * chapters and track names from the same CVobFile.
 */
#include "filters/internal/readers/VTSReader.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/uuids.h"

CVTSStream::CVTSStream() : m_vob(std::make_unique<CVobFile>()) {}

CVTSStream::~CVTSStream() = default;

bool CVTSStream::Load(const WCHAR* path) {
  std::vector<CString> parts;
  return m_vob->Open(CString(path), parts, 1);
}

HRESULT CVTSStream::SetPointer(LONGLONG llPos) {
  // Position 5000 becomes sector 2 and offset 904.
  m_off = static_cast<int>(llPos & 2047);
  int sector = static_cast<int>(llPos / 2048);
  return m_vob->SeekSector(sector) == sector ? S_OK : S_FALSE;
}

HRESULT CVTSStream::Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL, LPDWORD pdwBytesRead) {
  CAutoLock lock(&m_csLock);
  DWORD remaining = dwBytesToRead;
  BYTE* out = pbBuffer;
  try {
    BYTE sector[2048];
    while (remaining > 0) {
      if (!m_vob->ReadSector(sector)) break;
      // From offset 904, a read of 2000 bytes takes 1144 here, which wraps the offset to 0, then
      // 856 from the next sector.
      DWORD n = std::min<DWORD>(remaining, static_cast<DWORD>(2048 - m_off));
      std::memcpy(out, sector + m_off, n);
      out += n;
      remaining -= n;
      m_off = (m_off + static_cast<int>(n)) & 2047;
      // A sector not used up is read again by the next read.
      if (m_off != 0) m_vob->SeekSector(m_vob->GetPosition() - 1);
    }
  } catch (CFileException* e) {
    // MFC exceptions are thrown as pointers and freed by their catcher. The byte count is not
    // written on this path.
    e->Delete();
    return S_FALSE;
  }
  if (pdwBytesRead) *pdwBytesRead = dwBytesToRead - remaining;
  return S_OK;
}

LONGLONG CVTSStream::Size(LONGLONG* pSizeAvailable) {
  // Widened before multiplying, since 4,000,000 sectors already make 8,192,000,000 bytes.
  LONGLONG size = static_cast<LONGLONG>(m_vob->GetLength()) * 2048;
  if (pSizeAvailable) *pSizeAvailable = size;
  return size;
}

// ------------------------------------------------------------ CVTSReader

CVTSReader::CVTSReader(IUnknown* pUnk, HRESULT* phr)
    : CAsyncReader(L"QMV-KX VTS Reader", pUnk, &m_stream, phr, CLSID_VTSReader) {}

CVTSReader::~CVTSReader() = default;

STDMETHODIMP CVTSReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (riid == __uuidof(ITrackInfo)) return GetInterface(static_cast<ITrackInfo*>(this), ppv);
  if (riid == __uuidof(IDSMChapterBag)) return GetInterface(static_cast<IDSMChapterBag*>(this), ppv);
  return CAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CVTSReader::QueryFilterInfo(FILTER_INFO* pInfo) {
  return FillFilterInfo(L"QMV-KX VTS Reader", m_pGraph, pInfo);
}

STDMETHODIMP CVTSReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  if (!pszFileName || !m_stream.Load(pszFileName)) return E_FAIL;
  // Without this, a second load would add its chapters to those of the first.
  RemoveAllChapters();
  CVobFile& vob = m_stream.Vob();
  for (int i = 0; i < vob.GetChaptersCount(); ++i) {
    CStringW name;
    name.Format(L"Chapter %d", i + 1);
    AppendChapter(vob.GetChapterStart(static_cast<BYTE>(i)), name);
  }
  m_fn = pszFileName;
  CMediaType mt;
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = MEDIASUBTYPE_MPEG2_PROGRAM;
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = 1;
  m_mt = mt;
  return S_OK;
}

STDMETHODIMP CVTSReader::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE*) {
  return CopyLoadedName(m_fn, ppszFileName);
}

STDMETHODIMP_(BSTR) CVTSReader::GetTrackName(UINT aTrackIdx) {
  CString name = m_stream.Vob().GetTrackName(aTrackIdx);
  // The caller owns the string and frees it with SysFreeString.
  return SysAllocStringLen(name.GetString(), static_cast<UINT>(name.GetLength()));
}
