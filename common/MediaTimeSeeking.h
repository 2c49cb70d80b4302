// IMediaSeeking's time-format and capability checks for filters that know
// only media time (100 ns units): the format questions answer for
// TIME_FORMAT_MEDIA_TIME alone, and CheckCapabilities reduces the asked bits
// to those GetCapabilities reports (S_OK when none was removed or none was
// asked, S_FALSE when some remain, E_FAIL when none does). The filter
// supplies GetCapabilities and the positions.
#pragma once

#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"

class CMediaTimeSeeking : public IMediaSeeking {
 public:
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override {
    if (!pCapabilities) return E_POINTER;
    if (*pCapabilities == 0) return S_OK;
    DWORD ours = 0;
    GetCapabilities(&ours);
    DWORD asked = *pCapabilities;
    *pCapabilities &= ours;
    if (*pCapabilities == 0) return E_FAIL;
    return *pCapabilities == asked ? S_OK : S_FALSE;
  }
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override {
    if (!pFormat) return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  }
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override { return GetTimeFormat(pFormat); }
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override { return IsFormatSupported(pFormat); }
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override {
    if (!pFormat) return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
  }

 protected:
  ~CMediaTimeSeeking() = default;
};
