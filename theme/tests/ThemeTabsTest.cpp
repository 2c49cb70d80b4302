// Tab controls, list headers, property sheets, masked edits and status bars.
#include <gtest/gtest.h>

#include <cwchar>

#include <string>

#include "app/AppProfile.h"
#include "platform/base/winbase.h"
#include "platform/user/InputInjector.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeTabs.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// SetUp does not restore the profile, so a test that writes the interface language there has to
// put it back itself.
class ThemeTabsTest : public ThemeTest {};

TEST_F(ThemeTabsTest, TabsPaintTheSelectedOneLastAndTaller) {
  ForEachLook([&](int dpi, const Palette& palette) {
    auto S = [dpi](int v) { return MulDiv(v, dpi, 96); };
    Host host(S(320), S(160));
    HWND tabs = host.Add(WC_TABCONTROLW, L"", 0, S(10), S(10), S(300), S(140), 1);
    for (const wchar_t* name : {L"Video", L"Audio", L"Subtitles"}) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<LPWSTR>(name);
      // Inserting at the current count appends, so the tabs keep the order of the list.
      SendMessageW(tabs, TCM_INSERTITEMW, SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), reinterpret_cast<LPARAM>(&item));
    }
    SendMessageW(tabs, TCM_SETCURSEL, 1, 0);
    host.ThemeChildControls(&host, 0);
    // The cast checks that the theme pass picked the tab wrapper; the painting checks below would
    // mean little without it.
    ASSERT_TRUE(dynamic_cast<CQMVThemeTabCtrl*>(CWnd::FromHandlePermanent(tabs)));
    auto picture = host.Capture();
    SavePng(*picture, std::string("tabs-") + palette.name + "-" + std::to_string(dpi) + ".png");
    const ThemeColorTable& t = ThemeColors;
    const CRect origin = host.ChildRect(tabs);
    CRect first, selected;
    SendMessageW(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&selected));
    // Item rectangles come in the tab control's client coordinates and are moved into the host's
    // to address its picture.
    first.OffsetRect(origin.TopLeft());
    selected.OffsetRect(origin.TopLeft());
    EXPECT_EQ(Px(t.TabInactiveBackground), Pixel(*picture, first.left + 2, first.top + 2));
    EXPECT_EQ(Px(t.TabBorder), Pixel(*picture, first.left + 3, first.top));
    // The selected tab reaches 2 pixels above its rectangle.
    EXPECT_EQ(Px(t.TabBorder), Pixel(*picture, selected.left + 3, selected.top - 2));
    EXPECT_EQ(Px(t.WindowBackground), Pixel(*picture, selected.left + 2, selected.top));
    EXPECT_TRUE(HasInk(*picture, selected, t.Text));
    // The display area's outer frame.
    CRect display(0, 0, origin.Width(), origin.Height());
    // FALSE turns the control's whole rectangle into its display area. Grown by 2 pixels this
    // meets the outer frame: its first column is the border and the next one already the window's
    // background.
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    display.OffsetRect(origin.TopLeft());
    display.InflateRect(2, 2);
    EXPECT_EQ(Px(t.TabBorder), Pixel(*picture, display.left, display.CenterPoint().y));
    EXPECT_EQ(Px(t.WindowBackground), Pixel(*picture, display.left + 1, display.CenterPoint().y));
  });
  // Without tabs only the erased background shows.
  ApplyPalette(0, 2);
  Host host(200, 100);
  HWND empty = host.Add(WC_TABCONTROLW, L"", 0, 10, 10, 180, 80, 1);
  host.ThemeChildControls(&host, 0);
  auto picture = host.Capture();
  // The whole control must be one flat colour, so not even the display area's frame may be drawn
  // when there are no tabs.
  EXPECT_TRUE(AreaIs(*picture, host.ChildRect(empty), ThemeColors.WindowBackground));
}

// Returns the bare header so that the caller attaches its own wrapper. The columns cover 0 to 120,
// 120 to 200 and 200 to 260 of the 300 pixels, which leaves 40 without a column for the test of
// the empty area.
HWND MakeHeader(Host& host, int y) {
  HWND header = host.Add(WC_HEADERW, L"", HDS_BUTTONS, 10, y, 300, 24, 1);
  struct Column {
    const wchar_t* text;
    int width, format;
  } columns[] = {{L"Title", 120, HDF_LEFT | HDF_SORTUP}, {L"Length", 80, HDF_CENTER | HDF_SORTDOWN},
                 {L"Size", 60, HDF_RIGHT}};
  int i = 0;
  for (const Column& c : columns) {
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
    item.pszText = const_cast<LPWSTR>(c.text);
    item.cxy = c.width;
    // HDF_STRING tells the header that the item shows its text; the other bits set the alignment
    // and the sort arrow.
    item.fmt = c.format | HDF_STRING;
    SendMessageW(header, HDM_INSERTITEMW, i++, reinterpret_cast<LPARAM>(&item));
  }
  return header;
}

TEST_F(ThemeTabsTest, HeadersAreFlatWithDividersHotColumnsAndSortChevrons) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    Host host(340, 60);
    HWND header = MakeHeader(host, 10);
    CQMVThemeHeaderCtrl wrapper;
    wrapper.SubclassWindow(header);
    // An x of 150 falls in the second column, 120 to 200, which makes item 1 the hot one once Pump
    // has delivered the move.
    qmv::platform::user::MoveMouseTo(qmv::platform::user::ClientPointToScreen(header, 150, 10));
    Pump();
    auto picture = host.Capture();
    SavePng(*picture, std::string("header-") + palette.name + ".png");
    const ThemeColorTable& t = ThemeColors;
    EXPECT_EQ(1, wrapper.m_hotItem);
    // Item 0 plain, item 1 hot; drawn one pixel up, dividers on the left of
    // every item but the first and along the bottom.
    EXPECT_EQ(Px(t.ContentBackground), Pixel(*picture, 10 + 2, 10 + 2));
    EXPECT_EQ(Px(t.HeaderHotBackground), Pixel(*picture, 10 + 122, 10 + 2));
    EXPECT_EQ(Px(t.HeaderDivider), Pixel(*picture, 10 + 120, 10 + 5));
    // The header is 24 pixels high and drawn one pixel up, so its bottom line lands on row 22 and
    // not on row 23.
    EXPECT_EQ(Px(t.HeaderDivider), Pixel(*picture, 10 + 60, 10 + 22));
    EXPECT_EQ(Px(t.ContentBackground), Pixel(*picture, 10 + 0, 10 + 5));  // no divider before item 0
    // The area right of the last column: background, divider, bottom line.
    EXPECT_EQ(Px(t.HeaderDivider), Pixel(*picture, 10 + 260, 10 + 5));
    EXPECT_EQ(Px(t.ContentBackground), Pixel(*picture, 10 + 280, 10 + 5));
    // Text in each column; the chevrons at the top centre of the sorted ones.
    EXPECT_TRUE(HasInk(*picture, CRect(16, 10, 130, 33), t.Text));
    // The first two columns are centred on 60 and 160, and each box reaches 5 pixels to either
    // side of that. The tolerance accepts the blended pixels of the thin chevron.
    EXPECT_TRUE(HasInkNear(*picture, CRect(10 + 55, 9, 10 + 65, 10 + 5), t.HeaderSortArrow, 40));
    EXPECT_TRUE(HasInkNear(*picture, CRect(10 + 155, 9, 10 + 165, 10 + 5), t.HeaderSortArrow, 40));
    // Dragging a divider keeps the hot column plain.
    wrapper.m_tracking = true;
    // The mouse has not moved since the first picture, so this is the very pixel that was hot
    // above; only m_tracking differs.
    auto dragging = host.Capture();
    EXPECT_EQ(Px(t.ContentBackground), Pixel(*dragging, 10 + 122, 10 + 2));
    wrapper.m_tracking = false;
    wrapper.UnsubclassWindow();
  }
}

TEST_F(ThemeTabsTest, TheWindows10LightHeaderStaysNative) {
  // Its palette has no header colours (placeholders): the header must not
  // custom draw with them.
  ApplyPalette(1, 1);
  // Makes sure the modern theme is on, so that a native header is the outcome of this palette and
  // not of theming being off.
  ASSERT_TRUE(ThemeApp().modernTheme);
  Host host(340, 60);
  HWND header = MakeHeader(host, 10);
  CQMVThemeHeaderCtrl wrapper;
  wrapper.SubclassWindow(header);
  auto picture = host.Capture();
  EXPECT_FALSE(HasInk(*picture, host.ChildRect(header), RGB(0xFF, 0, 0)));
  // The notification is built by hand and sent in its reflected form, straight to the wrapper. An
  // answer of 0 is CDRF_DODEFAULT, after which the header would draw everything itself.
  NMCUSTOMDRAW draw{};
  draw.hdr = {header, 1, static_cast<UINT>(NM_CUSTOMDRAW)};
  draw.dwDrawStage = CDDS_PREPAINT;
  // The reflected custom draw asks for nothing.
  EXPECT_EQ(0, wrapper.SendMessage(WM_NOTIFY + WM_REFLECT_BASE, 1, reinterpret_cast<LPARAM>(&draw)));
  wrapper.UnsubclassWindow();
}

TEST_F(ThemeTabsTest, StatusBarsPaintTheirPartsThemselves) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    Host host(400, 100);
    CQMVThemeStatusBar bar;
    ASSERT_TRUE(bar.CreateEx(&host, SBARS_SIZEGRIP, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM));
    bar.MoveWindow(0, 70, 400, 30);
    // Right edges of the parts: 0 to 150, 150 to 300, and -1 for a last part that runs to the end
    // of the bar.
    int edges[] = {150, 300, -1};
    bar.SendMessage(SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    // Two ways to set a text are compared: the native message for part 1, and SetPartText for part
    // 0. The picture must show only the second.
    bar.SendMessage(SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(L"Ignored"));
    bar.SetPartText(0, L"Downloading");
    CWnd child;
    child.Attach(CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, bar.m_hWnd, nullptr,
                                 nullptr, nullptr));
    bar.SetFittedChild(&child, 2);
    // Sent by hand so that the bar lays out the fitted child now, whatever sizing took place
    // before the child was given to it.
    bar.SendMessage(WM_SIZE, 0, MAKELPARAM(400, 30));
    CRect part2, placed;
    bar.SendMessage(SB_GETRECT, 2, reinterpret_cast<LPARAM>(static_cast<RECT*>(&part2)));
    child.GetWindowRect(&placed);
    bar.ScreenToClient(&placed);
    // The fitted child leaves one pixel free on each side of its part.
    part2.DeflateRect(1, 1);
    EXPECT_EQ(part2, placed);
    // Hidden after its position has been checked, so that it is not in the picture of the bar's
    // own painting.
    child.ShowWindow(SW_HIDE);
    auto picture = host.Capture();
    SavePng(*picture, std::string("statusbar-") + palette.name + ".png");
    const ThemeColorTable& t = ThemeColors;
    CRect part0, part1;
    bar.SendMessage(SB_GETRECT, 0, reinterpret_cast<LPARAM>(static_cast<RECT*>(&part0)));
    bar.SendMessage(SB_GETRECT, 1, reinterpret_cast<LPARAM>(static_cast<RECT*>(&part1)));
    const CRect origin = host.ChildRect(bar.m_hWnd);
    CRect client;
    bar.GetClientRect(&client);
    // Where the bar's client area starts in the host: half of what the window is larger than the
    // client in each direction. The part rectangles are counted from there.
    const CPoint at(origin.left + (origin.Width() - client.Width()) / 2,
                    origin.top + (origin.Height() - client.Height()) / 2);
    part0.OffsetRect(at);
    part1.OffsetRect(at);
    EXPECT_TRUE(HasInk(*picture, part0, t.Text));
    EXPECT_FALSE(HasInk(*picture, part1, t.Text));  // SB_SETTEXT does not reach a themed bar
    EXPECT_EQ(Px(t.StatusBarSeparator), Pixel(*picture, part0.right - 1, part0.CenterPoint().y));
    EXPECT_EQ(Px(t.StatusBarBackground), Pixel(*picture, part1.left + 2, part1.top + 1));
    // The CWnd only borrowed the handle. Detached, it leaves the window to be destroyed along with
    // the bar, its parent.
    child.Detach();
    bar.DestroyWindow();
  }
}

TEST_F(ThemeTabsTest, MaskedEditsGetAFlatBorder) {
  ApplyPalette(0, 2);
  Host host(200, 60);
  // Created directly because Host::Add passes no extended style, and this test needs the client
  // edge to start with.
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", L"12:00", WS_CHILD | WS_VISIBLE, 10, 10, 120, 24, host.m_hWnd,
                              nullptr, nullptr, nullptr);
  CQMVThemeMaskedEdit masked;
  masked.SubclassWindow(edit);
  // Attaching the wrapper swaps the thick client edge for the thin static one, whose single pixel
  // is where the flat border is expected below.
  EXPECT_FALSE(masked.GetExStyle() & WS_EX_CLIENTEDGE);
  EXPECT_TRUE(masked.GetExStyle() & WS_EX_STATICEDGE);
  RECT format{}, client{};
  masked.SendMessage(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  masked.GetClientRect(&client);
  // The text area starts 2 pixels in, so the text keeps a little distance from the thin border.
  EXPECT_EQ(client.left + 2, format.left);
  auto picture = host.Capture();
  EXPECT_TRUE(RingIs(*picture, host.ChildRect(edit), ThemeColors.EditBorder));
  masked.UnsubclassWindow();
}

TEST_F(ThemeTabsTest, ModalSheetsThemeTheirControlsAndMirror) {
  ApplyPalette(0, 2);
  // The first is the Windows language id for Arabic, which is read from right to left, the second
  // the one for US English. Only the first may mirror the sheet.
  for (int language : {0x0401, 0x0409}) {
    AppWriteProfileInt(L"Settings", L"InterfaceLanguage", language);
    CPropertyPage page(30001);
    // The window is gone once DoModal returns, so this subclass notes what the test wants to know
    // while the sheet is still open.
    struct Sheet : CQMVThemePropertySheet {
      using CQMVThemePropertySheet::CQMVThemePropertySheet;
      DWORD exStyle = 0;
      std::string okWrapper;
      BOOL OnInitDialog() override {
        // The base class runs first, since it is what themes the controls and settles the extended
        // style recorded next.
        const BOOL result = CQMVThemePropertySheet::OnInitDialog();
        exStyle = GetExStyle();
        CWnd* ok = CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, IDOK));
        // A button without a permanent wrapper gives an empty name, so the test then fails on the
        // comparison and not on a null pointer.
        okWrapper = ok ? ok->GetRuntimeClass()->m_lpszClassName : "";
        // Posted and not sent: the cancel waits in the queue until the modal loop runs, so the
        // sheet closes only after its initialisation is complete. Without it DoModal would wait
        // for a user.
        PostMessage(WM_COMMAND, IDCANCEL);
        return result;
      }
    } sheet(L"Properties");
    sheet.AddPage(&page);
    sheet.DoModal();
    EXPECT_TRUE(sheet.m_modal);
    EXPECT_EQ("CQMVThemeButton", sheet.okWrapper);
    EXPECT_EQ(language == 0x0401, (sheet.exStyle & WS_EX_LAYOUTRTL) != 0);
  }
  // Puts the stored language back, as the profile outlasts this test.
  AppWriteProfileInt(L"Settings", L"InterfaceLanguage", 0);
}

// A filter's COM page: a dialog with a "Default" button and a slider.
class FilterPage final : public IPropertyPage {
 public:
  // Filled in by Activate so that the test can look at the native controls and their wrappers.
  // Deactivate leaves the values in place, so they must not be used after the page has closed.
  HWND dialog = nullptr, button = nullptr, slider = nullptr;
  // Hands out the same object for both interfaces and takes no reference, because the counts below
  // are not real.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IPropertyPage ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // Fixed counts: the page lives on the test's stack, so a Release must never delete it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SetPageSite(IPropertyPageSite*) override { return S_OK; }
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
    // Created without WS_VISIBLE, so the dialog stays hidden until the caller uses Show.
    dialog = CreateWindowExW(0, L"#32770", L"", WS_CHILD, rect->left, rect->top, rect->right, rect->bottom, parent,
                             nullptr, nullptr, nullptr);
    button = CreateWindowExW(0, L"Button", L"Default", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 4, 4, 70, 24, dialog,
                             nullptr, nullptr, nullptr);
    slider = CreateWindowExW(0, L"msctls_trackbar32", L"", WS_CHILD | WS_VISIBLE, 4, 40, 150, 30, dialog, nullptr,
                             nullptr, nullptr);
    return S_OK;
  }
  STDMETHODIMP Deactivate() override {
    // Destroying the dialog takes the button and the slider with it.
    DestroyWindow(dialog);
    return S_OK;
  }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    // By the COM rules the caller frees the title, so it has to come from the task allocator. The
    // size of the literal includes its terminating null.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(L"Video")));
    std::wcscpy(info->pszTitle, L"Video");
    info->size = {200, 100};
    return S_OK;
  }
  STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return S_OK; }
  STDMETHODIMP Show(UINT show) override {
    ShowWindow(dialog, static_cast<int>(show));
    return S_OK;
  }
  STDMETHODIMP Move(LPCRECT) override { return S_OK; }
  STDMETHODIMP IsPageDirty() override { return S_FALSE; }
  STDMETHODIMP Apply() override { return S_OK; }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return E_NOTIMPL; }
};

TEST_F(ThemeTabsTest, AFiltersPageIsThemedTheWayItsFiltersClassAsks) {
  ApplyPalette(0, 2);
  struct Case {
    const char* what;
    CLSID owner;
    const char* button;
    // Whether the slider must have received the extra style bit tested at the end of the loop.
    bool adjustedSlider;
  } cases[] = {
      {"any filter", CLSID{}, "CQMVThemeButton", false},
      {"the outside video renderer",
       {0x71F080AA, 0x8661, 0x4093, {0xB1, 0x5E, 0x4F, 0x69, 0x03, 0xE7, 0x7D, 0x0A}},
       "CQMVThemePropPageButton",
       false},
      {"the kernel-streaming proxy",
       {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
       "CQMVThemeButton",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The owner is set before the page is built, as it is what decides how the page's controls are
    // themed.
    SetThemePageOwnerClsid(c.owner);
    FilterPage com;
    {
      // The page lives in a block of its own so that its destructor has run before the owner is
      // checked, while the COM object outside the block outlives it.
      CQMVThemeComPropertyPage page(&com);
      CPropertySheet sheet(L"Properties");
      sheet.AddPage(&page);
      ASSERT_TRUE(sheet.Create());
      // A non-null button shows that creating the sheet has activated the COM page.
      ASSERT_NE(com.button, nullptr);
      CWnd* wrapper = CWnd::FromHandlePermanent(com.button);
      EXPECT_EQ(wrapper ? wrapper->GetRuntimeClass()->m_lpszClassName : "", std::string(c.button));
      // FilterPage creates its slider without this bit, so finding it set means that theming the
      // page has added it.
      EXPECT_EQ((GetWindowLongW(com.slider, GWL_STYLE) & 0x400) != 0, c.adjustedSlider);
      sheet.DestroyWindow();
    }
    // The page that went cleared the owner.
    EXPECT_EQ(ThemePageOwnerClsid(), CLSID{});
  }
}

}  // namespace
