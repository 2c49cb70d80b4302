// The file properties' "Details" and "Clip" pages: what the graph, the
// source and the file system tell about the playing media, gathered when the
// page is built and shown read-only.
#pragma once

#include "dialogs/PPageFileInfoRes.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/strmif.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeToolTip.h"

constexpr UINT IDD_FILEPROPDETAILS = 10010;
constexpr UINT IDD_FILEPROPCLIP = 10011;
constexpr UINT IDC_FILEINFO_TYPE = 11063;
constexpr UINT IDC_FILEINFO_SIZE = 11061;
constexpr UINT IDC_FILEINFO_LENGTH = 11062;
constexpr UINT IDC_FILEINFO_VIDEOSIZE = 11064;
constexpr UINT IDC_FILEINFO_CREATED = 11065;
constexpr UINT IDC_FILEINFO_STREAMS = 11066;
constexpr UINT IDC_FILEINFO_LINE2 = 11261;
constexpr UINT IDC_FILEINFO_LINE3 = 11262;
constexpr UINT IDC_CLIP_TITLE = 11063;
constexpr UINT IDC_CLIP_AUTHOR = 11061;
constexpr UINT IDC_CLIP_COPYRIGHT = 11062;
constexpr UINT IDC_CLIP_RATING = 11064;
constexpr UINT IDC_CLIP_LOCATION = 11065;
constexpr UINT IDC_CLIP_DESCRIPTION = 11066;

// The media's name and the file to read about it: the source's current file
// names the media; a DVD is its VIDEO_TS.IFO.
void FindFileInfoPath(const CString& path, IFileSourceFilter* fileSource, IDvdInfo2* dvdInfo, CString& fileName,
                      CString& filePath);
// What every page of the file properties does on activation: the focus
// stays on the tabs and a long top line shows from its start.
void OnFileInfoPageActive(CPropertyPage* page);

// The time as the user reads it: the long date and the time, local.
CString FormatFileTimeLong(const FILETIME& time);

class CPPageFileInfoDetails : public CQMVThemeResizablePropertyPage {
  DECLARE_DYNAMIC(CPPageFileInfoDetails)
 public:
  CPPageFileInfoDetails(const CString& path, const CString& streamSource, IFilterGraph* graph,
                        ISubPicAllocatorPresenter3* presenter, IFileSourceFilter* fileSource, IDvdInfo2* dvdInfo);
  ~CPPageFileInfoDetails() override;

  // The video streams first, then the others, one line each.
  static CString BuildStreamList(IFilterGraph* graph);

  CString m_topLine, m_type, m_size, m_length, m_videoSize, m_created, m_streams;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;

  CStatic m_icon;
  HICON m_hIcon = nullptr;
  CString m_fileName, m_filePath, m_streamSource;
};

class CPPageFileInfoClip : public CQMVThemeResizablePropertyPage {
  DECLARE_DYNAMIC(CPPageFileInfoClip)
 public:
  CPPageFileInfoClip(const CString& path, const CString& streamSource, IFileSourceFilter* fileSource,
                     IDvdInfo2* dvdInfo);
  ~CPPageFileInfoClip() override;

  CString m_topLine, m_title, m_author, m_copyright, m_rating, m_locationText, m_description;
  // The folder that the location opens; empty for none.
  CString m_locationFolder;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL PreTranslateMessage(MSG* message) override;

  CStatic m_icon;
  HICON m_hIcon = nullptr;
  CQMVThemeToolTipCtrl m_toolTip;
  CQMVThemeEdit m_location;
  CString m_fileName, m_filePath, m_streamSource;
};
