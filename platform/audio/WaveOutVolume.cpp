/*
 * Maps the two-channel waveOut volume onto the single master level of the default render
 * endpoint's audio session. Setting sends the louder channel to the session and remembers both in
 * g_lastSet; getting reads the session level back and rebuilds the channels from that remembered
 * balance. Each call obtains the session volume afresh. Mixer control calls are separate: they go
 * through a replaceable hook slot.
 */
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/audio/audiopolicy.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/audio/mmeapi.h"
#include "platform/base/apihook.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"

namespace {

// The default device is the only one: a null handle or the mapper's id.
bool IsDefaultDevice(HWAVEOUT hwo) {
  return hwo == nullptr || reinterpret_cast<UINT_PTR>(hwo) == static_cast<UINT_PTR>(WAVE_MAPPER);
}

HRESULT SessionVolume(ATL::CComPtr<ISimpleAudioVolume>& volume) {
  // This fails if the thread already uses another apartment model; the lookup goes on regardless,
  // and the result only decides whether a matching CoUninitialize is owed.
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ATL::CComPtr<IMMDeviceEnumerator> enumerator;
  ATL::CComPtr<IMMDevice> device;
  ATL::CComPtr<IAudioSessionManager> sessions;
  HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator));
  if (SUCCEEDED(hr)) hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
  if (SUCCEEDED(hr))
    hr = device->Activate(IID_IAudioSessionManager, CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&sessions));
  if (SUCCEEDED(hr)) hr = sessions->GetSimpleAudioVolume(nullptr, 0, &volume);
  if (SUCCEEDED(init)) CoUninitialize();
  return hr;
}

// The two channels as last set, for the balance the session itself lacks.
std::atomic<DWORD> g_lastSet{0xFFFFFFFF};

WORD Louder(DWORD v) { return std::max(LOWORD(v), HIWORD(v)); }

}  // namespace

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
  if (!IsDefaultDevice(hwo)) return MMSYSERR_INVALHANDLE;
  ATL::CComPtr<ISimpleAudioVolume> volume;
  if (FAILED(SessionVolume(volume))) return MMSYSERR_NODRIVER;
  if (FAILED(volume->SetMasterVolume(static_cast<float>(Louder(dwVolume)) / 65535.0f, nullptr))) return MMSYSERR_ERROR;
  // Stored only once the session has accepted the level, so a failed call leaves the earlier
  // balance in force.
  g_lastSet = dwVolume;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD pdwVolume) {
  if (!pdwVolume) return MMSYSERR_INVALPARAM;
  if (!IsDefaultDevice(hwo)) return MMSYSERR_INVALHANDLE;
  ATL::CComPtr<ISimpleAudioVolume> volume;
  float level = 0;
  if (FAILED(SessionVolume(volume)) || FAILED(volume->GetMasterVolume(&level))) return MMSYSERR_NODRIVER;
  auto louder = static_cast<DWORD>(std::lround(std::clamp(level, 0.0f, 1.0f) * 65535.0f));
  // Read once, so the comparison and the scaling below use the same pair even if another thread
  // sets the volume meanwhile.
  DWORD last = g_lastSet;
  // With 0x40008000 set last, a level of 32768 returns it unchanged; 16384 halves both channels to
  // 0x20004000. A remembered pair of zeros has no ratio and would divide by zero, so both channels
  // then get the level.
  if (Louder(last) == louder) {
    *pdwVolume = last;  // the session is where this process left it: keep the balance
  } else if (Louder(last) == 0) {
    *pdwVolume = louder | (louder << 16);
  } else {
    // Changed elsewhere: both channels follow in the balance set last.
    auto scale = [&](WORD channel) { return static_cast<DWORD>(std::lround(double(channel) * louder / Louder(last))); };
    *pdwVolume = scale(LOWORD(last)) | (scale(HIWORD(last)) << 16);
  }
  return MMSYSERR_NOERROR;
}

// Fallback that sets nothing: non-null details are answered with an invalid handle, whatever the
// mixer object.
static MMRESULT UnhookedMixerSetControlDetails(HMIXEROBJ, LPMIXERCONTROLDETAILS pmxcd, DWORD) {
  if (!pmxcd) return MMSYSERR_INVALPARAM;
  return MMSYSERR_INVALHANDLE;
}

QMV_API_HOOK_SLOT(g_mixerSetControlDetailsSlot, mixerSetControlDetails, UnhookedMixerSetControlDetails);

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, LPMIXERCONTROLDETAILS pmxcd, DWORD fdwDetails) {
  return g_mixerSetControlDetailsSlot(hmxobj, pmxcd, fdwDetails);
}
