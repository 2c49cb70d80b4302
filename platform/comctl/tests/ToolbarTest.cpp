// The toolbar: buttons added, hidden and counted, their states, check
// groups, commands sent on a click, dropdown buttons, and a contact sheet.
#include <algorithm>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "platform/comctl/tests/ControlTestSupport.h"

using qmv::comctl_test::Click;
using qmv::comctl_test::Parent;
using qmv::comctl_test::Pump;

namespace {

// The text travels as a pointer in iString, so it must live until the button has been added. For a
// separator, image is its width in pixels and not an index. The button starts enabled; tests that
// want a disabled one set fsState to 0 afterwards.
TBBUTTON Button(int image, int command, BYTE style, const wchar_t* text = nullptr) {
  TBBUTTON b{};
  b.iBitmap = image;
  b.idCommand = command;
  b.fsState = TBSTATE_ENABLED;
  b.fsStyle = style;
  b.iString = reinterpret_cast<INT_PTR>(text);
  return b;
}

// An image list of solid squares, one per colour.
HIMAGELIST Squares(int side, std::initializer_list<COLORREF> colours) {
  HIMAGELIST images = ImageList_Create(side, side, ILC_COLOR32, 4, 4);
  for (COLORREF colour : colours) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = side;
    // A negative height makes the rows run from the top down.
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<std::uint32_t*>(bits);
    // A COLORREF keeps red in its low byte while the bitmap wants it in the third, so the channels
    // are repacked: RGB(200, 40, 40) becomes 0xFFC82828. The top byte is the alpha and makes the
    // square opaque.
    for (int i = 0; i < side * side; ++i)
      px[i] = 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    ImageList_Add(images, bitmap, nullptr);
    // ImageList_Add has copied the pixels, so the bitmap is no longer needed. The list itself
    // belongs to the caller, who destroys it.
    DeleteObject(bitmap);
  }
  return images;
}

// The bar most tests start from. By index: 0 is command 101, 1 is 102 (check), 2 a separator 8
// pixels wide, 3 and 4 are 103 and 104 (one check group), and 5 is 105 (dropdown). Tests rely on
// both the positions and the commands.
HWND Bar(Parent& parent, DWORD exStyle = 0) {
  HWND tb = parent.Child(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | CCS_NODIVIDER, 0, 0, 400, 30);
  // Tells the control which TBBUTTON layout the caller uses, so it has to come before the buttons
  // are added.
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
  // The separator takes up an index too, so 104 is at 4.
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 104, 0), 4);
  RECT first{}, second{}, sep{};
  ASSERT_TRUE(SendMessageW(tb, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)));
  ASSERT_TRUE(SendMessageW(tb, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  ASSERT_TRUE(SendMessageW(tb, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&sep)));
  EXPECT_EQ(second.left, first.right);
  EXPECT_EQ(sep.right - sep.left, 8);  // a separator's width comes from iBitmap
  // The size comes packed in one value, width in the low word and height in the high word.
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONSIZE, 0, 0), MAKELONG(first.right - first.left, first.bottom - first.top));

  EXPECT_TRUE(SendMessageW(tb, TB_HIDEBUTTON, 102, TRUE));
  EXPECT_TRUE(SendMessageW(tb, TB_ISBUTTONHIDDEN, 102, 0));
  // A hidden button has no rectangle, so the call fails, yet the button keeps its index and is
  // still counted below.
  EXPECT_FALSE(SendMessageW(tb, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  RECT sepAfter{};
  SendMessageW(tb, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&sepAfter));
  EXPECT_EQ(sepAfter.left, first.right);  // the hidden button takes no room
  EXPECT_EQ(SendMessageW(tb, TB_BUTTONCOUNT, 0, 0), 6);

  EXPECT_TRUE(SendMessageW(tb, TB_ENABLEBUTTON, 101, FALSE));
  EXPECT_FALSE(SendMessageW(tb, TB_ISBUTTONENABLED, 101, 0));
  // Enabled was the one state bit set, so clearing it leaves 0. An unknown command gives -1
  // instead, which keeps the two apart.
  EXPECT_EQ(SendMessageW(tb, TB_GETSTATE, 101, 0), 0);
  EXPECT_EQ(SendMessageW(tb, TB_GETSTATE, 999, 0), -1);
  EXPECT_FALSE(SendMessageW(tb, TB_CHECKBUTTON, 999, TRUE));
  TBBUTTON got{};
  ASSERT_TRUE(SendMessageW(tb, TB_GETBUTTON, 5, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(got.idCommand, 105);
  EXPECT_EQ(got.fsStyle, BTNS_DROPDOWN);
  EXPECT_TRUE(SendMessageW(tb, TB_DELETEBUTTON, 0, 0));
  // Removing index 0 shifts the rest down by one, so 104 goes from 4 to 3.
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 104, 0), 3);
}

TEST(Toolbar, ClicksSendCommandsCheckGroupsAndDropDowns) {
  Parent parent;
  HWND tb = Bar(parent);
  Pump();
  // Asks for the rectangle at each call, in the bar's client coordinates, which is what the mouse
  // messages carry.
  auto centre = [&](int index) {
    RECT r{};
    SendMessageW(tb, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  // Drops what the parent heard while the bar was being made, so the count below covers this click
  // alone.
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
  // A second press and release on the same check button turns it off again.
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
  // The button went down on the first button, but y = 200 lies far below the bar, which is 30
  // high.
  SendMessageW(tb, WM_LBUTTONUP, 0, MAKELPARAM(p.x, 200));
  EXPECT_TRUE(parent.Of({WM_COMMAND}).empty());

  int dropped = 0;
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    // iItem carries the command, 105, not the index 5.
    if (hdr->code == TBN_DROPDOWN) dropped = reinterpret_cast<NMTOOLBARW*>(hdr)->iItem;
    return TBDDRET_DEFAULT;
  };
  p = centre(5);
  // No release follows: the dropdown notification has to come from the press itself.
  SendMessageW(tb, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
  EXPECT_EQ(dropped, 105);
}

// The bar's order as a list that can be compared in one go. A separator is written as 0 whatever
// its idCommand holds, so 101, separator, 102 reads {101, 0, 102}.
std::vector<int> Commands(HWND tb) {
  std::vector<int> out;
  int count = static_cast<int>(SendMessageW(tb, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TBBUTTON b{};
    SendMessageW(tb, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&b));
    out.push_back((b.fsStyle & BTNS_SEP) ? 0 : b.idCommand);
  }
  return out;
}

TEST(Toolbar, ButtonInfoIsReadAndChangedByCommandOrIndex) {
  Parent parent;
  HWND tb = Bar(parent);
  TBBUTTONINFOW info{};
  info.cbSize = sizeof(info);
  // The mask names the fields that count. The others in the structure are zero here and must not
  // be applied to the button.
  info.dwMask = TBIF_IMAGE;
  info.iImage = 7;
  EXPECT_TRUE(SendMessageW(tb, TB_SETBUTTONINFOW, 103, reinterpret_cast<LPARAM>(&info)));
  TBBUTTON b{};
  SendMessageW(tb, TB_GETBUTTON, 3, reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(b.iBitmap, 7);

  // Reading answers the button's index and fills what the mask asks for.
  wchar_t text[16] = L"untouched";
  TBBUTTONINFOW got{};
  got.cbSize = sizeof(got);
  got.dwMask = TBIF_IMAGE | TBIF_STATE | TBIF_STYLE | TBIF_COMMAND | TBIF_TEXT | TBIF_SIZE;
  got.pszText = text;
  got.cchText = 16;
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONINFOW, 103, reinterpret_cast<LPARAM>(&got)), 3);
  EXPECT_EQ(got.iImage, 7);
  EXPECT_EQ(got.fsStyle, BTNS_CHECKGROUP);
  EXPECT_EQ(got.fsState, TBSTATE_ENABLED);
  EXPECT_EQ(got.idCommand, 103);
  // The button has no text, so the buffer must be emptied; the starting word shows that it was
  // written at all.
  EXPECT_STREQ(text, L"");
  RECT r{};
  SendMessageW(tb, TB_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&r));
  // No width was set for this button, so cx has to report the width it actually has on the bar.
  EXPECT_EQ(got.cx, r.right - r.left);

  // By index: a new command, text, width and data.
  TBBUTTONINFOW set{};
  set.cbSize = sizeof(set);
  // With TBIF_BYINDEX the wParam of the message is a position. The command is being changed here,
  // and index 0 stays valid throughout.
  set.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_TEXT | TBIF_SIZE | TBIF_LPARAM;
  set.idCommand = 333;
  set.pszText = const_cast<LPWSTR>(L"Mute");
  set.cx = 70;
  set.lParam = 0x5150;
  EXPECT_TRUE(SendMessageW(tb, TB_SETBUTTONINFOW, 0, reinterpret_cast<LPARAM>(&set)));
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 333, 0), 0);
  // The old command must be gone, not kept as a second name for the button.
  EXPECT_EQ(SendMessageW(tb, TB_COMMANDTOINDEX, 101, 0), -1);
  SendMessageW(tb, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.right - r.left, 70);
  got.dwMask = TBIF_TEXT | TBIF_LPARAM;
  // This mask has no TBIF_BYINDEX, so 333 is looked up as a command and the answer is its index,
  // 0. The buffer and its length are still set from the first read.
  EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONINFOW, 333, reinterpret_cast<LPARAM>(&got)), 0);
  EXPECT_STREQ(text, L"Mute");
  EXPECT_EQ(got.lParam, 0x5150u);

  // What is not there, or a structure of another size, is refused.
  struct Case {
    // A command, or a position when the mask has TBIF_BYINDEX. The rows are an unknown command,
    // the index just past the last of six buttons, and a good command with a structure 8 bytes
    // short.
    int id;
    DWORD mask;
    UINT size;
  } refused[] = {{999, TBIF_IMAGE, sizeof(TBBUTTONINFOW)},
                 {6, TBIF_BYINDEX | TBIF_IMAGE, sizeof(TBBUTTONINFOW)},
                 {103, TBIF_IMAGE, sizeof(TBBUTTONINFOW) - 8}};
  for (const auto& c : refused) {
    TBBUTTONINFOW probe{};
    probe.cbSize = c.size;
    probe.dwMask = c.mask;
    EXPECT_EQ(SendMessageW(tb, TB_GETBUTTONINFOW, c.id, reinterpret_cast<LPARAM>(&probe)), -1) << c.id;
    EXPECT_FALSE(SendMessageW(tb, TB_SETBUTTONINFOW, c.id, reinterpret_cast<LPARAM>(&probe))) << c.id;
  }
  // The target is the position in the finished order. {333, 102, 0, 103, 104, 105} becomes {102,
  // 0, 103, 104, 333, 105}, with 333 at index 4. Index 6 is past the end and is refused below.
  EXPECT_TRUE(SendMessageW(tb, TB_MOVEBUTTON, 0, 4));
  EXPECT_EQ(Commands(tb), (std::vector<int>{102, 0, 103, 104, 333, 105}));
  EXPECT_FALSE(SendMessageW(tb, TB_MOVEBUTTON, 0, 6));
}

// Disabled buttons draw from the disabled list; custom draw can leave out the
// hot face and the pressed offset, and the parent may erase the bar itself.
TEST(Toolbar, DisabledImagesCustomEraseAndDrawFlags) {
  Parent parent;
  // CCS_NORESIZE keeps the bar at 200 by 30, so that (199, 29) is its last pixel, away from both
  // buttons.
  HWND tb =
      parent.Child(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | CCS_NODIVIDER | CCS_NORESIZE | TBSTYLE_CUSTOMERASE, 0, 0, 200, 30);
  HIMAGELIST images = Squares(16, {RGB(200, 40, 40), RGB(40, 160, 40)});
  HIMAGELIST disabled = Squares(16, {RGB(90, 90, 90), RGB(30, 30, 30)});
  SendMessageW(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
  // Setting a list returns the one it replaces, and there was none before.
  EXPECT_EQ(SendMessageW(tb, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled)), 0);
  EXPECT_EQ(SendMessageW(tb, TB_GETDISABLEDIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(disabled));
  TBBUTTON buttons[] = {Button(0, 1, BTNS_BUTTON), Button(1, 2, BTNS_BUTTON)};
  // Without TBSTATE_ENABLED the second button is disabled and must take its image from the other
  // list.
  buttons[1].fsState = 0;
  SendMessageW(tb, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons));
  const COLORREF erased = RGB(10, 20, 30);
  // The handler reads this by reference, so the test changes how items are drawn by assigning to
  // it and redrawing.
  LRESULT itemAnswer = CDRF_DODEFAULT;
  std::vector<DWORD> stages;
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    if (hdr->code != NM_CUSTOMDRAW) return 0;
    auto* cd = reinterpret_cast<NMTBCUSTOMDRAW*>(hdr);
    stages.push_back(cd->nmcd.dwDrawStage);
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREERASE: {
        HBRUSH brush = CreateSolidBrush(erased);
        FillRect(cd->nmcd.hdc, &cd->nmcd.rc, brush);
        DeleteObject(brush);
        // Tells the bar not to erase over the colour just painted.
        return CDRF_SKIPDEFAULT;
      }
      case CDDS_PREPAINT:
        // Asks for a notification per button. Without this answer the item stage below would not
        // be reached and itemAnswer would have no effect.
        return CDRF_NOTIFYITEMDRAW;
      case CDDS_ITEMPREPAINT:
        EXPECT_EQ(cd->clrText, GetSysColor(COLOR_BTNTEXT));
        return itemAnswer;
    }
    return 0;
  };
  Pump();
  RECT first{}, second{};
  SendMessageW(tb, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  SendMessageW(tb, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  POINT c1{(first.left + first.right) / 2, (first.top + first.bottom) / 2};
  POINT c2{(second.left + second.right) / 2, (second.top + second.bottom) / 2};
  // RDW_UPDATENOW paints before the call returns, so the pixels can be read straight away. The
  // later redraws depend on this as well.
  RedrawWindow(tb, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(stages.front(), static_cast<DWORD>(CDDS_PREERASE));
  EXPECT_EQ(parent.Pixel(199, 29), erased);              // the parent's erasing stays
  EXPECT_EQ(parent.Pixel(c2.x, c2.y), RGB(30, 30, 30));  // the disabled list's image
  EXPECT_EQ(parent.Pixel(c1.x, c1.y), RGB(200, 40, 40));

  // Hot: the face is drawn around the image unless the parent says TBCDRF_NOBACKGROUND.
  SendMessageW(tb, TB_SETHOTITEM, 0, 0);
  // Two pixels in from the corner is inside the button but outside its centred image, so this
  // point shows either the hot face or the parent's colour.
  POINT face{first.left + 2, first.top + 2};
  RedrawWindow(tb, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_NE(parent.Pixel(face.x, face.y), erased);
  itemAnswer = TBCDRF_NOBACKGROUND;
  RedrawWindow(tb, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(parent.Pixel(face.x, face.y), erased);

  // Pressed: the image moves a pixel down and right unless TBCDRF_NOOFFSET.
  SendMessageW(tb, TB_PRESSBUTTON, 1, TRUE);
  // The 16 pixel image covers imageLeft to imageLeft + 15. Moved by one it covers imageLeft + 1 to
  // imageLeft + 16, so the first column shows the background and the column after the old edge
  // shows the image. With the offset left out, both are the other way round.
  int imageLeft = (first.left + first.right - 16) / 2;
  RedrawWindow(tb, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(parent.Pixel(imageLeft, c1.y), erased);
  EXPECT_EQ(parent.Pixel(imageLeft + 16, c1.y), RGB(200, 40, 40));
  itemAnswer = TBCDRF_NOBACKGROUND | TBCDRF_NOOFFSET;
  RedrawWindow(tb, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(parent.Pixel(imageLeft, c1.y), RGB(200, 40, 40));
  EXPECT_EQ(parent.Pixel(imageLeft + 16, c1.y), erased);
  // The handler refers to locals of this test, so it is taken out before the bar goes. The bar is
  // destroyed before the lists it draws from.
  parent.onNotify = nullptr;
  DestroyWindow(tb);
  ImageList_Destroy(images);
  ImageList_Destroy(disabled);
}

// The parent's side of customising: offers six commands, keeps the first
// button where it is and lets nothing go before it; Reset rebuilds the bar.
struct Customising {
  // The handler keeps a pointer to this object, so the object must stay where it is for as long as
  // the handler is installed. The tests clear onNotify before it goes out of scope.
  explicit Customising(Parent& parent, HWND tb) : tb(tb) {
    parent.onNotify = [this](NMHDR* hdr) -> LRESULT {
      // Other controls, such as those of a dialog, may notify the same parent; the record is for
      // this bar alone. The member is written this->tb because the parameter of the same name
      // hides it.
      if (hdr->hwndFrom != this->tb) return 0;
      codes.push_back(hdr->code);
      auto* nm = reinterpret_cast<NMTOOLBARW*>(hdr);
      switch (hdr->code) {
        case TBN_INITCUSTOMIZE:
          return TBNRF_HIDEHELP;
        case TBN_GETBUTTONINFOW: {
          // The bar asks for item 0, 1, 2 and so on until it is told FALSE. Items 0 to 5 are the
          // commands 101 to 106, and 6 ends the list.
          if (nm->iItem < 0 || nm->iItem >= 6) return FALSE;
          nm->tbButton = Button(nm->iItem, 101 + nm->iItem, BTNS_BUTTON);
          std::wstring text = L"Command " + std::to_wstring(101 + nm->iItem);
          wcsncpy(nm->pszText, text.c_str(), static_cast<size_t>(nm->cchText));
          return TRUE;
        }
        case TBN_QUERYDELETE:
          // Nonzero permits the removal, so every button but the first may go.
          return nm->iItem != 0;
        case TBN_QUERYINSERT:
          // The positions asked about are kept, refused ones included, so a test can check where
          // the bar meant to insert.
          inserts.push_back(nm->iItem);
          return nm->iItem > 0;
        case TBN_RESET: {
          // Deletes the first button until the call fails, which happens when the bar is empty.
          // The two fresh buttons then start at index 0.
          while (SendMessageW(this->tb, TB_DELETEBUTTON, 0, 0)) {
          }
          TBBUTTON fresh[] = {Button(0, 101, BTNS_BUTTON), Button(1, 102, BTNS_BUTTON)};
          SendMessageW(this->tb, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(fresh));
          return 0;
        }
      }
      return 0;
    };
  }
  HWND tb;
  std::vector<UINT> codes;
  std::vector<int> inserts;
};

// The first direct child whose text matches exactly, the ampersand of the shortcut included, or
// null when there is none.
HWND ChildWithText(HWND dialog, const std::wstring& text) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t buffer[64] = {};
    GetWindowTextW(c, buffer, 64);
    if (text == buffer) return c;
  }
  return nullptr;
}

// The two lists in their order: available, then current.
std::vector<HWND> Lists(HWND dialog) {
  std::vector<HWND> out;
  // Walks the children in their window order, which is what makes entry 0 the available list and
  // entry 1 the current one.
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[32] = {};
    GetClassNameW(c, cls, 32);
    if (std::wstring(cls) == L"ListBox") out.push_back(c);
  }
  return out;
}

void Press(HWND dialog, const std::wstring& caption) {
  HWND button = ChildWithText(dialog, caption);
  ASSERT_NE(button, nullptr) << "no button";
  // Sends the dialog the message a click would cause. It arrives even when the button is disabled,
  // so the dialog has to refuse for itself what the parent does not allow.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void Choose(HWND dialog, HWND list, int row) {
  // Setting the selection by message does not notify the dialog, so the change is reported by hand
  // on the next line. Otherwise the dialog would not bring its buttons up to date.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// Steps run one per idle moment of the dialog's modal loop.
std::vector<std::function<void(HWND)>>* g_steps = nullptr;

// Sits on the parent window, which owns the dialog and so receives WM_ENTERIDLE, with the dialog's
// handle in lParam, whenever the modal loop runs out of messages.
LRESULT CALLBACK IdleDriver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (msg == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && g_steps && !g_steps->empty()) {
    // The step is copied and taken off the queue before it runs. An idle message that arrives
    // while it is still working then finds the next step and not the same one again.
    auto step = g_steps->front();
    g_steps->erase(g_steps->begin());
    step(reinterpret_cast<HWND>(lParam));
    // The loop tells of its next idle moment after a message.
    PostMessageW(reinterpret_cast<HWND>(lParam), WM_NULL, 0, 0);
  }
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

TEST(Toolbar, TheCustomiseDialogAddsRemovesAndMovesAsTheParentAllows) {
  qmv::comctl_test::RestoreDpi restore;
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseDpi(96 * scale);
    Parent parent;
    HWND tb = parent.Child(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | CCS_NODIVIDER | CCS_ADJUSTABLE, 0, 0, 400, 30);
    TBBUTTON buttons[] = {Button(0, 101, BTNS_BUTTON), Button(6, 0, BTNS_SEP), Button(1, 102, BTNS_BUTTON),
                          Button(2, 103, BTNS_BUTTON)};
    SendMessageW(tb, TB_ADDBUTTONSW, 4, reinterpret_cast<LPARAM>(buttons));
    Customising answers(parent, tb);
    struct Seen {
      int available = 0, current = 0;
      // Both start as true because the checks expect false, so a look that failed to read them
      // would be noticed.
      bool help = true, removeEnabled = true;
      std::vector<int> bar;
    };
    std::vector<Seen> seen;
    // Records the state of the dialog and of the bar behind it. Each step but the last calls it
    // once, after its change, so seen[n] belongs to step n.
    auto look = [&](HWND d) {
      auto lists = Lists(d);
      ASSERT_EQ(lists.size(), 2u);
      Seen s;
      s.available = static_cast<int>(SendMessageW(lists[0], LB_GETCOUNT, 0, 0));
      s.current = static_cast<int>(SendMessageW(lists[1], LB_GETCOUNT, 0, 0));
      s.help = IsWindowVisible(ChildWithText(d, L"&Help")) != 0;
      s.removeEnabled = IsWindowEnabled(ChildWithText(d, L"<- &Remove")) != 0;
      s.bar = Commands(tb);
      seen.push_back(s);
    };
    std::vector<std::function<void(HWND)>> steps = {
        [&](HWND d) {
          look(d);
          if (const char* dir = std::getenv("QMV_LOOK_DIR"))
            qmv::platform::user::SaveWindowPng(
                d, std::string(dir) + "/toolbar-customise-" + std::to_string(96 * scale) + ".png");
        },
        [&](HWND d) {  // command 104 goes in before 102
          auto lists = Lists(d);
          // The offers are the separator and then 104, so row 1 is 104. Row 2 of the current list
          // is 102, and the new button goes in before it.
          Choose(d, lists[0], 1);
          Choose(d, lists[1], 2);
          Press(d, L"A&dd ->");
          look(d);
        },
        [&](HWND d) {  // the first button stays
          Choose(d, Lists(d)[1], 0);
          Press(d, L"<- &Remove");
          look(d);
        },
        [&](HWND d) {  // 102 goes back to the offers
          // The bar is now {101, 0, 104, 102, 103}, so row 3 is 102.
          Choose(d, Lists(d)[1], 3);
          Press(d, L"<- &Remove");
          look(d);
        },
        [&](HWND d) {  // 104 moves before the separator
          // Row 2 is 104, and one place up puts it ahead of the separator.
          Choose(d, Lists(d)[1], 2);
          Press(d, L"Move &Up");
          look(d);
        },
        [&](HWND d) {
          Press(d, L"R&eset");
          look(d);
        },
        [&](HWND d) { Press(d, L"&Close"); },
    };
    // The steps and the subclass must both be in place before TB_CUSTOMIZE: that call does not
    // return until the dialog closes, and the last step is what closes it.
    g_steps = &steps;
    SetWindowSubclass(parent.hwnd, IdleDriver, 1, 0);
    SendMessageW(tb, TB_CUSTOMIZE, 0, 0);
    RemoveWindowSubclass(parent.hwnd, IdleDriver, 1);
    g_steps = nullptr;
    EXPECT_TRUE(steps.empty());
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].available, 4);  // a separator and 104..106
    EXPECT_EQ(seen[0].current, 5);    // the four on the bar and the end
    EXPECT_FALSE(seen[0].help);
    EXPECT_EQ(seen[1].bar, (std::vector<int>{101, 0, 104, 102, 103}));
    EXPECT_EQ(seen[1].available, 3);
    EXPECT_EQ(seen[2].bar, seen[1].bar);
    EXPECT_FALSE(seen[2].removeEnabled);
    // The refused removal changed nothing, so this is the earlier bar without 102. The offers grow
    // from 3 to 4 because 102 is available again.
    EXPECT_EQ(seen[3].bar, (std::vector<int>{101, 0, 104, 103}));
    EXPECT_EQ(seen[3].available, 4);
    EXPECT_EQ(seen[4].bar, (std::vector<int>{101, 104, 0, 103}));
    EXPECT_EQ(seen[5].bar, (std::vector<int>{101, 102}));
    // Reset left two buttons, and the row for the end makes three.
    EXPECT_EQ(seen[5].current, 3);
    ASSERT_GE(answers.codes.size(), 3u);
    EXPECT_EQ(answers.codes.front(), static_cast<UINT>(TBN_BEGINADJUST));
    EXPECT_EQ(answers.codes[1], static_cast<UINT>(TBN_INITCUSTOMIZE));
    EXPECT_EQ(answers.codes.back(), static_cast<UINT>(TBN_ENDADJUST));
    // One each for the add, the accepted removal and the move. Neither the refused removal nor the
    // reset counts.
    EXPECT_EQ(std::count(answers.codes.begin(), answers.codes.end(), static_cast<UINT>(TBN_TOOLBARCHANGE)), 3);
    EXPECT_EQ(std::count(answers.codes.begin(), answers.codes.end(), static_cast<UINT>(TBN_RESET)), 1);
    parent.onNotify = nullptr;
  }
}

// Shift and a drag move a button along the bar or, off the bar, take it away,
// each as the parent allows; no command is sent.
TEST(Toolbar, ShiftDragMovesAndRemovesButtons) {
  Parent parent;
  HWND tb = parent.Child(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | CCS_NODIVIDER | CCS_ADJUSTABLE, 0, 0, 400, 30);
  TBBUTTON buttons[] = {Button(0, 101, BTNS_BUTTON), Button(1, 102, BTNS_BUTTON), Button(2, 103, BTNS_BUTTON)};
  SendMessageW(tb, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons));
  Customising answers(parent, tb);
  Pump();
  auto centre = [&](int index) {
    RECT r{};
    SendMessageW(tb, TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  // Goes through the injected keyboard and mouse and not through messages to the bar, so Shift is
  // really held. It is released after the mouse button, and the queue is pumped between the stages
  // so that the bar handles each one in turn.
  auto drag = [&](POINT from, POINT to) {
    using namespace qmv::platform::user;
    InjectKey(VK_SHIFT, 0, false, false, false, 0, 0);
    // The positions are in the bar's client area, while the mouse is moved in screen coordinates.
    MoveMouseTo(ClientPointToScreen(tb, from.x, from.y));
    InjectMouse(0, 0, 0, MOUSEEVENTF_LEFTDOWN, false, 0);
    Pump();
    MoveMouseTo(ClientPointToScreen(tb, to.x, to.y));
    InjectMouse(0, 0, 0, MOUSEEVENTF_LEFTUP, false, 0);
    Pump();
    InjectKey(VK_SHIFT, 0, true, false, false, 0, 0);
    Pump();
  };
  parent.heard.clear();
  // Dropping 102 on the last button puts it at index 2, and that is the one position the parent is
  // asked about so far.
  drag(centre(1), centre(2));
  EXPECT_EQ(Commands(tb), (std::vector<int>{101, 103, 102}));
  EXPECT_EQ(answers.inserts, (std::vector<int>{2}));
  drag(centre(2), centre(0));  // refused: nothing goes first
  EXPECT_EQ(Commands(tb), (std::vector<int>{101, 103, 102}));
  // The bar is 30 high, so y = 80 is below it. Index 1 is now 103, which is therefore the button
  // that goes.
  drag(centre(1), POINT{centre(1).x, 80});  // off the bar
  EXPECT_EQ(Commands(tb), (std::vector<int>{101, 102}));
  drag(centre(0), POINT{centre(0).x, 80});  // the first one stays
  EXPECT_EQ(Commands(tb), (std::vector<int>{101, 102}));
  EXPECT_TRUE(parent.Of({WM_COMMAND}).empty());
  // The move and the removal; the two refused drags report no change.
  EXPECT_EQ(std::count(answers.codes.begin(), answers.codes.end(), static_cast<UINT>(TBN_TOOLBARCHANGE)), 2);
  parent.onNotify = nullptr;
}

TEST(Toolbar, ContactSheet) {
  // The destructor puts 96 DPI back even if a failed check ends the test early, so later tests do
  // not start at 192.
  struct Restore {
    ~Restore() { qmv::comctl_test::UseDpi(96); }
  } restore;
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseDpi(96 * scale);
    Parent parent(360 * scale, 80 * scale);
    HWND tb =
        parent.Child(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | TBSTYLE_LIST | CCS_NODIVIDER, 0, 0, 360 * scale, 40 * scale);
    int side = 16 * scale;
    HIMAGELIST images = Squares(side, {RGB(200, 40, 40), RGB(40, 160, 40), RGB(40, 80, 200), RGB(200, 160, 0)});
    SendMessageW(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    SendMessageW(tb, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    TBBUTTON buttons[] = {Button(0, 1, BTNS_BUTTON | BTNS_AUTOSIZE, L"Open"), Button(1, 2, BTNS_CHECK),
                          Button(6, 0, BTNS_SEP), Button(2, 3, BTNS_DROPDOWN | BTNS_AUTOSIZE, L"Audio"),
                          Button(3, 4, BTNS_BUTTON)};
    // Adds the checked bit and keeps the button enabled; the last button below gets state 0 and so
    // is drawn disabled.
    buttons[1].fsState |= TBSTATE_CHECKED;
    buttons[4].fsState = 0;
    SendMessageW(tb, TB_ADDBUTTONSW, 5, reinterpret_cast<LPARAM>(buttons));
    Pump();
    parent.Save("toolbar-" + std::to_string(96 * scale) + ".png");
    RECT open{};
    SendMessageW(tb, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&open));
    // The image is expected 4 pixels in from the button's left edge, scaled with the DPI. Its
    // middle is then 4 + 8 = 12 pixels in at 96 DPI and 8 + 16 = 24 at 192.
    EXPECT_EQ(parent.Pixel(open.left + 4 * scale + side / 2, (open.top + open.bottom) / 2), RGB(200, 40, 40));
    ImageList_Destroy(images);
  }
}

}  // namespace
