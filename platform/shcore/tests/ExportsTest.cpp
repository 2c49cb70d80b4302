/*
 * Looks the DPI functions up by name, as a program would at run time, and checks that the pointers
 * found work like the functions linked directly. Both modules stay loaded until the last call
 * through a pointer.
 */
#include <gtest/gtest.h>

#include "platform/modules/libloaderapi.h"
#include "platform/user/shellscalingapi.h"
#include "platform/user/winuser.h"

namespace {

TEST(DpiExports, FoundByNameAndAnswerAsTheDirectCalls) {
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  HMODULE shcore = LoadLibraryW(L"Shcore.dll");
  ASSERT_NE(nullptr, user32);
  ASSERT_NE(nullptr, shcore);
  using ForDpi = int(WINAPI*)(int, UINT);
  auto metrics = reinterpret_cast<ForDpi>(GetProcAddress(user32, "GetSystemMetricsForDpi"));
  ASSERT_NE(nullptr, metrics);
  EXPECT_EQ(GetSystemMetricsForDpi(SM_CXVSCROLL, 192), metrics(SM_CXVSCROLL, 192));
  // Two scales must give two widths, which catches an export that ignores its DPI argument.
  EXPECT_NE(metrics(SM_CXVSCROLL, 96), metrics(SM_CXVSCROLL, 192));

  using ForMonitor = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  auto forMonitor = reinterpret_cast<ForMonitor>(GetProcAddress(shcore, "GetDpiForMonitor"));
  ASSERT_NE(nullptr, forMonitor);
  POINT origin{0, 0};
  UINT x = 0, y = 0;
  EXPECT_EQ(S_OK, forMonitor(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &x, &y));
  EXPECT_EQ(GetDpiForSystem(), x);
  // These three are checked for presence alone; none of them is called through its pointer.
  for (const char* name : {"GetDpiForWindow", "AdjustWindowRectExForDpi", "SystemParametersInfoForDpi"})
    EXPECT_NE(nullptr, GetProcAddress(user32, name)) << name;
  FreeLibrary(shcore);
  FreeLibrary(user32);
}

}  // namespace
