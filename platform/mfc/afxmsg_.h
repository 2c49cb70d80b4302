// Message maps: the entries BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP build and
// the ON_ macros that make them. Each entry names a message (or command and
// notification code with an id range), a signature kind and a member function;
// the dispatcher (CWnd::OnWndMsg, CCmdTarget::OnCmdMsg) unpacks the message's
// parameters for that kind. Included by afxwin.h.
#pragma once

#include "platform/base/types.h"

// Forward declarations are enough here because the typedefs below name only member-pointer types.
// The casts inside the macros need the complete classes, so a map can be written only where the
// handler's class and its bases are fully defined.
class CCmdTarget;
class CWnd;
class CWinThread;

#ifndef afx_msg
#define afx_msg
#endif
#define AFX_MSG_CALL

// The type every row stores, whatever the handler's real signature. It carries no trace of that
// signature, so nSig has to travel with it. A handler class must derive from CCmdTarget for its
// members to convert to this type.
typedef void (AFX_MSG_CALL CCmdTarget::*AFX_PMSG)();
typedef void (AFX_MSG_CALL CWnd::*AFX_PMSGW)();
typedef void (AFX_MSG_CALL CWinThread::*AFX_PMSGT)();

// One row of a message map. The ON_ macros fill it as a brace list by position, so the order of
// these fields is part of every macro below, and moving or inserting a field means changing all of
// them together.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // the message, or 0xC000 for a registered one (nSig then points at its number)
  // ON_CONTROL and ON_NOTIFY rows hold just the low 16 bits of the code, while
  // ON_UPDATE_COMMAND_UI rows hold the full 32-bit CN_UPDATE_COMMAND_UI.
  UINT nCode;     // control or notification code, CN_COMMAND or CN_UPDATE_COMMAND_UI
  UINT nID;       // first id of the range (0 for window messages)
  // Inclusive. A row for a single id repeats the id here, so one test, nID <= id <= nLastID,
  // serves single ids and ranges alike. The macros cut ids to 16 bits, so an id of -1 is stored as
  // 65535.
  UINT nLastID;   // last id of the range
  // Pointer-sized rather than a plain UINT because a registered-message row keeps the address of a
  // variable here instead of a kind. Check nMessage for 0xC000 before reading this as an AfxSig.
  UINT_PTR nSig;  // the handler's signature kind (AfxSig)
  // Must be cast back to the exact type it was made from before the call. Calling through any
  // other member-pointer type is undefined behaviour, with wrong arguments or a garbage result as
  // the likely outcome.
  AFX_PMSG pfn;   // the handler
};

// The map of one class: its own rows and the way to its base class's map. Following the links
// gives the handlers from the most derived class upwards, so a derived class's row can be found
// before its base's.
struct AFX_MSGMAP {
  // A function rather than a pointer to the base's map, because each map is a static local of its
  // class's GetThisMessageMap. The address of the function is known before the base's map has been
  // built.
  const AFX_MSGMAP*(PASCAL* pfnGetBaseMap)();
  // The array carries no count. A walk over it ends at the row whose nSig is AfxSig_end, which
  // END_MESSAGE_MAP appends.
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Signature kinds. The name tells the return type and the arguments: v void,
// b BOOL, i int, u UINT, l LRESULT, h HBRUSH; w UINT, p CPoint, W CWnd*,
// D CDC*, M CMenu*, s a structure pointer.
enum AfxSig : UINT_PTR {
  // Marks the end of a row array, so it has to stay zero and no real kind may share it. The kinds
  // that follow number themselves from 1, so inserting one shifts all later values, and every
  // source that builds or reads a map must then be recompiled.
  AfxSig_end = 0,
  // Commands and notifications (OnCmdMsg).
  AfxSigCmd_v,         // void ()                            ON_COMMAND, ON_CONTROL, ON_*_REFLECT
  // Differs from AfxSigCmd_v in the return type alone, but needs its own kind: reading a BOOL from
  // a handler that returns void would give an undefined value.
  AfxSigCmd_b,         // BOOL ()                            ON_CONTROL_REFLECT_EX
  AfxSigCmd_RANGE,     // void (UINT id)                     ON_COMMAND_RANGE, ON_CONTROL_RANGE
  // One kind serves both the single-id and the range macro, since the handler is passed the id in
  // either case.
  AfxSigCmd_EX,        // BOOL (UINT id)                     ON_COMMAND_EX, ON_COMMAND_EX_RANGE
  // Shared by the single, range and reflected update macros. The handler gets no id argument, so a
  // range handler has to take the id from the CCmdUI object.
  AfxSigCmdUI,         // void (CCmdUI*)                     ON_UPDATE_COMMAND_UI(_RANGE)
  AfxSigNotify_v,      // void (NMHDR*, LRESULT*)            ON_NOTIFY, ON_NOTIFY_REFLECT
  AfxSigNotify_b,      // BOOL (NMHDR*, LRESULT*)            ON_NOTIFY_REFLECT_EX
  AfxSigNotify_RANGE,  // void (UINT id, NMHDR*, LRESULT*)   ON_NOTIFY_RANGE
  // The LRESULT* is where the handler puts the answer to the notification; the BOOL it returns is
  // a separate value and does not replace that answer.
  AfxSigNotify_EX,     // BOOL (UINT id, NMHDR*, LRESULT*)   ON_NOTIFY_EX, ON_NOTIFY_EX_RANGE
  // Window messages (OnWndMsg).
  AfxSig_v_v,     // void ()
  AfxSig_b_v,     // BOOL ()
  AfxSig_u_v,     // UINT ()
  AfxSig_l_v,     // LRESULT ()
  // The raw parameters, with nothing unpacked. ON_WM_DPICHANGED uses this kind too, so its handler
  // splits the DPI out of wParam and reads the suggested RECT through lParam itself.
  AfxSig_l_wl,    // LRESULT (WPARAM, LPARAM)           ON_MESSAGE, ON_REGISTERED_MESSAGE
  // The handler belongs to a CWinThread class, unlike the other message kinds in this group, so it
  // must be cast back to a CWinThread member pointer and not to a CWnd one.
  AfxSig_v_wl,    // void (WPARAM, LPARAM)              ON_THREAD_MESSAGE
  // The int goes back to Windows as the result of WM_CREATE: 0 lets creation go on, -1 makes it
  // destroy the window. WM_NCCREATE has the opposite sense, with FALSE stopping creation, hence
  // the separate BOOL kind below.
  AfxSig_i_s,     // int (LPCREATESTRUCT)               WM_CREATE
  AfxSig_b_s,     // BOOL (LPCREATESTRUCT)              WM_NCCREATE
  // The UINT is wParam and the two ints are the low and high words of lParam. For WM_SIZE with
  // lParam 0x02580320, cx is 0x0320 = 800 and cy is 0x0258 = 600.
  AfxSig_v_wii,   // void (UINT, int, int)              WM_SIZE, WM_DISPLAYCHANGE
  // The words of lParam are signed here: a low word of 0xFFF6 means x = -10, not 65526, as happens
  // for a window left of the primary monitor.
  AfxSig_v_ii,    // void (int, int)                    WM_MOVE
  // For client messages the UINT holds the key flags and the point is in client coordinates. For
  // the non-client ones the UINT is the hit-test code and the point is in screen coordinates.
  AfxSig_v_wp,    // void (UINT, CPoint)                mouse buttons and moves, non-client ones
  // wParam packs two values, the key flags in its low word and the number of the X button in its
  // high word, which is why there is one UINT more than for the other buttons.
  AfxSig_v_wwp,   // void (UINT, UINT, CPoint)          WM_XBUTTON*
  // The short is the signed high word of wParam. One notch towards the user arrives as 0xFF88,
  // which must be read as -120; as an unsigned value it would be 65416. The point is in screen
  // coordinates, unlike that of the button messages.
  AfxSig_b_wsp,   // BOOL (UINT, short, CPoint)         WM_MOUSEWHEEL
  AfxSig_v_wsp,   // void (UINT, short, CPoint)         WM_MOUSEHWHEEL
  // For key messages these are the key or character code, the repeat count from the low word of
  // lParam and the flags from its high word. For WM_HOTKEY they are the hot key's id, the
  // modifiers and the virtual key.
  AfxSig_v_www,   // void (UINT, UINT, UINT)            keys, WM_HOTKEY
  // The scroll bar pointer stands for lParam, which is null when the window's own standard scroll
  // bar sent the message, so handlers must allow for null. The position comes from the high word
  // of wParam and is limited to 16 bits.
  AfxSig_v_wwW,   // void (UINT, UINT, CScrollBar*)     WM_HSCROLL, WM_VSCROLL
  AfxSig_v_ww,    // void (UINT, UINT)                  scroll reflection, UI state, session change
  // Win32 sends a separate WM_CTLCOLOR message for each kind of control; this single handler shape
  // takes the kind as its UINT. The reflected form below drops the CWnd*, since the control is
  // then the handler's own object.
  AfxSig_h_DWw,   // HBRUSH (CDC*, CWnd*, UINT)         WM_CTLCOLOR
  AfxSig_h_Dw,    // HBRUSH (CDC*, UINT)                WM_CTLCOLOR reflected
  AfxSig_b_D,     // BOOL (CDC*)                        WM_ERASEBKGND
  // The other window may be absent, for example when focus comes from nowhere, so the pointer can
  // be null.
  AfxSig_v_W,     // void (CWnd*)                       focus, WM_CAPTURECHANGED
  // The arguments do not follow the packing order: the state is the low word of wParam, the window
  // comes from lParam, and the BOOL (minimized) is the high word of wParam.
  AfxSig_v_wWb,   // void (UINT, CWnd*, BOOL)           WM_ACTIVATE
  AfxSig_v_bh,    // void (BOOL, DWORD)                 WM_ACTIVATEAPP
  AfxSig_b_Www,   // BOOL (CWnd*, UINT, UINT)           WM_SETCURSOR
  AfxSig_i_Www,   // int (CWnd*, UINT, UINT)            WM_MOUSEACTIVATE
  AfxSig_v_Wp,    // void (CWnd*, CPoint)               WM_CONTEXTMENU
  // The int is the control id from wParam, which is 0 when a menu sent WM_DRAWITEM or
  // WM_MEASUREITEM. One kind covers several structure types because each arrives as a plain
  // pointer in lParam.
  AfxSig_v_is,    // void (int, struct*)                WM_DRAWITEM, WM_MEASUREITEM, WM_DELETEITEM
  AfxSig_i_is,    // int (int, struct*)                 WM_COMPAREITEM
  AfxSig_v_s,     // void (struct*)                     WM_GETMINMAXINFO, WM_WINDOWPOS*, item reflection
  AfxSig_i_s2,    // int (struct*)                      WM_COMPAREITEM reflected
  // When the BOOL is FALSE, lParam points to a single RECT and not to a full NCCALCSIZE_PARAMS, so
  // a handler may then touch rgrc[0] and nothing beyond it.
  AfxSig_v_bs,    // void (BOOL, NCCALCSIZE_PARAMS*)    WM_NCCALCSIZE
  // The point is in screen coordinates and may be negative on a monitor left of or above the
  // primary one. The result is a hit-test code such as HTCLIENT.
  AfxSig_l_p,     // LRESULT (CPoint)                   WM_NCHITTEST
  AfxSig_b_b,     // BOOL (BOOL)                        WM_NCACTIVATE
  AfxSig_v_b,     // void (BOOL)                        WM_ENABLE, menu loops, WM_ENDSESSION
  AfxSig_v_bw,    // void (BOOL, UINT)                  WM_SHOWWINDOW
  AfxSig_v_w,     // void (UINT)                        one UINT argument
  // The timer id keeps its full pointer width, so an id made from an address survives in a 64-bit
  // build, where a UINT would cut it.
  AfxSig_v_u,     // void (UINT_PTR)                    WM_TIMER
  // For WM_SYSCOMMAND the low four bits of the UINT are used by the system, so compare it after
  // masking with 0xFFF0: 0xF012 & 0xFFF0 gives 0xF010, SC_MOVE.
  AfxSig_v_wl2,   // void (UINT, LPARAM)                WM_SYSCOMMAND, WM_PARENTNOTIFY
  AfxSig_u_wl,    // UINT (UINT, LPARAM)                WM_POWERBROADCAST
  AfxSig_v_wz,    // void (UINT, LPCTSTR)               WM_SETTINGCHANGE
  // The rectangle is both input and output: what the handler writes to it becomes the window's
  // drag rectangle.
  AfxSig_v_wr,    // void (UINT, LPRECT)                WM_SIZING, WM_MOVING
  // The int is signed because it tells which style changes by a negative index: GWL_STYLE is -16
  // and GWL_EXSTYLE is -20.
  AfxSig_v_is2,   // void (int, LPSTYLESTRUCT)          WM_STYLECHANGED/-ING
  // The data belongs to the sender and is valid only during the call, so a handler that needs it
  // later must copy it.
  AfxSig_b_Ws,    // BOOL (CWnd*, COPYDATASTRUCT*)      WM_COPYDATA
  AfxSig_v_M,     // void (CMenu*)                      WM_INITMENU
  AfxSig_v_Mwb,   // void (CMenu*, UINT, BOOL)          WM_INITMENUPOPUP
  AfxSig_v_Mw,    // void (CMenu*, UINT)                WM_UNINITMENUPOPUP
  // When the menu closes, Windows sends flags of 0xFFFF with a null menu handle, so the handle
  // must be checked before use.
  AfxSig_v_wwh,   // void (UINT, UINT, HMENU)           WM_MENUSELECT
  // The result packs two words: the action (an MNC_ code) in the high word and the item's index in
  // the low word.
  AfxSig_l_wwM,   // LRESULT (UINT, UINT, CMenu*)       WM_MENUCHAR
  // The int answers the list box: -2 means the handler did everything, -1 asks for the default
  // action, and 0 or more names the item to apply the default action to.
  AfxSig_i_wLw,   // int (UINT, CListBox*, UINT)        WM_CHARTOITEM, WM_VKEYTOITEM
  AfxSig_i_ww,    // int (UINT, UINT)                   reflected WM_CHARTOITEM, WM_VKEYTOITEM
  AfxSig_v_Wwww,  // void (CWnd*, UINT, UINT, UINT)     WM_APPCOMMAND
  AfxSig_v_wh,    // void (UINT, HANDLE)                WM_INPUT, WM_DROPFILES-like handles
  AfxSig_v_h,     // void (HANDLE)                      WM_DROPFILES
  // The second argument is pointer-sized because for some device events it is the address of a
  // structure.
  AfxSig_b_wd,    // BOOL (UINT, DWORD_PTR)             WM_DEVICECHANGE
  AfxSig_v_wW,    // void (UINT, CWnd*)                 WM_ENTERIDLE
  AfxSig_b_s2,    // BOOL (struct*)                     WM_HELPINFO
};

// The code of a command's update request (as nCode of OnCmdMsg).
#define CN_COMMAND 0
// This is 0xFFFFFFFF, which no notification code cut to a WORD can equal, so update rows never
// match a control's notification. CN_COMMAND has no such gap: it is 0 like BN_CLICKED, so
// ON_COMMAND and ON_BN_CLICKED with the same id and handler produce identical rows.
#define CN_UPDATE_COMMAND_UI (static_cast<UINT>(-1))
// Messages reflected back to a child control are offset by this.
#define WM_REFLECT_BASE 0xBC00
// The framework's private messages.
#define WM_QUERYAFXWNDPROC 0x0360
// These numbers lie below WM_USER (0x0400), where a window class's own messages start, so they do
// not clash with WM_USER + n messages of controls. Sender and handler must agree on the value, so
// do not renumber them.
#define WM_SIZEPARENT 0x0361
#define WM_SETMESSAGESTRING 0x0362
#define WM_IDLEUPDATECMDUI 0x0363
#define WM_INITIALUPDATE 0x0364
#define WM_COMMANDHELP 0x0365
#define WM_HELPHITTEST 0x0366
#define WM_EXITHELPMODE 0x0367
#define WM_RECALCPARENT 0x0368
#define WM_SIZECHILD 0x0369
#define WM_KICKIDLE 0x036A
#define WM_QUERYCENTERWND 0x036B
#define WM_DISABLEMODAL 0x036C
#define WM_FLOATSTATUS 0x036D
#define WM_ACTIVATETOPLEVEL 0x036E
// The four reserved names fill the gap between 0x036E and 0x0373. A new private message given one
// of these numbers would share its value with the name defined here.
#define WM_RESERVED_036F 0x036F
#define WM_RESERVED_0370 0x0370
#define WM_RESERVED_0371 0x0371
#define WM_RESERVED_0372 0x0372
#define WM_SOCKET_NOTIFY 0x0373
#define WM_SOCKET_DEAD 0x0374
#define WM_POPMESSAGESTRING 0x0375

// Ends by switching to private access, so members declared after it are private until the next
// access specifier. GetMessageMap is marked override, so the class needs a base that declares it
// virtual. GetThisMessageMap is protected so that a derived class's map can take its address.
#define DECLARE_MESSAGE_MAP()                          \
 protected:                                            \
  static const AFX_MSGMAP* PASCAL GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;    \
                                                       \
 private:

// The entries keep every handler as one member-pointer type; the casts
// between handler types are the design, so their warning is off inside a map.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wcast-function-type\"") const AFX_MSGMAP* \
  theClass::GetMessageMap() const {                                                                           \
    return GetThisMessageMap();                                                                               \
  }                                                                                                           \
  const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                                                    \
    typedef theClass ThisClass [[maybe_unused]];                                                              \
    typedef baseClass TheBaseClass;                                                                           \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Appends the terminating row, so even a map with no entries has a valid array. Both tables are
// static locals, built once when the map is first asked for. It also restores the warning state
// that BEGIN_MESSAGE_MAP pushed, so the two macros must be used as a pair.
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, 0, AfxSig_end, static_cast<AFX_PMSG>(nullptr) }                                    \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }                                                                                             \
  _Pragma("GCC diagnostic pop")

// Member pointers are stored as CCmdTarget's; the dispatcher casts them back
// to the kind's exact type before calling. Handlers are named as
// &CClass::OnSomething.
#define QMV_MSG_PFN(type, fn) (reinterpret_cast<AFX_PMSG>(static_cast<type>(fn)))
// Builds a row for a window message whose handler name is fixed. ThisClass is the typedef made by
// BEGIN_MESSAGE_MAP, so this works only inside a map, and the class must have or inherit a member
// with exactly that name. The static_cast inside QMV_MSG_PFN picks the right overload and rejects
// a wrong signature at compile time, before the reinterpret_cast hides the type.
#define QMV_WND_MSG(msg, sig, type, fn) {msg, 0, 0, 0, sig, QMV_MSG_PFN(type, &ThisClass::fn)},

// Commands.
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND,                    \
   CN_COMMAND,                    \
   static_cast<WORD>(id),         \
   static_cast<WORD>(id),         \
   AfxSigCmd_v,                   \
   QMV_MSG_PFN(void(CCmdTarget::*)(), memberFxn)},
// Both ends belong to the range: 100 and 104 cover five commands. The handler is passed the id so
// it can tell them apart, for instance as id - 100 for an index from 0.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND,                                  \
   CN_COMMAND,                                  \
   static_cast<WORD>(id),                       \
   static_cast<WORD>(idLast),                   \
   AfxSigCmd_RANGE,                             \
   QMV_MSG_PFN(void(CCmdTarget::*)(UINT), memberFxn)},
// The BOOL lets the handler say whether it took the command. As MFC defines it, TRUE ends the
// routing and FALSE lets the command go on to other handlers.
#define ON_COMMAND_EX(id, memberFxn) \
  {WM_COMMAND,                       \
   CN_COMMAND,                       \
   static_cast<WORD>(id),            \
   static_cast<WORD>(id),            \
   AfxSigCmd_EX,                     \
   QMV_MSG_PFN(BOOL(CCmdTarget::*)(UINT), memberFxn)},
#define ON_COMMAND_EX_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND,                                     \
   CN_COMMAND,                                     \
   static_cast<WORD>(id),                          \
   static_cast<WORD>(idLast),                      \
   AfxSigCmd_EX,                                   \
   QMV_MSG_PFN(BOOL(CCmdTarget::*)(UINT), memberFxn)},
// Uses the same message and id as ON_COMMAND and differs in nCode and nSig, so a command's handler
// and its update handler can stand side by side in one map.
#define ON_UPDATE_COMMAND_UI(id, memberFxn) \
  {WM_COMMAND,                              \
   CN_UPDATE_COMMAND_UI,                    \
   static_cast<WORD>(id),                   \
   static_cast<WORD>(id),                   \
   AfxSigCmdUI,                             \
   QMV_MSG_PFN(void(CCmdTarget::*)(CCmdUI*), memberFxn)},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND,                                            \
   CN_UPDATE_COMMAND_UI,                                  \
   static_cast<WORD>(id),                                 \
   static_cast<WORD>(idLast),                             \
   AfxSigCmdUI,                                           \
   QMV_MSG_PFN(void(CCmdTarget::*)(CCmdUI*), memberFxn)},

// Control notifications through WM_COMMAND.
#define ON_CONTROL(wNotifyCode, id, memberFxn) \
  {WM_COMMAND,                                 \
   static_cast<WORD>(wNotifyCode),             \
   static_cast<WORD>(id),                      \
   static_cast<WORD>(id),                      \
   AfxSigCmd_v,                                \
   QMV_MSG_PFN(void(CCmdTarget::*)(), memberFxn)},
// Covers one notification code over a range of control ids. The handler receives the id but not
// the code, so different codes need separate rows.
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn) \
  {WM_COMMAND,                                               \
   static_cast<WORD>(wNotifyCode),                           \
   static_cast<WORD>(id),                                    \
   static_cast<WORD>(idLast),                                \
   AfxSigCmd_RANGE,                                          \
   QMV_MSG_PFN(void(CCmdTarget::*)(UINT), memberFxn)},
// The ids are 0 because the control handles its own notification and needs no id to find itself.
// The offset gives 0x0111 + 0xBC00 = 0xBD11, which keeps the row apart from commands that the
// control receives from its own children, and stays below the 0xC000 marker.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn) \
  {WM_COMMAND + WM_REFLECT_BASE,                   \
   static_cast<WORD>(wNotifyCode),                 \
   0,                                              \
   0,                                              \
   AfxSigCmd_v,                                    \
   QMV_MSG_PFN(void(CCmdTarget::*)(), memberFxn)},
#define ON_CONTROL_REFLECT_EX(wNotifyCode, memberFxn) \
  {WM_COMMAND + WM_REFLECT_BASE,                      \
   static_cast<WORD>(wNotifyCode),                    \
   0,                                                 \
   0,                                                 \
   AfxSigCmd_b,                                       \
   QMV_MSG_PFN(BOOL(CCmdTarget::*)(), memberFxn)},
// A control's update request seen by the control itself (UpdateDialogControls).
#define ON_UPDATE_COMMAND_UI_REFLECT(memberFxn) \
  {WM_COMMAND + WM_REFLECT_BASE, 0xFFFF, 0, 0, AfxSigCmdUI, QMV_MSG_PFN(void(CCmdTarget::*)(CCmdUI*), memberFxn)},

// Notifications through WM_NOTIFY.
#define ON_NOTIFY(wNotifyCode, id, memberFxn)        \
  {WM_NOTIFY,                                        \
   static_cast<WORD>(static_cast<int>(wNotifyCode)), \
   static_cast<WORD>(id),                            \
   static_cast<WORD>(id),                            \
   AfxSigNotify_v,                                   \
   QMV_MSG_PFN(void(CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},
// Common notification codes are negative numbers held in a UINT: NM_CLICK, -2, is 0xFFFFFFFE and
// is stored as 0xFFFE. A code must be cut to 16 bits in the same way before it is compared with
// the row.
#define ON_NOTIFY_RANGE(wNotifyCode, id, idLast, memberFxn) \
  {WM_NOTIFY,                                               \
   static_cast<WORD>(static_cast<int>(wNotifyCode)),        \
   static_cast<WORD>(id),                                   \
   static_cast<WORD>(idLast),                               \
   AfxSigNotify_RANGE,                                      \
   QMV_MSG_PFN(void(CCmdTarget::*)(UINT, NMHDR*, LRESULT*), memberFxn)},
// The id is passed even though the row names just one, because this macro shares its signature
// kind with the range form.
#define ON_NOTIFY_EX(wNotifyCode, id, memberFxn)     \
  {WM_NOTIFY,                                        \
   static_cast<WORD>(static_cast<int>(wNotifyCode)), \
   static_cast<WORD>(id),                            \
   static_cast<WORD>(id),                            \
   AfxSigNotify_EX,                                  \
   QMV_MSG_PFN(BOOL(CCmdTarget::*)(UINT, NMHDR*, LRESULT*), memberFxn)},
#define ON_NOTIFY_EX_RANGE(wNotifyCode, id, idLast, memberFxn) \
  {WM_NOTIFY,                                                  \
   static_cast<WORD>(static_cast<int>(wNotifyCode)),           \
   static_cast<WORD>(id),                                      \
   static_cast<WORD>(idLast),                                  \
   AfxSigNotify_EX,                                            \
   QMV_MSG_PFN(BOOL(CCmdTarget::*)(UINT, NMHDR*, LRESULT*), memberFxn)},
// The message number is 0x004E + 0xBC00 = 0xBC4E. As with reflected commands, the ids are 0 and
// the handler takes no id.
#define ON_NOTIFY_REFLECT(wNotifyCode, memberFxn)    \
  {WM_NOTIFY + WM_REFLECT_BASE,                      \
   static_cast<WORD>(static_cast<int>(wNotifyCode)), \
   0,                                                \
   0,                                                \
   AfxSigNotify_v,                                   \
   QMV_MSG_PFN(void(CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},
#define ON_NOTIFY_REFLECT_EX(wNotifyCode, memberFxn) \
  {WM_NOTIFY + WM_REFLECT_BASE,                      \
   static_cast<WORD>(static_cast<int>(wNotifyCode)), \
   0,                                                \
   0,                                                \
   AfxSigNotify_b,                                   \
   QMV_MSG_PFN(BOOL(CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},

// User and registered messages.
#define ON_MESSAGE(message, memberFxn) \
  {message, 0, 0, 0, AfxSig_l_wl, QMV_MSG_PFN(LRESULT(CWnd::*)(WPARAM, LPARAM), memberFxn)},
// A registered message gets its number at run time, so the row stores the address of the variable
// and the number is read through it later. The variable must therefore outlive the static map, and
// must be a real variable, not a constant or an expression. No kind is stored, so the LRESULT
// (WPARAM, LPARAM) signature is implied.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  {0xC000,                                                 \
   0,                                                      \
   0,                                                      \
   0,                                                      \
   reinterpret_cast<UINT_PTR>(&(nMessageVariable)),        \
   QMV_MSG_PFN(LRESULT(CWnd::*)(WPARAM, LPARAM), memberFxn)},
// For a class derived from CWinThread; the cast does not compile for a window class. The handler
// returns nothing, as a message posted to a thread has nobody waiting for a result.
#define ON_THREAD_MESSAGE(message, memberFxn) \
  {message, 0, 0, 0, AfxSig_v_wl, QMV_MSG_PFN(void(CWinThread::*)(WPARAM, LPARAM), memberFxn)},
// The row looks just like that of ON_REGISTERED_MESSAGE, yet the handler is a void CWinThread
// member. Nothing in the row tells the two apart, so each macro belongs only in a map of its own
// kind of class.
#define ON_REGISTERED_THREAD_MESSAGE(nMessageVariable, memberFxn) \
  {0xC000,                                                        \
   0,                                                             \
   0,                                                             \
   0,                                                             \
   reinterpret_cast<UINT_PTR>(&(nMessageVariable)),               \
   QMV_MSG_PFN(void(CWinThread::*)(WPARAM, LPARAM), memberFxn)},

// Button, edit, list box and combo box notifications.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
// A button sends its focus notifications only if it has the BS_NOTIFY style; without it this row
// and the one below never match.
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// EN_UPDATE comes before the edit control draws the changed text and EN_CHANGE after it, so
// resizing the control to fit its text belongs here.
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
#define ON_EN_HSCROLL(id, memberFxn) ON_CONTROL(EN_HSCROLL, id, memberFxn)
#define ON_EN_VSCROLL(id, memberFxn) ON_CONTROL(EN_VSCROLL, id, memberFxn)
// Sent only by a list box with the LBS_NOTIFY style, and not when the program itself changes the
// selection with LB_SETCURSEL.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SELCANCEL(id, memberFxn) ON_CONTROL(LBN_SELCANCEL, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
// As with the list box, a selection set by CB_SETCURSEL does not send this. LBN_SELCHANGE and
// CBN_SELCHANGE are both 1, so it is the control id that keeps such rows apart.
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
// A static control sends this only with the SS_NOTIFY style. Its code is 0, so the row equals an
// ON_COMMAND row for the same id.
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)
#define ON_BN_CLICKED_REFLECT(memberFxn) ON_CONTROL_REFLECT(BN_CLICKED, memberFxn)

// Window messages.
#define ON_WM_CREATE() QMV_WND_MSG(WM_CREATE, AfxSig_i_s, int (CWnd::*)(LPCREATESTRUCT), OnCreate)
#define ON_WM_NCCREATE() QMV_WND_MSG(WM_NCCREATE, AfxSig_b_s, BOOL (CWnd::*)(LPCREATESTRUCT), OnNcCreate)
// WM_DESTROY reaches a window while its children still exist; WM_NCDESTROY comes after they are
// gone. Cleanup that talks to child controls belongs in OnDestroy.
#define ON_WM_DESTROY() QMV_WND_MSG(WM_DESTROY, AfxSig_v_v, void (CWnd::*)(), OnDestroy)
#define ON_WM_NCDESTROY() QMV_WND_MSG(WM_NCDESTROY, AfxSig_v_v, void (CWnd::*)(), OnNcDestroy)
#define ON_WM_CLOSE() QMV_WND_MSG(WM_CLOSE, AfxSig_v_v, void (CWnd::*)(), OnClose)
// The handler has to validate the update region, normally by constructing a CPaintDC, or Windows
// keeps sending WM_PAINT.
#define ON_WM_PAINT() QMV_WND_MSG(WM_PAINT, AfxSig_v_v, void (CWnd::*)(), OnPaint)
#define ON_WM_NCPAINT() QMV_WND_MSG(WM_NCPAINT, AfxSig_v_v, void (CWnd::*)(), OnNcPaint)
#define ON_WM_ERASEBKGND() QMV_WND_MSG(WM_ERASEBKGND, AfxSig_b_D, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_SIZE() QMV_WND_MSG(WM_SIZE, AfxSig_v_wii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_MOVE() QMV_WND_MSG(WM_MOVE, AfxSig_v_ii, void (CWnd::*)(int, int), OnMove)
#define ON_WM_SIZING() QMV_WND_MSG(WM_SIZING, AfxSig_v_wr, void (CWnd::*)(UINT, LPRECT), OnSizing)
#define ON_WM_MOVING() QMV_WND_MSG(WM_MOVING, AfxSig_v_wr, void (CWnd::*)(UINT, LPRECT), OnMoving)
#define ON_WM_ENTERSIZEMOVE() QMV_WND_MSG(WM_ENTERSIZEMOVE, AfxSig_v_v, void (CWnd::*)(), OnEnterSizeMove)
#define ON_WM_EXITSIZEMOVE() QMV_WND_MSG(WM_EXITSIZEMOVE, AfxSig_v_v, void (CWnd::*)(), OnExitSizeMove)
#define ON_WM_GETMINMAXINFO() QMV_WND_MSG(WM_GETMINMAXINFO, AfxSig_v_s, void (CWnd::*)(MINMAXINFO*), OnGetMinMaxInfo)
#define ON_WM_WINDOWPOSCHANGING() \
  QMV_WND_MSG(WM_WINDOWPOSCHANGING, AfxSig_v_s, void (CWnd::*)(WINDOWPOS*), OnWindowPosChanging)
#define ON_WM_WINDOWPOSCHANGED() \
  QMV_WND_MSG(WM_WINDOWPOSCHANGED, AfxSig_v_s, void (CWnd::*)(WINDOWPOS*), OnWindowPosChanged)
#define ON_WM_STYLECHANGED() \
  QMV_WND_MSG(WM_STYLECHANGED, AfxSig_v_is2, void (CWnd::*)(int, LPSTYLESTRUCT), OnStyleChanged)
#define ON_WM_STYLECHANGING() \
  QMV_WND_MSG(WM_STYLECHANGING, AfxSig_v_is2, void (CWnd::*)(int, LPSTYLESTRUCT), OnStyleChanging)
#define ON_WM_NCCALCSIZE() \
  QMV_WND_MSG(WM_NCCALCSIZE, AfxSig_v_bs, void (CWnd::*)(BOOL, NCCALCSIZE_PARAMS*), OnNcCalcSize)
#define ON_WM_NCHITTEST() QMV_WND_MSG(WM_NCHITTEST, AfxSig_l_p, LRESULT (CWnd::*)(CPoint), OnNcHitTest)
#define ON_WM_NCACTIVATE() QMV_WND_MSG(WM_NCACTIVATE, AfxSig_b_b, BOOL (CWnd::*)(BOOL), OnNcActivate)
#define ON_WM_SHOWWINDOW() QMV_WND_MSG(WM_SHOWWINDOW, AfxSig_v_bw, void (CWnd::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_ENABLE() QMV_WND_MSG(WM_ENABLE, AfxSig_v_b, void (CWnd::*)(BOOL), OnEnable)
#define ON_WM_ACTIVATE() QMV_WND_MSG(WM_ACTIVATE, AfxSig_v_wWb, void (CWnd::*)(UINT, CWnd*, BOOL), OnActivate)
#define ON_WM_ACTIVATEAPP() QMV_WND_MSG(WM_ACTIVATEAPP, AfxSig_v_bh, void (CWnd::*)(BOOL, DWORD), OnActivateApp)
#define ON_WM_MOUSEACTIVATE() \
  QMV_WND_MSG(WM_MOUSEACTIVATE, AfxSig_i_Www, int (CWnd::*)(CWnd*, UINT, UINT), OnMouseActivate)
#define ON_WM_SETFOCUS() QMV_WND_MSG(WM_SETFOCUS, AfxSig_v_W, void (CWnd::*)(CWnd*), OnSetFocus)
#define ON_WM_KILLFOCUS() QMV_WND_MSG(WM_KILLFOCUS, AfxSig_v_W, void (CWnd::*)(CWnd*), OnKillFocus)
#define ON_WM_CAPTURECHANGED() QMV_WND_MSG(WM_CAPTURECHANGED, AfxSig_v_W, void (CWnd::*)(CWnd*), OnCaptureChanged)
#define ON_WM_SETCURSOR() QMV_WND_MSG(WM_SETCURSOR, AfxSig_b_Www, BOOL (CWnd::*)(CWnd*, UINT, UINT), OnSetCursor)
#define ON_WM_CONTEXTMENU() QMV_WND_MSG(WM_CONTEXTMENU, AfxSig_v_Wp, void (CWnd::*)(CWnd*, CPoint), OnContextMenu)
#define ON_WM_TIMER() QMV_WND_MSG(WM_TIMER, AfxSig_v_u, void (CWnd::*)(UINT_PTR), OnTimer)
#define ON_WM_SYSCOMMAND() QMV_WND_MSG(WM_SYSCOMMAND, AfxSig_v_wl2, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
#define ON_WM_KEYDOWN() QMV_WND_MSG(WM_KEYDOWN, AfxSig_v_www, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() QMV_WND_MSG(WM_KEYUP, AfxSig_v_www, void (CWnd::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_CHAR() QMV_WND_MSG(WM_CHAR, AfxSig_v_www, void (CWnd::*)(UINT, UINT, UINT), OnChar)
#define ON_WM_SYSKEYDOWN() QMV_WND_MSG(WM_SYSKEYDOWN, AfxSig_v_www, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyDown)
#define ON_WM_SYSKEYUP() QMV_WND_MSG(WM_SYSKEYUP, AfxSig_v_www, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyUp)
#define ON_WM_SYSCHAR() QMV_WND_MSG(WM_SYSCHAR, AfxSig_v_www, void (CWnd::*)(UINT, UINT, UINT), OnSysChar)
#define ON_WM_HOTKEY() QMV_WND_MSG(WM_HOTKEY, AfxSig_v_www, void (CWnd::*)(UINT, UINT, UINT), OnHotKey)
#define ON_WM_MOUSEMOVE() QMV_WND_MSG(WM_MOUSEMOVE, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnMouseMove)
#define ON_WM_LBUTTONDOWN() QMV_WND_MSG(WM_LBUTTONDOWN, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP() QMV_WND_MSG(WM_LBUTTONUP, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() QMV_WND_MSG(WM_LBUTTONDBLCLK, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() QMV_WND_MSG(WM_RBUTTONDOWN, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP() QMV_WND_MSG(WM_RBUTTONUP, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() QMV_WND_MSG(WM_RBUTTONDBLCLK, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() QMV_WND_MSG(WM_MBUTTONDOWN, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnMButtonDown)
#define ON_WM_MBUTTONUP() QMV_WND_MSG(WM_MBUTTONUP, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnMButtonUp)
#define ON_WM_MBUTTONDBLCLK() QMV_WND_MSG(WM_MBUTTONDBLCLK, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnMButtonDblClk)
#define ON_WM_XBUTTONDOWN() QMV_WND_MSG(WM_XBUTTONDOWN, AfxSig_v_wwp, void (CWnd::*)(UINT, UINT, CPoint), OnXButtonDown)
#define ON_WM_XBUTTONUP() QMV_WND_MSG(WM_XBUTTONUP, AfxSig_v_wwp, void (CWnd::*)(UINT, UINT, CPoint), OnXButtonUp)
#define ON_WM_XBUTTONDBLCLK() \
  QMV_WND_MSG(WM_XBUTTONDBLCLK, AfxSig_v_wwp, void (CWnd::*)(UINT, UINT, CPoint), OnXButtonDblClk)
#define ON_WM_MOUSEWHEEL() QMV_WND_MSG(WM_MOUSEWHEEL, AfxSig_b_wsp, BOOL (CWnd::*)(UINT, short, CPoint), OnMouseWheel)
#define ON_WM_MOUSEHWHEEL() \
  QMV_WND_MSG(WM_MOUSEHWHEEL, AfxSig_v_wsp, void (CWnd::*)(UINT, short, CPoint), OnMouseHWheel)
#define ON_WM_MOUSELEAVE() QMV_WND_MSG(WM_MOUSELEAVE, AfxSig_v_v, void (CWnd::*)(), OnMouseLeave)
#define ON_WM_MOUSEHOVER() QMV_WND_MSG(WM_MOUSEHOVER, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnMouseHover)
#define ON_WM_NCMOUSEMOVE() QMV_WND_MSG(WM_NCMOUSEMOVE, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnNcMouseMove)
#define ON_WM_NCMOUSELEAVE() QMV_WND_MSG(WM_NCMOUSELEAVE, AfxSig_v_v, void (CWnd::*)(), OnNcMouseLeave)
#define ON_WM_NCLBUTTONDOWN() QMV_WND_MSG(WM_NCLBUTTONDOWN, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnNcLButtonDown)
#define ON_WM_NCLBUTTONUP() QMV_WND_MSG(WM_NCLBUTTONUP, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnNcLButtonUp)
#define ON_WM_NCLBUTTONDBLCLK() \
  QMV_WND_MSG(WM_NCLBUTTONDBLCLK, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnNcLButtonDblClk)
#define ON_WM_NCRBUTTONDOWN() QMV_WND_MSG(WM_NCRBUTTONDOWN, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnNcRButtonDown)
#define ON_WM_NCRBUTTONUP() QMV_WND_MSG(WM_NCRBUTTONUP, AfxSig_v_wp, void (CWnd::*)(UINT, CPoint), OnNcRButtonUp)
#define ON_WM_HSCROLL() QMV_WND_MSG(WM_HSCROLL, AfxSig_v_wwW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnHScroll)
#define ON_WM_VSCROLL() QMV_WND_MSG(WM_VSCROLL, AfxSig_v_wwW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnVScroll)
#define ON_WM_CTLCOLOR() QMV_WND_MSG(WM_CTLCOLOR, AfxSig_h_DWw, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)
#define ON_WM_DRAWITEM() QMV_WND_MSG(WM_DRAWITEM, AfxSig_v_is, void (CWnd::*)(int, LPDRAWITEMSTRUCT), OnDrawItem)
#define ON_WM_MEASUREITEM() \
  QMV_WND_MSG(WM_MEASUREITEM, AfxSig_v_is, void (CWnd::*)(int, LPMEASUREITEMSTRUCT), OnMeasureItem)
#define ON_WM_DELETEITEM() \
  QMV_WND_MSG(WM_DELETEITEM, AfxSig_v_is, void (CWnd::*)(int, LPDELETEITEMSTRUCT), OnDeleteItem)
#define ON_WM_COMPAREITEM() \
  QMV_WND_MSG(WM_COMPAREITEM, AfxSig_i_is, int (CWnd::*)(int, LPCOMPAREITEMSTRUCT), OnCompareItem)
#define ON_WM_CHARTOITEM() QMV_WND_MSG(WM_CHARTOITEM, AfxSig_i_wLw, int (CWnd::*)(UINT, CListBox*, UINT), OnCharToItem)
#define ON_WM_VKEYTOITEM() QMV_WND_MSG(WM_VKEYTOITEM, AfxSig_i_wLw, int (CWnd::*)(UINT, CListBox*, UINT), OnVKeyToItem)
#define ON_WM_PARENTNOTIFY() QMV_WND_MSG(WM_PARENTNOTIFY, AfxSig_v_wl2, void (CWnd::*)(UINT, LPARAM), OnParentNotify)
#define ON_WM_INITMENU() QMV_WND_MSG(WM_INITMENU, AfxSig_v_M, void (CWnd::*)(CMenu*), OnInitMenu)
#define ON_WM_INITMENUPOPUP() \
  QMV_WND_MSG(WM_INITMENUPOPUP, AfxSig_v_Mwb, void (CWnd::*)(CMenu*, UINT, BOOL), OnInitMenuPopup)
#define ON_WM_UNINITMENUPOPUP() \
  QMV_WND_MSG(WM_UNINITMENUPOPUP, AfxSig_v_Mw, void (CWnd::*)(CMenu*, UINT), OnUnInitMenuPopup)
#define ON_WM_MENUSELECT() QMV_WND_MSG(WM_MENUSELECT, AfxSig_v_wwh, void (CWnd::*)(UINT, UINT, HMENU), OnMenuSelect)
#define ON_WM_MENUCHAR() QMV_WND_MSG(WM_MENUCHAR, AfxSig_l_wwM, LRESULT (CWnd::*)(UINT, UINT, CMenu*), OnMenuChar)
#define ON_WM_ENTERMENULOOP() QMV_WND_MSG(WM_ENTERMENULOOP, AfxSig_v_b, void (CWnd::*)(BOOL), OnEnterMenuLoop)
#define ON_WM_EXITMENULOOP() QMV_WND_MSG(WM_EXITMENULOOP, AfxSig_v_b, void (CWnd::*)(BOOL), OnExitMenuLoop)
#define ON_WM_ENTERIDLE() QMV_WND_MSG(WM_ENTERIDLE, AfxSig_v_wW, void (CWnd::*)(UINT, CWnd*), OnEnterIdle)
#define ON_WM_GETDLGCODE() QMV_WND_MSG(WM_GETDLGCODE, AfxSig_u_v, UINT (CWnd::*)(), OnGetDlgCode)
#define ON_WM_CANCELMODE() QMV_WND_MSG(WM_CANCELMODE, AfxSig_v_v, void (CWnd::*)(), OnCancelMode)
#define ON_WM_SETTINGCHANGE() QMV_WND_MSG(WM_SETTINGCHANGE, AfxSig_v_wz, void (CWnd::*)(UINT, LPCTSTR), OnSettingChange)
#define ON_WM_SYSCOLORCHANGE() QMV_WND_MSG(WM_SYSCOLORCHANGE, AfxSig_v_v, void (CWnd::*)(), OnSysColorChange)
#define ON_WM_DISPLAYCHANGE() \
  QMV_WND_MSG(WM_DISPLAYCHANGE, AfxSig_v_wii, void (CWnd::*)(UINT, int, int), OnDisplayChange)
#define ON_WM_DPICHANGED() QMV_WND_MSG(WM_DPICHANGED, AfxSig_l_wl, LRESULT (CWnd::*)(WPARAM, LPARAM), OnDpiChanged)
#define ON_WM_THEMECHANGED() QMV_WND_MSG(WM_THEMECHANGED, AfxSig_l_v, LRESULT (CWnd::*)(), OnThemeChanged)
#define ON_WM_POWERBROADCAST() \
  QMV_WND_MSG(WM_POWERBROADCAST, AfxSig_u_wl, UINT (CWnd::*)(UINT, LPARAM), OnPowerBroadcast)
#define ON_WM_COPYDATA() QMV_WND_MSG(WM_COPYDATA, AfxSig_b_Ws, BOOL (CWnd::*)(CWnd*, COPYDATASTRUCT*), OnCopyData)
#define ON_WM_APPCOMMAND() \
  QMV_WND_MSG(WM_APPCOMMAND, AfxSig_v_Wwww, void (CWnd::*)(CWnd*, UINT, UINT, UINT), OnAppCommand)
// The handler is named OnRawInput, not OnInput. WM_WTSSESSION_CHANGE below is another exception,
// handled by OnSessionChange; a member named after the message would not be found by the macro.
#define ON_WM_INPUT() QMV_WND_MSG(WM_INPUT, AfxSig_v_wh, void (CWnd::*)(UINT, HRAWINPUT), OnRawInput)
#define ON_WM_DROPFILES() QMV_WND_MSG(WM_DROPFILES, AfxSig_v_h, void (CWnd::*)(HDROP), OnDropFiles)
#define ON_WM_DEVICECHANGE() QMV_WND_MSG(WM_DEVICECHANGE, AfxSig_b_wd, BOOL (CWnd::*)(UINT, DWORD_PTR), OnDeviceChange)
#define ON_WM_QUERYENDSESSION() QMV_WND_MSG(WM_QUERYENDSESSION, AfxSig_b_v, BOOL (CWnd::*)(), OnQueryEndSession)
#define ON_WM_ENDSESSION() QMV_WND_MSG(WM_ENDSESSION, AfxSig_v_b, void (CWnd::*)(BOOL), OnEndSession)
#define ON_WM_CHANGEUISTATE() QMV_WND_MSG(WM_CHANGEUISTATE, AfxSig_v_ww, void (CWnd::*)(UINT, UINT), OnChangeUIState)
#define ON_WM_UPDATEUISTATE() QMV_WND_MSG(WM_UPDATEUISTATE, AfxSig_v_ww, void (CWnd::*)(UINT, UINT), OnUpdateUIState)
#define ON_WM_QUERYUISTATE() QMV_WND_MSG(WM_QUERYUISTATE, AfxSig_u_v, UINT (CWnd::*)(), OnQueryUIState)
#define ON_WM_WTSSESSION_CHANGE() \
  QMV_WND_MSG(WM_WTSSESSION_CHANGE, AfxSig_v_ww, void (CWnd::*)(UINT, UINT), OnSessionChange)
#define ON_WM_CLIPBOARDUPDATE() QMV_WND_MSG(WM_CLIPBOARDUPDATE, AfxSig_v_v, void (CWnd::*)(), OnClipboardUpdate)
#define ON_WM_HELPINFO() QMV_WND_MSG(WM_HELPINFO, AfxSig_b_s2, BOOL (CWnd::*)(HELPINFO*), OnHelpInfo)

// Reflected to the control that sent them.
#define ON_WM_CTLCOLOR_REFLECT() \
  QMV_WND_MSG(WM_CTLCOLOR + WM_REFLECT_BASE, AfxSig_h_Dw, HBRUSH(CWnd::*)(CDC*, UINT), CtlColor)
// The reflected handlers are named without the On prefix. The control id of the parent's form is
// dropped as well, which is why the kind is AfxSig_v_s here and AfxSig_v_is in ON_WM_DRAWITEM.
#define ON_WM_DRAWITEM_REFLECT() \
  QMV_WND_MSG(WM_DRAWITEM + WM_REFLECT_BASE, AfxSig_v_s, void(CWnd::*)(LPDRAWITEMSTRUCT), DrawItem)
#define ON_WM_MEASUREITEM_REFLECT() \
  QMV_WND_MSG(WM_MEASUREITEM + WM_REFLECT_BASE, AfxSig_v_s, void(CWnd::*)(LPMEASUREITEMSTRUCT), MeasureItem)
#define ON_WM_DELETEITEM_REFLECT() \
  QMV_WND_MSG(WM_DELETEITEM + WM_REFLECT_BASE, AfxSig_v_s, void(CWnd::*)(LPDELETEITEMSTRUCT), DeleteItem)
// Needs a kind of its own because its int result, the sort order of the two items, must be
// returned; the other item reflections return void.
#define ON_WM_COMPAREITEM_REFLECT() \
  QMV_WND_MSG(WM_COMPAREITEM + WM_REFLECT_BASE, AfxSig_i_s2, int(CWnd::*)(LPCOMPAREITEMSTRUCT), CompareItem)
// The CScrollBar* of the parent's OnHScroll is left out, since the scroll bar is the object whose
// handler runs.
#define ON_WM_HSCROLL_REFLECT() \
  QMV_WND_MSG(WM_HSCROLL + WM_REFLECT_BASE, AfxSig_v_ww, void(CWnd::*)(UINT, UINT), HScroll)
#define ON_WM_VSCROLL_REFLECT() \
  QMV_WND_MSG(WM_VSCROLL + WM_REFLECT_BASE, AfxSig_v_ww, void(CWnd::*)(UINT, UINT), VScroll)
#define ON_WM_PARENTNOTIFY_REFLECT() \
  QMV_WND_MSG(WM_PARENTNOTIFY + WM_REFLECT_BASE, AfxSig_v_wl2, void(CWnd::*)(UINT, LPARAM), ParentNotify)
// The CListBox* is dropped for the same reason, leaving the key and the caret position. The result
// keeps the meaning of -2, -1 or an item index.
#define ON_WM_CHARTOITEM_REFLECT() \
  QMV_WND_MSG(WM_CHARTOITEM + WM_REFLECT_BASE, AfxSig_i_ww, int(CWnd::*)(UINT, UINT), CharToItem)
#define ON_WM_VKEYTOITEM_REFLECT() \
  QMV_WND_MSG(WM_VKEYTOITEM + WM_REFLECT_BASE, AfxSig_i_ww, int(CWnd::*)(UINT, UINT), VKeyToItem)
