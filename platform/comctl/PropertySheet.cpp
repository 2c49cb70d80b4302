// Property sheets: a dialog holding a tab control over pages (child dialogs
// made when first shown), with OK, Cancel, Apply and Help below. The sheet is
// laid out from the largest page's template. Pages hear PSN_ notifications
// and answer through DWLP_MSGRESULT; the sheet answers PSM_ messages.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/resources/resourceapi.h"
#include "platform/user/dialogs/DialogTemplate.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"

// A page handle: the caller's structure as given (with whatever it appended
// after it), and copies of the strings it named.
struct _PSP {
  std::vector<BYTE> bytes;
  std::wstring templateName;
  std::wstring title;
  PROPSHEETPAGEW* Page() { return reinterpret_cast<PROPSHEETPAGEW*>(bytes.data()); }
};

namespace qmv::platform::comctl {
namespace {

namespace dlg = qmv::platform::user::dialogs;

constexpr wchar_t kSheetProp[] = L"QmvPropertySheet";
constexpr int kTabId = 0x3020;
constexpr int kButtons[] = {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP};

// The page's dialog template, and its length when known.
const BYTE* PageTemplate(HPROPSHEETPAGE handle, size_t* size) {
  PROPSHEETPAGEW* page = handle->Page();
  *size = SIZE_MAX;
  if (page->dwFlags & PSP_DLGINDIRECT) return reinterpret_cast<const BYTE*>(page->pResource);
  HRSRC res = FindResourceW(page->hInstance, page->pszTemplate, RT_DIALOG);
  HGLOBAL data = res ? LoadResource(page->hInstance, res) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  if (bytes) *size = SizeofResource(page->hInstance, res);
  return static_cast<const BYTE*>(bytes);
}

std::wstring ResourceText(HINSTANCE instance, LPCWSTR text) {
  if (!text) return {};
  if (!IS_INTRESOURCE(text)) return text;
  wchar_t buffer[512];
  int n = LoadStringW(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), buffer, 512);
  return std::wstring(buffer, static_cast<size_t>(std::max(n, 0)));
}

struct Slot {
  HPROPSHEETPAGE handle = nullptr;
  HWND hwnd = nullptr;
  bool changed = false;
};

// What PropertySheetW learns of its sheet: whether the window took the
// object (it is deleted with the window), and for a modal run, the end.
struct ModalState {
  bool attached = false;
  bool ended = false;
  bool gone = false;
  INT_PTR result = -1;
};

class Sheet {
 public:
  Sheet(const PROPSHEETHEADERW& header, std::vector<HPROPSHEETPAGE> pages, int start)
      : m_header(header), m_start(start) {
    for (HPROPSHEETPAGE page : pages) m_pages.push_back(Slot{page});
  }
  ~Sheet() {
    for (Slot& slot : m_pages) DestroyPropertySheetPage(slot.handle);
  }

  static Sheet* From(HWND hwnd) { return static_cast<Sheet*>(GetPropW(hwnd, kSheetProp)); }

  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Sheet* sheet = From(hwnd);
    if (!sheet) {
      if (msg != WM_INITDIALOG) return FALSE;
      sheet = reinterpret_cast<Sheet*>(lParam);
      sheet->m_hwnd = hwnd;
      SetPropW(hwnd, kSheetProp, sheet);
      if (sheet->m_modal) sheet->m_modal->attached = true;
    }
    // Pages may destroy the sheet while it tells them something: the object
    // goes when the outermost message is done with it.
    ++sheet->m_depth;
    LRESULT answer = 0;
    bool handled = sheet->Handle(msg, wParam, lParam, &answer);
    bool last = --sheet->m_depth == 0 && sheet->m_dead;
    if (last) {
      delete sheet;
      return handled;
    }
    if (handled && msg != WM_INITDIALOG) SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, answer);
    return msg == WM_INITDIALOG ? answer : handled;
  }

  ModalState* m_modal = nullptr;
  HWND m_hwnd = nullptr;

 private:
  bool Handle(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* answer) {
    switch (msg) {
      case WM_INITDIALOG:
        Init();
        *answer = FALSE;
        return true;
      case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return false;
        switch (LOWORD(wParam)) {
          case IDOK:
            Press(PSBTN_OK);
            return true;
          case IDCANCEL:
            Press(PSBTN_CANCEL);
            return true;
          case ID_APPLY_NOW:
            Press(PSBTN_APPLYNOW);
            return true;
          case IDHELP:
            Press(PSBTN_HELP);
            return true;
        }
        return false;
      case WM_CLOSE:
        Cancel(true);
        return true;
      case WM_DPICHANGED:
        // The sheet keeps the size its pages and buttons need rather than the
        // suggested one: its font was made for the display it opened on.
        Layout(false);
        return true;
      case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (hdr->hwndFrom != m_tab) return false;
        if (hdr->code == TCN_SELCHANGING) {
          // The page being left may keep the focus on a bad value.
          *answer = m_cur >= 0 && Notify(m_cur, PSN_KILLACTIVE, 0) != 0;
          return true;
        }
        if (hdr->code == TCN_SELCHANGE) {
          int wanted = static_cast<int>(SendMessageW(m_tab, TCM_GETCURSEL, 0, 0));
          if (!Activate(wanted, false) && !m_dead) SendMessageW(m_tab, TCM_SETCURSEL, m_cur, 0);
          return true;
        }
        return false;
      }
      case WM_NCDESTROY:
        RemovePropW(m_hwnd, kSheetProp);
        if (m_modal) {
          m_modal->gone = true;
          if (!m_modal->ended) m_modal->result = Result();
        }
        m_dead = true;
        return false;
      case PSM_SETCURSEL: {
        int index = lParam ? IndexOf(reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam);
        *answer = Activate(index, true);
        return true;
      }
      case PSM_SETCURSELID:
        *answer = Activate(IdToIndex(lParam), true);
        return true;
      case PSM_ADDPAGE:
        *answer = Insert(Count(), reinterpret_cast<HPROPSHEETPAGE>(lParam));
        return true;
      case PSM_INSERTPAGE: {
        int index =
            IS_INTRESOURCE(wParam) ? static_cast<int>(wParam) : IndexOf(reinterpret_cast<HPROPSHEETPAGE>(wParam)) + 1;
        if (!IS_INTRESOURCE(wParam) && index == 0) index = -1;  // inserted after a page that is not here
        *answer = Insert(index, reinterpret_cast<HPROPSHEETPAGE>(lParam));
        return true;
      }
      case PSM_REMOVEPAGE:
        Remove(lParam ? IndexOf(reinterpret_cast<HPROPSHEETPAGE>(lParam)) : static_cast<int>(wParam));
        return true;
      case PSM_CHANGED:
      case PSM_UNCHANGED:
        for (Slot& slot : m_pages)
          if (slot.hwnd && slot.hwnd == reinterpret_cast<HWND>(wParam)) slot.changed = msg == PSM_CHANGED;
        UpdateApply();
        return true;
      case PSM_APPLY:
        *answer = Apply(false);
        return true;
      case PSM_PRESSBUTTON:
        Press(static_cast<int>(wParam));
        return true;
      case PSM_CANCELTOCLOSE:
        EnableWindow(GetDlgItem(m_hwnd, IDCANCEL), FALSE);
        SetDlgItemTextW(m_hwnd, IDOK, L"Close");
        return true;
      case PSM_RESTARTWINDOWS:
        m_restart = std::max<INT_PTR>(m_restart, ID_PSRESTARTWINDOWS);
        return true;
      case PSM_REBOOTSYSTEM:
        m_restart = ID_PSREBOOTSYSTEM;
        return true;
      case PSM_QUERYSIBLINGS:
        for (size_t i = 0; i < m_pages.size() && !*answer; ++i) {
          HWND page = m_pages[i].hwnd;
          if (page && IsWindow(page)) *answer = SendMessageW(page, PSM_QUERYSIBLINGS, wParam, lParam);
          if (m_dead) break;
        }
        return true;
      case PSM_GETTABCONTROL:
        *answer = reinterpret_cast<LRESULT>(m_tab);
        return true;
      case PSM_GETCURRENTPAGEHWND:
        // Null once OK or Cancel ended the sheet: a modeless sheet's owner
        // then destroys it.
        *answer = m_ended || m_cur < 0 ? 0 : reinterpret_cast<LRESULT>(m_pages[m_cur].hwnd);
        return true;
      case PSM_ISDIALOGMESSAGE:
        *answer = DialogMessage(reinterpret_cast<MSG*>(lParam));
        return true;
      case PSM_SETTITLEW:
        SetTitle(static_cast<DWORD>(wParam), reinterpret_cast<LPCWSTR>(lParam));
        return true;
      case PSM_HWNDTOINDEX:
        *answer = -1;
        for (int i = 0; i < Count(); ++i)
          if (m_pages[i].hwnd && m_pages[i].hwnd == reinterpret_cast<HWND>(wParam)) *answer = i;
        return true;
      case PSM_INDEXTOHWND:
        *answer = Valid(static_cast<int>(wParam)) ? reinterpret_cast<LRESULT>(m_pages[wParam].hwnd) : 0;
        return true;
      case PSM_PAGETOINDEX:
        *answer = IndexOf(reinterpret_cast<HPROPSHEETPAGE>(lParam));
        return true;
      case PSM_INDEXTOPAGE:
        *answer = Valid(static_cast<int>(wParam)) ? reinterpret_cast<LRESULT>(m_pages[wParam].handle) : 0;
        return true;
      case PSM_IDTOINDEX:
        *answer = IdToIndex(lParam);
        return true;
      case PSM_INDEXTOID: {
        *answer = 0;
        if (!Valid(static_cast<int>(wParam))) return true;
        PROPSHEETPAGEW* page = m_pages[wParam].handle->Page();
        *answer = (page->dwFlags & PSP_DLGINDIRECT) ? reinterpret_cast<LRESULT>(page->pResource)
                                                    : reinterpret_cast<LRESULT>(page->pszTemplate);
        return true;
      }
      case PSM_GETRESULT:
        *answer = m_ended ? Result() : -1;
        return true;
      case PSM_RECALCPAGESIZES:
        Layout(false);
        *answer = TRUE;
        return true;
      case PSM_SETWIZBUTTONS:
      case PSM_SETFINISHTEXTW:
        return true;
    }
    return false;
  }

  int Count() const { return static_cast<int>(m_pages.size()); }
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  int IndexOf(HPROPSHEETPAGE handle) const {
    for (int i = 0; i < Count(); ++i)
      if (m_pages[i].handle == handle) return i;
    return -1;
  }
  int IdToIndex(LPARAM id) const {
    for (int i = 0; i < Count(); ++i) {
      PROPSHEETPAGEW* page = m_pages[i].handle->Page();
      LPCWSTR name = (page->dwFlags & PSP_DLGINDIRECT) ? reinterpret_cast<LPCWSTR>(page->pResource) : page->pszTemplate;
      if (reinterpret_cast<LPARAM>(name) == id) return i;
    }
    return -1;
  }
  INT_PTR Result() const { return m_restart ? m_restart : (m_applied ? 1 : 0); }

  // What a notification's answer is; 0 when the page has no window.
  LRESULT Notify(int index, UINT code, LPARAM lParam) {
    if (!Valid(index)) return 0;
    HWND page = m_pages[index].hwnd;
    if (!page || !IsWindow(page)) return 0;
    PSHNOTIFY note{};
    note.hdr.hwndFrom = m_hwnd;
    note.hdr.idFrom = 0;
    note.hdr.code = code;
    note.lParam = lParam;
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
  }

  std::wstring PageTitle(HPROPSHEETPAGE handle) {
    PROPSHEETPAGEW* page = handle->Page();
    if (page->dwFlags & PSP_USETITLE) return ResourceText(page->hInstance, page->pszTitle);
    size_t size = 0;
    const BYTE* bytes = PageTemplate(handle, &size);
    dlg::DialogTemplate t;
    return bytes && dlg::ParseDialogTemplate(bytes, size, t) ? t.title : std::wstring();
  }

  SIZE PageSize(HPROPSHEETPAGE handle) {
    size_t size = 0;
    const BYTE* bytes = PageTemplate(handle, &size);
    dlg::DialogTemplate t;
    if (!bytes || !dlg::ParseDialogTemplate(bytes, size, t)) return {0, 0};
    RECT r{0, 0, t.cx, t.cy};
    MapDialogRect(m_hwnd, &r);
    return {r.right, r.bottom};
  }

  void Init() {
    m_tab = GetDlgItem(m_hwnd, kTabId);
    for (int i = 0; i < Count(); ++i) InsertTab(i);
    if (!(m_header.dwFlags & PSH_HASHELP)) ShowWindow(GetDlgItem(m_hwnd, IDHELP), SW_HIDE);
    if (m_header.dwFlags & PSH_NOAPPLYNOW) ShowWindow(GetDlgItem(m_hwnd, ID_APPLY_NOW), SW_HIDE);
    EnableWindow(GetDlgItem(m_hwnd, ID_APPLY_NOW), FALSE);
    if (m_header.dwFlags & (PSH_USEHICON | PSH_USEICONID)) {
      HICON icon = (m_header.dwFlags & PSH_USEHICON) ? m_header.hIcon : LoadIconW(m_header.hInstance, m_header.pszIcon);
      if (icon) SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    for (int i = 0; i < Count(); ++i)
      if (m_pages[i].handle->Page()->dwFlags & PSP_PREMATURE) Create(i);
    Layout(true);
    if ((m_header.dwFlags & PSH_USECALLBACK) && m_header.pfnCallback) m_header.pfnCallback(m_hwnd, PSCB_INITIALIZED, 0);
    if (m_dead) return;
    int start = Valid(m_start) ? m_start : 0;
    if (!Activate(start, false) && !m_dead) {
      for (int i = 0; i < Count() && m_cur < 0 && !m_dead; ++i)
        if (i != start) Activate(i, false);
    }
  }

  void InsertTab(int index) {
    std::wstring title = PageTitle(m_pages[index].handle);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = title.data();
    SendMessageW(m_tab, TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item));
  }

  // The tab control around the largest page, the buttons in a row below it
  // at the right, the window fitted around them.
  void Layout(bool first) {
    SIZE page{0, 0};
    for (Slot& slot : m_pages) {
      SIZE s = PageSize(slot.handle);
      page.cx = std::max(page.cx, s.cx);
      page.cy = std::max(page.cy, s.cy);
    }
    RECT units{7, 7, 50, 14};  // margin and button size in dialog units
    MapDialogRect(m_hwnd, &units);
    RECT gap{4, 4, 0, 0};
    MapDialogRect(m_hwnd, &gap);
    const int mx = units.left, my = units.top, bw = units.right, bh = units.bottom;
    RECT tab{0, 0, page.cx, page.cy};
    SendMessageW(m_tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tab));
    OffsetRect(&tab, mx - tab.left, my - tab.top);
    m_display = tab;
    SendMessageW(m_tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&m_display));
    SetWindowPos(m_tab, nullptr, tab.left, tab.top, tab.right - tab.left, tab.bottom - tab.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    int width = tab.right + mx;
    int y = tab.bottom + my;
    int x = width - mx;
    for (int i = static_cast<int>(std::size(kButtons)) - 1; i >= 0; --i) {
      HWND button = GetDlgItem(m_hwnd, kButtons[i]);
      if (!button || !(GetWindowLongPtrW(button, GWL_STYLE) & WS_VISIBLE)) continue;
      x -= bw;
      SetWindowPos(button, nullptr, x, y, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
      x -= gap.left;
    }
    for (Slot& slot : m_pages)
      if (slot.hwnd) PlacePage(slot.hwnd);

    RECT frame{0, 0, width, y + bh + my};
    auto style = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE));
    auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, GetDpiForWindow(m_hwnd));
    int cx = frame.right - frame.left, cy = frame.bottom - frame.top;
    if (!first) {
      // The frame is measured again: after a change of DPI its edges differ
      // though the window's size may not.
      SetWindowPos(m_hwnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      return;
    }
    // Centred on the owner, or on the work area.
    RECT around{};
    HWND owner = GetWindow(m_hwnd, GW_OWNER);
    if (!owner || !IsWindowVisible(owner) || IsIconic(owner) || !GetWindowRect(owner, &around))
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    int left = std::max<int>(around.left + (around.right - around.left - cx) / 2, 0);
    int top = std::max<int>(around.top + (around.bottom - around.top - cy) / 2, 0);
    SetWindowPos(m_hwnd, nullptr, left, top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Pages lie above the tab control, which is clipped by them (it paints its
  // whole rectangle); so Tab walks a page's controls first, then the tabs
  // and the buttons.
  void PlacePage(HWND page) {
    SetWindowPos(page, HWND_TOP, m_display.left, m_display.top, m_display.right - m_display.left,
                 m_display.bottom - m_display.top, SWP_NOACTIVATE);
  }

  // Makes a page's window (hidden) from its template, made a child of the sheet.
  bool Create(int index) {
    Slot& slot = m_pages[index];
    if (slot.hwnd && IsWindow(slot.hwnd)) return true;
    PROPSHEETPAGEW* page = slot.handle->Page();
    size_t size = 0, used = 0;
    const BYTE* bytes = PageTemplate(slot.handle, &size);
    dlg::DialogTemplate parsed;
    if (!bytes || !dlg::ParseDialogTemplate(bytes, size, parsed, &used)) return false;
    if ((page->dwFlags & PSP_USECALLBACK) && page->pfnCallback && !page->pfnCallback(nullptr, PSPCB_CREATE, page))
      return false;
    std::vector<BYTE> copy(bytes, bytes + used);
    DWORD style = parsed.style;
    style &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_DISABLED | DS_MODALFRAME);
    style |= WS_CHILD | WS_TABSTOP | DS_CONTROL | DS_3DLOOK;
    std::memcpy(copy.data() + (parsed.extended ? 12 : 0), &style, sizeof style);
    HWND hwnd = CreateDialogIndirectParamW(page->hInstance, reinterpret_cast<const DLGTEMPLATE*>(copy.data()), m_hwnd,
                                           page->pfnDlgProc, reinterpret_cast<LPARAM>(page));
    if (m_dead || !hwnd) return false;
    slot.hwnd = hwnd;
    PlacePage(hwnd);
    return true;
  }

  // Shows a page. The current page was asked already when `askCurrent` is
  // false. A page answering PSN_SETACTIVE with -1 refuses; with another
  // page's template id, sends the sheet there instead.
  bool Activate(int index, bool askCurrent) {
    if (!Valid(index) || m_ended) return false;
    if (askCurrent && m_cur >= 0 && m_cur != index && Notify(m_cur, PSN_KILLACTIVE, 0)) return false;
    for (int hops = 0; hops <= Count(); ++hops) {
      if (!Create(index)) return false;
      LRESULT answer = Notify(index, PSN_SETACTIVE, 0);
      if (m_dead) return false;
      if (answer == 0) break;
      if (answer == -1) return false;
      int other = IdToIndex(answer);
      if (other < 0 || other == index) break;
      index = other;
    }
    HWND shown = m_pages[index].hwnd;
    if (m_cur >= 0 && m_cur != index && m_pages[m_cur].hwnd) ShowWindow(m_pages[m_cur].hwnd, SW_HIDE);
    m_cur = index;
    SendMessageW(m_tab, TCM_SETCURSEL, index, 0);
    ShowWindow(shown, SW_SHOW);
    EnableWindow(GetDlgItem(m_hwnd, IDHELP), (m_pages[index].handle->Page()->dwFlags & PSP_HASHELP) != 0);
    return true;
  }

  bool Insert(int index, HPROPSHEETPAGE handle) {
    if (!handle || index < 0 || index > Count()) return false;
    m_pages.insert(m_pages.begin() + index, Slot{handle});
    if (m_cur >= index) ++m_cur;
    InsertTab(index);
    if (m_cur < 0) Activate(index, false);
    return true;
  }

  void Remove(int index) {
    if (!Valid(index)) return;
    if (index == m_cur) {
      // A neighbour takes its place: the next one, or the one before the last.
      int next = index + 1 < Count() ? index + 1 : index - 1;
      m_cur = -1;
      if (next >= 0) Activate(next, false);
      if (m_dead) return;
      if (m_cur < 0 && next >= 0) m_cur = next;  // shown without its consent rather than none
    }
    Slot slot = m_pages[index];
    m_pages.erase(m_pages.begin() + index);
    if (m_cur > index) --m_cur;
    SendMessageW(m_tab, TCM_DELETEITEM, index, 0);
    if (m_cur >= 0) SendMessageW(m_tab, TCM_SETCURSEL, m_cur, 0);
    if (slot.hwnd && IsWindow(slot.hwnd)) DestroyWindow(slot.hwnd);
    DestroyPropertySheetPage(slot.handle);
    UpdateApply();
  }

  void UpdateApply() {
    bool any = std::any_of(m_pages.begin(), m_pages.end(), [](const Slot& s) { return s.changed; });
    EnableWindow(GetDlgItem(m_hwnd, ID_APPLY_NOW), any);
  }

  // The current page checks its values, then every page made so far applies
  // them. A page that finds one invalid keeps the sheet open (and shown,
  // with PSNRET_INVALID).
  bool Apply(bool closing) {
    if (m_cur >= 0 && Notify(m_cur, PSN_KILLACTIVE, 0)) return false;
    for (int i = 0; i < Count() && !m_dead; ++i) {
      LRESULT answer = Notify(i, PSN_APPLY, closing);
      if (m_dead) return false;
      if (answer == PSNRET_INVALID) {
        if (i != m_cur) Activate(i, false);
        return false;
      }
      if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    if (m_dead) return false;
    m_applied = true;
    for (Slot& slot : m_pages) slot.changed = false;
    UpdateApply();
    // The page that was told to lose its activation keeps it.
    if (!closing && m_cur >= 0) Notify(m_cur, PSN_SETACTIVE, 0);
    return true;
  }

  void Cancel(bool closeBox) {
    if (m_ended) return;
    if (m_cur >= 0 && Notify(m_cur, PSN_QUERYCANCEL, 0)) return;
    for (int i = 0; i < Count() && !m_dead; ++i) Notify(i, PSN_RESET, closeBox);
    if (!m_dead) End();
  }

  void Press(int button) {
    if (m_ended) return;
    if ((m_header.dwFlags & PSH_USECALLBACK) && m_header.pfnCallback && button != PSBTN_HELP)
      m_header.pfnCallback(m_hwnd, PSCB_BUTTONPRESSED, button);
    if (m_dead) return;
    switch (button) {
      case PSBTN_OK:
        if (Apply(true) && !m_dead) End();
        break;
      case PSBTN_CANCEL:
        Cancel(false);
        break;
      case PSBTN_APPLYNOW:
        Apply(false);
        break;
      case PSBTN_HELP:
        Notify(m_cur, PSN_HELP, 0);
        break;
    }
  }

  void End() {
    m_ended = true;
    if (m_modal) {
      m_modal->ended = true;
      m_modal->result = Result();
      PostMessageW(m_hwnd, WM_NULL, 0, 0);  // wakes the modal loop
    }
  }

  BOOL DialogMessage(MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000) && Count() > 0 &&
        (msg->hwnd == m_hwnd || IsChild(m_hwnd, msg->hwnd))) {
      int step = 0;
      if (msg->wParam == VK_TAB) step = (GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1;
      if (msg->wParam == VK_NEXT) step = 1;
      if (msg->wParam == VK_PRIOR) step = -1;
      if (step) {
        int from = std::max(m_cur, 0);
        Activate((from + step + Count()) % Count(), true);
        return TRUE;
      }
    }
    return IsDialogMessageW(m_hwnd, msg);
  }

  void SetTitle(DWORD style, LPCWSTR text) {
    std::wstring title = ResourceText(m_header.hInstance, text);
    if (style & PSH_PROPTITLE) title += L" Properties";
    SetWindowTextW(m_hwnd, title.c_str());
  }

  PROPSHEETHEADERW m_header;
  int m_start;
  std::vector<Slot> m_pages;
  HWND m_tab = nullptr;
  RECT m_display{};
  int m_cur = -1;
  int m_depth = 0;
  bool m_dead = false;
  bool m_ended = false;
  bool m_applied = false;
  INT_PTR m_restart = 0;
};

// The page to open at: an index, or (PSH_USEPSTARTPAGE) a title or template id.
int StartPage(const PROPSHEETHEADERW& header, const std::vector<HPROPSHEETPAGE>& pages) {
  if (!(header.dwFlags & PSH_USEPSTARTPAGE)) return static_cast<int>(header.nStartPage);
  for (size_t i = 0; i < pages.size(); ++i) {
    PROPSHEETPAGEW* page = pages[i]->Page();
    if (IS_INTRESOURCE(header.pStartPage)) {
      if (!(page->dwFlags & PSP_DLGINDIRECT) && page->pszTemplate == header.pStartPage) return static_cast<int>(i);
    } else if ((page->dwFlags & PSP_USETITLE) && !IS_INTRESOURCE(page->pszTitle) && page->pszTitle &&
               std::wcscmp(page->pszTitle, header.pStartPage) == 0) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

}  // namespace
}  // namespace qmv::platform::comctl

using qmv::platform::comctl::ModalState;
using qmv::platform::comctl::Sheet;

HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page) {
  if (!page || page->dwSize < PROPSHEETPAGEW_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* handle = new _PSP;
  handle->bytes.assign(std::max<size_t>(page->dwSize, sizeof(PROPSHEETPAGEW)), 0);
  std::memcpy(handle->bytes.data(), page, page->dwSize);
  PROPSHEETPAGEW* copy = handle->Page();
  if (page->dwSize < PROPSHEETPAGEW_V4_SIZE)
    std::memset(handle->bytes.data() + page->dwSize, 0, sizeof(PROPSHEETPAGEW) - page->dwSize);
  // The strings are the sheet's own from now on.
  if (!(copy->dwFlags & PSP_DLGINDIRECT) && copy->pszTemplate && !IS_INTRESOURCE(copy->pszTemplate)) {
    handle->templateName = copy->pszTemplate;
    copy->pszTemplate = handle->templateName.c_str();
  }
  if ((copy->dwFlags & PSP_USETITLE) && copy->pszTitle && !IS_INTRESOURCE(copy->pszTitle)) {
    handle->title = copy->pszTitle;
    copy->pszTitle = handle->title.c_str();
  }
  if ((copy->dwFlags & PSP_USEREFPARENT) && copy->pcRefParent) ++*copy->pcRefParent;
  if ((copy->dwFlags & PSP_USECALLBACK) && copy->pfnCallback) copy->pfnCallback(nullptr, PSPCB_ADDREF, copy);
  return handle;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE handle) {
  if (!handle) return FALSE;
  PROPSHEETPAGEW* page = handle->Page();
  if ((page->dwFlags & PSP_USECALLBACK) && page->pfnCallback) page->pfnCallback(nullptr, PSPCB_RELEASE, page);
  if ((page->dwFlags & PSP_USEREFPARENT) && page->pcRefParent) --*page->pcRefParent;
  delete handle;
  return TRUE;
}

INT_PTR PropertySheetW(LPCPROPSHEETHEADERW given) {
  if (!given || given->dwSize < PROPSHEETHEADERW_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  PROPSHEETHEADERW header{};
  std::memcpy(&header, given, std::min<size_t>(given->dwSize, sizeof header));
  if (header.dwFlags & (PSH_WIZARD | PSH_WIZARD97 | PSH_AEROWIZARD | PSH_WIZARD_LITE)) {
    // Wizards are not built: nothing here asks for one.
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  std::vector<HPROPSHEETPAGE> pages;
  const BYTE* next = reinterpret_cast<const BYTE*>(header.ppsp);
  for (UINT i = 0; i < header.nPages; ++i) {
    HPROPSHEETPAGE page;
    if (header.dwFlags & PSH_PROPSHEETPAGE) {
      auto* psp = reinterpret_cast<LPCPROPSHEETPAGEW>(next);
      page = CreatePropertySheetPageW(psp);
      if (page) next += psp->dwSize;
    } else {
      page = header.phpage ? header.phpage[i] : nullptr;
    }
    if (!page) {
      for (HPROPSHEETPAGE made : pages) DestroyPropertySheetPage(made);
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    pages.push_back(page);
  }
  int start = qmv::platform::comctl::StartPage(header, pages);

  std::wstring caption = qmv::platform::comctl::ResourceText(header.hInstance, header.pszCaption);
  if (header.dwFlags & PSH_PROPTITLE) caption += L" Properties";
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME | DS_3DLOOK | DS_CENTER;
  if (!(header.dwFlags & PSH_NOCONTEXTHELP)) style |= DS_CONTEXTHELP;
  if (header.dwFlags & PSH_MODELESS) style |= WS_VISIBLE;
  qmv::platform::user::dialogs::DialogTemplateWriter writer(style, 0, 0, 280, 200, caption, L"MS Shell Dlg", 8, true,
                                                            (header.dwFlags & PSH_RTLREADING) ? WS_EX_RTLREADING : 0);
  const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  writer.Add(WC_TABCONTROLW, L"", qmv::platform::comctl::kTabId,
             WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_CLIPSIBLINGS, 4, 4, 272, 170);
  writer.Add(0x80, L"OK", IDOK, button | WS_GROUP | BS_DEFPUSHBUTTON, 0, 180, 50, 14);
  writer.Add(0x80, L"Cancel", IDCANCEL, button, 54, 180, 50, 14);
  writer.Add(0x80, L"&Apply", ID_APPLY_NOW, button, 108, 180, 50, 14);
  writer.Add(0x80, L"Help", IDHELP, button, 162, 180, 50, 14);
  auto* tmpl = const_cast<DLGTEMPLATE*>(writer.Get());
  if ((header.dwFlags & PSH_USECALLBACK) && header.pfnCallback)
    header.pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(tmpl));

  auto* sheet = new Sheet(header, std::move(pages), start);
  ModalState state;
  sheet->m_modal = &state;
  if (header.dwFlags & PSH_MODELESS) {
    HWND hwnd = CreateDialogIndirectParamW(header.hInstance, tmpl, header.hwndParent, &Sheet::Proc,
                                           reinterpret_cast<LPARAM>(sheet));
    if (!state.attached)
      delete sheet;  // the window never reached its first message
    else if (!state.gone)
      sheet->m_modal = nullptr;
    return reinterpret_cast<INT_PTR>(hwnd);
  }

  HWND owner = header.hwndParent ? GetAncestor(header.hwndParent, GA_ROOT) : nullptr;
  bool disabledOwner = owner && IsWindowEnabled(owner);
  if (disabledOwner) EnableWindow(owner, FALSE);
  HWND hwnd = CreateDialogIndirectParamW(header.hInstance, tmpl, owner, &Sheet::Proc, reinterpret_cast<LPARAM>(sheet));
  if (!hwnd) {
    if (!state.attached) delete sheet;
    if (disabledOwner) EnableWindow(owner, TRUE);
    return -1;
  }
  if (!state.ended && !state.gone) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
  }
  MSG msg;
  while (!state.ended && !state.gone) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      // The program is ending: the sheet goes and the quit stays queued for the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!SendMessageW(hwnd, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg))) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (disabledOwner) EnableWindow(owner, TRUE);
  if (!state.gone) {
    if (owner && GetActiveWindow() == hwnd) SetActiveWindow(owner);
    sheet->m_modal = nullptr;
    INT_PTR result = state.ended ? state.result : 0;
    DestroyWindow(hwnd);
    return result;
  }
  return state.result;
}
