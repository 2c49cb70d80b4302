/*
 * Gives the presenters a copy of the application's settings to work from, bounds the subtitle
 * texture by the largest monitor, and keeps the adapter's capabilities for the whole program. A
 * copy does not follow later changes of the settings until it is read again.
 */
#include "video/d3d9/PresenterSettings.h"

#include <mutex>

#include "app/VendrakeApp.h"

namespace DSObjects {

namespace {
std::mutex g_capabilityLock;
DeviceCapabilityFlags g_capabilities;
}  // namespace

PresenterSettings ReadPresenterSettings() {
  PresenterSettings settings;
  CAppSettings* app = AfxGetAppSettings();
  if (!app) return settings;
  // Changed in the application's own object before the copy is taken, so later readers of it find
  // 0 too.
  if (app->SPCSize2 > 0 && (app->RenderSSAUsingLibass || app->RenderSRTUsingLibass)) app->SPCSize2 = 0;
  settings.renderer = app->m_rendererSettings;
  settings.APSurfaceUsage = app->APSurfaceUsage;
  settings.DX9Resizer = app->DX9Resizer;
  settings.ResetDevice = app->ResetDevice;
  settings.SPCSize2 = app->SPCSize2;
  settings.SPCMaxResX = app->SPCMaxResX;
  settings.SPCMaxResY = app->SPCMaxResY;
  settings.EVRBuffers = app->EVRBuffers;
  settings.D3D9RenderDevice = app->D3D9RenderDevice;
  settings.RenderSSAUsingLibass = app->RenderSSAUsingLibass;
  settings.RenderSRTUsingLibass = app->RenderSRTUsingLibass;
  return settings;
}

SIZE SubtitleTextureLimit(const PresenterSettings& settings, SIZE largestMonitor) {
  // 2560 x 1440 is 3686400 pixels, more than the 2073600 of a 1920 x 1080 monitor, so the
  // monitor's size is the answer there.
  if (settings.SPCMaxResX >= 384 && settings.SPCMaxResY >= 288 &&
      static_cast<LONGLONG>(settings.SPCMaxResX) * settings.SPCMaxResY <=
          static_cast<LONGLONG>(largestMonitor.cx) * largestMonitor.cy)
    return SIZE{settings.SPCMaxResX, settings.SPCMaxResY};
  return largestMonitor;
}

DeviceCapabilityFlags GetDeviceCapabilityFlags() {
  // Copied under the lock, so no caller sees a half-written set.
  std::lock_guard<std::mutex> lock(g_capabilityLock);
  return g_capabilities;
}

void SetDeviceCapabilityFlags(const DeviceCapabilityFlags& flags) {
  std::lock_guard<std::mutex> lock(g_capabilityLock);
  g_capabilities = flags;
}

}  // namespace DSObjects
