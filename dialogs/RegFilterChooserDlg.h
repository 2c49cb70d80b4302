// "Select Filter": an outside filter for the player's list, either one of the
// filters registered with the system or the filters a library file holds.
// Learning a library's filters runs its registration code under a capture:
// only for the file the user picked in the dialog.
#pragma once

#include <memory>
#include <vector>

#include "app/AppSettings.h"
#include "platform/com/atlbase.h"
#include "platform/com/objidl.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeListCtrl.h"

constexpr UINT IDD_REG_FILTER_CHOOSER = 10046;
constexpr UINT IDC_REG_FILTER_LIST = 11161;
constexpr UINT IDC_REG_FILTER_BROWSE = 11120;

class CRegFilterChooserDlg : public CQMVThemeResizableDialog {
  DECLARE_DYNAMIC(CRegFilterChooserDlg)
 public:
  // Filters whose class `excluded` names are not listed (renderers, writers).
  explicit CRegFilterChooserDlg(CWnd* parent = nullptr, CAppSettings::FilterClassTest excluded = nullptr);
  ~CRegFilterChooserDlg() override = default;

  UINT GetDialogTemplateId() const override { return IDD_REG_FILTER_CHOOSER; }
  void OnDpiLayoutChanged() override { InitLayout(); }

  // The chooser over `parent`; true with the new records after OK or a
  // browsed library. The answer script may answer for the user: "cancel",
  // or the friendly name of a listed filter.
  static bool Choose(CWnd* parent, CAppSettings::FilterClassTest excluded,
                     std::vector<std::unique_ptr<FilterOverride>>& chosen);

  // The filters listed, one moniker each, in list order.
  std::vector<ATL::CComPtr<IMoniker>> m_monikers;
  // The records made, in order; the caller takes them.
  std::vector<std::unique_ptr<FilterOverride>> m_filters;
  CQMVThemePlayerListCtrl m_filterList;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void InitLayout();
  // Lists the filters of the three categories, in enumeration order.
  void ListFilters();
  void AddMonikerToList(IMoniker* moniker);
  // The filters the library registers, learnt under a capture.
  virtual void CaptureFilters(const CString& path, std::vector<std::unique_ptr<FilterOverride>>& found);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnUpdateOk(CCmdUI* ui);
  afx_msg void OnBrowse();
  afx_msg void OnListDoubleClick(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

  CAppSettings::FilterClassTest m_excluded;
};

// The filters an outside library registers, learnt by running its
// registration under the filter mapper's capture (which runs the library's
// code); nothing for a file the loader cannot load.
void CaptureLibraryFilters(const CString& path, std::vector<std::unique_ptr<FilterOverride>>& found);

// The record of a registered filter, as the chooser makes it.
std::unique_ptr<FilterOverride> RegisteredFilterOverride(IMoniker* moniker);
