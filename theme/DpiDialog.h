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
  explicit CDpiAwareResizableDialog(UINT templateId, CWnd* parent = nullptr) : CResizableDialog(templateId, parent) {}
  ~CDpiAwareResizableDialog() override = default;

  BOOL OnInitDialog() override;
  // Keeps placement and size under the profile section.
  void EnablePlacementPersistence(LPCTSTR section);
  // Applies a DPI change (the message's arguments); also for derived
  // dialogs' own handlers.
  LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);

  virtual UINT GetDialogTemplateId() const { return 0; }
  virtual void OnDpiLayoutChanged() {}

  // Shows an icon (a stock one with `system`, else the program's) in the
  // static control at the control's size, again after each DPI change.
  void SetStaticIcon(int controlId, LPCWSTR iconName, bool system);
  // The first idle update runs right after initialisation.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual TrackSizeFactors GetTrackSizeFactors() const { return TrackSizeFactors{}; }

  struct StaticIcon {
    int controlId;
    LPCWSTR name;
    bool system;
  };
  std::vector<StaticIcon> m_staticIcons;
  int m_dpi = USER_DEFAULT_SCREEN_DPI;
  bool m_dpiChanging = false;
  bool m_maximized = false;
  bool m_persistence = false;
  bool m_dpiChangePending = false;
  bool m_shownOnce = false;
  CSize m_dluSize{0, 0};
  CFont m_dialogFont;

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg LRESULT OnDpiChangedMessage(WPARAM wParam, LPARAM lParam);
  afx_msg void OnDestroy();
  // The dialog's update handlers for its controls, and for the items of a
  // popup menu opened on it.
  afx_msg LRESULT OnKickIdle(WPARAM wParam, LPARAM lParam);
  afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL systemMenu);
  DECLARE_MESSAGE_MAP()

  int DetectInitialDpi();
  void ApplyDpiFontAndLayout(int dpi, CSize dluSize);
  void UpdateTrackSizes();
  void UpdateGripPlacement();

 private:
  // Loads the record's icon at its control's size into it; the icon it
  // replaced is destroyed when asked.
  bool LoadStaticIcon(const StaticIcon& record, bool destroyReplaced);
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

// The base of the player's modeless resizable dialogs: OK and Cancel hide the
// window and keep it for its next showing. On Windows 10 and later the window
// is a tool window for the moment it ends, so that hiding it does not play
// the task bar's closing animation; its extended style is the same afterwards.
class CModelessResizableDialog : public CDpiAwareResizableDialog {
  DECLARE_DYNAMIC(CModelessResizableDialog)
 public:
  explicit CModelessResizableDialog(UINT templateId, CWnd* parent = nullptr)
      : CDpiAwareResizableDialog(templateId, parent) {}
  ~CModelessResizableDialog() override = default;

  void EndModeless(int result);

 protected:
  void OnOK() override { EndModeless(IDOK); }
  void OnCancel() override { EndModeless(IDCANCEL); }
  DECLARE_MESSAGE_MAP()
};

// The themed base of the player's modeless resizable dialogs: the modeless
// base with the dark frame and the theme's control colours.
class CQMVThemeModelessResizableDialog : public CModelessResizableDialog, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemeModelessResizableDialog)
 public:
  explicit CQMVThemeModelessResizableDialog(UINT templateId, CWnd* parent = nullptr)
      : CModelessResizableDialog(templateId, parent) {}
  ~CQMVThemeModelessResizableDialog() override = default;

  BOOL OnInitDialog() override;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()
};
