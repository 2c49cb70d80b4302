// Video CD and Super Video CD tracks: a RIFF "CDXA" file of raw Mode 2
// sectors becomes the byte stream of the sectors' user data, from the first
// sector that carries a recognisable stream, with that stream's subtype.
// CCDXAReader is the pull source over it.
#pragma once

#include "filters/internal/asyncreader/AsyncReader.h"
#include "filters/internal/readers/ReaderCommon.h"

DEFINE_GUID(CLSID_CDXAReader, 0xD367878E, 0xF3B8, 0x4235, 0xA9, 0x68, 0xF3, 0x78, 0xEF, 0x1B, 0x9A, 0x44);
DEFINE_GUID(MEDIASUBTYPE_RealMedia, 0x57428EC6, 0xC2B2, 0x44A2, 0xAA, 0x9C, 0x28, 0xF0, 0xB6, 0xA5, 0xC4, 0x8E);
DEFINE_GUID(MEDIASUBTYPE_Ogg, 0xD2855FA9, 0x61A7, 0x4DB0, 0xB9, 0x79, 0x71, 0xF2, 0x97, 0xC1, 0x7A, 0x04);
DEFINE_GUID(MEDIASUBTYPE_Matroska, 0x1AC0BEBD, 0x4D2B, 0x45AD, 0xBC, 0xEB, 0xF2, 0xC4, 0x1C, 0x5E, 0x37, 0x88);

// The CD-ROM error-detection code (ECMA-130) over `size` bytes: a sector's
// sub-header, user data and stored code give 0 when the sector is intact.
UINT32 CdRomEdc(const BYTE* data, size_t size);

class CCDXAStream : public CAsyncStream {
 public:
  CCDXAStream() = default;
  ~CCDXAStream() override;

  bool Load(const WCHAR* path);
  const GUID& GetSubType() const { return m_subtype; }

  HRESULT SetPointer(LONGLONG llPos) override;
  // S_FALSE when fewer bytes than asked were read. OLE_S_FIRST when a sector
  // delivered failed its error-detection code or could not be read whole.
  HRESULT Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL bAlign, LPDWORD pdwBytesRead) override;
  LONGLONG Size(LONGLONG* pSizeAvailable = nullptr) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { m_csLock.Lock(); }
  void Unlock() override { m_csLock.Unlock(); }

 private:
  void Close();
  bool LookForMediaSubType();
  bool MatchesRegisteredBytes();
  // Reads a sector into the buffer (up to three attempts); false when it
  // could not be read whole or its code does not check.
  bool ReadSector(LONG sector);

  CCritSec m_csLock;
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  LONGLONG m_llPosition = 0;
  LONGLONG m_llLength = 0;
  LONG m_nFirstSector = 0;
  LONG m_nBufferedSector = -1;
  bool m_bBufferedIntact = true;
  BYTE m_sector[2352] = {};
  GUID m_subtype = GUID_NULL;
};

struct CCDXAStreamHolder {
  CCDXAStream m_stream;
};

class CCDXAReader : private CCDXAStreamHolder, public CAsyncReader, public IFileSourceFilter {
 public:
  CCDXAReader(IUnknown* pUnk, HRESULT* phr);
  ~CCDXAReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;

  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  CCDXAStream& Stream() { return m_stream; }

 private:
  CStringW m_fn;
};
