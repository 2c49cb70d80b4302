// The "Player::Formats" options page: the media-format categories with the
// state of their file associations (none, some or all of a category's
// extensions handed to the player), each category's extension list, and the
// player as the handler of whole categories, of the folder verbs and of the
// four AutoPlay events. The registry work is the file-association object's;
// the page decides from its controls what to register and reads back what
// is registered. Associations need the rights to write them: without them
// the page offers to run the program again with those rights.
#pragma once

#include <memory>

#include "app/MediaFormats.h"
#include "options/PPageBase.h"
#include "panels/PlayerListCtrl.h"

class CFileAssoc;

class CPPageFormats : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageFormats)
 public:
  // A category's row image: its check.
  enum RowImage { kUnchecked = 0, kChecked = 1, kSomeChecked = 2 };

  CPPageFormats();
  ~CPPageFormats() override;

  // The association object the page works through (not owned); without one
  // the page makes its own for the running program when it first needs it.
  void SetFileAssoc(CFileAssoc* assoc) { m_assoc = assoc; }
  CFileAssoc& FileAssoc();

  int RowImageOf(int item) const;
  // The row of the category with the label; -1 when it has none.
  int RowOfLabel(const wchar_t* label) const;
  // The row's icon as a click on it would toggle it.
  void ToggleRow(int item);

  CPlayerListCtrl m_list;
  CString m_exts;
  CMediaFormats m_mf;
  bool m_bNeedsElevation = false;
  bool m_bListChanged = false;
  bool m_bAnyAssociated = false;

 protected:
  // Whether this user may write the associations. Here they are the user's
  // own (the registry and the desktop's MIME associations live in the
  // user's folders), so the test is whether the registration key can be
  // written, not only whether the process runs as an administrator.
  virtual bool CanChangeAssociations() const;
  // Starts the program again with the rights, at this page, and waits
  // until it ends.
  virtual void RunElevatedInstance();

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  BOOL PreTranslateMessage(MSG* message) override;

  afx_msg void OnListClick(NMHDR* header, LRESULT* result);
  afx_msg void OnListItemChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnAssociateAll();
  afx_msg void OnAssociateVideo();
  afx_msg void OnAssociateAudio();
  afx_msg void OnClearAll();
  afx_msg void OnSet();
  afx_msg void OnDefault();
  afx_msg void OnListOptionChanged();
  afx_msg void OnRunElevated();
  afx_msg void OnSetDefaultProgram();
  afx_msg void OnUpdateDefault(CCmdUI* ui);
  afx_msg void OnUpdateSet(CCmdUI* ui);
  afx_msg void OnUpdateDefaultProgram(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  void FillCategoryList();
  void RefreshCategoryState(int item);
  void SetRowImage(int item, int image);
  CMediaFormatCategory* CategoryAtMark();
  void SetTextOfRow(int item);
  void TakeEditedExtensions(bool refreshRow);
  void ChangeList();

  CFileAssoc* m_assoc = nullptr;
  std::unique_ptr<CFileAssoc> m_ownAssoc;
  CImageList m_checkImages;
};
