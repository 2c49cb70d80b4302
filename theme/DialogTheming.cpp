/*
 * Carries a theming request from the code that opens a file dialog to the window that the system
 * creates for it. The request moves from queued to handedOver as the main window's messages pass
 * through OnMessage, and each step clears its own flag. Until a slot is registered in g_slot,
 * queuing and clearing do nothing.
 */
#include "theme/DialogTheming.h"

#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace {

CDialogThemingSlot* g_slot = nullptr;

// A dialog this thread runs for the main window; anything else (another
// program's window, a window of another thread) is never touched.
bool IsOwnedDialog(HWND window, HWND mainWindow) {
  return window && ::IsWindow(window) && mainWindow &&
         ::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId() &&
         ::GetWindow(window, GW_OWNER) == mainWindow;
}

}  // namespace

void CDialogThemingSlot::Queue(CQMVThemeUtil* theming) {
  if (!theming) return;
  queued = true;
  handedOver = false;
  themer = theming;
}

void CDialogThemingSlot::Clear(const CQMVThemeUtil* theming) {
  // Another themer may have been queued since; its request must survive the end of this one.
  if (themer != theming) return;
  queued = handedOver = false;
  themer = nullptr;
}

void CDialogThemingSlot::OnMessage(HWND mainWindow, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE && queued && themer && LOWORD(wParam) == WA_INACTIVE) {
    // On deactivation lParam holds the window being activated. If that is not an owned dialog, the
    // request stays queued for the next deactivation.
    const HWND activated = reinterpret_cast<HWND>(lParam);
    if (!IsOwnedDialog(activated, mainWindow)) return;
    themer->SetDialogWindow(activated);
    handedOver = true;
    queued = false;
  } else if (message == WM_GETICON && handedOver) {
    if (themer && themer->DialogWindow()) themer->ApplyDialogTheming();
    // Cleared even when there was no window to theme, so one hand-over leads to at most one
    // attempt.
    handedOver = false;
  }
}

void SetDialogThemingSlot(CDialogThemingSlot* slot) { g_slot = slot; }

void QueueDialogTheming(CQMVThemeUtil* themer) {
  if (g_slot && ThemeApp().darkApps) g_slot->Queue(themer);
}

CQueuedDialogTheming::CQueuedDialogTheming(CQMVThemeUtil& themer) : m_themer(themer) { QueueDialogTheming(&themer); }

CQueuedDialogTheming::~CQueuedDialogTheming() {
  if (g_slot) g_slot->Clear(&m_themer);
}
