// "Saving...": copies the playing media byte for byte to a file the user
// chose, through a small graph of its own (a source, the drive-through
// filter, the file writer), showing the progress. The copy is written under
// a temporary name beside the destination and takes the destination's name
// only once it is whole.
#pragma once

#include "platform/com/atlbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/strmif.h"
#include "platform/mfc/afxcmn.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeStatic.h"

constexpr UINT IDD_SAVE_DLG = 10004;
constexpr UINT IDC_SAVE_ANIMATION = 11220;
constexpr UINT IDC_SAVE_PROGRESS = 11240;
constexpr UINT IDC_SAVE_SOURCE = 11260;
constexpr UINT IDC_SAVE_DESTINATION = 11261;
constexpr UINT IDC_SAVE_STATUS = 12011;
constexpr UINT kSaveGraphEvent = WM_APP + 3;

class CSaveDlg : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(CSaveDlg)
 public:
  CSaveDlg(const CString& source, const CString& destination);
  ~CSaveDlg() override;

  UINT GetDialogTemplateId() const override { return IDD_SAVE_DLG; }

  // The status line and the bar's percentage for bytes done of a total
  // after an elapsed time (100-ns units).
  static CString ProgressText(LONGLONG done, LONGLONG total, LONGLONG elapsed);
  static int ProgressPercent(LONGLONG done, LONGLONG total);
  // Where the copy is written until it is whole.
  static CString TemporaryName(const CString& destination);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnDpiLayoutChanged() override { InitLayout(); }
  void InitLayout();
  // Builds and runs the copy; false with the status line saying why.
  bool StartCopy();
  // Stops the graph and lets go of its filters, so that the file is closed.
  void TearDownGraph();
  // Removes the unfinished copy.
  void DiscardCopy();
  void SetStatus(const CString& text);

  afx_msg void OnCancelClicked();
  afx_msg LRESULT OnGraphNotify(WPARAM wParam, LPARAM lParam);
  afx_msg void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

  CString m_source, m_destination, m_temporary;
  CComPtr<IGraphBuilder> m_graph;
  CComQIPtr<IMediaControl> m_control;
  CComQIPtr<IMediaEventEx> m_events;
  CComQIPtr<IMediaSeeking> m_graphSeeking;
  CComQIPtr<IMediaSeeking> m_seeking;
  CComPtr<IBaseFilter> m_sourceFilter, m_middleFilter, m_writerFilter;
  UINT_PTR m_timer = static_cast<UINT_PTR>(-1);
  bool m_finished = false;

  CStatic m_animation;
  CProgressCtrl m_progress;
  CQMVThemeStatic m_status, m_sourceLine, m_destinationLine;
};
