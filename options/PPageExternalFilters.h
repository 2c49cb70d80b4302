// The "External Filters" options page: outside DirectShow filters, registered
// ones or filter files, that graph building prefers, blocks or uses with a
// merit of the user's, each optionally for some media types only. Filter
// files come from a drop on the page: the player learns which filters a
// file holds by loading it and running its registration under a capture,
// which runs the file's code, so the user is asked first. The two class
// tests below decide which filters never become overrides.
#pragma once

#include <memory>
#include <vector>

#include "app/AppSettings.h"
#include "dialogs/DropTarget.h"
#include "options/PPageBase.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeToolTip.h"
#include "theme/ThemeWidgets.h"

// The video renderers, which the Output page chooses.
bool IsVideoRendererClsid(const CLSID& clsid);
// The video renderers and the filters the player places itself (subtitle
// renderers, its splitter, writers and multiplexers).
bool IsRendererOrWriterFilter(const CLSID& clsid);

class CPPageExternalFiltersListBox : public CQMVThemePlayerListCtrl {
  DECLARE_DYNAMIC(CPPageExternalFiltersListBox)
 public:
  INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* info) const override;

 protected:
  void PreSubclassWindow() override;
};

class CPPageExternalFilters : public CQMVThemePPageBase, public CDropClient {
  DECLARE_DYNAMIC(CPPageExternalFilters)
 public:
  CPPageExternalFilters();
  ~CPPageExternalFilters() override;

  // The row's tooltip: a filter file's path, or "Registered filter".
  CString HintOf(int row) const;
  FilterOverride* GetSelectedOverride();
  // CDropClient
  void OnDropAccepted(const std::vector<CString>& items, DROPEFFECT dropEffect) override;
  DROPEFFECT OnDragOverEffect(COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }

  std::vector<std::unique_ptr<FilterOverride>> workingOverrides;
  FilterOverride* currentOverride = nullptr;
  CPPageExternalFiltersListBox m_filters;
  int loadTypeIndex = 0;
  CQMVThemeHexEdit m_merit;
  CQMVThemeTreeCtrl m_types;

 protected:
  // The registered-filter chooser: the records the user picked; false when
  // cancelled or when there is no chooser.
  virtual bool ChooseFilters(std::vector<std::unique_ptr<FilterOverride>>& chosen);
  // The media-type chooser over the offered types (the user may also type
  // a GUID); false when cancelled or when there is no chooser.
  virtual bool ChooseMediaType(const std::vector<GUID>& offered, GUID& chosen);
  // The filters a dropped library registers, learnt under a capture; runs
  // the library's registration code.
  virtual void CaptureFilters(const CString& path, std::vector<std::unique_ptr<FilterOverride>>& found);
  // Shows the filter's own property pages.
  virtual void ShowFilterProperties(const FilterOverride& filter);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnApply() override;

  afx_msg void OnUpdateWhenSelected(CCmdUI* ui);
  afx_msg void OnUpdateBlock(CCmdUI* ui);
  afx_msg void OnUpdateUp(CCmdUI* ui);
  afx_msg void OnUpdateDown(CCmdUI* ui);
  afx_msg void OnUpdateMerit(CCmdUI* ui);
  afx_msg void OnUpdateAddSubType(CCmdUI* ui);
  afx_msg void OnUpdateDeleteType(CCmdUI* ui);
  afx_msg void OnAddFilter();
  afx_msg void OnRemove();
  afx_msg void OnMoveUp();
  afx_msg void OnMoveDown();
  afx_msg void OnFilterDoubleClick(NMHDR* header, LRESULT* result);
  afx_msg void OnOverrideItemChanged(NMHDR* header, LRESULT* result);
  afx_msg void OnLoadTypeClicked();
  afx_msg void OnMeritChanged();
  afx_msg void OnAddMediaType();
  afx_msg void OnAddSubType();
  afx_msg void OnDeleteType();
  afx_msg void OnResetList();
  afx_msg void OnTypeDoubleClick(NMHDR* header, LRESULT* result);
  afx_msg void OnTypeKeyDown(NMHDR* header, LRESULT* result);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 public:
  void OnFilterProperties();

 private:
  void AddRows(std::vector<std::unique_ptr<FilterOverride>>& records, bool checkUnsupported);
  void AppendRow(std::unique_ptr<FilterOverride> record, const CString& text);
  void UpdateDetails();
  void RebuildTypeTree(const FilterOverride& filter);
  HTREEITEM AddTypeItem(HTREEITEM major, size_t pairIndex);
  void SwapRows(int a, int b);
  int SelectedRow() const;
  void SelectRow(int row);
  static CString FileRowText(const FilterOverride& filter);

  CDropTarget m_dropTarget;
  bool m_dropRegistered = false;
};
