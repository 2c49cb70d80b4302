// QMV-ZUreda's deferred theming of the system's file dialogs: a dialog about
// to run its modal loop queues its themer in the main window's slot; the
// main window hands the dialog's window over when the dialog activates and
// themes it at the next WM_GETICON. The slot never owns the themer: the
// queue is scoped (CQueuedDialogTheming) and ends with the modal loop, and
// only a window of this thread that the main window owns is handed over.
#pragma once

#include "platform/base/types.h"

class CQMVThemeUtil;

class CDialogThemingSlot {
 public:
  // Waits for the next deactivation of the main window.
  void Queue(CQMVThemeUtil* themer);
  // Forgets the themer, when it is the one held.
  void Clear(const CQMVThemeUtil* themer);
  // The main window's messages, before its own handling.
  void OnMessage(HWND mainWindow, UINT message, WPARAM wParam, LPARAM lParam);

  bool queued = false;
  bool handedOver = false;
  CQMVThemeUtil* themer = nullptr;  // not owned
};

// The application's main window registers its slot while it exists.
void SetDialogThemingSlot(CDialogThemingSlot* slot);
// Queues the themer while Windows runs its apps dark; nothing otherwise.
void QueueDialogTheming(CQMVThemeUtil* themer);

// Queues for the life of a modal loop and clears the slot at its end.
class CQueuedDialogTheming {
 public:
  explicit CQueuedDialogTheming(CQMVThemeUtil& themer);
  ~CQueuedDialogTheming();
  CQueuedDialogTheming(const CQueuedDialogTheming&) = delete;
  CQueuedDialogTheming& operator=(const CQueuedDialogTheming&) = delete;

 private:
  CQMVThemeUtil& m_themer;
};
