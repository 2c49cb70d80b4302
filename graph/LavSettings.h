// The player's own copy of the LAV filters' settings: one profile section per
// filter, so that the LAV filters the player makes from its own copy behave as
// the user set them inside the player, whatever the system-wide configuration.
// Each record is filled from a running filter first, then from the profile,
// and applied back; or read from a filter and written to the profile.
#pragma once

#include <array>

#include "platform/lav/lavfilters.h"
#include "platform/text/atlstr.h"

// No GPU device chosen for the video decoder.
constexpr DWORD kLavNoGpuDevice = 0xFFFFFFFF;

struct LAVSplitterSettings {
  BOOL trayIcon = FALSE;
  CStringW prefAudioLangs;
  CStringW prefSubLangs;
  CStringW subtitleAdvanced;
  int subtitleMode = 0;
  BOOL pgsForcedStream = FALSE;
  BOOL pgsOnlyForced = FALSE;
  int vc1TimestampMode = 0;
  BOOL substreams = FALSE;
  BOOL matroskaExternalSegments = FALSE;
  BOOL streamSwitchReselectSubs = FALSE;
  BOOL streamSwitchRemoveAudio = FALSE;
  BOOL preferHighQualityAudio = FALSE;
  BOOL impairedAudio = FALSE;
  DWORD queueMaxSize = 0;
  DWORD queueMaxPackets = 0;
  DWORD networkAnalysisDuration = 0;

  bool ReadFromFilter(ILAVFSettings* settings);
  void ReadFromProfile();
  void WriteToProfile() const;
  bool ApplyToFilter(ILAVFSettings* settings) const;
};

struct LAVVideoSettings {
  static constexpr int kPixelFormats = 18;
  static constexpr int kHwCodecs = 10;

  BOOL trayIcon = FALSE;
  DWORD streamAR = 0;
  DWORD numThreads = 0;
  int deintFieldOrder = 0;
  int deintMode = 0;
  DWORD rgbRange = 0;
  int swDeintMode = 0;
  int swDeintOutput = 0;
  int ditherMode = 0;
  std::array<BOOL, kPixelFormats> pixelFormats{};
  int hwAccel = 0;  // stored, never applied: the player always turns it off
  std::array<BOOL, kHwCodecs> hwCodecs{};
  DWORD hwResFlags = 0;
  int hwDeintMode = 0;
  int hwDeintOutput = 0;
  DWORD hwDeviceDxva2 = 0;
  DWORD hwDeviceDxva2Desc = 0;
  DWORD hwDeviceD3D11 = 0;
  DWORD hwDeviceD3D11Desc = 0;
  BOOL hwDeintHQ = FALSE;

  bool ReadFromFilter(ILAVVideoSettings* settings);
  void ReadFromProfile();
  void WriteToProfile() const;
  // gpuDevice: the GPU the user named for the decoder, or kLavNoGpuDevice.
  bool ApplyToFilter(ILAVVideoSettings* settings, DWORD gpuDevice = kLavNoGpuDevice) const;
};

struct LAVAudioSettings {
  static constexpr int kBitstreamCodecs = 5;
  static constexpr int kSampleFormats = 5;

  BOOL trayIcon = FALSE;
  BOOL drcEnabled = FALSE;
  int drcLevel = 0;
  BOOL dtsHdFraming = FALSE;
  BOOL bitstreamingFallback = FALSE;
  BOOL autoAVSync = FALSE;
  BOOL expandMono = FALSE;
  BOOL expand61 = FALSE;
  BOOL outputStandardLayout = FALSE;
  BOOL output51Legacy = FALSE;
  BOOL mixing = FALSE;
  DWORD mixingLayout = 0;
  DWORD mixingFlags = 0;
  int mixingMode = 0;
  DWORD mixingCenterLevel = 0;
  DWORD mixingSurroundLevel = 0;
  DWORD mixingLFELevel = 0;
  BOOL audioDelayEnabled = FALSE;
  int audioDelay = 0;
  std::array<BOOL, kBitstreamCodecs> bitstreaming{};
  std::array<BOOL, kSampleFormats> sampleFormats{};
  BOOL sampleConvertDither = FALSE;

  bool ReadFromFilter(ILAVAudioSettings* settings);
  void ReadFromProfile();
  void WriteToProfile() const;
  bool ApplyToFilter(ILAVAudioSettings* settings) const;
};

// The function every LAV filter the player makes is given, to call when the
// user asks it for its property pages. Set by the LAV descriptors; null
// leaves the filters without one.
void SetLavPropertyPageCallback(LAVPropertyPageCallback callback);
