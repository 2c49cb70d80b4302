// The DPI-aware resizable dialog: its font and the positions of its controls
// follow the DPI of the monitor it is on, its size is remembered in dialog
// units, and its size grip sits at the dialog's DPI.
#pragma once

#include <vector>

#include "platform/mfc/ResizableDialog.h"
#include "theme/ThemeUtil.h"

struct TrackSizeFactors {
  double minWidth = 1.0, minHeight = 1.0;
  bool useMin = true;
  double maxWidth = 1.0, maxHeight = 1.0;
  bool useMax = false;
};

// One control of a dialog template, in dialog units.
struct TemplateItem {
  int id = 0;
  CRect rect;
  CString className;
};
// The template's size in dialog units and its items in order; false for a
// template that cannot be read.
bool ReadDialogTemplate(const DLGTEMPLATE* dialogTemplate, CSize& size, std::vector<TemplateItem>& items);

class CDpiAwareResizableDialog : public CResizableDialog {
  DECLARE_DYNAMIC(CDpiAwareResizableDialog)
 public:
  explicit CDpiAwareResizableDialog(UINT templateId, CWnd* parent = nullptr)
      : CResizableDialog(templateId, parent) {}
  ~CDpiAwareResizableDialog() override = default;

  BOOL OnInitDialog() override;
  // Keeps placement and size under the profile section.
  void EnablePlacementPersistence(LPCTSTR section);
  // Applies a DPI change (the message's arguments); also for derived
  // dialogs' own handlers.
  LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);

  virtual UINT GetDialogTemplateId() const { return 0; }
  virtual void OnDpiLayoutChanged() {}
  virtual TrackSizeFactors GetTrackSizeFactors() const { return TrackSizeFactors{}; }

  int m_dpi = USER_DEFAULT_SCREEN_DPI;
  bool m_dpiChanging = false;
  bool m_maximized = false;
  bool m_persistence = false;
  bool m_dpiChangePending = false;
  CSize m_dluSize{0, 0};
  CFont m_dialogFont;

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg LRESULT OnDpiChangedMessage(WPARAM wParam, LPARAM lParam);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  int DetectInitialDpi();
  void ApplyDpiFontAndLayout(int dpi, CSize dluSize);
  void UpdateTrackSizes();
  void UpdateGripPlacement();

 private:
  const DLGTEMPLATE* Template() const;
  bool FontMetrics(int dpi, int& averageWidth, int& height) const;
  void PlaceControlsFromTemplate(const std::vector<TemplateItem>& items, int averageWidth, int height);
  void ShiftControlsForResize(const std::vector<TemplateItem>& items, CSize templateSize, int dx, int dy);
};

// The theme's resizable dialog: dark frame at initialisation, theme colours
// for its children, a full repaint on every size change.
class CQMVThemeResizableDialog : public CDpiAwareResizableDialog, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemeResizableDialog)
 public:
  explicit CQMVThemeResizableDialog(UINT templateId, CWnd* parent = nullptr)
      : CDpiAwareResizableDialog(templateId, parent) {}
  ~CQMVThemeResizableDialog() override = default;

  BOOL OnInitDialog() override;
  // The finishing step of the dialogs' own initialisation.
  void ApplyTheme();

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// The themed base of the player's modeless resizable dialogs: the DPI-aware
// resizable dialog with the dark frame and the theme's control colours.
class CQMVThemeModelessResizableDialog : public CDpiAwareResizableDialog, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemeModelessResizableDialog)
 public:
  explicit CQMVThemeModelessResizableDialog(UINT templateId, CWnd* parent = nullptr)
      : CDpiAwareResizableDialog(templateId, parent) {}
  ~CQMVThemeModelessResizableDialog() override = default;

  BOOL OnInitDialog() override;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()
};
