// Options page layout: label/control pairs in two columns, and the list-box
// style patched into copies of page templates.
#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "common/ComboBoxHelpers.h"
#include "platform/base/winbase.h"
#include "platform/comctl/PropertySheet.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/resources/resourceapi.h"
#include "theme/Dpi.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

namespace {

// labelKind is 1 for a check box and 3 for another label; controlKind is 2 for a combo box and 4
// for another control. textRight is where the label's text ends, contentLeft the leftmost x the
// control's content needs.
struct PairGeometry {
  HWND label, control;
  int labelKind, controlKind;
  CRect labelRect, controlRect;
  int textRight, contentLeft;
};

// MapWindowPoints takes the rectangle as two points and turns screen coordinates into the
// parent's, the ones MoveWindow expects for a child.
CRect RectInParent(HWND window) {
  CRect rect;
  ::GetWindowRect(window, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// A zero from the DPI-aware call counts as failure; the system value is then scaled instead, so 17
// at a 96 DPI system becomes 26 for 144.
int MetricForDpi(int index, int dpi) {
  if (int value = GetSystemMetricsForDpi(index, static_cast<UINT>(dpi))) return value;
  return MulDiv(GetSystemMetrics(index), dpi, GetSystemDpi());
}

// The label's left edge plus its text (and check mark) in its font.
int LabelTextRight(HWND label, bool checkBox, int dpi, const CRect& rect) {
  int right = rect.left + (checkBox ? MetricForDpi(SM_CXMENUCHECK, dpi) + 2 : 0);
  HDC dc = ::GetDC(label);
  // A fresh DC holds the system font, so the label's own font must be selected before measuring,
  // and the old one put back before the DC is released.
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
  WCHAR text[512] = {};
  const int length = ::GetWindowTextW(label, text, 512);
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, text, length, &extent);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(label, dc);
  // One average character is added as slack after the text.
  return right + extent.cx + metrics.tmAveCharWidth;
}

// The dialog templates the patched pages use; they live as long as the program.
std::list<std::vector<BYTE>>& TemplateCopies() {
  // Allocated once and not deleted, so a page's template pointer stays valid even during shutdown;
  // a list never relocates its elements as it grows.
  static auto* copies = new std::list<std::vector<BYTE>>();
  return *copies;
}

// Returns the template's length in bytes, or 0 when ReadDialogTemplate fails, which the caller
// takes as an error.
size_t TemplateSize(const DLGTEMPLATE* dialogTemplate) {
  // The walk ends after the last item; the size is where it stopped.
  CSize size;
  std::vector<TemplateItem> items;
  if (!ReadDialogTemplate(dialogTemplate, size, items)) return 0;
  const WORD* base = reinterpret_cast<const WORD*>(dialogTemplate);
  const bool extended = base[0] == 1 && base[1] == 0xFFFF;
  // Walk again for the end offset.
  auto skip = [](const WORD* at) {
    // A 0xFFFF word marks an ordinal of one more word; otherwise the field is a zero-terminated
    // string, possibly empty.
    if (*at == 0xFFFF) return at + 2;
    while (*at) ++at;
    return at + 1;
  };
  DWORD style;
  int count;
  const WORD* at;
  if (extended) {
    std::memcpy(&style, base + 6, sizeof(style));
    count = base[8];
    at = base + 13;
  } else {
    style = dialogTemplate->style;
    count = dialogTemplate->cdit;
    at = base + 9;
  }
  // Menu, window class and title come first. The font fields exist only with DS_SETFONT: three
  // words before the face name in the extended form, one in the plain form.
  at = skip(skip(skip(at)));
  if (style & DS_SETFONT) at = skip(at + (extended ? 3 : 1));
  for (int i = 0; i < count; ++i) {
    // Items start on DWORD boundaries. All fields are words, so one extra word is enough padding.
    if ((reinterpret_cast<const BYTE*>(at) - reinterpret_cast<const BYTE*>(base)) % 4) ++at;
    at += extended ? 12 : 9;
    at = skip(skip(at));
    const WORD extra = *at++;
    // The extra data is counted in bytes, so the step is made on a BYTE pointer; adding to a WORD
    // pointer would go twice as far.
    at = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(at) + extra);
  }
  return static_cast<size_t>(reinterpret_cast<const BYTE*>(at) - reinterpret_cast<const BYTE*>(base));
}

// The style field of every item with the id, in a writable template.
void PatchItems(BYTE* data, UINT controlId, DWORD set, DWORD clear) {
  WORD* base = reinterpret_cast<WORD*>(data);
  const bool extended = base[0] == 1 && base[1] == 0xFFFF;
  auto skip = [](WORD* at) {
    if (*at == 0xFFFF) return at + 2;
    while (*at) ++at;
    return at + 1;
  };
  DWORD style;
  int count;
  WORD* at;
  if (extended) {
    std::memcpy(&style, base + 6, sizeof(style));
    count = base[8];
    at = base + 13;
  } else {
    std::memcpy(&style, base, sizeof(style));
    count = base[4];
    at = base + 9;
  }
  at = skip(skip(skip(at)));
  if (style & DS_SETFONT) at = skip(at + (extended ? 3 : 1));
  for (int i = 0; i < count; ++i) {
    if ((reinterpret_cast<BYTE*>(at) - data) % 4) ++at;
    // In the extended form a help id and the extended style precede the style, which puts it at
    // word 4; the plain form starts with it.
    DWORD* itemStyle = reinterpret_cast<DWORD*>(extended ? at + 4 : at);
    const UINT id = extended ? (static_cast<UINT>(at[10]) | (static_cast<UINT>(at[11]) << 16)) : at[8];
    if (id == controlId) {
      DWORD value;
      std::memcpy(&value, itemStyle, sizeof(value));
      // A bit in both masks ends up cleared, as the clearing comes last.
      value = (value | set) & ~clear;
      std::memcpy(itemStyle, &value, sizeof(value));
    }
    at += extended ? 12 : 9;
    at = skip(skip(at));
    const WORD extra = *at++;
    at = reinterpret_cast<WORD*>(reinterpret_cast<BYTE*>(at) + extra);
  }
}

}  // namespace

// Measures all pairs first and moves them afterwards, because the column edges depend on the
// widest label and widest content of the whole page. Pairs with a missing window are left out.
void CQMVThemeUtil::AlignPageControls(CWnd* page, const std::vector<ControlPair>& pairs, bool wide) {
  if (!page || !page->GetSafeHwnd()) return;
  int dpi = GetWindowDpi(page->GetSafeHwnd());
  if (!dpi) dpi = GetSystemDpi();
  const int gap = MulDiv(5, dpi, 96);
  std::vector<PairGeometry> geometry;
  for (const ControlPair& pair : pairs) {
    HWND label = ::GetDlgItem(page->GetSafeHwnd(), static_cast<int>(pair.label));
    HWND control = ::GetDlgItem(page->GetSafeHwnd(), static_cast<int>(pair.control));
    if (!label || !control) continue;
    PairGeometry g{label, control, 3, 4, RectInParent(label), RectInParent(control), 0, 0};
    // The DLGC_BUTTON test below is essential: a static's SS_RIGHT has the same value as
    // BS_CHECKBOX.
    const DWORD type = static_cast<DWORD>(::GetWindowLongW(label, GWL_STYLE)) & BS_TYPEMASK;
    if ((::SendMessageW(label, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX))
      g.labelKind = 1;
    WCHAR className[32] = {};
    ::GetClassNameW(control, className, 32);
    if (CString(className) == L"ComboBox") g.controlKind = 2;
    g.textRight = LabelTextRight(label, g.labelKind == 1, dpi, g.labelRect);
    g.contentLeft = g.controlRect.left;
    if (g.controlKind == 2 && ::SendMessageW(control, CB_GETCOUNT, 0, 0) > 0) {
      const int dropWidth = FitComboDropDownWidth(control);
      // A combo box needs room for its drop-down list, so its content is measured back from the
      // right edge by the list's width.
      g.contentLeft = g.controlRect.right - dropWidth;
      const int visible = static_cast<int>(::SendMessageW(control, CB_GETMINVISIBLE, 0, 0));
      const bool scrolls = ::SendMessageW(control, CB_GETCOUNT, 0, 0) > (visible > 0 ? visible : 30);
      // A list that fits without scrolling still gets a scroll bar's width kept free, unless the
      // style shows a disabled bar.
      if (!scrolls && !(::GetWindowLongW(control, GWL_STYLE) & CBS_DISABLENOSCROLL))
        g.contentLeft -= MetricForDpi(SM_CXVSCROLL, dpi);
    }
    geometry.push_back(g);
  }
  if (geometry.empty()) return;
  // B becomes the rightmost text end and C the leftmost content start of all pairs.
  int B = geometry.front().textRight, C = geometry.front().contentLeft;
  for (const PairGeometry& g : geometry) {
    B = std::max(B, g.textRight);
    C = std::min(C, g.contentLeft);
  }
  for (PairGeometry& g : geometry) {
    CRect label = g.labelRect, control = g.controlRect;
    const bool rightStatic = g.labelKind == 3 && (::GetWindowLongW(g.label, GWL_STYLE) & SS_RIGHT);
    if (!rightStatic) {
      if (wide) {
        const int s = MetricForDpi(SM_CXVSCROLL, dpi);
        const int w = std::min<int>(control.Width(), std::max(MulDiv(40, dpi, 96) + s, control.Width() / 2));
        // The control keeps w pixels, at least half its width. With a control from 100 to 300, gap
        // 5 and w 100, B = 160 gives a label to 160 and a control from 165; B = 250 is cut to 195
        // and 200.
        const int R = std::min<int>(control.right - w - gap, B);
        if (R > label.left) {
          label.right = R;
          control.left = std::max<LONG>(R + gap, control.left);
        }
      } else if (B <= C - gap && (B >= label.right || C <= control.left)) {
        label.right = B;
        // The control starts after the gap but no further right than C: B = 150, C = 200 and gap 5
        // move a left edge of 140 to 155 and one of 210 to 200.
        control.left = std::min<LONG>(std::max<LONG>(B + gap, control.left), C);
      }
    }
    // The label takes the control's height, and SS_CENTERIMAGE then centres a static's text beside
    // it.
    label.top = control.top;
    label.bottom = control.bottom;
    if (g.labelKind == 3)
      ::SetWindowLongW(g.label, GWL_STYLE, ::GetWindowLongW(g.label, GWL_STYLE) | static_cast<LONG>(SS_CENTERIMAGE));
    if (label != g.labelRect) ::MoveWindow(g.label, label.left, label.top, label.Width(), label.Height(), TRUE);
    if (control != g.controlRect)
      ::MoveWindow(g.control, control.left, control.top, control.Width(), control.Height(), TRUE);
  }
}

// Call it before the pages' windows are created, since controls take their styles from the
// template at creation. Returns true even if no page matches; a failure stops the loop, and pages
// already patched stay so.
bool PatchPageControlStyle(CPropertySheet* sheet, CRuntimeClass* pageClass, UINT controlId) {
  if (!sheet) return false;
  const DWORD bits = LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
  const bool themed = IsThemedDrawingOn();
  for (int i = 0; i < sheet->GetPageCount(); ++i) {
    CPropertyPage* page = sheet->GetPage(i);
    if (!page || !page->IsKindOf(pageClass)) continue;
    PROPSHEETPAGEW& psp = page->m_psp;
    const DLGTEMPLATE* source = nullptr;
    if (psp.dwFlags & PSP_DLGINDIRECT) {
      source = psp.pResource;
    } else {
      HMODULE module = psp.hInstance ? psp.hInstance : AfxGetResourceHandle();
      HRSRC found = FindResourceW(module, psp.pszTemplate, RT_DIALOG);
      HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
      source = loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
    }
    if (!source) return false;
    // The resource stays as loaded: the page uses a copy it owns from now on.
    bool ours = false;
    // A page patched earlier already points at a copy, which is changed in place; a second call
    // can so undo the first after a theme change.
    for (const auto& copy : TemplateCopies()) ours = ours || reinterpret_cast<const void*>(copy.data()) == source;
    BYTE* data;
    if (ours) {
      data = const_cast<BYTE*>(reinterpret_cast<const BYTE*>(source));
    } else {
      const size_t size = TemplateSize(source);
      if (!size) return false;
      const auto* bytes = reinterpret_cast<const BYTE*>(source);
      TemplateCopies().emplace_back(bytes, bytes + size);
      data = TemplateCopies().back().data();
      // The flag must change together with the pointer: pResource and pszTemplate share storage,
      // and the flag says which one is meant.
      psp.dwFlags |= PSP_DLGINDIRECT;
      psp.pResource = reinterpret_cast<LPCDLGTEMPLATE>(data);
    }
    PatchItems(data, controlId, themed ? bits : 0, themed ? 0 : bits);
  }
  return true;
}
