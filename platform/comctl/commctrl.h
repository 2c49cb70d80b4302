// comctl32, version 6: the common controls, image lists, window subclassing
// and custom draw. Names, values and structure layouts are Windows' own;
// text is wide only (the controls answer WM_NOTIFYFORMAT with NFR_UNICODE).
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/user/winuser.h"

// ---- Initialisation ----
typedef struct tagINITCOMMONCONTROLSEX {
  // The caller sets this to sizeof(INITCOMMONCONTROLSEX) before the call; Windows tells the
  // version of the structure by it.
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_HOTKEY_CLASS 0x00000040
#define ICC_ANIMATE_CLASS 0x00000080
// The OR of the eight bits above it, from ICC_LISTVIEW_CLASSES to ICC_ANIMATE_CLASS. The classes
// from ICC_DATE_CLASSES on are outside it and have to be asked for by their own bits.
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_DATE_CLASSES 0x00000100
#define ICC_USEREX_CLASSES 0x00000200
#define ICC_COOL_CLASSES 0x00000400
#define ICC_INTERNET_CLASSES 0x00000800
#define ICC_PAGESCROLLER_CLASS 0x00001000
#define ICC_NATIVEFNTCTL_CLASS 0x00002000
#define ICC_STANDARD_CLASSES 0x00004000
#define ICC_LINK_CLASS 0x00008000

// Registers every control class (they are also registered when the library
// loads, as version 6 does).
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// WM_NOTIFYFORMAT answers (user32's values).
#ifndef NFR_UNICODE
#define NFR_ANSI 1
#define NFR_UNICODE 2
// NF_QUERY and NF_REQUERY travel in the lParam of WM_NOTIFYFORMAT, while the NFR_ values are what
// comes back. The guard tests NFR_UNICODE alone, so a header that defines that name first has to
// supply all four.
#define NF_QUERY 3
#define NF_REQUERY 4
#endif

// ---- Colours and common messages ----
#define CLR_NONE 0xFFFFFFFFL
// The top byte is set, which RGB() never does, so neither this nor CLR_NONE can be mistaken for a
// real colour: white is only 0x00FFFFFF. They must be compared as whole 32-bit values before a
// colour is split into its channels.
#define CLR_DEFAULT 0xFF000000L
#define CLR_HILIGHT CLR_DEFAULT

#define CCM_FIRST 0x2000
// These messages mean the same to different controls, so they sit at 0x2000, well clear of the
// WM_USER + n numbers that each control reuses for itself. WM_USER + 1, for one, is PBM_SETRANGE
// to a progress bar and TBM_GETRANGEMIN to a trackbar.
#define CCM_SETBKCOLOR (CCM_FIRST + 1)
#define CCM_SETCOLORSCHEME (CCM_FIRST + 2)
#define CCM_GETCOLORSCHEME (CCM_FIRST + 3)
#define CCM_GETDROPTARGET (CCM_FIRST + 4)
#define CCM_SETUNICODEFORMAT (CCM_FIRST + 5)
#define CCM_GETUNICODEFORMAT (CCM_FIRST + 6)
#define CCM_SETVERSION (CCM_FIRST + 7)
#define CCM_GETVERSION (CCM_FIRST + 8)
#define CCM_SETNOTIFYWINDOW (CCM_FIRST + 9)
#define CCM_SETWINDOWTHEME (CCM_FIRST + 0xb)
#define CCM_DPISCALE (CCM_FIRST + 0xc)
#define COMCTL32_VERSION 6

// Common control styles.
#define CCS_TOP 0x00000001L
#define CCS_NOMOVEY 0x00000002L
// The low two bits are one field and not two flags: CCS_BOTTOM (3) contains both CCS_TOP (1) and
// CCS_NOMOVEY (2). Mask with 3 and compare the result, since a plain test for CCS_TOP is also true
// of a bottom-aligned control. CCS_VERT turns the same field into left, right and no horizontal
// move.
#define CCS_BOTTOM 0x00000003L
#define CCS_NORESIZE 0x00000004L
#define CCS_NOPARENTALIGN 0x00000008L
#define CCS_ADJUSTABLE 0x00000020L
#define CCS_NODIVIDER 0x00000040L
#define CCS_VERT 0x00000080L
#define CCS_LEFT (CCS_VERT | CCS_TOP)
#define CCS_RIGHT (CCS_VERT | CCS_BOTTOM)
#define CCS_NOMOVEX (CCS_VERT | CCS_NOMOVEY)

// ---- Notification codes ----
#define NM_FIRST (0U - 0U)
// Codes count down from zero in unsigned arithmetic and wrap, so NM_CUSTOMDRAW is 0xFFFFFFF4. The
// type matches NMHDR's unsigned code field; a signed -12 would compare equal only after
// conversion.
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define NM_HOVER (NM_FIRST - 13)
#define NM_NCHITTEST (NM_FIRST - 14)
#define NM_KEYDOWN (NM_FIRST - 15)
#define NM_RELEASEDCAPTURE (NM_FIRST - 16)
#define NM_SETCURSOR (NM_FIRST - 17)
#define NM_CHAR (NM_FIRST - 18)
#define NM_TOOLTIPSCREATED (NM_FIRST - 19)
#define NM_LDOWN (NM_FIRST - 20)
#define NM_RDOWN (NM_FIRST - 21)
#define NM_THEMECHANGED (NM_FIRST - 22)
#define NM_LAST (0U - 99U)
#define LVN_FIRST (0U - 100U)
// In each of these pairs FIRST is numerically the larger, because codes run downwards. A range
// test therefore reads code <= LVN_FIRST && code >= LVN_LAST; written the other way round it
// matches nothing.
#define LVN_LAST (0U - 199U)
#define HDN_FIRST (0U - 300U)
#define HDN_LAST (0U - 399U)
#define TVN_FIRST (0U - 400U)
#define TVN_LAST (0U - 499U)
#define TTN_FIRST (0U - 520U)
#define TTN_LAST (0U - 549U)
#define TCN_FIRST (0U - 550U)
#define TCN_LAST (0U - 580U)
#define TBN_FIRST (0U - 700U)
#define TBN_LAST (0U - 720U)
#define UDN_FIRST (0U - 721U)
#define UDN_LAST (0U - 729U)
#define SBN_FIRST (0U - 880U)
#define SBN_LAST (0U - 899U)
#define TRBN_FIRST (0U - 1501U)
#define TRBN_LAST (0U - 1519U)

typedef struct tagNMMOUSE {
  // The header comes first in every notification structure here, so the NMHDR pointer in a
  // WM_NOTIFY lParam can be cast to the full type. Check the code before the cast, as it alone
  // tells which structure follows.
  NMHDR hdr;
  DWORD_PTR dwItemSpec;
  DWORD_PTR dwItemData;
  POINT pt;
  LPARAM dwHitInfo;
} NMMOUSE, *LPNMMOUSE;
typedef NMMOUSE NMCLICK;
typedef LPNMMOUSE LPNMCLICK;

typedef struct tagNMKEY {
  NMHDR hdr;
  UINT nVKey;
  UINT uFlags;
} NMKEY, *LPNMKEY;

typedef struct tagNMCHAR {
  NMHDR hdr;
  UINT ch;
  DWORD dwItemPrev;
  DWORD dwItemNext;
} NMCHAR, *LPNMCHAR;

// ---- Custom draw ----
#define CDRF_DODEFAULT 0x00000000
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_DOERASE 0x00000008
#define CDRF_SKIPPOSTPAINT 0x00000100
#define CDRF_NOTIFYPOSTPAINT 0x00000010
#define CDRF_NOTIFYITEMDRAW 0x00000020
// Has the same value as CDRF_NOTIFYITEMDRAW, so the stage being answered gives it its meaning:
// returned for the whole control it asks for items, returned for an item it asks for that item's
// subitems.
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#define CDRF_NOTIFYPOSTERASE 0x00000040

#define CDDS_PREPAINT 0x00000001
#define CDDS_POSTPAINT 0x00000002
// The low part of a stage is a number and not a set of bits: 3 is also CDDS_PREPAINT |
// CDDS_POSTPAINT. Compare the whole stage with ==, as in CDDS_ITEMPREPAINT, which is 0x00010001.
#define CDDS_PREERASE 0x00000003
#define CDDS_POSTERASE 0x00000004
#define CDDS_ITEM 0x00010000
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_ITEMPOSTPAINT (CDDS_ITEM | CDDS_POSTPAINT)
#define CDDS_ITEMPREERASE (CDDS_ITEM | CDDS_PREERASE)
#define CDDS_ITEMPOSTERASE (CDDS_ITEM | CDDS_POSTERASE)
// Added to an item stage and not used in its place: a subitem about to be painted arrives as
// CDDS_SUBITEM | CDDS_ITEMPREPAINT, 0x00030001.
#define CDDS_SUBITEM 0x00020000

#define CDIS_SELECTED 0x0001
#define CDIS_GRAYED 0x0002
#define CDIS_DISABLED 0x0004
#define CDIS_CHECKED 0x0008
#define CDIS_FOCUS 0x0010
#define CDIS_DEFAULT 0x0020
#define CDIS_HOT 0x0040
#define CDIS_MARKED 0x0080
#define CDIS_INDETERMINATE 0x0100
#define CDIS_SHOWKEYBOARDCUES 0x0200
#define CDIS_NEARHOT 0x0400
#define CDIS_OTHERSIDEHOT 0x0800
#define CDIS_DROPHILITED 0x1000

typedef struct tagNMCUSTOMDRAWINFO {
  NMHDR hdr;
  DWORD dwDrawStage;
  // The control lends its device context for the length of the notification. The owner may draw
  // into it or select a font (answering CDRF_NEWFONT), but does not release or delete it.
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;

typedef struct tagNMTTCUSTOMDRAW {
  // Begins with a whole NMCUSTOMDRAW, which begins with an NMHDR, so one pointer can be read as
  // any of the three and generic custom draw code also works on tooltips.
  NMCUSTOMDRAW nmcd;
  UINT uDrawFlags;
} NMTTCUSTOMDRAW, *LPNMTTCUSTOMDRAW;

// ---- Window subclassing ----
typedef LRESULT(CALLBACK* SUBCLASSPROC)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR idSubclass,
                                        DWORD_PTR refData);
// A subclass is known by its procedure and id; setting it again changes its
// reference data. The last one set is called first; DefSubclassProc passes
// the message to the next one down, and finally to the window's procedure.
BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR idSubclass, DWORD_PTR refData);
BOOL GetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR idSubclass, DWORD_PTR* refData);
// Takes the same procedure and id that were given to SetWindowSubclass. One procedure set under
// ids 1 and 2 is two subclasses, and each is removed separately.
BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR idSubclass);
// Meant to be called from inside a SUBCLASSPROC. A procedure that returns without calling it ends
// the message there, so those below it, the window's own included, do not see it.
LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Image lists ----
struct _IMAGELIST;
typedef struct _IMAGELIST* HIMAGELIST;

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
// Doubles as the mask of the colour depth field, whose values are the bits per pixel. They overlap
// as bits (ILC_COLOR24, 0x18, is ILC_COLOR8 | ILC_COLOR16), so compare flags & ILC_COLORDDB with a
// depth: ILC_COLOR32 | ILC_MASK is 0x21 and leaves 0x20.
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020
#define ILC_PALETTE 0x00000800
#define ILC_MIRROR 0x00002000
#define ILC_PERITEMMIRROR 0x00008000
#define ILC_ORIGINALSIZE 0x00010000
#define ILC_HIGHQUALITYSCALE 0x00020000

#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_MASK 0x00000010
#define ILD_IMAGE 0x00000020
#define ILD_ROP 0x00000040
#define ILD_BLEND25 0x00000002
#define ILD_BLEND50 0x00000004
#define ILD_OVERLAYMASK 0x00000F00
// Places an overlay number in the four bits of ILD_OVERLAYMASK, so 3 becomes 0x300. Numbers above
// 15 spill into the next flags: 16 gives 0x1000, which is ILD_PRESERVEALPHA.
#define INDEXTOOVERLAYMASK(i) ((i) << 8)
#define ILD_PRESERVEALPHA 0x00001000
#define ILD_SCALE 0x00002000
#define ILD_DPISCALE 0x00004000
#define ILD_ASYNC 0x00008000
#define ILD_SELECTED ILD_BLEND50
#define ILD_FOCUS ILD_BLEND25
#define ILD_BLEND ILD_BLEND50

typedef struct _IMAGEINFO {
  HBITMAP hbmImage;
  HBITMAP hbmMask;
  int Unused1;
  int Unused2;
  RECT rcImage;
} IMAGEINFO, *LPIMAGEINFO;

// Images are kept as 32-bit pixels with straight alpha; lists made without
// ILC_COLOR32 keep every pixel opaque, and ILC_MASK lists keep a mask.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT newCount);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
// An index of -1 appends a new image instead of replacing one.
#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon(list, -1, icon)
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
BOOL ImageList_Remove(HIMAGELIST list, int index);
// Here -1 means every image. The result of a failed search must not be handed to ImageList_Remove
// unchecked, or it empties the list.
#define ImageList_RemoveAll(list) ImageList_Remove(list, -1)
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF foreground, UINT style);
// The icon is a new one that belongs to the caller, who frees it with DestroyIcon.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy);
BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info);
HIMAGELIST ImageList_Duplicate(HIMAGELIST list);
HIMAGELIST ImageList_LoadImageW(HINSTANCE instance, LPCWSTR name, int cx, int grow, COLORREF maskColor, UINT type,
                                UINT flags);
#define ImageList_LoadImage ImageList_LoadImageW
#define ImageList_LoadBitmap(instance, name, cx, grow, mask) \
  ImageList_LoadImageW(instance, name, cx, grow, mask, IMAGE_BITMAP, 0)

// ---- Progress bar ----
#define PROGRESS_CLASSW L"msctls_progress32"
#define PROGRESS_CLASS PROGRESS_CLASSW
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBS_MARQUEE 0x08
#define PBS_SMOOTHREVERSE 0x10
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
// Takes the low end in wParam and the high end in lParam at full width. PBM_SETRANGE packs both
// into the 16-bit halves of lParam, so limits above 65535 need this one.
#define PBM_SETRANGE32 (WM_USER + 6)
// A nonzero wParam asks for the low end and zero for the high end; a PBRANGE in lParam, if given,
// receives both.
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
// The setter is the shared CCM message, 0x2001, while its getter is PBM_GETBKCOLOR in the WM_USER
// block.
#define PBM_SETBKCOLOR CCM_SETBKCOLOR
#define PBM_SETMARQUEE (WM_USER + 10)
#define PBM_GETSTEP (WM_USER + 13)
#define PBM_GETBKCOLOR (WM_USER + 14)
#define PBM_GETBARCOLOR (WM_USER + 15)
#define PBM_SETSTATE (WM_USER + 16)
#define PBM_GETSTATE (WM_USER + 17)
#define PBST_NORMAL 0x0001
#define PBST_ERROR 0x0002
#define PBST_PAUSED 0x0003
typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

// ---- Trackbar ----
#define TRACKBAR_CLASSW L"msctls_trackbar32"
#define TRACKBAR_CLASS TRACKBAR_CLASSW
#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
#define TBS_HORZ 0x0000
#define TBS_TOP 0x0004
// Zero-valued styles such as this name the default and cannot be tested with &; look for the
// absence of the opposite bit. TBS_TOP and TBS_LEFT are one bit, and TBS_VERT decides which of the
// two it means.
#define TBS_BOTTOM 0x0000
#define TBS_LEFT 0x0004
#define TBS_RIGHT 0x0000
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
#define TBS_ENABLESELRANGE 0x0020
#define TBS_FIXEDLENGTH 0x0040
#define TBS_NOTHUMB 0x0080
#define TBS_TOOLTIPS 0x0100
#define TBS_REVERSED 0x0200
#define TBS_DOWNISLEFT 0x0400
#define TBS_NOTIFYBEFOREMOVE 0x0800
#define TBS_TRANSPARENTBKGND 0x1000
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_GETTIC (WM_USER + 3)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_SETSEL (WM_USER + 10)
#define TBM_SETSELSTART (WM_USER + 11)
#define TBM_SETSELEND (WM_USER + 12)
#define TBM_GETPTICS (WM_USER + 14)
#define TBM_GETTICPOS (WM_USER + 15)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_GETSELSTART (WM_USER + 17)
#define TBM_GETSELEND (WM_USER + 18)
#define TBM_CLEARSEL (WM_USER + 19)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)
#define TBM_SETTHUMBLENGTH (WM_USER + 27)
#define TBM_GETTHUMBLENGTH (WM_USER + 28)
#define TBM_SETTOOLTIPS (WM_USER + 29)
#define TBM_GETTOOLTIPS (WM_USER + 30)
#define TBM_SETTIPSIDE (WM_USER + 31)
#define TBM_SETBUDDY (WM_USER + 32)
#define TBM_GETBUDDY (WM_USER + 33)
#define TBM_SETPOSNOTIFY (WM_USER + 34)
// Sent in the low word of wParam with WM_HSCROLL or WM_VSCROLL, and equal to the SB_ codes of a
// scroll bar. The high word carries the position only with TB_THUMBPOSITION and TB_THUMBTRACK; for
// the others the parent asks with TBM_GETPOS.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8
// Custom draw item specifications of a trackbar.
#define TBCD_TICS 0x0001
#define TBCD_THUMB 0x0002
#define TBCD_CHANNEL 0x0003
// Comes before the move and only with TBS_NOTIFYBEFOREMOVE; a nonzero answer keeps the thumb where
// it is.
#define TRBN_THUMBPOSCHANGING (TRBN_FIRST - 1)
typedef struct tagTRBTHUMBPOSCHANGING {
  NMHDR hdr;
  DWORD dwPos;
  int nReason;
} NMTRBTHUMBPOSCHANGING;

// ---- Up-down ----
#define UPDOWN_CLASSW L"msctls_updown32"
#define UPDOWN_CLASS UPDOWN_CLASSW
#define UD_MAXVAL 0x7fff
// The 16-bit messages pack positions and limits into half words, hence the bounds of -32767 and
// 32767. Wider ranges go through UDM_SETRANGE32 and UDM_SETPOS32.
#define UD_MINVAL (-UD_MAXVAL)
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDS_HOTTRACK 0x0100
#define UDM_SETRANGE (WM_USER + 101)
// Answers the maximum in the low word and the minimum in the high word, so a range from 100 down
// to 0 comes back as MAKELONG(0, 100).
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
// The position is in the low word and a nonzero high word reports an error, so the result must be
// split before use. UDM_GETPOS32 reports the error through a BOOL pointer in lParam instead.
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UDN_DELTAPOS (UDN_FIRST - 1)
typedef struct _UDACCEL {
  UINT nSec;
  UINT nInc;
} UDACCEL, *LPUDACCEL;
typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;
  // The change about to be applied to iPos. UDN_DELTAPOS arrives before the step, and a nonzero
  // answer refuses it.
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN;
