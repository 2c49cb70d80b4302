// The "Subtitles::Misc" options page: which subtitle tracks are preferred,
// where subtitle files are looked for beside the media, and the online
// subtitle search: automatic search and download, the words that keep files
// out of it, the preferred languages and the providers with their accounts,
// enable checks and order. Accounts and order change on the main window's
// providers at once; the rest is written on Apply. Passwords stay sealed for
// this user (the providers keep them so); the page never shows or stores one
// in the clear.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "options/PPageBase.h"
#include "theme/ThemeListCtrl.h"

namespace qmv::online {
class SubtitlesProvider;
class SubtitleProviderList;
}  // namespace qmv::online

// The message the language fetch posts when every provider answered.
constexpr UINT kLanguagesReadyMessage = WM_APP + 1;

class CPPageSubMisc : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageSubMisc)
 public:
  CPPageSubMisc();
  ~CPPageSubMisc() override;

  void AlignControls() override;
  // The provider menu's commands on a row, as the row's context menu runs them.
  bool ProviderCommandEnabled(int row, UINT command) const;
  void RunProviderCommand(int row, UINT command);
  qmv::online::SubtitlesProvider* ProviderOf(int row) const;
  // Waits until the language fetch has asked every provider (its message
  // may still wait in the queue).
  void WaitForLanguages();

  BOOL m_bPreferDefaultForcedSubtitles = TRUE;
  BOOL m_bPreferExternalSubtitles = TRUE;
  BOOL m_bDisableInternalSubtitles = FALSE;
  BOOL m_bAutoDownloadSubtitles = FALSE;
  BOOL m_bPreferHearingImpaired = FALSE;
  BOOL m_bAutoSaveDownloadedSubtitles = FALSE;
  CString m_strSubtitlePaths, m_strAutoDownloadSubtitlesExclude, m_strSubtitlesLanguageOrder;
  CQMVThemePlayerListCtrl m_list;
  // How long closing the page waits for a language fetch still running; a
  // fetch that takes longer is left to the providers' owner to end.
  std::chrono::milliseconds m_languageWait{std::chrono::seconds(3)};

 protected:
  // Asks for the user name and password for the service at `url`, starting
  // from the current ones; false when cancelled or when no prompt can show.
  virtual bool PromptCredentials(const CString& url, CString& userName, CString& password);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  afx_msg void OnAutoDownloadClicked();
  afx_msg void OnResetPaths();
  afx_msg void OnProviderRightClick(NMHDR* header, LRESULT* result);
  afx_msg void OnProviderItemChanged(NMHDR* header, LRESULT* result);
  afx_msg LRESULT OnLanguagesReady(WPARAM, LPARAM);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  struct Fetch;
  void EnableDownloadOptions();
  // Joins the language fetch, or hands one still running to the providers'
  // owner; after it the fetch never reaches the page.
  void LetGoOfFetch();
  bool SetupAccount(qmv::online::SubtitlesProvider& provider, int row);
  void ClearAccount(qmv::online::SubtitlesProvider& provider, int row);
  void SortRows();
  static int CALLBACK CompareProviderRows(LPARAM first, LPARAM second, LPARAM page);
  int ProviderIndex(const qmv::online::SubtitlesProvider* provider) const;

  qmv::online::SubtitleProviderList* m_providers = nullptr;
  std::shared_ptr<Fetch> m_fetch;
  std::thread m_fetchThread;
  bool m_filling = false;
};
