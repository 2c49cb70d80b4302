// The "Resources" page of the file properties: every file embedded in the
// playing media (covers, fonts, attachments) that a filter of the graph
// offers, to be saved to a file or viewed in the browser through the
// player's web server.
#pragma once

#include <vector>

#include "common/DsmBags.h"
#include "platform/dshow/strmif.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeListCtrl.h"

constexpr UINT IDD_FILEPROPRES = 10049;
constexpr UINT IDC_FILEINFO_ICON = 12009;
constexpr UINT IDC_FILEINFO_TOPLINE = 11060;
constexpr UINT IDC_FILEINFO_LINE = 11260;
constexpr UINT IDC_FILEINFO_RESOURCES = 11160;
constexpr UINT IDC_FILEINFO_SAVE_RESOURCE = 11120;

class CPPageFileInfoRes : public CQMVThemeResizablePropertyPage {
  DECLARE_DYNAMIC(CPPageFileInfoRes)
 public:
  // Either interface may be null. The resources are copied out of the
  // filters' bags here, once.
  CPPageFileInfoRes(const CString& path, IFilterGraph* graph, IFileSourceFilter* fileSource);
  ~CPPageFileInfoRes() override;

  // The properties sheet shows the page only when this holds.
  bool HasResources() const { return !m_resources.empty(); }
  const std::vector<CDSMResource>& Resources() const { return m_resources; }
  const CString& TopLine() const { return m_topLine; }
  // The address of the web server's page that shows the resource.
  static CString ResourceAddress(int port, const CDSMResource& resource);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;

  // The resource of the list's selection mark, or null.
  const CDSMResource* SelectedResource();
  afx_msg void SaveResource();
  afx_msg void OnUpdateSaveResource(CCmdUI* cmd);
  afx_msg void OpenResourceInBrowser(NMHDR* header, LRESULT* result);
  afx_msg LRESULT OnKickIdle(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

  CStatic m_icon;
  HICON m_hIcon = nullptr;
  CQMVThemePlayerListCtrl m_list;
  CString m_fileName, m_topLine;
  std::vector<CDSMResource> m_resources;
};
