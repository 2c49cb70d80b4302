/*
 * Lets the user build two shader chains, one before and one after resizing, from a list of
 * available files, and keep pairs of chains as named presets. Each CShaderListBox holds the full
 * paths beside its visible rows, and all edits go through its methods so that row and path keep
 * the same index. The page edits m_workingPresets and the list boxes; the settings are written in
 * OnApply, which also sends out the events. m_bPresetEdited records whether there is something to
 * save under the preset name and drives the Save button.
 */
#include "options/PPageShaders.h"

#include <algorithm>

#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "dialogs/OpenFileDlg.h"
#include "options/OptionsIds.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxdlgs.h"

IMPLEMENT_DYNAMIC(CShaderListBox, CQMVThemeListBox)
IMPLEMENT_DYNAMIC(CPPageShaders, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageShaders, CQMVThemePPageBase)
ON_BN_CLICKED(IDC_SH_ADD_FILE, &CPPageShaders::OnAddFile)
ON_BN_CLICKED(IDC_SH_REMOVE_FILE, &CPPageShaders::OnRemoveFile)
ON_BN_CLICKED(IDC_SH_ADD_PRE, &CPPageShaders::OnAddToPre)
ON_BN_CLICKED(IDC_SH_ADD_POST, &CPPageShaders::OnAddToPost)
ON_CONTROL_RANGE(BN_CLICKED, IDC_SH_PRE_UP, IDC_SH_POST_REMOVE, &CPPageShaders::OnChainButton)
ON_CBN_EDITCHANGE(IDC_SH_PRESET, &CPPageShaders::OnPresetEdited)
ON_BN_CLICKED(IDC_SH_LOAD, &CPPageShaders::OnLoad)
ON_BN_CLICKED(IDC_SH_SAVE, &CPPageShaders::OnSave)
ON_BN_CLICKED(IDC_SH_DELETE, &CPPageShaders::OnDelete)
ON_UPDATE_COMMAND_UI(IDC_SH_ADD_PRE, &CPPageShaders::OnUpdateAvailableSelected)
ON_UPDATE_COMMAND_UI(IDC_SH_ADD_POST, &CPPageShaders::OnUpdateAvailableSelected)
ON_UPDATE_COMMAND_UI(IDC_SH_REMOVE_FILE, &CPPageShaders::OnUpdateRemoveFile)
ON_UPDATE_COMMAND_UI(IDC_SH_LOAD, &CPPageShaders::OnUpdatePresetSelected)
ON_UPDATE_COMMAND_UI(IDC_SH_DELETE, &CPPageShaders::OnUpdatePresetSelected)
ON_UPDATE_COMMAND_UI(IDC_SH_SAVE, &CPPageShaders::OnUpdateSave)
ON_UPDATE_COMMAND_UI_RANGE(IDC_SH_PRE_UP, IDC_SH_POST_REMOVE, &CPPageShaders::OnUpdateChainButton)
END_MESSAGE_MAP()

namespace {

// The DSVidRen value for which ShowRendererNote shows the note on this page.
constexpr int kOuterVideoRenderer = 14;

// A folder of that name does not count as a shader file.
bool ShaderFileExists(const CString& path) {
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Ignores case, as Windows file names do, so the same file written in different case is not listed
// twice.
bool ShaderListHolds(const ShaderPathList& paths, const CString& path) {
  return std::any_of(paths.begin(), paths.end(), [&](const CString& p) { return p.CompareNoCase(path) == 0; });
}

}  // namespace

// Builds the row's text only; the path itself is kept in m_paths. A title containing _pass1 whose
// path expands to three passes shows (3P) in its place, while a single pass keeps its name. A file
// that is gone stays in the list with a mark, so the user can see and remove it.
CString CShaderListBox::GetDisplayText(const CString& path) {
  CString text = GetFileTitle(path);
  if (path.Find(L"_pass1") >= 0) {
    const size_t passes = ExpandShaderPasses({path}).size();
    if (passes >= 2) {
      CString count;
      count.Format(L" (%dP)", static_cast<int>(passes));
      text.Replace(L"_pass1", count);
    }
  }
  if (!ShaderFileExists(path)) text += L" <not found!>";
  return text;
}

// The path goes to the end of m_paths, so the list box must not sort its rows, or row and path
// would part. A failed AddString returns a negative number and adds no path.
int CShaderListBox::AddShader(const CString& path) {
  const int result = AddString(GetDisplayText(path));
  if (result >= 0) m_paths.push_back(path);
  return result;
}

int CShaderListBox::InsertShader(int index, const CString& path) {
  const int result = InsertString(index, GetDisplayText(path));
  // The row actually used is taken from the result, not from the index passed in: InsertString
  // appends when given -1.
  if (result >= 0) m_paths.insert(m_paths.begin() + result, path);
  return result;
}

int CShaderListBox::DeleteShader(int index) {
  const int result = DeleteString(static_cast<UINT>(index));
  // DeleteString returns the number of rows left, so 0 is a success: the last row has gone.
  if (result >= 0 && index >= 0 && index < static_cast<int>(m_paths.size())) m_paths.erase(m_paths.begin() + index);
  return result;
}

void CShaderListBox::ClearShaders() {
  ResetContent();
  m_paths.clear();
}

void CShaderListBox::SetShaderList(const ShaderPathList& paths) {
  // Given its own list, the box would clear the source before reading it.
  if (&paths == &m_paths) return;
  ClearShaders();
  for (const CString& path : paths) AddShader(path);
}

bool CShaderListBox::MoveSelectedUp() {
  const int selected = GetCurSel();
  if (selected <= 0 || selected >= GetCount()) return false;
  // A copy, not a reference, because DeleteShader erases this element before it is inserted again.
  const CString path = m_paths[selected];
  DeleteShader(selected);
  // With A, B, C and C selected, deleting row 2 and inserting at 1 gives A, C, B. The selection
  // moves with the shader, so repeated clicks carry it further.
  SetCurSel(InsertShader(selected - 1, path));
  return true;
}

bool CShaderListBox::MoveSelectedDown() {
  const int selected = GetCurSel();
  if (selected < 0 || selected + 1 >= GetCount()) return false;
  const CString path = m_paths[selected];
  DeleteShader(selected);
  // The deletion has already moved the next row up, so selected + 1 lands behind it: from A, B, C
  // with A selected, B and C remain, and inserting at 1 gives B, A, C.
  SetCurSel(InsertShader(selected + 1, path));
  return true;
}

bool CShaderListBox::RemoveSelected() {
  const int selected = GetCurSel();
  if (selected < 0 || DeleteShader(selected) < 0) return false;
  // The row that moved up is selected, or the new last one: removing row 2 of three selects row 1.
  // Repeated removal therefore needs no new click.
  if (GetCount() > 0) SetCurSel(std::min(selected, GetCount() - 1));
  return true;
}

// Makes each row a tool of its own, so the tip changes from row to row. The high word is set when
// the point lies outside the list's client area, and -1 means no tool there. Ids start at 1, so a
// handler must subtract 1 to get the row. The text is asked for only when the tip is shown.
INT_PTR CShaderListBox::OnToolHitTest(CPoint point, TOOLINFOW* info) const {
  auto* self = const_cast<CShaderListBox*>(this);
  const DWORD hit = static_cast<DWORD>(self->SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y)));
  const UINT item = LOWORD(hit);
  if (HIWORD(hit) || item >= m_paths.size() || !info) return -1;
  CRect rect;
  self->SendMessage(LB_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
  info->hwnd = m_hWnd;
  info->uId = item + 1;
  info->rect = rect;
  info->lpszText = LPSTR_TEXTCALLBACKW;
  return static_cast<INT_PTR>(item + 1);
}

CPPageShaders::CPPageShaders() : CQMVThemePPageBase(IDD_PPAGESHADERS, IDD_PPAGESHADERS) {
  // Announces m_events as the sender of the two events that applying this page can raise.
  GetAppEventRouter().RegisterSender(m_events, {QmvEvent::ShaderSelectionChanged, QmvEvent::ShaderListChanged});
}

void CPPageShaders::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_SH_AVAILABLE, m_shadersList);
  DDX_Control(dx, IDC_SH_PRE, m_preResize);
  DDX_Control(dx, IDC_SH_POST, m_postResize);
  DDX_Control(dx, IDC_SH_PRESET, m_presets);
}

void CPPageShaders::ShowRendererNote() {
  const CAppSettings* s = AfxGetAppSettings();
  if (CWnd* note = GetDlgItem(IDC_SH_NOTE))
    note->ShowWindow(s && s->DSVidRen == kOuterVideoRenderer ? SW_SHOW : SW_HIDE);
}

BOOL CPPageShaders::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  CAppSettings* s = AfxGetAppSettings();
  for (const CString& path : ListAvailableShaders()) m_shadersList.AddShader(path);
  if (s) {
    for (const CString& path : ParseShaderList(s->Extra))
      if (!IsInShadersFolder(path)) m_shadersList.AddShader(path);
    m_preResize.SetShaderList(ParseShaderList(s->PreResize));
    m_postResize.SetShaderList(ParseShaderList(s->PostResize));
    // Saving and deleting presets changes this working set, and only OnApply hands it to the
    // settings.
    m_workingPresets = StoredShaderPresets(*s);
  }
  for (const auto& [name, lists] : m_workingPresets) m_presets.AddString(name);
  if (s && !s->LastPreset.IsEmpty()) m_presets.SelectString(-1, s->LastPreset);
  CRect button;
  GetDlgItem(IDC_SH_PRE_UP)->GetClientRect(&button);
  // The icon takes six tenths of the button's height: 30 pixels give 18.
  const int size = button.Height() * 6 / 10;
  for (UINT id : {IDC_SH_PRE_UP, IDC_SH_POST_UP}) SetButtonIcon(id, ButtonImageDescriptor{IDR_SH_UP, size, 0}, 1);
  for (UINT id : {IDC_SH_PRE_DOWN, IDC_SH_POST_DOWN}) SetButtonIcon(id, ButtonImageDescriptor{IDR_SH_DOWN, size, 0}, 1);
  for (UINT id : {IDC_SH_PRE_REMOVE, IDC_SH_POST_REMOVE})
    SetButtonIcon(id, ButtonImageDescriptor{IDR_SH_REMOVE, size, 0}, 1);
  m_bPresetEdited = false;
  ShowRendererNote();
  return TRUE;
}

BOOL CPPageShaders::OnSetActive() {
  const BOOL active = CQMVThemePPageBase::OnSetActive();
  // Checked again on each visit, since the renderer setting may have changed while another page
  // was showing.
  ShowRendererNote();
  return active;
}

CString CPPageShaders::PresetText() const {
  CString text;
  m_presets.GetWindowText(text);
  return text;
}

// Stores the chains either as a named preset or as plain lists. The name is recorded only if both
// chains still equal the preset's; a preset that was loaded and then altered is applied without a
// name.
BOOL CPPageShaders::OnApply() {
  if (CAppSettings* s = AfxGetAppSettings()) {
    const ShaderPathList pre = m_preResize.Paths(), post = m_postResize.Paths();
    // The presets are stored first, because the test below also looks the name up in s->m_Shaders.
    SetShaderPresets(*s, m_workingPresets);
    bool asPreset = false;
    if (m_presets.GetCurSel() >= 0) {
      const CString name = PresetText();
      const auto found = m_workingPresets.find(name);
      if (found != m_workingPresets.end() && ShaderListsEqual(found->second.preResize, pre) &&
          ShaderListsEqual(found->second.postResize, post) && s->m_Shaders.count(name)) {
        // LastPreset is empty while SetCurrentShaderLists runs and gets its name afterwards, so
        // code that reads it during the call finds no preset.
        s->LastPreset.Empty();
        SetCurrentShaderLists(*s, found->second.preResize, found->second.postResize, &m_events);
        s->LastPreset = name;
        asPreset = true;
      }
    }
    if (!asPreset) {
      s->LastPreset.Empty();
      SetCurrentShaderLists(*s, pre, post, &m_events);
    }
    // Only files outside the shaders folder are stored, matching the filter in OnInitDialog.
    ShaderPathList extra;
    for (const CString& path : m_shadersList.Paths())
      if (!IsInShadersFolder(path)) extra.push_back(path);
    s->Extra = SerializeShaderList(extra);
    // Fired after Extra is written, so a listener that reads the setting gets the new list.
    m_events.Fire(QmvEvent::ShaderListChanged);
  }
  return CQMVThemePPageBase::OnApply();
}

// Returns false on cancel. OFN_NOCHANGEDIR keeps browsing from changing the process's current
// directory.
bool CPPageShaders::ChooseShaderFiles(std::vector<CString>& paths) {
  const CString filter = L"Pixel Shader Files (*.hlsl)|*.hlsl|";
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR,
                     filter, this, 0, TRUE);
  if (dialog.DoModal() != IDOK) return false;
  return GetFileDialogResultPaths(dialog, paths);
}

void CPPageShaders::OnAddFile() {
  std::vector<CString> chosen;
  if (!ChooseShaderFiles(chosen)) return;
  const ShaderPathList known = m_shadersList.Paths();
  for (const CString& path : chosen)
    if (!ShaderListHolds(known, path)) m_shadersList.AddShader(path);
  SetModified();
}

void CPPageShaders::OnRemoveFile() {
  m_shadersList.RemoveSelected();
  SetModified();
}

// There is no check for duplicates, so a chain can run the same shader more than once.
void CPPageShaders::AddSelectedTo(CShaderListBox& chain) {
  const int selected = m_shadersList.GetCurSel();
  if (selected < 0) return;
  chain.AddShader(m_shadersList.Paths()[selected]);
  m_bPresetEdited = true;
  SetModified();
}

void CPPageShaders::OnAddToPre() { AddSelectedTo(m_preResize); }

void CPPageShaders::OnAddToPost() { AddSelectedTo(m_postResize); }

// One handler serves six buttons, so their ids must be consecutive: up, down, remove for the first
// chain, then the same for the second. Offset 4 lies past IDC_SH_PRE_REMOVE and leaves remainder
// 1, which moves a shader down in the second chain.
void CPPageShaders::OnChainButton(UINT id) {
  CShaderListBox& chain = id <= IDC_SH_PRE_REMOVE ? m_preResize : m_postResize;
  switch ((id - IDC_SH_PRE_UP) % 3) {
    case 0:
      chain.MoveSelectedUp();
      break;
    case 1:
      chain.MoveSelectedDown();
      break;
    default:
      chain.RemoveSelected();
      break;
  }
  m_bPresetEdited = true;
  SetModified();
}

// Keeps the combo's selection in step with the typed name, because Load, Delete and OnApply go by
// the selected row.
void CPPageShaders::OnPresetEdited() {
  const CString text = PresetText();
  const int exact = m_presets.FindStringExact(-1, text);
  if (exact >= 0) {
    m_presets.SetCurSel(exact);
  } else if (m_presets.GetCurSel() >= 0) {
    // A typed name that is no preset's leaves no preset selected: Save then
    // adds it, and Load and Delete have nothing to work on.
    m_presets.SetCurSel(-1);
    // Clearing the selection also empties the edit field, so the typed text is put back with the
    // caret at its end and typing can go on.
    m_presets.SetWindowText(text);
    m_presets.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(text.GetLength(), text.GetLength()));
  }
  m_bPresetEdited = true;
}

// Replaces both chains with the preset's. They now match what is stored, so the edited mark is
// cleared and Save is disabled.
void CPPageShaders::OnLoad() {
  const int selected = m_presets.GetCurSel();
  if (selected >= 0) {
    CString name;
    m_presets.GetLBText(selected, name);
    if (const auto found = m_workingPresets.find(name); !name.IsEmpty() && found != m_workingPresets.end()) {
      m_preResize.SetShaderList(found->second.preResize);
      m_postResize.SetShaderList(found->second.postResize);
    }
  }
  m_bPresetEdited = false;
  SetModified();
}

void CPPageShaders::OnSave() {
  const CString name = PresetText();
  if (!name.IsEmpty()) {
    // A preset of the same name is overwritten. The combo gets a new row only when none is
    // selected, which OnPresetEdited ensures for a name that is new.
    m_workingPresets[name] = {m_preResize.Paths(), m_postResize.Paths()};
    if (m_presets.GetCurSel() < 0) m_presets.SetCurSel(m_presets.AddString(name));
  }
  m_bPresetEdited = false;
}

void CPPageShaders::OnDelete() {
  const int selected = m_presets.GetCurSel();
  if (selected < 0) return;
  CString name;
  // The name must be read before its row is deleted, as it is the key for the working set. The
  // chains stay as they are, and the edited mark lets them be saved again.
  m_presets.GetLBText(selected, name);
  m_presets.DeleteString(static_cast<UINT>(selected));
  m_workingPresets.erase(name);
  m_bPresetEdited = true;
}

void CPPageShaders::OnUpdateAvailableSelected(CCmdUI* ui) { ui->Enable(m_shadersList.GetCurSel() >= 0); }

// Files in the shaders folder cannot be taken off the list here: OnInitDialog would list them
// again the next time.
void CPPageShaders::OnUpdateRemoveFile(CCmdUI* ui) {
  const int selected = m_shadersList.GetCurSel();
  ui->Enable(selected >= 0 && !IsInShadersFolder(m_shadersList.Paths()[selected]));
}

void CPPageShaders::OnUpdatePresetSelected(CCmdUI* ui) { ui->Enable(m_presets.GetCurSel() >= 0); }

// Save needs both a change since the last load or save and a name to store it under.
void CPPageShaders::OnUpdateSave(CCmdUI* ui) { ui->Enable(m_bPresetEdited && !PresetText().IsEmpty()); }

// Uses the same id arithmetic as OnChainButton, so the two must change together. The limits match
// those of the move methods: with three rows and row 2 selected, up is enabled and down is not, as
// 2 + 1 is not below 3.
void CPPageShaders::OnUpdateChainButton(CCmdUI* ui) {
  const UINT id = ui->m_nID;
  const CShaderListBox& chain = id <= IDC_SH_PRE_REMOVE ? m_preResize : m_postResize;
  const int selected = const_cast<CShaderListBox&>(chain).GetCurSel();
  const int count = const_cast<CShaderListBox&>(chain).GetCount();
  switch ((id - IDC_SH_PRE_UP) % 3) {
    case 0:
      ui->Enable(selected > 0);
      break;
    case 1:
      ui->Enable(selected >= 0 && selected + 1 < count);
      break;
    default:
      ui->Enable(selected >= 0);
      break;
  }
}
