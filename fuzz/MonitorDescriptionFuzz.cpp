// The monitor description file named by QMV_DISPLAYS: whatever the text, a
// description read is a list of monitors that the desktop can be made of,
// the primary first, each with a real rectangle, a work area inside reach
// and its own mode among its modes.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "platform/user/Monitors.h"

using qmv::platform::user::DisplayMode;
using qmv::platform::user::MonitorDesc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<MonitorDesc> monitors;
  int badLine = -1;
  if (!qmv::platform::user::ParseMonitorDescription(text, monitors, &badLine)) {
    if (badLine < 0 || !monitors.empty()) std::abort();
    return 0;
  }
  if (monitors.empty() || !monitors.front().primary) std::abort();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const MonitorDesc& m = monitors[i];
    if (i > 0 && m.primary) std::abort();
    if (m.rect.right <= m.rect.left || m.rect.bottom <= m.rect.top) std::abort();
    if (m.work.right <= m.work.left || m.work.bottom <= m.work.top) std::abort();
    if (m.mode.width != static_cast<DWORD>(m.rect.right - m.rect.left) ||
        m.mode.height != static_cast<DWORD>(m.rect.bottom - m.rect.top))
      std::abort();
    if (m.dpi < 48 || m.dpi > 960) std::abort();
    bool own = false;
    for (const DisplayMode& mode : m.modes) {
      if (mode.width == 0 || mode.height == 0 || mode.bpp != m.mode.bpp) std::abort();
      own = own || (mode.width == m.mode.width && mode.height == m.mode.height && mode.refresh == m.mode.refresh);
    }
    if (!own) std::abort();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "monitor x=0 y=0 width=1920 height=1080 dpi=96 refresh=60 primary\n"
      "monitor x=1920 y=0 width=2560 height=1440 dpi=144 refresh=144\n",
      "# two side by side, the second primary\n"
      "monitor x=-1280 y=0 width=1280 height=1024 bpp=16 work=-1280,0,0,984\n"
      "monitor width=3840 height=2160 dpi=192 modes=3840x2160@60,1920x1080@60,1280x720 primary name=Big Screen\n",
      "monitor icc=/usr/share/color/icc/sRGB.icc name=Left Panel dpi=120\n\n   # nothing\nmonitor y=1080\n",
      "monitor x=2147483000 width=1000\n",
      "monitor width=2147483648 height=4294967297\n",
      "monitor modes=1x1@0,4294967295x4294967295@4294967295\n",
      "screen x=0\n",
  };
}
