// The favourites' dialogs: "Add Favorite" names a new favourite and sets how
// new file favourites are made; "Organize Favorites" renames, reorders,
// deletes, plays and copies the stored favourites.
#pragma once

#include <functional>
#include <vector>

#include "theme/DpiDialog.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeTabs.h"

// These ids have to agree with the dialog templates and string resources.
constexpr UINT IDD_FAVADD = 10017;
constexpr UINT IDD_FAVORGANIZE = 10018;
constexpr UINT IDC_FAVADD_NAME = 11000;
constexpr UINT IDC_FAVADD_REMEMBERPOS = 11080;
constexpr UINT IDC_FAVADD_RELATIVEDRIVE = 11081;
constexpr UINT IDC_FAVADD_REMEMBERAB = 11082;
constexpr UINT IDC_FAVADD_GROUP = 11260;
constexpr UINT IDC_FAVORG_TAB = 11200;
constexpr UINT IDC_FAVORG_LIST = 11161;
constexpr UINT IDC_FAVORG_RENAME = 11120;
constexpr UINT IDC_FAVORG_DELETE = 11121;
constexpr UINT IDC_FAVORG_UP = 11122;
constexpr UINT IDC_FAVORG_DOWN = 11123;
constexpr UINT IDC_FAVORG_APPLY = 12321;
constexpr UINT IDS_FAVORITES_FILES = 14190;
constexpr UINT IDS_FAVORITES_DVDS = 14191;
constexpr UINT IDS_FAVORITES_SAVE_CHANGES = 58006;
constexpr UINT IDS_FAVORITES_FILE_ADDED = 41345;
constexpr UINT IDS_FAVORITES_DVD_ADDED = 41346;

// Asks for the name of a new favourite. The caller passes suggestions and, after IDOK, reads
// m_name and the check box members.
class CFavoriteAddDlg : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(CFavoriteAddDlg)
 public:
  CFavoriteAddDlg(const CString& shortName, const CString& fullName, bool abMarksPossible, CWnd* parent = nullptr);
  ~CFavoriteAddDlg() override = default;

  UINT GetDialogTemplateId() const override { return IDD_FAVADD; }
  void OnDpiLayoutChanged() override { InitLayout(); }

  // Suggestions for the name box; an empty one is not offered.
  CString m_shortName, m_fullName;
  // False disables the A-B check box and keeps its stored setting from being changed.
  bool m_abMarksPossible = false;
  CString m_name;
  // These are BOOL, not bool, because the check box exchange needs an int. OnInitDialog replaces
  // the defaults with the settings when there are any.
  BOOL m_rememberPosition = TRUE;
  BOOL m_rememberABMarks = FALSE;
  BOOL m_relativeDrive = FALSE;
  CQMVThemeComboBox m_nameBox;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void InitLayout();
  afx_msg void OnUpdateOk(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()
};

// Edits copies of the stored favourites; until a save the changes live only in the rows and in
// m_lists.
class CFavoriteOrganizeDlg : public CQMVThemeModelessResizableDialog {
  DECLARE_DYNAMIC(CFavoriteOrganizeDlg)
 public:
  explicit CFavoriteOrganizeDlg(CWnd* parent = nullptr);
  ~CFavoriteOrganizeDlg() override = default;

  UINT GetDialogTemplateId() const override { return IDD_FAVORGANIZE; }
  void OnDpiLayoutChanged() override;

  // Plays a record: kind 0 a file favourite, 1 a DVD favourite.
  std::function<void(int kind, const CString& record)> playFavorite;

  // Reads the stored favourites again, dropping unsaved changes.
  void LoadList();
  // True gathers the rows into the working list, false fills the rows from it. Gather before
  // anything else alters that list, or row edits are lost.
  void SetupList(bool save);
  void SaveFavorites();
  // A favourite added while the dialog is shown: it waits in the dialog
  // until the user saves.
  void AddPendingFavorite(int kind, const CString& record);
  void PlayFavorite(int row);
  void CopyToClipboard();
  // Called after changes to the names or the list's width; does nothing before the list is
  // attached.
  void UpdateColumnsSizes();
  // The kind the current tab shows (0 files, 1 DVDs).
  int CurrentKind() const;
  // Asks before hiding when there are unsaved changes.
  void OnCancel() override;

  // Working copies of the records by kind. The shown kind can lag behind its rows until
  // SetupList(true).
  std::vector<CString> m_lists[3];
  // Set by each rename, move, deletion or pending favourite, cleared by loading and saving. It
  // enables Apply and makes OnCancel ask.
  bool m_modified = false;
  bool m_firstSize = true;
  // The least width of the description column, measured once while m_firstSize is true.
  int m_descriptionWidth = 0;
  CQMVThemeTabCtrl m_tab;
  CQMVThemePlayerListCtrl m_list;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void InitLayout();
  // `to` is the row's place after it has been taken out.
  void MoveRow(int from, int to);
  void UpdateControls();
  BOOL PreTranslateMessage(MSG* message) override;
  afx_msg void OnTabChanging(NMHDR* header, LRESULT* result);
  afx_msg void OnTabChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnListItemChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnListEndLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnListKeyDown(NMHDR* header, LRESULT* result);
  afx_msg void OnListDoubleClick(NMHDR* header, LRESULT* result);
  afx_msg void OnListGetInfoTip(NMHDR* header, LRESULT* result);
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
  afx_msg void OnRename();
  afx_msg void OnDelete();
  afx_msg void OnMoveUp();
  afx_msg void OnMoveDown();
  afx_msg void OnApply();
  afx_msg void OnUpdateRename(CCmdUI* ui);
  afx_msg void OnUpdateDelete(CCmdUI* ui);
  afx_msg void OnUpdateMoveUp(CCmdUI* ui);
  afx_msg void OnUpdateMoveDown(CCmdUI* ui);
  afx_msg void OnUpdateApply(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  // In ascending order; empty before the list is attached.
  std::vector<int> SelectedRows() const;
};
