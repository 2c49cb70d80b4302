// The graph manager of a digital TV device: it builds the reception graph
// (network provider, tuner, optional receiver, MPEG-2 demultiplexer with one
// output pin per stream kind rendered by the ordinary graph building), maps
// the current channel's PIDs onto the pins, tunes, scans a frequency's
// services, reads the signal figures and the running programme, and selects
// audio and subtitle streams. Everything it does goes to the BDA log.
#pragma once

#include <array>
#include <map>

#include "capture/DigitalChannel.h"
#include "capture/Mpeg2DataParser.h"
#include "graph/FGManagerCustom.h"
#include "platform/bda/bdaiface.h"

// The player's own tuner control of the manager.
DECLARE_INTERFACE_IID_(IBDATuner, IUnknown, "546E72B3-66A1-4A58-A99B-56530B3E2FFF") {
  STDMETHOD(SetChannel)(int nChannelPrefNumber) PURE;
  STDMETHOD(NotImplemented)() PURE;
  STDMETHOD(SetFrequency)(ULONG ulFrequency, ULONG ulBandwidth, ULONG ulSymbolRate) PURE;
  STDMETHOD(Scan)(ULONG ulFrequency, ULONG ulBandwidth, ULONG ulSymbolRate, HWND hWnd) PURE;
  STDMETHOD(GetStats)(BOOLEAN & bPresent, BOOLEAN & bLocked, LONG & lDbStrength, LONG & lPercentQuality) PURE;
  STDMETHOD(UpdatePSI)(const DigitalChannel* pChannel, EITData& NowNext) PURE;
  STDMETHOD(IsATSC)(bool& bIsATSC) PURE;

 protected:
  ~IBDATuner() = default;
};

// Messages of the channel scan, sent to the scan's window.
constexpr UINT WM_APP_SCAN_PROGRESS = 0x8007;
constexpr UINT WM_APP_SCAN_DONE = 0x8008;
constexpr UINT WM_APP_SIGNAL_STATS = 0x8009;
constexpr UINT WM_APP_CHANNEL_FOUND = 0x800A;

// Stream type codes of the stream table.
enum BdaStreamCode : int {
  kBdaMpeg2Video = 0,
  kBdaH264 = 1,
  kBdaMpegAudio = 2,
  kBdaAc3 = 3,
  kBdaEac3 = 4,
  kBdaHevc = 5,
  kBdaAdts = 16,
  kBdaLatm = 17,
  kBdaPsi = 128,
  kBdaTif = 129,
  kBdaEpg = 130,
  kBdaSubtitles = 131,
};

struct BdaStream {
  CComPtr<IMPEG2PIDMap> pidMap;
  CComPtr<IBaseFilter> filter;  // what the pin is connected to
  const AM_MEDIA_TYPE* mediaType = nullptr;
  bool findExisting = false;
  LPCWSTR pinName = L"";
  MEDIA_SAMPLE_CONTENT content = MEDIA_ELEMENTARY_STREAM;
  ULONG mappedPid = 0;

  void AttachPin(IPin* pin);
  HRESULT MapPid(ULONG pid);
};

class CFGManagerBDA : public CFGManagerPlayer, public IBDATuner, public IAMStreamSelect {
 public:
  explicit CFGManagerBDA(HWND videoWindow);
  ~CFGManagerBDA() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  STDMETHODIMP ConnectDirect(IPin* pPinOut, IPin* pPinIn, const AM_MEDIA_TYPE* pmt) override;

  // IBDATuner
  STDMETHODIMP SetChannel(int nChannelPrefNumber) override;
  STDMETHODIMP NotImplemented() override { return E_NOTIMPL; }
  STDMETHODIMP SetFrequency(ULONG ulFrequency, ULONG ulBandwidth, ULONG ulSymbolRate) override;
  STDMETHODIMP Scan(ULONG ulFrequency, ULONG ulBandwidth, ULONG ulSymbolRate, HWND hWnd) override;
  STDMETHODIMP GetStats(BOOLEAN& bPresent, BOOLEAN& bLocked, LONG& lDbStrength, LONG& lPercentQuality) override;
  STDMETHODIMP UpdatePSI(const DigitalChannel* pChannel, EITData& NowNext) override;
  STDMETHODIMP IsATSC(bool& bIsATSC) override;

  // IAMStreamSelect
  STDMETHODIMP Count(DWORD* pcStreams) override;
  STDMETHODIMP Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup, WCHAR** ppszName,
                    IUnknown** ppObject, IUnknown** ppUnk) override;
  STDMETHODIMP Enable(LONG lIndex, DWORD dwFlags) override;

  // For the tests: the row of a stream kind.
  BdaStream& Stream(int code) { return m_streams[code]; }
  int CurrentVideoType() const { return m_currentVideoType; }
  int CurrentAudioType() const { return m_currentAudioType; }
  bool NoVideo() const { return m_noVideo; }

  // The wait after a radio channel before the video shows again (ms).
  DWORD m_videoReturnWait = 1800;

 private:
  HRESULT AddKsFilterByFriendlyName(IBaseFilter** filter, REFCLSID category, LPCWSTR name);
  HRESULT AddKsFilterByDisplayName(IBaseFilter** filter, REFCLSID category, LPCWSTR displayName);
  HRESULT AddKsFilter(IBaseFilter** filter, REFCLSID category, LPCWSTR wanted, bool byDisplayName);
  HRESULT ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream);
  HRESULT CreateMicrosoftDemux(IBaseFilter* demux);
  HRESULT SetChannelInternal(const DigitalChannel& channel);
  HRESULT UnmapAllStreams();
  HRESULT FlushDecoders(int videoType, int audioType);
  HRESULT SwitchStream(int oldType, int newType);
  HRESULT ChangeState(FILTER_STATE state);
  FILTER_STATE GetState();
  const DigitalChannel* CurrentChannel() const;
  void BuildStreamTable();

  CComPtr<IBDA_DeviceControl> m_deviceControl;
  CComPtr<IBDA_FrequencyFilter> m_frequencyFilter;
  CComPtr<IBDA_SignalStatistics> m_rfStatistics;
  CComPtr<IBDA_DigitalDemodulator> m_demodulator;
  CComPtr<IBDA_SignalStatistics> m_demodStatistics;
  CComPtr<IBDA_AutoDemodulate> m_autoDemodulate;
  int m_rebuildMode = 2;
  std::map<int, BdaStream> m_streams;
  bool m_atsc = false;
  int m_currentVideoType = 0;
  int m_currentAudioType = kBdaMpegAudio;
  bool m_noVideo = false;
  CComPtr<IBaseFilter> m_demux;
};

// The BDA error box; nothing is shown while the command line scans channels.
void ShowBdaError(LPCWSTR text);
