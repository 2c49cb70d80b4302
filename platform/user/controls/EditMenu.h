// The edit control's context menu as comctl32.dll holds it: menu 1, whose
// first submenu is the menu, and the texts of the input-method items.
#pragma once

// Item identifiers: the message each item sends, or the menu's own commands.
#define IDM_EDIT_SELECTALL 177   // EM_SETSEL
#define IDM_EDIT_UNDO 199        // EM_UNDO
#define IDM_EDIT_CUT 768         // WM_CUT
#define IDM_EDIT_COPY 769        // WM_COPY
#define IDM_EDIT_PASTE 770       // WM_PASTE
#define IDM_EDIT_DELETE 771      // WM_CLEAR
#define IDM_EDIT_RTLREADING 32768
#define IDM_EDIT_SHOWCONTROLS 32769
#define IDM_EDIT_INSERTFIRST 32770  // one item a control character, in the order of kEditControlCharacters
#define IDM_EDIT_INSERTLAST 32786

// The input-method items' texts (string table of comctl32.dll).
#define IDS_EDIT_OPENIME 0x1052
#define IDS_EDIT_CLOSEIME 0x1053
#define IDS_EDIT_RECONVERT 0x1056

#ifndef RC_INVOKED
// The characters the insert submenu types, item IDM_EDIT_INSERTFIRST first.
inline constexpr wchar_t kEditControlCharacters[] = {0x200D, 0x200C, 0x200E, 0x200F, 0x202A, 0x202B,
                                                     0x202D, 0x202E, 0x202C, 0x206E, 0x206F, 0x206B,
                                                     0x206A, 0x206D, 0x206C, 0x001E, 0x001F};
#endif
