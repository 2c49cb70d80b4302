// What the common dialogs share: the error CommDlgExtendedError reports.
#pragma once

#include "platform/comdlg/commdlg.h"

namespace qmv::platform::comdlg {

// The calling thread's last common-dialog error (0 when the user cancelled).
void SetExtendedError(DWORD error);

// The file dialog behind GetOpenFileNameW, GetSaveFileNameW and the item
// dialogs; `pickFolders` chooses a folder ("folder" rules answer it).
BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save, bool pickFolders);

}  // namespace qmv::platform::comdlg
