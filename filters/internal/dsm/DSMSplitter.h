// The DSM splitter (its input pin connects to any IAsyncReader output) and
// the DSM source (the same filter without input pin, opened by file name).
#pragma once

#include <memory>

#include "filters/internal/dsm/DSMSplitterFile.h"
#include "filters/internal/splitter/BaseSplitterFilter.h"

DEFINE_GUID(CLSID_DSMSplitter, 0x0912B4DD, 0xA30A, 0x4568, 0xB5, 0x90, 0x71, 0x79, 0xEB, 0xB4, 0x20, 0xEC);
DEFINE_GUID(CLSID_DSMSource, 0x803E8280, 0xF3CE, 0x4201, 0x98, 0x2C, 0x8C, 0xD8, 0xFB, 0x51, 0x20, 0x04);
// The byte-stream subtype of DSM data.
DEFINE_GUID(MEDIASUBTYPE_DirectShowMedia, 0x5E9C9EE0, 0x2E4A, 0x4F22, 0x99, 0x06, 0x7B, 0xBB, 0xB7, 0x5A, 0xA2, 0xB6);

class CDSMSplitterFilter : public CBaseSplitterFilter {
 public:
  CDSMSplitterFilter(LPUNKNOWN pUnk, HRESULT* phr, const CLSID& clsid = CLSID_DSMSplitter);
  ~CDSMSplitterFilter() override;

  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;

  STDMETHODIMP GetKeyFrameCount(UINT& nKFs) override;
  STDMETHODIMP GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs) override;

 protected:
  HRESULT BuildOutputPins(IAsyncReader* pReader) override;
  bool PrepareDemux() override;
  void SeekDemux(REFERENCE_TIME rt) override;
  bool RunDemux() override;

  std::unique_ptr<CDSMSplitterFile> m_pFile;
};

class CDSMSourceFilter : public CDSMSplitterFilter {
 public:
  CDSMSourceFilter(LPUNKNOWN pUnk, HRESULT* phr);
};
