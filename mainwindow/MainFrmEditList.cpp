// The edit-list editor's panel in the main window and the commands that
// mark clips at the playing position.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "dialogs/EditListEditor.h"
#include "mainwindow/MainFrm.h"
#include "theme/MessageBoxDialog.h"
#include "theme/ThemeDialogs.h"

// The window is destroyed while the object is still a whole CEditListEditor, so messages sent
// during the destruction find their handlers. An editor whose window was never created is only
// deleted.
void CMainFrame::EditListEditorDelete::operator()(CEditListEditor* editor) const {
  if (editor && editor->GetSafeHwnd()) editor->DestroyWindow();
  delete editor;
}

bool CMainFrame::CreateEditListPanel() {
  auto editor = std::unique_ptr<CEditListEditor, EditListEditorDelete>(new CEditListEditor);
  // On this failure or the next the local pointer deletes the editor and m_pEditListEditor stays
  // null, which the commands below test for.
  if (!EnableThemedDocking(this, CBRS_ALIGN_ANY)) return false;
  if (!editor->OnCreate(this)) return false;
  editor->EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(editor.get(), AFX_IDW_DOCKBAR_RIGHT);
  // The panel starts hidden; OnEditListToggle brings it up.
  ShowControlBar(editor.get(), FALSE, FALSE);
  m_pEditListEditor = std::move(editor);
  return true;
}

void CMainFrame::OpenEditList(const CStringW& title) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (m_pEditListEditor && settings && settings->EnableEDLEditor && !title.IsEmpty())
    m_pEditListEditor->OpenFile(title);
}

void CMainFrame::CloseEditList() {
  const CAppSettings* settings = AfxGetAppSettings();
  if (m_pEditListEditor && settings && settings->EnableEDLEditor) m_pEditListEditor->CloseFile();
}

void CMainFrame::OnEditListToggle() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !m_pEditListEditor) return;
  // The question comes only while the editor is off; any answer but Yes leaves both setting and
  // panel alone.
  if (!settings->EnableEDLEditor &&
      ThemedMessageBox(this, L"Do you want to activate the EDL editor?", nullptr, MB_ICONQUESTION | MB_YESNO) != IDYES)
    return;
  settings->EnableEDLEditor = true;
  // The panel's own style bit decides, so the toggle is right even while the main window itself is
  // not visible.
  ShowControlBar(m_pEditListEditor.get(), (m_pEditListEditor->GetStyle() & WS_VISIBLE) == 0, FALSE);
}

void CMainFrame::OnEditListCommand(UINT nID) {
  const CAppSettings* settings = AfxGetAppSettings();
  // A position to mark needs a loaded file, so DVD and other modes are turned away here.
  if (!settings || !settings->EnableEDLEditor || !m_pEditListEditor || GetLoadState() != MediaLoadState::Loaded ||
      m_playbackMode != PlaybackMode::File)
    return;
  const REFERENCE_TIME position = GetPlaybackPosition();
  switch (nID) {
    case kEditListSetInCommand:
      m_pEditListEditor->SetIn(position);
      break;
    case kEditListSetOutCommand:
      m_pEditListEditor->SetOut(position);
      break;
    case kEditListNewClipCommand:
      m_pEditListEditor->NewClip(position);
      break;
    default:
      // Any other id routed to this handler saves the list.
      m_pEditListEditor->SaveFile();
      break;
  }
}

void CMainFrame::OnUpdateEditListCommand(CCmdUI* pCmdUI) {
  pCmdUI->Enable(m_pEditListEditor && (m_pEditListEditor->GetStyle() & WS_VISIBLE));
}
