/*
 * Keeps two list views in step with the main window's live tool bar while the user adds, removes
 * and moves buttons. Rows carry the button id as item data, and the handlers find the row to act
 * on through the list's selection mark. A button record's place decides what is allowed: 0 can
 * move, 1 takes no button before it and 2 takes none after it. Handlers change the lists and the
 * bar together, naming the bar position by a neighbour's id because some bar entries have no row.
 */
#include "options/PPageToolBarLayout.h"

#include <algorithm>
#include <set>

#include "app/VendrakeApp.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "panels/PlayerToolBar.h"
#include "panels/ToolBarButtons.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageToolBarLayout, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageToolBarLayout, CQMVThemePPageBase)
ON_BN_CLICKED(IDC_TBL_ADD, &CPPageToolBarLayout::OnAdd)
ON_BN_CLICKED(IDC_TBL_REMOVE, &CPPageToolBarLayout::OnRemove)
ON_BN_CLICKED(IDC_TBL_UP, &CPPageToolBarLayout::OnMoveUp)
ON_BN_CLICKED(IDC_TBL_DOWN, &CPPageToolBarLayout::OnMoveDown)
ON_BN_CLICKED(IDC_TBL_DEFAULT, &CPPageToolBarLayout::OnDefault)
ON_UPDATE_COMMAND_UI(IDC_TBL_ADD, &CPPageToolBarLayout::OnUpdateAdd)
ON_UPDATE_COMMAND_UI(IDC_TBL_REMOVE, &CPPageToolBarLayout::OnUpdateMovable)
ON_UPDATE_COMMAND_UI(IDC_TBL_UP, &CPPageToolBarLayout::OnUpdateMovable)
ON_UPDATE_COMMAND_UI(IDC_TBL_DOWN, &CPPageToolBarLayout::OnUpdateMovable)
END_MESSAGE_MAP()

namespace {

// Gives -1 when no row is marked, which RowButton and IsValidInsertPos take as an out-of-range
// row.
int LayoutMark(const CListCtrl& list) {
  return static_cast<int>(const_cast<CListCtrl&>(list).SendMessage(LVM_GETSELECTIONMARK));
}

// Sets the mark along with the visible selection, because the button handlers read the mark. A row
// outside the list is ignored, as after the last row was deleted.
void SelectLayoutRow(CListCtrl& list, int row) {
  if (row < 0 || row >= list.GetItemCount()) return;
  list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list.SendMessage(LVM_SETSELECTIONMARK, 0, row);
}

// The button's name: the table's, else the key-binding table's.
CString LayoutButtonName(UINT id, const ToolBarButtonRecord& record) {
  if (!record.text.IsEmpty()) return record.text;
  // A text id whose string comes back empty is not final; the search goes on in the key bindings.
  if (record.textId) {
    const CString text = toolbar::ToolBarString(record.textId);
    if (!text.IsEmpty()) return text;
  }
  if (const CAppSettings* s = AfxGetAppSettings())
    for (const wmcmd& command : s->wmcmds)
      if (command.cmd == id) return LoadPageString(command.nameStringId);
  return {};
}

// Pause gets no row of its own: Play's row stands for both, and RemoveToolbarButton deletes the
// pair. Entries of style 1 are left out too, so a row number is not a tool-bar index.
bool ListedOnLayout(UINT id) {
  const ToolBarButtonRecord* record = toolbar::FindButton(id);
  return record && record->style != 1 && id != toolbar::kPause;
}

}  // namespace

CPPageToolBarLayout::CPPageToolBarLayout() : CQMVThemePPageBase(IDD_PPAGETOOLBARLAYOUT, IDD_PPAGETOOLBARLAYOUT) {}

// Asks the frame on each call and keeps no pointer. The result is null when the hook is unset,
// there is no bar or its window does not exist, so callers have to test it.
CPlayerToolBar* CPPageToolBarLayout::ToolBar() const {
  const auto& toolBar = GetOptionsFrameHooks().toolBar;
  CPlayerToolBar* bar = toolBar ? toolBar() : nullptr;
  return bar && bar->GetSafeHwnd() ? bar : nullptr;
}

void CPPageToolBarLayout::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_TBL_CURRENT, m_current);
  DDX_Control(dx, IDC_TBL_AVAILABLE, m_available);
}

BOOL CPPageToolBarLayout::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  CRect button;
  GetDlgItem(IDC_TBL_ADD)->GetClientRect(&button);
  // Multiplying first keeps the integer division useful: a button 30 pixels wide gets a 21-pixel
  // arrow.
  const int size = button.Width() * 7 / 10;
  const struct {
    UINT id;
    DWORD image;
  } arrows[] = {{IDC_TBL_ADD, IDR_TBL_LEFT},
                {IDC_TBL_REMOVE, IDR_TBL_RIGHT},
                {IDC_TBL_UP, IDR_SH_UP},
                {IDC_TBL_DOWN, IDR_SH_DOWN}};
  for (const auto& arrow : arrows) {
    SetDlgItemText(arrow.id, L"");
    SetButtonIcon(arrow.id, ButtonImageDescriptor{arrow.image, size, 0}, 1);
  }
  // Painting is held back while the lists are built. The Invalidate after it is switched on again
  // draws what was skipped.
  SetRedraw(FALSE);
  for (auto [list, heading] : {std::pair{&m_current, IDS_TBL_CURRENT}, std::pair{&m_available, IDS_TBL_AVAILABLE}}) {
    list->SetExtendedStyle(list->GetExtendedStyle() | LVS_EX_INFOTIP | LVS_EX_ONECLICKACTIVATE | LVS_EX_FULLROWSELECT);
    if (IsThemedDrawingOn()) list->m_fullRowHighlight = true;
    list->InsertColumn(0, LoadPageString(heading));
    list->SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER);
  }
  // Set on the current list alone, so GetCustomTextColors dims fixed rows there and the available
  // list keeps its usual colours.
  m_current.m_custom = this;
  // Must run before FillLists, since RowImage needs the loaded image count to find the disabled
  // half. Without images the count is 0 and fixed rows would get their normal picture.
  ReloadImages();
  FillLists();
  SetRedraw(TRUE);
  Invalidate();
  UpdateData(FALSE);
  return TRUE;
}

void CPPageToolBarLayout::ReloadImages() {
  CPlayerToolBar* bar = ToolBar();
  // Images the bar already holds are reused; a load is asked for only when there are none. The
  // toolbar page calls this after its image event, so open lists then receive the bar's present
  // set.
  if (bar && !bar->m_layoutImages) bar->LoadButtonImages(true, 32);
  HIMAGELIST images = bar ? bar->m_layoutImages : nullptr;
  for (CListCtrl* list : {static_cast<CListCtrl*>(&m_current), static_cast<CListCtrl*>(&m_available)})
    if (list->GetSafeHwnd()) list->SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

int CPPageToolBarLayout::RowImage(UINT id) const {
  const ToolBarButtonRecord* record = toolbar::FindButton(id);
  if (!record) return -1;
  CPlayerToolBar* bar = ToolBar();
  const int count = bar && bar->m_layoutImages ? ImageList_GetImageCount(bar->m_layoutImages) : 0;
  // The second half of the list holds the disabled images.
  return record->image + (record->place != 0 || id == 1001 || id == 1002 ? count / 2 : 0);
}

int CPPageToolBarLayout::InsertRow(CListCtrl& list, int at, UINT id) {
  const ToolBarButtonRecord* record = toolbar::FindButton(id);
  const int row = list.InsertItem(at, record ? LayoutButtonName(id, *record) : CString(), RowImage(id));
  // Uses the row the list reports, which can differ from the one asked for. RowButton depends on
  // this id.
  list.SetItemData(row, id);
  return row;
}

UINT CPPageToolBarLayout::RowButton(const CListCtrl& list, int row) const {
  if (row < 0 || row >= list.GetItemCount()) return 0;
  return static_cast<UINT>(list.GetItemData(row));
}

// Sizes the column to its content within the visible width, but not below the header's width. If
// the header measures 80, the rows 210 and the client area 200 with a 17-pixel scroll bar not yet
// shown, the limit is 183 and the column becomes 183.
void CPPageToolBarLayout::FitColumn(CListCtrl& list) {
  list.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER);
  const int header = list.GetColumnWidth(0);
  list.SetColumnWidth(0, LVSCW_AUTOSIZE);
  const int rows = list.GetColumnWidth(0);
  CRect client;
  list.GetClientRect(&client);
  int limit = client.Width();
  // Room for a scroll bar is set aside only while none is shown, as the client width already
  // leaves out a visible one.
  if (!(list.GetStyle() & WS_VSCROLL)) limit -= ::GetSystemMetrics(SM_CXVSCROLL);
  list.SetColumnWidth(0, std::min(std::max(header, rows), std::max(limit, header)));
}

void CPPageToolBarLayout::FillLists() {
  m_current.DeleteAllItems();
  m_available.DeleteAllItems();
  std::set<UINT> shown;
  if (CPlayerToolBar* bar = ToolBar()) {
    for (UINT id : bar->Buttons()) {
      if (!ListedOnLayout(id)) continue;
      InsertRow(m_current, m_current.GetItemCount(), id);
      shown.insert(id);
    }
  }
  SelectLayoutRow(m_current, m_current.GetItemCount() - 1);
  std::vector<UINT> rest;
  for (const auto& [id, record] : toolbar::ButtonTable())
    if (ListedOnLayout(id) && !shown.count(id)) rest.push_back(id);
  // Ordered by image index, with equal images left in table order. OnRemove inserts by the same
  // rule, so a removed button lands where a refill would put it.
  std::stable_sort(rest.begin(), rest.end(),
                   [](UINT a, UINT b) { return toolbar::FindButton(a)->image < toolbar::FindButton(b)->image; });
  for (UINT id : rest) InsertRow(m_available, m_available.GetItemCount(), id);
  SelectLayoutRow(m_available, 0);
  FitColumn(m_current);
  FitColumn(m_available);
}

// Both neighbours must agree: the row itself may not have place 1 and the one above may not have
// place 2. Row 0 has nothing above it, so only its own place counts.
bool CPPageToolBarLayout::IsValidInsertPos(int row) const {
  const ToolBarButtonRecord* here = toolbar::FindButton(RowButton(m_current, row));
  if (!here || here->place == 1) return false;
  if (row == 0) return true;
  const ToolBarButtonRecord* before = toolbar::FindButton(RowButton(m_current, row - 1));
  return before && before->place != 2;
}

bool CPPageToolBarLayout::Movable(int row) const {
  const ToolBarButtonRecord* record = toolbar::FindButton(RowButton(m_current, row));
  return record && record->place == 0;
}

bool CPPageToolBarLayout::RemoveToolbarButton(UINT id) {
  CPlayerToolBar* bar = ToolBar();
  if (!bar) return false;
  const int index = bar->CommandToIndex(id);
  if (index < 0) return false;
  bar->SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index));
  if (id == toolbar::kPlay || id == toolbar::kPause) {
    // Looked up after the first deletion, because that shifts the indexes of the buttons behind
    // it.
    const int other = bar->CommandToIndex(id == toolbar::kPlay ? toolbar::kPause : toolbar::kPlay);
    if (other >= 0) bar->SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(other));
  }
  bar->ApplyLayoutChange();
  return true;
}

void CPPageToolBarLayout::OnAdd() {
  const int source = LayoutMark(m_available);
  const UINT id = RowButton(m_available, source);
  const ToolBarButtonRecord* record = toolbar::FindButton(id);
  if (!record || record->place != 0) return;
  int target = LayoutMark(m_current);
  // With no row marked, the first position that accepts a button is used.
  if (target < 0)
    for (target = 0; target < m_current.GetItemCount() && !IsValidInsertPos(target); ++target) {
    }
  if (!IsValidInsertPos(target)) return;
  // Read before the insertion, after which this row number belongs to the new button.
  const UINT before = RowButton(m_current, target);
  InsertRow(m_current, target, id);
  m_available.DeleteItem(source);
  SelectLayoutRow(m_available, source);
  if (CPlayerToolBar* bar = ToolBar()) bar->InsertButton(before, id);
}

void CPPageToolBarLayout::OnRemove() {
  const int source = LayoutMark(m_current);
  if (!Movable(source)) return;
  const UINT id = RowButton(m_current, source);
  const int image = toolbar::FindButton(id)->image;
  // Goes past equal images too: with images 3, 5, 5, 9 a button with image 5 goes in at row 3.
  int at = 0;
  while (at < m_available.GetItemCount() && toolbar::FindButton(RowButton(m_available, at))->image <= image) ++at;
  InsertRow(m_available, at, id);
  m_current.DeleteItem(source);
  SelectLayoutRow(m_current, source);
  RemoveToolbarButton(id);
}

void CPPageToolBarLayout::Move(int step) {
  const int row = LayoutMark(m_current);
  if (!Movable(row)) return;
  // The target is the row to insert before, so one step down means row + 2; row + 1 would leave
  // the button in place. The loop below steps over positions that take no button, and running off
  // either end cancels the move.
  int target = step < 0 ? row - 1 : row + 2;
  while (target >= 0 && target < m_current.GetItemCount() && !IsValidInsertPos(target)) target += step;
  if (target < 0 || target >= m_current.GetItemCount()) return;
  const UINT id = RowButton(m_current, row);
  const UINT before = RowButton(m_current, target);
  m_current.DeleteItem(row);
  // Moving down, the deletion has shifted the target up by one. In A B C D, B at row 1 targets D
  // at row 3 and goes in at row 2, giving A C B D.
  const int placed = InsertRow(m_current, step < 0 ? target : target - 1, id);
  SelectLayoutRow(m_current, placed);
  CPlayerToolBar* bar = ToolBar();
  if (!bar) return;
  TBBUTTON button{};
  // The style is fetched while the button still exists, so that it goes back in with the same one.
  bar->SendMessage(TB_GETBUTTON, static_cast<WPARAM>(bar->CommandToIndex(id)), reinterpret_cast<LPARAM>(&button));
  RemoveToolbarButton(id);
  bar->InsertButton(before, id, button.fsStyle);
}

void CPPageToolBarLayout::OnMoveUp() { Move(-1); }

void CPPageToolBarLayout::OnMoveDown() { Move(1); }

void CPPageToolBarLayout::OnDefault() {
  CPlayerToolBar* bar = ToolBar();
  if (!bar) return;
  // The bar is reset first because FillLists reads the new order from it.
  bar->ResetButtonLayout();
  FillLists();
  bar->ApplyLayoutChange();
}

void CPPageToolBarLayout::GetCustomTextColors(int item, int, COLORREF& text, COLORREF& background,
                                              bool& backgroundForSelection) {
  if (Movable(item)) return;
  backgroundForSelection = true;
  if (IsThemedDrawingOn()) {
    text = ThemeColors.DisabledText;
    background = ThemeColors.WindowBackground;
  } else {
    text = 0xE0E0E0;
    background = 0xFFFFFF;
  }
}

BOOL CPPageToolBarLayout::OnApply() {
  UpdateData(TRUE);
  return CQMVThemePPageBase::OnApply();
}

void CPPageToolBarLayout::OnUpdateAdd(CCmdUI* ui) {
  ui->Enable(IsValidInsertPos(LayoutMark(m_current)) && LayoutMark(m_available) >= 0);
}

// Shared by Remove, Up and Down. It tests only whether the button can move; where a move has
// nowhere to go, Move returns without a change.
void CPPageToolBarLayout::OnUpdateMovable(CCmdUI* ui) { ui->Enable(Movable(LayoutMark(m_current))); }
