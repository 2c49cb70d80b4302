// user32: window classes and windows, message queues and messages, timers,
// input, focus and activation, hooks, monitors and metrics, the clipboard.
// Declared from the documented interface; constants, structure layouts and
// error codes are Windows' own.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/gdi/userdraw.h"
#include "platform/user/winuser_controls.h"
#include "platform/user/winuser_defs.h"

// The result goes back to the sender of the message, and its meaning depends on the message. A
// procedure passes what it does not handle to DefWindowProcW.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef VOID(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Returning FALSE stops the enumeration early, so a callback that wants to see the remaining
// windows has to return TRUE.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
// The name may be an atom in pointer form instead of a string; test it with IS_INTRESOURCE before
// reading characters from it.
typedef BOOL(CALLBACK* PROPENUMPROCEXW)(HWND, LPWSTR, HANDLE, ULONG_PTR);
typedef VOID(CALLBACK* SENDASYNCPROC)(HWND, UINT, ULONG_PTR, LRESULT);
// A negative code means the hook should pass the call straight to CallNextHookEx and return its
// result. For other codes the meaning of wParam and lParam depends on the hook type.
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);

using PDWORD_PTR = DWORD_PTR*;
QMV_DECLARE_HANDLE(HHOOK);
QMV_DECLARE_HANDLE(HDESK);
QMV_DECLARE_HANDLE(HKL);
QMV_DECLARE_HANDLE(HWINSTA);
QMV_DECLARE_HANDLE(HRAWINPUT);
QMV_DECLARE_HANDLE(DPI_AWARENESS_CONTEXT);
// These three are plain aliases of HANDLE, so the compiler does not tell them apart and a mix-up
// between them goes unreported.
typedef HANDLE HGLOBAL;
typedef HANDLE HDWP;
typedef HANDLE HPOWERNOTIFY;

// The caller sets cbSize to the structure's size before use. With 8-byte pointers this layout
// takes 80 bytes and WNDCLASSW 72: style sits at offset 4 here and 0 there, so a pointer to one
// cannot be cast to the other.
typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  // Extra zeroed bytes kept with the class, reached by non-negative indexes of the class long
  // calls. cbWndExtra does the same for each window, through the window long calls.
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // Either a real brush or a system colour index plus one cast to a brush; the added one keeps
  // colour 0 distinct from a null brush.
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

// A message posted to a thread has a null hwnd, so DispatchMessageW has no window procedure to
// give it to and the loop must handle it itself.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Milliseconds in 32 bits, which wrap after about 49.7 days. Compare two times by unsigned
  // subtraction, not by which is larger.
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

// The members run in exactly the reverse order of CreateWindowExW's parameters: param comes first,
// height before width, y before x, and exStyle last. Positional initialisation in the usual order
// would swap the sizes and coordinates without a type error.
typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// Travels with WM_GETMINMAXINFO, already filled with defaults, and the window overwrites what it
// wants to change. The size members use x as a width and y as a height.
typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// During WM_WINDOWPOSCHANGING the receiver may edit this to alter the move. The flags decide which
// members count: with SWP_NOMOVE, for instance, x and y are to be ignored.
typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagNCCALCSIZE_PARAMS {
  // For WM_NCCALCSIZE with a true wParam, the first rectangle enters as the proposed window
  // rectangle and leaves as the client rectangle. With a false wParam, lParam points to a single
  // RECT, not to this structure.
  RECT rgrc[3];
  PWINDOWPOS lppos;
} NCCALCSIZE_PARAMS, *LPNCCALCSIZE_PARAMS;

typedef struct tagWINDOWPLACEMENT {
  // Set to the structure's size by the caller, 44 bytes in this layout, before it is passed in.
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;

// The old and new style bits of a SetWindowLongPtrW change. In WM_STYLECHANGING an edit to
// styleNew changes what is applied; in WM_STYLECHANGED the change has already been made.
typedef struct tagSTYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  // A count of bytes, not characters. The receiver may read lpData during the WM_COPYDATA call and
  // has to copy what it wants to keep.
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

// The members are a window procedure's arguments in reverse order, so fill or read them by name.
// CWPRETSTRUCT puts the procedure's result in front, for a hook that runs after the message was
// handled.
typedef struct tagCWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPSTRUCT, *PCWPSTRUCT, *LPCWPSTRUCT;

typedef struct tagCWPRETSTRUCT {
  LRESULT lResult;
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPRETSTRUCT, *PCWPRETSTRUCT, *LPCWPRETSTRUCT;

typedef struct tagMOUSEHOOKSTRUCT {
  POINT pt;
  HWND hwnd;
  UINT wHitTestCode;
  ULONG_PTR dwExtraInfo;
} MOUSEHOOKSTRUCT, *LPMOUSEHOOKSTRUCT, *PMOUSEHOOKSTRUCT;

typedef struct tagMOUSEHOOKSTRUCTEX {
  // The plain structure is the first member, so a pointer to this one also points to a
  // MOUSEHOOKSTRUCT. Its fields are reached through base, not directly.
  MOUSEHOOKSTRUCT base;
  DWORD mouseData;
} MOUSEHOOKSTRUCTEX, *LPMOUSEHOOKSTRUCTEX, *PMOUSEHOOKSTRUCTEX;

typedef struct tagKBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KBDLLHOOKSTRUCT, *LPKBDLLHOOKSTRUCT, *PKBDLLHOOKSTRUCT;

typedef struct tagMSLLHOOKSTRUCT {
  POINT pt;
  // For a wheel message the high word is the signed distance; for an X button message it tells
  // which button.
  DWORD mouseData;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MSLLHOOKSTRUCT, *LPMSLLHOOKSTRUCT, *PMSLLHOOKSTRUCT;

typedef struct tagCBT_CREATEWNDW {
  // Points at the creation parameters themselves, so a CBT hook can change the position or size
  // before the window gets them. It may replace hwndInsertAfter too.
  LPCREATESTRUCTW lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;

typedef struct tagCBTACTIVATESTRUCT {
  BOOL fMouse;
  HWND hWndActive;
} CBTACTIVATESTRUCT, *LPCBTACTIVATESTRUCT;

// The header of every WM_NOTIFY a control sends its parent.
typedef struct tagNMHDR {
  // Larger notification structures begin with these members, so a handler reads the header first
  // and casts lParam to the full type once the sender and code identify it.
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

typedef struct tagHELPINFO {
  UINT cbSize;
  // Decides how to read the next members: for a window, hItemHandle is a window handle, and for a
  // menu item it is a menu handle.
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;

// A request for one leave or hover message. Once that message has been delivered the tracking
// ends, so a window that wants another asks again.
typedef struct tagTRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;

typedef struct tagMOUSEINPUT {
  // A relative step by default. With MOUSEEVENTF_ABSOLUTE the pair is a position scaled to 0 to
  // 65535 across the screen, whatever its pixel size.
  LONG dx;
  LONG dy;
  DWORD mouseData;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MOUSEINPUT, *PMOUSEINPUT, *LPMOUSEINPUT;

typedef struct tagKEYBDINPUT {
  WORD wVk;
  // With KEYEVENTF_UNICODE this holds a UTF-16 unit and wVk is 0, so a character outside the basic
  // plane takes two units, each with its own press and release.
  WORD wScan;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KEYBDINPUT, *PKEYBDINPUT, *LPKEYBDINPUT;

typedef struct tagHARDWAREINPUT {
  DWORD uMsg;
  WORD wParamL;
  WORD wParamH;
} HARDWAREINPUT, *PHARDWAREINPUT, *LPHARDWAREINPUT;

typedef struct tagINPUT {
  DWORD type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
    HARDWAREINPUT hi;
  };
} INPUT, *PINPUT, *LPINPUT;
// Pins the 64-bit layout: 4 bytes of type, 4 of padding and the 32-byte MOUSEINPUT, the largest
// member. A DWORD or LONG of the wrong width would stop the build here.
static_assert(sizeof(INPUT) == 40);

typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

#define CCHDEVICENAME 32
#define CCHFORMNAME 32
// Derives from the plain structure, so its address can be passed where LPMONITORINFO is expected.
// The callee tells them apart by cbSize: 40 bytes for the plain one, 104 with the 32 two-byte
// characters of the device name.
typedef struct tagMONITORINFOEXW : public tagMONITORINFO {
  WCHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXW, *LPMONITORINFOEXW;

typedef struct _DISPLAY_DEVICEW {
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
} DISPLAY_DEVICEW, *PDISPLAY_DEVICEW, *LPDISPLAY_DEVICEW;

typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  // The caller sets this to the size of the public part. Driver data, when there is any, follows
  // it and is counted in dmDriverExtra.
  WORD dmSize;
  WORD dmDriverExtra;
  // A bit mask of the members that hold meaningful values. Setting dmPelsWidth alone, without its
  // DM_PELSWIDTH bit, does not ask for a width.
  DWORD dmFields;
  // Printer and display settings share these 16 bytes: eight shorts on one side, a point and two
  // DWORDs on the other. Writing one view overwrites the other.
  union {
    struct {
      short dmOrientation;
      short dmPaperSize;
      short dmPaperLength;
      short dmPaperWidth;
      short dmScale;
      short dmCopies;
      short dmDefaultSource;
      short dmPrintQuality;
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;

// BeginPaint fills this and EndPaint takes it back, so keep it unchanged between the two. A true
// fErase means the background still has to be drawn by the painter.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagRAWINPUTDEVICE {
  // Page and usage together name a kind of device in HID terms: 1 and 2 for a mouse, 1 and 6 for a
  // keyboard.
  USHORT usUsagePage;
  USHORT usUsage;
  DWORD dwFlags;
  HWND hwndTarget;
} RAWINPUTDEVICE, *PRAWINPUTDEVICE, *LPRAWINPUTDEVICE;
typedef const RAWINPUTDEVICE* PCRAWINPUTDEVICE;

#define RIM_TYPEMOUSE 0
#define RIM_TYPEKEYBOARD 1
#define RIM_TYPEHID 2
#define RIM_INPUT 0
#define RIM_INPUTSINK 1
// Keeps the low byte: RIM_INPUT when the input came while the program was in the foreground,
// RIM_INPUTSINK when it did not.
#define GET_RAWINPUT_CODE_WPARAM(wParam) ((wParam)&0xff)
#define RID_INPUT 0x10000003
#define RID_HEADER 0x10000005
#define RIDI_DEVICENAME 0x20000007
#define RIDI_DEVICEINFO 0x2000000b
#define RIDEV_REMOVE 0x00000001
#define RIDEV_INPUTSINK 0x00000100
#define RIDEV_DEVNOTIFY 0x00002000
// Zero, so it cannot be tested with a mask: a press is the absence of RI_KEY_BREAK. Releasing a
// key with an E0 prefix gives 1 | 2 = 3. MOUSE_MOVE_RELATIVE is zero in the same way.
#define RI_KEY_MAKE 0
#define RI_KEY_BREAK 1
#define RI_KEY_E0 2
#define RI_KEY_E1 4
#define MOUSE_MOVE_RELATIVE 0x00
#define MOUSE_MOVE_ABSOLUTE 0x01
#define MOUSE_VIRTUAL_DESKTOP 0x02
#define RI_MOUSE_LEFT_BUTTON_DOWN 0x0001
#define RI_MOUSE_LEFT_BUTTON_UP 0x0002
#define RI_MOUSE_RIGHT_BUTTON_DOWN 0x0004
#define RI_MOUSE_RIGHT_BUTTON_UP 0x0008
#define RI_MOUSE_MIDDLE_BUTTON_DOWN 0x0010
#define RI_MOUSE_MIDDLE_BUTTON_UP 0x0020
#define RI_MOUSE_BUTTON_4_DOWN 0x0040
#define RI_MOUSE_BUTTON_4_UP 0x0080
#define RI_MOUSE_BUTTON_5_DOWN 0x0100
#define RI_MOUSE_BUTTON_5_UP 0x0200
#define RI_MOUSE_WHEEL 0x0400
#define RI_MOUSE_HWHEEL 0x0800
#define WHEELMOUSE_HID_HARDWARE 0x0100
#define HORIZONTAL_WHEEL_PRESENT 0x8000

typedef struct tagRAWINPUTDEVICELIST {
  HANDLE hDevice;
  DWORD dwType;
} RAWINPUTDEVICELIST, *PRAWINPUTDEVICELIST;

typedef struct tagRAWINPUTHEADER {
  DWORD dwType;
  DWORD dwSize;
  HANDLE hDevice;
  WPARAM wParam;
} RAWINPUTHEADER, *PRAWINPUTHEADER, *LPRAWINPUTHEADER;

typedef struct tagRAWMOUSE {
  USHORT usFlags;
  union {
    ULONG ulButtons;
    struct {
      USHORT usButtonFlags;
      // With RI_MOUSE_WHEEL or RI_MOUSE_HWHEEL set in usButtonFlags this is a signed distance held
      // in an unsigned field; cast it to short, so that 0xFF88 reads as -120.
      USHORT usButtonData;
    };
  };
  ULONG ulRawButtons;
  LONG lLastX;
  LONG lLastY;
  ULONG ulExtraInformation;
} RAWMOUSE, *PRAWMOUSE, *LPRAWMOUSE;

typedef struct tagRAWKEYBOARD {
  USHORT MakeCode;
  USHORT Flags;
  USHORT Reserved;
  USHORT VKey;
  UINT Message;
  ULONG ExtraInformation;
} RAWKEYBOARD, *PRAWKEYBOARD, *LPRAWKEYBOARD;

typedef struct tagRAWHID {
  DWORD dwSizeHid;
  DWORD dwCount;
  // The first byte of a variable tail. The real length is dwSizeHid * dwCount, so three reports of
  // 8 bytes take 24, and sizeof(RAWHID) does not cover them.
  BYTE bRawData[1];
} RAWHID, *PRAWHID, *LPRAWHID;

typedef struct tagRAWINPUT {
  RAWINPUTHEADER header;
  // header.dwType picks the member to read: RIM_TYPEMOUSE, RIM_TYPEKEYBOARD or RIM_TYPEHID.
  // Allocate by the size GetRawInputData reports, as HID data can run past sizeof(RAWINPUT).
  union {
    RAWMOUSE mouse;
    RAWKEYBOARD keyboard;
    RAWHID hid;
  } data;
} RAWINPUT, *PRAWINPUT, *LPRAWINPUT;

typedef struct tagRID_DEVICE_INFO_MOUSE {
  DWORD dwId;
  DWORD dwNumberOfButtons;
  DWORD dwSampleRate;
  BOOL fHasHorizontalWheel;
} RID_DEVICE_INFO_MOUSE;

typedef struct tagRID_DEVICE_INFO_KEYBOARD {
  DWORD dwType;
  DWORD dwSubType;
  DWORD dwKeyboardMode;
  DWORD dwNumberOfFunctionKeys;
  DWORD dwNumberOfIndicators;
  DWORD dwNumberOfKeysTotal;
} RID_DEVICE_INFO_KEYBOARD;

typedef struct tagRID_DEVICE_INFO_HID {
  DWORD dwVendorId;
  DWORD dwProductId;
  DWORD dwVersionNumber;
  USHORT usUsagePage;
  USHORT usUsage;
} RID_DEVICE_INFO_HID;

typedef struct tagRID_DEVICE_INFO {
  DWORD cbSize;
  DWORD dwType;
  union {
    RID_DEVICE_INFO_MOUSE mouse;
    RID_DEVICE_INFO_KEYBOARD keyboard;
    RID_DEVICE_INFO_HID hid;
  };
} RID_DEVICE_INFO, *PRID_DEVICE_INFO, *LPRID_DEVICE_INFO;

// Layout checks for 8-byte handles. The list entry is 8 + 4 and 4 bytes of tail padding; the
// device info is 8 bytes of size and type plus the 24-byte keyboard member, the largest of its
// union.
static_assert(sizeof(RAWINPUTHEADER) == 24 && sizeof(RAWINPUTDEVICELIST) == 16);
static_assert(sizeof(RID_DEVICE_INFO) == 32 && sizeof(RAWMOUSE) == 24);

typedef struct tagGUITHREADINFO {
  DWORD cbSize;
  DWORD flags;
  HWND hwndActive;
  HWND hwndFocus;
  HWND hwndCapture;
  HWND hwndMenuOwner;
  HWND hwndMoveSize;
  HWND hwndCaret;
  RECT rcCaret;
} GUITHREADINFO, *PGUITHREADINFO, *LPGUITHREADINFO;

// Stores a 16-bit number in a pointer-typed argument; the WORD cast drops higher bits, so 65537
// becomes 1. The result must not be dereferenced. IS_INTRESOURCE recognises such values by their
// zero upper bits, and accepts a null pointer as well.
#define MAKEINTATOM(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
// The DWORD cast comes before the widening to 64 bits, which keeps the upper half zero.
// MAKELPARAM(0, 0x8000) is 0x80000000; widening the signed LONG directly would fill the top 32
// bits with ones.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
// The short cast keeps the sign, needed where a monitor lies left of or above the primary one. For
// 0x0014FFF6 x is -10 and y is 20; LOWORD alone would give 65526.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
// The high word is the signed distance and the low word the key state: 0xFF880008 is -120 with the
// Ctrl bit set.
#define GET_WHEEL_DELTA_WPARAM(wParam) (static_cast<short>(HIWORD(wParam)))
#define GET_KEYSTATE_WPARAM(wParam) (LOWORD(wParam))

// These are reserved values, not windows, and each has a meaning only in certain parameters.
// HWND_DESKTOP and HWND_TOP are both null, so the parameter decides between a parent and a place
// in the z-order.
#define HWND_BROADCAST (reinterpret_cast<HWND>(0xffff))
#define HWND_MESSAGE (reinterpret_cast<HWND>(-3))
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))

// Classes.
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
ATOM RegisterClassW(const WNDCLASSW* wc);
// Fails while a window of the class still exists, so destroy the windows first.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW wc);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW wc);
int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount);
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
// Returns the previous value, which can itself be 0. To tell that from a failure, clear the last
// error before the call and read it afterwards.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
DWORD GetClassLongW(HWND hwnd, int index);
WORD GetClassWord(HWND hwnd, int index);

// Windows.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Supplies 0 as the extended style. Being a macro it has no address and cannot be qualified with
// ::.
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, a) CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, a)
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsWindowUnicode(HWND hwnd);
BOOL IsHungAppWindow(HWND hwnd);
HWND GetDesktopWindow();
// Holds back the drawing of one window at a time; null unlocks.
BOOL LockWindowUpdate(HWND hwnd);
HWND GetShellWindow();
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND hwnd);
HWND GetNextWindow(HWND hwnd, UINT cmd);
HWND GetLastActivePopup(HWND hwnd);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);
HWND RealChildWindowFromPoint(HWND parent, POINT point);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);

// Carries 32 bits, enough for styles and ids. Pointers and procedures need the Ptr forms below, or
// their upper half is lost.
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
WORD GetWindowWord(HWND hwnd, int index);
WORD SetWindowWord(HWND hwnd, int index, WORD value);
// A subclass calls the procedure it replaced through this, using the value that SetWindowLongPtrW
// returned, instead of calling the pointer itself.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
int EnumPropsExW(HWND hwnd, PROPENUMPROCEXW proc, LPARAM lParam);

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// maxCount includes the terminator: with 5, at most 4 characters arrive. Size the buffer as
// GetWindowTextLengthW plus one.
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
int InternalGetWindowText(HWND hwnd, LPWSTR text, int maxCount);

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL ShowWindowAsync(HWND hwnd, int cmd);
BOOL BringWindowToTop(HWND hwnd);
BOOL OpenIcon(HWND hwnd);
BOOL CloseWindow(HWND hwnd);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
HDWP BeginDeferWindowPos(int count);
// May return a different handle from the one passed in, so carry the result into the next call and
// finally into EndDeferWindowPos. After a null result the batch is abandoned and must not be
// ended.
HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL EndDeferWindowPos(HDWP info);

BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// A null window stands for the screen. A RECT can be passed as two points; the count of 2 lets a
// mirrored window keep left and right in order.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// Goes from a wanted client rectangle to the window rectangle around it, so a client at (0, 0)
// usually comes back with negative left and top. Use the differences as width and height.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRectExForDpi(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi);

// Rectangles.
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
// Left and top are inside, right and bottom outside: {0, 0, 10, 10} holds (9, 9) but not (10, 10).
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
// Moves each side, so sizes change by twice the amount: {10, 10, 20, 20} by 5 becomes {5, 5, 25,
// 25}. Negative values shrink.
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
// Cuts only when the remainder is a rectangle. {0, 0, 100, 100} minus {50, 0, 100, 100} is {0, 0,
// 50, 100}; minus {0, 0, 50, 50} it stays whole.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b);

// Messages.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The return value tells whether the call completed; the window's own answer goes to result. A
// returned 0 is a failure or timeout, not the window's answer.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result);
BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SendMessageCallbackW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, SENDASYNCPROC callback, ULONG_PTR data);
// Queues the message and returns before it is handled, so pointers to the caller's locals must not
// travel in the parameters.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
VOID PostQuitMessage(int exitCode);
BOOL ReplyMessage(LRESULT result);
BOOL InSendMessage();
DWORD InSendMessageEx(LPVOID reserved);
// Three-valued despite its BOOL type: positive for a message, 0 for WM_QUIT and -1 for an error. A
// loop that merely tests for non-zero would keep going on an error.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL WaitMessage();
DWORD GetQueueStatus(UINT flags);
BOOL GetInputState();
// A result equal to count reports messages and a smaller one the signalled handle: with two
// handles, 2 means input is waiting.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
// Has five parameters like the call above but in another order: waitAll is gone, the time moves to
// third place and flags come last. Mixed-up arguments can compile, as they are all integers.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags);
// Turns key messages into character messages by posting them, and leaves msg as it is. Call it
// before DispatchMessageW so that the character follows its key press.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
UINT RegisterWindowMessageW(LPCWSTR name);
LONG GetMessageTime();
DWORD GetMessagePos();
LPARAM GetMessageExtraInfo();
LPARAM SetMessageExtraInfo(LPARAM lParam);
BOOL IsGUIThread(BOOL convert);
BOOL GetGUIThreadInfo(DWORD threadId, PGUITHREADINFO info);
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, void* changeFilterStruct);
BOOL ChangeWindowMessageFilter(UINT message, DWORD action);

// Timers.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
UINT_PTR SetCoalescableTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc, ULONG tolerance);

// The layout windows made from now on take by default (0 or LAYOUT_RTL). The
// layer keeps the value; windows read it through GetProcessDefaultLayout.
BOOL SetProcessDefaultLayout(DWORD layout);
BOOL GetProcessDefaultLayout(DWORD* layout);

// Hooks.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Focus, activation and capture.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
BOOL AllowSetForegroundWindow(DWORD processId);
BOOL LockSetForegroundWindow(UINT lockCode);
// Sends mouse input to this window even when the pointer is outside it, until ReleaseCapture or
// another window takes over; the loser is told with WM_CAPTURECHANGED.
HWND SetCapture(HWND hwnd);
HWND GetCapture();
BOOL ReleaseCapture();

// Input.
UINT SendInput(UINT count, LPINPUT inputs, int size);
VOID keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo);
VOID mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo);
// The top bit means down, which makes the SHORT negative; the lowest bit is the toggle state. This
// follows the messages the thread has read, whereas GetAsyncKeyState asks about the present
// moment.
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetKeyboardState(PBYTE keyState);
BOOL SetKeyboardState(LPBYTE keyState);
UINT MapVirtualKeyW(UINT code, UINT mapType);
// Returns the number of characters written, 0 for no translation and a negative value for a dead
// key. The call can change the stored dead-key state, so a mere query may affect the next
// character typed.
int ToUnicode(UINT vk, UINT scan, const BYTE* keyState, LPWSTR buffer, int size, UINT flags);
// Packs the key in the low byte and the shift state in the high one: on a US layout 'A' gives
// 0x0141. Both bytes are -1 when no key produces the character.
SHORT VkKeyScanW(WCHAR ch);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Adds to or takes from a counter and returns it. The cursor shows while it is 0 or more, so each
// hide needs a matching show.
int ShowCursor(BOOL show);
typedef struct tagCURSORINFO {
  DWORD cbSize;
  DWORD flags;  // CURSOR_SHOWING when the show count is not negative
  HCURSOR hCursor;
  POINT ptScreenPos;
} CURSORINFO, *PCURSORINFO, *LPCURSORINFO;
#define CURSOR_SHOWING 0x00000001
BOOL GetCursorInfo(PCURSORINFO info);
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(LPRECT rect);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
UINT GetDoubleClickTime();
BOOL SetDoubleClickTime(UINT ms);
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
BOOL UnregisterHotKey(HWND hwnd, int id);
BOOL RegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT size);
UINT GetRegisteredRawInputDevices(PRAWINPUTDEVICE devices, PUINT count, UINT size);
UINT GetRawInputDeviceList(PRAWINPUTDEVICELIST list, PUINT count, UINT size);
UINT GetRawInputDeviceInfoW(HANDLE device, UINT command, LPVOID data, PUINT size);
// Call once with null data to learn the size, then again with a buffer of it. headerSize is
// sizeof(RAWINPUTHEADER), 24, and an error comes back as the UINT form of -1.
UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, PUINT size, UINT headerSize);
BOOL BlockInput(BOOL block);
BOOL SwapMouseButton(BOOL swap);

// Painting.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
// Scrolling a client area: the content is drawn again where it moved (no bits
// are copied); with SW_SCROLLCHILDREN the child windows inside the scrolled
// rectangle move with it.
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004
#define SW_SMOOTHSCROLL 0x0010
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect,
                   UINT flags);
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
BOOL ValidateRgn(HWND hwnd, HRGN region);
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);
// Clears the update area as it starts, which is what stops WM_PAINT from coming again. Its DC goes
// back through EndPaint, while one from GetDC goes through ReleaseDC.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
HDC GetDC(HWND hwnd);
HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Monitors and display settings.
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
BOOL EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
// Walk index up from 0 until the call returns FALSE, with cb set beforehand. A null device lists
// adapters; an adapter's name lists its monitors.
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW info, DWORD flags);
BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeNum, DEVMODEW* devMode);
BOOL EnumDisplaySettingsExW(LPCWSTR device, DWORD modeNum, DEVMODEW* devMode, DWORD flags);
LONG ChangeDisplaySettingsW(DEVMODEW* devMode, DWORD flags);
LONG ChangeDisplaySettingsExW(LPCWSTR device, DEVMODEW* devMode, HWND hwnd, DWORD flags, LPVOID param);

// Window shapes, layered windows, printing.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
int GetWindowRgn(HWND hwnd, HRGN region);
int GetWindowRgnBox(HWND hwnd, LPRECT rect);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
// With per-pixel alpha the source colours must already be multiplied by their alpha:
// half-transparent pure red is stored as 128 in both channels.
BOOL UpdateLayeredWindow(HWND hwnd, HDC screen, POINT* position, SIZE* size, HDC source, POINT* sourcePoint,
                         COLORREF key, BLENDFUNCTION* blend, DWORD flags);
BOOL PrintWindow(HWND hwnd, HDC target, UINT flags);
HWND WindowFromDC(HDC hdc);

// The clipboard.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// After success the handle belongs to the clipboard and the caller must not free it. Null data
// promises the format for later, to be supplied on WM_RENDERFORMAT.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
// Start with 0 and pass each result to the next call; 0 ends the list.
UINT EnumClipboardFormats(UINT format);
UINT RegisterClipboardFormatW(LPCWSTR name);
int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
DWORD GetClipboardSequenceNumber();
BOOL AddClipboardFormatListener(HWND hwnd);
BOOL RemoveClipboardFormatListener(HWND hwnd);

// System parameters.
typedef struct tagNONCLIENTMETRICSW {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  int iPaddedBorderWidth;
} NONCLIENTMETRICSW, *PNONCLIENTMETRICSW, *LPNONCLIENTMETRICSW;
typedef struct tagANIMATIONINFO {
  UINT cbSize;
  int iMinAnimate;
} ANIMATIONINFO, *LPANIMATIONINFO;
typedef struct tagHIGHCONTRASTW {
  UINT cbSize;
  DWORD dwFlags;
  LPWSTR lpszDefaultScheme;
} HIGHCONTRASTW, *LPHIGHCONTRASTW;
// The action decides the type data must point to and whether param is used. Sized structures such
// as NONCLIENTMETRICSW need cbSize filled in first.
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);
BOOL SystemParametersInfoForDpi(UINT action, UINT param, PVOID data, UINT winIni, UINT dpi);

// Metrics and colours.
int GetSystemMetrics(int index);
int GetSystemMetricsForDpi(int index, UINT dpi);
// 96 stands for 100 percent, so 144 means 1.5: a 10-pixel length at 96 becomes 15.
UINT GetDpiForWindow(HWND hwnd);
// Every process is DPI-aware here: the call only confirms it.
BOOL SetProcessDPIAware();
UINT GetDpiForSystem();

#include "platform/user/winuser_ui.h"

#ifdef UNICODE
// The names without a suffix exist here only as aliases of the wide forms, and only under UNICODE.
// They are textual macros, so a member function called GetMessage or SendMessage is renamed too;
// its declaration and its callers must be compiled with the same setting.
#define WNDCLASSEX WNDCLASSEXW
#define WNDCLASS WNDCLASSW
#define CREATESTRUCT CREATESTRUCTW
#define LPCREATESTRUCT LPCREATESTRUCTW
#define MONITORINFOEX MONITORINFOEXW
#define DISPLAY_DEVICE DISPLAY_DEVICEW
#define DEVMODE DEVMODEW
#define RegisterClassEx RegisterClassExW
#define RegisterClass RegisterClassW
#define UnregisterClass UnregisterClassW
#define GetClassInfoEx GetClassInfoExW
#define GetClassInfo GetClassInfoW
#define GetClassName GetClassNameW
#define GetClassLongPtr GetClassLongPtrW
#define SetClassLongPtr SetClassLongPtrW
#define CreateWindowEx CreateWindowExW
// Expands in two steps, first to CreateWindowW and then, with the arguments, to CreateWindowExW
// with a zero extended style.
#define CreateWindow CreateWindowW
#define FindWindow FindWindowW
#define FindWindowEx FindWindowExW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetWindowLongPtr SetWindowLongPtrW
#define CallWindowProc CallWindowProcW
#define SetProp SetPropW
#define GetProp GetPropW
#define RemoveProp RemovePropW
#define EnumPropsEx EnumPropsExW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
#define DefWindowProc DefWindowProcW
#define SendMessage SendMessageW
#define SendMessageTimeout SendMessageTimeoutW
#define SendNotifyMessage SendNotifyMessageW
#define SendMessageCallback SendMessageCallbackW
#define PostMessage PostMessageW
#define PostThreadMessage PostThreadMessageW
#define GetMessage GetMessageW
#define RegisterClipboardFormat RegisterClipboardFormatW
#define GetClipboardFormatName GetClipboardFormatNameW
#define SystemParametersInfo SystemParametersInfoW
#define NONCLIENTMETRICS NONCLIENTMETRICSW
#define MapVirtualKey MapVirtualKeyW
#define VkKeyScan VkKeyScanW
#define LoadCursor LoadCursorW
#define LoadIcon LoadIconW
#define GetMonitorInfo GetMonitorInfoW
#define EnumDisplayDevices EnumDisplayDevicesW
#define EnumDisplaySettings EnumDisplaySettingsW
#define EnumDisplaySettingsEx EnumDisplaySettingsExW
#define ChangeDisplaySettings ChangeDisplaySettingsW
#define ChangeDisplaySettingsEx ChangeDisplaySettingsExW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define RegisterWindowMessage RegisterWindowMessageW
#define SetWindowsHookEx SetWindowsHookExW
#endif

#include "platform/user/winuser_dialogs.h"
