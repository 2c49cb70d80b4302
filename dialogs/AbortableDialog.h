// A modal dialog that another thread may end while it is up: the dialog's
// window is kept in a slot of its kind from its initialisation until its
// window goes, so that an abort is never sent to a window on its way out.
#pragma once

#include <atomic>
#include <utility>

#include "platform/mfc/afxwin.h"

template <class Base>
class CAbortableDialog : public Base {
 public:
  template <class... Args>
  explicit CAbortableDialog(std::atomic<HWND>& shown, Args&&... args)
      : Base(std::forward<Args>(args)...), m_shown(shown) {}
  ~CAbortableDialog() override { m_shown = nullptr; }

  BOOL OnInitDialog() override {
    const BOOL result = Base::OnInitDialog();
    m_shown = this->m_hWnd;
    return result;
  }
  BOOL DestroyWindow() override {
    m_shown = nullptr;
    return Base::DestroyWindow();
  }

 private:
  std::atomic<HWND>& m_shown;
};

// Sends the abort message to the dialog in the slot, if one is up; returns
// once the dialog has handled it.
inline void SendToShownDialog(const std::atomic<HWND>& shown, UINT message) {
  if (HWND window = shown.load()) ::SendMessageW(window, message, 0, 0);
}
