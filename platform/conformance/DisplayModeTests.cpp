// Display modes: what ChangeDisplaySettingsEx answers for each way of asking,
// without switching the desktop's mode (only tests and refusals).
#include "platform/conformance/conformance.h"

namespace {

DEVMODEW CurrentMode() {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  CHECK(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  return mode;
}

// A request for `width` x `height` at the current depth and refresh rate.
DEVMODEW Asking(DWORD width, DWORD height) {
  const DEVMODEW now = CurrentMode();
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  mode.dmPelsWidth = width;
  mode.dmPelsHeight = height;
  mode.dmBitsPerPel = now.dmBitsPerPel;
  mode.dmDisplayFrequency = now.dmDisplayFrequency;
  return mode;
}

}  // namespace

// A test of a mode the monitor lists succeeds and one it cannot show is a
// bad mode; only the fields dmFields names are read; flags that only go with
// CDS_UPDATEREGISTRY are bad flags without it; a window (reserved), a
// parameter block without CDS_VIDEOPARAMETERS or an unknown device are bad
// parameters. None of it changes the mode, nor does asking for the mode the
// monitor is in, and the windows hear of no change.
CONFORMANCE_TEST(ChangeDisplaySettingsExAnswersEachFlagWithoutSwitching) {
  HWND window = CreateRecorded(WS_OVERLAPPEDWINDOW, 10, 10, 200, 150);
  const DEVMODEW before = CurrentMode();
  CHECK(before.dmPelsWidth > 0 && before.dmPelsHeight > 0);
  g_seen.clear();

  DEVMODEW same = Asking(before.dmPelsWidth, before.dmPelsHeight);
  CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &same, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
  // Every listed mode of the current depth and rate tests good.
  DEVMODEW listed{};
  listed.dmSize = sizeof listed;
  int tested = 0;
  for (DWORD i = 0; tested < 4 && EnumDisplaySettingsW(nullptr, i, &listed); ++i) {
    if (listed.dmBitsPerPel != before.dmBitsPerPel || listed.dmDisplayFrequency != before.dmDisplayFrequency) continue;
    DEVMODEW ask = Asking(listed.dmPelsWidth, listed.dmPelsHeight);
    CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &ask, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
    ++tested;
  }
  CHECK(tested >= 1);
  DEVMODEW missing = Asking(12345, 678);
  CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &missing, nullptr, CDS_TEST, nullptr), DISP_CHANGE_BADMODE);
  CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &missing, nullptr, 0, nullptr), DISP_CHANGE_BADMODE);
  // Depth and rate are left out of dmFields: their values are not looked at.
  DEVMODEW sizeOnly = same;
  sizeOnly.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  sizeOnly.dmBitsPerPel = 7;
  sizeOnly.dmDisplayFrequency = 1;
  CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &sizeOnly, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
  // A structure too short to hold the fields is no mode.
  DEVMODEW cut = same;
  cut.dmSize = 12;
  CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &cut, nullptr, CDS_TEST, nullptr), DISP_CHANGE_BADMODE);
  // The first adapter by its own name.
  DISPLAY_DEVICEW adapter{};
  adapter.cb = sizeof adapter;
  CHECK(EnumDisplayDevicesW(nullptr, 0, &adapter, 0));
  CHECK_EQ(ChangeDisplaySettingsExW(adapter.DeviceName, &same, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
  CHECK_EQ(ChangeDisplaySettingsExW(L"\\\\.\\DISPLAY99", &same, nullptr, CDS_TEST, nullptr), DISP_CHANGE_BADPARAM);
  // Asking for the mode the monitor is in changes nothing (CDS_RESET would).
  CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &same, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);

  // Wine takes CDS_NORESET and CDS_GLOBAL without CDS_UPDATEREGISTRY (the
  // latter as a change, telling the windows), lets a window and a parameter
  // block through, and tells the windows of a change to the mode they are
  // in; the documentation has these flags valid only with
  // CDS_UPDATEREGISTRY, the window reserved (null) and the block only for
  // CDS_VIDEOPARAMETERS.
  if (!UnderWine()) {
    CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &same, nullptr, CDS_NORESET, nullptr), DISP_CHANGE_BADFLAGS);
    CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &same, nullptr, CDS_GLOBAL, nullptr), DISP_CHANGE_BADFLAGS);
    CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &same, nullptr, CDS_TEST | CDS_NORESET, nullptr), DISP_CHANGE_BADFLAGS);
    CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &same, window, CDS_TEST, nullptr), DISP_CHANGE_BADPARAM);
    int block[16] = {};
    CHECK_EQ(ChangeDisplaySettingsExW(nullptr, &same, nullptr, CDS_TEST, block), DISP_CHANGE_BADPARAM);
  }

  Pump();
  const DEVMODEW after = CurrentMode();
  CHECK_EQ(after.dmPelsWidth, before.dmPelsWidth);
  CHECK_EQ(after.dmPelsHeight, before.dmPelsHeight);
  CHECK_EQ(after.dmDisplayFrequency, before.dmDisplayFrequency);
  if (!UnderWine()) CHECK(SeenOf(window, {WM_DISPLAYCHANGE}).empty());
  DestroyWindow(window);
}
