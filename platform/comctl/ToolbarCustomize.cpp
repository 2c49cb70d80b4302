// The toolbar's "Customize Toolbar" dialog. The parent offers the buttons
// that may be added (TBN_GETBUTTONINFO, asked index by index until it answers
// FALSE; a separator is always offered first) and decides each change
// (TBN_QUERYINSERT, TBN_QUERYDELETE); every change made is told with
// TBN_TOOLBARCHANGE, Reset asks the parent to rebuild the bar (TBN_RESET).
// The dialog works on the toolbar through its own messages only.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"

namespace qmv::platform::comctl {

namespace {

// Ids run on from 201 and so stay clear of IDOK and IDCANCEL, which arrive through the same switch
// in Command.
enum : int {
  kAvailableList = 201,
  kAdd,
  kRemove,
  kCurrentList,
  kReset,
  kHelp,
  kMoveUp,
  kMoveDown,
};

// One row of either list. In the current list the index can be larger than the row, because hidden
// buttons keep their place on the bar but get no row; entries of the available list keep -1.
struct Entry {
  TBBUTTON button{};
  std::wstring text;
  int index = -1;  // on the toolbar; the current list ends with a blank entry at the end of the bar
};

// The toolbar holds the only lasting state. Adding, removing and moving follow one order: ask the
// parent, send the toolbar message, call Changed, then Fill, which throws both vectors away and
// reads them again. Rows, indices and references taken before a Fill must therefore not be used
// after it.
class Customizer {
 public:
  explicit Customizer(HWND toolbar) : m_toolbar(toolbar) {}

  // The begin and end notifications stay paired even when the parent declines with
  // TBNRF_ENDCUSTOMIZE and no dialog is made. The dialog is modal, so the object outlives it and
  // can be passed as a plain pointer.
  void Run() {
    NMHDR begin{};
    Notify(TBN_BEGINADJUST, &begin);
    NMHDR init{};
    LRESULT flags = Notify(TBN_INITCUSTOMIZE, &init);
    if (!(flags & TBNRF_ENDCUSTOMIZE)) {
      m_hideHelp = (flags & TBNRF_HIDEHELP) != 0;
      user::dialogs::DialogTemplateWriter t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER, 0, 0, 340,
                                            136, L"Customize Toolbar");
      t.Add(0x82, L"A&vailable toolbar buttons:", 0xFFFF, SS_LEFT, 4, 5, 110, 9)
          .Add(0x83, L"", kAvailableList, ListStyle(), 4, 16, 110, 114, WS_EX_CLIENTEDGE)
          .Add(0x80, L"A&dd ->", kAdd, BS_PUSHBUTTON | WS_TABSTOP, 120, 42, 54, 14)
          .Add(0x80, L"<- &Remove", kRemove, BS_PUSHBUTTON | WS_TABSTOP, 120, 60, 54, 14)
          .Add(0x82, L"Current tool&bar buttons:", 0xFFFF, SS_LEFT, 180, 5, 100, 9)
          .Add(0x83, L"", kCurrentList, ListStyle(), 180, 16, 100, 114, WS_EX_CLIENTEDGE)
          .Add(0x80, L"&Close", IDCANCEL, BS_DEFPUSHBUTTON | WS_TABSTOP, 284, 16, 52, 14)
          .Add(0x80, L"R&eset", kReset, BS_PUSHBUTTON | WS_TABSTOP, 284, 34, 52, 14)
          .Add(0x80, L"&Help", kHelp, BS_PUSHBUTTON | WS_TABSTOP, 284, 52, 52, 14)
          .Add(0x80, L"Move &Up", kMoveUp, BS_PUSHBUTTON | WS_TABSTOP, 284, 80, 52, 14)
          .Add(0x80, L"Move &Down", kMoveDown, BS_PUSHBUTTON | WS_TABSTOP, 284, 98, 52, 14);
      // A modal dialog disables its owner, so the top-level window is chosen to block the whole
      // window around the toolbar.
      HWND owner = GetAncestor(m_toolbar, GA_ROOT);
      // The lists ask for their item height while the dialog is made, before WM_INITDIALOG.
      t_opening = this;
      DialogBoxIndirectParamW(nullptr, t.Get(), owner, &Customizer::Proc, reinterpret_cast<LPARAM>(this));
      t_opening = nullptr;
    }
    NMHDR end{};
    Notify(TBN_ENDADJUST, &end);
  }

 private:
  // Without LBS_HASSTRINGS the lists hold no text, and DrawItem takes it from the vectors. Without
  // LBS_SORT row i stays entry i, which every lookup by row depends on.
  static DWORD ListStyle() { return LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP; }

  // Sends synchronously and returns the parent's answer. Callers with a larger structure pass its
  // hdr, the first member, so the parent can read the rest from the same address.
  LRESULT Notify(UINT code, NMHDR* header) const {
    header->hwndFrom = m_toolbar;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(m_toolbar));
    header->code = code;
    return SendMessageW(GetParent(m_toolbar), WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
  }

  // For an insertion the index is the place the button would take, for a deletion the place it has
  // now. A nonzero answer permits the change.
  bool Ask(UINT code, int index, const TBBUTTON& button) const {
    NMTOOLBARW nm{};
    nm.iItem = index;
    nm.tbButton = button;
    return Notify(code, &nm.hdr) != 0;
  }

  void Changed() const {
    NMHDR changed{};
    Notify(TBN_TOOLBARCHANGE, &changed);
  }

  static INT_PTR CALLBACK Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Stored before it is read back on the next line, so WM_INITDIALOG already finds its object
    // here; earlier messages read zero and fall back to t_opening.
    if (msg == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* self = reinterpret_cast<Customizer*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self) self = t_opening;
    if (!self) return FALSE;
    switch (msg) {
      case WM_INITDIALOG:
        // Must be set before Fill, which reaches the lists through m_dialog.
        self->m_dialog = dialog;
        if (self->m_hideHelp) ShowWindow(GetDlgItem(dialog, kHelp), SW_HIDE);
        self->Fill(0, 0);
        return TRUE;
      case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        mis->itemHeight = static_cast<UINT>(self->ItemHeight());
        return TRUE;
      }
      case WM_DRAWITEM:
        self->DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      case WM_COMMAND:
        self->Command(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
  }

  void Command(int id, int code) {
    switch (id) {
      case kAvailableList:
        if (code == LBN_DBLCLK) Add();
        if (code == LBN_SELCHANGE) Enable();
        break;
      case kCurrentList:
        if (code == LBN_DBLCLK) Remove();
        if (code == LBN_SELCHANGE) Enable();
        break;
      case kAdd:
        Add();
        break;
      case kRemove:
        Remove();
        break;
      case kMoveUp:
      case kMoveDown:
        Move(id == kMoveUp ? -1 : 1);
        break;
      // The parent has finished rebuilding when Notify returns, so Fill reads the new bar.
      case kReset: {
        NMHDR reset{};
        Notify(TBN_RESET, &reset);
        Fill(0, 0);
        break;
      }
      case kHelp: {
        NMHDR help{};
        Notify(TBN_CUSTHELP, &help);
        break;
      }
      // Escape arrives as IDCANCEL, the id the Close button has too. Nothing is undone here, since
      // each change was made on the toolbar at once.
      case IDCANCEL:
      case IDOK:
        EndDialog(m_dialog, IDCANCEL);
        break;
    }
  }

  // Gives LB_ERR, which is -1, when no row is selected; callers have to allow for it.
  int Selected(int list) const { return static_cast<int>(SendDlgItemMessageW(m_dialog, list, LB_GETCURSEL, 0, 0)); }

  // Reads both lists again from the toolbar and the parent, selecting the
  // given rows.
  void Fill(int availableRow, int currentRow) {
    m_current.clear();
    m_available.clear();
    int count = static_cast<int>(SendMessageW(m_toolbar, TB_BUTTONCOUNT, 0, 0));
    std::vector<int> onBar;
    for (int i = 0; i < count; ++i) {
      Entry e;
      e.index = i;
      if (!SendMessageW(m_toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&e.button))) continue;
      // Recorded before the hidden test, so a hidden button is not offered a second time although
      // it has no row. Separators are left out because a bar may hold many.
      if (!(e.button.fsStyle & BTNS_SEP)) onBar.push_back(e.button.idCommand);
      if (e.button.fsState & TBSTATE_HIDDEN) continue;
      m_current.push_back(e);
    }
    // With five buttons on the bar this entry has index 5, so adding while it is selected appends
    // after the last button.
    Entry end;
    end.index = count;
    m_current.push_back(end);

    Entry separator;
    separator.button.fsStyle = BTNS_SEP;
    separator.text = L"Separator";
    m_available.push_back(separator);
    // The bound ends the loop even if the parent never answers FALSE.
    for (int k = 0; k < 4096; ++k) {
      wchar_t text[128] = {};
      NMTOOLBARW nm{};
      nm.iItem = k;
      nm.pszText = text;
      nm.cchText = 128;
      if (!Notify(TBN_GETBUTTONINFOW, &nm.hdr)) break;
      Entry e;
      e.button = nm.tbButton;
      // Text written into the buffer wins. If it is empty, iString is read as a string only when
      // it can be a pointer; zero or a small value is no address, and the entry then keeps the
      // empty text.
      e.text = text[0] || !nm.tbButton.iString || IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(nm.tbButton.iString))
                   ? std::wstring(text)
                   : std::wstring(reinterpret_cast<LPCWSTR>(nm.tbButton.iString));
      bool separatorOffer = (e.button.fsStyle & BTNS_SEP) != 0;
      // Separators skip this lookup, so one that shares a command id with a button cannot rename
      // it. The index test leaves out the end entry, whose zero command could otherwise match an
      // offered button with command 0.
      if (!separatorOffer && std::find(onBar.begin(), onBar.end(), e.button.idCommand) != onBar.end()) {
        // On the bar already: its text names it in the current list.
        for (Entry& c : m_current)
          if (!(c.button.fsStyle & BTNS_SEP) && c.index < count && c.button.idCommand == e.button.idCommand)
            c.text = e.text;
        continue;
      }
      // A separator offered by the parent is dropped, since the first row already provides one.
      if (!separatorOffer) m_available.push_back(e);
    }
    // Names what the parent did not: separators get a fixed word, other buttons the toolbar's own
    // text. If the toolbar gives none, the zeroed buffer leaves the name empty.
    for (Entry& c : m_current) {
      if (c.index >= count || !c.text.empty()) continue;
      if (c.button.fsStyle & BTNS_SEP) {
        c.text = L"Separator";
        continue;
      }
      wchar_t text[128] = {};
      TBBUTTONINFOW info{};
      info.cbSize = sizeof(info);
      info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
      info.pszText = text;
      info.cchText = 128;
      SendMessageW(m_toolbar, TB_GETBUTTONINFOW, static_cast<WPARAM>(c.index), reinterpret_cast<LPARAM>(&info));
      c.text = text;
    }
    Load(kAvailableList, m_available, availableRow);
    Load(kCurrentList, m_current, currentRow);
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the buttons have to be brought up to date here.
    Enable();
  }

  void Load(int list, const std::vector<Entry>& entries, int row) {
    HWND box = GetDlgItem(m_dialog, list);
    SendMessageW(box, WM_SETREDRAW, FALSE, 0);
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < entries.size(); ++i) SendMessageW(box, LB_ADDSTRING, 0, static_cast<LPARAM>(i));
    // Neither vector is ever empty here, as one starts with the separator and the other ends with
    // the end entry, so the upper bound is at least 0. Row -1 becomes 0, and row 7 of five entries
    // becomes 4.
    SendMessageW(box, LB_SETCURSEL, static_cast<WPARAM>(std::clamp(row, 0, static_cast<int>(entries.size()) - 1)), 0);
    SendMessageW(box, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(box, nullptr, TRUE);
  }

  // The end entry and a missing selection are turned down before the parent is asked, as neither
  // stands for a button.
  bool Removable(int row) const {
    if (row < 0 || row >= static_cast<int>(m_current.size()) - 1) return false;
    const Entry& e = m_current[static_cast<size_t>(row)];
    return Ask(TBN_QUERYDELETE, e.index, e.button);
  }

  // With three visible buttons there are four rows and last is 3. On row 2 Move Down is off
  // because 2 + 1 is not below 3; on row 3, the end entry, only Add can be on.
  void Enable() {
    int current = Selected(kCurrentList);
    int last = static_cast<int>(m_current.size()) - 1;
    bool removable = Removable(current);
    EnableWindow(GetDlgItem(m_dialog, kRemove), removable);
    EnableWindow(GetDlgItem(m_dialog, kMoveUp), removable && current > 0);
    EnableWindow(GetDlgItem(m_dialog, kMoveDown), removable && current + 1 < last);
    EnableWindow(GetDlgItem(m_dialog, kAdd), Selected(kAvailableList) >= 0 && current >= 0);
  }

  void Add() {
    int from = Selected(kAvailableList), to = Selected(kCurrentList);
    if (from < 0 || to < 0 || from >= static_cast<int>(m_available.size())) return;
    TBBUTTON button = m_available[static_cast<size_t>(from)].button;
    // The position comes from the entry, not the row. If the second of three buttons is hidden,
    // row 1 has index 2, and the new button goes in at 2, just before the selected one.
    int at = m_current[static_cast<size_t>(to)].index;
    if (!Ask(TBN_QUERYINSERT, at, button)) return;
    // The offered state may lack this flag, and the button would then appear greyed on the bar.
    if (!(button.fsStyle & BTNS_SEP)) button.fsState |= TBSTATE_ENABLED;
    SendMessageW(m_toolbar, TB_INSERTBUTTONW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&button));
    Changed();
    // The new button is selected; the offer list keeps its place.
    Fill(from, to);
  }

  void Remove() {
    int row = Selected(kCurrentList);
    if (!Removable(row)) return;
    SendMessageW(m_toolbar, TB_DELETEBUTTON, static_cast<WPARAM>(m_current[static_cast<size_t>(row)].index), 0);
    Changed();
    // Keeping the row selects the button that followed the removed one, or the end entry after the
    // last.
    Fill(Selected(kAvailableList), row);
  }

  // A move needs both permissions, to delete at the old place and to insert at the new one. Going
  // from row to row steps over hidden buttons: with index 1 hidden, moving row 0 down sends 0 and
  // 2.
  void Move(int step) {
    int row = Selected(kCurrentList), target = row + step;
    int last = static_cast<int>(m_current.size()) - 1;
    if (!Removable(row) || target < 0 || target >= last) return;
    const Entry& moving = m_current[static_cast<size_t>(row)];
    int to = m_current[static_cast<size_t>(target)].index;
    if (!Ask(TBN_QUERYINSERT, to, moving.button)) return;
    SendMessageW(m_toolbar, TB_MOVEBUTTON, static_cast<WPARAM>(moving.index), static_cast<LPARAM>(to));
    Changed();
    Fill(Selected(kAvailableList), target);
  }

  int ItemHeight() const {
    int cx = 0, cy = 0;
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(m_toolbar, TB_GETIMAGELIST, 0, 0));
    if (images) ImageList_GetIconSize(images, &cx, &cy);
    UINT dpi = GetDpiForWindow(m_toolbar);
    return std::max(cy, MulDiv(16, static_cast<int>(dpi ? dpi : 96), 96)) + MulDiv(4, static_cast<int>(dpi), 96);
  }

  void DrawItem(const DRAWITEMSTRUCT& dis) {
    const auto& entries = dis.CtlID == kAvailableList ? m_available : m_current;
    // For an empty list the item id is -1, which as an unsigned value is beyond any size and ends
    // here.
    if (dis.itemID >= entries.size()) return;
    const Entry& e = entries[dis.itemID];
    bool selected = (dis.itemState & ODS_SELECTED) != 0;
    FillSolid(dis.hDC, dis.rcItem, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    RECT r = dis.rcItem;
    int pad = MulDiv(2, static_cast<int>(GetDpiForWindow(dis.hwndItem)), 96);
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(m_toolbar, TB_GETIMAGELIST, 0, 0));
    int cx = 0, cy = 0;
    if (images) ImageList_GetIconSize(images, &cx, &cy);
    if (images && !(e.button.fsStyle & BTNS_SEP) && e.button.iBitmap >= 0)
      ImageList_Draw(images, e.button.iBitmap, dis.hDC, r.left + pad, (r.top + r.bottom - cy) / 2, ILD_TRANSPARENT);
    // At 96 DPI with 16-pixel images the text starts 16 + 3 * 2 = 22 pixels in. Rows without an
    // image are indented alike, so the names line up.
    r.left += cx + 3 * pad;
    SetBkMode(dis.hDC, TRANSPARENT);
    SetTextColor(dis.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(dis.hDC, e.text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (dis.itemState & ODS_FOCUS) DrawFocusRect(dis.hDC, &dis.rcItem);
  }

  // Being per thread, it keeps dialogs opened at the same time on different threads apart.
  static inline thread_local Customizer* t_opening = nullptr;
  HWND m_toolbar;
  HWND m_dialog = nullptr;
  bool m_hideHelp = false;
  std::vector<Entry> m_available, m_current;
};

}  // namespace

void CustomizeToolbar(HWND toolbar) {
  Customizer customizer(toolbar);
  customizer.Run();
}

}  // namespace qmv::platform::comctl
