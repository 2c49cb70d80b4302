// What the common dialogs share: the error CommDlgExtendedError reports, the
// file dialog and shell items.
#pragma once

#include <string>

#include "platform/com/objbase.h"
#include "platform/comdlg/commdlg.h"

namespace qmv::platform::comdlg {

// The calling thread's last common-dialog error (0 when the user cancelled).
void SetExtendedError(DWORD error);

// The file dialog behind GetOpenFileNameW, GetSaveFileNameW and the item
// dialogs; `pickFolders` chooses a folder ("folder" rules answer it).
BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save, bool pickFolders);

// A shell item for a full file-system path, whether or not the file is there
// (jump lists keep documents that may have gone).
HRESULT MakeShellItem(const std::wstring& fullPath, REFIID riid, void** ppv);

}  // namespace qmv::platform::comdlg
