// "Warning": the output pins of a new graph that found no filter to connect
// to, each with the path of filters and pins leading to it and the media
// types it offered. The opening thread shows it while it holds the main
// window's lock; the main window ends it from its own thread when it must
// abort that open.
#pragma once

#include "graph/FGManager.h"
#include "platform/com/atlbase.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeEdit.h"

constexpr UINT IDD_MEDIATYPES_DLG = 10002;
constexpr UINT IDC_MEDIATYPES_PINS = 11000;
constexpr UINT IDC_MEDIATYPES_DETAILS = 11060;
// Ends the shown dialog with IDCANCEL.
constexpr UINT WM_MEDIATYPES_ABORT = WM_APP + 0x100;

class CMediaTypesDlg : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(CMediaTypesDlg)
 public:
  CMediaTypesDlg(IGraphBuilderDeadEnd* deadEnd, CWnd* parent);
  ~CMediaTypesDlg() override = default;

  UINT GetDialogTemplateId() const override { return IDD_MEDIATYPES_DLG; }
  void OnDpiLayoutChanged() override { InitLayout(); }

  // Shows the dead ends over `parent` when there are any; the answer script
  // may answer for the user (its record holds the unrendered pins). While it
  // is up, AbortShown ends it.
  static void ShowDeadEnds(IGraphBuilderDeadEnd* deadEnd, CWnd* parent);
  // Ends the dialog ShowDeadEnds shows, if any, from any thread; the call
  // returns once the dialog has handled it.
  static void AbortShown();

  ATL::CComPtr<IGraphBuilderDeadEnd> m_pGBDE;
  CQMVThemeComboBox m_pins;
  CQMVThemeEdit m_report;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void InitLayout();
  void AppendText(const CString& text);
  void AppendMediaType(const CMediaType& mt);
  afx_msg void OnPinChange();
  afx_msg LRESULT OnAbort(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};
