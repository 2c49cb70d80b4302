// user32's menus, accelerators, dialogs, message boxes and standard controls:
// structures and functions. The constants are in winuser_controls.h.
#pragma once

#include "platform/base/types.h"
#include "platform/gdi/userdraw.h"
#include "platform/user/winuser_controls.h"

#ifndef ERROR_CHILD_WINDOW_MENU
// The guards on these error codes let an earlier definition stand, so the header can be included
// together with others that define them.
#define ERROR_CHILD_WINDOW_MENU 1436L
#endif
#ifndef ERROR_MENU_ITEM_NOT_FOUND
#define ERROR_MENU_ITEM_NOT_FOUND 1456L
#endif
#ifndef ERROR_POPUP_ALREADY_ACTIVE
#define ERROR_POPUP_ALREADY_ACTIVE 1446L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

// What a control tells its parent at each custom-draw stage.
typedef struct tagNMCUSTOMDRAWINFO {
  // The NMHDR has to stay first: the notification arrives as a pointer to it, and the receiver
  // casts that pointer to the whole structure once the code says custom draw.
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;

// ---- Menus ----
typedef struct tagMENUITEMINFOW {
  UINT cbSize;
  // Selects which of the fields below are read or written, so a field outside the mask may hold
  // anything. Like cbSize, it must be set before the call.
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  // When text is fetched this is the capacity of the dwTypeData buffer on entry and the text's
  // length on return, so it has to be set again before the structure is reused.
  UINT cch;
  HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
// On 64-bit, five UINTs take 20 bytes and are padded to 24, five pointer-sized fields reach 64,
// cch is padded to 72 and the last handle ends at 80. On 32-bit it is twelve fields of 4 bytes,
// 48.
static_assert(sizeof(MENUITEMINFOW) == (sizeof(void*) == 8 ? 80 : 48));
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

typedef struct tagMENUINFO {
  DWORD cbSize;
  DWORD fMask;
  DWORD dwStyle;
  UINT cyMax;
  HBRUSH hbrBack;
  DWORD dwContextHelpID;
  ULONG_PTR dwMenuData;
} MENUINFO, *LPMENUINFO;
typedef const MENUINFO* LPCMENUINFO;

typedef struct tagMENUBARINFO {
  DWORD cbSize;
  RECT rcBar;
  HMENU hMenu;
  HWND hwndMenu;
  // BOOL is a signed int, so a set one-bit field reads as -1. Test it for nonzero rather than
  // comparing it with TRUE. The three widths add up to 32 and share one int.
  BOOL fBarFocused : 1;
  BOOL fFocused : 1;
  BOOL fUnused : 30;
} MENUBARINFO, *PMENUBARINFO, *LPMENUBARINFO;

typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

// A template is a run of variable-length records, so its type is void: it can be passed on by
// pointer but not measured or indexed.
typedef VOID MENUTEMPLATEW, *LPMENUTEMPLATEW;

typedef struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *PMEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;

typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *PDRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;
// The 64-bit layout has 20 bytes of UINTs padded to 24, two handles up to 40, a 16-byte RECT up to
// 56 and the item data up to 64. The 32-bit one has no padding.
static_assert(sizeof(DRAWITEMSTRUCT) == (sizeof(void*) == 8 ? 64 : 48));

typedef struct tagDELETEITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  HWND hwndItem;
  ULONG_PTR itemData;
} DELETEITEMSTRUCT, *PDELETEITEMSTRUCT, *LPDELETEITEMSTRUCT;

typedef struct tagCOMPAREITEMSTRUCT {
  // The owner answers with the sort order of item 1 against item 2: negative, zero or positive.
  UINT CtlType;
  UINT CtlID;
  HWND hwndItem;
  UINT itemID1;
  ULONG_PTR itemData1;
  UINT itemID2;
  ULONG_PTR itemData2;
  DWORD dwLocaleId;
} COMPAREITEMSTRUCT, *PCOMPAREITEMSTRUCT, *LPCOMPAREITEMSTRUCT;

#define GMDI_USEDISABLED 0x0001L
#define GMDI_GOINTOPOPUPS 0x0002L
// These are marker values in the type of a handle, not bitmaps. Compare an hbmpItem with them
// before giving it to a GDI function.
#define HBMMENU_CALLBACK (reinterpret_cast<HBITMAP>(-1))
#define HBMMENU_SYSTEM (reinterpret_cast<HBITMAP>(1))
#define HBMMENU_POPUP_CLOSE (reinterpret_cast<HBITMAP>(8))
#define HBMMENU_POPUP_RESTORE (reinterpret_cast<HBITMAP>(9))
#define HBMMENU_POPUP_MAXIMIZE (reinterpret_cast<HBITMAP>(10))
#define HBMMENU_POPUP_MINIMIZE (reinterpret_cast<HBITMAP>(11))

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// Deleting an item also destroys the submenu it opens, whereas RemoveMenu merely detaches the
// submenu and leaves its handle for the caller to reuse or destroy.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// Returns the earlier check state, or -1 as a DWORD when the item does not exist.
DWORD CheckMenuItem(HMENU menu, UINT idCheckItem, UINT check);
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT idEnableItem, UINT enable);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked);
LONG GetMenuCheckMarkDimensions();
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags);
BOOL GetMenuInfo(HMENU menu, LPMENUINFO info);
BOOL SetMenuInfo(HMENU menu, LPCMENUINFO info);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
HMENU GetMenu(HWND hwnd);
// The menu that was attached before is not destroyed, so the caller still owns it after the swap.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
HMENU LoadMenuIndirectW(const MENUTEMPLATEW* menuTemplate);

// The menu bar and the modal menu loop.
#define MSGF_MENU 2
BOOL DrawMenuBar(HWND hwnd);
BOOL GetMenuBarInfo(HWND hwnd, LONG idObject, LONG idItem, PMENUBARINFO info);
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect);
int MenuItemFromPoint(HWND hwnd, HMENU menu, POINT screen);
// With TPM_RETURNCMD the BOOL carries the chosen command's identifier, and zero means that nothing
// was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
BOOL EndMenu();

// ---- Accelerators ----
typedef struct tagACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
} ACCEL, *LPACCEL;
// One byte of padding after fVirt aligns key: 1 + 1 + 2 + 2 = 6. Entries in an accelerator
// resource take 8 bytes, so they must be converted one by one and not copied as an array of this
// type.
static_assert(sizeof(ACCEL) == 6);

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
// Nonzero means the key was turned into a command, and the loop must then skip TranslateMessage
// and DispatchMessage for it.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg);

#ifdef UNICODE
#define MENUITEMINFO MENUITEMINFOW
#define LPMENUITEMINFO LPMENUITEMINFOW
#define LPCMENUITEMINFO LPCMENUITEMINFOW
#define AppendMenu AppendMenuW
#define InsertMenu InsertMenuW
#define ModifyMenu ModifyMenuW
#define InsertMenuItem InsertMenuItemW
#define GetMenuItemInfo GetMenuItemInfoW
#define SetMenuItemInfo SetMenuItemInfoW
#define GetMenuString GetMenuStringW
#define LoadMenu LoadMenuW
#define LoadMenuIndirect LoadMenuIndirectW
#define CreateAcceleratorTable CreateAcceleratorTableW
#define CopyAcceleratorTable CopyAcceleratorTableW
#define LoadAccelerators LoadAcceleratorsW
#define TranslateAccelerator TranslateAcceleratorW
#endif
