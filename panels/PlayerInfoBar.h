// CPlayerInfoBar: a flat bar along the bottom of the main window with lines
// of a label on the left and a value on the right, one under the other. The
// owner adds, changes and removes lines by label; the bar knows nothing of
// what they mean. The main window keeps two: one about the current media,
// one with playback statistics. Labels are right-aligned and never cut,
// values end with an ellipsis when they do not fit and carry a tool tip
// with their whole text.
#pragma once

#include <memory>
#include <vector>

#include "common/EventRouter.h"
#include "panels/BarOwner.h"
#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxext.h"
#include "theme/ThemeToolTip.h"
#include "theme/ThemeWidgets.h"

class CPlayerInfoBar : public CDialogBar {
  DECLARE_DYNAMIC(CPlayerInfoBar)
 public:
  static constexpr UINT kTemplateId = 10020;

  explicit CPlayerInfoBar(IBarOwner* owner);
  ~CPlayerInfoBar() override;

  // Made from the empty template along the bottom, with its tool tip.
  BOOL Create(CWnd* parent, UINT id = kTemplateId);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;

  // Sets, adds or (for an empty value) removes the line with that label;
  // true when a line was added or removed, so that the bar's height changed.
  bool SetLine(const CString& label, CString value);
  // The line's value; empty when there is none.
  void GetLine(const CString& label, CString& value) const;
  bool RemoveLine(const CString& label);
  void RemoveAllLines();
  int LineCount() const { return static_cast<int>(m_labels.size()); }
  // The tool tip the current look uses, made again.
  void CreateToolTips();
  // Fonts for the owner's DPI after it changed.
  void OnDpiChanged();
  // Where the line's label and value lie, in client coordinates.
  CRect LabelRect(int line) const;
  CRect ValueRect(int line) const;
  // The text the value's tool tip shows; empty when it has none.
  CString ToolTipText(int line) const;

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg LRESULT OnThemeChanged(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  WindowDpiScale Scale() const;
  CToolTipCtrl& CurrentTip();
  void AddTool(CStatusLabel& value, const CString& text);
  void Relayout();
  int Find(const CString& label) const;
  CRect RectOf(const std::vector<std::unique_ptr<CStatusLabel>>& column, int line) const;

  IBarOwner* m_owner;
  std::vector<std::unique_ptr<CStatusLabel>> m_labels;
  std::vector<std::unique_ptr<CStatusLabel>> m_values;
  CToolTipCtrl m_tip;
  CQMVThemeToolTipCtrl m_themedTip;
  EventSubscriber m_events;
};
