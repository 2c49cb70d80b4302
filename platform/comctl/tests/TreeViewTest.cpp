// The tree view: items and their order, expanding with the parent's say,
// selection that may be refused, keys, check boxes, callback text, sorting,
// label editing, custom draw per item, and a contact sheet.
#include "platform/comctl/tests/ControlTestSupport.h"

using qmv::comctl_test::Click;
using qmv::comctl_test::Key;
using qmv::comctl_test::Parent;
using qmv::comctl_test::Pump;

namespace {

// Sends TVM_INSERTITEMW and returns the handle the tree answers with. With the default `after` the
// item goes behind its siblings; TVI_FIRST and TVI_SORT choose another place. The cast drops const
// only because pszText serves both setting and getting, and an insert just reads it.
HTREEITEM Add(HWND tree, HTREEITEM parent, const wchar_t* text, LPARAM param = 0, HTREEITEM after = TVI_LAST) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<LPWSTR>(text);
  insert.item.lParam = param;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Asks the tree for the text, so an item with callback text makes it query the parent, whose
// onNotify must be ready to answer. The buffer starts zeroed: a refused message gives an empty
// string. Texts longer than 63 characters would be cut.
std::wstring TextOf(HWND tree, HTREEITEM item) {
  wchar_t text[64] = {};
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = text;
  query.cchTextMax = 64;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  return text;
}

// Passes the TVGN_ relation as wParam and the starting item as lParam. TVGN_ROOT, TVGN_CARET and
// TVGN_FIRSTVISIBLE need no starting item, hence the null default. A null result means there is no
// such item.
HTREEITEM Get(HWND tree, UINT code, HTREEITEM item = nullptr) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}

// The sample tree several tests share. From top to bottom it reads Audio books, Music (with Jazz
// and Rock beneath it) and Video, five items in all, with Music collapsed at first. The lParam
// values 1 to 5 follow the order of creation, not of display.
struct Library {
  explicit Library(Parent& parent, DWORD style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS) {
    tree = parent.Child(WC_TREEVIEWW, style, 10, 10, 300, 220);
    music = Add(tree, TVI_ROOT, L"Music", 1);
    jazz = Add(tree, music, L"Jazz", 2);
    rock = Add(tree, music, L"Rock", 3);
    video = Add(tree, TVI_ROOT, L"Video", 4);
    // Inserted last but shown first, so that a tree which merely appended would fail the
    // navigation checks.
    first = Add(tree, TVI_ROOT, L"Audio books", 5, TVI_FIRST);
  }
  HWND tree;
  HTREEITEM music, jazz, rock, video, first;
};

TEST(TreeView, ItemsKeepTheirPlaceAndAnswerNavigation) {
  Parent parent;
  Library lib(parent);
  EXPECT_EQ(SendMessageW(lib.tree, TVM_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(Get(lib.tree, TVGN_ROOT), lib.first);
  EXPECT_EQ(Get(lib.tree, TVGN_NEXT, lib.first), lib.music);
  EXPECT_EQ(Get(lib.tree, TVGN_CHILD, lib.music), lib.jazz);
  EXPECT_EQ(Get(lib.tree, TVGN_NEXT, lib.jazz), lib.rock);
  EXPECT_EQ(Get(lib.tree, TVGN_PARENT, lib.rock), lib.music);
  EXPECT_EQ(Get(lib.tree, TVGN_PREVIOUS, lib.video), lib.music);
  EXPECT_EQ(Get(lib.tree, TVGN_PARENT, lib.music), nullptr);
  // Collapsed children are not visible.
  EXPECT_EQ(Get(lib.tree, TVGN_NEXTVISIBLE, lib.music), lib.video);
  EXPECT_EQ(TextOf(lib.tree, lib.rock), L"Rock");

  // "Blues" sorts before "Jazz", so TVI_SORT must make it the first child of Music and not the
  // last.
  HTREEITEM sorted = Add(lib.tree, lib.music, L"Blues", 6, TVI_SORT);
  EXPECT_EQ(Get(lib.tree, TVGN_CHILD, lib.music), sorted);
  // Deleting Music takes Jazz, Rock and Blues with it: six items less four leaves Audio books and
  // Video.
  EXPECT_TRUE(SendMessageW(lib.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(lib.music)));
  EXPECT_EQ(SendMessageW(lib.tree, TVM_GETCOUNT, 0, 0), 2);
  // The handle of a child that went with its parent must be refused, not read.
  TVITEMW stale{};
  stale.mask = TVIF_PARAM;
  stale.hItem = lib.jazz;
  EXPECT_FALSE(SendMessageW(lib.tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&stale)));
}

TEST(TreeView, ExpandingAndSelectingAskTheParentFirst) {
  // Declared first: the tree still notifies its parent while it is destroyed.
  std::vector<std::pair<UINT, UINT>> heard;  // code, action
  // The handler captures both flags by reference, so the test can change the parent's answer
  // between steps without setting a new handler.
  bool refuseExpand = false, refuseSelect = false;
  Parent parent;
  Library lib(parent);
  // Runs before the handler is set, so notifications raised here stay out of `heard`.
  Pump();
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    // Painting can happen at any step and would add entries the exact comparisons below do not
    // expect.
    if (hdr->code == NM_CUSTOMDRAW) return 0;
    auto* nm = reinterpret_cast<NMTREEVIEWW*>(hdr);
    // Only these four codes are read as NMTREEVIEWW. Other notifications may carry a smaller
    // structure, so their action is recorded as 0 instead of being read.
    bool tree = hdr->code == TVN_ITEMEXPANDINGW || hdr->code == TVN_ITEMEXPANDEDW || hdr->code == TVN_SELCHANGINGW ||
                hdr->code == TVN_SELCHANGEDW;
    heard.emplace_back(hdr->code, tree ? nm->action : 0);
    // A nonzero answer refuses the change. The two "-ING" notifications are the only ones whose
    // answer matters here.
    if (hdr->code == TVN_ITEMEXPANDINGW) return refuseExpand;
    if (hdr->code == TVN_SELCHANGINGW) return refuseSelect;
    return 0;
  };
  EXPECT_TRUE(SendMessageW(lib.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(lib.music)));
  EXPECT_EQ(heard,
            (std::vector<std::pair<UINT, UINT>>{{TVN_ITEMEXPANDINGW, TVE_EXPAND}, {TVN_ITEMEXPANDEDW, TVE_EXPAND}}));
  EXPECT_EQ(Get(lib.tree, TVGN_NEXTVISIBLE, lib.music), lib.jazz);
  EXPECT_EQ(SendMessageW(lib.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(lib.music), TVIS_EXPANDED),
            TVIS_EXPANDED);

  // TVN_ITEMEXPANDINGW is sent for collapsing too, so the same flag must keep the open branch
  // open.
  refuseExpand = true;
  EXPECT_FALSE(SendMessageW(lib.tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(lib.music)));
  EXPECT_EQ(Get(lib.tree, TVGN_NEXTVISIBLE, lib.music), lib.jazz);
  refuseExpand = false;

  // A click on an item's label selects it.
  RECT label{};
  *reinterpret_cast<HTREEITEM*>(&label) = lib.rock;
  ASSERT_TRUE(SendMessageW(lib.tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label)));
  heard.clear();
  Click(lib.tree, label.left + 5, (label.top + label.bottom) / 2);
  EXPECT_EQ(Get(lib.tree, TVGN_CARET), lib.rock);
  // A click can raise other notifications as well, so only the selection pair is compared, in its
  // order and with its cause.
  std::vector<std::pair<UINT, UINT>> selection;
  for (auto h : heard)
    if (h.first == TVN_SELCHANGINGW || h.first == TVN_SELCHANGEDW) selection.push_back(h);
  EXPECT_EQ(selection,
            (std::vector<std::pair<UINT, UINT>>{{TVN_SELCHANGINGW, TVC_BYMOUSE}, {TVN_SELCHANGEDW, TVC_BYMOUSE}}));

  // The same key is pressed twice, first refused and then allowed, which shows that the refusal
  // alone kept the caret on Rock.
  refuseSelect = true;
  SetFocus(lib.tree);
  Key(VK_UP);
  EXPECT_EQ(Get(lib.tree, TVGN_CARET), lib.rock);
  refuseSelect = false;
  Key(VK_UP);
  EXPECT_EQ(Get(lib.tree, TVGN_CARET), lib.jazz);
  // Left has two meanings: on Jazz, which has no children, it moves to the parent; on the expanded
  // Music it closes the branch. Down then skips the hidden children and reaches Video.
  Key(VK_LEFT);  // to the parent
  EXPECT_EQ(Get(lib.tree, TVGN_CARET), lib.music);
  Key(VK_LEFT);  // collapses it
  EXPECT_EQ(SendMessageW(lib.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(lib.music), TVIS_EXPANDED), 0);
  Key(VK_DOWN);
  EXPECT_EQ(Get(lib.tree, TVGN_CARET), lib.video);

  // Selecting a hidden item opens its branch.
  EXPECT_TRUE(SendMessageW(lib.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(lib.jazz)));
  EXPECT_EQ(SendMessageW(lib.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(lib.music), TVIS_EXPANDED),
            TVIS_EXPANDED);

  // A click on the button toggles the branch.
  TVHITTESTINFO hit{};
  RECT row{};
  *reinterpret_cast<HTREEITEM*>(&row) = lib.music;
  SendMessageW(lib.tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&row));
  hit.pt = {row.left - 10, (row.top + row.bottom) / 2};
  ASSERT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(lib.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))),
            lib.music);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMBUTTON));
  // Only the button press is sent, so the toggle must happen on the way down. Both refuse flags
  // must be false by now, or neither the collapse nor the move of the caret would go through.
  SendMessageW(lib.tree, WM_LBUTTONDOWN, 0, MAKELPARAM(hit.pt.x, hit.pt.y));
  EXPECT_EQ(SendMessageW(lib.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(lib.music), TVIS_EXPANDED), 0);
  EXPECT_EQ(Get(lib.tree, TVGN_CARET), lib.music);  // the selection left the collapsed branch
}

// Checks the scroll requests against the visible row count the tree reports, so the expectations
// hold for whatever row height the font gives.
TEST(TreeView, ScrollBarRequestsMoveTheTopRow) {
  Parent parent;
  HWND tree = parent.Child(WC_TREEVIEWW, TVS_HASBUTTONS, 10, 10, 200, 100);
  std::vector<HTREEITEM> rows;
  for (int i = 0; i < 30; ++i) rows.push_back(Add(tree, TVI_ROOT, (L"Row " + std::to_wstring(i)).c_str(), i));
  int page = static_cast<int>(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0));
  // The page must be larger than one row and smaller than the list, or line and page steps could
  // not be told apart or nothing would scroll.
  ASSERT_GT(page, 1);
  ASSERT_LT(page, 30);
  // With a page of 6, for example, the last top row is 24, showing rows 24 to 29. From row 5, page
  // down then gives min(11, 24) = 11 and page up gives max(0, -1) = 0.
  int last = 30 - page;  // the top row when the last row is at the bottom
  struct Case {
    int code;
    int expectedTop;
  };
  // From the top row 5 each time.
  const Case cases[] = {
      {SB_LINEDOWN, 6}, {SB_LINEUP, 4}, {SB_PAGEDOWN, std::min(5 + page, last)}, {SB_PAGEUP, std::max(0, 5 - page)},
      {SB_TOP, 0},      {SB_BOTTOM, last},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Puts row 5 back on top so that the cases do not build on one another. The check after it
    // also catches a page so tall that row 5 cannot be the top row.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(rows[5]));
    ASSERT_EQ(Get(tree, TVGN_FIRSTVISIBLE), rows[5]);
    SendMessageW(tree, WM_VSCROLL, static_cast<WPARAM>(c.code), 0);
    EXPECT_EQ(Get(tree, TVGN_FIRSTVISIBLE), rows[static_cast<size_t>(c.expectedTop)]);
  }
}

// Runs one edit of "Video" per case and checks which notifications arrive, what they carry and
// which text stays.
TEST(TreeView, LabelEditsEndAsTheParentAnswers) {
  struct Case {
    const char* name;
    // The two answers work in opposite senses: TRUE here forbids the edit, while TRUE for `end`
    // accepts the new text.
    LRESULT begin;      // the answer to TVN_BEGINLABELEDITW
    LRESULT end;        // the answer to TVN_ENDLABELEDITW
    UINT key;           // how the edit ends
    bool editStarts;
    // False when the end notification carries a null text, as after Esc, and also when no edit
    // began.
    bool endHeardWithText;
    const wchar_t* textAfter;
  };
  const Case cases[] = {
      {"kept", FALSE, TRUE, VK_RETURN, true, true, L"Films"},
      {"refused at the end", FALSE, FALSE, VK_RETURN, true, true, L"Video"},
      {"cancelled with Esc", FALSE, TRUE, VK_ESCAPE, true, false, L"Video"},
      {"forbidden", TRUE, TRUE, VK_RETURN, false, false, L"Video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parent parent;
    Library lib(parent, TVS_HASBUTTONS | TVS_EDITLABELS);
    std::vector<UINT> codes;
    bool endHadText = false;
    LPARAM beginParam = 0, endParam = 0;
    parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
      auto* info = reinterpret_cast<NMTVDISPINFOW*>(hdr);
      if (hdr->code == TVN_BEGINLABELEDITW) {
        codes.push_back(hdr->code);
        // Each notification must identify the item by its lParam; Library gave Video the value 4.
        beginParam = info->item.lParam;
        EXPECT_STREQ(info->item.pszText, L"Video");
        return c.begin;
      }
      if (hdr->code == TVN_ENDLABELEDITW) {
        codes.push_back(hdr->code);
        endParam = info->item.lParam;
        endHadText = info->item.pszText != nullptr;
        if (info->item.pszText) {
          EXPECT_STREQ(info->item.pszText, L"Films");
        }
        return c.end;
      }
      return 0;
    };
    // A null edit window is the expected outcome when the parent forbids editing, so it is
    // compared with the case and not asserted.
    HWND edit =
        reinterpret_cast<HWND>(SendMessageW(lib.tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(lib.video)));
    EXPECT_EQ(edit != nullptr, c.editStarts);
    if (edit) {
      SetWindowTextW(edit, L"Films");
      // The key goes straight to the edit window, so the result does not depend on focus. The
      // exact list of codes afterwards shows that the edit ended once only.
      SendMessageW(edit, WM_KEYDOWN, c.key, 0);
      EXPECT_EQ(codes, (std::vector<UINT>{TVN_BEGINLABELEDITW, TVN_ENDLABELEDITW}));
      EXPECT_EQ(endParam, 4);
    } else {
      EXPECT_EQ(codes, (std::vector<UINT>{TVN_BEGINLABELEDITW}));
    }
    EXPECT_EQ(beginParam, 4);
    EXPECT_EQ(endHadText, c.endHeardWithText);
    EXPECT_EQ(TextOf(lib.tree, lib.video), c.textAfter);
    // The handler refers to locals that are destroyed before `parent` is. It must be taken away
    // first, because the tree still notifies while its window goes.
    parent.onNotify = nullptr;
  }
}

TEST(TreeView, CheckBoxesCallbackTextAndSorting) {
  Parent parent;
  HWND tree = parent.Child(WC_TREEVIEWW, TVS_CHECKBOXES | TVS_HASBUTTONS, 10, 10, 300, 200);
  HTREEITEM a = Add(tree, TVI_ROOT, L"Charlie", 3);
  HTREEITEM b = Add(tree, TVI_ROOT, L"alpha", 1);
  TVINSERTSTRUCTW insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  // The tree keeps no text for this item and asks with TVN_GETDISPINFOW when it needs one. The
  // handler below must be in place before the text is read or the items are sorted.
  insert.item.pszText = LPSTR_TEXTCALLBACKW;
  insert.item.lParam = 2;
  HTREEITEM c = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  parent.onNotify = [](NMHDR* hdr) -> LRESULT {
    if (hdr->code == TVN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMTVDISPINFOW*>(hdr);
      if (info->item.mask & TVIF_TEXT) wcsncpy(info->item.pszText, L"Bravo", info->item.cchTextMax);
    }
    return 0;
  };
  EXPECT_EQ(TextOf(tree, c), L"Bravo");
  // State image 1 is the empty box and 2 the checked one. INDEXTOSTATEIMAGEMASK shifts the index
  // into bits 12 to 15, giving 0x1000 and 0x2000.
  EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a), TVIS_STATEIMAGEMASK),
            INDEXTOSTATEIMAGEMASK(1));
  // Space acts on the caret item of the focused window, so both the selection and the focus are
  // needed first.
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
  SetFocus(tree);
  Key(VK_SPACE);
  EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a), TVIS_STATEIMAGEMASK),
            INDEXTOSTATEIMAGEMASK(2));

  // The expected order ignores case: by plain character codes "alpha" would come after "Charlie".
  // It also needs the callback text "Bravo" to take part in the sort.
  ASSERT_TRUE(SendMessageW(tree, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
  std::vector<std::wstring> order;
  for (HTREEITEM i = Get(tree, TVGN_ROOT); i; i = Get(tree, TVGN_NEXT, i)) order.push_back(TextOf(tree, i));
  EXPECT_EQ(order, (std::vector<std::wstring>{L"alpha", L"Bravo", L"Charlie"}));
  // Reverses the usual signs to sort by descending lParam: for 3 and 1 it returns -1, so 3 goes
  // first. The values 3, 2, 1 give the order a, c, b, which differs from the text order before it.
  TVSORTCB byParam{TVI_ROOT, [](LPARAM x, LPARAM y, LPARAM) { return x < y ? 1 : x > y ? -1 : 0; }, 0};
  ASSERT_TRUE(SendMessageW(tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&byParam)));
  EXPECT_EQ(Get(tree, TVGN_ROOT), a);
  EXPECT_EQ(Get(tree, TVGN_NEXT, a), c);
  EXPECT_EQ(Get(tree, TVGN_NEXT, c), b);
}

TEST(TreeView, LabelEditingAndCustomDraw) {
  Parent parent;
  Library lib(parent, TVS_HASBUTTONS | TVS_EDITLABELS);
  // The comparison yields 1 for the end notification, which accepts the text, and 0 for the begin
  // notification, which lets the edit start.
  parent.onNotify = [](NMHDR* hdr) -> LRESULT { return hdr->code == TVN_ENDLABELEDITW; };
  HWND edit = reinterpret_cast<HWND>(SendMessageW(lib.tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(lib.video)));
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, L"Films");
  SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(TextOf(lib.tree, lib.video), L"Films");

  std::vector<int> levels;
  parent.onNotify = [&](NMHDR* hdr) -> LRESULT {
    if (hdr->code != NM_CUSTOMDRAW || hdr->hwndFrom != lib.tree) return 0;
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(hdr);
    // Item stages are sent only if the answer to the control's own prepaint stage asks for them.
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      levels.push_back(cd->iLevel);
      // Changing the colour in the structure is enough; the tree reads it back when the handler
      // returns and draws the item itself.
      if (reinterpret_cast<HTREEITEM>(cd->nmcd.dwItemSpec) == lib.jazz) cd->clrTextBk = RGB(0, 255, 0);
    }
    return 0;
  };
  // The expansion and any painting it leaves pending are finished before the list is cleared, so
  // that it holds just the one forced redraw.
  SendMessageW(lib.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(lib.music));
  Pump();
  levels.clear();
  RedrawWindow(lib.tree, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // One entry per visible row from the top: Audio books 0, Music 0, Jazz 1, Rock 1, Video 0.
  EXPECT_EQ(levels, (std::vector<int>{0, 0, 1, 1, 0}));
  RECT label{};
  *reinterpret_cast<HTREEITEM*>(&label) = lib.jazz;
  SendMessageW(lib.tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label));
  // The label rectangle is in the tree's coordinates, and the tree sits at (10, 10) in the parent,
  // hence the added tens. A point near the top right corner should show background and not a
  // letter.
  EXPECT_EQ(parent.Pixel(10 + label.right - 2, 10 + label.top + 2), RGB(0, 255, 0));
}

TEST(TreeView, ContactSheet) {
  // Puts the DPI back to 96 when the test ends, even by an early return, so that later tests do
  // not run at the doubled scale.
  struct Restore {
    ~Restore() { qmv::comctl_test::UseDpi(96); }
  } restore;
  // Renders at 96 and 192 DPI, with the window and both trees scaled alike, and saves
  // treeview-96.png and treeview-192.png.
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseDpi(96 * scale);
    Parent parent(520 * scale, 200 * scale);
    HWND plain = parent.Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, 0,
                              250 * scale, 190 * scale);
    HWND explorer = parent.Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_CHECKBOXES | TVS_SHOWSELALWAYS | TVS_FULLROWSELECT,
                                 260 * scale, 0, 250 * scale, 190 * scale, 101);
    SetWindowTheme(explorer, L"Explorer", nullptr);
    // Both trees get the same items, expansion and selection, so the pictures differ only by style
    // and theme.
    for (HWND tree : {plain, explorer}) {
      HTREEITEM music = Add(tree, TVI_ROOT, L"Music");
      HTREEITEM jazz = Add(tree, music, L"Jazz");
      Add(tree, jazz, L"Kind of Blue");
      Add(tree, music, L"Rock");
      Add(tree, TVI_ROOT, L"Video");
      SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(music));
      SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(jazz));
      SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(jazz));
    }
    Pump();
    parent.Save("treeview-" + std::to_string(96 * scale) + ".png");
    RECT label{};
    *reinterpret_cast<HTREEITEM*>(&label) = Get(plain, TVGN_CARET);
    // The plain tree sits at (0, 0), so its label coordinates serve as the parent's without an
    // offset. TVS_SHOWSELALWAYS is what keeps the selection painted while the tree has no focus.
    SendMessageW(plain, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label));
    EXPECT_EQ(parent.Pixel(label.right - 2, label.top + 2), GetSysColor(COLOR_3DFACE));  // selected, not focused
  }
}

}  // namespace
