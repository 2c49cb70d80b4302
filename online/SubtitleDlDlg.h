// The modeless "Download subtitles" window: the results of an online search
// as a sortable list with check boxes, the searches, abort and downloads it
// asks of the provider list, and the workers' WM_SUBDL_ reports shown as
// status texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "online/SubtitleDlText.h"
#include "online/SubtitlesTasks.h"
#include "platform/mfc/afxcmn.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeRange.h"
#include "theme/ThemeTabs.h"

namespace qmv::online {

// What the window asks of the main window.
class ISubtitleDlHost {
 public:
  virtual ~ISubtitleDlHost() = default;
  virtual void StartSearch() = 0;
  virtual void StartTextSearch(const std::wstring& text) = 0;
  virtual void StartDownload(const SubtitlesInfo& result, int activate) = 0;
  virtual void AbortAll() = 0;
  // The options page of the online subtitle search (20006).
  virtual void OpenOptions(UINT page) = 0;
  // The same text in the main window's status bar for a while.
  virtual void ShowStatusMessage(const std::wstring& text) = 0;
  // "Replace currently loaded subtitles": the loaded subtitle files go.
  virtual void RemoveLoadedSubtitles() = 0;
  // Media plays that is not audio only, and subtitles are on.
  virtual bool CanSearchOnShow() = 0;
  // The providers' icons.
  virtual HIMAGELIST ProviderImages() = 0;
};

// The providers' icons (resource Icon() of `resources`, 16 x 16, 32-bit colour)
// in a new image list, each provider's iconIndex set to its place; a provider
// whose icon cannot be loaded keeps the index the list gives (-1).
HIMAGELIST CreateProviderImages(SubtitleProviderList& list, HINSTANCE resources);

class CSubtitleDlDlg : public CQMVThemeModelessResizableDialog {
 public:
  enum : UINT {
    IDD = 10005,
    IDC_LIST = 11160,
    IDC_REPLACE = 11080,
    IDC_REFRESH = 11120,
    IDC_ABORT = 11121,
    IDC_OPTIONS = 11122,
    IDC_SEARCH = 11123,
    IDC_TEXT = 11060,
    IDC_STATUS = 12139,
    IDC_PROGRESS = 11240,
    kOptionsPage = 20006,
  };
  enum : UINT { kDownloadAndOpen = 4096, kOpenUrl = 4097, kCopyUrl = 4098 };

  CSubtitleDlDlg(ISubtitleDlHost& host, CWnd* parent);
  ~CSubtitleDlDlg() override;

  BOOL Create() { return CQMVThemeModelessResizableDialog::Create(IDD, m_pParentWnd); }

  // For the tests: the rows' records in row order, the sort and the status text.
  std::vector<const SubtitlesInfo*> Rows();
  SubtitleSort Sort() const { return m_sort; }
  std::wstring StatusText() const { return m_statusText; }
  bool IsChecked(int row);
  void SetChecked(int row, bool checked);
  bool HasCheckBox(int row);
  // The context menu's command on a row (what a right click shows).
  void RunRowCommand(int row, UINT command);
  CQMVThemePlayerListCtrl& List() { return m_list; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* message) override;
  UINT GetDialogTemplateId() const override { return IDD; }

  afx_msg LRESULT OnSearchStarted(WPARAM, LPARAM);
  afx_msg LRESULT OnSearching(WPARAM, LPARAM);
  afx_msg LRESULT OnDownloading(WPARAM, LPARAM);
  afx_msg LRESULT OnDownloaded(WPARAM, LPARAM);
  afx_msg LRESULT OnResults(WPARAM, LPARAM);
  afx_msg LRESULT OnSearchDone(WPARAM, LPARAM);
  afx_msg LRESULT OnSearchFailed(WPARAM, LPARAM);
  afx_msg LRESULT OnDownloadFailed(WPARAM, LPARAM);
  afx_msg LRESULT OnClear(WPARAM, LPARAM);
  afx_msg void OnRefresh();
  afx_msg void OnAbort();
  afx_msg void OnOptions();
  afx_msg void OnSearch();
  afx_msg void OnColumnClick(NMHDR* header, LRESULT* result);
  afx_msg void OnDoubleClick(NMHDR* header, LRESULT* result);
  afx_msg void OnRightClick(NMHDR* header, LRESULT* result);
  afx_msg void OnItemChanging(NMHDR* header, LRESULT* result);
  afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDestroy();
  // The context menu's themed items.
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT item);
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
  DECLARE_MESSAGE_MAP()

 private:
  void SetStatus(const std::wstring& text);
  void ShowSearching(bool searching);
  void DeleteAllRows();
  void SortRows();
  void ShowSortArrow();
  void UpdateDownloadButton();
  void RelayoutStatusBar();
  static int CALLBACK CompareRows(LPARAM p, LPARAM q, LPARAM context);

  ISubtitleDlHost& m_host;
  CQMVThemePlayerListCtrl m_list;
  CQMVThemeProgressCtrl m_progress;
  CQMVThemeStatusBar m_status;
  SubtitleSort m_sort;
  bool m_searchDone = false;
  std::vector<std::unique_ptr<SubtitlesInfo>> m_results;
  std::wstring m_statusText;
};

}  // namespace qmv::online
