// The framework's common dialogs: file open and save, and colour, over
// comdlg32 (answered by the answer script when nobody could).
#pragma once

#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/comdlg/commdlg.h"
#include "platform/comdlg/shobjidl_dialogs.h"
#include "platform/mfc/afxwin.h"

class CCommonDialog : public CDialog {
  DECLARE_DYNAMIC(CCommonDialog)
 public:
  explicit CCommonDialog(CWnd* pParentWnd) : CDialog(static_cast<UINT>(0), pParentWnd) {}
};

// The file dialog. In the item-dialog form (bVistaStyle, the default) it
// runs the system's IFileOpenDialog / IFileSaveDialog, to which a program
// adds its own controls (AddCheckButton, AddEditBox, ...) between
// construction and DoModal, and hears the dialog through the virtual
// operations below; in the older form it runs GetOpenFileNameW /
// GetSaveFileNameW and the customisation calls fail with E_UNEXPECTED; its
// hook (OFN_ENABLEHOOK with OFN_EXPLORER, the framework's own procedure) is
// this object's window, the dialog's child: OnInitDialog runs in it, and the
// dialog's CDN_ notifications reach OnNotify, which hands them to the
// virtual operations below. A program that sets OFN_ENABLEINCLUDENOTIFY hears
// CDN_INCLUDEITEM in OnNotify; an item it leaves undecided stays listed.
class CFileDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  // lpszFilter pairs names and patterns separated by '|' ("Video|*.mkv;*.mp4||").
  explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                       DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                       CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
  ~CFileDialog() override;

  OPENFILENAMEW m_ofn{};
  BOOL m_bOpenFileDialog;
  BOOL m_bVistaStyle;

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

  // The item dialog's interfaces (a reference the caller releases; null in
  // the older form, or for the other kind of dialog).
  IFileOpenDialog* GetIFileOpenDialog();
  IFileSaveDialog* GetIFileSaveDialog();
  IFileDialogCustomize* GetIFileDialogCustomize();

  // The program's own controls of the item dialog.
  HRESULT AddMenu(DWORD dwIDCtl, const CString& strLabel);
  HRESULT AddPushButton(DWORD dwIDCtl, const CString& strLabel);
  HRESULT AddComboBox(DWORD dwIDCtl);
  HRESULT AddRadioButtonList(DWORD dwIDCtl);
  HRESULT AddCheckButton(DWORD dwIDCtl, const CString& strLabel, BOOL bChecked);
  HRESULT AddEditBox(DWORD dwIDCtl, const CString& strText);
  HRESULT AddSeparator(DWORD dwIDCtl);
  HRESULT AddText(DWORD dwIDCtl, const CString& strText);
  HRESULT SetControlLabel(DWORD dwIDCtl, const CString& strLabel);
  HRESULT GetControlState(DWORD dwIDCtl, CDCONTROLSTATEF& dwState);
  HRESULT SetControlState(DWORD dwIDCtl, CDCONTROLSTATEF dwState);
  HRESULT GetEditBoxText(DWORD dwIDCtl, CString& strText);
  HRESULT SetEditBoxText(DWORD dwIDCtl, const CString& strText);
  HRESULT GetCheckButtonState(DWORD dwIDCtl, BOOL& bChecked);
  HRESULT SetCheckButtonState(DWORD dwIDCtl, BOOL bChecked);
  HRESULT AddControlItem(DWORD dwIDCtl, DWORD dwIDItem, const CString& strLabel);
  HRESULT RemoveControlItem(DWORD dwIDCtl, DWORD dwIDItem);
  HRESULT GetControlItemState(DWORD dwIDCtl, DWORD dwIDItem, CDCONTROLSTATEF& dwState);
  HRESULT SetControlItemState(DWORD dwIDCtl, DWORD dwIDItem, CDCONTROLSTATEF dwState);
  HRESULT GetSelectedControlItem(DWORD dwIDCtl, DWORD& dwIDItem);
  HRESULT SetSelectedControlItem(DWORD dwIDCtl, DWORD dwIDItem);
  HRESULT StartVisualGroup(DWORD dwIDCtl, const CString& strLabel);
  HRESULT EndVisualGroup();
  HRESULT MakeProminent(DWORD dwIDCtl);
  HRESULT SetControlItemText(DWORD dwIDCtl, DWORD dwIDItem, const CString& strLabel);

  // Brings m_ofn up to date from the item dialog (the chosen files and the
  // file type), and hands m_ofn's settings to it.
  void UpdateOFNFromShellDialog();
  void ApplyOFNToShellDialog();

 protected:
  // The dialog's events, in either form. OnFileNameOK answering TRUE keeps
  // the dialog open; m_ofn holds the choice while it decides, and the new
  // file type (nFilterIndex) when the type changes.
  virtual BOOL OnFileNameOK();
  virtual void OnFolderChange();
  virtual void OnTypeChange();
  // The older form's: its hook is set up, and the selection changed.
  virtual void OnInitDone();
  virtual void OnFileNameChange();
  // The chosen file is in use: OFN_SHAREWARN (the dialog warns and stays),
  // OFN_SHARENOWARN (it stays) or OFN_SHAREFALLTHROUGH (the file is taken).
  virtual UINT OnShareViolation(LPCTSTR lpszPathName);
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual void OnItemSelected(DWORD dwIDCtl, DWORD dwIDItem);
  virtual void OnButtonClicked(DWORD dwIDCtl);
  virtual void OnCheckButtonToggled(DWORD dwIDCtl, BOOL bChecked);
  virtual void OnControlActivating(DWORD dwIDCtl);

  // Options the item dialog gets besides those m_ofn's flags give.
  DWORD m_dwExtraOptions = 0;
  IFileDialog* m_pIFileDialog = nullptr;
  IFileDialogCustomize* m_pIFileDialogCustomize = nullptr;

  wchar_t m_szFileName[MAX_PATH] = {};
  wchar_t m_szFileTitle[64] = {};
  CString m_strFilter;
  CString m_strDefExt;

 private:
  class Events;
  friend class Events;
  static UINT_PTR CALLBACK HookProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// The folder picker: the system's item dialog choosing a folder (answered
// by the answer script's "folder" rule in headless runs); the program may
// add its own controls as to any file dialog.
class CFolderPickerDialog : public CFileDialog {
  DECLARE_DYNAMIC(CFolderPickerDialog)
 public:
  explicit CFolderPickerDialog(LPCTSTR lpszFolder = nullptr, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr,
                               DWORD dwSize = 0, BOOL fNonFileSystemFolders = FALSE);
  // The chosen folder.
  CString GetFolderPath() const { return GetPathName(); }
  void SetTitle(LPCTSTR lpszTitle);

  CString m_strInitialFolder;

 protected:
  CString m_strTitle;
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

// The font dialog over ChooseFontW; the chosen font is m_lf (m_cf.lpLogFont).
class CFontDialog : public CCommonDialog {
  DECLARE_DYNAMIC(CFontDialog)
 public:
  explicit CFontDialog(LPLOGFONTW lplfInitial = nullptr, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS,
                       CDC* pdcPrinter = nullptr, CWnd* pParentWnd = nullptr);
  INT_PTR DoModal() override;
  void GetCurrentFont(LPLOGFONTW lplf);
  CString GetFaceName() const { return m_lf.lfFaceName; }
  CString GetStyleName() const { return m_szStyleName; }
  // Tenths of a point.
  int GetSize() const { return m_cf.iPointSize; }
  COLORREF GetColor() const { return m_cf.rgbColors; }
  int GetWeight() const { return static_cast<int>(m_lf.lfWeight); }
  BOOL IsStrikeOut() const { return m_lf.lfStrikeOut ? TRUE : FALSE; }
  BOOL IsUnderline() const { return m_lf.lfUnderline ? TRUE : FALSE; }
  BOOL IsBold() const { return m_lf.lfWeight == FW_BOLD ? TRUE : FALSE; }
  BOOL IsItalic() const { return m_lf.lfItalic ? TRUE : FALSE; }

  CHOOSEFONTW m_cf{};
  LOGFONTW m_lf{};
  wchar_t m_szStyleName[64] = {};
};

// ---------------------------------------------------------------------------
// Property sheets over comctl32's: a page is a child dialog the sheet makes
// when it is first shown; the sheet tells it PSN_ notifications, which the
// page turns into its virtual operations.

class CPropertySheet;
class CTabCtrl;

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  CPropertyPage();
  explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0, DWORD dwSize = sizeof(PROPSHEETPAGEW));
  explicit CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption = 0, DWORD dwSize = sizeof(PROPSHEETPAGEW));
  void Construct(UINT nIDTemplate, UINT nIDCaption = 0);
  void Construct(LPCTSTR lpszTemplateName, UINT nIDCaption = 0);

  // Tells the sheet the page's values differ from those applied (Apply on).
  void SetModified(BOOL bChanged = TRUE);
  LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);
  void CancelToClose();
  CPropertySheet* GetParentSheet();

  // The sheet's notifications. OnSetActive refreshes the controls from the
  // members (except the first time: OnInitDialog did that); OnKillActive
  // takes them back and may refuse; OnApply calls OnOK; OnReset OnCancel.
  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  virtual BOOL OnApply();
  virtual void OnReset();
  void OnOK() override;
  void OnCancel() override;
  virtual BOOL OnQueryCancel();

  BOOL PreTranslateMessage(MSG* pMsg) override;

  PROPSHEETPAGEW m_psp{};

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  CString m_strCaption;
  BOOL m_bFirstSetActive = TRUE;
  friend class CPropertySheet;
  static UINT CALLBACK PageCallback(HWND hwnd, UINT msg, PROPSHEETPAGEW* ppsp);
};

class CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  CPropertySheet();
  explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  explicit CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  ~CPropertySheet() override;
  void Construct(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  void Construct(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

  // Modal: runs the framework's modal loop and answers IDOK or IDCANCEL
  // (or what EndModalLoop was given). Modeless: the sheet has no OK,
  // Cancel, Apply or Help buttons; dwStyle -1 is the standard pop-up.
  virtual INT_PTR DoModal();
  virtual BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = static_cast<DWORD>(-1), DWORD dwExStyle = 0);

  void AddPage(CPropertyPage* pPage);
  void RemovePage(CPropertyPage* pPage);
  void RemovePage(int nPage);
  int GetPageCount() const { return static_cast<int>(m_pages.GetSize()); }
  CPropertyPage* GetPage(int nPage) const { return static_cast<CPropertyPage*>(m_pages.GetAt(nPage)); }
  int GetPageIndex(CPropertyPage* pPage) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  BOOL SetActivePage(int nPage);
  BOOL SetActivePage(CPropertyPage* pPage);
  CTabCtrl* GetTabControl() const;
  void SetTitle(LPCTSTR lpszText, UINT nStyle = 0);
  void EndDialog(int nEndID);
  BOOL PressButton(int nButton);
  // Stacked (multi-line) tabs, the default, or one scrolling row.
  void EnableStackedTabs(BOOL bStacked) { m_bStacked = bStacked; }
  void MapDialogRect(LPRECT lpRect) const { ::MapDialogRect(m_hWnd, lpRect); }

  virtual BOOL OnInitDialog();
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL ContinueModal() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  PROPSHEETHEADERW m_psh{};
  BOOL m_bModeless = FALSE;
  BOOL m_bStacked = TRUE;
  CString m_strCaption;
  CWnd* m_pParentWnd = nullptr;
  CPtrArray m_pages;

 protected:
  afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnKickIdle(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnPressButton(WPARAM wParam, LPARAM lParam);
  afx_msg void OnClose();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  void CommonConstruct(CWnd* pParentWnd, UINT iSelectPage);
  INT_PTR MakeSheet(HWND hWndParent);
  static int CALLBACK SheetCallback(HWND hwnd, UINT msg, LPARAM lParam);
  std::vector<PROPSHEETPAGEW> m_built;
  DWORD m_dwStyle = 0;
  DWORD m_dwExStyle = 0;
  WPARAM m_initWParam = 0;
  LPARAM m_initLParam = 0;
  int m_nEndButton = IDCANCEL;
};
