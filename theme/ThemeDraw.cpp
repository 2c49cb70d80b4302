#include "theme/ThemeDraw.h"

#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

void DrawFrameRect(CDC* dc, const CRect& rect, COLORREF color) {
  if (rect.IsRectEmpty()) return;
  dc->FillSolidRect(rect.left, rect.top, rect.Width(), 1, color);
  dc->FillSolidRect(rect.left, rect.bottom - 1, rect.Width(), 1, color);
  dc->FillSolidRect(rect.left, rect.top, 1, rect.Height(), color);
  dc->FillSolidRect(rect.right - 1, rect.top, 1, rect.Height(), color);
}

HBRUSH ThemeHalftoneBrush() {
  static HBRUSH brush = [] {
    // Rows are word-aligned in a monochrome bitmap.
    static const WORD rows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH made = CreatePatternBrush(pattern);
    DeleteObject(pattern);
    return made;
  }();
  return brush;
}

void DrawCheckerFrame(CDC* dc, const CRect& rect, COLORREF ink, COLORREF paper) {
  const COLORREF oldText = dc->SetTextColor(ink);
  const COLORREF oldBack = dc->SetBkColor(paper);
  ::FrameRect(dc->GetSafeHdc(), rect, ThemeHalftoneBrush());
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBack);
}

CSize MeasureText(CDC* dc, const CString& text, CFont* font) {
  CFont* old = font ? dc->SelectObject(font) : nullptr;
  CRect rect(0, 0, 0, 0);
  dc->DrawText(text, &rect, DT_CALCRECT | DT_SINGLELINE);
  if (old) dc->SelectObject(old);
  return rect.Size();
}

void DrawTextBuffered(CDC* dc, const CString& text, const CRect& rect) {
  if (rect.IsRectEmpty()) return;
  CDC memory;
  CBitmap bitmap;
  if (!memory.CreateCompatibleDC(dc) || !bitmap.CreateCompatibleBitmap(dc, rect.Width(), rect.Height())) {
    CRect direct = rect;
    dc->DrawText(text, &direct, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    return;
  }
  CBitmap* oldBitmap = memory.SelectObject(&bitmap);
  memory.BitBlt(0, 0, rect.Width(), rect.Height(), dc, rect.left, rect.top, SRCCOPY);
  memory.SetBkColor(dc->GetBkColor());
  memory.SetTextColor(dc->GetTextColor());
  memory.SetBkMode(dc->GetBkMode());
  HGDIOBJ font = ::GetCurrentObject(dc->GetSafeHdc(), OBJ_FONT);
  HGDIOBJ oldFont = font ? ::SelectObject(memory.GetSafeHdc(), font) : nullptr;
  CRect local(0, 0, rect.Width(), rect.Height());
  memory.DrawText(text, &local, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  dc->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memory, 0, 0, SRCCOPY);
  if (oldFont) ::SelectObject(memory.GetSafeHdc(), oldFont);
  memory.SelectObject(oldBitmap);
}

bool FocusCuesHidden(HWND window) {
  return (::SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
}

bool AcceleratorCuesHidden(HWND window) {
  return (::SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) != 0;
}
