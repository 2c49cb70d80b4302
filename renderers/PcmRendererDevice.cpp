// The renderer's output device: the settings read at every connection, the
// choice between WASAPI exclusive and ASIO, the exclusive-mode format ladder,
// the shared fall-back for PCM when the preferred device cannot be had, and
// the one close every open and teardown goes through.
#include <algorithm>
#include <new>

#include "platform/audio/functiondiscoverykeys_devpkey.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/registry/winreg.h"
#include "common/RegistryContract.h"
#include "renderers/GapTrace.h"
#include "renderers/PcmRenderer.h"

using ATL::CComPtr;

namespace quor {
namespace {

// Finds and opens the output device for the current input format, and closes it again. OpenDevice
// tries the back end named in the settings and, for PCM, turns to the shared Windows default if
// that fails. The exclusive path probes a ladder of formats until the device takes one, then sets
// up its buffer and render client. Each open starts with CloseDevice, which also clears the mode
// flags and queued data, so those flags must be set after it. The results are left in
// m_deviceFormat, m_deviceRate and m_bufferFrames for the streaming code.
void SetContainer(WAVEFORMATEXTENSIBLE& f, WORD bits) {
  f.Format.wBitsPerSample = bits;
  // The sizes follow from the container: six channels of 24 bits make 18 bytes a frame and, at
  // 48000 Hz, 864000 bytes a second. The valid bits are left for the caller to set.
  f.Format.nBlockAlign = static_cast<WORD>(bits / 8 * f.Format.nChannels);
  f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * f.Format.nSamplesPerSec;
}

// The candidate is stored in *device even when it is refused, and ProbeExclusiveFormat relies on
// this to continue from the last format tried.
HRESULT TryExclusive(IAudioClient* client, const WAVEFORMATEXTENSIBLE& candidate, WAVEFORMATEXTENSIBLE* device) {
  *device = candidate;
  return client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &device->Format, nullptr);
}

// Only these two answers justify trying another format. Any other failure, such as a device in
// use, would not be cured by a different container and ends the search.
bool Unsupported(HRESULT hr) { return hr == AUDCLNT_E_UNSUPPORTED_FORMAT || hr == S_FALSE; }

// A container that carries the input's samples without loss: the input as it
// is, in 32 bits, then 24 and 16 where they still hold every valid bit, each
// with its valid bits and then with the container full.
HRESULT ProbeExclusiveFormat(const WAVEFORMATEXTENSIBLE& input, WAVEFORMATEXTENSIBLE* device, IAudioClient* client) {
  HRESULT hr = TryExclusive(client, input, device);
  if (!Unsupported(hr)) return hr;
  if (input.Format.wBitsPerSample < 32) {
    WAVEFORMATEXTENSIBLE wide = input;
    SetContainer(wide, 32);
    hr = TryExclusive(client, wide, device);
    if (!Unsupported(hr)) return hr;
  }
  // At this point *device holds the last attempt: the 32-bit variant for narrower input, or the
  // input itself if it already had 32 bits. The step declares all its bits valid, as some devices
  // accept only a full container.
  if (device->Samples.wValidBitsPerSample < device->Format.wBitsPerSample) {
    WAVEFORMATEXTENSIBLE full = *device;
    full.Samples.wValidBitsPerSample = full.Format.wBitsPerSample;
    hr = TryExclusive(client, full, device);
    if (!Unsupported(hr)) return hr;
  }
  for (WORD container : {WORD{24}, WORD{16}}) {
    // This skips the container already tried and those too small for the valid bits. Input of 16
    // bits in 16 goes on to 16 in 24 and then 24 in 24, while 24-bit input skips the 16-bit
    // container.
    if (container == input.Format.wBitsPerSample || container < input.Samples.wValidBitsPerSample) continue;
    WAVEFORMATEXTENSIBLE candidate = input;
    SetContainer(candidate, container);
    hr = TryExclusive(client, candidate, device);
    if (!Unsupported(hr)) return hr;
    if (candidate.Samples.wValidBitsPerSample < container) {
      candidate.Samples.wValidBitsPerSample = container;
      hr = TryExclusive(client, candidate, device);
      if (!Unsupported(hr)) return hr;
    }
  }
  *device = input;
  // The caller gets the input format back rather than the last refused candidate.
  return AUDCLNT_E_UNSUPPORTED_FORMAT;
}

// 5.1 with side or back surrounds: an endpoint that knows only the other
// layout gets the same six channels under that mask.
HRESULT ProbeExclusiveFormatWithAlias(const WAVEFORMATEXTENSIBLE& input, WAVEFORMATEXTENSIBLE* device,
                                      IAudioClient* client, bool allowAlias) {
  HRESULT hr = ProbeExclusiveFormat(input, device, client);
  // The second attempt is made only after a plain refusal of the format, for six channels with one
  // of the two 5.1 masks, and when the strict layout setting permits it.
  if (hr != AUDCLNT_E_UNSUPPORTED_FORMAT || !allowAlias || input.Format.nChannels != 6 ||
      (input.dwChannelMask != KSAUDIO_SPEAKER_5POINT1_SURROUND && input.dwChannelMask != KSAUDIO_SPEAKER_5POINT1)) {
    return hr;
  }
  WAVEFORMATEXTENSIBLE alias = input;
  // Just the mask is exchanged. The samples keep their order, so the surround pair plays through
  // whichever surround speakers the endpoint has.
  alias.dwChannelMask =
      input.dwChannelMask == KSAUDIO_SPEAKER_5POINT1 ? KSAUDIO_SPEAKER_5POINT1_SURROUND : KSAUDIO_SPEAKER_5POINT1;
  hr = ProbeExclusiveFormat(alias, device, client);
  if (hr == S_OK) return S_OK;
  *device = input;
  // The input's own mask is back in *device by now, so a failed alias leaves no trace in the
  // result.
  return hr;
}

}  // namespace

// ------------------------------------------------------------ settings

// Every value is read by the rules of the renderer key's table.
namespace contract = qmv::contract::renderer;

DWORD PcmRenderer::ReadBackendSetting(WORD channels) {
  // A setting without a value becomes 0xFFFFFFFF, which is neither 0 nor 1, so OpenPreferredDevice
  // answers E_INVALIDARG.
  return contract::ReadBackend(g_rendererBuild.settingsKey, contract::SetFor(channels)).value_or(static_cast<DWORD>(-1));
}

bool PcmRenderer::ReadBitPerfectSetting(WORD channels) {
  return qmv::contract::ReadNumber(g_rendererBuild.settingsKey, contract::SetFor(channels).bitPerfect) != 0;
}

std::wstring PcmRenderer::ReadStringSetting(WORD channels, const qmv::contract::Value contract::OutputSet::*value) {
  return qmv::contract::ReadText(g_rendererBuild.settingsKey, contract::SetFor(channels).*value).value_or(L"");
}

DWORD PcmRenderer::ReadDeviceIdSetting(WORD channels, std::wstring* id) {
  // The result is a Win32 error code, with 0 for success, and OpenWasapiExclusive converts it to
  // an HRESULT.
  return static_cast<DWORD>(contract::ReadDeviceId(g_rendererBuild.settingsKey, contract::SetFor(channels), id));
}

bool PcmRenderer::ReadStrictSpeakerLayout() { return contract::ReadStrictSpeakerLayout(g_rendererBuild.settingsKey); }

bool PcmRenderer::DopConfirmed(const std::wstring& endpointId) {
  return contract::ReadDopConfirmed(g_rendererBuild.settingsKey, endpointId);
}

// ------------------------------------------------------------ open and close

HRESULT PcmRenderer::OpenDevice() {
  try {
    m_exclusiveFailure = S_OK;
    HRESULT hr;
    if (g_rendererBuild.lossy) {
      GapTraceEvent(Source(), "device.open.begin", Self());
      GapTraceSpan span(Source(), "device.open.end", Self());
      hr = OpenPreferredDevice();
    } else {
      // In this branch the fall-back runs while the device.open span is still alive and so counts
      // towards it; in the lossy branch the span has ended by then.
      GapTraceEvent(Source(), "device.open.begin", Self());
      GapTraceSpan span(Source(), "device.open.end", Self());
      GapTraceEvent(Source(), "device.preferred.begin", Self());
      {
        GapTraceSpan preferred(Source(), "device.preferred.end", Self());
        hr = OpenPreferredDevice();
      }
      // DoP and native DSD never fall back: Windows would mix them as PCM.
      if (FAILED(hr) && !m_isDoP && !m_isNativeDsd) return OpenSharedFallback(hr);
      return hr;
    }
    if (FAILED(hr) && !m_isDoP && !m_isNativeDsd) return OpenSharedFallback(hr);
    return hr;
  } catch (const std::bad_alloc&) {
    CloseDevice();
    return E_OUTOFMEMORY;
  } catch (...) {
    CloseDevice();
    return E_FAIL;
  }
}

HRESULT PcmRenderer::OpenPreferredDevice() {
  // The old device must go first, as an exclusive stream or a driver still held by this filter
  // could block the new open.
  CloseDevice();
  m_playbackError.exchange(S_OK);
  m_deviceDescription.clear();
  const WORD channels = m_inputFormat.Format.nChannels;
  const DWORD backEnd = ReadBackendSetting(channels);
  // Scaling would spoil DSD data and break the bit-perfect setting, so the control is off for
  // both. The WASAPI path decides again once it knows whether it is in compatibility mode.
  m_audioControl.SetEnabled(m_isDoP || m_isNativeDsd ? false : !ReadBitPerfectSetting(channels));
  if (backEnd == 1) {
    // DoP is a WASAPI transport; an ASIO driver takes DSD natively.
    if (m_isDoP) return VFW_E_TYPE_NOT_ACCEPTED;
    m_asio = std::make_unique<AsioHost>();
    const std::wstring list = ReadStringSetting(channels, &contract::OutputSet::asioChannels);
    const std::wstring driver = ReadStringSetting(channels, &contract::OutputSet::asioDriver);
    // The per-user value names a class to create in this process: only a
    // driver installed under HKEY_LOCAL_MACHINE\SOFTWARE\ASIO is taken.
    if (!qmv::contract::asio::IsInstalledDriver(driver)) {
      CloseDevice();
      return REGDB_E_CLASSNOTREG;
    }
    WAVEFORMATEXTENSIBLE format = m_inputFormat;
    // Float input reaches the driver as integers with 24 valid bits. This format becomes
    // m_deviceFormat, from which DoRenderSample takes the precision of its conversion.
    if (g_rendererBuild.lossy && m_floatInput) format.Samples.wValidBitsPerSample = 24;
    HRESULT hr = m_asio->Open(format, driver, list, CreateAsioDriver, m_isNativeDsd);
    if (FAILED(hr)) {
      CloseDevice();
      return hr;
    }
    m_deviceFormat = format;
    m_deviceDescription = m_asio->Description();
    BuildConnectionText(1);
    return S_OK;
  }
  if (backEnd != 0) return E_INVALIDARG;
  // Native DSD needs an ASIO driver.
  if (m_isNativeDsd) return VFW_E_TYPE_NOT_ACCEPTED;
  return OpenWasapiExclusive();
}

// Adds the endpoint's name and ID to the status text. A property that cannot be read is left out
// and does not stop the open.
void PcmRenderer::DescribeEndpoint(IMMDevice* device) {
  CComPtr<IPropertyStore> store;
  if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
    PROPVARIANT name;
    PropVariantInit(&name);
    if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &name)) && name.vt == VT_LPWSTR && name.pwszVal) {
      m_deviceDescription += L"Device: " + std::wstring(name.pwszVal) + L"\r\n";
    }
    PropVariantClear(&name);
  }
  LPWSTR id = nullptr;
  if (SUCCEEDED(device->GetId(&id)) && id) {
    m_deviceDescription += L"Endpoint ID: " + std::wstring(id) + L"\r\n";
    CoTaskMemFree(id);
  }
}

// Opens the chosen endpoint, or the system default, for exclusive use. An empty ID selects
// compatibility mode, in which the input is resampled to 44100 Hz; a named endpoint must take the
// input at its own rate.
HRESULT PcmRenderer::OpenWasapiExclusive() {
  const WORD channels = m_inputFormat.Format.nChannels;
  std::wstring id;
  const DWORD readError = ReadDeviceIdSetting(channels, &id);
  if (readError) return HRESULT_FROM_WIN32(readError);
  // DoP goes only to a DAC the user has confirmed, never to the system default.
  if (m_isDoP && (id.empty() || !DopConfirmed(id))) return VFW_E_TYPE_NOT_ACCEPTED;
  CComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator));
  if (FAILED(hr)) return hr;
  CComPtr<IMMDevice> device;
  hr = id.empty() ? enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device)
                  : enumerator->GetDevice(id.c_str(), &device);
  if (FAILED(hr)) return hr;
  // CloseDevice has cleared this flag, and the volume choice and the format probe below depend on
  // it.
  m_compatibilityMode = id.empty();
  // In compatibility mode the samples are altered anyway, so volume stays available whatever the
  // bit-perfect setting says.
  m_audioControl.SetEnabled(m_isDoP ? false : m_compatibilityMode ? true : !ReadBitPerfectSetting(channels));
  DescribeEndpoint(device);

  hr =
      device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&m_audioClient));
  if (FAILED(hr)) {
    CloseDevice();
    return hr;
  }
  const bool strict = ReadStrictSpeakerLayout();
  WAVEFORMATEXTENSIBLE probe = m_inputFormat;
  if (g_rendererBuild.lossy && m_floatInput) probe.Samples.wValidBitsPerSample = 24;
  if (m_compatibilityMode) {
    // The default endpoint gets one fixed format, 24 bits at 44100 Hz, and the channel count is
    // carried over from the input.
    probe.Format.nSamplesPerSec = 44100;
    SetContainer(probe, 24);
    probe.Samples.wValidBitsPerSample = 24;
  }
  if (m_isDoP) {
    m_deviceFormat = probe;
    // DoP does not use the general ladder, because a change of the valid bits could upset the
    // markers. Only the container may change.
    hr = m_audioClient->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &m_deviceFormat.Format, nullptr);
    if (Unsupported(hr)) {
      // The same 24 bits in a 32-bit container.
      SetContainer(m_deviceFormat, 32);
      hr = m_audioClient->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &m_deviceFormat.Format, nullptr);
      if (hr != S_OK) {
        m_deviceFormat = probe;
        // S_FALSE is a success code and would slip through the FAILED test below, so it is turned
        // into a real error.
        if (!FAILED(hr)) hr = AUDCLNT_E_UNSUPPORTED_FORMAT;
      }
    }
  } else {
    hr = ProbeExclusiveFormatWithAlias(probe, &m_deviceFormat, m_audioClient, !strict);
    if (m_compatibilityMode && hr == AUDCLNT_E_UNSUPPORTED_FORMAT) {
      // The ladder does not go below the 24 valid bits of the first probe, so 16-bit devices need
      // a second run with a 16-bit format.
      SetContainer(probe, 16);
      probe.Samples.wValidBitsPerSample = 16;
      hr = ProbeExclusiveFormatWithAlias(probe, &m_deviceFormat, m_audioClient, !strict);
    }
  }
  if (FAILED(hr)) {
    CloseDevice();
    return hr;
  }
  m_deviceRate = m_deviceFormat.Format.nSamplesPerSec;
  if (m_compatibilityMode) {
    // The resampler also makes the change of sample width, so it needs the device format that the
    // probe settled on.
    m_resampler.Configure(m_inputFormat.Format.nSamplesPerSec, 44100, channels, m_inputFormat.Format.wBitsPerSample / 8,
                          m_deviceFormat.Format.wBitsPerSample / 8, m_deviceFormat.Samples.wValidBitsPerSample);
  }
  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  hr = m_audioClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
  // Times are in units of 100 ns, so 500000 is 50 ms. A device with a default period of 10 ms gets
  // 50 ms, and one with a longer period keeps its own.
  REFERENCE_TIME duration = std::max<REFERENCE_TIME>(defaultPeriod, 500000);
  if (SUCCEEDED(hr)) {
    // Push mode: no event, the streaming code polls the padding.
    hr = m_audioClient->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, duration, 0, &m_deviceFormat.Format, nullptr);
  }
  // Some devices demand a buffer that fits their own block size. After this error GetBufferSize
  // reports the next aligned size, and a newly activated client is needed to use it.
  if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
    UINT32 frames = 0;
    hr = m_audioClient->GetBufferSize(&frames);
    if (SUCCEEDED(hr)) {
      m_audioClient->Release();
      // The pointer is cleared before the new activation, so if that fails CloseDevice does not
      // release the old client twice.
      m_audioClient = nullptr;
      hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                            reinterpret_cast<void**>(&m_audioClient));
    }
    if (SUCCEEDED(hr)) {
      const int64_t rate = m_deviceFormat.Format.nSamplesPerSec;
      // The frame count is turned into time and rounded up: 2208 frames at 44100 Hz are 500680.27
      // units and become 500681. The product exceeds 32 bits, hence the 64-bit arithmetic.
      duration = (static_cast<int64_t>(frames) * 10000000 + rate - 1) / rate;
      hr = m_audioClient->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, duration, 0, &m_deviceFormat.Format, nullptr);
    }
  }
  if (SUCCEEDED(hr)) hr = m_audioClient->GetBufferSize(&m_bufferFrames);
  if (SUCCEEDED(hr)) {
    hr = m_audioClient->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&m_renderClient));
  }
  if (FAILED(hr)) {
    CloseDevice();
    return hr;
  }
  BuildConnectionText(0);
  return S_OK;
}

// Opens the Windows default endpoint in shared mode and lets the Windows mixer convert the format.
HRESULT PcmRenderer::OpenSharedFallback(HRESULT preferredFailure) {
  // The pointer lets the span exist in the lossless build alone and still last until the function
  // returns.
  std::unique_ptr<GapTraceSpan> span;
  if (!g_rendererBuild.lossy) {
    GapTraceEvent(Source(), "device.shared_fallback.begin", Self());
    span = std::make_unique<GapTraceSpan>(Source(), "device.shared_fallback.end", Self());
  }
  // This clears m_sharedFallback along with whatever the failed attempt left open, so the flag is
  // set after it.
  CloseDevice();
  // The reason for the failed preferred open is kept apart from m_playbackError, which is cleared
  // once the fall-back succeeds.
  m_exclusiveFailure = preferredFailure;
  m_deviceDescription.clear();
  m_sharedFallback = true;
  // Volume and balance always work in shared mode.
  m_audioControl.SetEnabled(true);
  m_deviceFormat = m_inputFormat;
  if (g_rendererBuild.lossy && m_floatInput) {
    // DoRenderSample turns float into integers before writing, so the stream must be declared as
    // PCM although the input was float.
    m_deviceFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    m_deviceFormat.Samples.wValidBitsPerSample = 24;
  }
  m_deviceRate = m_deviceFormat.Format.nSamplesPerSec;
  CComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator));
  if (FAILED(hr)) return hr;
  // The Windows default, whatever endpoint the settings name.
  CComPtr<IMMDevice> device;
  hr = enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device);
  if (FAILED(hr)) return hr;
  DescribeEndpoint(device);
  hr =
      device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&m_audioClient));
  if (FAILED(hr)) return hr;
  // The conversion flags let the client take a rate, width or channel count that differs from the
  // mix format. The buffer is 50 ms.
  hr = m_audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                 AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY, 500000,
                                 0, &m_deviceFormat.Format, nullptr);
  if (SUCCEEDED(hr)) hr = m_audioClient->GetBufferSize(&m_bufferFrames);
  if (SUCCEEDED(hr)) {
    hr = m_audioClient->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&m_renderClient));
  }
  if (FAILED(hr)) {
    CloseDevice();
    return hr;
  }
  WAVEFORMATEX* mix = nullptr;
  // The mix format serves the status text alone, so a failure here does not undo the open.
  if (SUCCEEDED(m_audioClient->GetMixFormat(&mix)) && mix) {
    m_deviceDescription += L"Windows mix: " + std::to_wstring(mix->nSamplesPerSec) + L" Hz, " +
                           std::to_wstring(mix->nChannels) + L" channels, " + std::to_wstring(mix->wBitsPerSample) +
                           L"-bit container\r\n";
    CoTaskMemFree(mix);
  }
  m_playbackError.exchange(S_OK);
  BuildConnectionText(0);
  return S_OK;
}

// Releases the device and returns the stream state to its starting values. It may be called with
// nothing open or after a partial open, because each pointer is tested and cleared.
void PcmRenderer::CloseDevice() {
  m_traceFirstSample.exchange(true);
  m_traceFirstSubmit.exchange(true);
  GapTraceEvent(Source(), "device.close.begin", Self());
  GapTraceSpan span(Source(), "device.close.end", Self());
  SetDeviceStatusText(L"No output device open.");
  m_asio.reset();
  if (m_audioClient) {
    // The client is stopped before its render service is released, and the client itself goes
    // last.
    m_audioClient->Stop();
    if (m_renderClient) m_renderClient->Release();
    m_renderClient = nullptr;
    m_audioClient->Release();
    m_audioClient = nullptr;
  }
  m_bufferFrames = 0;
  m_clientStarted = false;
  // Pending bytes are in the old device's format and would be misread by the next one.
  m_pending.clear();
  m_pendingOffset = 0;
  m_resampler.Reset();
  m_compatibilityMode = false;
  m_sharedFallback = false;
  // A newly opened device may start on either DoP marker.
  m_expectedDopMarker = -1;
}

}  // namespace quor
