#include "panels/MonitorColorProfile.h"

#include <mutex>
#include <utility>

#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

namespace {

std::mutex g_lock;
MonitorIcmConverter g_converter;

// Whether the monitor showing the window has a colour profile of its own.
bool MonitorHasProfile(HWND window) {
  HDC dc = ::GetDC(window);
  if (!dc) return false;
  DWORD size = 0;
  ::GetICMProfileW(dc, &size, nullptr);
  ::ReleaseDC(window, dc);
  return size > 0;
}

}  // namespace

bool ApplyMonitorIcmProfile(HWND window, CImage& image) {
  if (image.IsNull() || image.GetBPP() < 24) return false;
  MonitorIcmConverter converter;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    converter = g_converter;
  }
  if (converter) return converter(window, image);
  // sRGB to sRGB changes nothing; another profile needs the conversion.
  return !MonitorHasProfile(window);
}

void SetMonitorIcmConverter(MonitorIcmConverter converter) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_converter = std::move(converter);
}
