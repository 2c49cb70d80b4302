// The "Player::Mouse" options page: the commands of the left button's click
// and double click and of the right click, and a grid for the middle and
// extra buttons and the wheel, each plain, with Ctrl, with Shift and with
// the right button held. Each kind of button offers its own commands and
// "<...>" for any other command of the player.
#pragma once

#include <vector>

#include "options/PPageBase.h"
#include "panels/PlayerListCtrl.h"
#include "theme/ThemeCombo.h"

// The choices of one kind of grid cell: command ids with their names, and
// "<...>" as the last name once it is added.
struct MouseActionList {
  std::vector<WORD> ids;
  std::vector<CString> names;
  bool hasMore = false;
  // Adds the command (0: no action) unless the player has no such command.
  void Add(WORD id);
  void AddMore();
  // The entry of the id; -1 when it is not there.
  int Find(WORD id) const;
};

class CPPageMouse : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageMouse)
 public:
  static constexpr int kRows = 7;
  static constexpr int kColumns = 5;

  CPPageMouse();
  ~CPPageMouse() override = default;

  // Asks the user for any command of the player (the "<...>" entries);
  // false when the user cancelled.
  virtual bool ChooseCommand(WORD& command);

  MouseActionList m_middleList, m_extraList, m_wheelList;
  MouseActionList* m_table[kRows][kColumns] = {};
  WORD m_ids[kRows][kColumns] = {};
  CQMVThemeComboBox m_leftClick, m_leftDoubleClick, m_rightClick;
  CPlayerListCtrl m_list;

  void UpdateGrid();
  // The choices of each kind of cell from the player's command table as it
  // is now.
  void BuildActionLists();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnLeftClickChange();
  afx_msg void OnRightClickSelEndOk();
  afx_msg void OnBeginListLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnDoListLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnEndListLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnBnClickedDefault();
  DECLARE_MESSAGE_MAP()

 private:
  void FitColumn(int column);
  int m_minWidths[kColumns] = {};
  void SelectByData(CComboBox& combo, DWORD_PTR data);
  int InsertRightClickCommand(WORD command);
};
