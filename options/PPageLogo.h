// The "Player::Logo" options page: the picture the main window shows when
// nothing plays, one of the built-in logos browsed with a spin and shown with
// its maker's credit, or an image file, optionally converted to the
// monitor's colour profile.
#pragma once

#include <vector>

#include "options/PPageBase.h"
#include "panels/PngImage.h"

class CPPageLogo : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageLogo)
 public:
  CPPageLogo();
  ~CPPageLogo() override = default;

  // The built-in logos in browsing order; 206 stands for no picture.
  std::vector<UINT> m_logoids;
  size_t m_logoidpos = 0;
  int m_intext = 0;  // 0 built-in, 1 outside file
  CString m_logofn;
  CString m_author;
  BOOL m_bLogoColorProfile = FALSE;
  CQMVPngImage m_logo;
  CStatic m_logopreview;

  UINT CurrentLogoId() const { return m_logoids[m_logoidpos]; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnBnClickedInternal();
  afx_msg void OnBnClickedExternal();
  afx_msg void OnBnClickedColorProfile();
  afx_msg void OnBnClickedBrowse();
  afx_msg void OnDeltaposSpin(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void GetDataFromRes();
  void GetDataFromFile();
  void Show();
};
