// A DVD title set (its .IFO and numbered .VOB parts) as one MPEG-2 program
// stream of 2048-byte sectors, with the title's chapters and the names of its
// audio and subtitle streams. CVTSReader is the pull source over it.
#pragma once

#include <memory>

#include "common/DsmBags.h"
#include "common/TrackInfo.h"
#include "common/VobFile.h"
#include "filters/internal/asyncreader/AsyncReader.h"
#include "filters/internal/readers/ReaderCommon.h"

DEFINE_GUID(CLSID_VTSReader, 0x773EAEDE, 0xD5EE, 0x4FCE, 0x9C, 0x8F, 0xC4, 0xF5, 0x3D, 0x0A, 0x2F, 0x73);

class CVTSStream : public CAsyncStream {
 public:
  CVTSStream();
  ~CVTSStream() override;

  bool Load(const WCHAR* path);
  CVobFile& Vob() { return *m_vob; }

  HRESULT SetPointer(LONGLONG llPos) override;
  // S_OK with a short count at the end of the title; S_FALSE when the VOB
  // set reader raised a file error.
  HRESULT Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL bAlign, LPDWORD pdwBytesRead) override;
  LONGLONG Size(LONGLONG* pSizeAvailable = nullptr) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { m_csLock.Lock(); }
  void Unlock() override { m_csLock.Unlock(); }

 private:
  CCritSec m_csLock;
  std::unique_ptr<CVobFile> m_vob;
  int m_off = 0;
};

struct CVTSStreamHolder {
  CVTSStream m_stream;
};

class CVTSReader : private CVTSStreamHolder,
                   public CAsyncReader,
                   public IFileSourceFilter,
                   public ITrackInfo,
                   public IDSMChapterBagImpl {
 public:
  CVTSReader(IUnknown* pUnk, HRESULT* phr);
  ~CVTSReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;

  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // ITrackInfo: only the names; the rest is empty.
  STDMETHODIMP_(UINT) GetTrackCount() override { return 0; }
  STDMETHODIMP_(BOOL) GetTrackInfo(UINT, void*) override { return FALSE; }
  STDMETHODIMP_(BOOL) GetTrackExtendedInfo(UINT, void*) override { return FALSE; }
  STDMETHODIMP_(BSTR) GetTrackCodecID(UINT) override { return nullptr; }
  STDMETHODIMP_(BSTR) GetTrackName(UINT aTrackIdx) override;
  STDMETHODIMP_(BSTR) GetTrackCodecName(UINT) override { return nullptr; }
  STDMETHODIMP_(BSTR) GetTrackCodecInfoURL(UINT) override { return nullptr; }
  STDMETHODIMP_(BSTR) GetTrackCodecDownloadURL(UINT) override { return nullptr; }

  CVTSStream& Stream() { return m_stream; }

 private:
  CStringW m_fn;
};
