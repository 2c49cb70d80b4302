// The dialog manager's state of each dialog, shared by its parts (creation,
// the default procedure, navigation and the modal loop).
#pragma once

#include <memory>

#include "platform/user/winuser.h"

namespace qmv::platform::user::dialogs {

struct DialogInfo {
  DLGPROC proc = nullptr;  // used when the window has no dialog bytes
  HFONT font = nullptr;
  bool ownsFont = false;
  int baseX = 0;  // the base units of the dialog's font
  int baseY = 0;
  WORD defId = 0;  // set by DM_SETDEFID
  HWND savedFocus = nullptr;
  bool ended = false;
  INT_PTR result = 0;
};

// The dialog state of a window, or null for a window that is not a dialog.
std::shared_ptr<DialogInfo> FindDialog(HWND hwnd);

// The base units of a font on the screen: the average width of the Latin
// letters and the font's height.
void FontBaseUnits(HFONT font, int* cx, int* cy);

// Moves the focus to a control as the dialog manager does: text selected in
// an edit, the default push button following the focus.
void FocusControl(HWND dialog, HWND control);
// The control's WM_GETDLGCODE answer.
UINT DialogCode(HWND control, const MSG* msg = nullptr);

}  // namespace qmv::platform::user::dialogs
