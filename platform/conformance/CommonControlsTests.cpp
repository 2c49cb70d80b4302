// The common controls' documented answers: ranges, positions and defaults
// of the bars, image list counts, tab and header items, list view items and
// states. Messages only, so that Windows' comctl32 (under Wine) answers the
// same calls.
#include "platform/conformance/conformance.h"

#ifdef _WIN32
#include <commctrl.h>
#else
#include "platform/comctl/commctrl.h"
#endif

namespace {

// The tests send messages to freshly created common controls and compare the answers, which often
// carry the previous value rather than the new one, so the order of the checks matters. Init must
// run before a control is created, because it registers the window classes. Child then places a
// control in a recorded popup parent, and destroying that parent takes its children with it. The
// image list tests use no control but work on strips of pixels cut into images, and the drag test
// follows a single drag from start to end.
HWND Child(HWND parent, const wchar_t* cls, DWORD style, int cx, int cy) {
  return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, cx, cy, parent, nullptr, nullptr, nullptr);
}

// The structure's size field must be filled in, or the call is refused. A failure is checked here,
// where the cause is plainer than in a later null window.
void Init() {
  INITCOMMONCONTROLSEX init{sizeof(init), ICC_WIN95_CLASSES};
  CHECK(InitCommonControlsEx(&init));
}

}  // namespace

CONFORMANCE_TEST(CommonControls_ProgressAnswersPreviousValues) {
  Init();
  HWND parent = CreateRecorded(WS_POPUP, 0, 0, 300, 200);
  HWND bar = Child(parent, PROGRESS_CLASSW, 0, 200, 20);
  CHECK(bar != nullptr);
  // The answer packs the old range, with the minimum in the low word and the maximum in the high
  // word: 0 to 100 by default.
  CHECK_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 50)), MAKELONG(0, 100));
  CHECK_EQ(SendMessageW(bar, PBM_SETPOS, 20, 0), 0);
  // The answer is the position before the call, 20. The 80 asked for lies beyond the new maximum
  // and is stored as 50.
  CHECK_EQ(SendMessageW(bar, PBM_SETPOS, 80, 0), 20);
  CHECK_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);  // clamped to the range
  // Sets the step to 5 and returns the default step of 10.
  CHECK_EQ(SendMessageW(bar, PBM_SETSTEP, 5, 0), 10);
  // The signed distance travels in an unsigned WPARAM. The bar moves from 50 to 40, and the answer
  // is again the old position.
  CHECK_EQ(SendMessageW(bar, PBM_DELTAPOS, static_cast<WPARAM>(-10), 0), 50);
  CHECK_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 40);
  // TRUE asks for the lower limit and FALSE for the upper one.
  CHECK_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
  CHECK_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 50);
  DestroyWindow(parent);
}

CONFORMANCE_TEST(CommonControls_TrackbarAndUpDownDefaults) {
  Init();
  HWND parent = CreateRecorded(WS_POPUP, 0, 0, 300, 200);
  HWND tb = Child(parent, TRACKBAR_CLASSW, 0, 200, 30);
  CHECK_EQ(SendMessageW(tb, TBM_GETRANGEMIN, 0, 0), 0);
  CHECK_EQ(SendMessageW(tb, TBM_GETRANGEMAX, 0, 0), 100);
  CHECK_EQ(SendMessageW(tb, TBM_GETLINESIZE, 0, 0), 1);
  // The default page is a fifth of the range: 100 / 5 = 20.
  CHECK_EQ(SendMessageW(tb, TBM_GETPAGESIZE, 0, 0), 20);
  // The position 150 is clamped to the maximum of 100.
  SendMessageW(tb, TBM_SETPOS, TRUE, 150);
  CHECK_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 100);
  CHECK_EQ(SendMessageW(tb, TBM_SETPAGESIZE, 0, 7), 20);
  HWND ud = Child(parent, UPDOWN_CLASSW, 0, 16, 24);
  // The up-down control's default range runs from 100 down to 0.
  CHECK_EQ(SendMessageW(ud, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
  // The 32-bit message takes the lower limit in wParam and the upper in lParam, so the control now
  // counts upwards from 0 to 1000.
  SendMessageW(ud, UDM_SETRANGE32, 0, 1000);
  CHECK_EQ(SendMessageW(ud, UDM_SETPOS32, 0, 500), 0);
  CHECK_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 500);
  // Returns the earlier 500, while the 5000 asked for is held to the upper limit of 1000.
  CHECK_EQ(SendMessageW(ud, UDM_SETPOS32, 0, 5000), 500);
  CHECK_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 1000);
  DestroyWindow(parent);
}

CONFORMANCE_TEST(CommonControls_ImageListCutsStripsIntoImages) {
  Init();
  // Room is made for four images at first, growing by four. The two strips add six, so the second
  // one makes the list grow.
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
  CHECK(list != nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 48;
  // A negative height makes the bitmap top-down; its 48 by 16 pixels hold three images of 16 by
  // 16.
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  CHECK_EQ(ImageList_Add(list, strip, nullptr), 0);
  CHECK_EQ(ImageList_GetImageCount(list), 3);
  // The answer is the index of the first image added, not a count: 0 for the first strip, then 3
  // behind the three images already there.
  CHECK_EQ(ImageList_Add(list, strip, nullptr), 3);
  int cx = 0, cy = 0;
  CHECK(ImageList_GetIconSize(list, &cx, &cy));
  CHECK_EQ(cx, 16);
  CHECK_EQ(cy, 16);
  CHECK(ImageList_Remove(list, 0));
  CHECK_EQ(ImageList_GetImageCount(list), 5);
  // An index of -1 removes all images, whereas index 0 above took one of six and left five.
  CHECK(ImageList_Remove(list, -1));
  CHECK_EQ(ImageList_GetImageCount(list), 0);
  CHECK(ImageList_Destroy(list));
  // The list copies the pixels when the strip is added, so the bitmap still belongs to the test
  // and is deleted here.
  DeleteObject(strip);
}

// One drag at a time: the image is copied into a temporary list that keeps
// the hot spot and the last position given, until the drag ends.
CONFORMANCE_TEST(CommonControls_ImageListDragKeepsItsImageHotSpotAndPosition) {
  Init();
  HIMAGELIST list = ImageList_Create(16, 8, ILC_COLOR32 | ILC_MASK, 2, 1);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // A strip of 32 pixels gives two images of 16, so index 1 below is the last valid one.
  info.bmiHeader.biWidth = 32;
  info.bmiHeader.biHeight = -8;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  CHECK_EQ(ImageList_Add(list, strip, nullptr), 0);
  // Without a drag in progress there is no drag image, and both output pointers may be null.
  CHECK(ImageList_GetDragImage(nullptr, nullptr) == nullptr);
  // Starts the drag with the second image and the hot spot at (3, 2), measured from the image's
  // upper left corner.
  CHECK(ImageList_BeginDrag(list, 1, 3, 2));
  POINT at{}, hotspot{};
  HIMAGELIST dragged = ImageList_GetDragImage(&at, &hotspot);
  CHECK(dragged != nullptr);
  CHECK(dragged != list);
  CHECK_EQ(hotspot.x, 3);
  CHECK_EQ(hotspot.y, 2);
  int cx = 0, cy = 0;
  CHECK(ImageList_GetIconSize(dragged, &cx, &cy));
  CHECK_EQ(cx, 16);
  CHECK_EQ(cy, 8);
  HWND lock = CreateRecorded(WS_POPUP | WS_VISIBLE, 100, 50, 200, 100);
  CHECK(ImageList_DragEnter(lock, 20, 10));
  CHECK(ImageList_DragMove(60, 30));
  // Moving the image changes only the position: the temporary list stays the same one, and the
  // last point (60, 30) replaces the (20, 10) of DragEnter.
  CHECK(ImageList_GetDragImage(&at, nullptr) == dragged);
  CHECK_EQ(at.x, 60);
  CHECK_EQ(at.y, 30);
  CHECK(ImageList_DragShowNolock(FALSE));
  CHECK(ImageList_DragShowNolock(TRUE));
  // Leaving comes before ending: it releases the window locked by DragEnter, while the drag itself
  // goes on until EndDrag.
  CHECK(ImageList_DragLeave(lock));
  // This destroys the temporary list, so the handle in dragged must not be used from here on.
  ImageList_EndDrag();
  CHECK(ImageList_GetDragImage(nullptr, nullptr) == nullptr);
  DestroyWindow(lock);
  ImageList_Destroy(list);
  DeleteObject(strip);
}

CONFORMANCE_TEST(CommonControls_TabAndHeaderItems) {
  Init();
  HWND parent = CreateRecorded(WS_POPUP, 0, 0, 400, 300);
  HWND tab = Child(parent, WC_TABCONTROLW, 0, 300, 200);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<LPWSTR>(L"One");
  CHECK_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), -1);
  CHECK_EQ(SendMessageW(tab, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
  // Position 5 lies past the end of a one-item control, so the tab is appended and gets index 1.
  CHECK_EQ(SendMessageW(tab, TCM_INSERTITEMW, 5, reinterpret_cast<LPARAM>(&item)), 1);
  CHECK_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
  // The first tab inserted into an empty control becomes the selected one, though no message
  // selected it.
  CHECK_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  CHECK_EQ(SendMessageW(tab, TCM_SETCURSEL, 1, 0), 0);
  // An index that does not exist is answered with -1, unlike the call above, which returned the
  // previously selected tab.
  CHECK_EQ(SendMessageW(tab, TCM_SETCURSEL, 7, 0), -1);

  HWND header = Child(parent, WC_HEADERW, 0, 300, 24);
  HDITEMW column{};
  column.mask = HDI_WIDTH;
  column.cxy = 100;
  CHECK_EQ(SendMessageW(header, HDM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&column)), 0);
  column.cxy = 60;
  CHECK_EQ(SendMessageW(header, HDM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&column)), 1);
  RECT r{};
  // Header items lie side by side: the second starts at the first one's width, 100, and ends at
  // 100 + 60 = 160.
  CHECK(SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
  CHECK_EQ(r.left, 100);
  CHECK_EQ(r.right, 160);
  CHECK_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  DestroyWindow(parent);
}

CONFORMANCE_TEST(CommonControls_ListViewItemsAndStates) {
  Init();
  HWND parent = CreateRecorded(WS_POPUP, 0, 0, 400, 300);
  HWND lv = Child(parent, WC_LISTVIEWW, LVS_REPORT, 300, 200);
  LVCOLUMNW col{};
  col.mask = LVCF_WIDTH | LVCF_TEXT;
  col.cx = 120;
  col.pszText = const_cast<LPWSTR>(L"Name");
  CHECK_EQ(SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col)), 0);
  CHECK_EQ(SendMessageW(lv, LVM_GETCOLUMNWIDTH, 0, 0), 120);
  for (int i = 0; i < 3; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = 100;  // past the end: appended
    item.pszText = const_cast<LPWSTR>(L"Item");
    item.lParam = i;
    CHECK_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
  }
  CHECK_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 3);
  // A start index of -1 makes the search include the first item; any other start is itself left
  // out.
  CHECK_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
  // The item index travels in wParam, so only the state and its mask need filling in. Bits outside
  // the mask stay as they are.
  LVITEMW state{};
  state.state = LVIS_SELECTED;
  state.stateMask = LVIS_SELECTED;
  CHECK(SendMessageW(lv, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state)));
  CHECK_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  CHECK_EQ(SendMessageW(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  // The answer is limited to the bits asked for; the focus is asked for too, but setting the
  // selection did not give it.
  CHECK_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 1, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED);
  CHECK(SendMessageW(lv, LVM_DELETEITEM, 0, 0));
  CHECK_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);  // the selection moved up
  CHECK_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 2);
  DestroyWindow(parent);
}

// A delay set alone leaves the others at their defaults (which follow the
// double-click time); the automatic setting derives all three from one value.
CONFORMANCE_TEST(CommonControls_TooltipDelayTimes) {
  Init();
  HWND parent = CreateRecorded(WS_POPUP, 0, 0, 300, 200);
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr, nullptr);
  CHECK(tip != nullptr);
  // The defaults are multiples of this time. With 500 ms, the initial delay is 500, the display
  // time 5000 and the delay between tools 100.
  const LRESULT dct = static_cast<LRESULT>(GetDoubleClickTime());
  CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), dct);
  CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), dct * 10);
  CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_RESHOW, 0), dct / 5);
  // Setting the initial delay to 0 is a real value, not a request for the default, and leaves the
  // other two alone.
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 0);
  CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 0);
  CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), dct * 10);
  CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_RESHOW, 0), dct / 5);
  // One value sets all three by the same ratios: 300, 300 * 10 = 3000 and 300 / 5 = 60.
  SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, 300);
  CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 300);
  CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 3000);
  CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_RESHOW, 0), 60);
  // The documentation has -1 bring back the defaults. Wine reads the value
  // as 65535 and derives 655350 from it; the documentation holds.
  if (!UnderWine()) {
    // MAKELPARAM puts 0xFFFF in the low word and 0 in the high one. Read as a signed 16-bit number
    // that is -1; read as a whole it is 65535.
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(-1, 0));
    CHECK_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), dct * 10);
  }
  DestroyWindow(tip);
  DestroyWindow(parent);
}
