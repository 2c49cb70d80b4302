// comctl32's property sheets: a dialog of pages chosen by tabs, with OK,
// Cancel, Apply and Help, modal or modeless. Names, values and structure
// layouts are Windows' own; text is wide only. commctrl.h includes this.
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

// Lays down the binary contract between a property sheet and the code that opens one. A caller
// fills a PROPSHEETPAGEW for a page, gathers pages in a PROPSHEETHEADERW as structures or as
// handles, and passes the header to PropertySheetW. While the sheet is up, control runs both ways:
// the sheet notifies its pages with PSN_ codes, and pages or owners drive the sheet with PSM_
// messages, usually through the PropSheet_ helpers. Flags decide which member of a union is read,
// so flags and members must be set together. HPROPSHEETPAGE points to a type left incomplete here,
// so users of this header can't look inside it.
struct _PSP;
typedef struct _PSP* HPROPSHEETPAGE;
struct _PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT msg, struct _PROPSHEETPAGEW* page);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT msg, LPARAM lParam);

// Page flags.
#define PSP_DEFAULT 0x00000000
// These bits belong in a page's dwFlags and don't mix with the PSH_ bits of the sheet, even where
// the names match: PSP_HASHELP is 0x20 but PSH_HASHELP is 0x200, and 0x8 means PSP_USETITLE here
// but PSH_PROPSHEETPAGE there.
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400
#define PSP_HIDEHEADER 0x00000800
#define PSP_USEHEADERTITLE 0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000
#define PSP_USEFUSIONCONTEXT 0x00004000

// What a page's callback is told.
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
// By Windows' contract, answering 0 to this one stops the page from being created.
#define PSPCB_CREATE 2

// Member order and types are the layout itself. New members may go only at the end, because the
// size macros below take their values from the offsets.
typedef struct _PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  // PSP_DLGINDIRECT selects pResource, a template already in memory; without it pszTemplate names
  // a resource in hInstance.
  union {
    LPCWSTR pszTemplate;
    LPCDLGTEMPLATE pResource;
  };
  // PSP_USEHICON selects hIcon and PSP_USEICONID selects pszIcon. Both share the same storage, so
  // setting the two flags together makes no sense.
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
  HANDLE hActCtx;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;
typedef PROPSHEETPAGEW PROPSHEETPAGE;
typedef LPPROPSHEETPAGEW LPPROPSHEETPAGE;
typedef LPCPROPSHEETPAGEW LPCPROPSHEETPAGE;
// A version's size is the offset of the first member that version lacks. With 8-byte pointers the
// four sizes come to 72, 88, 96 and 104, and dwSize tells the reader how far the structure goes.
#define PROPSHEETPAGEW_V1_SIZE offsetof(PROPSHEETPAGEW, pszHeaderTitle)
#define PROPSHEETPAGEW_V2_SIZE offsetof(PROPSHEETPAGEW, hActCtx)
#define PROPSHEETPAGEW_V3_SIZE offsetof(PROPSHEETPAGEW, hbmHeader)
#define PROPSHEETPAGEW_V4_SIZE sizeof(PROPSHEETPAGEW)
#define PROPSHEETPAGE_V1_SIZE PROPSHEETPAGEW_V1_SIZE

// Sheet flags.
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
// Decides how the header's page list is read: with it ppsp is an array of structures, without it
// phpage is an array of handles.
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARDHASFINISH 0x00000010
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
#define PSH_WIZARDCONTEXTHELP 0x00001000
#define PSH_AEROWIZARD 0x00004000
#define PSH_WATERMARK 0x00008000
#define PSH_USEHBMWATERMARK 0x00010000
#define PSH_USEHPLWATERMARK 0x00020000
#define PSH_STRETCHWATERMARK 0x00040000
#define PSH_HEADER 0x00080000
#define PSH_USEHBMHEADER 0x00100000
#define PSH_USEPAGELANG 0x00200000
#define PSH_WIZARD_LITE 0x00400000
#define PSH_WIZARD97 0x01000000
#define PSH_NOCONTEXTHELP 0x02000000
#define PSH_RESIZABLE 0x04000000
#define PSH_HEADERBITMAP 0x08000000
#define PSH_NOMARGIN 0x10000000

// What the sheet's callback is told.
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2
#define PSCB_BUTTONPRESSED 3

typedef struct _PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  // PSH_USEPSTARTPAGE selects pStartPage, a page's title; otherwise nStartPage is a zero-based
  // index.
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;
  };
  union {
    LPCPROPSHEETPAGEW ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;
    LPCWSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;
typedef PROPSHEETHEADERW PROPSHEETHEADER;
typedef LPPROPSHEETHEADERW LPPROPSHEETHEADER;
typedef LPCPROPSHEETHEADERW LPCPROPSHEETHEADER;
// The older header ends before the watermark and header bitmaps: 72 bytes against 96 with 8-byte
// pointers.
#define PROPSHEETHEADERW_V1_SIZE offsetof(PROPSHEETHEADERW, hbmWatermark)
#define PROPSHEETHEADERW_V2_SIZE sizeof(PROPSHEETHEADERW)

// Notifications to the pages (WM_NOTIFY with a PSHNOTIFY, from the sheet).
#define PSN_FIRST (0U - 200U)
#define PSN_LAST (0U - 299U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSN_GETOBJECT (PSN_FIRST - 10)
#define PSN_TRANSLATEACCELERATOR (PSN_FIRST - 12)
#define PSN_QUERYINITIALFOCUS (PSN_FIRST - 13)

// PSN_APPLY answers.
#define PSNRET_NOERROR 0
// A dialog procedure can't simply return these: a page stores its answer with DWLP_MSGRESULT and
// returns TRUE.
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2
#define PSNRET_MESSAGEHANDLED 3

// hdr has to stay first, so that the lParam of WM_NOTIFY can be read as an NMHDR and, once the
// code is known, as a PSHNOTIFY.
typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;

// Messages to the sheet.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_INSERTPAGE (WM_USER + 119)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_SETFINISHTEXTW (WM_USER + 121)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_PAGETOINDEX (WM_USER + 131)
#define PSM_INDEXTOPAGE (WM_USER + 132)
#define PSM_IDTOINDEX (WM_USER + 133)
#define PSM_INDEXTOID (WM_USER + 134)
#define PSM_GETRESULT (WM_USER + 135)
#define PSM_RECALCPAGESIZES (WM_USER + 136)
#define PSM_SETTITLE PSM_SETTITLEW
#define PSM_SETFINISHTEXT PSM_SETFINISHTEXTW

// PSM_PRESSBUTTON's buttons.
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6
// This is the last valid button, not a count, so a range check has to include it.
#define PSBTN_MAX 6

// PSM_SETWIZBUTTONS's buttons (wizards are not built: the answer is ignored).
#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008

// The sheet's own controls.
#define ID_APPLY_NOW 0x3021
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025

// What a modal sheet answers beyond 1 when a page asked for it.
#define ID_PSRESTARTWINDOWS 0x2
// Works out at 3 and contains the restart bit, so testing that bit alone also matches a reboot.
// Compare the whole value to tell them apart.
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)

HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page);
// Meant for a page that never reached a sheet; by Windows' contract a sheet destroys the pages it
// was given.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// The result is pointer-sized because a modeless sheet answers with its window handle, where a
// modal one answers with a small number.
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header);

// Helpers of the messages, as the header's macros give them.
#define PropSheet_SetCurSel(d, hpage, index) SendMessageW(d, PSM_SETCURSEL, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_RemovePage(d, index, hpage) SendMessageW(d, PSM_REMOVEPAGE, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_AddPage(d, hpage) SendMessageW(d, PSM_ADDPAGE, 0, (LPARAM)(hpage))
#define PropSheet_Changed(d, page) SendMessageW(d, PSM_CHANGED, (WPARAM)(page), 0)
#define PropSheet_UnChanged(d, page) SendMessageW(d, PSM_UNCHANGED, (WPARAM)(page), 0)
// Posted, as PropSheet_PressButton is, so it returns before the sheet has acted and its result
// tells only whether the message was queued. The other helpers send and wait for the sheet's
// answer.
#define PropSheet_CancelToClose(d) PostMessageW(d, PSM_CANCELTOCLOSE, 0, 0)
#define PropSheet_QuerySiblings(d, w, l) SendMessageW(d, PSM_QUERYSIBLINGS, (WPARAM)(w), (LPARAM)(l))
#define PropSheet_Apply(d) SendMessageW(d, PSM_APPLY, 0, 0)
#define PropSheet_PressButton(d, button) PostMessageW(d, PSM_PRESSBUTTON, (WPARAM)(button), 0)
#define PropSheet_SetCurSelByID(d, id) SendMessageW(d, PSM_SETCURSELID, 0, (LPARAM)(id))
#define PropSheet_SetTitle(d, style, text) SendMessageW(d, PSM_SETTITLEW, (WPARAM)(style), (LPARAM)(text))
#define PropSheet_GetTabControl(d) ((HWND)SendMessageW(d, PSM_GETTABCONTROL, 0, 0))
#define PropSheet_IsDialogMessage(d, msg) ((BOOL)SendMessageW(d, PSM_ISDIALOGMESSAGE, 0, (LPARAM)(msg)))
#define PropSheet_GetCurrentPageHwnd(d) ((HWND)SendMessageW(d, PSM_GETCURRENTPAGEHWND, 0, 0))
#define PropSheet_InsertPage(d, index, hpage) SendMessageW(d, PSM_INSERTPAGE, (WPARAM)(index), (LPARAM)(hpage))
#define PropSheet_HwndToIndex(d, page) ((int)SendMessageW(d, PSM_HWNDTOINDEX, (WPARAM)(page), 0))
#define PropSheet_IndexToHwnd(d, index) ((HWND)SendMessageW(d, PSM_INDEXTOHWND, (WPARAM)(index), 0))
#define PropSheet_PageToIndex(d, hpage) ((int)SendMessageW(d, PSM_PAGETOINDEX, 0, (LPARAM)(hpage)))
#define PropSheet_IndexToPage(d, index) ((HPROPSHEETPAGE)SendMessageW(d, PSM_INDEXTOPAGE, (WPARAM)(index), 0))
#define PropSheet_IdToIndex(d, id) ((int)SendMessageW(d, PSM_IDTOINDEX, 0, (LPARAM)(id)))
#define PropSheet_IndexToId(d, index) SendMessageW(d, PSM_INDEXTOID, (WPARAM)(index), 0)
#define PropSheet_GetResult(d) SendMessageW(d, PSM_GETRESULT, 0, 0)
#define PropSheet_RecalcPageSizes(d) SendMessageW(d, PSM_RECALCPAGESIZES, 0, 0)
#define PropSheet_RestartWindows(d) SendMessageW(d, PSM_RESTARTWINDOWS, 0, 0)
#define PropSheet_RebootSystem(d) SendMessageW(d, PSM_REBOOTSYSTEM, 0, 0)

#ifdef UNICODE
// The structure names lose their W unconditionally above, but these function names do so only in a
// UNICODE build.
#define CreatePropertySheetPage CreatePropertySheetPageW
#define PropertySheet PropertySheetW
#define LPFNPSPCALLBACK LPFNPSPCALLBACKW
#endif
