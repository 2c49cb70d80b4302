// The audio switcher: the stream switcher for PCM and float audio. Besides
// passing the active input on, it remaps channels through a speaker-to-channel
// matrix, shifts time stamps, raises quiet audio by a self-adjusting
// normalisation gain, applies a fixed boost and a per-file ReplayGain factor.
#pragma once

#include <vector>

#include "filters/audio/switcher/StreamSwitcher.h"

// Row n - 1 serves inputs of n channels; entry i is the set of input
// channels (bit k: channel k) feeding speaker position i.
using SpeakerToChannelMap = DWORD[18][18];

DECLARE_INTERFACE_IID_(IAudioSwitcherFilter, IUnknown, "CEDB2890-53AE-4231-91A3-B0AAFCD1DBDE") {
  STDMETHOD(GetInputChannelMask)(DWORD * pdwChannelMask) PURE;
  STDMETHOD(GetChannelMapping)(bool* pfCustomChannelMapping, DWORD pSpeakerToChannelMap[18][18]) PURE;
  STDMETHOD(SetChannelMapping)(bool fCustomChannelMapping, const DWORD pSpeakerToChannelMap[18][18]) PURE;
  STDMETHOD_(int, GetInputChannelCount)() PURE;
  STDMETHOD_(REFERENCE_TIME, GetTimeShift)() PURE;
  STDMETHOD(SetTimeShift)(REFERENCE_TIME rtShift) PURE;
  STDMETHOD(GetGainSettingsDb)(bool* pfNormalize, bool* pfNormalizeRecover, float* pBoost_dB) PURE;
  STDMETHOD(SetGainSettingsDb)(bool fNormalize, bool fNormalizeRecover, float boost_dB) PURE;
  STDMETHOD(GetGainSettingsPercent)
  (bool* pfNormalize, UINT* pMaxNormPercent, bool* pfNormalizeRecover, UINT* pBoostPercent) PURE;
  STDMETHOD(SetGainSettingsPercent)
  (bool fNormalize, UINT maxNormPercent, bool fNormalizeRecover, UINT boostPercent) PURE;
  STDMETHOD(GetReplayGain)(bool* pfEnabled, float* pGain_dB) PURE;
  STDMETHOD(SetReplayGain)(bool fEnabled, float gain_dB) PURE;

 protected:
  ~IAudioSwitcherFilter() = default;
};

// {18C16B08-6497-420E-AD14-22D21C2CEAB7}
inline constexpr CLSID CLSID_AudioSwitcher = {
    0x18C16B08, 0x6497, 0x420E, {0xAD, 0x14, 0x22, 0xD2, 0x1C, 0x2C, 0xEA, 0xB7}};

struct ChannelRoute {
  DWORD speaker;        // one speaker bit of the output
  DWORD inputChannels;  // the input channels summed into it
};

class CAudioSwitcherFilter : public CStreamSwitcherFilter, public IAudioSwitcherFilter {
 public:
  CAudioSwitcherFilter(LPUNKNOWN lpunk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAudioSwitcherFilter
  STDMETHODIMP GetInputChannelMask(DWORD* pdwChannelMask) override;
  STDMETHODIMP GetChannelMapping(bool* pfCustomChannelMapping, DWORD pSpeakerToChannelMap[18][18]) override;
  STDMETHODIMP SetChannelMapping(bool fCustomChannelMapping, const DWORD pSpeakerToChannelMap[18][18]) override;
  STDMETHODIMP_(int) GetInputChannelCount() override;
  STDMETHODIMP_(REFERENCE_TIME) GetTimeShift() override;
  STDMETHODIMP SetTimeShift(REFERENCE_TIME rtShift) override;
  STDMETHODIMP GetGainSettingsDb(bool* pfNormalize, bool* pfNormalizeRecover, float* pBoost_dB) override;
  STDMETHODIMP SetGainSettingsDb(bool fNormalize, bool fNormalizeRecover, float boost_dB) override;
  STDMETHODIMP GetGainSettingsPercent(bool* pfNormalize, UINT* pMaxNormPercent, bool* pfNormalizeRecover,
                                      UINT* pBoostPercent) override;
  STDMETHODIMP SetGainSettingsPercent(bool fNormalize, UINT maxNormPercent, bool fNormalizeRecover,
                                      UINT boostPercent) override;
  STDMETHODIMP GetReplayGain(bool* pfEnabled, float* pGain_dB) override;
  STDMETHODIMP SetReplayGain(bool fEnabled, float gain_dB) override;

  // IAMStreamSelect: a new stream starts from the full normalisation factor.
  STDMETHODIMP Enable(LONG lIndex, DWORD dwFlags) override;

  HRESULT AcceptsMediaType(const CMediaType* pmt) override;
  HRESULT TransformSample(IMediaSample* in, IMediaSample* out) override;
  CMediaType MakeOutputMediaType(const CMediaType& type, long* bufferSize) override;
  void OnOutputMediaTypeChanged(const CMediaType& inputType, const CMediaType& outputType) override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // The gain now in force (for the tests and the status displays).
  double NormalizationFactor();

 private:
  // The gain of one buffer from its peak, moving the normalisation factor.
  double BufferGain(const BYTE* data, size_t count, int bits, bool isFloat, REFERENCE_TIME duration);

  CCritSec m_settingsLock;  // the settings and the gain state below
  bool m_customMapping = false;
  DWORD m_map[18][18] = {};
  std::vector<ChannelRoute> m_routes[18];
  REFERENCE_TIME m_timeShift = 0;
  bool m_normalize = false;
  bool m_recover = false;
  double m_maxFactor = 4.0;
  double m_boost = 1.0;
  double m_factor = 4.0;
  bool m_replayGain = false;
  double m_replayGainFactor = 1.0;
  REFERENCE_TIME m_nextStart = 0;
  REFERENCE_TIME m_nextStop = 1;
  REFERENCE_TIME m_segmentStart = 0;
};
