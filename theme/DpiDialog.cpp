/*
 * Keeps a dialog's size in dialog units and rebuilds its pixels from the resource template at the
 * DPI in use. Opening the dialog and changing DPI both lead to ApplyDpiFontAndLayout, which sets
 * the font, sizes the window, puts the controls at their template places and shifts them by what
 * the client area differs from the template. OnSize converts a new size back into m_dluSize; with
 * persistence on, OnDestroy stores it and DetectInitialDpi reads it next time. The m_dpiChanging
 * flag silences OnSize during a DPI change. The theme classes add dark frames and colours.
 */
#include "theme/DpiDialog.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>

#include "platform/base/winbase.h"
#include "platform/gdi/userdraw.h"
#include "platform/modules/versionhelpers.h"
#include "platform/resources/resourceapi.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CDpiAwareResizableDialog, CResizableDialog)
IMPLEMENT_DYNAMIC(CQMVThemeResizableDialog, CDpiAwareResizableDialog)
IMPLEMENT_DYNAMIC(CModelessResizableDialog, CDpiAwareResizableDialog)
IMPLEMENT_DYNAMIC(CQMVThemeModelessResizableDialog, CModelessResizableDialog)

BEGIN_MESSAGE_MAP(CDpiAwareResizableDialog, CResizableDialog)
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_MESSAGE(WM_DPICHANGED, &CDpiAwareResizableDialog::OnDpiChangedMessage)
ON_MESSAGE(WM_KICKIDLE, &CDpiAwareResizableDialog::OnKickIdle)
ON_WM_INITMENUPOPUP()
ON_WM_DESTROY()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CModelessResizableDialog, CDpiAwareResizableDialog)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeModelessResizableDialog, CModelessResizableDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemeResizableDialog, CDpiAwareResizableDialog)
ON_WM_CTLCOLOR()
ON_WM_SIZE()
ON_REGISTERED_MESSAGE(ThemeChangedMessage, &CQMVThemeResizableDialog::OnThemeChanged)
END_MESSAGE_MAP()

namespace {

// A menu, class or title field: 0xFFFF and an ordinal, or a text.
const WORD* ReadSzOrOrd(const WORD* at, CString* text) {
  // An ordinal is returned as text such as "#128", so that names and ordinals share one type;
  // ClassFromOrdinal turns it back.
  if (*at == 0xFFFF) {
    if (text) text->Format(L"#%u", at[1]);
    return at + 2;
  }
  CString value;
  while (*at) value += static_cast<wchar_t>(*at++);
  if (text) *text = value;
  return at + 1;
}

// Items start on a 4-byte boundary counted from the template's start. Offsets are even, so one
// word is enough: 30 becomes 32, and 32 stays.
const WORD* AlignDword(const WORD* at, const WORD* base) {
  const auto offset = reinterpret_cast<const BYTE*>(at) - reinterpret_cast<const BYTE*>(base);
  return offset % 4 ? at + 1 : at;
}

// Coordinates are signed while the template is walked as unsigned words, so the bits are copied
// rather than the value converted.
short ReadShort(const WORD* at) {
  short value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

// Turns the ordinals of the six predefined control classes into names: "#128" is 0x80 and gives
// "Button". Other names and unknown ordinals come back unchanged.
CString ClassFromOrdinal(const CString& name) {
  if (name.Left(1) != L"#") return name;
  switch (std::wcstol(name.Mid(1).GetString(), nullptr, 10)) {
    case 0x80:
      return L"Button";
    case 0x81:
      return L"Edit";
    case 0x82:
      return L"Static";
    case 0x83:
      return L"ListBox";
    case 0x84:
      return L"ScrollBar";
    case 0x85:
      return L"ComboBox";
    default:
      return name;
  }
}

// Reads a "cx,cy" pair and leaves size as it was unless both numbers are there.
bool ParseFourNumbers(const CString& text, CSize& size) {
  int cx = 0, cy = 0;
  if (swscanf(text.GetString(), L"%d,%d", &cx, &cy) != 2) return false;
  size = CSize(cx, cy);
  return true;
}

}  // namespace

// Walks a template of either form and returns its size and items in dialog units. The fields have
// variable lengths, so each must be passed in order to find the next. A null template returns
// false and leaves the outputs as they were.
bool ReadDialogTemplate(const DLGTEMPLATE* dialogTemplate, CSize& size, std::vector<TemplateItem>& items) {
  if (!dialogTemplate) return false;
  const WORD* base = reinterpret_cast<const WORD*>(dialogTemplate);
  const bool extended = base[0] == 1 && base[1] == 0xFFFF;
  DWORD style = 0;
  int count = 0;
  const WORD* at;
  if (extended) {
    std::memcpy(&style, base + 6, sizeof(style));
    count = base[8];
    // In the extended header the style starts at word 6, the item count is word 8, and the width
    // and height are words 11 and 12. The variable part begins at word 13.
    size = CSize(ReadShort(base + 11), ReadShort(base + 12));
    at = base + 13;
  } else {
    style = dialogTemplate->style;
    count = dialogTemplate->cdit;
    size = CSize(dialogTemplate->cx, dialogTemplate->cy);
    at = base + 9;
  }
  // Menu, class and title are passed over for their length alone.
  at = ReadSzOrOrd(at, nullptr);
  at = ReadSzOrOrd(at, nullptr);
  at = ReadSzOrOrd(at, nullptr);
  if (style & DS_SETFONT) {
    // The extended form has three words before the face name (size, weight, then italic and
    // character set); the standard form has just the size.
    at += extended ? 3 : 1;
    at = ReadSzOrOrd(at, nullptr);
  }
  items.clear();
  for (int i = 0; i < count; ++i) {
    at = AlignDword(at, base);
    TemplateItem item;
    if (extended) {
      item.rect = CRect(CPoint(ReadShort(at + 6), ReadShort(at + 7)), CSize(ReadShort(at + 8), ReadShort(at + 9)));
      DWORD id;
      // The id is 32 bits wide here, so an unnamed control reads as -1. In the standard form it is
      // one word and reads as 0xFFFF, which is why later code tests for both.
      std::memcpy(&id, at + 10, sizeof(id));
      item.id = static_cast<int>(id);
      at += 12;
    } else {
      item.rect = CRect(CPoint(ReadShort(at + 4), ReadShort(at + 5)), CSize(ReadShort(at + 6), ReadShort(at + 7)));
      item.id = static_cast<int>(at[8]);
      at += 9;
    }
    CString className;
    at = ReadSzOrOrd(at, &className);
    item.className = ClassFromOrdinal(className);
    at = ReadSzOrOrd(at, nullptr);
    const WORD extra = *at++;
    at = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(at) + extra);
    items.push_back(item);
  }
  return true;
}

// Finds the dialog's own template in the resources, or returns null when the dialog has no id or
// the resource is absent. The memory belongs to the loaded module, so callers must not free it.
const DLGTEMPLATE* CDpiAwareResizableDialog::Template() const {
  const UINT id = GetDialogTemplateId();
  if (!id) return nullptr;
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!found) return nullptr;
  return static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module, found)));
}

// Gives the pixel size behind the dialog units of this dialog's font at a DPI. Four horizontal
// units are one average character width and eight vertical units are one character height. On
// false the outputs are unchanged.
bool CDpiAwareResizableDialog::FontMetrics(int dpi, int& averageWidth, int& height) const {
  const DLGTEMPLATE* dialogTemplate = Template();
  WCHAR face[32] = {};
  WORD points = 0;
  if (!dialogTemplate || !GetDialogTemplateFont(dialogTemplate, face, &points)) return false;
  return GetDialogFontMetrics(static_cast<UINT>(dpi), face, points, &averageWidth, &height);
}

// Must be called before OnInitDialog, because DetectInitialDpi reads the stored state there only
// when m_persistence is set.
void CDpiAwareResizableDialog::EnablePlacementPersistence(LPCTSTR section) {
  m_persistence = true;
  SetStateStore(section);
  m_sSection = L"";
  m_bEnableSaveRestore = TRUE;
  m_bRectOnly = FALSE;
}

// Returns the window's current DPI and, with persistence on, takes over the stored dialog-unit
// size. It also looks ahead: if the stored placement lies on a monitor of another DPI,
// m_dpiChangePending lets OnDpiChanged act although the dialog is not visible yet.
int CDpiAwareResizableDialog::DetectInitialDpi() {
  int dpi = GetWindowDpi(m_hWnd);
  m_dpiChangePending = false;
  if (m_persistence) {
    CString text;
    CSize dlu;
    if (ReadState(L"DLUSize", text) && ParseFourNumbers(text, dlu)) m_dluSize = dlu;
    if (ReadState(L"WindowPlacement", text)) {
      long l = 0, t = 0, r = 0, b = 0, x = 0, y = 0;
      unsigned show = 0, flags = 0;
      // A stored rectangle out of a coordinate's range is damaged text, not a
      // place on any monitor: it is left alone rather than wrapped round.
      const auto fits = [](long v) { return v >= INT_MIN && v <= INT_MAX; };
      // All eight fields must parse and the rectangle must fit; otherwise no change is marked as
      // pending.
      if (swscanf(text.GetString(), L"%ld,%ld,%ld,%ld,%u,%u,%ld,%ld", &l, &t, &r, &b, &show, &flags, &x, &y) == 8 &&
          fits(l) && fits(t) && fits(r) && fits(b)) {
        RECT placed{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
        const int there = GetMonitorDpi(MonitorFromRect(&placed, MONITOR_DEFAULTTONEAREST));
        if (there && there != dpi) m_dpiChangePending = true;
      }
    }
  }
  return dpi;
}

BOOL CDpiAwareResizableDialog::OnInitDialog() {
  const BOOL result = CDialog::OnInitDialog();
  // The DPI comes first because UpdateTrackSizes reads m_dpi, and this call also loads the stored
  // m_dluSize used below.
  m_dpi = DetectInitialDpi();
  UpdateTrackSizes();
  CSize templateSize;
  std::vector<TemplateItem> items;
  const bool haveTemplate = ReadDialogTemplate(Template(), templateSize, items);
  // A stored size wins over the template's. With neither, the size is zero.
  const CSize dlu = (m_dluSize.cx > 0 && m_dluSize.cy > 0) ? m_dluSize : (haveTemplate ? templateSize : CSize());
  ApplyDpiFontAndLayout(m_dpi, dlu);
  return result;
}

// Lays out the whole dialog for a DPI and a client size in dialog units. It returns early when the
// template has no font or the font cannot be made or measured, since no unit could then be
// converted.
void CDpiAwareResizableDialog::ApplyDpiFontAndLayout(int dpi, CSize dluSize) {
  const DLGTEMPLATE* dialogTemplate = Template();
  WCHAR face[32] = {};
  WORD points = 0;
  if (!dialogTemplate || !GetDialogTemplateFont(dialogTemplate, face, &points)) return;
  m_dialogFont.DeleteObject();
  if (!CreatePointFont(m_dialogFont, face, points, dpi, FW_NORMAL)) return;
  const WPARAM font = reinterpret_cast<WPARAM>(m_dialogFont.GetSafeHandle());
  // The children need the message too, as setting a dialog's font does not pass it on to them.
  // FALSE holds back the repaint until the controls have moved.
  SendMessage(WM_SETFONT, font, FALSE);
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    ::SendMessageW(child, WM_SETFONT, font, FALSE);
  int averageWidth = 0, height = 0;
  if (!GetDialogFontMetrics(static_cast<UINT>(dpi), face, points, &averageWidth, &height)) return;
  // With an average width of 6 and a height of 13, 200 x 100 units become 300 x 163 pixels of
  // client area. The frame is added afterwards.
  CRect wanted(0, 0, MulDiv(dluSize.cx, averageWidth, 4), MulDiv(dluSize.cy, height, 8));
  DpiAdjustWindowRectEx(&wanted, GetStyle(), GetExStyle(), static_cast<UINT>(dpi));
  CRect window;
  GetWindowRect(&window);
  if (wanted.Width() != window.Width() || wanted.Height() != window.Height())
    SetWindowPos(nullptr, 0, 0, wanted.Width(), wanted.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Read back after the resize, because the window may have been limited to a size other than the
  // one asked for.
  CRect client;
  GetClientRect(&client);
  CSize templateSize;
  std::vector<TemplateItem> items;
  const bool readable = ReadDialogTemplate(dialogTemplate, templateSize, items);
  // The controls must be back at their template places before the shift. ShiftControlsForResize
  // moves them from where they stand, so repeated layouts would otherwise add up their offsets.
  PlaceControlsFromTemplate(items, averageWidth, height);
  m_dluSize = dluSize;
  if (readable) {
    const CSize templatePixels(MulDiv(templateSize.cx, averageWidth, 4), MulDiv(templateSize.cy, height, 8));
    // Positive when the client area is larger than the template and negative when it is smaller: a
    // client of 360 pixels over a template of 300 gives dx = 60.
    const int dx = client.Width() - templatePixels.cx, dy = client.Height() - templatePixels.cy;
    if (dx || dy) ShiftControlsForResize(items, templateSize, dx, dy);
  }
  UpdateGripPlacement();
}

void CDpiAwareResizableDialog::PlaceControlsFromTemplate(const std::vector<TemplateItem>& items, int averageWidth,
                                                         int height) {
  // Controls without an id of their own cannot be looked up, so they are paired with the unnamed
  // template items by order. This holds while the child order matches the template's.
  std::vector<HWND> unnamed;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    if (id == -1 || id == 0xFFFF) unnamed.push_back(child);
  }
  size_t nextUnnamed = 0;
  for (const TemplateItem& item : items) {
    const CRect pixels(MulDiv(item.rect.left, averageWidth, 4), MulDiv(item.rect.top, height, 8),
                       MulDiv(item.rect.right, averageWidth, 4), MulDiv(item.rect.bottom, height, 8));
    HWND control = nullptr;
    if (item.id == -1 || item.id == 0xFFFF) {
      if (nextUnnamed < unnamed.size()) control = unnamed[nextUnnamed++];
    } else {
      control = ::GetDlgItem(m_hWnd, item.id);
    }
    // An item whose control no longer exists is passed over.
    if (!control) continue;
    WCHAR className[32] = {};
    ::GetClassNameW(control, className, 32);
    int controlHeight = pixels.Height();
    if (CString(className).CompareNoCase(L"ComboBox") == 0) {
      CRect current;
      ::GetWindowRect(control, &current);
      // A combo box's template height includes its drop-down list. The present height of the
      // control is kept instead, and just its place and width come from the template.
      controlHeight = current.Height();
    }
    ::MoveWindow(control, pixels.left, pixels.top, pixels.Width(), controlHeight, TRUE);
  }
}

void CDpiAwareResizableDialog::ShiftControlsForResize(const std::vector<TemplateItem>& items, CSize templateSize,
                                                      int dx, int dy) {
  // Unnamed controls are left out, so they keep their template places. If an id occurs twice, the
  // later item's rectangle counts for both.
  std::map<int, CRect> byId;
  for (const TemplateItem& item : items)
    if (item.id != -1 && item.id != 0xFFFF) byId[item.id] = item.rect;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    auto found = byId.find(::GetDlgCtrlID(child));
    if (found == byId.end()) continue;
    CRect rect;
    ::GetWindowRect(child, &rect);
    if (rect.IsRectEmpty()) continue;
    // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its
    // parent's client area.
    ScreenToClient(&rect);
    const CRect& item = found->second;
    bool changed = false;
    // The template decides how a control follows the edge. In a template 200 units wide, an item
    // starting right of 100 moves by dx, and one further left that is wider than 120 stretches by
    // dx; others stay. The vertical rule below is the same.
    if (item.left > templateSize.cx / 2) {
      rect.OffsetRect(dx, 0);
      changed = true;
    } else if (item.Width() > templateSize.cx * 0.6) {
      rect.right += dx;
      changed = true;
    }
    if (item.top > templateSize.cy / 2) {
      rect.OffsetRect(0, dy);
      changed = true;
    } else if (item.Height() > templateSize.cy * 0.6) {
      rect.bottom += dy;
      changed = true;
    }
    if (changed)
      ::SetWindowPos(child, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Invalidate(TRUE);
  UpdateWindow();
}

// Derives the size limits from the template's outer size at m_dpi and the factors of the dialog: a
// minimum factor of 1.0 means no smaller than designed. It has to run again whenever m_dpi
// changes.
void CDpiAwareResizableDialog::UpdateTrackSizes() {
  CSize templateSize;
  std::vector<TemplateItem> items;
  int averageWidth = 0, height = 0;
  if (!ReadDialogTemplate(Template(), templateSize, items) || !FontMetrics(m_dpi, averageWidth, height)) return;
  CRect rect(0, 0, MulDiv(templateSize.cx, averageWidth, 4), MulDiv(templateSize.cy, height, 8));
  DpiAdjustWindowRectEx(&rect, GetStyle(), GetExStyle(), static_cast<UINT>(m_dpi));
  const TrackSizeFactors factors = GetTrackSizeFactors();
  if (factors.useMin)
    SetMinTrackSize(
        CSize(static_cast<int>(rect.Width() * factors.minWidth), static_cast<int>(rect.Height() * factors.minHeight)));
  if (factors.useMax)
    SetMaxTrackSize(
        CSize(static_cast<int>(rect.Width() * factors.maxWidth), static_cast<int>(rect.Height() * factors.maxHeight)));
}

void CDpiAwareResizableDialog::UpdateGripPlacement() {
  CWnd* grip = GetSizeGripWnd();
  CRect client;
  GetClientRect(&client);
  if (!grip || client.IsRectEmpty()) return;
  WindowDpiScale scale = WindowDpiScale::ForWindow(m_hWnd);
  // Uses the DPI the dialog is laid out for, which can differ from the window's own for a moment
  // during a change.
  scale.dpiX = scale.dpiY = m_dpi;
  const int width = scale.ScaledSystemMetric(SM_CXVSCROLL), height = scale.ScaledSystemMetric(SM_CYHSCROLL);
  // The grip is hidden in a maximized window, which cannot be dragged larger, and while the show
  // count is not positive.
  const bool hide = m_maximized || m_nShowCount <= 0;
  grip->SetWindowPos(&wndBottom, client.right - width, client.bottom - height, width, height,
                     SWP_NOOWNERZORDER | SWP_NOACTIVATE | (hide ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
}

void CDpiAwareResizableDialog::OnSize(UINT type, int cx, int cy) {
  // During a DPI change OnDpiChanged does the layout itself. Handling the sizes in between would
  // mix old and new DPI and overwrite m_dluSize.
  if (m_dpiChanging) return;
  Default();
  // These two report that another window was maximized or restored, so this one has no new size.
  if (type == SIZE_MAXSHOW || type == SIZE_MAXHIDE) return;
  m_maximized = type == SIZE_MAXIMIZED;
  UpdateGripPlacement();
  ArrangeLayout();
  int averageWidth = 0, height = 0;
  // Sizes from before the dialog is visible are not recorded, so they cannot replace a stored
  // size. With a width of 6 and a height of 13, a client of 600 x 390 pixels is kept as 400 x 240
  // units.
  if (IsWindowVisible() && cx > 0 && cy > 0 && FontMetrics(m_dpi, averageWidth, height))
    m_dluSize = CSize(MulDiv(cx, 4, averageWidth), MulDiv(cy, 8, height));
}

void CDpiAwareResizableDialog::OnShowWindow(BOOL show, UINT status) {
  // Noted before the base class runs, so that the size below is corrected once and later showings
  // keep what the user set.
  const bool first = show && !m_shownOnce;
  if (show) m_shownOnce = true;
  // The first showing restores the stored placement, whose rectangle is in
  // the pixels of the DPI it was left at.
  CResizableDialog::OnShowWindow(show, status);
  if (!first || !m_persistence || IsZoomed() || IsIconic() || m_dluSize.cx <= 0 || m_dluSize.cy <= 0) return;
  // The place is the stored one; the size is the one kept in dialog units,
  // at this DPI.
  int averageWidth = 0, height = 0;
  if (!FontMetrics(m_dpi, averageWidth, height)) return;
  // Compared as an outer size, frame included, because GetWindowRect measures the whole window.
  CRect wanted(0, 0, MulDiv(m_dluSize.cx, averageWidth, 4), MulDiv(m_dluSize.cy, height, 8));
  DpiAdjustWindowRectEx(&wanted, GetStyle(), GetExStyle(), static_cast<UINT>(m_dpi));
  CRect window;
  GetWindowRect(&window);
  if (wanted.Size() != window.Size())
    SetWindowPos(nullptr, 0, 0, wanted.Width(), wanted.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CDpiAwareResizableDialog::OnDpiChangedMessage(WPARAM wParam, LPARAM lParam) {
  return OnDpiChanged(wParam, lParam);
}

// Moves the dialog to a new DPI while its size in dialog units stays the same. Changes are ignored
// while one is under way, and for a hidden window unless DetectInitialDpi marked one as pending.
LRESULT CDpiAwareResizableDialog::OnDpiChanged(WPARAM wParam, LPARAM lParam) {
  if (m_dpiChanging || (!IsWindowVisible() && !m_dpiChangePending)) return 0;
  int dpi;
  const int windowDpi = GetWindowDpi(m_hWnd);
  // The window's own DPI is preferred when it differs from the layout. With m_dpi at 96 and the
  // window at 144, a message of 144/144 takes 144; repeated later, it finds nothing to do and
  // returns.
  if (LOWORD(wParam) == HIWORD(wParam) && windowDpi != m_dpi) {
    dpi = windowDpi;
  } else {
    dpi = HIWORD(wParam);
    if (dpi == m_dpi && !m_dpiChangePending) return 0;
  }
  // Set before the first SetWindowPos, whose size message would otherwise reach the layout in
  // OnSize.
  m_dpiChanging = true;
  m_dpiChangePending = false;
  CSize templateSize;
  std::vector<TemplateItem> items;
  const bool readable = ReadDialogTemplate(Template(), templateSize, items);
  // Taken before anything is resized, so the size in units carries over unchanged.
  const CSize dlu = (m_dluSize.cx > 0 && m_dluSize.cy > 0) ? m_dluSize : (readable ? templateSize : CSize());
  // UpdateTrackSizes reads m_dpi, and the new limits have to be in place before the window is
  // resized.
  m_dpi = dpi;
  UpdateTrackSizes();
  // Anchors describe the controls' places at the old DPI and would pull them back there at the
  // next arrangement.
  RemoveAllAnchors();
  int averageWidth = 0, height = 0;
  if (readable && FontMetrics(dpi, averageWidth, height)) {
    CRect rect(0, 0, MulDiv(dlu.cx, averageWidth, 4), MulDiv(dlu.cy, height, 8));
    DpiAdjustWindowRectEx(&rect, GetStyle(), GetExStyle(), static_cast<UINT>(dpi));
    // Only the position comes from the system's suggested rectangle. The size is computed from
    // dialog units, since text does not grow in exact proportion to the DPI.
    const auto* suggested = reinterpret_cast<const RECT*>(lParam);
    if (suggested)
      SetWindowPos(nullptr, suggested->left, suggested->top, rect.Width(), rect.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    else
      SetWindowPos(nullptr, 0, 0, rect.Width(), rect.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ApplyDpiFontAndLayout(dpi, dlu);
  // Icons are loaded after the layout because their size is taken from the controls, which have
  // their new size now.
  for (const StaticIcon& record : m_staticIcons) LoadStaticIcon(record, true);
  OnDpiLayoutChanged();
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    // FromHandlePermanent finds just those windows that the program attached an object to. For
    // others it gives null, and the cast then gives null as well.
    if (auto* list = dynamic_cast<CQMVThemePlayerListCtrl*>(CWnd::FromHandlePermanent(child))) list->RefreshRowHeight();
  }
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  m_dpiChanging = false;
  return 0;
}

namespace {

// A static control: a CStatic the program attached, or a window of the class.
bool IsStaticControl(HWND window) {
  if (!window) return false;
  // The attached object is asked first, since a CStatic may sit on a window whose class has
  // another name.
  if (CWnd* attached = CWnd::FromHandlePermanent(window); attached && attached->IsKindOf(RUNTIME_CLASS(CStatic)))
    return true;
  WCHAR name[16] = {};
  ::GetClassNameW(window, name, 16);
  return ::wcscasecmp(name, L"Static") == 0;
}

}  // namespace

// Loads the icon at the size of its control and sets it. On false the control keeps the icon it
// had.
bool CDpiAwareResizableDialog::LoadStaticIcon(const StaticIcon& record, bool destroyReplaced) {
  HWND control = ::GetDlgItem(m_hWnd, record.controlId);
  if (!IsStaticControl(control)) return false;
  RECT client{};
  ::GetClientRect(control, &client);
  // Icons are square, so the shorter side decides: a 48 x 32 control gets a 32-pixel icon.
  const int size = std::min(client.right - client.left, client.bottom - client.top);
  HICON icon = nullptr;
  if (FAILED(LoadIconWithScaleDown(record.system ? nullptr : AfxGetResourceHandle(), record.name, size, size, &icon)) ||
      !icon)
    return false;
  auto replaced = reinterpret_cast<HICON>(::SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
  // The replaced icon is destroyed on a DPI reload, where it is the one loaded earlier.
  // SetStaticIcon passes false, as the icon it replaces may be one that the control came with.
  if (destroyReplaced && replaced && replaced != icon) ::DestroyIcon(replaced);
  return true;
}

void CDpiAwareResizableDialog::SetStaticIcon(int controlId, LPCWSTR iconName, bool system) {
  const StaticIcon record{controlId, iconName, system};
  // Only a successful load is recorded, so later reloads and OnDestroy deal with controls whose
  // icon was set here.
  if (LoadStaticIcon(record, false)) m_staticIcons.push_back(record);
}

LRESULT CDpiAwareResizableDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CResizableDialog::DefWindowProc(message, wParam, lParam);
  // Updates the controls' enabled states as soon as initialization ends, without waiting for the
  // first idle moment of a message loop.
  if (message == WM_INITDIALOG) SendMessage(WM_KICKIDLE, 0, 0);
  return result;
}

LRESULT CDpiAwareResizableDialog::OnKickIdle(WPARAM, LPARAM) {
  // FALSE leaves controls without a command handler as they are instead of disabling them.
  UpdateDialogControls(this, FALSE);
  return 0;
}

// Brings the items of a menu up to date just before it is shown, as a dialog has no frame window
// to do it.
void CDpiAwareResizableDialog::OnInitMenuPopup(CMenu* popup, UINT index, BOOL systemMenu) {
  CResizableDialog::OnInitMenuPopup(popup, index, systemMenu);
  if (!popup) return;
  // The menu bar that holds the popup is its parent; a popup tracked on its
  // own is its own.
  CMenu* parent = popup;
  if (HMENU bar = ::GetMenu(m_hWnd)) {
    for (int i = 0, n = ::GetMenuItemCount(bar); i < n; ++i) {
      if (::GetSubMenu(bar, i) == popup->m_hMenu) {
        parent = CMenu::FromHandle(bar);
        break;
      }
    }
  }
  AfxUpdatePopupMenu(this, popup, parent, TRUE, FALSE);
}

void CDpiAwareResizableDialog::OnDestroy() {
  // The children still exist when the parent receives this message, so the icons can be fetched
  // from their controls and destroyed here.
  for (const StaticIcon& record : m_staticIcons) {
    HWND control = ::GetDlgItem(m_hWnd, record.controlId);
    if (!IsStaticControl(control)) continue;
    if (auto icon = reinterpret_cast<HICON>(::SendMessageW(control, STM_GETICON, 0, 0))) ::DestroyIcon(icon);
  }
  // A size that was never established is not written, so an earlier stored one survives.
  if (m_persistence && m_dluSize.cx > 0 && m_dluSize.cy > 0) {
    CString text;
    text.Format(L"%d,%d", m_dluSize.cx, m_dluSize.cy);
    WriteState(L"DLUSize", text);
  }
  CResizableDialog::OnDestroy();
}

// ---- The theme's resizable dialog ----

BOOL CQMVThemeResizableDialog::OnInitDialog() {
  const BOOL result = CDpiAwareResizableDialog::OnInitDialog();
  EnableDarkFrame(this);
  return result;
}

// Can be run again at any time, which OnThemeChanged relies on. With themed drawing off it returns
// without undoing an earlier theme.
void CQMVThemeResizableDialog::ApplyTheme() {
  if (!IsThemedDrawingOn()) return;
  EnableDarkFrame(this);
  if (GetSizeGripWnd()) SetSizeGripBkMode(TRANSPARENT);
  // Runs after the frame and the grip, and covers the dialog's child controls.
  ThemeChildControls(this, kThemeOrdinary);
}

HBRUSH CQMVThemeResizableDialog::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  // The choice is made at each request, so colours follow the setting without the dialog being
  // opened again.
  if (IsThemedDrawingOn()) return GetControlColorBrush(dc, child, type);
  return CDpiAwareResizableDialog::OnCtlColor(dc, child, type);
}

void CQMVThemeResizableDialog::OnSize(UINT type, int cx, int cy) {
  CDpiAwareResizableDialog::OnSize(type, cx, cy);
  // Repaints the whole client area after a resize. This happens even when the base handler
  // returned early during a DPI change.
  Invalidate(TRUE);
}

LRESULT CQMVThemeResizableDialog::OnThemeChanged(WPARAM, LPARAM) {
  ApplyTheme();
  return 0;
}

// ---- The modeless base ----

void CModelessResizableDialog::EndModeless(int result) {
  static const bool windows10 = IsWindowsVersionOrGreater(10, 0, 0);
  // The tool window style is set just for the time of ending and hiding, and is taken off below
  // before the next showing.
  if (windows10) ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  EndDialog(result);
  // Ending a dialog that has no modal loop only records the result: the
  // window is hidden here and stays for its next showing.
  ShowWindow(SW_HIDE);
  if (windows10) ModifyStyleEx(WS_EX_TOOLWINDOW, 0);
}

BOOL CQMVThemeModelessResizableDialog::OnInitDialog() {
  // The base lays the dialog out first; the dark frame then goes onto a window that already has
  // its size.
  const BOOL result = CModelessResizableDialog::OnInitDialog();
  EnableDarkFrame(this);
  return result;
}

HBRUSH CQMVThemeModelessResizableDialog::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  // With themed drawing off, the request goes down the normal chain and the controls keep the
  // system colours.
  if (IsThemedDrawingOn()) return GetControlColorBrush(dc, child, type);
  return CModelessResizableDialog::OnCtlColor(dc, child, type);
}
