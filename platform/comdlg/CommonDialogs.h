// What the common dialogs share: the error CommDlgExtendedError reports, the
// file dialog and shell items.
#pragma once

#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/comdlg/commdlg.h"

namespace qmv::platform::comdlg {

// The calling thread's last common-dialog error (0 when the user cancelled).
void SetExtendedError(DWORD error);

// A dialog's structure as its caller gave it: present and of its documented
// size; CDERR_STRUCTSIZE otherwise.
template <class Structure>
bool HasDocumentedSize(const Structure* structure) {
  if (structure && structure->lStructSize == sizeof(Structure)) return true;
  SetExtendedError(CDERR_STRUCTSIZE);
  return false;
}

// What the item dialogs add to the file dialog: the program's own controls
// and the events it hears.
class FileDialogExtras {
 public:
  virtual ~FileDialogExtras() = default;
  // Rows of custom controls the shown dialog makes room for.
  virtual int Rows() const = 0;
  // The shown dialog exists: make the controls' windows in `area` (client
  // pixels of the dialog).
  virtual void Created(HWND dialog, const RECT& area) = 0;
  // The shown dialog goes away.
  virtual void Destroyed() = 0;
  virtual void FolderChanged(const std::wstring& folder) = 0;
  virtual void TypeChanged(DWORD filterIndex) = 0;
  // The choice is made; false: the program refuses it.
  virtual bool FileOk(const std::vector<std::wstring>& paths, DWORD filterIndex) = 0;
  // Settings an answer gives the controls ("id=value, ..."), applied as a
  // user would; the reason when one cannot be applied.
  virtual std::wstring ApplySettings(const std::wstring& settings) = 0;
  // The controls' values for the answer record ("id=value, ...").
  virtual std::wstring Describe() const = 0;
};

// The file dialog behind GetOpenFileNameW, GetSaveFileNameW and the item
// dialogs; `pickFolders` chooses a folder ("folder" rules answer it).
BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save, bool pickFolders, FileDialogExtras* extras = nullptr);

// A shell item for a full file-system path, whether or not the file is there
// (jump lists keep documents that may have gone).
HRESULT MakeShellItem(const std::wstring& fullPath, REFIID riid, void** ppv);

}  // namespace qmv::platform::comdlg
