// What the renderers of the audio chain ask of endpoints besides PCM: IEC
// 61937 bursts of E-AC-3, DTS-HD and MLP, float in another layout in shared
// mode, defaults per role and a device clock that runs fast.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "platform/audio/ComObject.h"
#include "platform/threads/SimulatedCounter.h"
#include "platform/threads/synchapi.h"

using ATL::CComPtr;
using namespace qmv::audiotest;
namespace audio = qmv::platform::audio;

namespace {

// Four endpoints, each there for a few checks. {hdmi} lists the burst formats beside pcm16,
// {speakers} has no exclusive line at all, {headset} is the default for communications alone, and
// {fastclock} has a speed of 1.5. Changing a key here changes what several tests expect.
const char kExtrasEndpoints[] = R"(
[endpoint]
id = {hdmi}
name = Receiver
form_factor = 9
channels = 8
mix = float32 48000
exclusive = pcm16, ac3spdif, eac3, dtshd, mlp
rates = 48000
clock = fast

[endpoint]
id = {speakers}
default = 1
channels = 2
mix = float32 48000
clock = fast

[endpoint]
id = {headset}
default = communications
channels = 2
clock = fast

[endpoint]
id = {fastclock}
channels = 2
mix = float32 48000
exclusive = float32
period = 100000
speed = 1.5
)";

WAVEFORMATEXTENSIBLE Iec(const GUID& subformat, WORD channels, DWORD rate) {
  // The mask must have one bit per channel: 0x3 has two, 0x63F has eight. Every count other than 2
  // gets the eight-bit mask, so the helper fits 2 and 8 channels only. With 16-bit samples a frame
  // is 2 * 16 / 8 = 4 bytes, or 16 bytes for 8 channels.
  WAVEFORMATEXTENSIBLE f = Format(false, channels, rate, 16, 16, channels == 2 ? 0x3 : 0x63F);
  // Format has already filled in the PCM subformat, so the burst's GUID has to be written after
  // it.
  f.SubFormat = subformat;
  return f;
}

TEST(EndpointExtrasTest, HighRateBurstsAreTakenAtTheirBurstRateAndChannels) {
  UseDescription(kExtrasEndpoints);
  auto client = Client(L"{hdmi}");
  ASSERT_TRUE(client);
  struct Case {
    const char* what;
    WAVEFORMATEXTENSIBLE format;
    // The rate is that of the burst carrier, not of the encoded sound. E-AC-3 passes at 192000,
    // four times 48000, and is refused at 48000, although 48000 is the one rate that {hdmi} lists.
    HRESULT expected;
  } cases[] = {
      {"E-AC-3 at 192 kHz", Iec(KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS, 2, 192000), S_OK},
      {"E-AC-3 at 48 kHz", Iec(KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS, 2, 48000),
       AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"DTS-HD, 8 channels", Iec(KSDATAFORMAT_SUBTYPE_IEC61937_DTS_HD, 8, 192000), S_OK},
      {"MLP, 8 channels", Iec(KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP, 8, 192000), S_OK},
      {"MLP, 2 channels", Iec(KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP, 2, 192000), AUDCLNT_E_UNSUPPORTED_FORMAT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &c.format.Format, nullptr), c.expected) << c.what;
  // Not on an endpoint that does not list them.
  auto speakers = Client(L"{speakers}");
  WAVEFORMATEXTENSIBLE eac3 = Iec(KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS, 2, 192000);
  EXPECT_EQ(speakers->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &eac3.Format, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  WAVEFORMATEX* closest = nullptr;
  // Shared mode refuses a burst outright. It does not answer S_FALSE with the mix format, as it
  // does for float at another rate, since a burst has no near PCM equivalent.
  EXPECT_EQ(speakers->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &eac3.Format, &closest),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
}

TEST(EndpointExtrasTest, AnEac3StreamIsRecordedByteForByteWithItsSubformat) {
  UseDescription(kExtrasEndpoints);
  auto client = Client(L"{hdmi}");
  WAVEFORMATEXTENSIBLE eac3 = Iec(KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS, 2, 192000);
  // The duration is in units of 100 ns: 200000 is 20 ms, or 3840 frames at 192 kHz. The endpoint
  // may round it, so the test asks for the real size below.
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 200000, 0, &eac3.Format, nullptr), S_OK);
  CComPtr<IAudioRenderClient> render;
  ASSERT_EQ(client->GetService(IID_PPV_ARGS(&render)), S_OK);
  UINT32 frames = 0;
  client->GetBufferSize(&frames);
  // Four bytes per frame, the nBlockAlign of two 16-bit channels. The vector has to match the
  // whole buffer, because the recording is compared with it in full.
  std::vector<BYTE> burst(frames * 4);
  // The pattern runs 3, 10, 17 and so on, and repeats only after 256 bytes because 7 is odd. Lost,
  // swapped or shifted bytes therefore show up in the comparison.
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<BYTE>(i * 7 + 3);
  BYTE* data = nullptr;
  ASSERT_EQ(render->GetBuffer(frames, &data), S_OK);
  std::memcpy(data, burst.data(), burst.size());
  ASSERT_EQ(render->ReleaseBuffer(frames, 0), S_OK);
  // The data is queued before Start, and Stop follows without a wait. The test relies on the
  // endpoint having recorded the whole buffer by the time Stop returns.
  ASSERT_EQ(client->Start(), S_OK);
  client->Stop();
  audio::VirtualRecording recording;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{hdmi}", &recording));
  EXPECT_TRUE(recording.format.SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS);
  EXPECT_EQ(recording.format.Format.nSamplesPerSec, 192000u);
  EXPECT_EQ(recording.data, burst);
}

TEST(EndpointExtrasTest, SharedModeTakesFloatAtTheMixRateInAnotherLayout) {
  UseDescription(kExtrasEndpoints);
  auto client = Client(L"{speakers}");
  // Six channels against the two of the endpoint, at the same 48000 Hz and sample type as its mix.
  // Only the layout differs.
  WAVEFORMATEXTENSIBLE surround = Format(true, 6, 48000, 32, 32, 0x3F);
  WAVEFORMATEX* closest = nullptr;
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &surround.Format, &closest), S_OK);
  // With S_OK no alternative is handed out, so there is nothing to free here. The S_FALSE answer
  // below does allocate a format, which the caller frees.
  EXPECT_EQ(closest, nullptr);
  // At another rate, or as integers, the mix format is the answer.
  WAVEFORMATEXTENSIBLE other = Format(true, 6, 44100, 32, 32, 0x3F);
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &other.Format, &closest), S_FALSE);
  ASSERT_NE(closest, nullptr);
  EXPECT_EQ(closest->nChannels, 2);
  CoTaskMemFree(closest);
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 200000, 0, &surround.Format, nullptr), S_OK);
  CComPtr<IAudioRenderClient> render;
  ASSERT_EQ(client->GetService(IID_PPV_ARGS(&render)), S_OK);
  std::vector<float> samples(480 * 6);
  // Each channel holds its own constant, 0.0 for the first up to 0.5 for the sixth. A downmix or a
  // change of channel order would alter the recorded bytes.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 6) / 10;
  BYTE* data = nullptr;
  // 480 frames are 10 ms, half of the 20 ms asked for, so the request fits in the empty buffer.
  ASSERT_EQ(render->GetBuffer(480, &data), S_OK);
  std::memcpy(data, samples.data(), samples.size() * 4);
  ASSERT_EQ(render->ReleaseBuffer(480, 0), S_OK);
  ASSERT_EQ(client->Start(), S_OK);
  client->Stop();
  audio::VirtualRecording recording;
  ASSERT_TRUE(audio::VirtualEndpointRecording(L"{speakers}", &recording));
  // The recording keeps the format of the stream, six channels, not the two of the mix: 480 * 6 *
  // 4 = 11520 bytes come back unchanged.
  EXPECT_EQ(recording.format.Format.nChannels, 6);
  ASSERT_EQ(recording.data.size(), samples.size() * 4);
  EXPECT_EQ(std::memcmp(recording.data.data(), samples.data(), recording.data.size()), 0);
}

// Keeps the role and id of each change of default and ignores the other notifications. The list
// has no lock, and the test reads it right after the call that causes a change, so the
// notification must have arrived by then.
class DefaultChanges final : public audio::ComObject<IMMNotificationClient> {
 public:
  STDMETHODIMP OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  STDMETHODIMP OnDeviceAdded(LPCWSTR) override { return S_OK; }
  STDMETHODIMP OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  STDMETHODIMP OnDefaultDeviceChanged(EDataFlow, ERole role, LPCWSTR id) override {
    // A null id means the role has no endpoint left. It is stored as an empty string, because a
    // wstring cannot be built from null.
    changes.push_back({role, id ? id : L""});
    return S_OK;
  }
  STDMETHODIMP OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
  std::vector<std::pair<ERole, std::wstring>> changes;
};

std::wstring DefaultId(IMMDeviceEnumerator* enumerator, ERole role) {
  CComPtr<IMMDevice> device;
  // An empty string stands for a role without a default, so a caller can compare the result
  // directly.
  if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, role, &device))) return L"";
  LPWSTR id = nullptr;
  device->GetId(&id);
  std::wstring result = id;
  CoTaskMemFree(id);
  return result;
}

TEST(EndpointExtrasTest, EachRoleHasItsDefault) {
  UseDescription(kExtrasEndpoints);
  auto enumerator = Enumerator();
  EXPECT_EQ(DefaultId(enumerator, eConsole), L"{speakers}");
  EXPECT_EQ(DefaultId(enumerator, eMultimedia), L"{speakers}");
  EXPECT_EQ(DefaultId(enumerator, eCommunications), L"{headset}");

  CComPtr<DefaultChanges> listener;
  // Attach takes the pointer over without adding a reference, so the object goes away with the
  // last Release.
  listener.Attach(new DefaultChanges);
  ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(listener), S_OK);
  ASSERT_EQ(audio::SetDefaultAudioEndpoint(L"{hdmi}", eMultimedia), S_OK);
  EXPECT_EQ(DefaultId(enumerator, eMultimedia), L"{hdmi}");
  EXPECT_EQ(DefaultId(enumerator, eConsole), L"{speakers}");
  // Exactly one entry: moving the multimedia role must not announce the console or communications
  // roles.
  ASSERT_EQ(listener->changes.size(), 1u);
  EXPECT_EQ(listener->changes[0].first, eMultimedia);
  EXPECT_EQ(listener->changes[0].second, L"{hdmi}");

  // An endpoint that goes away gives its roles back to the flow's default.
  listener->changes.clear();
  // {hdmi} held only the multimedia role, so disabling it again yields a single change.
  ASSERT_EQ(audio::SetVirtualEndpointState(L"{hdmi}", DEVICE_STATE_DISABLED), S_OK);
  EXPECT_EQ(DefaultId(enumerator, eMultimedia), L"{speakers}");
  ASSERT_EQ(listener->changes.size(), 1u);
  EXPECT_EQ(listener->changes[0].second, L"{speakers}");
  // The default of every role takes the single-role defaults back.
  ASSERT_EQ(audio::SetDefaultAudioEndpoint(L"{speakers}"), S_OK);
  EXPECT_EQ(DefaultId(enumerator, eCommunications), L"{speakers}");
  enumerator->UnregisterEndpointNotificationCallback(listener);
}

// On the test's own performance counter, so that the device's pace is exact
// whatever the machine is doing.
TEST(EndpointExtrasTest, AFastClockPlaysFasterThanTheSystemTime) {
  UseDescription(kExtrasEndpoints);
  qmv::platform::SimulatedPerformanceCounter counter;
  auto client = Client(L"{fastclock}");
  WAVEFORMATEXTENSIBLE f = Format(true, 2, 48000, 32, 32, 0x3);
  // Two seconds of audio (the most an exclusive buffer holds).
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 20000000, 0, &f.Format, nullptr), S_OK);
  CComPtr<IAudioRenderClient> render;
  CComPtr<IAudioClock> clock;
  ASSERT_EQ(client->GetService(IID_PPV_ARGS(&render)), S_OK);
  ASSERT_EQ(client->GetService(IID_PPV_ARGS(&clock)), S_OK);
  UINT32 frames = 0;
  client->GetBufferSize(&frames);
  BYTE* data = nullptr;
  ASSERT_EQ(render->GetBuffer(frames, &data), S_OK);
  // The silent flag makes the endpoint treat the buffer as silence, so data is never written. Only
  // the position matters here.
  ASSERT_EQ(render->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT), S_OK);
  UINT64 frequency = 0;
  clock->GetFrequency(&frequency);
  ASSERT_EQ(client->Start(), S_OK);
  // Time is moved only once a thread sleeps on the counter, so that the advance does not come
  // before the stream is waiting for it.
  ASSERT_TRUE(counter.WaitForSleepers(1, 20000));
  UINT64 first = 0, firstQpc = 0, last = 0, lastQpc = 0;
  // Measured between two readings, well inside the audio given.
  counter.Advance(600000);
  clock->GetPosition(&first, &firstQpc);
  // This step is 0.4 s, in which the device should play 0.6 s. Together with the first step, 0.46
  // s * 1.5 = 0.69 s stays below the 2 s queued, so the position never stops for lack of data.
  counter.Advance(4000000);
  clock->GetPosition(&last, &lastQpc);
  client->Stop();
  // Dividing by the frequency gives seconds whatever unit the position counts in. The second value
  // of GetPosition is in 100 ns units, hence 1e7.
  const double played = static_cast<double>(last - first) / frequency;
  const double elapsed = static_cast<double>(lastQpc - firstQpc) / 1e7;
  ASSERT_GT(elapsed, 0.39);
  EXPECT_NEAR(played / elapsed, 1.5, 0.001);
}

}  // namespace

// Drivers that leave the name or the form factor out, or an endpoint whose id
// cannot be read, as probes of the machine's outputs meet them.
TEST(EndpointExtrasTest, AnEndpointCanLackItsNameFormFactorOrReadableId) {
  UseDescription(R"(
[endpoint]
id = {bare}
omit = name, form_factor
[endpoint]
id = {hidden}
name = Hidden
omit = id
)");
  CComPtr<IMMDevice> bare = Device(L"{bare}"), hidden = Device(L"{hidden}");
  ASSERT_TRUE(bare && hidden);
  CComPtr<IPropertyStore> store;
  ASSERT_EQ(bare->OpenPropertyStore(STGM_READ, &store), S_OK);
  PROPVARIANT value;
  PropVariantInit(&value);
  // A property that is left out still answers S_OK, with VT_EMPTY as its type. Callers must look
  // at vt, not only at the result.
  ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  ASSERT_EQ(store->GetValue(PKEY_AudioEndpoint_FormFactor, &value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  ASSERT_EQ(store->GetValue(PKEY_Device_DeviceDesc, &value), S_OK);
  EXPECT_EQ(value.vt, VT_LPWSTR);  // the rest is there
  PropVariantClear(&value);
  // Starts as a non-null value, so the null seen afterwards must have been written by the failing
  // GetId.
  LPWSTR id = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(hidden->GetId(&id), E_FAIL);
  EXPECT_EQ(id, nullptr);
  ASSERT_EQ(bare->GetId(&id), S_OK);
  EXPECT_STREQ(id, L"{bare}");
  CoTaskMemFree(id);
}
