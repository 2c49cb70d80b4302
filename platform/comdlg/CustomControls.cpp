// The item dialogs' custom controls: their values, their windows while the
// dialog is shown, and settings given by the answer script.
#include "platform/comdlg/CustomControls.h"

#include <algorithm>
#include <cwctype>

#include "platform/user/winuser.h"

namespace qmv::platform::comdlg {
namespace {

constexpr wchar_t kViewClass[] = L"DUIViewWndClassName";
constexpr wchar_t kHostClass[] = L"DirectUIHWND";
constexpr wchar_t kSinkClass[] = L"FloatNotifySink";

// The initialiser of the local static runs once per process, so the classes are registered on the
// first call and sinkProc from any later call is ignored.
void RegisterClasses(WNDPROC sinkProc) {
  static const bool registered = [sinkProc] {
    for (const wchar_t* name : {kViewClass, kHostClass, kSinkClass}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = CS_GLOBALCLASS;
      // This compares pointers, not text. It works because the loop's list holds the addresses of
      // these same arrays.
      wc.lpfnWndProc = name == kSinkClass ? sinkProc : DefWindowProcW;
      // Room for one pointer per window. Create stores the owning CustomControls there at index 0,
      // and SinkProc reads it back.
      wc.cbWndExtra = sizeof(void*);
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      // A class brush may be a system colour index, which must be passed plus one.
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    return true;
  }();
  (void)registered;
}

// Both bits must be set: a control that is visible but greyed, or enabled but hidden, does not
// pass.
bool Usable(CDCONTROLSTATEF state) { return (state & CDCS_ENABLEDVISIBLE) == CDCS_ENABLEDVISIBLE; }

std::wstring Trim(const std::wstring& s) {
  size_t a = s.find_first_not_of(L" \t");
  // Text of nothing but blanks has no first character to keep; without this return, substr would
  // throw on npos.
  if (a == std::wstring::npos) return L"";
  size_t b = s.find_last_not_of(L" \t");
  return s.substr(a, b - a + 1);
}

// "a=1, b=\"x, y\"" as pairs; quotes keep commas and spaces.
std::vector<std::pair<std::wstring, std::wstring>> SplitPairs(const std::wstring& text) {
  // Characters gather in piece until a comma outside quotes, or the end of the text, flushes it as
  // one pair. For the text above, the first flush sees "a=1"; the second sees " b=x, y", whose key
  // is trimmed to "b" and whose value stays "x, y".
  std::vector<std::pair<std::wstring, std::wstring>> out;
  std::wstring piece;
  bool quoted = false, wasQuoted = false;
  auto flush = [&] {
    size_t eq = piece.find(L'=');
    if (eq != std::wstring::npos) {
      std::wstring value = piece.substr(eq + 1);
      // Blanks inside quotes are part of the value, so only an unquoted value is trimmed.
      out.emplace_back(Trim(piece.substr(0, eq)), wasQuoted ? value : Trim(value));
    } else if (!Trim(piece).empty()) {
      // A piece without '=' becomes a key with an empty value, leaving the caller to judge it.
      // Blank pieces, as from empty text or a trailing comma, are dropped.
      out.emplace_back(Trim(piece), L"");
    }
    piece.clear();
    wasQuoted = false;
  };
  for (wchar_t c : text) {
    if (c == L'"') {
      quoted = !quoted;
      wasQuoted = true;
      if (quoted) {
        // A quoted value starts afresh after the '='.
        size_t eq = piece.find(L'=');
        // This drops blanks typed between the '=' and the opening quote, which would otherwise
        // stay in the value because quoted values are not trimmed.
        if (eq != std::wstring::npos) piece = Trim(piece.substr(0, eq)) + L"=";
      }
    } else if (c == L',' && !quoted) {
      flush();
    } else {
      piece.push_back(c);
    }
  }
  // The last pair has no comma after it, so it is flushed here.
  flush();
  return out;
}

// Takes plain decimal digits only: no sign, blank or hex prefix. *value is written only on
// success.
bool ParseNumber(const std::wstring& text, DWORD* value) {
  // Ten digits are enough for 4294967295, the largest DWORD, and cannot overflow the 64-bit sum
  // below.
  if (text.empty() || text.size() > 10) return false;
  unsigned long long n = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    n = n * 10 + static_cast<unsigned>(c - L'0');
  }
  // Ten digits can still exceed a DWORD: 4294967296 gets this far and is refused here.
  if (n > 0xFFFFFFFFull) return false;
  *value = static_cast<DWORD>(n);
  return true;
}

// Case does not matter, as the text is lowered first. A word in neither list returns false and
// leaves *on untouched.
bool ParseSwitch(const std::wstring& text, BOOL* on) {
  std::wstring t;
  for (wchar_t c : text) t.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
  if (t == L"on" || t == L"1" || t == L"true" || t == L"yes" || t == L"checked") {
    *on = TRUE;
    return true;
  }
  if (t == L"off" || t == L"0" || t == L"false" || t == L"no" || t == L"unchecked") {
    *on = FALSE;
    return true;
  }
  return false;
}

std::wstring Quoted(const std::wstring& text) {
  // Empty text is quoted too, so that it shows as "" and not as nothing after the '='.
  if (!text.empty() && text.find_first_of(L" ,{}\"=") == std::wstring::npos) return text;
  return L"\"" + text + L"\"";
}

int TextWidth(HWND window, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(window);
  // With no font the text is measured in the font the DC already has, and there is nothing to put
  // back afterwards.
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size.cx;
}

}  // namespace

CustomControls::~CustomControls() { Destroy(); }

// The pointer goes into m_controls, so it holds only until the next Add, which may move the
// vector. Add refuses repeated ids, so at most one control matches.
CustomControls::Control* CustomControls::Find(DWORD id) {
  for (auto& c : m_controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const CustomControls::Control* CustomControls::Find(DWORD id) const {
  return const_cast<CustomControls*>(this)->Find(id);
}

// Item ids need to be unique only within their own control; two lists may both have an item 1.
CustomControls::Item* CustomControls::FindItem(Control& c, DWORD item) {
  for (auto& i : c.items) {
    if (i.id == item) return &i;
  }
  return nullptr;
}

HRESULT CustomControls::Add(Kind kind, DWORD id, LPCWSTR label, LPCWSTR text, BOOL checked) {
  // The set of controls is fixed while windows exist. Create, Sync and Command hold pointers and
  // references into m_controls, which a push_back could move.
  if (m_view) return E_UNEXPECTED;
  if (Find(id)) return E_INVALIDARG;
  Control c;
  c.kind = kind;
  c.id = id;
  c.label = label ? label : L"";
  c.text = text ? text : L"";
  c.checked = checked ? TRUE : FALSE;
  // m_group keeps its old value after EndGroup, so inGroup, not group, tells whether a control is
  // a member. A group control is never a member itself.
  c.inGroup = m_grouping && kind != Kind::kGroup;
  c.group = m_group;
  m_controls.push_back(std::move(c));
  return S_OK;
}

HRESULT CustomControls::StartGroup(DWORD id, LPCWSTR label) {
  // Groups do not nest.
  if (m_grouping) return E_UNEXPECTED;
  // The group's own control is added before grouping starts. If Add fails, no group is open and
  // the next controls stay on their own.
  HRESULT hr = Add(Kind::kGroup, id, label);
  if (FAILED(hr)) return hr;
  m_grouping = true;
  m_group = id;
  return S_OK;
}

HRESULT CustomControls::EndGroup() {
  if (!m_grouping) return E_UNEXPECTED;
  m_grouping = false;
  return S_OK;
}

HRESULT CustomControls::MakeProminent(DWORD id) {
  Control* c = Find(id);
  if (!c) return E_INVALIDARG;
  if (m_view) return E_UNEXPECTED;
  // At most one control is prominent; a later call takes the mark away from the earlier one.
  for (auto& other : m_controls) other.prominent = false;
  c->prominent = true;
  return S_OK;
}

HRESULT CustomControls::SetLabel(DWORD id, LPCWSTR label) {
  Control* c = Find(id);
  if (!c || c->kind == Kind::kEditBox || c->kind == Kind::kComboBox || c->kind == Kind::kRadioList ||
      c->kind == Kind::kSeparator)
    return E_INVALIDARG;
  // A text control's label is the text it shows.
  (c->kind == Kind::kText ? c->text : c->label) = label ? label : L"";
  // Sync does nothing while no windows exist, so the setters work before the dialog is shown and
  // Create picks the values up.
  Sync(*c);
  return S_OK;
}

// Gives the control's own state. A member of a hidden group still reports itself as visible if its
// own bit is set.
HRESULT CustomControls::GetState(DWORD id, CDCONTROLSTATEF* state) const {
  if (!state) return E_POINTER;
  const Control* c = Find(id);
  if (!c) return E_INVALIDARG;
  *state = c->state;
  return S_OK;
}

HRESULT CustomControls::SetState(DWORD id, CDCONTROLSTATEF state) {
  Control* c = Find(id);
  if (!c) return E_INVALIDARG;
  // Bits other than enabled and visible are dropped, so GetState may return less than was passed
  // in.
  c->state = static_cast<CDCONTROLSTATEF>(state & CDCS_ENABLEDVISIBLE);
  Sync(*c);
  return S_OK;
}

// No window is read here: Command copies the edit box's text into the control on each EN_CHANGE,
// so the stored text is current while shown.
HRESULT CustomControls::GetText(DWORD id, std::wstring* text) const {
  const Control* c = Find(id);
  if (!c || c->kind != Kind::kEditBox) return E_INVALIDARG;
  *text = c->text;
  return S_OK;
}

HRESULT CustomControls::SetText(DWORD id, LPCWSTR text) {
  Control* c = Find(id);
  if (!c || c->kind != Kind::kEditBox) return E_INVALIDARG;
  c->text = text ? text : L"";
  Sync(*c);
  return S_OK;
}

HRESULT CustomControls::GetChecked(DWORD id, BOOL* checked) const {
  if (!checked) return E_POINTER;
  const Control* c = Find(id);
  if (!c || c->kind != Kind::kCheckButton) return E_INVALIDARG;
  *checked = c->checked;
  return S_OK;
}

// The listener is not called for a change the program makes itself; Command and ApplySettings are
// the ones that report a toggle.
HRESULT CustomControls::SetChecked(DWORD id, BOOL checked) {
  Control* c = Find(id);
  if (!c || c->kind != Kind::kCheckButton) return E_INVALIDARG;
  c->checked = checked ? TRUE : FALSE;
  Sync(*c);
  return S_OK;
}

HRESULT CustomControls::AddItem(DWORD id, DWORD item, LPCWSTR label) {
  Control* c = Find(id);
  if (!c || (c->kind != Kind::kComboBox && c->kind != Kind::kRadioList && c->kind != Kind::kMenu))
    return E_INVALIDARG;
  if (FindItem(*c, item)) return E_INVALIDARG;
  // Radio buttons are windows of their own: none added once shown.
  if (m_view && c->kind == Kind::kRadioList) return E_UNEXPECTED;
  c->items.push_back(Item{item, label ? label : L""});
  Sync(*c);
  return S_OK;
}

HRESULT CustomControls::RemoveItem(DWORD id, DWORD item) {
  Control* c = Find(id);
  if (!c || !FindItem(*c, item)) return E_INVALIDARG;
  if (m_view && c->kind == Kind::kRadioList) return E_UNEXPECTED;
  std::erase_if(c->items, [item](const Item& i) { return i.id == item; });
  // Dropping the selection keeps GetSelected from returning the id of an item that is gone.
  if (c->selected && c->selection == item) c->selected = false;
  Sync(*c);
  return S_OK;
}

HRESULT CustomControls::RemoveAllItems(DWORD id) {
  Control* c = Find(id);
  if (!c || (c->kind != Kind::kComboBox && c->kind != Kind::kRadioList && c->kind != Kind::kMenu))
    return E_INVALIDARG;
  if (m_view && c->kind == Kind::kRadioList) return E_UNEXPECTED;
  c->items.clear();
  c->selected = false;
  Sync(*c);
  return S_OK;
}

HRESULT CustomControls::GetItemState(DWORD id, DWORD item, CDCONTROLSTATEF* state) const {
  if (!state) return E_POINTER;
  // The casts are there only because FindItem has no const form; nothing is changed.
  Control* c = const_cast<CustomControls*>(this)->Find(id);
  Item* i = c ? const_cast<CustomControls*>(this)->FindItem(*c, item) : nullptr;
  if (!i) return E_INVALIDARG;
  *state = i->state;
  return S_OK;
}

HRESULT CustomControls::SetItemState(DWORD id, DWORD item, CDCONTROLSTATEF state) {
  Control* c = Find(id);
  Item* i = c ? FindItem(*c, item) : nullptr;
  if (!i) return E_INVALIDARG;
  i->state = static_cast<CDCONTROLSTATEF>(state & CDCS_ENABLEDVISIBLE);
  Sync(*c);
  return S_OK;
}

HRESULT CustomControls::SetItemText(DWORD id, DWORD item, LPCWSTR label) {
  Control* c = Find(id);
  Item* i = c ? FindItem(*c, item) : nullptr;
  if (!i) return E_INVALIDARG;
  i->label = label ? label : L"";
  Sync(*c);
  return S_OK;
}

HRESULT CustomControls::GetSelected(DWORD id, DWORD* item) const {
  if (!item) return E_POINTER;
  const Control* c = Find(id);
  if (!c || (c->kind != Kind::kComboBox && c->kind != Kind::kRadioList)) return E_INVALIDARG;
  // A list with nothing chosen is told apart from a wrong id or kind, which gives E_INVALIDARG.
  if (!c->selected) return E_FAIL;
  *item = c->selection;
  return S_OK;
}

HRESULT CustomControls::SetSelected(DWORD id, DWORD item) {
  Control* c = Find(id);
  if (!c || (c->kind != Kind::kComboBox && c->kind != Kind::kRadioList) || !FindItem(*c, item)) return E_INVALIDARG;
  SelectItem(*c, item, false);
  return S_OK;
}

// Shared by SetSelected, radio clicks, menu picks and ApplySettings. The choice is stored before
// the listener runs, so a handler that calls GetSelected on a list sees the new item.
void CustomControls::SelectItem(Control& c, DWORD item, bool notify) {
  c.selected = true;
  c.selection = item;
  // A menu's choice changes nothing on its button, so there is nothing to redraw.
  if (c.kind != Kind::kMenu) Sync(c);
  if (notify && m_listener.itemSelected) m_listener.itemSelected(c.id, item);
}

// Builds the rows afresh as pointers into m_controls. A group is added before its members, so its
// row already exists when they are reached. Group 10 with members 11 and 12, then a prominent lone
// control 20, gives {10, 11, 12}, {20}, and after the partition {20}, {10, 11, 12}.
std::vector<std::vector<CustomControls::Control*>> CustomControls::Layout() {
  std::vector<std::vector<Control*>> rows;
  for (auto& c : m_controls) {
    if (c.inGroup) {
      for (auto& row : rows) {
        if (row.front()->kind == Kind::kGroup && row.front()->id == c.group) row.push_back(&c);
      }
    } else {
      rows.push_back({&c});
    }
  }
  // The prominent control (or group) sits next to the file type: first.
  std::stable_partition(rows.begin(), rows.end(), [](const auto& row) { return row.front()->prominent; });
  return rows;
}

int CustomControls::Rows() const { return static_cast<int>(const_cast<CustomControls*>(this)->Layout().size()); }

void CustomControls::Create(HWND dialog, const RECT& area) {
  // Calling Create again first removes the earlier windows, so two sets never stand side by side.
  Destroy();
  // Leaves View null when there is nothing to show. It also ensures at least one row, which the
  // division for rowHeight needs.
  if (m_controls.empty()) return;
  RegisterClasses(SinkProc);
  auto rows = Layout();
  int width = area.right - area.left;
  int height = area.bottom - area.top;
  m_view = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, area.left, area.top, width,
                           height, dialog, nullptr, nullptr, nullptr);
  m_host = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height, m_view,
                           nullptr, nullptr, nullptr);
  auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  // Four by eight dialog units are one base unit each way, so the mapped rectangle holds the
  // dialog font's base size in pixels. At a base of 8 by 16, controlHeight is 16 * 12 / 8 = 24,
  // gap is 8, and an edit box is 8 * 60 / 4 = 120 wide.
  RECT unit{0, 0, 4, 8};
  MapDialogRect(dialog, &unit);
  const int dluX = std::max<int>(unit.right, 1), dluY = std::max<int>(unit.bottom, 1);
  // Whole pixels only: a height of 100 over 3 rows gives 33 each, with one pixel left at the
  // bottom.
  const int rowHeight = height / static_cast<int>(rows.size());
  const int controlHeight = dluY * 12 / 8, gap = dluX * 4 / 4;
  // Places a control in its row, centred vertically. WS_VISIBLE is left out on purpose of order:
  // the Sync call at the end of the loop shows the window once its state is applied.
  auto make = [&](HWND sink, LPCWSTR cls, const std::wstring& text, DWORD style, int x, int w, DWORD exStyle = 0) {
    HWND window = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | style, x, (rowHeight - controlHeight) / 2, w,
                                  controlHeight, sink, nullptr, nullptr, nullptr);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return window;
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    HWND sink = CreateWindowExW(0, kSinkClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                static_cast<int>(r) * rowHeight, width, rowHeight, m_host, nullptr, nullptr, nullptr);
    // Until this is set the slot reads as zero, which SinkProc checks for. It must come before the
    // row's controls are made, as they send their notifications to this window.
    SetWindowLongPtrW(sink, 0, reinterpret_cast<LONG_PTR>(this));
    int x = 0;
    for (Control* c : rows[r]) {
      c->sink = sink;
      int textWidth = TextWidth(dialog, font, c->label);
      switch (c->kind) {
        case Kind::kGroup:
        case Kind::kText: {
          int w = TextWidth(dialog, font, c->kind == Kind::kText ? c->text : c->label) + gap;
          c->window = make(sink, L"Static", c->kind == Kind::kText ? c->text : c->label, SS_LEFT | SS_NOPREFIX, x, w);
          x += w + gap;
          break;
        }
        case Kind::kCheckButton: {
          // The extra four base widths leave room for the check box beside its label.
          int w = textWidth + dluX * 4;
          c->window = make(sink, L"Button", c->label, BS_AUTOCHECKBOX | WS_TABSTOP, x, w);
          x += w + gap;
          break;
        }
        case Kind::kPushButton:
        case Kind::kMenu: {
          // A button fits its label but is never narrower than 50 dialog units, which is 100
          // pixels at a base width of 8.
          int w = std::max(textWidth + dluX * 4, dluX * 50 / 4);
          c->window = make(sink, L"Button", c->label, BS_PUSHBUTTON | WS_TABSTOP, x, w);
          x += w + gap;
          break;
        }
        case Kind::kEditBox: {
          int w = dluX * 60 / 4;
          c->window = make(sink, L"Edit", c->text, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, x, w);
          x += w + gap;
          break;
        }
        case Kind::kComboBox: {
          int w = dluX * 110 / 4;
          c->window = make(sink, L"ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, x, w);
          x += w + gap;
          break;
        }
        // Each item gets a button of its own and c->window stays null. Sync and Command therefore
        // handle this kind apart from the others.
        case Kind::kRadioList: {
          bool first = true;
          for (auto& item : c->items) {
            int w = TextWidth(dialog, font, item.label) + dluX * 4;
            item.window =
                make(sink, L"Button", item.label, BS_RADIOBUTTON | WS_TABSTOP | (first ? WS_GROUP : 0), x, w);
            x += w + gap;
            first = false;
          }
          break;
        }
        case Kind::kSeparator:
          // The line takes what is left of the row, at least one pixel. It is then moved to the
          // middle and cut to a height of 2, since make gives every control the full height.
          c->window = make(sink, L"Static", L"", SS_ETCHEDHORZ, x, std::max(width - x, 1));
          MoveWindow(c->window, x, rowHeight / 2, std::max(width - x, 1), 2, FALSE);
          break;
      }
      // For a group this also reaches members whose windows are not made yet. That does no harm,
      // as each is synced again on its own turn.
      Sync(*c);
    }
  }
}

void CustomControls::Destroy() {
  // Destroying the outermost window takes its children along. The IsWindow test covers a view that
  // already went with its dialog.
  if (m_view && IsWindow(m_view)) DestroyWindow(m_view);
  m_view = m_host = nullptr;
  // Only the handles are cleared. Texts, checks and selections stay, so they can still be read
  // after the dialog closes and are shown again by a later Create.
  for (auto& c : m_controls) {
    c.window = c.sink = nullptr;
    for (auto& i : c.items) i.window = nullptr;
  }
}

// Pushes the stored values to the windows, never the other way. The kinds with one window of their
// own end at the show call at the bottom; radio lists and groups return early.
void CustomControls::Sync(Control& c) {
  if (!m_view) return;
  bool visible = (c.state & CDCS_VISIBLE) != 0, enabled = (c.state & CDCS_ENABLED) != 0;
  if (c.inGroup) {
    // A hidden group hides what it holds.
    if (const Control* g = Find(c.group); g && !(g->state & CDCS_VISIBLE)) visible = false;
  }
  auto show = [&](HWND w, bool v, bool e) {
    if (!w) return;
    EnableWindow(w, e);
    ShowWindow(w, v ? SW_SHOWNA : SW_HIDE);
  };
  switch (c.kind) {
    case Kind::kCheckButton:
      SetWindowTextW(c.window, c.label.c_str());
      SendMessageW(c.window, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case Kind::kEditBox: {
      int length = GetWindowTextLengthW(c.window);
      std::wstring shown(static_cast<size_t>(length) + 1, L'\0');
      GetWindowTextW(c.window, shown.data(), length + 1);
      shown.resize(static_cast<size_t>(length));
      // The text is written only when it differs, since setting it would move the caret and send
      // another EN_CHANGE.
      if (shown != c.text) SetWindowTextW(c.window, c.text.c_str());
      break;
    }
    case Kind::kComboBox: {
      // The list is rebuilt whole, which also clears its selection, so that is set again as the
      // chosen item goes in.
      SendMessageW(c.window, CB_RESETCONTENT, 0, 0);
      for (const auto& item : c.items) {
        if (!(item.state & CDCS_VISIBLE)) continue;
        auto index = SendMessageW(c.window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.label.c_str()));
        // Hidden items are left out, so list positions do not match positions in items. With items
        // 1, 2, 3 and 2 hidden, position 1 holds item 3; the stored id lets Command tell which was
        // picked.
        SendMessageW(c.window, CB_SETITEMDATA, static_cast<WPARAM>(index), item.id);
        if (c.selected && c.selection == item.id) SendMessageW(c.window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      }
      break;
    }
    case Kind::kRadioList:
      for (const auto& item : c.items) {
        SetWindowTextW(item.window, item.label.c_str());
        // These are not auto radio buttons, so every mark is set here, clearing the old one as
        // well as setting the new.
        SendMessageW(item.window, BM_SETCHECK, c.selected && c.selection == item.id ? BST_CHECKED : BST_UNCHECKED, 0);
        show(item.window, visible && (item.state & CDCS_VISIBLE), enabled && (item.state & CDCS_ENABLED));
      }
      return;
    case Kind::kGroup:
      SetWindowTextW(c.window, c.label.c_str());
      show(c.window, visible, enabled);
      // Members take their visibility from the group, so they must follow its changes. Groups do
      // not nest, so this goes one level deep.
      for (auto& member : m_controls) {
        if (member.inGroup && member.group == c.id) Sync(member);
      }
      return;
    case Kind::kText:
      SetWindowTextW(c.window, c.text.c_str());
      break;
    case Kind::kPushButton:
    case Kind::kMenu:
      SetWindowTextW(c.window, c.label.c_str());
      break;
    case Kind::kSeparator:
      break;
  }
  show(c.window, visible, enabled);
}

LRESULT CALLBACK CustomControls::SinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A nonzero lParam is the handle of the control that sent the message; menu and accelerator
  // commands carry zero and go to the default handler.
  if (message == WM_COMMAND && lParam) {
    if (auto* self = reinterpret_cast<CustomControls*>(GetWindowLongPtrW(window, 0)); self && self->m_view) {
      self->Command(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void CustomControls::Command(HWND from, WORD code) {
  for (auto& c : m_controls) {
    if (c.kind == Kind::kRadioList) {
      for (auto& item : c.items) {
        if (item.window == from && code == BN_CLICKED) SelectItem(c, item.id, true);
      }
      continue;
    }
    if (c.window != from) continue;
    switch (c.kind) {
      case Kind::kCheckButton:
        if (code == BN_CLICKED) {
          // An auto check box has already flipped itself when BN_CLICKED arrives, so its new state
          // is read back and no Sync is needed.
          c.checked = SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
          if (m_listener.checkToggled) m_listener.checkToggled(c.id, c.checked);
        }
        break;
      case Kind::kPushButton:
        if (code == BN_CLICKED && m_listener.buttonClicked) m_listener.buttonClicked(c.id);
        break;
      case Kind::kMenu:
        if (code == BN_CLICKED) ShowMenu(c);
        break;
      case Kind::kEditBox:
        // This also comes when Sync sets the text, and then just stores the same text again. The
        // listener has no call for edits.
        if (code == EN_CHANGE) {
          int length = GetWindowTextLengthW(from);
          std::wstring text(static_cast<size_t>(length) + 1, L'\0');
          GetWindowTextW(from, text.data(), length + 1);
          text.resize(static_cast<size_t>(length));
          c.text = text;
        }
        break;
      case Kind::kComboBox:
        if (code == CBN_SELCHANGE) {
          auto index = SendMessageW(from, CB_GETCURSEL, 0, 0);
          // CB_GETCURSEL returns a negative value when nothing is chosen. The choice is stored
          // here without SelectItem, whose Sync would empty and refill the list in use.
          if (index >= 0) {
            c.selected = true;
            c.selection = static_cast<DWORD>(SendMessageW(from, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
            if (m_listener.itemSelected) m_listener.itemSelected(c.id, c.selection);
          }
        }
        break;
      default:
        break;
    }
    return;
  }
}

void CustomControls::ShowMenu(Control& c) {
  HMENU menu = CreatePopupMenu();
  for (size_t i = 0; i < c.items.size(); ++i) {
    if (!(c.items[i].state & CDCS_VISIBLE)) continue;
    UINT flags = MF_STRING | ((c.items[i].state & CDCS_ENABLED) ? 0 : MF_GRAYED);
    // Command ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed. Hidden
    // items still use up their number: with the second of three hidden, the ids are 1 and 3, and
    // picking 3 gives items[2].
    AppendMenuW(menu, flags, i + 1, c.items[i].label.c_str());
  }
  RECT r{};
  GetWindowRect(c.window, &r);
  UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN, r.left, r.bottom, 0, c.window, nullptr));
  // The menu is gone before the listener hears of the choice.
  DestroyMenu(menu);
  if (chosen >= 1 && chosen <= c.items.size()) SelectItem(c, c.items[chosen - 1].id, true);
}

// Settings are applied from left to right and the first that fails ends the run with its reason;
// those before it stay applied. An empty result means all were applied.
std::wstring CustomControls::ApplySettings(const std::wstring& settings) {
  for (const auto& [key, value] : SplitPairs(settings)) {
    DWORD id = 0;
    Control* c = ParseNumber(key, &id) ? Find(id) : nullptr;
    if (!c) return L"no control " + key;
    bool usable = Usable(c->state);
    if (c->inGroup) {
      if (const Control* g = Find(c->group); g && !(g->state & CDCS_VISIBLE)) usable = false;
    }
    // A user cannot work a control that is hidden or greyed.
    if (!usable) return L"control " + key + L" is not enabled";
    switch (c->kind) {
      case Kind::kCheckButton: {
        BOOL on = FALSE;
        if (!ParseSwitch(value, &on)) return L"control " + key + L" is a check button: on or off";
        // The listener hears only of a real change; asking for the state the box already has does
        // nothing.
        if (on != c->checked) {
          c->checked = on;
          Sync(*c);
          if (m_listener.checkToggled) m_listener.checkToggled(c->id, on);
        }
        break;
      }
      case Kind::kEditBox:
        c->text = value;
        Sync(*c);
        break;
      case Kind::kComboBox:
      case Kind::kRadioList:
      case Kind::kMenu: {
        Item* item = nullptr;
        DWORD itemId = 0;
        // An id is tried before a label. The value "2" picks item 2 if there is one, even if
        // another item is labelled "2"; otherwise the first item with exactly that label is taken.
        if (ParseNumber(value, &itemId)) item = FindItem(*c, itemId);
        for (auto& i : c->items) {
          if (!item && i.label == value) item = &i;
        }
        if (!item) return L"control " + key + L" has no item " + value;
        if (!Usable(item->state)) return L"item " + value + L" of control " + key + L" is not enabled";
        // The listener is told even if this item was already selected.
        SelectItem(*c, item->id, true);
        break;
      }
      case Kind::kPushButton:
        // The word must match exactly, in lower case, unlike the switch words of a check button.
        if (value != L"click") return L"control " + key + L" is a push button: click";
        if (m_listener.buttonClicked) m_listener.buttonClicked(c->id);
        break;
      default:
        return L"control " + key + L" cannot be set";
    }
  }
  return L"";
}

// Gives text such as 3=on, 5="a b", 7=2, where a list shows the id of its item and not the label.
// Lists with nothing selected are left out, as are buttons, menus, texts, separators and groups.
std::wstring CustomControls::Describe() const {
  std::wstring out;
  auto add = [&out](DWORD id, const std::wstring& value) {
    out += (out.empty() ? L"" : L", ") + std::to_wstring(id) + L"=" + value;
  };
  for (const auto& c : m_controls) {
    switch (c.kind) {
      case Kind::kCheckButton:
        add(c.id, c.checked ? L"on" : L"off");
        break;
      case Kind::kEditBox:
        add(c.id, Quoted(c.text));
        break;
      case Kind::kComboBox:
      case Kind::kRadioList:
        if (c.selected) add(c.id, std::to_wstring(c.selection));
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace qmv::platform::comdlg
