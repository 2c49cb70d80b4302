// The framework's common dialogs: file open and save, and colour, over
// comdlg32 (answered by the answer script when nobody could).
#pragma once

#include "platform/comdlg/commdlg.h"
#include "platform/mfc/afxwin.h"

class CCommonDialog : public CDialog {
  DECLARE_DYNAMIC(CCommonDialog)
 public:
  explicit CCommonDialog(CWnd* pParentWnd) : CDialog(static_cast<UINT>(0), pParentWnd) {}
};

class CFileDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  // lpszFilter pairs names and patterns separated by '|' ("Video|*.mkv;*.mp4||").
  explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                       CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);

  OPENFILENAMEW m_ofn{};
  BOOL m_bOpenFileDialog;

  INT_PTR DoModal() override;
  // The chosen file: full path, name with extension, extension, name alone.
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetFileTitle() const;
  CString GetFolderPath() const;
  BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }
  // Several chosen files (OFN_ALLOWMULTISELECT): each full path in turn.
  POSITION GetStartPosition() const;
  CString GetNextPathName(POSITION& pos) const;

 protected:
  wchar_t m_szFileName[MAX_PATH] = {};
  wchar_t m_szFileTitle[64] = {};
  CString m_strFilter;
  CString m_strDefExt;
};

class CColorDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CColorDialog)
 public:
  explicit CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);
  INT_PTR DoModal() override;
  COLORREF GetColor() const { return m_cc.rgbResult; }
  void SetCurrentColor(COLORREF clr) { m_cc.rgbResult = clr; }
  static COLORREF* PASCAL GetSavedCustomColors();

  CHOOSECOLORW m_cc{};
};
