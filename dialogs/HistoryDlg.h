// "History": the media history the settings keep, narrowed by a search text;
// entries opened, their paths copied, removed (chosen ones, missing files,
// addresses, old ones, all) or their saved position and tracks reset. Every
// change goes straight to the history, and removed files leave the recent
// documents too.
#pragma once

#include <functional>
#include <vector>

#include "app/MediaHistory.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeListCtrl.h"

constexpr UINT IDD_HISTORY = 20077;
constexpr UINT IDC_HISTORY_MENU = 11120;
constexpr UINT IDC_HISTORY_SEARCH = 11060;
constexpr UINT IDC_HISTORY_REMOVE = 11121;
constexpr UINT IDC_HISTORY_LIST = 11160;
constexpr UINT IDS_HISTORY_PATH = 58027;
constexpr UINT IDS_HISTORY_TITLE = 58028;
constexpr UINT IDS_HISTORY_POSITION = 58029;
constexpr UINT IDS_HISTORY_LAST_OPENED = 58030;
constexpr UINT IDS_HISTORY_REMOVE_SELECTED = 58031;
constexpr UINT IDS_HISTORY_REMOVE_MISSING = 58032;
constexpr UINT IDS_HISTORY_REMOVE_URLS = 58033;
constexpr UINT IDS_HISTORY_REMOVE_WEEK = 58034;
constexpr UINT IDS_HISTORY_REMOVE_MONTH = 58035;
constexpr UINT IDS_HISTORY_CLEAR = 58036;
constexpr UINT IDS_HISTORY_CONFIRM_REMOVE = 58037;
constexpr UINT IDS_HISTORY_COPY_PATHS = 58038;
constexpr UINT IDS_HISTORY_RESET_POSITION = 58039;
constexpr UINT IDS_HISTORY_RESET_TRACKS = 58040;
constexpr UINT IDS_HISTORY_CONFIRM_CLEAR = 33284;

// Takes the paths off the recent documents of the jump list (case ignored);
// failures are silent.
void RemoveFromJumpList(const std::vector<CString>& paths);

class CHistoryDlg : public CQMVThemeModelessResizableDialog {
  DECLARE_DYNAMIC(CHistoryDlg)
 public:
  explicit CHistoryDlg(CWnd* parent = nullptr);
  ~CHistoryDlg() override = default;

  UINT GetDialogTemplateId() const override { return IDD_HISTORY; }
  void OnDpiLayoutChanged() override { InitLayout(); }
  // Enter in the list opens, Ctrl+A selects every row, Enter in the search
  // box searches at once.
  BOOL PreTranslateMessage(MSG* message) override;

  // Opens an entry the way the recent files do.
  std::function<void(const MediaHistoryEntry& entry)> openEntry;
  // The clock of "older than": milliseconds since 1970.
  std::function<LONGLONG()> now = NowMilliseconds;

  void ReloadHistory();
  void FillList();
  void OpenEntry(int row);
  void CopySelectedPaths();
  void ConfirmRemoveSelected();
  void RemoveSelected();
  void ResetSavedPosition();
  void ResetTrackSelection();
  void RemoveMissingFiles();
  void RemoveAllUrls();
  void RemoveOlderThan(int days);
  void LoadColumnWidths();
  void SaveColumnWidths();
  // Shows the menu of the Menu button and runs the item chosen.
  void ShowMenu();
  // The menu's items with their state; running one of its commands.
  void BuildMenu(CMenu& menu);
  void RunMenuCommand(UINT command);
  enum MenuCommand : UINT {
    kCopyPaths = 1,
    kRemoveSelected,
    kResetPosition,
    kResetTracks,
    kRemoveMissing,
    kRemoveUrls,
    kRemoveWeek,
    kRemoveMonth,
    kClearAll
  };

  // The texts of a row's position and last-opened columns.
  static CString PositionText(const MediaHistoryEntry& entry);
  static CString LastOpenedText(const CString& stored);
  static bool HasSavedPosition(const MediaHistoryEntry& entry);

  std::vector<MediaHistoryEntry> m_entries;
  UINT_PTR m_searchTimer = 0;
  CQMVThemeButton m_menuButton, m_removeButton;
  CQMVThemeEdit m_search;
  CQMVThemePlayerListCtrl m_list;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void InitLayout();
  void RemoveEntries(const std::vector<const MediaHistoryEntry*>& chosen);
  std::vector<const MediaHistoryEntry*> SelectedEntries() const;
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnSearchChange();
  afx_msg void OnMenuButton();
  afx_msg void OnRemoveButton();
  afx_msg void OnListKeyDown(NMHDR* header, LRESULT* result);
  afx_msg void OnListDoubleClick(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()
};
