// The docking panel "Navigation Bar": the navigation dialog (the stored
// digital TV channels) as its only child, filling it. Closing the panel by
// its close button, or the frame it floats in, stores "HideNavigation".
#pragma once

#include "capture/PlayerNavigationDialog.h"
#include "common/EventRouter.h"
#include "panels/PlayerBar.h"

constexpr UINT kNavigationPanelId = 33415;

class CPlayerNavigationBar : public CQMVThemePlayerBar {
  DECLARE_DYNAMIC(CPlayerNavigationBar)
 public:
  CPlayerNavigationBar(CWnd* mainWindow, INavigationHost* host);
  ~CPlayerNavigationBar() override;

  // The panel window (hidden by its owner afterwards) with the dialog in it.
  BOOL Create(CWnd* parent);
  // The title and the dialog made again in the interface's language.
  void ReloadTexts() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

  CPlayerNavigationDialog m_navdlg;

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnNcLButtonUp(UINT hitTest, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  bool CreateDialogWindow();
  void FitDialog();

  CWnd* m_parent = nullptr;
  EventSubscriber m_events;
};
