// Audio CD tracks: a track file "X:\TrackNN.cda" becomes a byte stream read
// from the drive's raw sectors, a 44-byte WAVE header followed by the track's
// 16-bit stereo PCM, or the bare sector data when the track carries DTS; and
// the disc's CD-TEXT titles. CCDDAReader is the pull source over it.
#pragma once

#include <memory>
#include <vector>

#include "filters/internal/asyncreader/AsyncReader.h"
#include "filters/internal/readers/ReaderCommon.h"
#include "platform/dshow/qnetwork.h"
#include "platform/fs/ntddcdrm.h"
#include "platform/text/atlstr.h"

DEFINE_GUID(CLSID_CDDAReader, 0x54A35221, 0x2C8D, 0x4A31, 0xA5, 0xDF, 0x6D, 0x80, 0x98, 0x47, 0xE3, 0x93);

class CCDDAStream : public CAsyncStream {
 public:
  CCDDAStream();
  ~CCDDAStream() override;

  bool Load(const WCHAR* path);

  HRESULT SetPointer(LONGLONG llPos) override;
  // A sector that cannot be read after retries reads as silence, and the
  // data is marked as following a discontinuity (OLE_S_FIRST).
  HRESULT Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL bAlign, LPDWORD pdwBytesRead) override;
  LONGLONG Size(LONGLONG* pSizeAvailable = nullptr) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { m_csLock.Lock(); }
  void Unlock() override { m_csLock.Unlock(); }

  bool IsDTS() const { return m_bDTS; }
  const CStringW& DiscTitle() const { return m_discTitle; }
  const CStringW& TrackTitle() const { return m_trackTitle; }
  const CStringW& DiscArtist() const { return m_discArtist; }
  const CStringW& TrackArtist() const { return m_trackArtist; }

 private:
  void Close();
  void ReadCdText(int track);
  // Reads `count` sectors from `sector` into the sector buffer; false when a
  // sector could not be read (it is then silence).
  bool ReadSectors(UINT32 sector, UINT32 count);

  CCritSec m_csLock;
  LONGLONG m_llPosition = 0;
  LONGLONG m_llLength = 0;
  HANDLE m_hDrive = INVALID_HANDLE_VALUE;
  CDROM_TOC m_TOC{};
  UINT32 m_nStartSector = 0;
  UINT32 m_nStopSector = 0;
  bool m_bDTS = false;
  BYTE m_header[44] = {};
  std::vector<BYTE> m_buff;
  // The sectors m_buff holds from a read that lost none, so that small reads
  // within them do not go to the drive again (count 0: nothing held).
  UINT32 m_nBuffSector = 0;
  UINT32 m_nBuffCount = 0;
  CStringW m_discTitle, m_trackTitle, m_discArtist, m_trackArtist;
};

// The stream is a base ahead of the reader, so that it outlives the reader's
// request engine.
struct CCDDAStreamHolder {
  CCDDAStream m_stream;
};

class CCDDAReader : private CCDDAStreamHolder, public CAsyncReader, public IFileSourceFilter, public IAMMediaContent {
 public:
  CCDDAReader(IUnknown* pUnk, HRESULT* phr);
  ~CCDDAReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // IAMMediaContent: the track's artist and title, or the disc's.
  STDMETHODIMP get_AuthorName(BSTR* pbstrAuthorName) override;
  STDMETHODIMP get_Title(BSTR* pbstrTitle) override;
  STDMETHODIMP get_Rating(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Copyright(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BaseURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoIconURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_WatermarkURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerImage(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoText(BSTR*) override { return E_NOTIMPL; }

  CCDDAStream& Stream() { return m_stream; }

 private:
  CStringW m_fn;
};
