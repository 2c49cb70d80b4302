// The file properties ("Properties" of the File menu): details, clip,
// embedded resources when there are any, and the MediaInfo report when that
// library is at hand, about the media that plays.
#pragma once

#include "dialogs/PPageFileInfo.h"
#include "dialogs/PPageFileInfoRes.h"
#include "dialogs/PPageFileMediaInfo.h"
#include "theme/ThemeButton.h"

// What the sheet reads of the playing media; each may be null.
struct FileInfoSources {
  CComPtr<IGraphBuilder> graph;
  CComPtr<IFileSourceFilter> fileSource;
  CComPtr<IDvdInfo2> dvdInfo;
  CComPtr<ISubPicAllocatorPresenter3> presenter;
  FileInfoPlayer player;
};

class CPPageFileInfoSheet : public CQMVThemeResizablePropertySheet {
  DECLARE_DYNAMIC(CPPageFileInfoSheet)
 public:
  // `streamSource`: the address the user opened when the media's address
  // came from it through the stream extractor; else empty.
  CPPageFileInfoSheet(const CString& path, const CString& streamSource, const FileInfoSources& sources, CWnd* parent);
  ~CPPageFileInfoSheet() override;

  BOOL OnInitDialog() override;

  CPPageFileInfoClip m_clip;
  CPPageFileInfoDetails m_details;
  CPPageFileInfoRes m_res;
  CPPageFileMediaInfo m_mediaInfo;
  CQMVThemeButton m_saveAs;
  bool HasMediaInfoPage() const { return m_hasMediaInfo; }

 protected:
  afx_msg void OnSaveAs();
  DECLARE_MESSAGE_MAP()

  bool m_hasMediaInfo = false;
};
