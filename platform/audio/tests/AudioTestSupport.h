// Helpers shared by the audio tests: describing endpoints and opening them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/audio/VirtualEndpoints.h"
#include "platform/com/atlbase.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::audiotest {

// Writes `text` as the endpoint description of this process and loads it.
inline void UseDescription(const std::string& text) {
  auto path = qmv::testing::MakeTestDir("audio") / "endpoints.ini";
  std::ofstream(path) << text;
  setenv("QMV_AUDIO_ENDPOINTS", path.c_str(), 1);
  qmv::platform::audio::ReloadAudioEndpoints();
}

inline ATL::CComPtr<IMMDeviceEnumerator> Enumerator() {
  // The test thread joins the multithreaded apartment once; later calls answer S_FALSE.
  EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  ATL::CComPtr<IMMDeviceEnumerator> enumerator;
  EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator)), S_OK);
  return enumerator;
}

inline ATL::CComPtr<IMMDevice> Device(const wchar_t* id) {
  ATL::CComPtr<IMMDevice> device;
  auto enumerator = Enumerator();
  if (enumerator) {
    EXPECT_EQ(enumerator->GetDevice(id, &device), S_OK);
  }
  return device;
}

inline ATL::CComPtr<IAudioClient> Client(const wchar_t* id) {
  ATL::CComPtr<IAudioClient> client;
  auto device = Device(id);
  if (device) {
    EXPECT_EQ(
        device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&client)),
        S_OK);
  }
  return client;
}

// A WAVEFORMATEXTENSIBLE from its parts.
inline WAVEFORMATEXTENSIBLE Format(bool isFloat, WORD channels, DWORD rate, WORD bits, WORD validBits, DWORD mask) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = bits;
  f.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = validBits;
  f.dwChannelMask = mask;
  f.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return f;
}

}  // namespace qmv::audiotest
