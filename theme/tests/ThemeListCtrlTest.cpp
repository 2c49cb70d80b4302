// The themed list view: buffered rows, cells, grid and header in the
// palette, selection, bold rows, check boxes, and the standard list where
// the toolkit does not draw or the parent draws itself.
#include <gtest/gtest.h>

#include <string>

#include "platform/comctl/commctrl.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeListCtrl.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

class ThemeListCtrlTest : public ThemeTest {};

// Builds the report-view list that the tests share: three columns of 90 and `rows` items reading
// "Track 1", "Track 2" and so on, with "3:25" in column 1. Column 2 gets no item text, so it is
// there only for its width and right alignment. `style` is added to the two fixed list styles, and
// the caller themes the list afterwards through ThemeChildControls.
HWND MakeList(Host& host, DWORD style, DWORD extended, int rows) {
  HWND list = host.Add(WC_LISTVIEWW, L"", LVS_REPORT | LVS_SHOWSELALWAYS | style, 10, 10, 300, 200, 1);
  // The first argument is the mask of styles to change and the second their new values, so passing
  // `extended` twice switches on exactly those bits. A mask of 0 means that no mask applies, and
  // the whole set is then replaced by 0.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  const wchar_t* names[] = {L"Title", L"Length", L"Size"};
  for (int c = 0; c < 3; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = const_cast<LPWSTR>(names[c]);
    column.cx = 90;
    column.fmt = c == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
  }
  for (int r = 0; r < rows; ++r) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = r;
    // The string must live until the insert message returns, since the item holds only a pointer
    // to its buffer. Each item is inserted at the current end, so row r reads "Track r+1" and the
    // same r addresses it for the sub-item text.
    std::wstring text = L"Track " + std::to_wstring(r + 1);
    item.pszText = text.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<LPWSTR>(L"3:25");
    SendMessageW(list, LVM_SETITEMTEXTW, r, reinterpret_cast<LPARAM>(&sub));
  }
  return list;
}

// Gives a cell's rectangle in the host's coordinates, which are the ones the captured picture is
// sampled with. The message answers in the list's client coordinates, so the list's position and
// its border are added. The border is half the difference between window and client size: 300
// against 296 gives 2. This holds only while the borders are equal on both sides and no scroll bar
// takes client space.
CRect RowRect(HWND list, Host& host, int item, int column) {
  CRect rect;
  // The rectangle is input as well as output: before the call, top carries the sub-item index and
  // left the kind of rectangle wanted.
  rect.top = column;
  rect.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETSUBITEMRECT, item, reinterpret_cast<LPARAM>(static_cast<RECT*>(&rect)));
  const CRect origin = host.ChildRect(list);
  CRect client;
  GetClientRect(list, &client);
  rect.OffsetRect(origin.left + (origin.Width() - client.Width()) / 2, origin.top + (origin.Height() - client.Height()) / 2);
  return rect;
}

TEST_F(ThemeListCtrlTest, RowsCellsAndHeaderInEveryPalette) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    Host host(340, 240);
    HWND list = MakeList(host, 0, 0, 5);
    host.ThemeChildControls(&host, 0);
    // FromHandlePermanent finds only objects really attached to a handle and makes no temporary
    // one, so a non-null result shows that ThemeChildControls attached the wrapper.
    auto* wrapper = dynamic_cast<CQMVThemePlayerListCtrl*>(CWnd::FromHandlePermanent(list));
    ASSERT_TRUE(wrapper);
    ASSERT_TRUE(wrapper->m_header.GetSafeHwnd());
    LVITEMW select{};
    select.stateMask = select.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
    auto picture = host.Capture();
    SavePng(*picture, std::string("list-") + palette.name + ".png");
    const ThemeColorTable& t = ThemeColors;
    // The background samples lie one or two pixels below the cell's top edge, to stay clear of the
    // text.
    const CRect row0 = RowRect(list, host, 0, 1), row1col0 = RowRect(list, host, 1, 0), row1col1 = RowRect(list, host, 1, 1);
    EXPECT_EQ(Px(t.ContentBackground), Pixel(*picture, row0.left + 2, row0.top + 1));
    EXPECT_TRUE(HasInk(*picture, row0, t.Text));
    // The selected row is highlighted in its first column only.
    EXPECT_EQ(Px(t.SelectedBackground), Pixel(*picture, row1col0.left + 8, row1col0.top + 2));
    EXPECT_EQ(Px(t.ContentBackground), Pixel(*picture, row1col1.left + 8, row1col1.top + 2));
    // The header, painted by the list, in the header colours.
    CRect header;
    // The window rectangle comes in screen coordinates and has to be converted before it can be
    // compared with the picture.
    wrapper->m_header.GetWindowRect(&header);
    host.ScreenToClient(&header);
    EXPECT_TRUE(HasInk(*picture, header, t.HeaderDivider));
    EXPECT_TRUE(HasInk(*picture, header, t.Text));
    // Full-row highlight reaches every column.
    wrapper->m_fullRowHighlight = true;
    auto full = host.Capture();
    // The same pixel was plain background in the first capture, so only the flag can account for
    // the change.
    EXPECT_EQ(Px(t.SelectedBackground), Pixel(*full, row1col1.left + 8, row1col1.top + 2));
  }
}

TEST_F(ThemeListCtrlTest, GridLinesRunUnderTheDividersAndBelowTheLastRow) {
  ApplyPalette(0, 2);
  Host host(340, 240);
  HWND list = MakeList(host, 0, 0, 2);
  host.ThemeChildControls(&host, 0);
  auto* wrapper = dynamic_cast<CQMVThemePlayerListCtrl*>(CWnd::FromHandlePermanent(list));
  wrapper->m_gridLines = true;
  auto picture = host.Capture();
  const CRect first = RowRect(list, host, 0, 0);
  // Grid lines take the last pixel of a row or column, hence the -1 below. With rows 20 high and
  // first.bottom at 50, the first line is at 49 and the one three rows on at 109, which closes row
  // slot 3, while the items fill only slots 0 and 1.
  const int rowHeight = first.Height();
  const CRect cell1 = RowRect(list, host, 0, 1);
  EXPECT_EQ(Px(ThemeColors.ListGridLine), Pixel(*picture, cell1.right - 1, first.top + rowHeight / 2));
  EXPECT_EQ(Px(ThemeColors.ListGridLine), Pixel(*picture, first.left + 5, first.bottom - 1));
  // Two rows further down, where there are no items, the lines go on.
  EXPECT_EQ(Px(ThemeColors.ListGridLine), Pixel(*picture, first.left + 5, first.bottom - 1 + 3 * rowHeight));
  // An empty list shows only its background.
  Host empty(340, 240);
  HWND none = MakeList(empty, 0, 0, 0);
  empty.ThemeChildControls(&empty, 0);
  dynamic_cast<CQMVThemePlayerListCtrl*>(CWnd::FromHandlePermanent(none))->m_gridLines = true;
  auto blank = empty.Capture();
  CRect client;
  GetClientRect(none, &client);
  const CRect origin = empty.ChildRect(none);
  // The area starts 40 pixels down to leave out the header, and is wide enough to cross the column
  // edges at 90 and 180, so vertical lines would be caught as well as horizontal ones.
  EXPECT_FALSE(HasInk(*blank, CRect(origin.left + 2, origin.top + 40, origin.left + 200, origin.top + 150),
                      ThemeColors.ListGridLine));
}

TEST_F(ThemeListCtrlTest, BoldRowsAndTheirFont) {
  ApplyPalette(0, 2);
  Host host(340, 240);
  HWND list = MakeList(host, 0, 0, 3);
  host.ThemeChildControls(&host, 0);
  auto* wrapper = dynamic_cast<CQMVThemePlayerListCtrl*>(CWnd::FromHandlePermanent(list));
  EXPECT_EQ(nullptr, wrapper->GetRowFont(0));
  wrapper->SetRowBold(1, true);
  // Clearing a row that was never bold must leave it without a font of its own, just like an
  // untouched row.
  wrapper->SetRowBold(2, false);
  HFONT bold = wrapper->GetRowFont(1);
  ASSERT_TRUE(bold);
  EXPECT_EQ(nullptr, wrapper->GetRowFont(2));
  LOGFONTW font{};
  GetObjectW(bold, sizeof(font), &font);
  EXPECT_EQ(FW_BOLD, font.lfWeight);
  // A new list font: the bold font is made again from it.
  CFont bigger;
  // The size is in tenths of a point, so 140 is 14 points.
  bigger.CreatePointFont(140, L"DejaVu Sans");
  wrapper->SetFont(&bigger, FALSE);
  wrapper->RefreshRowHeight();
  // The font is asked for again because the handle in `bold` was made from the earlier list font.
  // Its height is compared with that of `bigger`, not with a fixed number, which keeps the check
  // independent of the resolution.
  GetObjectW(wrapper->GetRowFont(1), sizeof(font), &font);
  LOGFONTW base{};
  bigger.GetLogFont(&base);
  EXPECT_EQ(base.lfHeight, font.lfHeight);
  EXPECT_EQ(FW_BOLD, font.lfWeight);
}

TEST_F(ThemeListCtrlTest, ListsDrawnByTheirParentOrNotByTheToolkitStayStandard) {
  // The parent that answers the list's prepaint itself.
  struct Parent : Host {
    using Host::Host;
    bool answer = false;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
      // The message is tested first because lParam points to an NMHDR only for WM_NOTIFY. The cast
      // is needed as NM_CUSTOMDRAW is negative while the code field is unsigned.
      if (message == WM_NOTIFY && answer && reinterpret_cast<NMHDR*>(lParam)->code == static_cast<UINT>(NM_CUSTOMDRAW)) {
        *result = CDRF_NOTIFYITEMDRAW;
        // TRUE marks the message as handled, so the value in *result becomes the parent's reply
        // and Host does not see the notification.
        return TRUE;
      }
      return Host::OnWndMsg(message, wParam, lParam, result);
    }
  };
  ApplyPalette(0, 2);
  Parent host(340, 240);
  HWND list = MakeList(host, 0, 0, 2);
  host.ThemeChildControls(&host, 0);
  auto* wrapper = dynamic_cast<CQMVThemePlayerListCtrl*>(CWnd::FromHandlePermanent(list));
  EXPECT_FALSE(wrapper->IsCustomDrawn());  // only the list's own reflection answered
  // The switch is flipped on a list that is already themed, so IsCustomDrawn has to follow the
  // parent's present behaviour and not an answer kept from the first call.
  host.answer = true;
  EXPECT_TRUE(wrapper->IsCustomDrawn());
  // Style 1 light: the standard list's colours.
  ApplyPalette(1, 1);
  Host plain(340, 240);
  HWND standard = MakeList(plain, 0, 0, 2);
  plain.ThemeChildControls(&plain, 0);
  auto picture = plain.Capture();
  const CRect row = RowRect(standard, plain, 0, 1);
  EXPECT_EQ(Px(GetSysColor(COLOR_WINDOW)), Pixel(*picture, row.left + 2, row.top + 1));
}

TEST_F(ThemeListCtrlTest, CheckBoxesUseTheToolkitsGlyphs) {
  for (int dpi : {96, 144}) {
    UseMonitorDpi(dpi);
    ApplyPalette(0, 2);
    Host host(340, 240);
    HWND list = MakeList(host, 0, LVS_EX_CHECKBOXES, 2);
    host.ThemeChildControls(&host, 0);
    LVITEMW check{};
    check.stateMask = LVIS_STATEIMAGEMASK;
    // State image 1 is the empty box and 2 the checked one; the macro shifts the index into the
    // state image bits, giving 0x2000.
    check.state = INDEXTOSTATEIMAGEMASK(2);
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&check));
    auto picture = host.Capture();
    const CRect checkedRow = RowRect(list, host, 0, 0), plainRow = RowRect(list, host, 1, 0);
    // The strip at the row's left edge grows with the resolution: 24 pixels at 96 and 36 at 144.
    // Multiplying before dividing keeps the integer result exact.
    const CRect checkArea(checkedRow.left, checkedRow.top, checkedRow.left + 24 * dpi / 96, checkedRow.bottom);
    const CRect plainArea(plainRow.left, plainRow.top, plainRow.left + 24 * dpi / 96, plainRow.bottom);
    EXPECT_TRUE(HasInk(*picture, checkArea, ThemeColors.CheckAccentFill)) << dpi;
    // The unchecked row is the counter-check: the accent fill must come from the check mark and
    // not from the box or the row itself.
    EXPECT_FALSE(HasInk(*picture, plainArea, ThemeColors.CheckAccentFill)) << dpi;
  }
}

}  // namespace
