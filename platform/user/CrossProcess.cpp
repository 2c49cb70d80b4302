// Top-level windows of other processes (to come): until then no other
// process's windows are visible.
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {

void PublishWindow(HWND) {}
void UnpublishWindow(HWND) {}
bool IsForeignWindow(HWND) { return false; }
bool ForeignWindowIds(HWND, DWORD*, DWORD*) { return false; }
HWND FindForeignTopLevel(LPCWSTR, LPCWSTR) { return nullptr; }
void AppendForeignTopLevel(std::vector<HWND>&) {}
bool SendToForeignWindow(HWND, UINT, WPARAM, LPARAM, UINT, UINT, LRESULT*) {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}
bool PostToForeignWindow(HWND, UINT, WPARAM, LPARAM) {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}
void BroadcastToForeignWindows(UINT, WPARAM, LPARAM, bool) {}

}  // namespace qmv::platform::user
