// The shell's file-drop calls: WM_DROPFILES and its DROPFILES block.
#pragma once

#include <string>
#include <vector>

#include "platform/process/globalmem.h"
#include "platform/user/winuser.h"

typedef HANDLE HDROP;

typedef struct _DROPFILES {
  DWORD pFiles;  // offset of the file list from the start of the block
  POINT pt;
  BOOL fNC;
  BOOL fWide;
} DROPFILES, *LPDROPFILES;

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size);
BOOL DragQueryPoint(HDROP drop, POINT* point);
VOID DragFinish(HDROP drop);
VOID DragAcceptFiles(HWND hwnd, BOOL accept);
#define DragQueryFile DragQueryFileW

namespace qmv::platform::user {
// Drops files on the window under a screen point as the shell does: the
// nearest window (itself or an ancestor) with WS_EX_ACCEPTFILES gets
// WM_DROPFILES with a DROPFILES block of wide names. False when no window
// takes files there. Display back ends and tests call it.
bool DropFiles(POINT screen, const std::vector<std::wstring>& files);
}  // namespace qmv::platform::user
