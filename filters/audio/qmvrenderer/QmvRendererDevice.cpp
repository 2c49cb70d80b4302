// The QMV audio renderer's device selection and format negotiation: which
// endpoint it plays on, which format the device is opened with and how the
// audio client is initialised.
#include <bs2b/bs2b.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"
#include "filters/audio/qmvrenderer/QmvRendererFormats.h"
#include "platform/audio/dsound.h"
#include "platform/com/propidl.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/osversion.h"

namespace {


// DirectSound's enumeration, loaded once per process.
HRESULT(WINAPI* g_directSoundEnumerate)(LPDSENUMCALLBACKW, LPVOID) = nullptr;

// DirectSound passes a null GUID for the primary device, so the description is copied for that
// entry alone. The return is TRUE in both cases, which lets the enumeration run to its end.
BOOL CALLBACK KeepPrimary(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) {
  if (guid == nullptr) {
    auto* out = static_cast<CStringW*>(context);
    // A description may be a string resource number instead of text.
    if (description && !IS_INTRESOURCE(description)) *out = description;
  }
  return TRUE;
}

// The library is never freed, because the function pointer taken from it stays in use for the life
// of the process. If the library or the export is absent the name comes back empty, and
// EnumerateAudioDevices then adds no default entry.
CStringW PrimaryDeviceName() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (HMODULE dsound = LoadLibraryW(L"dsound.dll"))
      g_directSoundEnumerate =
          reinterpret_cast<HRESULT(WINAPI*)(LPDSENUMCALLBACKW, LPVOID)>(GetProcAddress(dsound, "DirectSoundEnumerateW"));
  });
  CStringW name;
  if (g_directSoundEnumerate) g_directSoundEnumerate(KeepPrimary, &name);
  return name;
}

// Fills the id first and the name second, so a false return can leave the id already written.
// Callers use the entry only when this returns true.
bool DeviceIdAndName(IMMDevice* device, QmvAudioDevice* out) {
  LPWSTR id = nullptr;
  if (FAILED(device->GetId(&id)) || !id) return false;
  out->id = id;
  CoTaskMemFree(id);
  CComPtr<IPropertyStore> store;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store))) return false;
  PROPVARIANT value;
  PropVariantInit(&value);
  // The property is a tagged union: pwszVal may be read only when the type is VT_LPWSTR. A device
  // whose name has another type counts as unnamed and is reported as a failure.
  const bool named = SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR;
  if (named) out->name = value.pwszVal;
  PropVariantClear(&value);
  return named;
}

// Windows 10 or later, asked once.
bool IsWindows10OrLater() {
  // VerifyVersionInfoW compares the system with the numbers in info, using the greater-or-equal
  // condition of the mask: 10.0 passes, 6.3 does not. The static keeps the first answer for later
  // calls.
  static const bool answer = [] {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = 10;
    info.dwMinorVersion = 0;
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
  }();
  return answer;
}

// The burst of one IEC 61937 frame in bytes, by kind.
UINT32 BurstBytes(const WAVEFORMATEX* format) {
  // The tag is tested before the cast because a block with this tag may be a plain WAVEFORMATEX,
  // which has no SubFormat to read. InitializeAudioClient turns the result into a buffer duration.
  if (format->wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF) return 6144;
  const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
  if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS) return 24576;
  if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP) return 61440;
  return format->nChannels == 2 ? 8192 : 32768;  // DTS-HD
}

}  // namespace

// Both outputs are optional and are emptied first, so an early failure leaves an empty list and a
// zero count. The count covers the endpoints reported by the system, while the list holds those
// whose id and name could be read; it can be shorter, so do not index it by the count. An empty
// result is E_FAIL.
HRESULT EnumerateAudioDevices(IMMDeviceEnumerator* enumerator, std::vector<QmvAudioDevice>* list, UINT* count,
                              bool includeDefault) {
  std::vector<QmvAudioDevice> found;
  UINT total = 0;
  if (list) list->clear();
  if (count) *count = 0;
  if (includeDefault) {
    const CStringW primary = PrimaryDeviceName();
    if (!primary.IsEmpty()) {
      found.push_back({primary, CStringW()});
      total = 1;
    }
  }
  CComPtr<IMMDeviceEnumerator> own;
  // A caller without an enumerator gets a temporary one, held by own until the function returns.
  // COM must already be initialised on the calling thread for this to work.
  if (!enumerator) {
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&own))))
      return E_FAIL;
    enumerator = own;
  }
  CComPtr<IMMDeviceCollection> endpoints;
  if (FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &endpoints))) return E_FAIL;
  UINT endpointCount = 0;
  endpoints->GetCount(&endpointCount);
  total += endpointCount;
  for (UINT i = 0; i < endpointCount; ++i) {
    CComPtr<IMMDevice> device;
    QmvAudioDevice entry;
    if (SUCCEEDED(endpoints->Item(i, &device)) && DeviceIdAndName(device, &entry)) found.push_back(entry);
  }
  if (count) *count = total;
  const bool any = !found.empty();
  if (list) *list = std::move(found);
  return any ? S_OK : E_FAIL;
}

// Asks for the playback endpoint in the console role. Unlike EnumerateAudioDevices it creates no
// enumerator, so a null one is a failure.
HRESULT GetDefaultAudioDevice(IMMDeviceEnumerator* enumerator, QmvAudioDevice* device) {
  if (!enumerator || !device) return E_FAIL;
  CComPtr<IMMDevice> endpoint;
  if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint)) || !endpoint) return E_FAIL;
  return DeviceIdAndName(endpoint, device) ? S_OK : E_FAIL;
}

// ------------------------------------------------------------ media types

HRESULT CQmvAudioRenderer::CheckMediaType(const CMediaType* pmt) {
  CheckPointer(pmt, E_POINTER);
  CAutoLock lock(&m_formatLock);
  if (pmt->majortype != MEDIATYPE_Audio || pmt->formattype != FORMAT_WaveFormatEx || !pmt->pbFormat)
    return VFW_E_TYPE_NOT_ACCEPTED;
  // A block too short for its tag, without channels, or with frames narrower
  // than their samples would be read past its end or divided by.
  const WAVEFORMATEX* wave = ValidWaveFormat(pmt->pbFormat, pmt->cbFormat);
  if (!wave || !wave->nChannels || !wave->nSamplesPerSec || !wave->nBlockAlign) return VFW_E_TYPE_NOT_ACCEPTED;
  if (pmt->subtype != MEDIASUBTYPE_PCM && pmt->subtype != MEDIASUBTYPE_IEEE_FLOAT) return VFW_E_TYPE_NOT_ACCEPTED;
  if (pmt->subtype == MEDIASUBTYPE_IEEE_FLOAT) return S_OK;
  // Decoded audio is accepted without asking the device, since ConfigureOutput later picks an
  // output format of its own for it. A compressed stream goes out in its input format, so the
  // device itself must take it in exclusive mode, which needs an open client here.
  if (!IsBitstreamFormat(wave)) return S_OK;
  DeviceGuard device(m_deviceLock);
  if (!m_device) OpenDevice(false);
  if (!m_client && (!m_device || FAILED(CreateAudioClient()))) return VFW_E_CANNOT_CONNECT;
  return m_client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, wave, nullptr);
}

HRESULT CQmvAudioRenderer::SetMediaType(const CMediaType* pmt) {
  CheckPointer(pmt, E_POINTER);
  const WAVEFORMATEX* wave = ValidWaveFormat(pmt->pbFormat, pmt->cbFormat);
  if (!wave || !wave->nBlockAlign || !wave->wBitsPerSample) return VFW_E_TYPE_NOT_ACCEPTED;
  {
    // The guard ends with this block, before ConfigureOutput runs. That method takes m_formatLock
    // first and m_deviceLock second, as CheckMediaType does; holding the device lock across the
    // call would turn that order round and could deadlock.
    DeviceGuard device(m_deviceLock);
    if (!m_client) {
      if (!m_device) OpenDevice(false);
      if (!m_device || FAILED(CreateAudioClient())) return VFW_E_CANNOT_CONNECT;
    }
  }
  const HRESULT hr = ConfigureOutput(wave);
  if (FAILED(hr)) return hr;
  {
    CAutoLock lock(&m_settingsLock);
    m_inputFormat.assign(pmt->pbFormat, pmt->pbFormat + WaveFormatSize(wave));
  }
  // ConfigureOutput may return early with the existing client kept, in which case
  // InitializeAudioClient has not reset this value.
  m_bitstreamType = QMV_BITSTREAM_UNKNOWN;
  return S_OK;
}

HRESULT CQmvAudioRenderer::CompleteConnect(IPin* pReceivePin) {
  static constexpr CLSID kDvdNavigator = {
      0x9B8C4620, 0x2C1A, 0x11D0, {0x84, 0x93, 0x00, 0xA0, 0x24, 0x38, 0xAD, 0x48}};
  // Cleared before the search, so that a connection in a graph without the navigator does not keep
  // the answer of an earlier one.
  m_dvd = false;
  if (m_pGraph) {
    CComPtr<IEnumFilters> filters;
    if (SUCCEEDED(m_pGraph->EnumFilters(&filters))) {
      CComPtr<IBaseFilter> filter;
      while (filters->Next(1, &filter, nullptr) == S_OK) {
        CLSID clsid{};
        if (SUCCEEDED(filter->GetClassID(&clsid)) && clsid == kDvdNavigator) m_dvd = true;
        // Next writes a new pointer into filter, so the old reference must be given up first;
        // otherwise it would leak, and CComPtr asserts on taking the address of a pointer that is
        // still set.
        filter.Release();
      }
    }
  }
  return CBaseRenderer::CompleteConnect(pReceivePin);
}

// ------------------------------------------------------------ the device

HRESULT CQmvAudioRenderer::OpenDevice(bool useDefault) {
  // The settings are copied under their lock, and the slow enumeration below then runs without it.
  CStringW configuredId, configuredName;
  {
    CAutoLock lock(&m_settingsLock);
    m_defaultInUse = false;
    m_currentDeviceId.Empty();
    m_currentDeviceName.Empty();
    configuredId = m_settings.soundDeviceId;
    configuredName = m_settings.soundDeviceName;
  }
  m_device.Release();
  // The id is searched through the whole list before any name is compared, so an earlier device
  // with the same name cannot displace the exact endpoint. The name serves when the id is no
  // longer listed. With neither found, or with useDefault set, the default endpoint is taken.
  if (!useDefault && !configuredId.IsEmpty()) {
    std::vector<QmvAudioDevice> list;
    EnumerateAudioDevices(m_enumerator, &list, nullptr, false);
    const QmvAudioDevice* found = nullptr;
    for (const QmvAudioDevice& entry : list)
      if (entry.id == configuredId) {
        found = &entry;
        break;
      }
    if (!found)
      for (const QmvAudioDevice& entry : list)
        if (entry.name == configuredName) {
          found = &entry;
          break;
        }
    if (found) {
      {
        CAutoLock lock(&m_settingsLock);
        m_currentDeviceId = found->id;
        m_currentDeviceName = found->name;
      }
      m_enumerator->GetDevice(found->id, &m_device);
      return S_OK;
    }
  }
  QmvAudioDevice defaultDevice;
  {
    // Set before the lookup, so it holds even if that fails. ConfigureOutput reads the flag to
    // know that no further device is left to fall back to.
    CAutoLock lock(&m_settingsLock);
    m_defaultInUse = true;
  }
  if (FAILED(GetDefaultAudioDevice(m_enumerator, &defaultDevice))) return E_FAIL;
  {
    CAutoLock lock(&m_settingsLock);
    m_currentDeviceId = defaultDevice.id;
    m_currentDeviceName = defaultDevice.name;
  }
  m_enumerator->GetDevice(defaultDevice.id, &m_device);
  return S_OK;
}

// Derives the block and byte rates from the container depth, not from the valid bits: 6 channels
// of 24 bits give 24 * 6 / 8 = 18 bytes a frame, and at 48000 Hz 864000 bytes a second.
void CQmvAudioRenderer::BuildPcmFormat(WAVEFORMATEXTENSIBLE* f, WORD channels, DWORD mask, DWORD rate, WORD depth,
                                       WORD valid) {
  *f = {};
  f->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f->Format.nChannels = channels;
  f->Format.nSamplesPerSec = rate;
  f->Format.wBitsPerSample = depth;
  f->Format.nBlockAlign = static_cast<WORD>(depth * channels / 8);
  f->Format.nAvgBytesPerSec = f->Format.nBlockAlign * rate;
  // The bytes that WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX: 2 for the samples union, 4 for
  // the mask and 16 for the subformat.
  f->Format.cbSize = 22;
  // A 32-bit container carries 24 valid bits unless the device takes 32.
  f->Samples.wValidBitsPerSample = depth == 32 && valid == 32 && !m_int32Accepted ? 24 : valid;
  f->dwChannelMask = mask;
  f->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
}

// Only a plain S_OK counts. Without a client the answer is false, so the probes that rest on this
// need CreateAudioClient to have succeeded before.
bool CQmvAudioRenderer::IsSupportedExclusive(const WAVEFORMATEX* format) {
  return m_client && m_client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, format, nullptr) == S_OK;
}

// Replaces the current client with a new, uninitialised one on m_device. The render thread is
// paused before the interfaces it works with are released, and m_outputBusy drops back to false
// only once activation has succeeded. m_bufferDuration is zeroed, so callers must set it after
// this call.
HRESULT CQmvAudioRenderer::CreateAudioClient() {
  m_bufferDuration = 0;
  if (!m_device) return E_FAIL;
  if (m_client) {
    m_outputBusy = true;
    PauseRenderThread();
    m_clientStarted = false;
    m_renderClient.Release();
    m_audioClock.Release();
    m_client.Release();
  }
  HRESULT hr = m_device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&m_client));
  if (FAILED(hr)) return hr;
  m_outputBusy = false;
  if (!m_probe32Done) {
    m_probe32Done = true;
    for (DWORD rate : {44100u, 48000u}) {
      WAVEFORMATEXTENSIBLE f{};
      BuildPcmFormat(&f, 2, 0x3, rate, 32, 32);
      // m_int32Accepted is still false during the probe, so BuildPcmFormat has just lowered the
      // valid bits to 24. They are put back to 32, as that is the very question asked of the
      // device.
      f.Samples.wValidBitsPerSample = 32;
      if (IsSupportedExclusive(&f.Format)) {
        m_int32Accepted = true;
        break;
      }
    }
  }
  return S_OK;
}

// Detaches the clock and pauses the render thread while the interfaces still exist, then releases
// them under the device lock. With releaseDevice false m_device stays, and CreateAudioClient can
// activate it again without a new OpenDevice.
HRESULT CQmvAudioRenderer::ReleaseAudioClient(bool releaseDevice) {
  m_outputBusy = true;
  m_clock->Detach();
  PauseRenderThread();
  DeviceGuard device(m_deviceLock);
  m_clientStarted = false;
  m_renderClient.Release();
  m_audioClock.Release();
  m_client.Release();
  if (releaseDevice) m_device.Release();
  return S_OK;
}

// The four lists must go together: the layout channels and masks are paired by index, and an empty
// m_depths is what makes ProbeDeviceFormats ask the device again.
void CQmvAudioRenderer::ClearCapabilities() {
  m_depths.clear();
  m_pairs.clear();
  m_layoutChannels.clear();
  m_layoutMasks.clear();
}

// Asks in stages to keep the number of queries down: depths in stereo, then rates for each
// accepted depth, then layouts at one depth and rate. A full result is kept for later calls; an
// incomplete one is cleared, so the next call starts over.
bool CQmvAudioRenderer::ProbeDeviceFormats() {
  if (!m_depths.empty()) return true;
  auto supported = [&](WORD channels, DWORD mask, DWORD rate, WORD depth) {
    WAVEFORMATEXTENSIBLE f{};
    BuildPcmFormat(&f, channels, mask, rate, depth, depth);
    return IsSupportedExclusive(&f.Format);
  };
  for (int depth : {16, 24, 32})
    for (DWORD rate : {44100u, 48000u})
      if (supported(2, 0x3, rate, static_cast<WORD>(depth))) {
        m_depths.push_back(depth);
        // One accepted rate is enough to keep the depth. Without the break a depth that takes both
        // rates would be listed twice, and so would its pairs.
        break;
      }
  for (int depth : m_depths) {
    bool accepted88 = false;
    for (int rate : {44100, 48000, 88200, 96000, 176400, 192000, 384000}) {
      // 176400 is tried only if this same depth took 88200, which comes earlier in the list. The
      // other rates are asked regardless.
      if (rate == 176400 && !accepted88) continue;
      if (supported(2, 0x3, static_cast<DWORD>(rate), static_cast<WORD>(depth))) {
        m_pairs.emplace_back(depth, rate);
        if (rate == 88200) accepted88 = true;
      }
    }
  }
  if (m_pairs.empty()) {
    ClearCapabilities();
    return false;
  }
  // The first pair has the smallest accepted depth and the lowest rate accepted with it, for
  // example 16 bits at 44100. Layouts are tested with that pair alone, not with each combination.
  const auto [depth, rate] = m_pairs.front();
  // The order matters to SelectBitExactFormat. It takes the first accepted mask for a channel
  // count, so 0x60F wins over 0x3F for six channels, and it takes the last entry as the widest
  // layout, which needs the counts to ascend.
  const std::pair<int, DWORD> layouts[] = {{2, 0x3},   {4, 0x33}, {4, 0x107}, {6, 0x60F},
                                           {6, 0x3F},  {8, 0x63F}, {8, 0xFF}};
  for (const auto& [channels, mask] : layouts)
    if (supported(static_cast<WORD>(channels), mask, static_cast<DWORD>(rate), static_cast<WORD>(depth))) {
      m_layoutChannels.push_back(channels);
      m_layoutMasks.push_back(mask);
    }
  if (m_layoutChannels.empty()) {
    ClearCapabilities();
    return false;
  }
  return true;
}

// Finds the exclusive PCM format closest to the input. The layout comes from the device's mix
// format if the setting asks for it, otherwise from the input; rate and depth come from the probed
// pairs. The result is built from separate probes, so ConfigureOutput still asks the device about
// the whole combination.
HRESULT CQmvAudioRenderer::SelectBitExactFormat(const WAVEFORMATEX* input, WAVEFORMATEXTENSIBLE* out) {
  int channels = 0;
  DWORD mask = 0;
  bool fromInput = false;
  bool systemLayout;
  {
    CAutoLock lock(&m_settingsLock);
    systemLayout = m_settings.useSystemLayoutChannels;
  }
  WAVEFORMATEX* mix = nullptr;
  if (systemLayout && m_client && SUCCEEDED(m_client->GetMixFormat(&mix)) && mix) {
    channels = mix->nChannels;
    const auto* mixExt = ExtensibleFormat(mix, sizeof(WAVEFORMATEXTENSIBLE));
    mask = mixExt ? mixExt->dwChannelMask : GetDefaultChannelMask(mix->nChannels);
    CoTaskMemFree(mix);
  } else {
    channels = input->nChannels;
    // Odd counts are raised to the next even one, since the probed layouts have only 2, 4, 6 or 8
    // channels. Mono becomes 2, and so does 3, the one case that goes down.
    if (channels == 1 || channels == 3) channels = 2;
    if (channels == 5) channels = 6;
    if (channels == 7) channels = 8;
    const auto* ext = ExtensibleFormat(input, WaveFormatSize(input));
    mask = ext ? ext->dwChannelMask : GetDefaultChannelMask(static_cast<WORD>(channels));
    fromInput = true;
  }
  const DWORD inputRate = input->nSamplesPerSec;
  const int inputDepth = input->wBitsPerSample;
  // While nothing has been probed, the input's own format is tried first; if the device takes it,
  // the whole probe is saved. Once the lists are filled, they decide.
  if (m_layoutChannels.empty()) {
    WAVEFORMATEXTENSIBLE direct{};
    BuildPcmFormat(&direct, static_cast<WORD>(channels), mask, inputRate, static_cast<WORD>(inputDepth),
                   static_cast<WORD>(inputDepth));
    if (IsSupportedExclusive(&direct.Format)) {
      *out = direct;
      return S_OK;
    }
  }
  if (!ProbeDeviceFormats()) return E_FAIL;

  int rate = 0;
  for (const auto& pair : m_pairs)
    if (pair.second == static_cast<int>(inputRate)) rate = pair.second;
  // No exact match, so the nearest rate is taken: 32000 is 12100 away from 44100 and 16000 away
  // from 48000, and becomes 44100. On equal distances the pair listed first stays, as the
  // comparison is strict.
  if (!rate) {
    long long best = -1;
    for (const auto& pair : m_pairs) {
      const long long distance = std::llabs(static_cast<long long>(pair.second) - inputRate);
      if (best < 0 || distance < best) {
        best = distance;
        rate = pair.second;
      }
    }
  }
  int depth = 0;
  for (const auto& pair : m_pairs)
    if (pair.second == rate && pair.first == inputDepth) depth = inputDepth;
  // There is no break here: the pairs are sorted by rising depth, so the last match is the deepest
  // one for this rate. An 8-bit input with pairs of 16, 24 and 32 bits ends at 32.
  if (!depth)
    for (const auto& pair : m_pairs)
      if (pair.second == rate) depth = pair.first;
  // Only a layout taken from the input is fitted to the probed ones. An unlisted count becomes the
  // widest accepted layout.
  if (fromInput) {
    if (std::find(m_layoutChannels.begin(), m_layoutChannels.end(), channels) == m_layoutChannels.end()) {
      channels = m_layoutChannels.back();
      for (size_t i = 0; i < m_layoutChannels.size(); ++i)
        if (m_layoutChannels[i] == channels) {
          mask = m_layoutMasks[i];
          break;
        }
    }
    // The count can be listed while the mask is not: a mono input with mask 0x4 was raised to 2
    // channels but kept its mask, and gets 0x3 here.
    if (std::find(m_layoutMasks.begin(), m_layoutMasks.end(), mask) == m_layoutMasks.end())
      for (size_t i = 0; i < m_layoutChannels.size(); ++i)
        if (m_layoutChannels[i] == channels) {
          mask = m_layoutMasks[i];
          break;
        }
  }
  BuildPcmFormat(out, static_cast<WORD>(channels), mask, static_cast<DWORD>(rate), static_cast<WORD>(depth),
                 static_cast<WORD>(depth));
  return S_OK;
}

// S_OK with an empty candidate is possible, when the stored value is not a blob or holds no valid
// format. ConfigureOutput then skips the device check and keeps the input's format as output.
HRESULT CQmvAudioRenderer::DeviceFormatOfStore(std::vector<BYTE>* candidate) {
  candidate->clear();
  CComPtr<IPropertyStore> store;
  HRESULT hr = m_device->OpenPropertyStore(STGM_READ, &store);
  if (FAILED(hr)) return hr;
  PROPVARIANT value;
  PropVariantInit(&value);
  hr = store->GetValue(PKEY_AudioEngine_DeviceFormat, &value);
  if (FAILED(hr)) return hr;
  if (value.vt == VT_BLOB && value.blob.pBlobData &&
      ValidWaveFormat(value.blob.pBlobData, value.blob.cbSize))
    candidate->assign(value.blob.pBlobData, value.blob.pBlobData + value.blob.cbSize);
  PropVariantClear(&value);
  return S_OK;
}

// Finds a format by really initialising a client with each try. S_OK with done set means that the
// client is running with m_outputFormat; S_OK without it means that no try was taken and the
// caller goes on to its other methods. A failure is returned only if no client can be created.
HRESULT CQmvAudioRenderer::TrialByOpening(const WAVEFORMATEX* input, bool* done) {
  *done = false;
  WORD channels = input->nChannels;
  const auto* ext = ExtensibleFormat(input, WaveFormatSize(input));
  DWORD mask = ext ? ext->dwChannelMask : GetDefaultChannelMask(channels);
  bool systemLayout;
  {
    CAutoLock lock(&m_settingsLock);
    systemLayout = m_settings.useSystemLayoutChannels;
  }
  WAVEFORMATEX* mix = nullptr;
  if (systemLayout && SUCCEEDED(m_client->GetMixFormat(&mix)) && mix) {
    channels = mix->nChannels;
    const auto* mixExt = ExtensibleFormat(mix, sizeof(WAVEFORMATEXTENSIBLE));
    mask = mixExt ? mixExt->dwChannelMask : GetDefaultChannelMask(channels);
    CoTaskMemFree(mix);
  }
  const std::pair<WORD, WORD> tries[] = {{input->wBitsPerSample, input->wBitsPerSample}, {32, 32}, {32, 24},
                                         {24, 24},                                       {16, 16}};
  for (size_t i = 0; i < std::size(tries); ++i) {
    WAVEFORMATEXTENSIBLE f{};
    BuildPcmFormat(&f, channels, mask, input->nSamplesPerSec, tries[i].first, tries[i].second);
    // Undoes the lowering to 24 valid bits in BuildPcmFormat, so that the 32/32 try differs from
    // the 32/24 one. The first try keeps what BuildPcmFormat chose.
    if (i > 0) f.Samples.wValidBitsPerSample = tries[i].second;
    m_client.Release();
    m_renderClient.Release();
    m_audioClock.Release();
    HRESULT hr = CreateAudioClient();
    if (FAILED(hr)) return hr;
    if (SUCCEEDED(InitializeAudioClient(&f.Format, false))) {
      m_outputFormat.assign(reinterpret_cast<BYTE*>(&f), reinterpret_cast<BYTE*>(&f) + sizeof(f));
      *done = true;
      return S_OK;
    }
  }
  return S_OK;
}

// Brings device, client and output format in line with the input; a null input means the format
// already kept. The second pass runs only after the first has given up its device, and then opens
// the default endpoint. Formats are settled first, then the client is initialised, then the
// descriptions and the crossfeed follow.
HRESULT CQmvAudioRenderer::ConfigureOutput(const WAVEFORMATEX* input) {
  CAutoLock formatLock(&m_formatLock);
  DeviceGuard device(m_deviceLock);
  for (int pass = 0; pass < 2; ++pass) {
    const bool onDefault = pass > 0;
    HRESULT hr;
    if (!m_device && FAILED(hr = OpenDevice(onDefault))) return hr;
    if (!m_client && FAILED(hr = CreateAudioClient())) return hr;

    const WAVEFORMATEX* kept = InputFormat();
    bool same = false;
    if (input && kept) same = SameInputFormat(input, WaveFormatSize(input), kept, m_inputFormat.size());
    if (input && !same) {
      CAutoLock lock(&m_settingsLock);
      m_inputFormat.assign(reinterpret_cast<const BYTE*>(input),
                           reinterpret_cast<const BYTE*>(input) + WaveFormatSize(input));
    }
    bool initialize = true;
    if (same || !input) {
      // Nothing changed and a render client exists, so playback continues undisturbed on the
      // present one.
      if (OutputFormat() && m_renderClient) return S_OK;
    }
    kept = InputFormat();
    // With the same input and a known output format the negotiation is skipped, and only a new
    // client is set up below. A new input, or an output format cleared by an earlier failure, goes
    // through it again.
    if (!(same || !input) || !OutputFormat()) {
      if (!m_client) return E_FAIL;
      if (!kept) return E_FAIL;
      std::vector<BYTE> output(m_inputFormat);
      const bool bitstream = IsBitstreamFormat(kept);
      bool exclusiveMode;
      Settings settings;
      {
        CAutoLock lock(&m_settingsLock);
        exclusiveMode = m_currentMode == 1;
        settings = m_settings;
      }
      if (exclusiveMode || bitstream) {
        std::vector<BYTE> candidate;
        bool trialDone = false;
        if (bitstream) {
          candidate = m_inputFormat;
        } else if (settings.useBitExactOutput && settings.altCheckFormat) {
          // Trial by opening: the client is initialised right away.
          hr = TrialByOpening(kept, &trialDone);
          if (FAILED(hr)) {
            // On the default device there is nothing left to try. Otherwise the device is released
            // as well as the client, since OpenDevice is called in the next pass only if m_device
            // is null.
            if (m_defaultInUse) return hr;
            m_renderClient.Release();
            m_audioClock.Release();
            m_client.Release();
            m_device.Release();
            continue;
          }
        }
        if (trialDone) {
          // The trial has already initialised the client and set m_outputFormat; a second
          // initialisation would throw that client away.
          initialize = false;
        } else if (!bitstream) {
          bool chosen = false;
          if (settings.useBitExactOutput) {
            WAVEFORMATEXTENSIBLE exact{};
            if (SUCCEEDED(SelectBitExactFormat(kept, &exact)) && IsSupportedExclusive(&exact.Format)) {
              candidate.assign(reinterpret_cast<BYTE*>(&exact), reinterpret_cast<BYTE*>(&exact) + sizeof(exact));
              chosen = true;
            }
          }
          if (!chosen) {
            hr = DeviceFormatOfStore(&candidate);
            if (FAILED(hr)) {
              m_outputFormat.clear();
              return hr;
            }
          }
        }
        if (initialize && !candidate.empty()) {
          hr = m_client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE,
                                           reinterpret_cast<const WAVEFORMATEX*>(candidate.data()), nullptr);
          if (FAILED(hr)) {
            m_outputFormat.clear();
            return hr;
          }
          if (hr == S_OK) output = candidate;
        }
      } else {
        // Depth and rate are taken from the mix format while the channels stay the input's. For
        // 16-bit stereo at 44100 and a 32-bit mix at 48000, the frame becomes 32 * 2 / 8 = 8 bytes
        // and the byte rate 384000.
        if (IsWindows10OrLater()) {
          WAVEFORMATEX* mix = nullptr;
          hr = m_client->GetMixFormat(&mix);
          if (FAILED(hr)) {
            m_outputFormat.clear();
            return hr;
          }
          auto* out = reinterpret_cast<WAVEFORMATEX*>(output.data());
          if (mix->wBitsPerSample != out->wBitsPerSample) {
            out->wBitsPerSample = mix->wBitsPerSample;
            out->nBlockAlign = static_cast<WORD>(out->wBitsPerSample * out->nChannels / 8);
            if (auto* oe = ExtensibleFormat(out, output.size())) oe->Samples.wValidBitsPerSample = out->wBitsPerSample;
          }
          if (mix->nSamplesPerSec != out->nSamplesPerSec) out->nSamplesPerSec = mix->nSamplesPerSec;
          out->nAvgBytesPerSec = out->nBlockAlign * out->nSamplesPerSec;
          CoTaskMemFree(mix);
        }
        WAVEFORMATEX* closest = nullptr;
        hr = m_client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, reinterpret_cast<WAVEFORMATEX*>(output.data()),
                                         &closest);
        // S_FALSE brings a proposal from the audio engine, which replaces the output. An outright
        // failure falls back to the mix format, and S_OK keeps the output as it is.
        if (hr == S_FALSE && closest) {
          output.assign(reinterpret_cast<BYTE*>(closest), reinterpret_cast<BYTE*>(closest) + WaveFormatSize(closest));
        } else if (FAILED(hr)) {
          WAVEFORMATEX* mix = nullptr;
          hr = m_client->GetMixFormat(&mix);
          if (FAILED(hr)) {
            m_outputFormat.clear();
            return hr;
          }
          output.assign(reinterpret_cast<BYTE*>(mix), reinterpret_cast<BYTE*>(mix) + WaveFormatSize(mix));
          CoTaskMemFree(mix);
        }
        if (closest) CoTaskMemFree(closest);
      }
      if (initialize) m_outputFormat = output;
    }

    if (initialize) {
      // A fresh client for the chosen format.
      m_renderClient.Release();
      m_audioClock.Release();
      m_client.Release();
      if (FAILED(hr = CreateAudioClient())) return hr;
      bool check;
      {
        CAutoLock lock(&m_settingsLock);
        check = m_settings.altCheckFormat;
      }
      hr = InitializeAudioClient(OutputFormat(), check);
      // Another program holds the configured device. Everything is released and the output format
      // cleared, so the second pass negotiates afresh with the default device, whose capabilities
      // may differ.
      if (hr == AUDCLNT_E_DEVICE_IN_USE && !m_defaultInUse) {
        m_renderClient.Release();
        m_audioClock.Release();
        m_client.Release();
        m_device.Release();
        m_outputFormat.clear();
        continue;
      }
      if (FAILED(hr)) {
        m_crossfeedActive = false;
        // Forgetting the refused format makes the next call negotiate again; if it were kept, an
        // unchanged input would reuse it.
        if (hr == AUDCLNT_E_UNSUPPORTED_FORMAT && m_currentMode == 1 && !IsBitstreamFormat(InputFormat()))
          m_outputFormat.clear();
        return hr;
      }
    }

    // Success: the tempo starts again, the descriptions follow the formats.
    ResetTempoFilter();
    m_crossfeedActive = false;
    FillDescriptions();
    BOOL crossFeed;
    {
      CAutoLock lock(&m_settingsLock);
      crossFeed = m_settings.crossFeed;
    }
    const WAVEFORMATEX* out = OutputFormat();
    // The crossfeed works on decoded stereo within the rate limits of bs2b. m_bitstream is set by
    // InitializeAudioClient, so this test has to come after it.
    if (crossFeed && out && !m_bitstream && out->nChannels == 2 && out->nSamplesPerSec >= BS2B_MINSRATE &&
        out->nSamplesPerSec <= BS2B_MAXSRATE) {
      SetupCrossfeed(static_cast<int>(out->nSamplesPerSec));
      m_crossfeedActive = true;
    }
    return S_OK;
  }
  return E_FAIL;
}

namespace {

// Channels, rate, mask and sample-format code of one side. The output side
// knows no 8-bit or 64-bit samples.
template <class Description>
Description Describe(const WAVEFORMATEX* format, size_t size, bool input) {
  // Value-initialised, so a missing format gives zero in the plain fields.
  Description d{};
  if (!format) return d;
  const auto* ext = ExtensibleFormat(format, size);
  d.channels = format->nChannels;
  d.rate = static_cast<int>(format->nSamplesPerSec);
  d.mask = ext ? ext->dwChannelMask : GetDefaultChannelMask(format->nChannels);
  const bool isFloat =
      ext ? ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  switch (format->wBitsPerSample) {
    case 8:
      d.code = input ? SAMPLE_FMT_U8 : SAMPLE_FMT_NONE;
      break;
    case 16:
      d.code = SAMPLE_FMT_S16;
      break;
    case 24:
      d.code = SAMPLE_FMT_S24;
      break;
    case 32:
      d.code = isFloat ? SAMPLE_FMT_FLT : SAMPLE_FMT_S32;
      break;
    case 64:
      d.code = input && isFloat ? SAMPLE_FMT_DBL : SAMPLE_FMT_NONE;
      break;
    default:
      d.code = SAMPLE_FMT_NONE;
  }
  return d;
}

}  // namespace

void CQmvAudioRenderer::FillDescriptions() {
  m_in = Describe<SampleDescription>(InputFormat(), m_inputFormat.size(), true);
  m_out = Describe<SampleDescription>(OutputFormat(), m_outputFormat.size(), false);
}

// Initialises the client, fetches its services, ties the clock to the new device position and
// starts the render thread. It needs a client fresh from CreateAudioClient, because IAudioClient
// accepts Initialize only once. TrialByOpening passes check as false, since its attempt is the
// test itself.
HRESULT CQmvAudioRenderer::InitializeAudioClient(const WAVEFORMATEX* format, bool check) {
  m_bufferDuration = 0;
  m_bitstreamType = QMV_BITSTREAM_UNKNOWN;
  if (!format || !m_client) return E_FAIL;
  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  m_client->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
  Settings settings;
  {
    CAutoLock lock(&m_settingsLock);
    settings = m_settings;
  }
  // The setting is in milliseconds and the result in units of 100 ns: 50 becomes 500000. Zero
  // means the device's default period, or 50 ms if the device reports none.
  m_bufferDuration = settings.bufferDuration ? settings.bufferDuration * 10000LL
                                             : (defaultPeriod < 1 ? 500000 : defaultPeriod);
  const bool bitstream = IsBitstreamFormat(format);
  const bool exclusive = m_currentMode == 1 || bitstream;
  const AUDCLNT_SHAREMODE mode = exclusive ? AUDCLNT_SHAREMODE_EXCLUSIVE : AUDCLNT_SHAREMODE_SHARED;
  if (check) {
    WAVEFORMATEX* closest = nullptr;
    // WASAPI wants a place for the closest match in shared mode, and a null pointer in exclusive
    // mode.
    const HRESULT hr = m_client->IsFormatSupported(mode, format, exclusive ? nullptr : &closest);
    if (closest) CoTaskMemFree(closest);
    if (hr != S_OK) return hr;
  }
  const bool eventMethod = settings.wasapiMethod == 0;
  // With events the buffer holds exactly one burst. For AC-3 carried as 16-bit stereo at 48000 Hz,
  // 6144 * 8 = 49152 bits at 1536000 bits a second last 32 ms. This overrides the configured
  // duration.
  if (eventMethod && bitstream)
    m_bufferDuration = static_cast<REFERENCE_TIME>(BurstBytes(format)) * 8 * kRendererUnits /
                       (static_cast<REFERENCE_TIME>(format->wBitsPerSample) * format->nChannels * format->nSamplesPerSec);
  const DWORD flags = eventMethod ? AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST
                                  : AUDCLNT_STREAMFLAGS_NOPERSIST;
  // In exclusive event mode WASAPI requires the period to equal the buffer duration; in shared
  // mode it must be zero. The lambda reads m_bufferDuration at each call, so the second Initialize
  // below gets the corrected value.
  auto periodicity = [&] { return exclusive ? (eventMethod ? m_bufferDuration : 0) : 0; };
  HRESULT hr = m_client->Initialize(mode, flags, m_bufferDuration, periodicity(), format, nullptr);
  if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED && exclusive) {
    UINT32 frames = 0;
    // After this error the failed client reports the next aligned buffer size. It has to be read
    // before that client is released.
    const HRESULT sizeHr = m_client->GetBufferSize(&frames);
    m_outputBusy = true;
    PauseRenderThread();
    m_clientStarted = false;
    m_renderClient.Release();
    m_clock->Detach();
    m_audioClock.Release();
    m_client.Release();
    if (FAILED(sizeHr)) return sizeHr;
    HRESULT created = CreateAudioClient();
    if (FAILED(created)) return created;
    // Must follow CreateAudioClient, which zeroes the duration. The aligned frame count is turned
    // back into time: 512 frames at 48000 Hz are about 10.7 ms.
    m_bufferDuration = static_cast<REFERENCE_TIME>(frames) * kRendererUnits / format->nSamplesPerSec;
    hr = m_client->Initialize(mode, flags, m_bufferDuration, periodicity(), format, nullptr);
  }
  if (FAILED(hr)) return hr;
  m_eventMode = eventMethod;
  m_renderBufferDuration = m_bufferDuration;
  if (FAILED(hr = m_client->GetBufferSize(&m_bufferFrames))) return hr;
  if (FAILED(hr = m_client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&m_renderClient))))
    return hr;
  m_bitstream = bitstream;
  // The device clock is optional: without it playback still starts, but AttachClock is not called.
  if (FAILED(m_client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&m_audioClock))))
    m_audioClock.Release();
  if (!m_keepTiming) FlushQueue();
  m_pendingGap = 0;
  if (m_streamState == 2 && m_audioClock) {
    REFERENCE_TIME base;
    if (m_keepTiming) {
      // The queue was kept, so time continues from the end of what has already been written.
      base = m_writtenTime + m_streamStart;
    } else {
      UINT64 frequency = 0, position = 0;
      REFERENCE_TIME devicePosition = 0;
      // The product is formed in 128 bits because position times units can exceed 64 bits in a
      // long run. A zero frequency is ruled out before the division.
      if (SUCCEEDED(m_audioClock->GetFrequency(&frequency)) && frequency &&
          SUCCEEDED(m_audioClock->GetPosition(&position, nullptr)))
        devicePosition = static_cast<REFERENCE_TIME>(static_cast<__int128>(position) * kRendererUnits / frequency);
      // The gap is how far the end of the received data lies ahead of the clock. With a device
      // position of 0, an end of 5 s, a start of 10 s and a clock at 14.8 s it is 0.2 s, and the
      // base becomes 14.8 s, so the clock does not jump. A negative gap or one above a second is
      // dropped.
      REFERENCE_TIME gap = devicePosition + m_receivedEnd + m_streamStart - m_clock->GetPrivateTime();
      if (gap < 0 || gap > kRendererUnits) gap = 0;
      base = m_receivedEnd + m_streamStart - gap;
      m_pendingGap = gap;
    }
    AttachClock(base);
  }
  // The request holds for one initialisation; the next one flushes the queue unless it is set
  // again.
  m_keepTiming = false;
  // A buffer under 100 ms asks for 200 ms of queued data, a longer one for 500 ms. At 48000 Hz
  // with 4-byte frames, 200 ms are 9600 frames or 38400 bytes. The block size is multiplied last,
  // so the threshold is a whole number of frames.
  const REFERENCE_TIME threshold = m_bufferDuration < 1000000 ? 2000000 : 5000000;
  m_needDataThreshold = static_cast<uint64_t>(threshold * format->nSamplesPerSec / kRendererUnits) * format->nBlockAlign;
  // The push that fills the queue wakes a starved render thread: the streaming
  // thread stops there (or, on a running shared device, writes the queue out
  // itself), so no batch can be left waiting for more.
  m_wakeBatch = m_needDataThreshold;
  // A client initialised with the event flag cannot be started without a handle, so this comes
  // before the render thread starts.
  if (eventMethod && FAILED(hr = m_client->SetEventHandle(m_deviceEvent))) return hr;
  return StartRenderThread();
}
