/*
 * Paints a list view in the theme's colours while themed drawing is on. OnPaint composes the frame
 * in an off-screen bitmap: EraseBackground fills the space outside the rows, PaintRows picks the
 * visible rows and columns and hands them to PaintCell, and the header is drawn on top before the
 * result is copied to the window. Row texts come from a short-lived cache that WindowProc empties
 * when items change. Owner-drawn lists and lists whose parent does custom drawing keep the
 * control's own painting, where OnCustomDraw only adds bold fonts.
 */
#include "theme/ThemeListCtrl.h"

#include <algorithm>

#include "platform/threads/sysinfoapi.h"
#include "platform/uxtheme/uxtheme.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDraw.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CQMVThemePlayerListCtrl, CListCtrl)

BEGIN_MESSAGE_MAP(CQMVThemePlayerListCtrl, CListCtrl)
ON_REGISTERED_MESSAGE(ThemeChangedMessage, &CQMVThemePlayerListCtrl::OnThemeChanged)
ON_WM_PAINT()
ON_WM_NCPAINT()
ON_WM_CREATE()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_NOTIFY_REFLECT_EX(NM_CUSTOMDRAW, &CQMVThemePlayerListCtrl::OnCustomDraw)
END_MESSAGE_MAP()

namespace {

// Messages after which cached rows may be wrong. The cache is keyed by item index, so an
// insertion, deletion or sort makes other rows stale too, and the whole cache is dropped.
constexpr UINT kCacheClearing[] = {LVM_SETITEMW, LVM_INSERTITEMW, LVM_DELETEITEM, LVM_DELETEALLITEMS,
                                   LVM_SETITEMTEXTW, LVM_SORTITEMS, LVM_SORTITEMSEX};

// The message reads the wanted part (an LVIR_ code) from rect.left and then overwrites the
// rectangle. A failed request gives an empty rectangle, which callers test for.
CRect ItemRect(CWnd* list, int item, int code) {
  CRect rect;
  rect.left = code;
  if (!list->SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(static_cast<RECT*>(&rect))))
    rect.SetRectEmpty();
  return rect;
}

// On input the column goes in rect.top and the part code in rect.left. For column 0, LVIR_BOUNDS
// covers the whole row, not just the first cell.
CRect SubItemRect(CWnd* list, int item, int subItem, int code) {
  CRect rect;
  rect.top = subItem;
  rect.left = code;
  if (!list->SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(static_cast<RECT*>(&rect))))
    rect.SetRectEmpty();
  return rect;
}

}  // namespace

// The hit tip was created by this object and is destroyed with it. The list tip and the header are
// the list view's own windows, so they are only detached, and their messages no longer reach
// wrappers that are about to vanish.
CQMVThemePlayerListCtrl::~CQMVThemePlayerListCtrl() {
  if (m_hitTip.GetSafeHwnd()) m_hitTip.DestroyWindow();
  if (m_listTip.GetSafeHwnd()) m_listTip.UnsubclassWindow();
  if (m_header.GetSafeHwnd()) m_header.UnsubclassWindow();
  ReleaseTracking();
}

// Works without a wrapped header too, by asking the list view. That result may be a temporary MFC
// object, so it must not be stored; it is null when the list has no header.
CWnd* CQMVThemePlayerListCtrl::HeaderWindow() {
  if (m_header.GetSafeHwnd()) return &m_header;
  return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)));
}

bool CQMVThemePlayerListCtrl::Grid() { return m_gridLines || (m_custom && m_custom->UseCustomGrid()); }

// May be called repeatedly: windows already wrapped are skipped. A window that belongs to another
// permanent CWnd is left alone, because MFC allows one such object per handle. In that case
// m_header stays empty and OnPaint does not draw the header.
void CQMVThemePlayerListCtrl::AttachWrappers() {
  HWND tip = reinterpret_cast<HWND>(SendMessage(LVM_GETTOOLTIPS));
  if (tip && !m_listTip.GetSafeHwnd() && !CWnd::FromHandlePermanent(tip)) m_listTip.SubclassWindow(tip);
  HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
  if (header && !m_header.GetSafeHwnd() && !CWnd::FromHandlePermanent(header)) {
    m_header.SubclassWindow(header);
    m_header.m_owner = this;
  }
}

void CQMVThemePlayerListCtrl::PreSubclassWindow() {
  CListCtrl::PreSubclassWindow();
  if (!IsThemedDrawingOn()) return;
  if (!CQMVThemeUtil::CanUseExplorerStyle()) SetWindowTheme(m_hWnd, L"", nullptr);
  // A control taken over from a dialog can have its header by now. One created through MFC reaches
  // this point before WM_CREATE, so OnCreate attaches again.
  AttachWrappers();
}

int CQMVThemePlayerListCtrl::OnCreate(LPCREATESTRUCT) {
  // The list view must handle WM_CREATE first; -1 means that creation failed and there is nothing
  // to set up.
  const int result = static_cast<int>(Default());
  if (result != -1 && IsThemedDrawingOn()) {
    SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(ThemeColors.ContentBackground));
    AttachWrappers();
  }
  return result;
}

// Switches a live control either way. When theming goes off, the system window colour is restored,
// but the header and tip wrappers stay attached.
LRESULT CQMVThemePlayerListCtrl::OnThemeChanged(WPARAM, LPARAM) {
  if (IsThemedDrawingOn()) {
    SetWindowTheme(m_hWnd, CQMVThemeUtil::CanUseExplorerStyle() ? nullptr : L"", nullptr);
    AttachWrappers();
    SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(ThemeColors.ContentBackground));
  } else {
    SetWindowTheme(m_hWnd, nullptr, nullptr);
    SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_WINDOW)));
  }
  return 0;
}

BOOL CQMVThemePlayerListCtrl::PreTranslateMessage(MSG* message) {
  if (IsThemedDrawingOn()) {
    // The tip is made on the first message after theming is on. It learns of mouse movement only
    // through the messages relayed here.
    if (!m_hitTip.GetSafeHwnd()) m_hitTip.Create(this, TTS_ALWAYSTIP);
    if (m_hitTip.GetSafeHwnd()) m_hitTip.RelayEvent(message);
  }
  return CListCtrl::PreTranslateMessage(message);
}

LRESULT CQMVThemePlayerListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs before the control's own handling, and for every message, so the helper has to pick out
  // the ones it needs.
  if (IsThemedDrawingOn()) HandleNcMouseMessage(m_hWnd, message, wParam, lParam);
  if (std::find(std::begin(kCacheClearing), std::end(kCacheClearing), message) != std::end(kCacheClearing))
    m_textCache.clear();
  return CListCtrl::WindowProc(message, wParam, lParam);
}

// Null means the row uses the list's normal font. The bold font is derived from that font on first
// need and then kept, so after a font change RefreshRowHeight must be called to discard it.
HFONT CQMVThemePlayerListCtrl::GetRowFont(int item) {
  auto found = m_boldRows.find(item);
  if (found == m_boldRows.end() || !found->second) return nullptr;
  if (!m_boldFont.GetSafeHandle()) {
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)), sizeof(font), &font);
    font.lfWeight = FW_BOLD;
    m_boldFont.CreateFontIndirect(&font);
  }
  return static_cast<HFONT>(m_boldFont.GetSafeHandle());
}

void CQMVThemePlayerListCtrl::RefreshRowHeight() {
  m_boldFont.DeleteObject();
  if (GetStyle() & LVS_OWNERDRAWFIXED) {
    // Alternates between 1 and 2 pixels, so two calls in a row hand over image lists of different
    // height.
    m_rowHeightToggle = m_rowHeightToggle == 1 ? 2 : 1;
    HIMAGELIST list = ImageList_Create(1, m_rowHeightToggle, ILC_COLOR32, 1, 0);
    SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
    // The list is taken out of the control before it is destroyed, so the control holds no dead
    // handle.
    SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    ImageList_Destroy(list);
    SendMessage(WM_SETREDRAW, FALSE);
    SendMessage(WM_SETREDRAW, TRUE);
  }
  Invalidate(TRUE);
}

// Finds out whether someone else draws the items by sending the parent a trial NM_CUSTOMDRAW. The
// trial carries only the header and the prepaint stage; its hdc is null.
bool CQMVThemePlayerListCtrl::IsCustomDrawn() {
  if (GetStyle() & LVS_OWNERDRAWFIXED) return true;
  CWnd* parent = GetParent();
  if (!m_hWnd || !parent) return false;
  m_reflectedCustomDraw = false;
  NMCUSTOMDRAW draw{};
  draw.hdr.hwndFrom = m_hWnd;
  draw.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  draw.hdr.code = NM_CUSTOMDRAW;
  draw.dwDrawStage = CDDS_PREPAINT;
  const LRESULT answer = parent->SendMessage(WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
  // If the parent merely reflects the notification, OnCustomDraw answers it and sets the flag, so
  // a non-zero answer counts only when it came from the parent itself.
  return answer != 0 && !m_reflectedCustomDraw;
}

// Returning FALSE lets the parent handle the notification, TRUE ends it here. The prepaint stage
// has to ask for item notifications, or the item stage that selects the bold font would not
// arrive.
BOOL CQMVThemePlayerListCtrl::OnCustomDraw(tagNMHDR* header, LRESULT* result) {
  if (!IsThemedDrawingOn()) return FALSE;
  m_reflectedCustomDraw = true;
  auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(header);
  *result = 0;
  if (draw->dwDrawStage == CDDS_PREPAINT) {
    *result = CDRF_NOTIFYITEMDRAW;
  } else if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
    if (HFONT font = GetRowFont(static_cast<int>(draw->dwItemSpec))) {
      ::SelectObject(draw->hdc, font);
      *result = CDRF_NEWFONT;
    }
  }
  return TRUE;
}

HBRUSH CQMVThemePlayerListCtrl::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  // Without a brush from the theme helper, the control's default answer stands.
  if (HBRUSH brush = GetControlColorBrush(dc, child, type)) return brush;
  return static_cast<HBRUSH>(reinterpret_cast<HGDIOBJ>(Default()));
}

void CQMVThemePlayerListCtrl::OnNcPaint() {
  if (IsThemedDrawingOn())
    ScrollBarNcPaint(m_hWnd);
  else
    Default();
}

void CQMVThemePlayerListCtrl::OnMouseMove(UINT, CPoint point) {
  Default();
  UpdateHitTestToolTip(this, m_hitTip, m_lastTool, point);
}

BOOL CQMVThemePlayerListCtrl::OnMouseWheel(UINT, short, CPoint) {
  const BOOL result = static_cast<BOOL>(Default());
  // Scrolling moves another row under a pointer that has not moved, so the tip is updated from the
  // cursor's present position once the list has scrolled.
  CPoint cursor;
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  UpdateHitTestToolTip(this, m_hitTip, m_lastTool, cursor);
  return result;
}

BOOL CQMVThemePlayerListCtrl::OnEraseBkgnd(CDC* dc) {
  // TRUE claims the background is done, which avoids flicker: OnPaint puts it into the buffer with
  // the rows. Lists painted by the control itself have it erased here instead.
  if (!dc || (IsThemedDrawingOn() && !IsCustomDrawn())) return TRUE;
  CRect clip;
  dc->GetClipBox(&clip);
  return EraseBackground(dc, clip);
}

void CQMVThemePlayerListCtrl::EnsureBuffer(CDC* target, CSize size) {
  if (!m_bufferDc.GetSafeHdc()) m_bufferDc.CreateCompatibleDC(target);
  if (m_bufferSize.cx < size.cx || m_bufferSize.cy < size.cy) {
    // The buffer only grows, with 50 pixels to spare so that dragging the window larger doesn't
    // reallocate each time. From 450x350, a client of 460x300 leads to 510x400.
    const CSize grown(std::max(m_bufferSize.cx, size.cx) + 50, std::max(m_bufferSize.cy, size.cy) + 50);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(target, grown.cx, grown.cy);
    // The new bitmap is selected before the old one is deleted, since GDI can't delete a bitmap
    // that is still selected. Detach then passes ownership to the member, so the local object
    // doesn't destroy it.
    m_bufferDc.SelectObject(&bitmap);
    m_bufferBitmap.DeleteObject();
    m_bufferBitmap.Attach(bitmap.Detach());
    m_bufferSize = grown;
  }
  m_bufferDc.SetWindowOrg(0, 0);
  m_bufferDc.SetBkColor(target->GetBkColor());
  m_bufferDc.SetTextColor(target->GetTextColor());
  m_bufferDc.SetBkMode(target->GetBkMode());
  // Selected on each paint, so a changed list font takes effect.
  if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))) ::SelectObject(m_bufferDc.GetSafeHdc(), font);
}

// Themed painting happens wholly in the buffer, which uses client coordinates, so the final copy
// has the same source and target position. Default must run for other lists, as it is what
// validates and paints them.
void CQMVThemePlayerListCtrl::OnPaint() {
  if (!IsThemedDrawingOn() || IsCustomDrawn()) {
    Default();
    return;
  }
  CPaintDC paint(this);
  const int saved = paint.SaveDC();
  CRect clip;
  paint.GetClipBox(&clip);
  if (clip.IsRectEmpty()) {
    paint.RestoreDC(saved);
    return;
  }
  CRect client;
  GetClientRect(&client);
  if (m_custom) m_custom->DoCustomPrePaint();
  CRect headerRect;
  const bool headerShown = m_header.GetSafeHwnd() && m_header.IsWindowVisible();
  if (headerShown) {
    m_header.GetWindowRect(&headerRect);
    ScreenToClient(&headerRect);
  }
  EnsureBuffer(&paint, client.Size());
  CRect area;
  if (area.IntersectRect(&clip, &client)) {
    EraseBackground(&m_bufferDc, area);
    PaintRows(&m_bufferDc, area);
  }
  CRect onHeader;
  if (headerShown && onHeader.IntersectRect(&clip, &headerRect)) {
    int dx = headerRect.left;
    const CRect cell = SubItemRect(this, 0, 0, LVIR_BOUNDS);
    CRect headerItem;
    // Aligns the header with the scrolled columns: if the first cell starts at -40 and header item
    // 0 at 0, the header is drawn 40 pixels to the left. With no rows to measure, the header
    // window's own left edge is used.
    if (!cell.IsRectEmpty() && m_header.GetItemRect(0, &headerItem)) dx = cell.left - headerItem.left;
    m_header.PaintHeader(&m_bufferDc, CPoint(dx, headerRect.top), onHeader);
    CRect validated = onHeader;
    validated.OffsetRect(-headerRect.left, -headerRect.top);
    // The header part is already in the buffer, so it is removed from the header's update region,
    // in the header's own coordinates, to keep it from painting again.
    m_header.ValidateRect(&validated);
  }
  CRgn region;
  region.CreateRectRgnIndirect(&clip);
  if (m_childWindows) {
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      // Other visible children, such as an edit box over a cell, are cut out of the copy so that
      // it doesn't paint over them. The header is not cut out, because its picture comes from the
      // buffer.
      if (child == m_header.GetSafeHwnd() || !::IsWindowVisible(child)) continue;
      CRect rect;
      ::GetWindowRect(child, &rect);
      ScreenToClient(&rect);
      CRgn cut;
      cut.CreateRectRgnIndirect(&rect);
      region.CombineRgn(&region, &cut, RGN_DIFF);
    }
  }
  paint.SelectClipRgn(&region);
  paint.BitBlt(clip.left, clip.top, clip.Width(), clip.Height(), &m_bufferDc, clip.left, clip.top, SRCCOPY);
  paint.RestoreDC(saved);
}

// Fills only the area that rows don't cover. Default is valid here because an unthemed call comes
// from the WM_ERASEBKGND handler.
BOOL CQMVThemePlayerListCtrl::EraseBackground(CDC* dc, const CRect& update) {
  if (!IsThemedDrawingOn()) return static_cast<BOOL>(Default());
  const int saved = dc->SaveDC();
  CRect client;
  GetClientRect(&client);
  const int count = GetItemCount();
  const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
  const int first = std::max(0, top - 1);
  const int last = std::min(count - 1, top + static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)) + 1);
  CRect run;
  for (int i = first; i <= last; ++i) {
    const CRect row = ItemRect(this, i, LVIR_BOUNDS);
    if (row.IsRectEmpty() || row.bottom <= update.top || row.top >= update.bottom) continue;
    // Touching rows are joined so that one exclusion serves many: rows 20..37 and 37..54 become a
    // single run 20..54.
    if (!run.IsRectEmpty() && run.left == row.left && run.right == row.right && row.top <= run.bottom + 1) {
      run.bottom = row.bottom;
    } else {
      if (!run.IsRectEmpty()) dc->ExcludeClipRect(&run);
      run = row;
    }
  }
  if (!run.IsRectEmpty()) dc->ExcludeClipRect(&run);
  dc->FillSolidRect(&client, IsWindowEnabled() ? ThemeColors.ContentBackground : ThemeColors.ListDisabledBackground);
  // Carries the grid on into the empty area. The rows are still clipped out, and PaintCell draws
  // their lines itself.
  if (Grid() && count > 0) {
    CPen pen(PS_SOLID, 1, ThemeColors.ListGridLine);
    CPen* old = dc->SelectObject(&pen);
    if (CWnd* header = HeaderWindow()) {
      const int columns = static_cast<int>(header->SendMessage(HDM_GETITEMCOUNT));
      const CRect cell = SubItemRect(this, 0, 0, LVIR_BOUNDS);
      CRect headerItem0;
      header->SendMessage(HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&headerItem0)));
      const int dx = cell.IsRectEmpty() ? 0 : cell.left - headerItem0.left;
      for (int c = 0; c < columns; ++c) {
        CRect item;
        header->SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(static_cast<RECT*>(&item)));
        // The last pixel column of the cell, where PaintCell also puts its vertical line, so the
        // two meet. A header item ending at 120 with dx -40 gives 79.
        const int x = item.right + dx - 1;
        if (x < update.left || x >= update.right) continue;
        dc->MoveTo(x, std::max(client.top, update.top));
        dc->LineTo(x, std::min(update.bottom, client.bottom));
      }
    }
    const CRect firstRow = ItemRect(this, first, LVIR_BOUNDS);
    // An empty row rectangle has height 0; at least 1 is needed for the loop below to advance and
    // end.
    const int height = std::max(1, firstRow.Height());
    for (int i = first, y = firstRow.bottom - 1; y < std::min(update.bottom, client.bottom); ++i, y += height) {
      if (m_custom && m_custom->UseCustomGrid()) {
        COLORREF horizontal = ThemeColors.ListGridLine, vertical = ThemeColors.ListGridLine;
        // The index runs on past the last item for lines below the rows, so implementations must
        // accept numbers beyond the item count.
        m_custom->GetCustomGridColors(i, horizontal, vertical);
        CPen custom(PS_SOLID, 1, horizontal);
        CPen* before = dc->SelectObject(&custom);
        dc->MoveTo(std::max(client.left, update.left), y);
        dc->LineTo(std::min(update.right, client.right), y);
        dc->SelectObject(before);
      } else {
        dc->MoveTo(std::max(client.left, update.left), y);
        dc->LineTo(std::min(update.right, client.right), y);
      }
    }
    dc->SelectObject(old);
  }
  // Also lifts the row exclusions, without which PaintRows could not draw on the same device
  // context.
  dc->RestoreDC(saved);
  return TRUE;
}

// Measures the horizontal layout once, on the top row, and PaintCell reuses it for the other rows
// with their own top and bottom. With no items or columns the list stays empty, and PaintCell asks
// the control for each cell.
void CQMVThemePlayerListCtrl::CollectColumnGeometry() {
  m_columns.clear();
  CWnd* header = HeaderWindow();
  const int count = header ? static_cast<int>(header->SendMessage(HDM_GETITEMCOUNT)) : 0;
  if (count <= 0 || GetItemCount() <= 0) return;
  HIMAGELIST small = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL));
  m_hasImages = small && ImageList_GetImageCount(small) > 0;
  const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
  for (int c = 0; c < count; ++c) {
    Column column;
    const CRect bounds = SubItemRect(this, top, c, LVIR_BOUNDS);
    const CRect label = SubItemRect(this, top, c, LVIR_LABEL);
    const CRect icon = SubItemRect(this, top, c, LVIR_ICON);
    column.left = bounds.left;
    column.width = bounds.Width();
    column.labelLeft = label.left;
    column.labelRight = label.right;
    column.iconLeft = icon.left;
    column.iconRight = icon.right;
    HDITEMW info{};
    info.mask = HDI_FORMAT;
    header->SendMessage(HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&info));
    // The low two bits hold the alignment, which PaintCell reads as 1 for right, 2 for centred and
    // otherwise left.
    column.align = info.fmt & 3;
    m_columns.push_back(column);
  }
}

// Fetches a row's image index and its texts for every column at once, so the following cells of
// the row need no further queries. The reference is good only until the cache is next cleared.
const CQMVThemePlayerListCtrl::CachedRow& CQMVThemePlayerListCtrl::CachedItem(int item) {
  const DWORD now = ::GetTickCount();
  // Entries live about 100 ms, which bounds how long text changed without one of the watched
  // messages can stay stale. The unsigned subtraction stays right when the tick count wraps.
  if (now - m_cacheFlushed >= 100) {
    m_textCache.clear();
    m_cacheFlushed = now;
  }
  auto found = m_textCache.find(item);
  if (found != m_textCache.end()) return found->second;
  CachedRow row;
  LVITEMW info{};
  info.mask = LVIF_IMAGE;
  info.iItem = item;
  SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info));
  row.image = info.iImage;
  CWnd* header = HeaderWindow();
  const int columns = header ? std::max(1, static_cast<int>(header->SendMessage(HDM_GETITEMCOUNT))) : 1;
  for (int c = 0; c < columns; ++c) row.texts.push_back(GetItemText(item, c));
  return m_textCache.emplace(item, std::move(row)).first->second;
}

void CQMVThemePlayerListCtrl::PaintRows(CDC* dc, const CRect& update) {
  const int count = GetItemCount();
  if (count <= 0) return;
  HWND parent = ::GetParent(m_hWnd);
  const UINT glyph = static_cast<UINT>(DpiStepValueForWindow(parent ? parent : m_hWnd, kCheckBoxImages));
  const DWORD view = GetStyle() & LVS_TYPEMASK;
  const DWORD extended = static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
  auto paintRow = [&](int item, const CRect& row, const std::vector<int>& columns) {
    const UINT state = static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_SELECTED | LVIS_STATEIMAGEMASK));
    // The state image index sits in bits 12 to 15. For check boxes 1 is unchecked and 2 checked,
    // so 0x2000 shifted down gives 2.
    const bool checked = (extended & LVS_EX_CHECKBOXES) && (state & LVIS_STATEIMAGEMASK) &&
                         ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
    for (int c : columns) PaintCell(dc, item, c, row, state, checked, glyph);
  };
  if (view == LVS_REPORT) {
    CollectColumnGeometry();
    const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
    // One row more on either side takes in rows that are partly visible; those outside the update
    // area are skipped below.
    const int first = std::max(0, top - 1);
    const int last = std::min(count - 1, top + 1 + static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)));
    std::vector<int> visible;
    for (size_t c = 0; c < m_columns.size(); ++c)
      if (m_columns[c].left < update.right && m_columns[c].left + m_columns[c].width > update.left)
        visible.push_back(static_cast<int>(c));
    if (m_columns.empty()) visible.push_back(0);
    for (int i = first; i <= last; ++i) {
      const CRect row = ItemRect(this, i, LVIR_BOUNDS);
      if (row.bottom <= update.top || row.top >= update.bottom) continue;
      paintRow(i, row, visible);
    }
    return;
  }
  // With no column geometry, PaintCell queries the rectangles of each item, which other views need
  // because items don't share horizontal positions.
  m_columns.clear();
  for (int i = 0; i < count; ++i) {
    const CRect row = ItemRect(this, i, LVIR_BOUNDS);
    CRect meet;
    if (meet.IntersectRect(&row, &update)) paintRow(i, row, {0});
  }
}

// Paints in layers whose order matters: cell background, image or glyph, check box, label
// background with selection, grid lines and last the text.
void CQMVThemePlayerListCtrl::PaintCell(CDC* dc, int item, int subItem, const CRect& row, UINT state, bool checked,
                                        UINT glyph) {
  CRect label, icon, cell;
  int align = 0;
  if (static_cast<size_t>(subItem) < m_columns.size()) {
    const Column& c = m_columns[static_cast<size_t>(subItem)];
    label = CRect(c.labelLeft, row.top, c.labelRight, row.bottom);
    icon = CRect(c.iconLeft, row.top, c.iconRight, row.bottom);
    cell = CRect(c.left, row.top, c.left + c.width, row.bottom);
    align = c.align;
  } else {
    label = SubItemRect(this, item, subItem, LVIR_LABEL);
    icon = SubItemRect(this, item, subItem, LVIR_ICON);
    cell = SubItemRect(this, item, subItem, LVIR_BOUNDS);
  }
  // The bounds of column 0 span the whole row, so the cell is cut at the end of its label to keep
  // it off the other columns.
  if (subItem == 0) cell.right = label.right;
  CRect client;
  GetClientRect(&client);
  CRect meet;
  if (!meet.IntersectRect(&cell, &client)) return;
  const bool enabled = IsWindowEnabled() != FALSE;
  COLORREF text = ThemeColors.Text, back = ThemeColors.ContentBackground, selection = ThemeColors.SelectedBackground;
  if (m_custom) {
    bool backgroundForSelection = false;
    m_custom->GetCustomTextColors(item, subItem, text, back, backgroundForSelection);
    // The custom background replaces the selection colour only when the callback asks for it.
    if (backgroundForSelection) selection = back;
  }
  if (!enabled) {
    // Being disabled overrides the custom colours. Column 0 fills the entire row, and the cells
    // after it paint over their own part.
    text = ThemeColors.ContentDisabledText;
    back = ThemeColors.ListDisabledBackground;
    dc->FillSolidRect(subItem == 0 ? &row : &cell, back);
  } else {
    dc->FillSolidRect(&cell, ThemeColors.ContentBackground);
  }
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
  if (align == 2) {
    format |= DT_CENTER;
  } else if (align == 1) {
    format |= DT_RIGHT;
    label.right -= 6;
  } else {
    label.left += subItem == 0 ? 2 : 6;
  }
  const CachedRow& cached = CachedItem(item);
  if (subItem == 0 && !icon.IsRectEmpty() && icon.Width() > 0) {
    if (m_checkGlyphImages) {
      // Trims a tall icon area towards a square: 17 wide and 20 high gives a side of 16, then 2
      // pixels come off top and bottom.
      CRect square(icon.left, icon.top, icon.right - 1, icon.bottom);
      const int side = square.Width();
      const int trim = std::max(0, (square.Height() - side) / 2);
      square.DeflateRect(0, trim);
      CheckGlyphRecord record{glyph, !enabled};
      DrawCheckOrRadio(m_hWnd, cached.image, false, true, square, dc, false, record);
      if (align == 0) label.left += 2;
    } else if (m_hasImages && cached.image >= 0 && (GetStyle() & LVS_TYPEMASK) != LVS_ICON) {
      HIMAGELIST small = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL));
      int w = 0, h = 0;
      ImageList_GetIconSize(small, &w, &h);
      ImageList_Draw(small, cached.image, dc->GetSafeHdc(), icon.left, icon.top + (icon.Height() - h) / 2,
                     ILD_TRANSPARENT);
      if (align == 0) label.left += 2;
    }
  }
  const DWORD extended = static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
  if ((extended & LVS_EX_CHECKBOXES) && (state & LVIS_STATEIMAGEMASK) && subItem == 0) {
    const int size = GetSystemMetricsForDpi(SM_CXMENUCHECK, static_cast<UINT>(GetWindowDpi(m_hWnd)));
    // Centres the box in the gap before the icon, or before the label when there is no icon. A gap
    // of 20 pixels and a box of 15 give an offset of 2.
    const int end = icon.IsRectEmpty() ? label.left : icon.left;
    const int x = cell.left + (end - cell.left - size) / 2;
    const CRect box(x, cell.top + (cell.Height() - size) / 2, x + size, cell.top + (cell.Height() - size) / 2 + size);
    CheckGlyphRecord record{glyph, !enabled};
    DrawCheckOrRadio(m_hWnd, checked ? 1 : 0, false, true, box, dc, false, record);
  }
  bool highlighted = false;
  if (enabled) {
    // Selection shows only with focus or LVS_SHOWSELALWAYS, and takes precedence over the checked
    // and unchecked colours. In those, a value of -1 means not set and keeps the colour chosen so
    // far.
    if ((state & LVIS_SELECTED) && (subItem == 0 || m_fullRowHighlight) &&
        ((GetStyle() & LVS_SHOWSELALWAYS) || ::GetFocus() == m_hWnd)) {
      back = selection;
      highlighted = true;
    } else if (m_customStateColors) {
      if (checked) {
        if (m_checkedBackground != static_cast<COLORREF>(-1)) back = m_checkedBackground;
        if (m_checkedText != static_cast<COLORREF>(-1)) text = m_checkedText;
      } else if (m_uncheckedText != static_cast<COLORREF>(-1)) {
        text = m_uncheckedText;
      }
    }
    // Only the label is filled, so the icon and check box drawn before it survive. Grid lines
    // follow, because this fill would cover them.
    dc->FillSolidRect(&label, back);
    if (Grid()) {
      COLORREF horizontal = ThemeColors.ListGridLine, vertical = ThemeColors.ListGridLine;
      if (m_custom && m_custom->UseCustomGrid()) m_custom->GetCustomGridColors(item, horizontal, vertical);
      if (subItem != 0) dc->FillSolidRect(cell.left, cell.top, 1, cell.Height(), vertical);
      dc->FillSolidRect(cell.right - 1, cell.top, 1, cell.Height(), vertical);
      dc->FillSolidRect(cell.left, cell.bottom - 1, cell.Width(), 1, horizontal);
    } else if (highlighted) {
      DrawFrameRect(dc, label, ThemeColors.ListDisabledBackground);
    }
  }
  const COLORREF oldText = dc->SetTextColor(text);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  HFONT bold = GetRowFont(item);
  // The buffer's device context is shared by all cells, so font, mode and colour are put back
  // after the text; otherwise a bold row would affect the next ones.
  HGDIOBJ oldFont = bold ? ::SelectObject(dc->GetSafeHdc(), bold) : nullptr;
  if (static_cast<size_t>(subItem) < cached.texts.size()) dc->DrawText(cached.texts[static_cast<size_t>(subItem)], &label, format);
  if (oldFont) ::SelectObject(dc->GetSafeHdc(), oldFont);
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldText);
}
