// The framework's common dialogs over comdlg32.
#include <algorithm>
#include <cwchar>

#include "platform/com/objbase.h"
#include "platform/comdlg/shobjidl_dialogs.h"
#include "platform/mfc/afxdlgs.h"

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CColorDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFolderPickerDialog, CCommonDialog)

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd, DWORD dwSize, BOOL bVistaStyle)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog) {
  (void)dwSize;
  (void)bVistaStyle;
  m_ofn.lStructSize = sizeof m_ofn;
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = 64;
  m_ofn.Flags = dwFlags | OFN_EXPLORER;
  if (lpszDefExt) {
    m_strDefExt = lpszDefExt;
    m_ofn.lpstrDefExt = m_strDefExt;
  }
  if (lpszFileName) ::wcsncpy(m_szFileName, lpszFileName, MAX_PATH - 1);
  if (lpszFilter) {
    // The framework's '|' separators become the nulls comdlg32 reads.
    m_strFilter = lpszFilter;
    LPWSTR p = m_strFilter.GetBuffer();
    for (LPWSTR q = p; *q; ++q) {
      if (*q == L'|') *q = L'\0';
    }
    m_strFilter.ReleaseBufferSetLength(m_strFilter.GetLength());
    m_ofn.lpstrFilter = m_strFilter;
  }
}

INT_PTR CFileDialog::DoModal() {
  m_ofn.hwndOwner = CWnd::GetSafeOwner_(qmv::mfc::Hwnd(m_pParentWnd), nullptr);
  BOOL bResult = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
  return bResult ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
  if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.nFileOffset > 0 &&
      m_ofn.lpstrFile[m_ofn.nFileOffset - 1] == L'\0') {
    // Several files: the first one's path.
    POSITION pos = GetStartPosition();
    return GetNextPathName(pos);
  }
  return m_ofn.lpstrFile;
}

CString CFileDialog::GetFileName() const {
  CString path = GetPathName();
  int slash = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
  return path.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(L'.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(L'.');
  return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
  CString path = GetPathName();
  int slash = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
  return slash < 0 ? CString() : path.Left(slash);
}

POSITION CFileDialog::GetStartPosition() const {
  return m_ofn.lpstrFile[0] ? reinterpret_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
  // One file: the buffer holds its path. Several: the folder, then each
  // name, every one ended by a null and the list by a second one.
  auto* p = reinterpret_cast<LPCWSTR>(pos);
  if (!p) return CString();
  bool several =
      (m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.nFileOffset > 0 && m_ofn.lpstrFile[m_ofn.nFileOffset - 1] == L'\0';
  if (!several) {
    pos = nullptr;
    return p;
  }
  CString folder = m_ofn.lpstrFile;
  if (p == m_ofn.lpstrFile) p += folder.GetLength() + 1;
  CString name = p;
  p += name.GetLength() + 1;
  pos = *p ? reinterpret_cast<POSITION>(const_cast<LPWSTR>(p)) : nullptr;
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'/' && folder[folder.GetLength() - 1] != L'\\') {
    folder += L'/';
  }
  return folder + name;
}

// Colours.

COLORREF* PASCAL CColorDialog::GetSavedCustomColors() {
  static COLORREF colors[16] = {};
  return colors;
}

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd) : CCommonDialog(pParentWnd) {
  m_cc.lStructSize = sizeof m_cc;
  m_cc.lpCustColors = GetSavedCustomColors();
  m_cc.Flags = dwFlags;
  m_cc.rgbResult = clrInit;
  if (clrInit) m_cc.Flags |= CC_RGBINIT;
}

INT_PTR CColorDialog::DoModal() {
  m_cc.hwndOwner = CWnd::GetSafeOwner_(qmv::mfc::Hwnd(m_pParentWnd), nullptr);
  return ::ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
}

// The folder picker.

CFolderPickerDialog::CFolderPickerDialog(LPCTSTR lpszFolder, DWORD dwFlags, CWnd* pParentWnd, DWORD dwSize,
                                         BOOL fNonFileSystemFolders)
    : CCommonDialog(pParentWnd), m_dwFlags(dwFlags), m_bNonFileSystemFolders(fNonFileSystemFolders) {
  (void)dwSize;
  if (lpszFolder) m_strInitialFolder = lpszFolder;
}

INT_PTR CFolderPickerDialog::DoModal() {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                                reinterpret_cast<void**>(&dialog)))) {
    return -1;
  }
  FILEOPENDIALOGOPTIONS options = FOS_PICKFOLDERS | FOS_PATHMUSTEXIST;
  if (!m_bNonFileSystemFolders) options |= FOS_FORCEFILESYSTEM;
  dialog->SetOptions(options);
  if (!m_strTitle.IsEmpty()) dialog->SetTitle(m_strTitle);
  if (!m_strInitialFolder.IsEmpty()) {
    IShellItem* folder = nullptr;
    if (SUCCEEDED(::SHCreateItemFromParsingName(m_strInitialFolder, nullptr, __uuidof(IShellItem),
                                                reinterpret_cast<void**>(&folder)))) {
      dialog->SetFolder(folder);
      folder->Release();
    }
  }
  INT_PTR result = IDCANCEL;
  if (SUCCEEDED(dialog->Show(CWnd::GetSafeOwner_(qmv::mfc::Hwnd(m_pParentWnd), nullptr)))) {
    IShellItem* chosen = nullptr;
    LPWSTR path = nullptr;
    if (SUCCEEDED(dialog->GetResult(&chosen)) && SUCCEEDED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      m_strPath = path;
      ::CoTaskMemFree(path);
      result = IDOK;
    }
    if (chosen) chosen->Release();
  }
  dialog->Release();
  return result;
}
