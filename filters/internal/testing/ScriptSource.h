// A push source of the tests: one output pin per stream, each delivering a
// script of samples (times, flags, bytes) and then the end of the stream.
#pragma once

#include <atomic>
#include <vector>

#include "platform/dshow/baseclasses/source.h"

namespace qmvtest {

struct ScriptSample {
  enum Times { kNone, kStartOnly, kBoth };
  Times times = kBoth;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool syncPoint = false;
  bool discontinuity = false;
  std::vector<BYTE> data;
};

class CScriptSource;

class CScriptStream : public CSourceStream {
 public:
  CScriptStream(CScriptSource* parent, const CMediaType& mt, std::vector<ScriptSample> script, LPCWSTR name,
                HRESULT* phr);
  HRESULT GetMediaType(CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT OnThreadCreate() override;

  // Before sample `gateAt` the stream waits until `gate` is set (or a
  // command comes, which ends the stream there).
  std::atomic<int> gateAt{-1};
  CAMEvent gate{TRUE};
  std::atomic<int> delivered{0};

 private:
  CMediaType m_type;
  std::vector<ScriptSample> m_script;
  size_t m_next = 0;
};

DEFINE_GUID(CLSID_TestScriptSource, 0x5AB1E5A1, 0x0003, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x51, 0x4D);

// With a duration set, the filter answers IMediaSeeking (the duration only).
class CScriptSource : public CSource, public IMediaSeeking {
 public:
  CScriptSource() : CSource(L"script source", nullptr, CLSID_TestScriptSource) {}
  // Adds a pin delivering `script` with media type `mt`.
  CScriptStream* AddStream(const CMediaType& mt, std::vector<ScriptSample> script);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP GetCapabilities(DWORD* caps) override {
    *caps = AM_SEEKING_CanGetDuration;
    return S_OK;
  }
  STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTimeFormat(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDuration(LONGLONG* d) override {
    *d = duration;
    return S_OK;
  }
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

  REFERENCE_TIME duration = 0;
};

}  // namespace qmvtest
