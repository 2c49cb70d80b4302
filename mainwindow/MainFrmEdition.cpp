// What the main window does differently as the second player, QMV-ZUreda:
// its Dialogue Boost hand-over. The main player passes through every
// function here unchanged.
#include "app/Edition.h"
#include "mainwindow/MainFrm.h"
#include "panels/PlayerToolBar.h"

void CMainFrame::ApplyEditionDialogueBoost() {
  if (!IsSecondEdition()) return;
  if (CPlayerToolBar* tools = GetToolBar(); tools && tools->GetSafeHwnd()) tools->ApplyDialogueBoost();
}
