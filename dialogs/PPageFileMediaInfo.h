// The "MediaInfo" page of the file properties: the MediaInfo library's full
// text report about the playing media, analysed on a worker while the sheet
// is built (on the window's own thread, with playback paused, for media on
// an optical drive), and saved as a UTF-16 text file.
#pragma once

#include <functional>
#include <future>
#include <thread>

#include "platform/com/atlbase.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/strmif.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeEdit.h"

constexpr UINT IDD_FILEMEDIAINFO = 10053;
constexpr UINT IDC_FILEINFO_MEDIAINFO = 12137;
constexpr UINT IDC_FILEINFO_SAVE_AS = 12136;
constexpr UINT IDS_MEDIAINFO_NO_INFO = 57427;
constexpr UINT IDS_MEDIAINFO_ANALYSING = 57428;
constexpr UINT ID_PLAY_PLAY_CMD = 887;
constexpr UINT ID_PLAY_PAUSE_CMD = 888;

// What the file properties ask of the player's main window.
struct FileInfoPlayer {
  // Told Pause and Play (commands) around an analysis that reads a disc.
  HWND window = nullptr;
  // Media loaded and playing.
  std::function<bool()> playing;
};

// One analysis: the file, or the source's reader when the file cannot be
// opened by name (inside an archive, a stream).
struct MediaInfoRequest {
  CString path;
  CComPtr<IAsyncReader> reader;
  bool opticalDrive = false;
  FileInfoPlayer player;
};

// The report; "MediaInfo loading failed" without the library, the "No
// information available" text when nothing was recognised.
CString RunMediaInfoAnalysis(const MediaInfoRequest& request);

class CPPageFileMediaInfo : public CQMVThemeResizablePropertyPage {
  DECLARE_DYNAMIC(CPPageFileMediaInfo)
 public:
  // Either interface may be null. The analysis starts here, except for
  // media on an optical drive, which waits for the page to be shown.
  CPPageFileMediaInfo(const CString& path, IFileSourceFilter* fileSource, IDvdInfo2* dvdInfo,
                      const FileInfoPlayer& player);
  ~CPPageFileMediaInfo() override;

  // The sheet's "Save As": the report as a UTF-16 text file.
  void SaveReport();

  const CString& FileName() const { return m_fileName; }
  const CString& FilePath() const { return m_request.path; }
  bool HasReader() const { return m_request.reader != nullptr; }
  // Waits for the report.
  CString Report() const { return m_report.get(); }
  // Ctrl+A in the report selects all of it.
  BOOL PreTranslateMessage(MSG* message) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnReportReady(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

  CWnd* SaveAsButton();

  CQMVThemeEdit m_edit;
  CFont m_font;
  CString m_fileName;
  MediaInfoRequest m_request;
  std::shared_future<CString> m_report;
  std::thread m_waiter;
};
