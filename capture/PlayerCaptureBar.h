// The docking panel "Capture Settings": the capture settings dialog as its
// only child, sized to it. Closing the panel by its close button, or the
// frame it floats in, stores "HideCaptureSettings" so that a capture open
// does not show it again by itself.
#pragma once

#include "capture/PlayerCaptureDialog.h"
#include "common/EventRouter.h"
#include "panels/PlayerBar.h"

constexpr UINT kCapturePanelId = 825;

class CPlayerCaptureBar : public CQMVThemePlayerBar {
  DECLARE_DYNAMIC(CPlayerCaptureBar)
 public:
  CPlayerCaptureBar(CWnd* mainWindow, ICaptureDialogHost* host);
  ~CPlayerCaptureBar() override;

  // The panel window (hidden by its owner afterwards) with the dialog in it.
  bool Create(CWnd* parent);
  // The title and the dialog made again in the interface's language; the
  // devices still bound fill the new window.
  void ReloadTexts() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CPlayerCaptureDialog m_capdlg;

 protected:
  afx_msg void OnNcLButtonUp(UINT hitTest, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  bool CreateDialogWindow();

  EventSubscriber m_events;
};
