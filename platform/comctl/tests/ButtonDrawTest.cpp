// Buttons as version 6 draws them: image lists placed by their alignment
// and margins with one image per state, text margins, the hot state, and the
// custom-draw stages a parent can take over.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/comctl/tests/ControlTestSupport.h"
#include "platform/gdi/tests/GdiTestSupport.h"

using namespace qmv::comctl_test;

namespace {

// A strip of 16x16 images side by side, image i in colours[i].
HBITMAP Strip(const std::vector<std::uint32_t>& colours) {
  // The strip is 16 pixels wide per colour and one image high, so six colours make a 96x16 bitmap.
  int w = 16 * static_cast<int>(colours.size()), h = 16;
  std::uint32_t* bits = nullptr;
  HBITMAP bitmap = qmv::gdi_test::TopDownDib(w, h, &bits);
  // Dividing x by 16 picks the colour: x = 40 falls in image 2 and takes colours[2]. The colours
  // come without alpha, so 0xFF is put on top to make each pixel opaque; otherwise a 32-bit image
  // list could treat them as transparent.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bits[y * w + x] = 0xFF000000u | colours[x / 16];
  return bitmap;
}

// Adding the strip cuts it every 16 pixels, so image i of the list is colours[i]. The caller owns
// the list and has to destroy it, after the button that draws from it.
HIMAGELIST List(const std::vector<std::uint32_t>& colours) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 6, 1);
  HBITMAP strip = Strip(colours);
  ImageList_Add(list, strip, nullptr);
  // ImageList_Add copies the pixels, so the strip can go at once.
  DeleteObject(strip);
  return list;
}

// The pixels of the parent inside `area` that have exactly `colour`.
struct Found {
  // Right and bottom are exclusive, as in any RECT. The box means something only when count is
  // above zero.
  RECT box{0, 0, 0, 0};
  int count = 0;
};
// Captures the parent with its pending painting done, so a test can change a button and call this
// without updating it first. The match is exact, so an image counts in full only when it is drawn
// unscaled and unblended. A failed capture gives a count of 0.
Found FindColour(const Parent& parent, RECT area, COLORREF colour) {
  auto pixels = qmv::platform::user::CaptureWindow(parent.hwnd, true);
  Found found;
  if (!pixels) return found;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      std::uint32_t p = pixels->Pixel(x, y);
      // Captured pixels hold red in the high byte and a COLORREF holds it in the low one, so the
      // colour is rebuilt before comparing; alpha is dropped.
      if (RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) != colour) continue;
      // The first match seeds the box. Growing it from the zero rectangle instead would hold left
      // and top at 0.
      if (!found.count) found.box = {x, y, x + 1, y + 1};
      found.box.left = std::min<LONG>(found.box.left, x);
      found.box.top = std::min<LONG>(found.box.top, y);
      found.box.right = std::max<LONG>(found.box.right, x + 1);
      found.box.bottom = std::max<LONG>(found.box.bottom, y + 1);
      ++found.count;
    }
  return found;
}

// The same red in two byte orders: 0xRRGGBB for filling a strip, and a COLORREF for searching the
// capture.
constexpr std::uint32_t kButtonRed = 0xFF0000;
constexpr COLORREF kRedRef = RGB(255, 0, 0);
const RECT kButton{10, 10, 130, 50};  // where the tests put their button (120x40)

// The parent is a popup without a border, so these client coordinates are also the ones FindColour
// scans. The id 100 comes back as idFrom in the item state test.
HWND MakeButton(Parent& parent, DWORD style, const wchar_t* text = L"") {
  return parent.Child(L"Button", style, kButton.left, kButton.top, kButton.right - kButton.left,
                      kButton.bottom - kButton.top, 100, text);
}

TEST(ButtonImageList, TheImageSitsWhereItsAlignmentAndMarginsPutIt) {
  struct Case {
    UINT align;
    RECT margin;
    // Where the 16x16 image's box is expected, given the button's client box:
    // a side it keeps to (with the margin), and centred across the other way.
    LONG left, top;  // -1: centred in that direction
  };
  // The inner area a push button leaves to its label is 4 pixels in from the
  // sides and 2 from top and bottom at 96 DPI.
  const Case cases[] = {
      {BUTTON_IMAGELIST_ALIGN_LEFT, {0, 0, 0, 0}, 4, -1},
      {BUTTON_IMAGELIST_ALIGN_LEFT, {5, 0, 0, 0}, 9, -1},
      {BUTTON_IMAGELIST_ALIGN_RIGHT, {0, 0, 3, 0}, 120 - 4 - 3 - 16, -1},
      {BUTTON_IMAGELIST_ALIGN_TOP, {0, 4, 0, 0}, -1, 2 + 4},
      {BUTTON_IMAGELIST_ALIGN_BOTTOM, {0, 0, 0, 1}, -1, 40 - 2 - 1 - 16},
      {BUTTON_IMAGELIST_ALIGN_CENTER, {0, 0, 0, 0}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "align " << c.align << " margin " << c.margin.left << "," << c.margin.top
                                    << "," << c.margin.right << "," << c.margin.bottom);
    Parent parent;
    HWND button = MakeButton(parent, BS_PUSHBUTTON);
    HIMAGELIST list = List({kButtonRed});
    BUTTON_IMAGELIST info{list, c.margin, c.align};
    ASSERT_TRUE(SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info)));
    Found red = FindColour(parent, kButton, kRedRef);
    // All 256 pixels must be there before the box is used: a clipped or covered image would give a
    // box that says nothing about its position.
    ASSERT_EQ(red.count, 16 * 16);
    LONG left = red.box.left - kButton.left, top = red.box.top - kButton.top;
    // Centres the image in the inner area after the margins are taken off. The area runs from 4 to
    // 116 across and 2 to 38 down, so without margins the image lands at (4 + 116 - 16) / 2 = 52
    // and (2 + 38 - 16) / 2 = 12.
    LONG centreX = (4 + c.margin.left + 116 - c.margin.right - 16) / 2;
    LONG centreY = (2 + c.margin.top + 38 - c.margin.bottom - 16) / 2;
    EXPECT_EQ(left, c.left >= 0 ? c.left : centreX);
    EXPECT_EQ(top, c.top >= 0 ? c.top : centreY);
    DestroyWindow(button);
    ImageList_Destroy(list);
  }
}

TEST(ButtonImageList, EachStateShowsItsOwnImage) {
  // Normal, hot, pressed, disabled, defaulted, stylus hot.
  const std::vector<std::uint32_t> colours{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
  auto ref = [](std::uint32_t c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); };
  Parent parent;
  HIMAGELIST list = List(colours);
  // Gives the index of the colour shown as a whole 16x16 image, or -1 when there is none. Asking
  // for the full count keeps a few stray pixels of the same colour in the button's own drawing
  // from passing for an image.
  auto shown = [&](HWND button) {
    for (size_t i = 0; i < colours.size(); ++i)
      if (FindColour(parent, kButton, ref(colours[i])).count == 16 * 16) return static_cast<int>(i);
    return -1;
  };
  HWND button = MakeButton(parent, BS_PUSHBUTTON);
  BUTTON_IMAGELIST info{list, {0, 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_CENTER};
  SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(shown(button), 0);

  // The button learns of the mouse through its messages, so the queue has to be pumped before the
  // hot state is read.
  qmv::platform::user::MoveMouseTo(qmv::platform::user::ClientPointToScreen(button, 5, 5));
  Pump();
  EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_HOT, BST_HOT);
  EXPECT_EQ(shown(button), 1);
  // (300, 200) is still inside the 420x300 parent but well outside the button, which ends at (130,
  // 50).
  qmv::platform::user::MoveMouseTo(qmv::platform::user::ClientPointToScreen(parent.hwnd, 300, 200));
  Pump();
  EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_HOT, 0);
  EXPECT_EQ(shown(button), 0);

  SendMessageW(button, BM_SETSTATE, TRUE, 0);
  EXPECT_EQ(shown(button), 2);
  // The pushed state is taken back first, so that the next check sees a button that is disabled
  // and nothing else.
  SendMessageW(button, BM_SETSTATE, FALSE, 0);
  EnableWindow(button, FALSE);
  EXPECT_EQ(shown(button), 3);
  EnableWindow(button, TRUE);
  SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(shown(button), 4);
  DestroyWindow(button);

  // A list of one image shows it in every state.
  HIMAGELIST single = List({0x00FF00});
  button = MakeButton(parent, BS_PUSHBUTTON);
  info.himl = single;
  SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info));
  EnableWindow(button, FALSE);
  // The single image is green, which is colours[1], so the answer is 1 although the button is
  // disabled. Here the index names the colour found, not the state.
  EXPECT_EQ(shown(button), 1);
  DestroyWindow(button);
  ImageList_Destroy(single);
  ImageList_Destroy(list);
}

TEST(ButtonImageList, IsReadBackAndRemoved) {
  Parent parent;
  HWND button = MakeButton(parent, BS_PUSHBUTTON);
  BUTTON_IMAGELIST none{};
  // A button without a list still answers the question with success and a null handle; only a null
  // pointer makes the messages fail.
  ASSERT_TRUE(SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&none)));
  EXPECT_EQ(none.himl, nullptr);
  EXPECT_FALSE(SendMessageW(button, BCM_GETIMAGELIST, 0, 0));
  EXPECT_FALSE(SendMessageW(button, BCM_SETIMAGELIST, 0, 0));

  HIMAGELIST list = List({kButtonRed});
  // Four different margins, so that two swapped sides would show up when they are read back.
  BUTTON_IMAGELIST info{list, {1, 2, 3, 4}, BUTTON_IMAGELIST_ALIGN_RIGHT};
  ASSERT_TRUE(SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info)));
  BUTTON_IMAGELIST back{};
  ASSERT_TRUE(SendMessageW(button, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&back)));
  EXPECT_EQ(back.himl, list);
  EXPECT_EQ(back.margin.left, 1);
  EXPECT_EQ(back.margin.top, 2);
  EXPECT_EQ(back.margin.right, 3);
  EXPECT_EQ(back.margin.bottom, 4);
  EXPECT_EQ(back.uAlign, static_cast<UINT>(BUTTON_IMAGELIST_ALIGN_RIGHT));
  EXPECT_EQ(FindColour(parent, kButton, kRedRef).count, 16 * 16);

  // Setting a null handle takes the list off the button. The list itself still belongs to the
  // test, which destroys it below.
  BUTTON_IMAGELIST removed{nullptr, {0, 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_CENTER};
  ASSERT_TRUE(SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&removed)));
  EXPECT_EQ(FindColour(parent, kButton, kRedRef).count, 0);
  DestroyWindow(button);
  ImageList_Destroy(list);
}

TEST(ButtonImageList, IdealSizeMakesRoomForTheImageAndTheTextMargins) {
  Parent parent;
  HWND button = MakeButton(parent, BS_PUSHBUTTON, L"Apply");
  SIZE plain{};
  ASSERT_TRUE(SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&plain)));

  RECT margin{3, 1, 5, 2};
  ASSERT_TRUE(SendMessageW(button, BCM_SETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&margin)));
  RECT back{};
  ASSERT_TRUE(SendMessageW(button, BCM_GETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&back)));
  EXPECT_TRUE(EqualRect(&back, &margin));
  EXPECT_FALSE(SendMessageW(button, BCM_SETTEXTMARGIN, 0, 0));
  SIZE withMargin{};
  SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&withMargin));
  // The text margins add up per direction: 3 + 5 = 8 across and 1 + 2 = 3 down.
  EXPECT_EQ(withMargin.cx, plain.cx + 8);
  EXPECT_EQ(withMargin.cy, plain.cy + 3);

  HIMAGELIST list = List({kButtonRed});
  BUTTON_IMAGELIST info{list, {2, 0, 2, 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
  SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info));
  SIZE withImage{};
  SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&withImage));
  // The image adds its 16 pixels and its own margins, 2 + 2 = 4, on top of the text margins, which
  // are still set.
  EXPECT_EQ(withImage.cx, withMargin.cx + 16 + 4);
  DestroyWindow(button);
  ImageList_Destroy(list);
}

// The stages a button tells its parent, and what the parent's answers do.
TEST(ButtonCustomDraw, StagesFollowTheParentsAnswers) {
  struct Case {
    const char* name;
    LRESULT preErase, prePaint;
    bool parentFillsAtErase;  // the parent paints the whole item green at the erase stage
    std::vector<DWORD> stages;
    bool imageShown;
    bool allGreen;
  };
  const Case cases[] = {
      {"defaults", CDRF_DODEFAULT, CDRF_DODEFAULT, false, {CDDS_PREERASE, CDDS_PREPAINT}, true, false},
      {"parent draws all at erase", CDRF_SKIPDEFAULT, CDRF_DODEFAULT, true, {CDDS_PREERASE}, false, true},
      {"post stages asked for",
       CDRF_NOTIFYPOSTERASE,
       CDRF_NOTIFYPOSTPAINT,
       false,
       {CDDS_PREERASE, CDDS_POSTERASE, CDDS_PREPAINT, CDDS_POSTPAINT},
       true,
       false},
      {"parent skips the content", CDRF_DODEFAULT, CDRF_SKIPDEFAULT, false, {CDDS_PREERASE, CDDS_PREPAINT}, false,
       false},
      {"parent's erase then the button's content", CDRF_DODEFAULT, CDRF_DODEFAULT, true,
       {CDDS_PREERASE, CDDS_PREPAINT}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parent parent;
    HWND button = MakeButton(parent, BS_PUSHBUTTON);
    HIMAGELIST list = List({kButtonRed});
    BUTTON_IMAGELIST info{list, {0, 0, 0, 0}, BUTTON_IMAGELIST_ALIGN_CENTER};
    SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info));
    // Answers for this button only and refers to the case and the button by reference, so it has
    // to be cleared before they go.
    parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
      if (hdr->code != NM_CUSTOMDRAW || hdr->hwndFrom != button) return 0;
      auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(hdr);
      if (cd->dwDrawStage == CDDS_PREERASE) {
        if (c.parentFillsAtErase) {
          HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
          FillRect(cd->hdc, &cd->rc, green);
          DeleteObject(green);
        }
        // CDRF_SKIPDEFAULT here ends the drawing: no further stage is sent, and the parent's green
        // stays as it was painted.
        return c.preErase;
      }
      return cd->dwDrawStage == CDDS_PREPAINT ? c.prePaint : 0;
    };
    // Drops what was heard during creation and set-up, so that the stages compared below belong to
    // the repaint asked for next.
    parent.heard.clear();
    InvalidateRect(button, nullptr, TRUE);
    // InvalidateRect only marks the button. This capture is what makes it paint and notify, so it
    // has to come before the stages are collected.
    Found red = FindColour(parent, kButton, kRedRef);
    std::vector<DWORD> stages;
    for (const Heard& h : parent.Of({WM_NOTIFY}))
      if (h.code == NM_CUSTOMDRAW && h.from == button) stages.push_back(h.stage);
    EXPECT_EQ(stages, c.stages);
    EXPECT_EQ(red.count, c.imageShown ? 16 * 16 : 0);
    Found green = FindColour(parent, kButton, RGB(0, 255, 0));
    // The whole item is 120 * 40 = 4800 pixels. When the button draws its image over the parent's
    // green, at least 256 of them are lost, so the count must fall short.
    if (c.allGreen)
      EXPECT_EQ(green.count, 120 * 40);
    else
      EXPECT_LT(green.count, 120 * 40);
    parent.onNotify = nullptr;
    DestroyWindow(button);
    ImageList_Destroy(list);
  }
}

TEST(ButtonCustomDraw, ItemStateCarriesTheButtonsState) {
  struct Case {
    const char* name;
    DWORD style;
    bool pushed, disabled, focused;
    UINT expected;
  };
  const Case cases[] = {
      {"plain", BS_PUSHBUTTON, false, false, false, 0},
      {"pushed", BS_PUSHBUTTON, true, false, false, CDIS_SELECTED},
      {"disabled", BS_PUSHBUTTON, false, true, false, CDIS_DISABLED},
      {"default", BS_DEFPUSHBUTTON, false, false, false, CDIS_DEFAULT},
      {"focused", BS_PUSHBUTTON, false, false, true, CDIS_FOCUS},
      {"checked box", BS_AUTOCHECKBOX, false, false, false, CDIS_CHECKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parent parent;
    HWND button = MakeButton(parent, c.style, L"Go");
    // A value no case expects, so that a missing prepaint notification can't pass for the plain
    // button's state of 0.
    UINT seen = 0xFFFFFFFF;
    parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
      if (hdr->code == NM_CUSTOMDRAW && hdr->hwndFrom == button) {
        auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(hdr);
        if (cd->dwDrawStage == CDDS_PREPAINT) seen = cd->uItemState;
        // The id and the rectangle are checked at each stage that arrives, not only at prepaint.
        EXPECT_EQ(cd->hdr.idFrom, 100u);
        EXPECT_EQ(cd->rc.right - cd->rc.left, 120);
        EXPECT_EQ(cd->rc.bottom - cd->rc.top, 40);
      }
      return 0;
    };
    if (c.style == BS_AUTOCHECKBOX) SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
    if (c.pushed) SendMessageW(button, BM_SETSTATE, TRUE, 0);
    if (c.disabled) EnableWindow(button, FALSE);
    if (c.focused) SetFocus(button);
    // Paints whatever the set-up left pending. The value is then reset, so only the full repaint
    // that follows counts.
    UpdateWindow(button);
    seen = 0xFFFFFFFF;
    InvalidateRect(button, nullptr, TRUE);
    UpdateWindow(button);
    // The whole value is compared, not one bit, so an extra state flag fails the case too.
    EXPECT_EQ(seen, c.expected);
    parent.onNotify = nullptr;
    DestroyWindow(button);
  }
}

TEST(ButtonCustomDraw, GroupBoxesAndOwnerDrawnButtonsSendNone) {
  for (DWORD style : {static_cast<DWORD>(BS_GROUPBOX), static_cast<DWORD>(BS_OWNERDRAW)}) {
    SCOPED_TRACE(style);
    Parent parent;
    HWND button = MakeButton(parent, style, L"Group");
    // Only the forced repaint below is counted, and other notifications are let through.
    parent.heard.clear();
    InvalidateRect(button, nullptr, TRUE);
    UpdateWindow(button);
    int customDraws = 0;
    for (const Heard& h : parent.Of({WM_NOTIFY}))
      if (h.code == NM_CUSTOMDRAW) ++customDraws;
    EXPECT_EQ(customDraws, 0);
    DestroyWindow(button);
  }
}

TEST(ButtonImageList, ContactSheet) {
  // Declared before the loop, so the monitor goes back to 96 DPI after the windows of both rounds
  // are gone.
  RestoreDpi restore;
  for (int scale : {1, 2}) {
    // Has to come before the parent is made, since windows take the DPI at creation.
    UseDpi(96 * scale);
    Parent parent(300 * scale, 60 * scale);
    HFONT font = CreateFontW(-12 * scale, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                             L"Segoe UI");
    HIMAGELIST list = List({kButtonRed});
    struct Item {
      UINT align;
      const wchar_t* text;
    };
    const Item items[] = {{BUTTON_IMAGELIST_ALIGN_LEFT, L"Open"},
                          {BUTTON_IMAGELIST_ALIGN_RIGHT, L"Next"},
                          {BUTTON_IMAGELIST_ALIGN_CENTER, L""}};
    // Positions are in 96 DPI units and scaled when used. The buttons start at 10, 105 and 200,
    // and the last ends at 290 of the parent's 300.
    int x = 10;
    for (const Item& item : items) {
      HWND button = parent.Child(L"Button", BS_PUSHBUTTON, x * scale, 10 * scale, 90 * scale, 30 * scale, 100,
                                 item.text);
      SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
      BUTTON_IMAGELIST info{list, {2, 0, 2, 0}, item.align};
      SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&info));
      x += 95;
    }
    Pump();
    parent.Save("button-images-" + std::to_string(96 * scale) + ".png");
    // The list's images keep their own size at every DPI: three of them.
    EXPECT_EQ(FindColour(parent, RECT{0, 0, 300 * scale, 60 * scale}, kRedRef).count, 3 * 16 * 16);
    // Destroying the parent takes its buttons with it, so the font and the list are released only
    // when no control uses them. The handle is then cleared so that the destructor doesn't pass
    // the old one to DestroyWindow again.
    DestroyWindow(parent.hwnd);
    parent.hwnd = nullptr;
    DeleteObject(font);
    ImageList_Destroy(list);
  }
}

}  // namespace
