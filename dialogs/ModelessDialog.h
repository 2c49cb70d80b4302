// The base of the player's modeless tool windows that the main window makes
// on demand and deletes when they close (colour controls, debug shaders):
// closing destroys the window, after the main window is made active so that
// the focus does not fall to another program.
#pragma once

#include "theme/DpiDialog.h"

class CModelessDialog : public CQMVThemeModelessResizableDialog {
  DECLARE_DYNAMIC(CModelessDialog)
 public:
  explicit CModelessDialog(UINT templateId, CWnd* parent = nullptr)
      : CQMVThemeModelessResizableDialog(templateId, parent) {}
  ~CModelessDialog() override = default;

  BOOL DestroyWindow() override;

 protected:
  void OnCancel() override { DestroyWindow(); }
};
