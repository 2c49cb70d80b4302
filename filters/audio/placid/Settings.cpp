/*
 * Keeps the renderer's user settings behind ISettings and copies them to and from the application
 * profile. The setters check their arguments, take the object's lock, and raise a serial number
 * only when a value really changes, so a repeated call does not look like a change. Loading and
 * saving go through the same interface methods, so profile values meet the same range checks as
 * other callers' values.
 */
#include "filters/audio/placid/Settings.h"

#include <new>

#include "app/AppProfile.h"
#include "platform/com/objbase.h"

namespace PlacidAudioRenderer {
namespace {
// Shared by loading and saving, which must use the same section and key names to find each other's
// values.
constexpr wchar_t kSection[] = L"Internal Filters\\Audio Renderer";
}  // namespace

STDMETHODIMP Settings::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // GetInterface adds the reference the caller receives. For an unsupported interface the output
  // is set to null, as COM requires.
  if (riid == __uuidof(ISettings)) return GetInterface(static_cast<ISettings*>(this), ppv);
  if (riid == __uuidof(IUnknown)) return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP Settings::SetOutputDevice(LPCWSTR pDeviceId, BOOL bExclusive, UINT32 uBufferMS) {
  // Both limits are allowed values. A bad buffer length rejects the whole call, so the device and
  // the exclusive flag stay unchanged too.
  if (uBufferMS < 60 || uBufferMS > 1000) return E_INVALIDARG;
  CAutoLock lock(this);
  const std::wstring id = pDeviceId ? pDeviceId : L"";
  if (bExclusive == m_exclusive && uBufferMS == m_bufferMs && id == m_deviceId) return S_OK;
  try {
    // Assigned first because it is the step that can run out of memory. If it throws, the other
    // fields and the serial are still untouched.
    m_deviceId = id;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_exclusive = bExclusive;
  m_bufferMs = uBufferMS;
  ++m_serial;
  return S_OK;
}

// Each output is optional. The caller owns the returned string and frees it with CoTaskMemFree. If
// that allocation fails, the exclusive flag has already been written but the buffer length has
// not.
STDMETHODIMP Settings::GetOutputDevice(LPWSTR* ppDeviceId, BOOL* pbExclusive, UINT32* puBufferMS) {
  CAutoLock lock(this);
  if (pbExclusive) *pbExclusive = m_exclusive;
  if (ppDeviceId) {
    const size_t bytes = (m_deviceId.size() + 1) * sizeof(wchar_t);
    *ppDeviceId = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*ppDeviceId) return E_OUTOFMEMORY;
    std::memcpy(*ppDeviceId, m_deviceId.c_str(), bytes);
  }
  if (puBufferMS) *puBufferMS = m_bufferMs;
  return S_OK;
}

STDMETHODIMP_(void) Settings::SetCrossfeedEnabled(BOOL bEnable) {
  CAutoLock lock(this);
  // Compared as truth values, since a BOOL may hold any nonzero number: going from 1 to -1 is no
  // change and leaves the serial alone.
  if ((bEnable != FALSE) == (m_crossfeed != FALSE)) return;
  m_crossfeed = bEnable;
  ++m_serial;
}

STDMETHODIMP_(BOOL) Settings::GetCrossfeedEnabled() {
  CAutoLock lock(this);
  return m_crossfeed;
}

STDMETHODIMP Settings::SetCrossfeedSettings(UINT32 uCutoffFrequency, UINT32 uCrossfeedLevel) {
  if (uCutoffFrequency < 300 || uCutoffFrequency > 2000 || uCrossfeedLevel < 10 || uCrossfeedLevel > 150)
    return E_INVALIDARG;
  // The pair is replaced under one lock, so GetCrossfeedSettings cannot return a new cutoff with
  // an old level.
  CAutoLock lock(this);
  if (uCutoffFrequency == m_cutoff && uCrossfeedLevel == m_level) return S_OK;
  m_cutoff = uCutoffFrequency;
  m_level = uCrossfeedLevel;
  ++m_serial;
  return S_OK;
}

STDMETHODIMP_(void) Settings::GetCrossfeedSettings(UINT32* puCutoffFrequency, UINT32* puCrossfeedLevel) {
  CAutoLock lock(this);
  if (puCutoffFrequency) *puCutoffFrequency = m_cutoff;
  if (puCrossfeedLevel) *puCrossfeedLevel = m_level;
}

STDMETHODIMP_(void) Settings::SetIgnoreSystemChannelMixer(BOOL bIgnore) {
  CAutoLock lock(this);
  if ((bIgnore != FALSE) == (m_ignoreSystemChannelMixer != FALSE)) return;
  m_ignoreSystemChannelMixer = bIgnore;
  ++m_serial;
}

STDMETHODIMP_(BOOL) Settings::GetIgnoreSystemChannelMixer() {
  CAutoLock lock(this);
  return m_ignoreSystemChannelMixer;
}

STDMETHODIMP Settings::SetTimestretchMethod(UINT32 uTimestretchMethod) {
  // Method 1 is answered as known but not implemented, other nonzero values as invalid. Zero is
  // the one value accepted.
  if (uTimestretchMethod == 1) return E_NOTIMPL;
  if (uTimestretchMethod != 0) return E_INVALIDARG;
  CAutoLock lock(this);
  if (m_timestretch != 0) {
    m_timestretch = 0;
    ++m_serial;
  }
  return S_OK;
}

STDMETHODIMP_(void) Settings::GetTimestretchMethod(UINT32* puTimestretchMethod) {
  CAutoLock lock(this);
  if (puTimestretchMethod) *puTimestretchMethod = m_timestretch;
}

HRESULT NewSettings(IUnknown** ppOut) {
  CheckPointer(ppOut, E_POINTER);
  auto* settings = new (std::nothrow) Settings();
  if (!settings) return E_OUTOFMEMORY;
  // A new CUnknown object starts with a count of zero, so this creates the reference handed to the
  // caller.
  settings->NonDelegatingAddRef();
  *ppOut = AsUnknown(static_cast<INonDelegatingUnknown*>(settings));
  return S_OK;
}

void LoadSettingsFromProfile(ISettings* settings) {
  if (!settings) return;
  const CString id = AppGetProfileString(kSection, L"DeviceId", L"");
  // The results are ignored: if a stored value is out of range, the setter refuses and the current
  // settings remain. A stored duration of 20 therefore also leaves the stored device id unused,
  // and -1 becomes 4294967295 and fails the same way.
  settings->SetOutputDevice(id, AppGetProfileInt(kSection, L"DeviceExclusive", 0),
                            static_cast<UINT32>(AppGetProfileInt(kSection, L"DeviceBufferDuration", 200)));
  settings->SetCrossfeedEnabled(AppGetProfileInt(kSection, L"CrossfeedEnabled", 0));
  // Cutoff and level stand or fall together: one bad value keeps the current pair.
  settings->SetCrossfeedSettings(static_cast<UINT32>(AppGetProfileInt(kSection, L"CrossfeedCutoffFrequency", 700)),
                                 static_cast<UINT32>(AppGetProfileInt(kSection, L"CrossfeedLevel", 60)));
  settings->SetIgnoreSystemChannelMixer(AppGetProfileInt(kSection, L"IgnoreSystemChannelMixer", 0));
}

void SaveSettingsToProfile(ISettings* settings) {
  if (!settings) return;
  LPWSTR id = nullptr;
  BOOL exclusive = FALSE;
  UINT32 buffer = 0;
  // If the device settings cannot be read, their three profile entries keep their old values, and
  // the settings below are still written.
  if (SUCCEEDED(settings->GetOutputDevice(&id, &exclusive, &buffer))) {
    AppWriteProfileString(kSection, L"DeviceId", id ? id : L"");
    AppWriteProfileInt(kSection, L"DeviceExclusive", exclusive);
    AppWriteProfileInt(kSection, L"DeviceBufferDuration", static_cast<int>(buffer));
    // The string is this function's to free, and only after it has been written to the profile.
    CoTaskMemFree(id);
  }
  AppWriteProfileInt(kSection, L"CrossfeedEnabled", settings->GetCrossfeedEnabled());
  UINT32 cutoff = 0, level = 0;
  settings->GetCrossfeedSettings(&cutoff, &level);
  AppWriteProfileInt(kSection, L"CrossfeedCutoffFrequency", static_cast<int>(cutoff));
  AppWriteProfileInt(kSection, L"CrossfeedLevel", static_cast<int>(level));
  AppWriteProfileInt(kSection, L"IgnoreSystemChannelMixer", settings->GetIgnoreSystemChannelMixer());
}

}  // namespace PlacidAudioRenderer
