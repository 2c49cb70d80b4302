// Drags that come from outside the process's own windows (a display's file
// and text drops, tests): the data objects the desktop's drag sources offer,
// and the drag loop that OLE runs for a source, driven point by point.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ole2.h"
#include "platform/user/winuser.h"

namespace qmv::platform::user {

// Data objects holding their formats in global memory, as the shell's are.
// An empty one, which SetData fills (TYMED_HGLOBAL, content aspect).
HRESULT CreateDataObject(IDataObject** out);
// Files as CF_HDROP: a DROPFILES block with wide names.
HRESULT CreateFileDataObject(const std::vector<std::wstring>& files, IDataObject** out);
// Text as CF_UNICODETEXT and CF_TEXT; a single URL also as the URL formats
// "UniformResourceLocatorW" and "UniformResourceLocator", as browsers offer
// a dragged link.
HRESULT CreateTextDataObject(const std::wstring& text, IDataObject** out);

// One drag over the process's windows, as OLE's drag loop runs it: the target
// under the point is the nearest window (itself or an ancestor) with a drop
// target registered by RegisterDragDrop, or else with WS_EX_ACCEPTFILES, which
// is offered the files as WM_DROPFILES. A registered target is called on its
// window's thread. Effects are masked by those the source allows.
class DragSession {
 public:
  explicit DragSession(IDataObject* data, DWORD allowedEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
  ~DragSession();  // cancels a drag that did not end
  DragSession(const DragSession&) = delete;
  DragSession& operator=(const DragSession&) = delete;

  // The drag is at a screen point: DragLeave to the target it left, DragEnter
  // to the one it entered, DragOver otherwise. The effect the target shows.
  DWORD MoveTo(POINT screen, DWORD keyState);
  // The drag ends where it is: Drop when the target's last answer was an
  // effect, DragLeave when it was none. The effect of the drop (none when
  // nothing took it).
  DWORD Drop(DWORD keyState);
  // The drag is given up: DragLeave to the target it is over.
  void Cancel();

 private:
  struct Target {
    HWND hwnd = nullptr;
    IDropTarget* ole = nullptr;  // counted; null for a WS_EX_ACCEPTFILES window
  };
  Target FindTarget(POINT screen) const;
  void Leave();

  IDataObject* m_data;
  DWORD m_allowed;
  Target m_target;
  POINT m_point{};
  DWORD m_effect = DROPEFFECT_NONE;
  bool m_over = false;
};

}  // namespace qmv::platform::user
