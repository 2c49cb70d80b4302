// The hot-key control and SysLink: keys kept with their modifiers and the
// rules on combinations, links parsed from markup, their items answered and
// changed, and the parent told of a click or Enter on a link.
#include "platform/comctl/tests/ControlTestSupport.h"

#include <cstdlib>

using qmv::comctl_test::Key;
using qmv::comctl_test::Parent;
using qmv::comctl_test::Pump;

namespace {

std::wstring WindowText(HWND hwnd) {
  wchar_t text[128] = {};
  GetWindowTextW(hwnd, text, 128);
  return text;
}

TEST(HotKey, KeepsTheKeyWithItsModifiersWithinTheRules) {
  Parent parent;
  HWND hk = parent.Child(HOTKEY_CLASSW, 0, 10, 10, 200, 24);
  ASSERT_NE(hk, nullptr);
  SendMessageW(hk, HKM_SETHOTKEY, MAKEWORD('P', HOTKEYF_CONTROL | HOTKEYF_SHIFT), 0);
  EXPECT_EQ(SendMessageW(hk, HKM_GETHOTKEY, 0, 0), MAKEWORD('P', HOTKEYF_CONTROL | HOTKEYF_SHIFT));

  // Typed keys: a plain letter is not allowed and takes Ctrl+Alt instead.
  SendMessageW(hk, HKM_SETRULES, HKCOMB_NONE | HKCOMB_S, MAKELPARAM(HOTKEYF_CONTROL | HOTKEYF_ALT, 0));
  SetFocus(hk);
  parent.heard.clear();
  Key('K');
  EXPECT_EQ(SendMessageW(hk, HKM_GETHOTKEY, 0, 0), MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT));
  auto commands = parent.Of({WM_COMMAND});
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().code, 100u);      // the control's id
  EXPECT_EQ(commands.back().pos, EN_CHANGE);  // and the notification code
  EXPECT_EQ(commands.back().from, hk);
  Key(VK_F5);
  EXPECT_EQ(SendMessageW(hk, HKM_GETHOTKEY, 0, 0), MAKEWORD(VK_F5, HOTKEYF_CONTROL | HOTKEYF_ALT));
  Key(VK_BACK);  // clears it
  EXPECT_EQ(SendMessageW(hk, HKM_GETHOTKEY, 0, 0), 0);
}

TEST(SysLink, LinksFromMarkupAnswerAndNotify) {
  Parent parent;
  HWND link =
      parent.Child(WC_LINK, WS_TABSTOP, 10, 10, 300, 40, 100,
                   L"See <a href=\"https://example.org/help\" id=\"help\">the help</a> or <a id=\"log\">the log</a>.");
  ASSERT_NE(link, nullptr);
  LITEM item{};
  item.mask = LIF_ITEMINDEX | LIF_ITEMID | LIF_URL | LIF_STATE;
  item.iLink = 0;
  item.stateMask = LIS_ENABLED | LIS_FOCUSED;
  ASSERT_TRUE(SendMessageW(link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(item.szID, L"help");
  EXPECT_STREQ(item.szUrl, L"https://example.org/help");
  EXPECT_EQ(item.state, static_cast<UINT>(LIS_ENABLED));
  item.iLink = 2;
  EXPECT_FALSE(SendMessageW(link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));

  // A click on the second link's words tells the parent which link.
  std::wstring clicked;
  int index = -1;
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    if (hdr->code == NM_CLICK || hdr->code == NM_RETURN) {
      auto* nm = reinterpret_cast<NMLINK*>(hdr);
      clicked = nm->item.szID;
      index = nm->item.iLink;
    }
    return 0;
  };
  LHITTESTINFO hit{};
  bool found = false;
  for (int x = 0; x < 300 && !found; x += 2) {
    hit.pt = {x, 8};
    found = SendMessageW(link, LM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) && hit.item.iLink == 1;
  }
  ASSERT_TRUE(found);
  SendMessageW(link, WM_LBUTTONDOWN, 0, MAKELPARAM(hit.pt.x, hit.pt.y));
  EXPECT_EQ(clicked, L"log");
  EXPECT_EQ(index, 1);

  // A disabled link is not reported; Enter reports the focused one.
  LITEM off{};
  off.mask = LIF_ITEMID | LIF_STATE;
  wcscpy(off.szID, L"log");
  off.stateMask = LIS_ENABLED;
  off.state = 0;
  ASSERT_TRUE(SendMessageW(link, LM_SETITEM, 0, reinterpret_cast<LPARAM>(&off)));
  clicked.clear();
  SendMessageW(link, WM_LBUTTONDOWN, 0, MAKELPARAM(hit.pt.x, hit.pt.y));
  EXPECT_TRUE(clicked.empty());
  SendMessageW(link, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(clicked.empty());  // the focused link is the disabled one
  EXPECT_EQ(WindowText(link).substr(0, 4), L"See ");
}

// The parent's answer to WM_CTLCOLORSTATIC colours the plain text, and the
// links that ask for the default colours; other links keep the link colour.
TEST(SysLink, TextTakesTheColourTheParentSets) {
  Parent parent;
  HBRUSH dark = CreateSolidBrush(RGB(0x20, 0x20, 0x20));
  parent.onCtlColorStatic = [&](HDC dc, HWND) {
    SetTextColor(dc, RGB(0xFF, 0x00, 0x00));
    return dark;
  };
  HWND link = parent.Child(WC_LINK, 0, 10, 10, 300, 20, 100, L"WWWW <a>WWWW</a>");
  ASSERT_NE(link, nullptr);
  Pump();
  // Whether a pixel of the band [x0, x1) of the text's line is near the
  // colour (the glyphs' edges are smoothed).
  auto inked = [&](int x0, int x1, COLORREF colour) {
    auto pixels = qmv::platform::user::CaptureWindow(parent.hwnd, true);
    for (int y = 10; y < 30; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t p = pixels->Pixel(x, y);
        if (std::abs(static_cast<int>((p >> 16) & 0xFF) - GetRValue(colour)) < 0x30 &&
            std::abs(static_cast<int>((p >> 8) & 0xFF) - GetGValue(colour)) < 0x30 &&
            std::abs(static_cast<int>(p & 0xFF) - GetBValue(colour)) < 0x30)
          return true;
      }
    return false;
  };
  SIZE word{};
  {
    HDC dc = GetDC(link);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc, L"WWWW ", 5, &word);
    SelectObject(dc, old);
    ReleaseDC(link, dc);
  }
  const int plainEnd = 10 + word.cx - 2, linkStart = 10 + word.cx + 1;
  EXPECT_EQ(parent.Pixel(12, 28), RGB(0x20, 0x20, 0x20)) << "the parent's brush";
  EXPECT_TRUE(inked(10, plainEnd, RGB(0xFF, 0x00, 0x00)));
  EXPECT_TRUE(inked(linkStart, linkStart + word.cx, GetSysColor(COLOR_HOTLIGHT)));
  LITEM item{};
  item.mask = LIF_ITEMINDEX | LIF_STATE;
  item.state = item.stateMask = LIS_DEFAULTCOLORS;
  ASSERT_TRUE(SendMessageW(link, LM_SETITEM, 0, reinterpret_cast<LPARAM>(&item)));
  InvalidateRect(link, nullptr, TRUE);
  Pump();
  EXPECT_TRUE(inked(linkStart, linkStart + word.cx, RGB(0xFF, 0x00, 0x00)));
  EXPECT_FALSE(inked(linkStart, linkStart + word.cx, GetSysColor(COLOR_HOTLIGHT)));
  DestroyWindow(link);
  DeleteObject(dark);
}

TEST(SmallControls, ContactSheet) {
  struct Restore {
    ~Restore() { qmv::comctl_test::UseDpi(96); }
  } restore;
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseDpi(96 * scale);
    Parent parent(320 * scale, 90 * scale);
    HWND hk = parent.Child(HOTKEY_CLASSW, 0, 10 * scale, 10 * scale, 200 * scale, 24 * scale);
    SendMessageW(hk, HKM_SETHOTKEY, MAKEWORD('O', HOTKEYF_CONTROL | HOTKEYF_SHIFT), 0);
    parent.Child(WC_LINK, 0, 10 * scale, 44 * scale, 300 * scale, 40 * scale, 101,
                 L"Read <a href=\"https://example.org\">the manual</a> or <a>report a problem</a>.");
    Pump();
    parent.Save("small-" + std::to_string(96 * scale) + ".png");
    // The field is white right of its text, and the links are in the link colour.
    EXPECT_EQ(parent.Pixel(195 * scale, 22 * scale), RGB(255, 255, 255));
    auto pixels = qmv::platform::user::CaptureWindow(parent.hwnd, true);
    ASSERT_TRUE(pixels);
    COLORREF link = GetSysColor(COLOR_HOTLIGHT);
    std::uint32_t want = (GetRValue(link) << 16) | (GetGValue(link) << 8) | GetBValue(link);
    int inked = 0;
    for (int y = 44 * scale; y < 84 * scale; ++y)
      for (int x = 10 * scale; x < 310 * scale; ++x) inked += (pixels->Pixel(x, y) & 0xFFFFFF) == want;
    EXPECT_GT(inked, 20 * scale);
  }
}

}  // namespace
