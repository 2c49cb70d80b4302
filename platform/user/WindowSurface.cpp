#include "platform/user/WindowSurface.h"

#include "platform/user/UserInternal.h"

namespace qmv::platform::user {

HDC GetPaintDC(HWND, const std::vector<RECT>&) { return nullptr; }
bool FillWithBrush(HDC, const RECT&, HBRUSH) { return false; }
bool RegionBounds(HRGN, RECT*) { return false; }
int SetRegionRects(HRGN, const std::vector<RECT>&) { return 0; }

}  // namespace qmv::platform::user

HDC GetDCEx(HWND hwnd, HRGN, DWORD) {
  if (hwnd && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}

HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_CACHE | DCX_USESTYLE); }
HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW | DCX_CACHE | DCX_USESTYLE); }
int ReleaseDC(HWND, HDC hdc) { return hdc ? 1 : 0; }
