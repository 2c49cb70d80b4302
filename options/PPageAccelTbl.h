// The "Player::Keys" options page: every command of the player with its key,
// its Windows application command and its WinLIRC button and repeat count,
// each edited in place in the list, with the bindings that clash marked; the
// WinLIRC connection with its live status and the global media keys. Apply
// gives the player the new table, its accelerators and its hot keys.
#pragma once

#include <memory>
#include <vector>

#include "app/KeyBindings.h"
#include "options/PPageBase.h"
#include "panels/PlayerListCtrl.h"
#include "theme/ThemeWidgets.h"

// Conflict bits of a row.
constexpr DWORD kKeyConflict = 0x1000;
constexpr DWORD kAppCommandConflict = 0x2000;
constexpr DWORD kRemoteConflict = 0x4000;

struct KeyRowData {
  size_t index = 0;  // the row's command in the page's working table
  DWORD flags = 0;   // conflict bits
};

struct AppCommandName {
  UINT code;
  const wchar_t* name;
};
// The application commands and remote buttons a command can be bound to, in
// the order the list offers them (the first is none).
extern const AppCommandName AppCommandNames[42];

class CPPageAccelTbl : public CQMVThemePPageBase, public CQMVThemeListCtrlCustomInterface {
  DECLARE_DYNAMIC(CPPageAccelTbl)
 public:
  CPPageAccelTbl();
  ~CPPageAccelTbl() override;

  // The menu text of the key bound to the command ("Ctrl+Shift+Left"); empty
  // when the command has no key.
  static CString GetCommandKeyText(UINT command);
  static CString MakeAccelShortcutText(const wmcmd_base& command);
  // The name of an app command code; "Invalid" for an unknown one.
  static CString GetAppCommandName(UINT code);

  void GetCustomTextColors(int item, int subItem, COLORREF& text, COLORREF& background,
                           bool& backgroundForSelection) override;
  void DoCustomPrePaint() override {}
  void GetCustomGridColors(int item, COLORREF& horizontal, COLORREF& vertical) override;
  bool UseCustomGrid() override { return true; }

  std::vector<wmcmd> commands;
  std::vector<std::unique_ptr<KeyRowData>> m_rows;
  CPlayerListCtrl m_list;
  CString m_WinLircEdit;
  BOOL m_bWinLirc = FALSE;
  BOOL m_bGlobalMedia = FALSE;
  CQMVThemeStaticLink m_WinLircLink;
  UINT_PTR m_nStatusTimerID = 0;
  UINT_PTR m_nFilterTimerID = 0;
  int m_counter = 0;
  int m_sortColumn = -1;
  int m_sortDirection = 0x400;

  // Rebuilds the rows for the filter text now (the page waits for a pause in
  // the typing first).
  void FilterTable();
  // The working record of a row.
  wmcmd* RecordOfItem(int item);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* message) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  BOOL OnApply() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;

  afx_msg void OnBeginListLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnDoListLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnEndListLabelEdit(NMHDR* header, LRESULT* result);
  afx_msg void OnListColumnClick(NMHDR* header, LRESULT* result);
  afx_msg void OnCustomdrawList(NMHDR* header, LRESULT* result);
  afx_msg void OnChangeFilterEdit();
  afx_msg void OnBnClickedSelectAll();
  afx_msg void OnBnClickedReset();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()

 private:
  void AddRow(size_t index);
  void UpdateRowTexts(bool autosize);
  void UpdateConflicts();
  void SetupColumns();
};
