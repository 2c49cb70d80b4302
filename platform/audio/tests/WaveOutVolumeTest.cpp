// The wave-out volume of the default device is the session volume of the
// default render endpoint.
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "platform/audio/audiopolicy.h"
#include "platform/audio/mmeapi.h"

using namespace qmv::audiotest;

namespace {

// One default endpoint with two channels, so the left and right volumes set through a null device
// handle can differ.
const char kVolumeEndpoints[] = R"(
[endpoint]
id = {speakers}
default = 1
channels = 2
mix = float32 48000
)";

float SessionLevel() {
  ATL::CComPtr<IAudioSessionManager> sessions;
  EXPECT_EQ(
      Device(L"{speakers}")
          ->Activate(IID_IAudioSessionManager, CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&sessions)),
      S_OK);
  ATL::CComPtr<ISimpleAudioVolume> volume;
  EXPECT_EQ(sessions->GetSimpleAudioVolume(nullptr, 0, &volume), S_OK);
  // Starts outside the 0 to 1 range of volumes, so a read that stores nothing can't pass for
  // silence.
  float level = -1;
  volume->GetMasterVolume(&level);
  return level;
}

TEST(WaveOutVolumeTest, TheDefaultDeviceVolumeIsTheSessionVolume) {
  UseDescription(kVolumeEndpoints);
  // The low word is the left channel, at full, and the high word the right, at about half. The
  // session level is expected to follow the louder one, 0xFFFF / 65535 = 1.0, while reading back
  // must still return both words.
  ASSERT_EQ(waveOutSetVolume(nullptr, 0x8000FFFF), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_FLOAT_EQ(SessionLevel(), 1.0f);
  DWORD volume = 0;
  ASSERT_EQ(waveOutGetVolume(nullptr, &volume), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(volume, 0x8000FFFFu);

  ASSERT_EQ(waveOutSetVolume(nullptr, 0x40004000), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  // With equal channels the level is 16384 / 65535, about 0.25.
  EXPECT_NEAR(SessionLevel(), 0x4000 / 65535.0, 1e-6);
  ASSERT_EQ(waveOutGetVolume(nullptr, &volume), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(volume, 0x40004000u);

  ASSERT_EQ(waveOutSetVolume(nullptr, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(SessionLevel(), 0.0f);

  EXPECT_EQ(waveOutGetVolume(nullptr, nullptr), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  EXPECT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(0x1234), 0), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
}

}  // namespace
