// The player's file-open dialog for media: a large name buffer for several
// files, the first folder taken from the proposed name, optionally a whole
// folder as the choice, and in the older dialog form only the files of the
// chosen filter entry. And the paths of any open dialog's selection.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/mfc/afxdlgs.h"

class COpenFileDlg : public CFileDialog {
  DECLARE_DYNAMIC(COpenFileDlg)
 public:
  // `masks`: one entry per filter entry, its lower-case patterns joined by
  // ';'; it must outlive the dialog. The default extension is not used.
  COpenFileDlg(std::vector<CString>& masks, bool allowDirSelection, LPCTSTR defExt = nullptr,
               LPCTSTR fileName = nullptr, DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
               LPCTSTR filter = nullptr, CWnd* parent = nullptr);
  ~COpenFileDlg() override;

  INT_PTR DoModal() override;

  // Whether the older form shows the item at the path: false when the
  // dialog's own rules decide (no extension), else `include` says.
  virtual BOOL FilterIncludeItem(LPCWSTR path, bool& include) const;
  // The same for the item a CDN_INCLUDEITEM names, `result` the answer.
  BOOL FilterIncludeItem(const OFNOTIFYEXW& notify, LRESULT* result) const;

  static constexpr DWORD kNameBufferSize = 10000;

 protected:
  // The older form asks about each item it would list: the filter entry's
  // extensions decide.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  std::vector<CString>& m_masks;
  CString m_defaultFolder;
  wchar_t* m_nameBuffer;

  // One dialog of this kind is shown at a time.
  static bool s_allowDirSelection;

 private:
  // Every text ".ext;" the mask of an entry holds, found once per mask: a
  // folder of thousands of files asks about each of them.
  struct MaskEndings {
    bool found = false;
    CString mask;
    bool everything = false;
    std::set<std::wstring, std::less<>> endings;
  };
  const MaskEndings& EndingsOf(const CString& mask) const;
  mutable MaskEndings m_endings;
};

// Every selected path of an open dialog after IDOK, in selection order,
// appended to `paths`; true when there is one at least.
bool GetFileDialogResultPaths(CFileDialog& dialog, std::vector<CString>& paths);
// The first of them, or empty.
CString GetFileDialogFirstPath(CFileDialog& dialog);
// The older form's name buffer: one full path, or a folder followed by
// names, each ended by a null and the list by an empty string.
void ParseMultiSelectBuffer(LPCWSTR buffer, DWORD capacity, std::vector<CString>& paths);

bool IsWindows8OrLater();
