// The settings of the "PlacidAR Audio Renderer": one object the player's
// settings model makes at start-up and gives to every PlacidAR filter. A
// change counter lets a renderer notice that something changed since it made
// its output device.
#pragma once

#include <atomic>
#include <string>

#include "platform/com/unknwn.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/wxutil.h"

namespace PlacidAudioRenderer {

DECLARE_INTERFACE_IID_(ISettings, IUnknown, "ED41579C-C96A-4D8C-9813-856AB99F405E") {
  STDMETHOD_(UINT32, GetSerial)() PURE;
  STDMETHOD(SetOutputDevice)(LPCWSTR pDeviceId, BOOL bExclusive, UINT32 uBufferMS) PURE;
  STDMETHOD(GetOutputDevice)(LPWSTR * ppDeviceId, BOOL * pbExclusive, UINT32 * puBufferMS) PURE;
  STDMETHOD_(void, SetCrossfeedEnabled)(BOOL bEnable) PURE;
  STDMETHOD_(BOOL, GetCrossfeedEnabled)() PURE;
  STDMETHOD(SetCrossfeedSettings)(UINT32 uCutoffFrequency, UINT32 uCrossfeedLevel) PURE;
  STDMETHOD_(void, GetCrossfeedSettings)(UINT32 * puCutoffFrequency, UINT32 * puCrossfeedLevel) PURE;
  STDMETHOD_(void, SetIgnoreSystemChannelMixer)(BOOL bIgnore) PURE;
  STDMETHOD_(BOOL, GetIgnoreSystemChannelMixer)() PURE;
  STDMETHOD(SetTimestretchMethod)(UINT32 uTimestretchMethod) PURE;
  STDMETHOD_(void, GetTimestretchMethod)(UINT32 * puTimestretchMethod) PURE;

 protected:
  ~ISettings() = default;
};

class Settings final : public CUnknown, public ISettings, public CCritSec {
 public:
  Settings() : CUnknown(L"PlacidAR settings", nullptr) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP_(UINT32) GetSerial() override { return m_serial.load(); }
  STDMETHODIMP SetOutputDevice(LPCWSTR pDeviceId, BOOL bExclusive, UINT32 uBufferMS) override;
  STDMETHODIMP GetOutputDevice(LPWSTR* ppDeviceId, BOOL* pbExclusive, UINT32* puBufferMS) override;
  STDMETHODIMP_(void) SetCrossfeedEnabled(BOOL bEnable) override;
  STDMETHODIMP_(BOOL) GetCrossfeedEnabled() override;
  STDMETHODIMP SetCrossfeedSettings(UINT32 uCutoffFrequency, UINT32 uCrossfeedLevel) override;
  STDMETHODIMP_(void) GetCrossfeedSettings(UINT32* puCutoffFrequency, UINT32* puCrossfeedLevel) override;
  STDMETHODIMP_(void) SetIgnoreSystemChannelMixer(BOOL bIgnore) override;
  STDMETHODIMP_(BOOL) GetIgnoreSystemChannelMixer() override;
  STDMETHODIMP SetTimestretchMethod(UINT32 uTimestretchMethod) override;
  STDMETHODIMP_(void) GetTimestretchMethod(UINT32* puTimestretchMethod) override;

 private:
  std::atomic<UINT32> m_serial{0};
  std::wstring m_deviceId;
  BOOL m_exclusive = FALSE;
  UINT32 m_bufferMs = 200;
  BOOL m_crossfeed = FALSE;
  UINT32 m_cutoff = 700;
  UINT32 m_level = 60;
  BOOL m_ignoreSystemChannelMixer = TRUE;
  UINT32 m_timestretch = 0;
};

// A new settings object with one reference (E_POINTER for a null out pointer).
HRESULT NewSettings(IUnknown** ppOut);

// The settings model's load and save of the seven keys of the profile section
// "Internal Filters\Audio Renderer".
void LoadSettingsFromProfile(ISettings* settings);
void SaveSettingsToProfile(ISettings* settings);

}  // namespace PlacidAudioRenderer
