/*
 * Loads the stored tool-bar look into dialog controls and writes the edited values back on Apply.
 * OnInitDialog fills the eight command lists through FillActions and the image-set list through
 * FillStyles, tagging entries with a command id or an image-set kind as item data. OnActionChosen
 * adds a command to a list when the user picks the "<...>" entry. OnApply turns the item data back
 * into settings, then fires an event or calls the frame hooks for what changed.
 */
#include "options/PPageToolBar.h"

#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "dialogs/AddCommandDlg.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageToolBarLayout.h"
#include "platform/fs/afxfilefind.h"
#include "platform/fs/fileapi.h"

IMPLEMENT_DYNAMIC(CPPageToolBar, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageToolBar, CQMVThemePPageBase)
ON_CONTROL_RANGE(CBN_SELENDOK, IDC_TB_ACTION_FIRST, IDC_TB_RIGHT_ACTION_FIRST + 3, &CPPageToolBar::OnActionChosen)
END_MESSAGE_MAP()

namespace {

// Item data of the entry without a command. OnApply stores 0 for it, and FillActions turns a
// stored 0 back into this entry.
constexpr DWORD_PTR kToolBarNoCommand = 32786;
constexpr DWORD_PTR kToolBarMoreCommands = 5032;

bool ToolbarFileExists(const CString& path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The four larger sizes must exist with this one extension, so a folder that mixes SVG and PNG
// sizes fails both tries. withSmallest is written only on success.
bool HasToolbarImageSizes(const CString& folder, const wchar_t* extension, bool& withSmallest) {
  static const CString kNames[] = {L"buttons16", L"buttons24", L"buttons32", L"buttons48", L"buttons64"};
  for (int i = 1; i < 5; ++i)
    if (!ToolbarFileExists(folder + L"\\" + kNames[i] + extension)) return false;
  withSmallest = ToolbarFileExists(folder + L"\\" + kNames[0] + extension);
  return true;
}

// Returns a reference so that loading and saving share one order, the same as in m_actions: 0 to 3
// are clicks, 4 to 7 right clicks. List 5, for example, is ToolbarRightAction2. The index is not
// checked.
int& ToolBarActionSetting(CAppSettings& s, int list) {
  int* settings[] = {&s.ToolbarAction1,      &s.ToolbarAction2,      &s.ToolbarAction3,      &s.ToolbarAction4,
                     &s.ToolbarRightAction1, &s.ToolbarRightAction2, &s.ToolbarRightAction3, &s.ToolbarRightAction4};
  return *settings[list];
}

// Fails for id 0 and for an id absent from wmcmds, and then leaves name as it was.
bool ToolBarCommandNameOf(WORD id, CString& name) {
  const CAppSettings* s = AfxGetAppSettings();
  if (!s || id == 0) return false;
  for (const wmcmd& command : s->wmcmds) {
    if (command.cmd != id) continue;
    name = LoadPageString(command.nameStringId);
    return true;
  }
  return false;
}

void SelectEntryWithData(CComboBox& list, DWORD_PTR data) {
  for (int i = 0; i < list.GetCount(); ++i) {
    if (list.GetItemData(i) != data) continue;
    list.SetCurSel(i);
    break;
  }
  list.Invalidate();
}

// Before "<...>", the last entry.
void InsertToolBarCommand(CComboBox& list, WORD id, const CString& name) {
  // With "none" and "<...>" in the list the count is 2, so the command goes in at index 1 and
  // "<...>" moves to 2. The list must therefore already hold "<...>".
  const int item = list.InsertString(list.GetCount() - 1, name);
  list.SetItemData(item, id);
}

}  // namespace

int CheckToolbarImageFolder(const CString& folder) {
  bool smallest = false;
  if (HasToolbarImageSizes(folder, L".svg", smallest) || HasToolbarImageSizes(folder, L".png", smallest))
    return smallest ? 2 : 1;
  return -1;
}

CPPageToolBar::CPPageToolBar() : CQMVThemePPageBase(IDD_PPAGETOOLBAR, IDD_PPAGETOOLBAR) {
  GetAppEventRouter().RegisterSender(m_events, {QmvEvent::ToolBarSizeChanged, QmvEvent::ToolBarImagesChanged});
}

// Writes command only when the dialog ends with OK. Being virtual, it lets a derived page supply
// the command in another way.
bool CPPageToolBar::ChooseCommand(WORD& command) {
  CAddCommandDlg dialog(this);
  if (dialog.DoModal() != IDOK) return false;
  command = dialog.GetSelectedCommand();
  return true;
}

void CPPageToolBar::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Text(dx, IDC_TB_SCALE, m_iDefaultToolbarSize);
  // The range check has to follow the exchange of the field it checks. Its limits match the spin
  // button's range in OnInitDialog.
  DDV_MinMaxInt(dx, m_iDefaultToolbarSize, 16, 128);
  DDX_Control(dx, IDC_TB_SCALE_SPIN, m_sizeSpin);
  // The control ids must be consecutive, right-click lists straight after click lists, because
  // OnActionChosen subtracts the first id to get the index.
  for (int i = 0; i < 2 * kCustomButtons; ++i) DDX_Control(dx, IDC_TB_ACTION_FIRST + i, m_actions[i]);
  DDX_Control(dx, IDC_TB_STYLE, m_styleCtrl);
  DDX_Control(dx, IDC_TB_ALIGNMENT, m_alignmentCtrl);
}

void CPPageToolBar::FillActions(CComboBox& list, int command) {
  list.ResetContent();
  list.SetItemData(list.AddString(LoadPageString(IDS_TB_NONE)), kToolBarNoCommand);
  list.SetItemData(list.AddString(L"<...>"), kToolBarMoreCommands);
  CString name;
  // A stored command that wmcmds no longer lists gets no entry; "none" is selected instead, and
  // the next Apply stores 0.
  if (ToolBarCommandNameOf(static_cast<WORD>(command), name))
    InsertToolBarCommand(list, static_cast<WORD>(command), name);
  else
    command = 0;
  SelectEntryWithData(list, command ? static_cast<DWORD_PTR>(command) : kToolBarNoCommand);
}

void CPPageToolBar::FillStyles() {
  const CAppSettings* s = AfxGetAppSettings();
  m_styleCtrl.ResetContent();
  m_styleCtrl.SetItemData(m_styleCtrl.AddString(LoadPageString(IDS_TB_BUILT_IN)), 0);
  // Built-in is the starting choice and stays selected unless a folder below matches the stored
  // name.
  m_styleCtrl.SetCurSel(0);
  std::vector<CString> patterns;
  CString pattern;
  CombinePathInto(pattern, GetParentFolder(GetModuleFilePath()), L"toolbars\\*");
  patterns.push_back(pattern);
  CString appData;
  if (GetAppDataFolder(appData)) {
    CombinePathInto(pattern, appData, L"toolbars\\*");
    patterns.push_back(pattern);
  }
  for (const CString& each : patterns) {
    CFileFind finder;
    for (BOOL more = finder.FindFile(each); more;) {
      // FindNextFile has to run before the finder's entry can be read. Its result tells whether
      // another entry follows, so the last one is still handled in this pass.
      more = finder.FindNextFile();
      if (!finder.IsDirectory() || finder.IsDots()) continue;
      const int kind = CheckToolbarImageFolder(finder.GetFilePath());
      if (kind <= 0) continue;
      const CString name = finder.GetFileName();
      const int item = m_styleCtrl.AddString(name);
      m_styleCtrl.SetItemData(item, static_cast<DWORD_PTR>(kind));
      // The stored name counts only while a folder set is in use. If both places hold a folder of
      // that name, both are listed and the later one, from the application data, ends up selected.
      if (s && s->ToolbarType > 0 && name == s->ToolbarName) {
        m_styleCtrl.SetCurSel(item);
        m_styleCtrl.Invalidate();
      }
    }
  }
}

BOOL CPPageToolBar::OnInitDialog() {
  // The base call comes first because it binds the controls that the lines below fill.
  CQMVThemePPageBase::OnInitDialog();
  CAppSettings* s = AfxGetAppSettings();
  m_sizeSpin.SetRange32(16, 128);
  if (s) m_iDefaultToolbarSize = s->DefaultToolbarSize;
  AlignPageControls(this, {{IDC_TB_SCALE_LABEL, IDC_TB_SCALE}}, false);
  for (int i = 0; i < 2 * kCustomButtons; ++i) FillActions(m_actions[i], s ? ToolBarActionSetting(*s, i) : 0);
  FillStyles();
  FillComboStrings(m_alignmentCtrl, {IDS_TB_LEFT, IDS_TB_CENTER, IDS_TB_RIGHT});
  m_alignmentCtrl.SetCurSel(s ? s->ToolbarAlignment : 0);
  UpdateData(FALSE);
  return TRUE;
}

void CPPageToolBar::OnActionChosen(UINT id) {
  CComboBox& list = m_actions[id - IDC_TB_ACTION_FIRST];
  const int item = list.GetCurSel();
  if (item < 0 || list.GetItemData(item) != kToolBarMoreCommands) return;
  WORD command = 0;
  CString name;
  // A cancelled dialog or a command without a name falls back to "none", so "<...>" does not stay
  // selected.
  if (ChooseCommand(command) && ToolBarCommandNameOf(command, name)) {
    bool present = false;
    // A command already in the list is selected again, not added twice.
    for (int i = 0; i < list.GetCount(); ++i) present = present || list.GetItemData(i) == command;
    if (!present) InsertToolBarCommand(list, command, name);
    SelectEntryWithData(list, command);
  } else {
    SelectEntryWithData(list, kToolBarNoCommand);
  }
  SetModified();
}

BOOL CPPageToolBar::OnApply() {
  if (!UpdateData(TRUE)) return FALSE;
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return CQMVThemePPageBase::OnApply();
  const OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  // Copied before the style is stored, since the test below needs the old name to see a change.
  const CString oldName = s->ToolbarName;
  const int style = m_styleCtrl.GetCurSel();
  if (style > 0) {
    s->ToolbarType = static_cast<int>(m_styleCtrl.GetItemData(style));
    m_styleCtrl.GetLBText(style, s->ToolbarName);
  } else {
    s->ToolbarType = 0;
    s->ToolbarName.Empty();
  }
  const int oldSize = s->DefaultToolbarSize;
  s->DefaultToolbarSize = m_iDefaultToolbarSize;
  if (oldSize != s->DefaultToolbarSize || oldName != s->ToolbarName) {
    // One event is enough: if size and set both changed, only the image event fires.
    if (oldName == s->ToolbarName) {
      m_events.Fire(QmvEvent::ToolBarSizeChanged);
    } else {
      m_events.Fire(QmvEvent::ToolBarImagesChanged);
      // An open layout page shows the new images.
      if (CPropertySheet* sheet = GetParentSheet()) {
        for (int i = 0; i < sheet->GetPageCount(); ++i) {
          auto* layout = dynamic_cast<CPPageToolBarLayout*>(sheet->GetPage(i));
          // A layout page that was not opened yet has no window; it fetches its images in its own
          // OnInitDialog.
          if (!layout || !layout->GetSafeHwnd()) continue;
          layout->ReloadImages();
          break;
        }
      }
    }
    if (hooks.recalcLayout) hooks.recalcLayout();
  }
  for (int i = 0; i < 2 * kCustomButtons; ++i) {
    const int item = m_actions[i].GetCurSel();
    // No selection counts as "none", and both special entries are stored as 0.
    const DWORD_PTR data = item >= 0 ? m_actions[i].GetItemData(item) : kToolBarNoCommand;
    ToolBarActionSetting(*s, i) =
        data == kToolBarNoCommand || data == kToolBarMoreCommands ? 0 : static_cast<int>(data);
  }
  const int alignment = m_alignmentCtrl.GetCurSel();
  if (alignment != s->ToolbarAlignment) {
    s->ToolbarAlignment = alignment;
    if (hooks.arrangeToolbar) hooks.arrangeToolbar();
    if (hooks.recalcLayout) hooks.recalcLayout();
  }
  return CQMVThemePPageBase::OnApply();
}
