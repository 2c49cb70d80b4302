// The base of the player's demultiplexing filters. It owns what does not
// depend on the container: the input pin or the file loading, the output pins
// by track number, one demultiplexing thread, the seek protocol (flush the
// outputs, command the thread, end the flush), IMediaSeeking, and the
// interfaces through which the player reads titles, chapters, attachments,
// key frames and buffer levels. A derived filter parses: it builds its output
// pins from an IAsyncReader, positions its parser for a start time and turns
// the data into Packets that the base routes to the pins.
//
// Locks: the filter lock, then the pin-map lock. The demultiplexing thread
// never takes the filter lock.
#pragma once

#include "common/MediaTimeSeeking.h"
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "common/DsmBags.h"
#include "common/FontInstaller.h"
#include "filters/internal/asyncreader/AsyncFileReader.h"
#include "filters/internal/splitter/BaseSplitterOutputPin.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/qnetwork.h"

class CBaseSplitterFilter;

class CBaseSplitterInputPin : public CBasePin {
 public:
  CBaseSplitterInputPin(LPCTSTR pName, CBaseSplitterFilter* pFilter, CCritSec* pLock, HRESULT* phr);
  ~CBaseSplitterInputPin() override;

  HRESULT GetAsyncReader(IAsyncReader** ppAsyncReader);

  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pPin) override;

  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

 private:
  CBaseSplitterFilter* m_pSplitter;
  CComPtr<IAsyncReader> m_pAsyncReader;
};

class CBaseSplitterFilter : public CBaseFilter,
                            public CCritSec,
                            public IDSMPropertyBagImpl,
                            public IDSMResourceBagImpl,
                            public IDSMChapterBagImpl,
                            protected CAMThread,
                            public IFileSourceFilter,
                            public CMediaTimeSeeking,
                            public IAMOpenProgress,
                            public IAMMediaContent,
                            public IAMExtendedSeeking,
                            public IKeyFrameInfo,
                            public IBufferInfo {
 public:
  static constexpr int StarvingPackets = 100;
  static constexpr int StarvingBytes = 262144;

  CBaseSplitterFilter(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, const CLSID& clsid);
  ~CBaseSplitterFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IBaseFilter / IMediaFilter
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // Retires every output pin and clears the descriptive state.
  virtual HRESULT RemoveOutputPins();
  // Parses the container, creates and registers the output pins, sets the
  // duration.
  virtual HRESULT BuildOutputPins(IAsyncReader* pReader) = 0;
  // The first call on the demultiplexing thread; false: the thread only
  // answers commands.
  virtual bool PrepareDemux() = 0;
  virtual void SeekDemux(REFERENCE_TIME rt) = 0;
  // Reads and routes packets until the data ends (true) or a command is
  // pending; false: run again.
  virtual bool RunDemux() = 0;
  // The seek entry of the filter and of its output pins; `id` tells callers
  // apart, so that one seek passed on by every pin seeks once.
  virtual HRESULT ApplySeekRequest(const void* id, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                   DWORD dwStopFlags);

  // Called by an output pin whose queue is over its soft limit.
  bool AnyOutputStarving();

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent) override;
  STDMETHODIMP AbortOperation() override { return S_OK; }

  // IDispatch (of IAMMediaContent and IAMExtendedSeeking)
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAMMediaContent
  STDMETHODIMP get_AuthorName(BSTR* pbstr) override { return GetProperty(L"AUTH", pbstr); }
  STDMETHODIMP get_Title(BSTR* pbstr) override { return GetProperty(L"TITL", pbstr); }
  STDMETHODIMP get_Rating(BSTR* pbstr) override { return GetProperty(L"RTNG", pbstr); }
  STDMETHODIMP get_Description(BSTR* pbstr) override { return GetProperty(L"DESC", pbstr); }
  STDMETHODIMP get_Copyright(BSTR* pbstr) override { return GetProperty(L"CPYR", pbstr); }
  STDMETHODIMP get_BaseURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoIconURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_WatermarkURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerImage(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoText(BSTR*) override { return E_NOTIMPL; }

  // IAMExtendedSeeking: the markers are the chapters, numbered from 1.
  STDMETHODIMP get_ExSeekCapabilities(LONG* pExCapabilities) override;
  STDMETHODIMP get_MarkerCount(LONG* pMarkerCount) override;
  STDMETHODIMP get_CurrentMarker(LONG* pCurrentMarker) override;
  STDMETHODIMP GetMarkerTime(LONG MarkerNum, double* pMarkerTime) override;
  STDMETHODIMP GetMarkerName(LONG MarkerNum, BSTR* pbstrMarkerName) override;
  STDMETHODIMP put_PlaybackSpeed(double) override { return E_NOTIMPL; }
  STDMETHODIMP get_PlaybackSpeed(double*) override { return E_NOTIMPL; }

  // IKeyFrameInfo: answered by splitters that keep an index.
  STDMETHODIMP GetKeyFrameCount(UINT&) override { return E_NOTIMPL; }
  STDMETHODIMP GetKeyFrames(const GUID*, REFERENCE_TIME*, UINT&) override { return E_NOTIMPL; }

  // IBufferInfo
  STDMETHODIMP_(int) PinCount() override;
  STDMETHODIMP PinQueueStatus(int i, int& samples, int& size) override;
  STDMETHODIMP_(DWORD) DemuxPriority() override;

 protected:
  enum SplitterCommand { CMD_EXIT = 0, CMD_SEEK = 1 };

  DWORD ThreadProc() override;

  // Takes the pin; it answers for `track` from now on.
  HRESULT RegisterOutputPin(DWORD track, std::unique_ptr<CBaseSplitterOutputPin> pin);
  CBaseSplitterOutputPin* OutputPinForTrack(DWORD track);
  // Hands a packet to its track's pin, on the demultiplexing thread.
  HRESULT RoutePacket(std::unique_ptr<Packet> p);
  // Frees the input pin: the filter becomes a pure source (IFileSourceFilter).
  void RemoveInputPin() { m_pInput.reset(); }
  bool HasInputPin() const { return m_pInput != nullptr; }
  bool CommandPending() { return CheckRequest(nullptr); }
  HRESULT GetProperty(LPCWSTR key, BSTR* value);

  CCritSec m_csPinMap;
  std::map<DWORD, CBaseSplitterOutputPin*> m_pPinMap;
  std::list<std::unique_ptr<CBaseSplitterOutputPin>> m_pRetiredOutputs;
  CComPtr<ISyncReader> m_pSyncReader;
  CStringW m_fn;
  std::unique_ptr<CBaseSplitterInputPin> m_pInput;
  std::list<std::unique_ptr<CBaseSplitterOutputPin>> m_pOutputs;
  LONGLONG m_nOpenProgress = 100;

  REFERENCE_TIME m_rtDuration = 0;
  REFERENCE_TIME m_rtStart = 0, m_rtStop = 0, m_rtCurrent = 0;
  REFERENCE_TIME m_rtNewStart = 0, m_rtNewStop = 0;
  double m_dRate = 1.0;

  std::list<DWORD> m_bDiscontinuitySent;
  std::list<CBaseSplitterOutputPin*> m_pActivePins;

  CAMEvent m_eEndFlush{FALSE};
  std::atomic<bool> m_fFlushing{false};
  std::atomic<int> m_priority{0};
  CFontInstaller m_fontinst;
  int m_QueueMaxPackets = CBaseSplitterOutputPin::MaxQueuedPackets;

  REFERENCE_TIME m_rtLastStart = InvalidTime, m_rtLastStop = InvalidTime;
  std::list<const void*> m_LastSeekers;

 private:
  friend class CBaseSplitterInputPin;
  // Runs one seek or stop flush against the thread with `command`.
  void FlushAndCommand(DWORD command);
};
