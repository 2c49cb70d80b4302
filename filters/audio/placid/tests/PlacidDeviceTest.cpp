// The PlacidAR device manager and output devices on virtual endpoints: which
// format each endpoint is opened with, default-device changes, the event
// device's queue, start and release, and the push device's silence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "filters/audio/placid/DeviceManager.h"
#include "filters/audio/placid/PlacidCommon.h"
#include "filters/audio/testing/AudioTestEndpoints.h"
#include "platform/dshow/ksmedia.h"
#include "platform/threads/synchapi.h"

using namespace PlacidAudioRenderer;
using namespace qmv::audiotest;
namespace audio = qmv::platform::audio;

namespace {

// Each endpoint differs in what a test needs. {speakers} and {surround} list no exclusive formats;
// {hdmi} and {dac} have the same layouts but only the first has form factor 9, a display, and
// takes AC3; {timer} refuses event-driven streams. The period of 100000 units is 10 ms, or 480
// frames at 48 kHz.
const char kDeviceEndpoints[] = R"(
[endpoint]
id = {speakers}
name = Speakers
description = Speakers
adapter = Onboard
default = 1
channels = 2
mix = float32 48000
period = 100000

[endpoint]
id = {surround}
name = Surround
channels = 2
mix = float32 48000
period = 100000

[endpoint]
id = {hdmi}
name = Display
form_factor = 9
channels = 6
mask = 0x60F
masks = 0x3F
mix = float32 48000
exclusive = pcm24, pcm16, ac3spdif
rates = 48000
period = 100000

[endpoint]
id = {dac}
name = DAC
channels = 6
mask = 0x60F
masks = 0x3F
mix = float32 48000
exclusive = pcm24, pcm16
rates = 48000
period = 100000

[endpoint]
id = {stereo}
name = Stereo DAC
channels = 2
mix = float32 48000
exclusive = pcm16
rates = 48000
period = 100000

[endpoint]
id = {timer}
name = Timer only
channels = 2
mix = float32 48000
exclusive = pcm16
event_driven = 0
period = 100000
)";

// Everything not passed here keeps the default of Settings. In particular the system's channel
// mixer setting starts as TRUE, so a test that wants another shared layout has to switch it off.
CComPtr<ISettings> DeviceSettingsFor(LPCWSTR id, BOOL exclusive, UINT32 bufferMs = 200) {
  CComPtr<IUnknown> unknown;
  NewSettings(&unknown);
  CComQIPtr<ISettings> settings = unknown.p;
  EXPECT_EQ(settings->SetOutputDevice(id, exclusive, bufferMs), S_OK);
  return CComPtr<ISettings>(settings.p);
}

SharedWaveFormat Pcm(WORD channels, DWORD mask, DWORD rate, WORD bits, bool isFloat = false) {
  WAVEFORMATEXTENSIBLE f = WaveFormat(isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, channels, rate, bits, mask);
  // The format above is a local variable, so the tests get a shared copy that outlives it.
  return CopyWaveFormat(f.Format);
}

// AC3 for a digital output travels as if it were 16-bit stereo: 4 bytes a frame times 48000 gives
// the 192000 bytes a second.
SharedWaveFormat Ac3() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
  f.nChannels = 2;
  f.nSamplesPerSec = 48000;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 192000;
  return CopyWaveFormat(f);
}

// The result must be declared before the manager. Members are initialised in that order and the
// manager's constructor receives the result by reference, so the other way round E_FAIL would
// overwrite what it reported.
struct Manager {
  HRESULT result = E_FAIL;
  DeviceManager manager{result};
  Manager() { EXPECT_EQ(result, S_OK); }
};

TEST(PlacidDeviceManagerTest, ExclusiveModeOffersTheInputLayoutOnlyToDisplays) {
  UseAudioEndpoints(kDeviceEndpoints);
  Manager m;
  // 5.1 with back speakers, on two endpoints whose own layout is 5.1 with
  // side speakers and which take both: a display is offered the input's
  // layout first, another endpoint only its own.
  auto input = Pcm(6, 0x3F, 48000, 24);
  auto hdmi = m.manager.CreateDevice(input, false, DeviceSettingsFor(L"{hdmi}", TRUE));
  ASSERT_TRUE(hdmi);
  // This reference points into the device and must not be used after the reset below.
  const AudioDeviceBackend& h = *hdmi->Backend();
  EXPECT_TRUE(h.exclusive);
  EXPECT_EQ(h.waveFormat->nChannels, 6);
  EXPECT_EQ(ChannelMaskOf(*h.waveFormat), 0x3Fu);
  EXPECT_EQ(h.sampleFormat, SampleFormat::Pcm24);
  EXPECT_EQ(*h.endpointName, L"Speakers");  // the description key's default
  hdmi.reset();
  auto dac = m.manager.CreateDevice(input, false, DeviceSettingsFor(L"{dac}", TRUE));
  ASSERT_TRUE(dac);
  EXPECT_EQ(dac->Backend()->waveFormat->nChannels, 6);
  EXPECT_EQ(ChannelMaskOf(*dac->Backend()->waveFormat), 0x60Fu);
  EXPECT_TRUE(dac->Backend()->eventMode);  // exclusive with event support

  // The order of the candidates behind it.
  const auto list = DeviceManager::ExclusiveCandidates(*input, *Pcm(8, 0x63F, 44100, 32, true), 9);
  // Three layouts (the input's 0x3F, its side-speaker form 0x60F and the mix format's 0x63F), each
  // at two rates (48000, then 44100) in five sample formats, make 30; two plain PCM entries
  // follow. So the rate changes at index 5 and the layout at 10 and 20.
  ASSERT_EQ(list.size(), 6u * 5 + 2);
  EXPECT_EQ(list[0].dwChannelMask, 0x3Fu);
  EXPECT_EQ(list[0].SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  // 24 valid bits in a 32-bit container, not packed 24-bit samples.
  EXPECT_EQ(list[3].Samples.wValidBitsPerSample, 24);
  EXPECT_EQ(list[3].Format.wBitsPerSample, 32);
  EXPECT_EQ(list[5].Format.nSamplesPerSec, 44100u);  // the mix rate
  EXPECT_EQ(list[10].dwChannelMask, 0x60Fu);
  EXPECT_EQ(list[20].dwChannelMask, 0x63Fu);
  EXPECT_EQ(list[30].Format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(list[30].Format.nChannels, 8);
  // Without a display only the mix format's layout is left: one layout, two rates and five
  // formats, and again the two plain entries, 12 in all.
  EXPECT_EQ(DeviceManager::ExclusiveCandidates(*input, *Pcm(8, 0x63F, 44100, 32, true), 1).size(), 2u * 5 + 2);
}

TEST(PlacidDeviceManagerTest, SharedModeTakesAnotherLayoutUnlessTheMixerIsToBeKept) {
  UseAudioEndpoints(kDeviceEndpoints);
  Manager m;
  auto settings = DeviceSettingsFor(L"{speakers}", FALSE);
  // The default is TRUE, which would keep the two channels of the mix format.
  settings->SetIgnoreSystemChannelMixer(FALSE);
  // 6.1 is offered as 7.1 first.
  auto device = m.manager.CreateDevice(Pcm(7, 0x13F, 48000, 16), false, settings);
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->Backend()->exclusive);
  EXPECT_EQ(device->Backend()->waveFormat->nChannels, 8);
  EXPECT_EQ(ChannelMaskOf(*device->Backend()->waveFormat), 0x63Fu);
  // The input has 16-bit samples, but the shared stream is opened as float.
  EXPECT_EQ(device->Backend()->sampleFormat, SampleFormat::Float);
  EXPECT_FALSE(device->Backend()->eventMode);  // shared, not real-time: timer driven
  device.reset();
  // With the system's mixer kept, the mix format stays.
  settings->SetIgnoreSystemChannelMixer(TRUE);
  // The same settings object is used again, so the change above has to be picked up at the next
  // creation.
  device = m.manager.CreateDevice(Pcm(6, 0x3F, 48000, 16), false, settings);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Backend()->waveFormat->nChannels, 2);
  EXPECT_TRUE(device->Backend()->ignoredSystemChannelMixer);
  device.reset();
  // No exclusive candidate fits: shared after all.
  device = m.manager.CreateDevice(Pcm(2, 0x3, 48000, 16), false, DeviceSettingsFor(L"{speakers}", TRUE));
  // {speakers} has no list of exclusive formats, so the exclusive request cannot be met there.
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->Backend()->exclusive);
}

TEST(PlacidDeviceManagerTest, AnEndpointThatIsGoneGivesTheDefaultWithTwoHundredMilliseconds) {
  UseAudioEndpoints(kDeviceEndpoints);
  Manager m;
  auto device = m.manager.CreateDevice(Pcm(2, 0x3, 48000, 16), false, DeviceSettingsFor(L"{gone}", FALSE, 500));
  ASSERT_TRUE(device);
  EXPECT_EQ(*device->Backend()->id, L"{speakers}");
  // The configured 500 ms belonged to the missing endpoint and are not carried over to the default
  // one.
  EXPECT_EQ(device->Backend()->bufferDuration, 200u);
  EXPECT_EQ(*device->Backend()->adapterName, L"Onboard");
  device.reset();
  // Real time: event driven on the minimum period, even in shared mode.
  device = m.manager.CreateDevice(Pcm(2, 0x3, 48000, 16), true, DeviceSettingsFor(L"", FALSE, 500));
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->Backend()->eventMode);
  // No endpoint was named here, so none is missing and the configured 500 ms stay.
  EXPECT_EQ(device->Backend()->bufferDuration, 500u);

  // Bitstreams: asked of the configured endpoint in exclusive mode.
  EXPECT_EQ(m.manager.CheckBitstreamFormat(Ac3(), DeviceSettingsFor(L"{hdmi}", FALSE)), S_OK);
  EXPECT_TRUE(FAILED(m.manager.CheckBitstreamFormat(Ac3(), DeviceSettingsFor(L"{speakers}", FALSE))));
  // Unlike CreateDevice, this check does not fall back to the default endpoint: a missing one is a
  // failure.
  EXPECT_EQ(m.manager.CheckBitstreamFormat(Ac3(), DeviceSettingsFor(L"{gone}", FALSE)), E_FAIL);
}

TEST(PlacidDeviceManagerTest, OnlyTheMultimediaDefaultCounts) {
  UseAudioEndpoints(kDeviceEndpoints);
  Manager m;
  // The tests compare with this starting value, since only the difference matters.
  const UINT32 before = m.manager.GetDefaultDeviceSerial();
  ASSERT_EQ(audio::SetDefaultAudioEndpoint(L"{surround}", eCommunications), S_OK);
  EXPECT_EQ(m.manager.GetDefaultDeviceSerial(), before);
  ASSERT_EQ(audio::SetDefaultAudioEndpoint(L"{surround}", eMultimedia), S_OK);
  // Read without waiting, so the notification must have been handled by the time the default is
  // set. The counter moves by exactly one.
  EXPECT_EQ(m.manager.GetDefaultDeviceSerial(), before + 1);
  LPWSTR id = nullptr;
  ASSERT_EQ(m.manager.GetDefaultDeviceId(&id), S_OK);
  EXPECT_STREQ(id, L"{surround}");
  // The caller owns the returned string.
  CoTaskMemFree(id);
}

// ------------------------------------------------------------ devices

SampleChunk Ramp(SampleFormat format, uint32_t channels, uint64_t frames, int16_t start) {
  SampleChunk chunk(format, channels, frames, 48000);
  // Writes 16-bit values, so it may only be used with a 16-bit format. The count runs over the
  // interleaved samples: in stereo, 4800 frames from 1 hold 1 to 9600, and the next chunk
  // continues at 9601.
  auto* samples = reinterpret_cast<int16_t*>(chunk.Data());
  for (uint64_t i = 0; i < frames * channels; ++i) samples[i] = static_cast<int16_t>(start + i);
  return chunk;
}

// Counts its sleeps and not the real time, so on a busy machine it can take longer than asked. The
// last check catches a condition that came true during the final sleep.
bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 5) {
    if (done()) return true;
    Sleep(5);
  }
  return done();
}

TEST(PlacidAudioDeviceTest, TheEventDeviceQueuesABufferAndStartsOnceItIsFilled) {
  UseAudioEndpoints(kDeviceEndpoints);
  Manager m;
  auto device = m.manager.CreateDevice(Pcm(2, 0x3, 48000, 16), false, DeviceSettingsFor(L"{stereo}", TRUE, 100));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->Backend()->eventMode);
  ASSERT_EQ(device->Backend()->sampleFormat, SampleFormat::Pcm16);
  // A manual-reset event, so looking at it with a zero timeout does not clear it.
  HANDLE filled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // 100 ms is 4800 frames: queued while no more than that waits, whatever
  // the chunk's size.
  SampleChunk first = Ramp(SampleFormat::Pcm16, 2, 4800, 1);
  device->Push(first, filled);
  EXPECT_TRUE(first.IsEmpty());
  // Exactly 4800 frames wait at this point, which is not more than the limit, so all 6000 are
  // taken and 10800 wait.
  SampleChunk second = Ramp(SampleFormat::Pcm16, 2, 6000, 9601);
  device->Push(second, filled);
  EXPECT_TRUE(second.IsEmpty());
  EXPECT_NE(WaitForSingleObject(filled, 0), WAIT_OBJECT_0);
  SampleChunk third = Ramp(SampleFormat::Pcm16, 2, 100, 0);
  device->Push(third, filled);
  // Now more than 4800 frames wait: the chunk comes back whole and the event is set to tell the
  // caller that the queue is full.
  EXPECT_EQ(third.Frames(), 100u);
  EXPECT_EQ(WaitForSingleObject(filled, 0), WAIT_OBJECT_0);
  EXPECT_EQ(device->GetEnd(), FramesToTime(10800, 48000));

  // Started before anything was written: the buffer is filled first, so the
  // endpoint plays the ramp from its first frame. (The end is marked, so the
  // last part of a buffer is played too.)
  EXPECT_EQ(device->Finish(nullptr), FramesToTime(10800, 48000));
  device->Start();
  ASSERT_TRUE(WaitUntil([] { return Recording(L"{stereo}").frames >= 10800; }, 5000));
  const auto recording = Recording(L"{stereo}");
  // The recording holds bytes, two for each sample.
  std::vector<int16_t> played(recording.data.size() / 2);
  std::memcpy(played.data(), recording.data.data(), played.size() * 2);
  // 10800 frames of two channels. The values run through both chunks without a break, which also
  // shows that the refused third chunk, starting at 0, was not played.
  for (size_t i = 0; i < 21600; ++i) ASSERT_EQ(played[i], static_cast<int16_t>(1 + i)) << i;
  CloseHandle(filled);
}

TEST(PlacidAudioDeviceTest, AStoppedExclusiveDeviceGivesItsEndpointBackAndComesBackWhereItWas) {
  UseAudioEndpoints(kDeviceEndpoints);
  Manager m;
  auto device = m.manager.CreateDevice(Pcm(2, 0x3, 48000, 16), false, DeviceSettingsFor(L"{stereo}", TRUE, 100));
  ASSERT_TRUE(device);
  SampleChunk chunk = Ramp(SampleFormat::Pcm16, 2, 4800, 1);
  device->Push(chunk, nullptr);
  device->Start();
  // Half of the ramp has been played by then, so the stop usually falls inside it.
  ASSERT_TRUE(WaitUntil([] { return Recording(L"{stereo}").frames >= 2400; }, 5000));
  device->Stop();
  // Taken before the endpoint is given back, as the value the renewed device has to continue from.
  const REFERENCE_TIME stoppedAt = device->GetPosition();
  auto* events = static_cast<AudioDeviceEvent*>(device.get());
  // The release is delayed: the device still holds the endpoint right after the stop and gives it
  // up some time later, without another call.
  EXPECT_FALSE(events->IsReleased());
  ASSERT_TRUE(WaitUntil([&] { return events->IsReleased(); }, 2000));
  // Another program may have the endpoint now.
  {
    // The block matters: the second device has to be gone before the first can take the endpoint
    // in exclusive mode again.
    Manager other;
    auto taker = other.manager.CreateDevice(Pcm(2, 0x3, 48000, 16), false, DeviceSettingsFor(L"{stereo}", TRUE, 100));
    ASSERT_TRUE(taker);
    EXPECT_TRUE(taker->Backend()->exclusive);
  }
  // A value no position has, so a renewal that leaves it alone is noticed.
  REFERENCE_TIME renewedAt = -1;
  ASSERT_TRUE(device->RenewInactive([&](AudioDeviceBackend& b) { return m.manager.RenewBackend(b); }, renewedAt));
  EXPECT_FALSE(events->IsReleased());
  // The frames that were buffered but not played come again as silence,
  // and the position goes on from where it was.
  EXPECT_EQ(renewedAt, device->GetPosition());
  // One unit of 100 ns is allowed for rounding.
  EXPECT_NEAR(static_cast<double>(renewedAt), static_cast<double>(stoppedAt), 1);
  // Output up to here belongs to the time before the renewal, so the search for the new sound
  // starts at this frame.
  const uint64_t before = Recording(L"{stereo}").frames;
  // The renderer goes on with the next samples. (How much of the first
  // ramp was left at the stop depends on how soon the stop came.)
  SampleChunk next = Ramp(SampleFormat::Pcm16, 2, 4800, 9601);
  // Starts at 9601, directly after the first ramp's last value of 9600, so one loop can check
  // across the join.
  device->Push(next, nullptr);
  device->Finish(nullptr);
  device->Start();
  // From units of 100 ns to frames: 1000000 units, 100 ms, are 4800 frames.
  const uint64_t left = static_cast<uint64_t>((device->GetEnd() - renewedAt) * 48000 / 10000000);
  ASSERT_TRUE(WaitUntil([&] { return Recording(L"{stereo}").frames >= before + left; }, 5000))
      << "stopped at " << stoppedAt << ", at " << device->GetPosition() << " of " << device->GetEnd();
  // At least 20 ms of progress.
  EXPECT_GT(device->GetPosition(), stoppedAt + 200000);
  // After the silence come the rest of the first ramp and the whole next
  // one, in order, ending at its last sample.
  const auto recording = Recording(L"{stereo}");
  std::vector<int16_t> played(recording.data.size() / 2);
  std::memcpy(played.data(), recording.data.data(), played.size() * 2);
  size_t at = before * 2;
  while (at < played.size() && played[at] == 0) ++at;
  ASSERT_LT(at, played.size()) << "nothing played after the renewal";
  // Silence is zero and the ramps contain no zero, so the first other sample is the first one left
  // over from before the stop.
  const int16_t first = played[at];
  // A lost, repeated or swapped sample breaks the count at once; 19200 is the end of the second
  // ramp.
  for (int16_t value = first; value <= 19200; ++value, ++at) {
    ASSERT_LT(at, played.size()) << value;
    ASSERT_EQ(played[at], value) << "from " << first;
  }
}

TEST(PlacidAudioDeviceTest, ABitstreamDeviceKeepsItsEndpoint) {
  UseAudioEndpoints(kDeviceEndpoints);
  Manager m;
  // The settings ask for shared mode, yet the device comes out exclusive: a bitstream is opened
  // that way regardless.
  auto device = m.manager.CreateDevice(Ac3(), false, DeviceSettingsFor(L"{hdmi}", FALSE));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->Backend()->bitstream);
  ASSERT_TRUE(device->Backend()->exclusive);
  device->Start();
  device->Stop();
  // Gives a delayed release, as the PCM device above has after a stop, time to happen.
  Sleep(400);
  EXPECT_FALSE(static_cast<AudioDeviceEvent*>(device.get())->IsReleased());
}

TEST(PlacidAudioDeviceTest, ARealTimeDeviceDoesNotWaitForAFullBuffer) {
  UseAudioEndpoints(kDeviceEndpoints);
  Manager m;
  auto device = m.manager.CreateDevice(Pcm(2, 0x3, 48000, 16), true, DeviceSettingsFor(L"{stereo}", TRUE, 100));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->Backend()->realtime);
  // 48 stereo frames are 96 samples with the values 1 to 96, far less than the 100 ms asked for.
  SampleChunk chunk = Ramp(SampleFormat::Pcm16, 2, 48, 1);  // 1 ms
  device->Push(chunk, nullptr);
  device->Start();
  // One device period of 10 ms: the 1 ms of sound and the silence that fills up the rest.
  ASSERT_TRUE(WaitUntil([] { return Recording(L"{stereo}").frames >= 480; }, 5000));
  const auto recording = Recording(L"{stereo}");
  std::vector<int16_t> played(recording.data.size() / 2);
  std::memcpy(played.data(), recording.data.data(), played.size() * 2);
  EXPECT_EQ(played[0], 1);
  EXPECT_EQ(played[95], 96);
  EXPECT_EQ(played[96], 0);  // silence after it
  // The added silence is counted apart from the pushed sound.
  EXPECT_GT(device->GetSilence(), 0);
}

TEST(PlacidAudioDeviceTest, APushDeviceWritesSilenceAfterTheEnd) {
  UseAudioEndpoints(kDeviceEndpoints);
  Manager m;
  // This endpoint does not support events, so even an exclusive stream is timer driven.
  auto device = m.manager.CreateDevice(Pcm(2, 0x3, 48000, 16), false, DeviceSettingsFor(L"{timer}", TRUE, 100));
  ASSERT_TRUE(device);
  ASSERT_FALSE(device->Backend()->eventMode);
  SampleChunk chunk = Ramp(SampleFormat::Pcm16, 2, 2400, 1);
  device->Push(chunk, nullptr);
  EXPECT_TRUE(chunk.IsEmpty());
  device->Start();
  const REFERENCE_TIME left = device->Finish(nullptr);
  EXPECT_GT(left, 0);
  // What is left to play cannot exceed the 50 ms that were pushed.
  EXPECT_LE(left, FramesToTime(2400, 48000));
  // More silence than there was sound shows that the device goes on writing after the end of the
  // stream.
  ASSERT_TRUE(WaitUntil([&] { return device->GetSilence() > FramesToTime(2400, 48000); }, 5000));
  // Finish can be called repeatedly and serves here to ask for the time left, which falls to zero
  // or below once all has been played.
  EXPECT_TRUE(WaitUntil([&] { return device->Finish(nullptr) <= 0; }, 5000));
  device->Reset();
  // Reset takes both counts back to zero, so the device's times begin anew.
  EXPECT_EQ(device->GetSilence(), 0);
  EXPECT_EQ(device->GetEnd(), 0);
}

}  // namespace
