// The "Playback::DVD" options page: whether "Open DVD/BD" asks for a
// location or opens a default folder, the preferred DVD menu, audio and
// subtitle languages, and whether the Line 21 decoder's closed captions are
// on. The options sheet keeps it as a member it does not show.
#pragma once

#include "options/PPageBase.h"
#include "theme/ThemeCombo.h"

class CPPageDVD : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageDVD)
 public:
  struct Language {
    LCID lcid;
    const wchar_t* name;
  };
  static const Language kLanguages[140];

  CPPageDVD();
  ~CPPageDVD() override = default;

  int m_iDVDLocation = 0;
  CString m_dvdpath;
  int m_iDVDLangType = 0;
  LCID m_idMenuLang = 0, m_idAudioLang = 0, m_idSubtitlesLang = 0;
  BOOL m_bClosedCaptions = FALSE;
  CQMVThemeListBox m_lcids;

 protected:
  // The folder the user picked, starting from nothing; false when cancelled.
  virtual bool PickFolder(CString& folder);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  afx_msg void OnBrowse();
  afx_msg void OnLanguageKindRange(UINT) { ShowKindLanguage(); }
  afx_msg void OnLanguageChosen();
  afx_msg void OnUpdatePath(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  LCID& KindLanguage();
  void ShowKindLanguage();
};
