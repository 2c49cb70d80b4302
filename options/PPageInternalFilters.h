// The "Internal Filters::General" options page: each of the player's own
// source filters and decoders switched on or off in two check lists, with
// the rows the LAV filters implement only while those are usable, the
// suite's decoders marked when their files are missing, and buttons that
// open the LAV filters' own settings.
#pragma once

#include "options/PPageBase.h"
#include "platform/mfc/core/afxtempl.h"
#include "theme/ThemeListCtrl.h"

struct filter_t {
  LPCTSTR label = nullptr;
  int type = 0;  // 0 source filter, 1 audio decoder, 2 video decoder
  int flag = 0;  // index of the switch
  UINT hintId = 0;
};

class CPPageInternalFiltersListBox : public CQMVThemePlayerListCtrl {
  DECLARE_DYNAMIC(CPPageInternalFiltersListBox)
 public:
  CPPageInternalFiltersListBox(int listKind, const CArray<filter_t, filter_t const&>& filters);
  ~CPPageInternalFiltersListBox() override = default;

  virtual void AddFilter(filter_t* filter, bool checked);
  virtual void UpdateCheckState();
  bool Checked(int row) const;
  void SetChecked(int row, bool checked);
  // Whether the context menu's command (1 enable all, 2 disable all, 3/4
  // enable/disable the video decoders, 5/6 the audio decoders) would change
  // anything, and carrying it out.
  bool CommandChangesSomething(UINT command) const;
  void RunCommand(UINT command);
  // The row's tooltip text; empty for a row without one.
  CString HintOf(int row) const;

  const CArray<filter_t, filter_t const&>* m_pFilters;
  int m_listKind;
  int m_nbFiltersPerType[3] = {};
  int m_nbChecked[3] = {};

 protected:
  INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* info) const override;
  afx_msg BOOL OnToolTipText(UINT id, NMHDR* header, LRESULT* result);
  afx_msg void OnContextMenu(CWnd* window, CPoint point);
  DECLARE_MESSAGE_MAP()
};

class CPPageInternalFilters : public CQMVThemePPageBase {
  DECLARE_DYNAMIC(CPPageInternalFilters)
 public:
  CPPageInternalFilters();
  ~CPPageInternalFilters() override = default;

  CPPageInternalFiltersListBox m_listSrc, m_listTra;
  CArray<filter_t, filter_t const&> filterList;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  afx_msg void OnFilterItemChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnSplitterSettings();
  afx_msg void OnVideoDecoderSettings();
  afx_msg void OnAudioDecoderSettings();
  DECLARE_MESSAGE_MAP()

 private:
  void BuildFilterList();
};
