// The toolbar: buttons added, hidden and counted, their states, check
// groups, commands sent on a click, dropdown buttons, and a contact sheet.
#include "platform/comctl/tests/ControlTestSupport.h"

using qmv::comctl_test::Click;
using qmv::comctl_test::Parent;
using qmv::comctl_test::Pump;

namespace {

TBBUTTON Button(int image, int command, BYTE style, const wchar_t* text = nullptr) {
  TBBUTTON b{};
  b.iBitmap = image;
  b.idCommand = command;
  b.fsState = TBSTATE_ENABLED;
  b.fsStyle = style;
  b.iString = reinterpret_cast<INT_PTR>(text);
  return b;
}

HWND Bar(Parent& parent, DWORD exStyle = 0) {
  HWND tb = parent.Child(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | CCS_NODIVIDER, 0, 0, 400, 30);
  SendMessageW(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(tb, TB_SETEXTENDEDSTYLE, 0, exStyle);
  TBBUTTON buttons[] = {Button(0, 101, BTNS_BUTTON),     Button(1, 102, BTNS_CHECK),
                        Button(8, 0, BTNS_SEP),          Button(2, 103, BTNS_CHECKGROUP),
                        Button(3, 104, BTNS_CHECKGROUP), Button(4, 105, BTNS_DROPDOWN)};
  SendMessageW(tb, TB_ADDBUTTONSW, 6, reinterpret_cast<LPARAM>(buttons));
  return tb;
}

TEST(Toolbar, ButtonsCountHideAndKeepTheirStates) {
  Parent parent;
  HWND tb = Bar(parent);
  EXPECT_EQ(SendMessageW(tb, TB_BUTTONCOUNT, 0, 0), 6);
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 104, 0), 4);
  RECT first{}, second{}, sep{};
  ASSERT_TRUE(SendMessageW(tb, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)));
  ASSERT_TRUE(SendMessageW(tb, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  ASSERT_TRUE(SendMessageW(tb, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&sep)));
  EXPECT_EQ(second.left, first.right);
  EXPECT_EQ(sep.right - sep.left, 8);  // a separator's width comes from iBitmap
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(first.right - first.left, first.bottom - first.top));

  EXPECT_TRUE(SendMessageW(tb, TB_HIDEBUTTON, 102, TRUE));
  EXPECT_TRUE(SendMessageW(tb, TB_ISBUTTONHIDDEN, 102, 0));
  EXPECT_FALSE(SendMessageW(tb, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  RECT sepAfter{};
  SendMessageW(tb, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&sepAfter));
  EXPECT_EQ(sepAfter.left, first.right);  // the hidden button takes no room
  EXPECT_EQ(SendMessageW(tb, TB_BUTTONCOUNT, 0, 0), 6);

  EXPECT_TRUE(SendMessageW(tb, TB_ENABLEBUTTON, 101, FALSE));
  EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONENABLED, 101, 0));
  EXPECT_EQ(SendMessageW(tb, TB_GETSTATE, 101, 0), 0);
  EXPECT_EQ(SendMessageW(tb, TB_GETSTATE, 999, 0), -1);
  EXPECT_FALSE(SendMessageW(tb, TB_CHECKBUTTON, 999, TRUE));
  TBBUTTON got{};
  ASSERT_TRUE(SendMessageW(tb, TB_GETBUTTON, 5, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(got.idCommand, 105);
  EXPECT_EQ(got.fsStyle, BTNS_DROPDOWN);
  EXPECT_TRUE(SendMessageW(tb, TB_DELETEBUTTON, 0, 0));
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 104, 0), 3);
}

TEST(Toolbar, ClicksSendCommandsCheckGroupsAndDropDowns) {
  Parent parent;
  HWND tb = Bar(parent);
  Pump();
  auto centre = [&](int index) {
    RECT r{};
    SendMessageW(tb, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  parent.heard.clear();
  POINT p = centre(0);
  Click(tb, p.x, p.y);
  auto commands = parent.Of({WM_COMMAND});
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].code, 101u);
  EXPECT_EQ(commands[0].from, tb);

  p = centre(1);
  Click(tb, p.x, p.y);
  EXPECT_TRUE(SendMessageW(tb, TB_ISBUTTONCHECKED, 102, 0));
  SendMessageW(tb, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  SendMessageW(tb, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONCHECKED, 102, 0));

  // In a check group one button is checked at a time.
  for (int index : {3, 4}) {
    p = centre(index);
    SendMessageW(tb, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
    SendMessageW(tb, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }
  EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONCHECKED, 103, 0));
  EXPECT_TRUE(SendMessageW(tb, TB_ISBUTTONCHECKED, 104, 0));

  // A press that ends off the button sends nothing.
  parent.heard.clear();
  p = centre(0);
  SendMessageW(tb, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  SendMessageW(tb, WM_LBUTTONUP, 0, MAKELPARAM(p.x, 200));
  EXPECT_TRUE(parent.Of({WM_COMMAND}).empty());

  int dropped = 0;
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    if (hdr->code == TBN_DROPDOWN) dropped = reinterpret_cast<NMTOOLBARW*>(hdr)->iItem;
    return TBDDRET_DEFAULT;
  };
  p = centre(5);
  SendMessageW(tb, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  EXPECT_EQ(dropped, 105);
}

TEST(Toolbar, ContactSheet) {
  struct Restore {
    ~Restore() { qmv::comctl_test::UseDpi(96); }
  } restore;
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseDpi(96 * scale);
    Parent parent(360 * scale, 80 * scale);
    HWND tb =
        parent.Child(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | TBSTYLE_LIST | CCS_NODIVIDER, 0, 0, 360 * scale, 40 * scale);
    int side = 16 * scale;
    HIMAGELIST images = ImageList_Create(side, side, ILC_COLOR32, 4, 4);
    for (COLORREF colour : {RGB(200, 40, 40), RGB(40, 160, 40), RGB(40, 80, 200), RGB(200, 160, 0)}) {
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = side;
      info.bmiHeader.biHeight = -side;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      void* bits = nullptr;
      HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      auto* px = static_cast<std::uint32_t*>(bits);
      for (int i = 0; i < side * side; ++i)
        px[i] = 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
      ImageList_Add(images, bitmap, nullptr);
      DeleteObject(bitmap);
    }
    SendMessageW(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    SendMessageW(tb, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    TBBUTTON buttons[] = {Button(0, 1, BTNS_BUTTON | BTNS_AUTOSIZE, L"Open"), Button(1, 2, BTNS_CHECK),
                          Button(6, 0, BTNS_SEP), Button(2, 3, BTNS_DROPDOWN | BTNS_AUTOSIZE, L"Audio"),
                          Button(3, 4, BTNS_BUTTON)};
    buttons[1].fsState |= TBSTATE_CHECKED;
    buttons[4].fsState = 0;
    SendMessageW(tb, TB_ADDBUTTONSW, 5, reinterpret_cast<LPARAM>(buttons));
    Pump();
    parent.Save("toolbar-" + std::to_string(96 * scale) + ".png");
    RECT open{};
    SendMessageW(tb, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&open));
    EXPECT_EQ(parent.Pixel(open.left + 4 * scale + side / 2, (open.top + open.bottom) / 2), RGB(200, 40, 40));
    ImageList_Destroy(images);
  }
}

}  // namespace
