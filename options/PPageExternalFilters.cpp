/*
 * Edits a private copy of the user's filter overrides: which filters are listed, their order and
 * ticks, and for each one its load type, merit and media types. workingOverrides owns the copies,
 * and each list row carries the index of its copy as item data, so rows can be reordered while the
 * vector stays put. Selecting a row leads through OnOverrideItemChanged to UpdateDetails, which
 * fills the detail controls; their handlers write straight into the selected copy. The settings
 * see nothing until OnApply walks the rows from top to bottom, stores fresh copies and saves them.
 */
#include "options/PPageExternalFilters.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "app/VendrakeApp.h"
#include "common/ComModules.h"
#include "common/MediaTypeNames.h"
#include "common/PathTextHelpers.h"
#include "dialogs/ComPropertySheet.h"
#include "dialogs/RegFilterChooserDlg.h"
#include "dialogs/SelectMediaTypeDlg.h"
#include "graph/FGFilter.h"
#include "graph/FakeFilterMapper.h"
#include "options/OptionsIds.h"
#include "platform/com/objbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/dshow/strmif.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/libloaderapi.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageExternalFiltersListBox, CQMVThemePlayerListCtrl)
IMPLEMENT_DYNAMIC(CPPageExternalFilters, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageExternalFilters, CQMVThemePPageBase)
ON_UPDATE_COMMAND_UI(IDC_EF_REMOVE, &CPPageExternalFilters::OnUpdateWhenSelected)
ON_UPDATE_COMMAND_UI(IDC_EF_PREFER, &CPPageExternalFilters::OnUpdateWhenSelected)
ON_UPDATE_COMMAND_UI(IDC_EF_SET_MERIT, &CPPageExternalFilters::OnUpdateWhenSelected)
ON_UPDATE_COMMAND_UI(IDC_EF_ADD_TYPE, &CPPageExternalFilters::OnUpdateWhenSelected)
ON_UPDATE_COMMAND_UI(IDC_EF_RESET_TYPES, &CPPageExternalFilters::OnUpdateWhenSelected)
ON_UPDATE_COMMAND_UI(IDC_EF_BLOCK, &CPPageExternalFilters::OnUpdateBlock)
ON_UPDATE_COMMAND_UI(IDC_EF_UP, &CPPageExternalFilters::OnUpdateUp)
ON_UPDATE_COMMAND_UI(IDC_EF_DOWN, &CPPageExternalFilters::OnUpdateDown)
ON_UPDATE_COMMAND_UI(IDC_EF_MERIT, &CPPageExternalFilters::OnUpdateMerit)
ON_UPDATE_COMMAND_UI(IDC_EF_ADD_SUBTYPE, &CPPageExternalFilters::OnUpdateAddSubType)
ON_UPDATE_COMMAND_UI(IDC_EF_DELETE_TYPE, &CPPageExternalFilters::OnUpdateDeleteType)
ON_BN_CLICKED(IDC_EF_ADD, &CPPageExternalFilters::OnAddFilter)
ON_BN_CLICKED(IDC_EF_REMOVE, &CPPageExternalFilters::OnRemove)
ON_BN_CLICKED(IDC_EF_UP, &CPPageExternalFilters::OnMoveUp)
ON_BN_CLICKED(IDC_EF_DOWN, &CPPageExternalFilters::OnMoveDown)
ON_NOTIFY(NM_DBLCLK, IDC_EF_LIST, &CPPageExternalFilters::OnFilterDoubleClick)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_EF_LIST, &CPPageExternalFilters::OnOverrideItemChanged)
ON_BN_CLICKED(IDC_EF_PREFER, &CPPageExternalFilters::OnLoadTypeClicked)
ON_BN_CLICKED(IDC_EF_BLOCK, &CPPageExternalFilters::OnLoadTypeClicked)
ON_BN_CLICKED(IDC_EF_SET_MERIT, &CPPageExternalFilters::OnLoadTypeClicked)
ON_EN_CHANGE(IDC_EF_MERIT, &CPPageExternalFilters::OnMeritChanged)
ON_BN_CLICKED(IDC_EF_ADD_TYPE, &CPPageExternalFilters::OnAddMediaType)
ON_BN_CLICKED(IDC_EF_ADD_SUBTYPE, &CPPageExternalFilters::OnAddSubType)
ON_BN_CLICKED(IDC_EF_DELETE_TYPE, &CPPageExternalFilters::OnDeleteType)
ON_BN_CLICKED(IDC_EF_RESET_TYPES, &CPPageExternalFilters::OnResetList)
ON_NOTIFY(NM_DBLCLK, IDC_EF_TYPES, &CPPageExternalFilters::OnTypeDoubleClick)
ON_NOTIFY(TVN_KEYDOWN, IDC_EF_TYPES, &CPPageExternalFilters::OnTypeKeyDown)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

GUID Guid(const wchar_t* text) { return GuidFromString(CString(text)); }

// Built on first use, so the table does not depend on the order in which static objects in other
// source files are initialised. AddRows refuses these classes whichever way a filter arrives.
const std::vector<GUID>& VideoRendererClasses() {
  static const std::vector<GUID> classes = {
      Guid(L"{71F080AA-8661-4093-B15E-4F6903E77D0A}"), Guid(L"{E1A8B82A-32CE-4B0D-BE0D-AA68C772E423}"),
      Guid(L"{760A8F35-97E7-479D-AAF5-DA9EFF95D751}"), Guid(L"{FA10746C-9B63-4B6C-BC49-FC300EA5F256}"),
      Guid(L"{51B4ABF3-748F-4E3B-A276-C828330E926A}"), Guid(L"{B87BEB7B-8D29-423F-AE4D-6582C10175AC}"),
      Guid(L"{70E102B0-5556-11CE-97C0-00AA0055595A}"), Guid(L"{6BC1CFFA-8FC1-4261-AC22-CFB4CC38DB50}"),
      Guid(L"{CD8743A1-3736-11D0-9E69-00C04FD7C15B}"), Guid(L"{A0025E90-E45B-11D1-ABE9-00A0C905F375}"),
      Guid(L"{C1F400A4-3F08-11D3-9F0B-006008039E37}"),
  };
  return classes;
}

// Consulted only through IsRendererOrWriterFilter, the test handed to the filter chooser. AddRows
// does not look at this list, so a filter from a dropped library is not measured against it.
const std::vector<GUID>& PlacedFilterClasses() {
  static const std::vector<GUID> classes = {
      Guid(L"{2DFCB782-EC20-4A7C-B530-4577ADB33F21}"), Guid(L"{6B237877-902B-4C6C-92F6-E63169A5166C}"),
      Guid(L"{9852A670-F845-491B-9BE6-EBD841B8A613}"), Guid(L"{93A22E7A-5091-45EF-BA61-6DA26156A5D0}"),
      Guid(L"{B98D13E7-55DB-4385-A33D-09FD1BA26338}"), Guid(L"{9B8C4620-2C1A-11D0-8493-00A02438AD48}"),
      Guid(L"{CC58E280-8AA1-11D1-B3F1-00AA003761C5}"), Guid(L"{6F26A6CD-967B-47FD-874A-7AED2C9D25A2}"),
      Guid(L"{7C23220E-55BB-11D3-8B16-00C04FB6BD3D}"), Guid(L"{E2510970-F137-11CE-8B67-00AA00A3F1A6}"),
      Guid(L"{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}"), Guid(L"{129D7E40-C10D-11D0-AFB9-00AA00B67A42}"),
      Guid(L"{D51BD5A3-7548-11CF-A520-0080C77EF58A}"), Guid(L"{42150CD9-CA9A-4EA5-9939-30EE037F6E74}"),
      Guid(L"{5F5AFF4A-2F7F-4279-88C2-CD88EB39D144}"), Guid(L"{ACD453BC-C58A-44D1-BBF5-BFB325BE2D78}"),
      Guid(L"{C6B400E2-20A7-4E58-A2FE-24619682CE6C}"),
  };
  return classes;
}

bool InClassList(const std::vector<GUID>& classes, const CLSID& clsid) {
  return std::find(classes.begin(), classes.end(), clsid) != classes.end();
}

// The choices offered when a new major type is added. The all-zero GUID comes first; as a subtype,
// the same value stands for any subtype.
const std::vector<GUID>& OfferedMajorTypes() {
  static const std::vector<GUID> types = {
      GUID{},
      Guid(L"{73646976-0000-0010-8000-00AA00389B71}"),
      Guid(L"{73647561-0000-0010-8000-00AA00389B71}"),
      Guid(L"{73747874-0000-0010-8000-00AA00389B71}"),
      Guid(L"{7364696D-0000-0010-8000-00AA00389B71}"),
      Guid(L"{E436EB83-524F-11CE-9F53-0020AF0BA770}"),
      Guid(L"{73766169-0000-0010-8000-00AA00389B71}"),
      Guid(L"{656C6966-0000-0010-8000-00AA00389B71}"),
      Guid(L"{73636D64-0000-0010-8000-00AA00389B71}"),
      Guid(L"{670AEA80-3A82-11D0-B79B-00AA003767A7}"),
      Guid(L"{F72A76E1-EB0A-11D0-ACE4-0000C0CC16BA}"),
      Guid(L"{0482DEE3-7817-11CF-8A03-00AA006ECB65}"),
      Guid(L"{74726C6D-0000-0010-8000-00AA00389B71}"),
      Guid(L"{736C7275-0000-0010-8000-00AA00389B71}"),
      Guid(L"{E436EB82-524F-11CE-9F53-0020AF0BA770}"),
      Guid(L"{0482DDE1-7817-11CF-8A03-00AA006ECB65}"),
      Guid(L"{0482DEE1-7817-11CF-8A03-00AA006ECB65}"),
      Guid(L"{36523B13-8EE5-11D1-8CA3-0060B057664A}"),
      Guid(L"{E06D8020-DB46-11CF-B4D1-00805F6CBBEA}"),
      Guid(L"{455F176C-4B06-47CE-9AEF-8CAEF73DF7B5}"),
      Guid(L"{ED0B916A-044D-11D1-AA78-00C04FC31D60}"),
      Guid(L"{E06D802E-DB46-11CF-B4D1-00805F6CBBEA}"),
  };
  return types;
}

// OnFilterProperties checks for a script library before it creates either of these two filters.
const CLSID kVapourSynthFilter = Guid(L"{3AB7506B-FC4A-4144-8EE3-A97FAB4F9CB3}");
const CLSID kAviSynthFilter = Guid(L"{E5E2C1A6-C90F-4247-8BF5-604FB180A932}");

// The one column as wide as its longest row, and at least as the list.
void FitFilterColumn(CListCtrl& list) {
  // Autosizing measures the text, and the result is widened only if it falls short: rows needing
  // 120 pixels in a client area of 300 give a column of 300, while rows needing 400 keep 400 and
  // the list scrolls.
  list.SetColumnWidth(0, LVSCW_AUTOSIZE);
  CRect client;
  list.GetClientRect(&client);
  if (list.GetColumnWidth(0) < client.Width()) list.SetColumnWidth(0, client.Width());
}

// Resolves a relative path the way ShowFilterProperties does before loading, so the mark in the
// list and the load look at the same place. It asks only for file attributes and does not open the
// file.
bool FilterFileFound(const CString& path) {
  return ::GetFileAttributesW(ResolveProgramRelativePath(path)) != INVALID_FILE_ATTRIBUTES;
}

// Whether the loader would find the library, without loading it: loading
// runs its start-up code just to learn that it is there.
bool LibraryPresent(const wchar_t* name) { return !qmv::platform::FindModuleFile(name).empty(); }

}  // namespace

bool IsVideoRendererClsid(const CLSID& clsid) { return InClassList(VideoRendererClasses(), clsid); }

// Wider than IsVideoRendererClsid: it is true for everything in either table.
bool IsRendererOrWriterFilter(const CLSID& clsid) {
  return IsVideoRendererClsid(clsid) || InClassList(PlacedFilterClasses(), clsid);
}

// Turns off the list view's built-in info and label tips, so that they do not appear alongside the
// row tips supplied through OnToolHitTest.
void CPPageExternalFiltersListBox::PreSubclassWindow() {
  CQMVThemePlayerListCtrl::PreSubclassWindow();
  SetExtendedStyle(GetExtendedStyle() & ~static_cast<DWORD>(LVS_EX_INFOTIP | LVS_EX_LABELTIP));
}

// Gives each row its own tool, so the tip changes as the pointer crosses into another row. The
// identifier is the row plus one, which makes row 0 tool 1 and keeps zero free; -1 tells MFC that
// there is nothing under the pointer. The const_casts are there because the hit test and rectangle
// calls are made from a const override.
INT_PTR CPPageExternalFiltersListBox::OnToolHitTest(CPoint point, TOOLINFOW* info) const {
  LVHITTESTINFO hit{};
  hit.pt = point;
  const int row = static_cast<int>(
      const_cast<CPPageExternalFiltersListBox*>(this)->SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (row < 0 || !info) return -1;
  CRect rect;
  const_cast<CPPageExternalFiltersListBox*>(this)->GetItemRect(row, &rect, LVIR_BOUNDS);
  info->hwnd = m_hWnd;
  info->uId = static_cast<UINT_PTR>(row + 1);
  info->rect = rect;
  // The text is requested later by a notification rather than stored here, so whoever answers it
  // has to subtract one from the identifier to get the row.
  info->lpszText = LPSTR_TEXTCALLBACKW;
  return row + 1;
}

CPPageExternalFilters::CPPageExternalFilters()
    : CQMVThemePPageBase(IDD_PPAGEEXTERNALFILTERS, IDD_PPAGEEXTERNALFILTERS) {}

CPPageExternalFilters::~CPPageExternalFilters() = default;

// loadTypeIndex is the zero-based position in the radio group that starts at IDC_EF_PREFER;
// position 2 is the one that enables the merit field. The ticks in the list are not exchanged here
// and are read row by row in OnApply.
void CPPageExternalFilters::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_EF_LIST, m_filters);
  DDX_Radio(dx, IDC_EF_PREFER, loadTypeIndex);
  DDX_Control(dx, IDC_EF_MERIT, m_merit);
  DDX_Control(dx, IDC_EF_TYPES, m_types);
  // Skipped when saving, because handlers call UpdateData(TRUE) often, even during command
  // updates, and reading values does not call for theming the tree again.
  if (!dx->m_bSaveAndValidate) m_types.ApplyTheme();
}

// Both marks can appear together: a temporary filter called Foo whose file is gone reads "Foo
// <temporary> <not found!>".
CString CPPageExternalFilters::FileRowText(const FilterOverride& filter) {
  CString text = filter.name;
  if (filter.fTemporary) text += L" <temporary>";
  if (!FilterFileFound(filter.path)) text += L" <not found!>";
  return text;
}

BOOL CPPageExternalFilters::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  m_filters.InsertColumn(0, L"");
  DWORD style = m_filters.GetExtendedStyle() | LVS_EX_CHECKBOXES;
  // Themed drawing and the list view's own double buffering are kept apart: one is on exactly when
  // the other is off.
  style = IsThemedDrawingOn() ? style & ~static_cast<DWORD>(LVS_EX_DOUBLEBUFFER) : style | LVS_EX_DOUBLEBUFFER;
  m_filters.SetExtendedStyle(style);
  m_dropRegistered = m_dropTarget.Register(this) != FALSE;

  workingOverrides.clear();
  if (CAppSettings* s = AfxGetAppSettings()) {
    for (const auto& stored : s->m_filters) {
      // A full copy, so that edits on the page leave the stored override alone and leaving without
      // applying discards them.
      auto copy = std::make_unique<FilterOverride>(*stored);
      CString text = L"<unknown>";
      if (copy->type == FilterOverride::EXTERNAL) {
        text = FileRowText(*copy);
      } else if (copy->type == FilterOverride::REGISTERED) {
        // A registered filter shows its current registered name. An empty name is taken to mean
        // that the registration is gone, and the stored name is shown with a mark instead.
        CFGFilterRegistry registered(copy->dispname);
        text = registered.GetName();
        if (text.IsEmpty()) text = copy->name + L" <not registered>";
      }
      const bool enabled = !copy->fDisabled;
      AppendRow(std::move(copy), text);
      // AppendRow ticks every new row, so the stored state has to be set after it. The flag was
      // read earlier because the record has been moved away by now.
      SetListRowChecked(m_filters, m_filters.GetItemCount() - 1, enabled);
    }
  }
  FitFilterColumn(m_filters);
  UpdateData(FALSE);
  return TRUE;
}

// Takes ownership of the record and ties it to a new last row. The item data is set before
// push_back, while size() is still the index the record will get: with three records present, the
// row gets 3 and the record lands at 3.
void CPPageExternalFilters::AppendRow(std::unique_ptr<FilterOverride> record, const CString& text) {
  const int row = m_filters.InsertItem(m_filters.GetItemCount(), text);
  m_filters.SetItemData(row, workingOverrides.size());
  SetListRowChecked(m_filters, row, true);
  workingOverrides.push_back(std::move(record));
}

// Returns -1 when no row is selected, which callers test before using the row as an index.
int CPPageExternalFilters::SelectedRow() const {
  return static_cast<int>(const_cast<CPPageExternalFiltersListBox&>(m_filters).GetNextItem(-1, LVNI_SELECTED));
}

// Selecting a row that was not selected also raises OnOverrideItemChanged, so row data must be
// correct before this is called. A negative row, as from an empty list, does nothing. The
// selection mark is moved too, because setting the item state alone leaves it on the old row.
void CPPageExternalFilters::SelectRow(int row) {
  if (row < 0) return;
  m_filters.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_filters.SendMessage(LVM_SETSELECTIONMARK, 0, row);
}

// Goes through the item data, not the row number, since the two differ once rows have been
// swapped. The pointer survives additions because the vector holds unique_ptrs; it ends when
// OnRemove erases that record.
FilterOverride* CPPageExternalFilters::GetSelectedOverride() {
  const int row = SelectedRow();
  if (row < 0) return nullptr;
  const size_t index = m_filters.GetItemData(row);
  return index < workingOverrides.size() ? workingOverrides[index].get() : nullptr;
}

// External filters show their path; registered ones show a general text. A row outside the list
// gives an empty string.
CString CPPageExternalFilters::HintOf(int row) const {
  if (row < 0 || row >= m_filters.GetItemCount()) return {};
  const FilterOverride& filter = *workingOverrides[m_filters.GetItemData(row)];
  return filter.type == FilterOverride::EXTERNAL ? filter.path : LoadPageString(IDS_EF_REGISTERED_FILTER);
}

// Brings the load type, merit and type tree in line with the selection. currentOverride remembers
// which record is displayed, and a repeated call for the same record returns early, so calling
// this after SelectRow costs little. A caller that changed the record behind the controls has to
// clear currentOverride first, as OnResetList does.
void CPPageExternalFilters::UpdateDetails() {
  FilterOverride* selected = GetSelectedOverride();
  if (!selected) {
    currentOverride = nullptr;
    loadTypeIndex = 0;
    UpdateData(FALSE);
    m_merit.SetValue(0);
    m_types.DeleteAllItems();
    return;
  }
  if (selected == currentOverride) return;
  currentOverride = selected;
  loadTypeIndex = selected->iLoadType;
  UpdateData(FALSE);
  // The record already holds this value, so if the field reports a change, OnMeritChanged finds
  // the same number and does not mark the page.
  m_merit.SetValue(selected->dwMerit);
  RebuildTypeTree(*selected);
}

HTREEITEM CPPageExternalFilters::AddTypeItem(HTREEITEM major, size_t pairIndex) {
  const GUID& subtype = currentOverride->guids[pairIndex * 2 + 1];
  HTREEITEM item = m_types.InsertItem(DescribeGuid(subtype), major);
  m_types.SetItemData(item, pairIndex + 1);
  return item;
}

// guids is a flat list of pairs, a major type followed by a subtype. Pairs whose major types have
// the same text share one top-level item, even when they are not adjacent. A major item carries 0
// and a subtype item its pair number plus one: for {V, a, A, b, V, c}, V gets children carrying 1
// and 3, and A a child carrying 2. The numbers go stale when pairs are erased, so the tree is
// rebuilt then.
void CPPageExternalFilters::RebuildTypeTree(const FilterOverride& filter) {
  m_types.DeleteAllItems();
  // Testing pair + 1 skips an unpaired last GUID and, unlike size() - 1, does not wrap around when
  // the list is empty.
  for (size_t pair = 0; pair + 1 < filter.guids.size(); pair += 2) {
    const CString majorText = DescribeGuid(filter.guids[pair]);
    HTREEITEM major = nullptr;
    for (HTREEITEM item = m_types.GetRootItem(); item; item = m_types.GetNextSiblingItem(item))
      if (m_types.GetItemText(item) == majorText) major = item;
    if (!major) {
      major = m_types.InsertItem(majorText);
      m_types.SetItemData(major, 0);
    }
    HTREEITEM child = m_types.InsertItem(DescribeGuid(filter.guids[pair + 1]), major);
    m_types.SetItemData(child, pair / 2 + 1);
  }
  for (HTREEITEM item = m_types.GetRootItem(); item; item = m_types.GetNextSiblingItem(item))
    m_types.Expand(item, TVE_EXPAND);
  if (HTREEITEM root = m_types.GetRootItem()) m_types.EnsureVisible(root);
}

// Runs for every change to a row, so it filters twice. Details are refreshed only when a row
// becomes selected, not when one loses the selection; moving from one row to another therefore
// refreshes once.
void CPPageExternalFilters::OnOverrideItemChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  if (change->iItem < 0 || !(change->uChanged & LVIF_STATE)) return;
  if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) UpdateDetails();
  // The tick is kept in the state image bits, 1 for clear and 2 for ticked. Ticking a row goes
  // from 0x1000 to 0x2000, and the XOR leaves 0x3000 within the mask; a mere change of selection
  // leaves 0 there.
  if ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) SetModified();
}

// Moves each accepted record into the page; a refused one stays with the caller and the loop goes
// on, so one refusal does not stop the others. Only the last row added ends up selected.
void CPPageExternalFilters::AddRows(std::vector<std::unique_ptr<FilterOverride>>& records, bool checkUnsupported) {
  int added = -1;
  for (auto& record : records) {
    // A record with no name, no merit and no types at all carries nothing to show or edit. Dropped
    // libraries skip this test.
    if (checkUnsupported && record->name.IsEmpty() && record->dwMerit == 0 && record->guids.empty()) {
      AfxMessageBox(LoadPageString(IDS_EF_UNSUPPORTED), MB_OK);
      continue;
    }
    if (IsVideoRendererClsid(record->clsid)) {
      AfxMessageBox(LoadPageString(IDS_EF_NO_RENDERERS), MB_OK);
      continue;
    }
    // The text must be complete before the move below, which leaves record empty.
    CString text = record->name;
    if (record->type == FilterOverride::EXTERNAL && !FilterFileFound(record->path)) text += L" <not found!>";
    AppendRow(std::move(record), text);
    added = m_filters.GetItemCount() - 1;
    FitFilterColumn(m_filters);
    SetModified();
  }
  if (added < 0) return;
  SelectRow(added);
  UpdateDetails();
}

bool CPPageExternalFilters::ChooseFilters(std::vector<std::unique_ptr<FilterOverride>>& chosen) {
  return CRegFilterChooserDlg::Choose(this, &IsRendererOrWriterFilter, chosen);
}

bool CPPageExternalFilters::ChooseMediaType(const std::vector<GUID>& offered, GUID& chosen) {
  return CSelectMediaType::Choose(offered, chosen, this);
}

void CPPageExternalFilters::OnAddFilter() {
  std::vector<std::unique_ptr<FilterOverride>> chosen;
  if (ChooseFilters(chosen)) AddRows(chosen, true);
}

// Removes both the row and its record, then repairs the links between the remaining ones.
// Renumbering has to come before SelectRow, because selecting a row looks up its record at once.
void CPPageExternalFilters::OnRemove() {
  const int row = SelectedRow();
  if (row < 0) return;
  const size_t index = m_filters.GetItemData(row);
  // Forgets the record before it is freed. Otherwise a later allocation at the same address could
  // pass for the displayed record, and UpdateDetails would leave old values on screen.
  if (currentOverride == workingOverrides[index].get()) currentOverride = nullptr;
  m_filters.DeleteItem(row);
  workingOverrides.erase(workingOverrides.begin() + static_cast<std::ptrdiff_t>(index));
  // The rows after the removed copy point one place earlier now.
  for (int other = 0; other < m_filters.GetItemCount(); ++other) {
    // Compares item data, not rows, because swapped rows are out of vector order. Removing index 1
    // of four leaves 0, 2 and 3, which become 0, 1 and 2.
    const size_t at = m_filters.GetItemData(other);
    if (at > index) m_filters.SetItemData(other, at - 1);
  }
  // Selects the row that moved into the gap, or the new last row. An empty list gives -1, which
  // selects nothing, and UpdateDetails then clears the controls.
  SelectRow(std::min(row, m_filters.GetItemCount() - 1));
  UpdateDetails();
  SetModified();
}

// Exchanges what the rows show and point to, while the records stay where they are in
// workingOverrides. All values are read before the first write. The data is swapped before the
// selection, so when the selection notification arrives, the newly selected row already leads to
// the record on display and the details are not rebuilt.
void CPPageExternalFilters::SwapRows(int a, int b) {
  const CString textA = m_filters.GetItemText(a, 0), textB = m_filters.GetItemText(b, 0);
  const DWORD_PTR dataA = m_filters.GetItemData(a), dataB = m_filters.GetItemData(b);
  const bool checkA = ListRowChecked(m_filters, a);
  const bool checkB = ListRowChecked(m_filters, b);
  const UINT stateA = m_filters.GetItemState(a, LVIS_SELECTED | LVIS_FOCUSED);
  const UINT stateB = m_filters.GetItemState(b, LVIS_SELECTED | LVIS_FOCUSED);
  m_filters.SetItemText(a, 0, textB);
  m_filters.SetItemText(b, 0, textA);
  m_filters.SetItemData(a, dataB);
  m_filters.SetItemData(b, dataA);
  SetListRowChecked(m_filters, a, checkB);
  SetListRowChecked(m_filters, b, checkA);
  m_filters.SetItemState(a, stateB, LVIS_SELECTED | LVIS_FOCUSED);
  m_filters.SetItemState(b, stateA, LVIS_SELECTED | LVIS_FOCUSED);
  // The mark follows the moved row, so that later keyboard or range selection starts from it.
  const int mark = static_cast<int>(m_filters.SendMessage(LVM_GETSELECTIONMARK));
  if (mark == a || mark == b) m_filters.SendMessage(LVM_SETSELECTIONMARK, 0, mark == a ? b : a);
}

void CPPageExternalFilters::OnMoveUp() {
  const int row = SelectedRow();
  if (row <= 0) return;
  SwapRows(row, row - 1);
  SetModified();
}

void CPPageExternalFilters::OnMoveDown() {
  const int row = SelectedRow();
  if (row < 0 || row + 1 >= m_filters.GetItemCount()) return;
  SwapRows(row, row + 1);
  SetModified();
}

// Shared by the three load type buttons. Clicking the button that is already chosen does not mark
// the page as changed.
void CPPageExternalFilters::OnLoadTypeClicked() {
  UpdateData(TRUE);
  FilterOverride* selected = GetSelectedOverride();
  if (!selected || selected->iLoadType == loadTypeIndex) return;
  selected->iLoadType = loadTypeIndex;
  SetModified();
}

// Follows each keystroke and reads the text as hexadecimal: "600000" becomes 0x600000, or 6291456.
// Text that yields no number, such as an emptied field, leaves the record's merit as it was. The
// window handle test covers a notification that comes before DoDataExchange has attached the
// field.
void CPPageExternalFilters::OnMeritChanged() {
  FilterOverride* selected = GetSelectedOverride();
  if (!selected || !m_merit.GetSafeHwnd()) return;
  CString text;
  m_merit.GetWindowText(text);
  unsigned long merit = 0;
  if (swscanf(text.GetString(), L"%lx", &merit) != 1 || merit == selected->dwMerit) return;
  selected->dwMerit = static_cast<DWORD>(merit);
  SetModified();
}

void CPPageExternalFilters::OnAddMediaType() {
  FilterOverride* selected = GetSelectedOverride();
  if (!selected) return;
  GUID chosen{};
  if (!ChooseMediaType(OfferedMajorTypes(), chosen)) return;
  if (std::find(selected->guids.begin(), selected->guids.end(), chosen) != selected->guids.end()) {
    AfxMessageBox(LoadPageString(IDS_EF_TYPE_IN_LIST), MB_ICONWARNING | MB_OK);
    return;
  }
  // A type is stored as a pair, so the new major type gets the any-subtype value at once. This
  // keeps the list even and gives the major item the child that OnAddSubType needs.
  selected->guids.push_back(chosen);
  selected->guids.push_back(GUID{});
  currentOverride = selected;
  RebuildTypeTree(*selected);
  SetModified();
}

void CPPageExternalFilters::OnAddSubType() {
  FilterOverride* selected = GetSelectedOverride();
  HTREEITEM major = m_types.GetSelectedItem();
  if (!selected || !major || m_types.GetParentItem(major)) return;
  HTREEITEM first = m_types.GetChildItem(major);
  if (!first) return;
  // The major item itself carries no pair number, so its GUID is taken from its first child: a
  // child carrying 3 means pair 2, whose major type is at guids[4].
  const GUID majorType = selected->guids[(m_types.GetItemData(first) - 1) * 2];
  GUID chosen{};
  if (!ChooseMediaType({GUID{}}, chosen)) return;
  // Compares only with subtypes under the same major type; the same subtype may appear under
  // another one.
  for (HTREEITEM child = first; child; child = m_types.GetNextSiblingItem(child)) {
    if (selected->guids[(m_types.GetItemData(child) - 1) * 2 + 1] == chosen) {
      AfxMessageBox(LoadPageString(IDS_EF_TYPE_IN_LIST), MB_ICONWARNING | MB_OK);
      return;
    }
  }
  // The pair goes to the end of the list, and RebuildTypeTree puts it back under the existing
  // major item.
  selected->guids.push_back(majorType);
  selected->guids.push_back(chosen);
  RebuildTypeTree(*selected);
  SetModified();
}

// Deletes one pair for a subtype item, or every pair grouped under a major item.
void CPPageExternalFilters::OnDeleteType() {
  FilterOverride* selected = GetSelectedOverride();
  HTREEITEM item = m_types.GetSelectedItem();
  if (!selected || !item) return;
  std::vector<size_t> pairs;
  if (HTREEITEM major = m_types.GetParentItem(item)) {
    const size_t pair = m_types.GetItemData(item) - 1;
    const bool lastChild = !m_types.GetPrevSiblingItem(item) && !m_types.GetNextSiblingItem(item);
    // A major type keeps at least one subtype: the last one becomes any subtype.
    if (lastChild)
      selected->guids[pair * 2 + 1] = GUID{};
    else
      pairs.push_back(pair);
    (void)major;
  } else {
    for (HTREEITEM child = m_types.GetChildItem(item); child; child = m_types.GetNextSiblingItem(child))
      pairs.push_back(m_types.GetItemData(child) - 1);
  }
  // Sorting through reverse iterators gives descending order, so each erase leaves the lower pairs
  // in place. For pairs 0 and 2, GUIDs 4 and 5 go first, then 0 and 1; the other way round, pair 2
  // would already have moved to 1.
  std::sort(pairs.rbegin(), pairs.rend());
  for (size_t pair : pairs)
    selected->guids.erase(selected->guids.begin() + static_cast<std::ptrdiff_t>(pair * 2),
                          selected->guids.begin() + static_cast<std::ptrdiff_t>(pair * 2 + 2));
  RebuildTypeTree(*selected);
  SetModified();
}

// Replaces the subtype in place. No pair moves, so the item numbers stay valid and changing the
// one item's text is enough; major items are ignored.
void CPPageExternalFilters::OnTypeDoubleClick(NMHDR*, LRESULT* result) {
  *result = 0;
  FilterOverride* selected = GetSelectedOverride();
  HTREEITEM item = m_types.GetSelectedItem();
  if (!selected || !item || !m_types.GetParentItem(item)) return;
  const size_t pair = m_types.GetItemData(item) - 1;
  GUID chosen = selected->guids[pair * 2 + 1];
  if (!ChooseMediaType({GUID{}}, chosen)) return;
  selected->guids[pair * 2 + 1] = chosen;
  m_types.SetItemText(item, DescribeGuid(chosen));
  SetModified();
}

void CPPageExternalFilters::OnTypeKeyDown(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (reinterpret_cast<const NMTVKEYDOWN*>(header)->wVKey == VK_DELETE) OnDeleteType();
}

// Returns the media types to the record's backup. For a filter that is still registered, the
// backup is first refreshed from its registration; otherwise the types saved earlier are used.
void CPPageExternalFilters::OnResetList() {
  FilterOverride* selected = GetSelectedOverride();
  if (!selected) return;
  if (selected->type == FilterOverride::REGISTERED) {
    CFGFilterRegistry registered(selected->dispname);
    if (!registered.GetName().IsEmpty()) selected->backup = registered.GetTypes();
  }
  selected->guids = selected->backup;
  // The selected record is still the same pointer, so without this UpdateDetails would return
  // early and keep the old tree.
  currentOverride = nullptr;
  UpdateDetails();
  SetModified();
}

void CPPageExternalFilters::OnFilterDoubleClick(NMHDR*, LRESULT* result) {
  *result = 0;
  OnFilterProperties();
}

// Stops with a message when one of the two script filters lacks its library, before any filter
// instance is created.
void CPPageExternalFilters::OnFilterProperties() {
  const FilterOverride* selected = GetSelectedOverride();
  if (!selected) return;
  if (selected->clsid == kVapourSynthFilter) {
    const char* path = std::getenv("VSSCRIPT_PATH");
    // An unset or empty variable falls back to the default library name. The temporary CString
    // lives until this call returns, so its pointer must not be kept in a variable for later use.
    if (!LibraryPresent(path && *path ? CString(path).GetString() : L"VSScript.dll")) {
      AfxMessageBox(LoadPageString(IDS_EF_NO_VAPOURSYNTH), MB_OK);
      return;
    }
  } else if (selected->clsid == kAviSynthFilter && !LibraryPresent(L"avisynth.dll")) {
    AfxMessageBox(LoadPageString(IDS_EF_NO_AVISYNTH), MB_OK);
    return;
  }
  ShowFilterProperties(*selected);
}

// Creates an instance just for the dialog, from the file or from the registration. Failure to
// create it, a filter without property pages and a sheet that gets no pages all end quietly.
void CPPageExternalFilters::ShowFilterProperties(const FilterOverride& filter) {
  CComPtr<IBaseFilter> instance;
  CString title;
  if (filter.type == FilterOverride::EXTERNAL) {
    if (FAILED(LoadComObjectFromFile(ResolveProgramRelativePath(filter.path), filter.clsid, &instance))) return;
    title = filter.name;
  } else {
    CFGFilterRegistry registered(filter.dispname);
    ExtraInterfaces extra;
    if (FAILED(registered.Create(&instance, extra)) || !instance) return;
    title = registered.GetName();
  }
  CComQIPtr<ISpecifyPropertyPages> pages = instance;
  if (!pages) return;
  CComPropertySheet sheet(title, this);
  if (sheet.AddPages(pages) <= 0) return;
  CComPtr<IFilterGraph> graph;
  // The filter joins a temporary graph because some property pages expect their filter to be in
  // one. If the graph cannot be created, the sheet is still shown.
  if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                                 reinterpret_cast<void**>(&graph))))
    graph->AddFilter(instance, L"");
  sheet.DoModal();
  if (graph) graph->RemoveFilter(instance);
}

void CPPageExternalFilters::CaptureFilters(const CString& path, std::vector<std::unique_ptr<FilterOverride>>& found) {
  CaptureLibraryFilters(path, found);
}

// Questions are asked per library, with No as the default button, and a refusal skips only that
// library. The filters found are added in one call at the end, so the last accepted one is
// selected.
void CPPageExternalFilters::OnDropAccepted(const std::vector<CString>& items, DROPEFFECT) {
  SetActiveWindow();
  std::vector<std::unique_ptr<FilterOverride>> found;
  for (const CString& path : items) {
    // Learning the filters runs the library's own code: only with the
    // user's word, and only for a library the loader can load.
    if (qmv::platform::FindModuleFile(path.GetString()).empty()) continue;
    CString question;
    question.Format(LoadPageString(IDS_EF_LOAD_QUESTION), path.GetString());
    if (AfxMessageBox(question, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) != IDYES) continue;
    CaptureFilters(path, found);
  }
  AddRows(found, false);
}

// Stores new copies in row order, which is how moves made by SwapRows take effect. The page keeps
// its own records, so editing can go on after Apply without touching the settings, and a tick is
// saved as the opposite of fDisabled.
BOOL CPPageExternalFilters::OnApply() {
  UpdateData(TRUE);
  if (CAppSettings* s = AfxGetAppSettings()) {
    s->m_filters.clear();
    for (int row = 0; row < m_filters.GetItemCount(); ++row) {
      auto copy = std::make_unique<FilterOverride>(*workingOverrides[m_filters.GetItemData(row)]);
      copy->fDisabled = !ListRowChecked(m_filters, row);
      s->m_filters.push_back(std::move(copy));
    }
    s->SaveExternalFilters();
  }
  return CQMVThemePPageBase::OnApply();
}

// Revokes the drop target while the window still exists. Clearing the flag keeps a second call
// from revoking it again.
void CPPageExternalFilters::OnDestroy() {
  if (m_dropRegistered) m_dropTarget.Revoke();
  m_dropRegistered = false;
  CQMVThemePPageBase::OnDestroy();
}

void CPPageExternalFilters::OnUpdateWhenSelected(CCmdUI* ui) { ui->Enable(SelectedRow() >= 0); }

// Blocking is offered only for registered filters, not for ones loaded from a file.
void CPPageExternalFilters::OnUpdateBlock(CCmdUI* ui) {
  const FilterOverride* selected = GetSelectedOverride();
  ui->Enable(selected && selected->type != FilterOverride::EXTERNAL);
}

void CPPageExternalFilters::OnUpdateUp(CCmdUI* ui) { ui->Enable(SelectedRow() > 0); }

void CPPageExternalFilters::OnUpdateDown(CCmdUI* ui) {
  const int row = SelectedRow();
  ui->Enable(row >= 0 && row + 1 < m_filters.GetItemCount());
}

// Reads the radio buttons first, so the field follows the chosen load type. It needs both the
// third option and a selected row.
void CPPageExternalFilters::OnUpdateMerit(CCmdUI* ui) {
  UpdateData(TRUE);
  ui->Enable(loadTypeIndex == 2 && SelectedRow() >= 0);
}

// A subtype can be added only while a top-level item, a major type, is selected, the same
// condition that OnAddSubType checks.
void CPPageExternalFilters::OnUpdateAddSubType(CCmdUI* ui) {
  HTREEITEM item = m_types.GetSelectedItem();
  ui->Enable(item && !m_types.GetParentItem(item));
}

void CPPageExternalFilters::OnUpdateDeleteType(CCmdUI* ui) { ui->Enable(m_types.GetSelectedItem() != nullptr); }
