// "Select command": the player's commands by name and id, narrowed by a
// filter as the user types; the pages that bind inputs to commands ask it
// for one.
#pragma once

#include "app/KeyBindings.h"
#include "dialogs/AddCommandIds.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeListCtrl.h"

class CAddCommandDlg : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(CAddCommandDlg)
 public:
  explicit CAddCommandDlg(CWnd* parent);
  ~CAddCommandDlg() override = default;

  // The command chosen with OK; 0 when none was.
  WORD GetSelectedCommand() const { return m_selectedID; }
  // Fills the list for the filter text now (typing waits for a pause first).
  void FilterList();

  CQMVThemePlayerListCtrl m_list;
  WORD m_selectedID = 0;
  UINT_PTR m_nFilterTimerID = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnChangeFilterEdit();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void AddRow(int at, const wmcmd& command);
};
