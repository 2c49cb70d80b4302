// user32's dialog manager, message boxes, window scroll bars and the
// structures of the standard controls. Implemented by qmv_platform_dialogs
// (dialogs, message boxes) and qmv_platform_user_controls (controls, scroll
// bars); a program that calls them links those libraries.
#pragma once

// The INT_PTR answer is a handled flag for the dialog manager rather than the message's result:
// zero lets default processing go on. That is why a dialog procedure must not call DefDlgProcW
// itself, which would call straight back into it.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// A window class registered for use by dialogs has to reserve at least this many extra bytes in
// cbWndExtra, because the dialog manager keeps its own per-window data there.
#define DLGWINDOWEXTRA 30
#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1

// Templates: WORD-aligned as Windows lays them out, text in UTF-16.
#pragma pack(push, 2)
typedef struct {
  // The fields end at byte 18: two DWORDs take 8 and five 16-bit members take 10. The menu, class
  // and title follow directly as variable-length data, so sizeof must not be rounded up.
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  // Position and size are in dialog units, which depend on the dialog's font. MapDialogRect turns
  // such units into pixels for a given dialog.
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW, *LPDLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;
typedef struct {
  // Items in a template start on DWORD boundaries, which the 2-byte packing does not provide. Code
  // that walks from one item to the next has to round its own offset up.
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE, *PDLGITEMTEMPLATE, *LPDLGITEMTEMPLATE;
#pragma pack(pop)
// With default alignment both structures would grow from 18 to 20 bytes, and a reader stepping by
// sizeof would miss the first two bytes of the data that follows.
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param);
#define CreateDialogW(i, t, p, f) CreateDialogParamW(i, t, p, f, 0)
#define CreateDialogIndirectW(i, t, p, f) CreateDialogIndirectParamW(i, t, p, f, 0)
#define DialogBoxW(i, t, p, f) DialogBoxParamW(i, t, p, f, 0)
#define DialogBoxIndirectW(i, t, p, f) DialogBoxIndirectParamW(i, t, p, f, 0)
// Ends a modal dialog: the result becomes the return value of the DialogBox call that is still
// waiting. A modeless dialog from CreateDialog is closed with DestroyWindow instead.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// A nonzero return means the message has been dealt with, so the message loop must not translate
// or dispatch it again.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
LONG GetDialogBaseUnits();
BOOL MapDialogRect(HWND dialog, LPRECT rect);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// Zero is both a valid number and the failure value; the translated flag tells them apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Message boxes.
#ifndef ERROR_INVALID_MSGBOX_STYLE
#define ERROR_INVALID_MSGBOX_STYLE 1584L
#endif
// Naming the structure by its tag lets this header compile before HELPINFO is defined.
typedef void(CALLBACK* MSGBOXCALLBACK)(struct tagHELPINFO* info);
typedef struct tagMSGBOXPARAMSW {
  UINT cbSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpszText;
  LPCWSTR lpszCaption;
  DWORD dwStyle;
  LPCWSTR lpszIcon;
  DWORD_PTR dwContextHelpId;
  MSGBOXCALLBACK lpfnMsgBoxCallback;
  DWORD dwLanguageId;
} MSGBOXPARAMSW, *PMSGBOXPARAMSW, *LPMSGBOXPARAMSW;
typedef const MSGBOXPARAMSW* LPCMSGBOXPARAMSW;
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD languageId);
int MessageBoxIndirectW(LPCMSGBOXPARAMSW params);
BOOL MessageBeep(UINT type);

// The owner-draw structures are with the menus' (winuser_ui.h).

// Scroll bars: window scroll bars and the scroll bar control.
typedef struct tagSCROLLINFO {
  // The caller sets cbSize and fMask before a call, and fMask says which of the other fields take
  // part.
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  // The page shortens the reachable range: the last position is nMax - nPage + 1, so 0 to 99 with
  // a page of 10 stops at 90.
  UINT nPage;
  int nPos;
  int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;
typedef struct tagSCROLLBARINFO {
  DWORD cbSize;
  RECT rcScrollBar;
  int dxyLineButton;
  int xyThumbTop;
  int xyThumbBottom;
  int reserved;
  // Element 0 describes the bar as a whole and the rest its parts, hence one more than the child
  // count.
  DWORD rgstate[CCHILDREN_SCROLLBAR + 1];
} SCROLLBARINFO, *PSCROLLBARINFO, *LPSCROLLBARINFO;
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);
BOOL GetScrollBarInfo(HWND hwnd, LONG object, PSCROLLBARINFO info);

// Combo boxes.
typedef struct tagCOMBOBOXINFO {
  DWORD cbSize;
  RECT rcItem;
  RECT rcButton;
  DWORD stateButton;
  HWND hwndCombo;
  HWND hwndItem;
  HWND hwndList;
} COMBOBOXINFO, *PCOMBOBOXINFO, *LPCOMBOBOXINFO;
BOOL GetComboBoxInfo(HWND combo, PCOMBOBOXINFO info);

// Drawing of the standard controls' parts.
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
// The low values have a meaning only together with the DFC type: 0x0001 is a radio image for a
// button but a down arrow for a scroll bar. The flags from 0x0100 upwards are combined with them
// by OR.
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIOIMAGE 0x0001
#define DFCS_BUTTONRADIOMASK 0x0002
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_SCROLLUP 0x0000
#define DFCS_SCROLLDOWN 0x0001
#define DFCS_SCROLLLEFT 0x0002
#define DFCS_SCROLLRIGHT 0x0003
#define DFCS_SCROLLCOMBOBOX 0x0005
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000
BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state);

#ifdef UNICODE
#define CreateDialogParam CreateDialogParamW
#define CreateDialogIndirectParam CreateDialogIndirectParamW
#define DialogBoxParam DialogBoxParamW
#define DialogBoxIndirectParam DialogBoxIndirectParamW
#define CreateDialog CreateDialogW
#define CreateDialogIndirect CreateDialogIndirectW
#define DialogBox DialogBoxW
#define DialogBoxIndirect DialogBoxIndirectW
#define DefDlgProc DefDlgProcW
#define IsDialogMessage IsDialogMessageW
#define GetDlgItemText GetDlgItemTextW
#define SetDlgItemText SetDlgItemTextW
#define SendDlgItemMessage SendDlgItemMessageW
#define MessageBox MessageBoxW
#define MessageBoxEx MessageBoxExW
#define MessageBoxIndirect MessageBoxIndirectW
#define MSGBOXPARAMS MSGBOXPARAMSW
#endif
