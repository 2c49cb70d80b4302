// The renderer settings the Direct3D 9 presenters read, taken from the
// application's settings object (defaults when a program has none).
#pragma once

#include "app/AppSettings.h"

namespace DSObjects {

struct PresenterSettings {
  VideoRendererSettings renderer;
  int APSurfaceUsage = 2;
  int DX9Resizer = 1;
  bool ResetDevice = false;
  int SPCSize2 = 0;
  int SPCMaxResX = 2560;
  int SPCMaxResY = 1440;
  int EVRBuffers = 5;
  CString D3D9RenderDevice;
  bool RenderSSAUsingLibass = false;
  bool RenderSRTUsingLibass = false;
};

// While subtitles are rendered through libass the queue renders on demand:
// a positive "SPCSize2" of the loaded settings becomes 0 first.
PresenterSettings ReadPresenterSettings();

// The largest subtitle texture: "SPCMaxResX" x "SPCMaxResY" when it is at
// least 384 x 288 and no larger in area than the largest monitor, else that
// monitor's size.
SIZE SubtitleTextureLimit(const PresenterSettings& settings, SIZE largestMonitor);

// What the first device found the adapter can do, kept for the whole program
// (the final pass and the statistics read it).
struct DeviceCapabilityFlags {
  bool float16Textures = false;
  bool float32Textures = false;
  bool tenBitSurfaces = false;
  bool tenBitFullscreen = false;
};
DeviceCapabilityFlags GetDeviceCapabilityFlags();
void SetDeviceCapabilityFlags(const DeviceCapabilityFlags& flags);

}  // namespace DSObjects
