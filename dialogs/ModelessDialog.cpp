/*
 * Activates an existing main window other than this dialog before the base class destroys the
 * dialog.
 */
#include "dialogs/ModelessDialog.h"

IMPLEMENT_DYNAMIC(CModelessDialog, CQMVThemeModelessResizableDialog)

BOOL CModelessDialog::DestroyWindow() {
  if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd() && main != this) main->SetActiveWindow();
  return CQMVThemeModelessResizableDialog::DestroyWindow();
}
