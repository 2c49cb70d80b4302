// CWnd::OnWndMsg: finds a window message's handler in the message maps and
// unpacks the message's parameters for the handler's kind; the handlers'
// own defaults, which pass the message on or reflect it to the control that
// sent it.
#include "platform/mfc/afxstate_.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace {

// Registered messages have an entry whose nSig points at the message number.
const AFX_MSGMAP_ENTRY* FindRegistered(const AFX_MSGMAP_ENTRY* lpEntry, UINT message) {
  // The walk ends at the AfxSig_end entry, so a table without that terminator would be read past
  // its end. For registered messages nSig holds an address instead of a signature, which is why
  // the terminator test has to come before the dereference.
  for (; lpEntry->nSig != AfxSig_end; ++lpEntry) {
    // The number behind the pointer is read at each search rather than stored in the table,
    // because RegisterWindowMessage hands it out only at run time. The 0xC000 test must come
    // first: in an ordinary entry nSig is a small signature code, not an address.
    if (lpEntry->nMessage == 0xC000 && *reinterpret_cast<const UINT*>(lpEntry->nSig) == message) return lpEntry;
  }
  return nullptr;
}

// The GET_X_LPARAM and GET_Y_LPARAM macros sign-extend each half. A low word of 0xFFF6 therefore
// becomes -10, as happens on a monitor left of the primary one; LOWORD would give 65526.
CPoint PointOf(LPARAM lParam) { return CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); }
CWnd* WndOf(WPARAM w) { return CWnd::FromHandle(reinterpret_cast<HWND>(w)); }

}  // namespace

// Relies on pWnd and pfn being in scope where it is used. The commas inside a member-pointer type
// are protected by its parentheses, so the type still counts as one macro argument; a blank second
// argument gives an empty call list. The type named must be the handler's real one, since nothing
// checks the cast.
#define QMV_CALL(type, ...) (pWnd->*reinterpret_cast<type>(pfn))(__VA_ARGS__)

// Each case does three things: cuts wParam and lParam into the arguments of one handler shape,
// calls it, and stores what it returns. Cases for void handlers leave lResult as the caller set it
// unless they assign TRUE. A new signature code needs a case here, or its handlers are not called.
static BOOL DispatchWndMsg(CWnd* pWnd, AFX_PMSG pfn, UINT_PTR nSig, UINT message, WPARAM wParam, LPARAM lParam,
                           LRESULT& lResult) {
  using W = CWnd;
  switch (nSig) {
    case AfxSig_v_v:
      QMV_CALL(void(W::*)(), );
      break;
    case AfxSig_b_v:
      lResult = QMV_CALL(BOOL(W::*)(), );
      break;
    case AfxSig_u_v:
      lResult = QMV_CALL(UINT(W::*)(), );
      break;
    case AfxSig_l_v:
      lResult = QMV_CALL(LRESULT(W::*)(), );
      break;
    case AfxSig_l_wl:
      lResult = QMV_CALL(LRESULT(W::*)(WPARAM, LPARAM), wParam, lParam);
      break;
    case AfxSig_i_s:
      // An int result is sign-extended into the LRESULT, so the -1 with which a WM_CREATE handler
      // refuses the window arrives as -1.
      lResult = QMV_CALL(int(W::*)(LPCREATESTRUCT), reinterpret_cast<LPCREATESTRUCT>(lParam));
      break;
    case AfxSig_b_s:
      lResult = QMV_CALL(BOOL(W::*)(LPCREATESTRUCT), reinterpret_cast<LPCREATESTRUCT>(lParam));
      break;
    case AfxSig_v_wii:
      // The two halves are taken unsigned here, unlike the coordinate cases: an lParam of
      // 0x01E00280 gives 640 and 480, and a size above 32767 does not turn negative.
      QMV_CALL(void(W::*)(UINT, int, int), static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case AfxSig_v_ii:
      // These are positions and may be negative, hence the signed macros instead of LOWORD and
      // HIWORD.
      QMV_CALL(void(W::*)(int, int), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      break;
    case AfxSig_v_wp:
      QMV_CALL(void(W::*)(UINT, CPoint), static_cast<UINT>(wParam), PointOf(lParam));
      break;
    case AfxSig_v_wwp:
      QMV_CALL(void(W::*)(UINT, UINT, CPoint), LOWORD(wParam), HIWORD(wParam), PointOf(lParam));
      // The handler returns void and cannot report that it processed the message, so TRUE is
      // reported for it. The same holds for the other void cases that set lResult.
      lResult = TRUE;
      break;
    case AfxSig_b_wsp:
      // The wheel distance is signed. A high word of 0xFF88 becomes -120 through the cast to
      // short, one notch towards the user; without the cast it would be 65416.
      lResult = QMV_CALL(BOOL(W::*)(UINT, short, CPoint), LOWORD(wParam), static_cast<short>(HIWORD(wParam)),
                         PointOf(lParam));
      break;
    case AfxSig_v_wsp:
      QMV_CALL(void(W::*)(UINT, short, CPoint), LOWORD(wParam), static_cast<short>(HIWORD(wParam)), PointOf(lParam));
      break;
    case AfxSig_v_www:
      QMV_CALL(void(W::*)(UINT, UINT, UINT), static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case AfxSig_v_wwW:
      // The scroll code is the low word and the thumb position the high word, so the position has
      // only 16 bits. lParam is the scroll bar control, and is null for a window's own scroll
      // bars.
      QMV_CALL(void(W::*)(UINT, UINT, CScrollBar*), LOWORD(wParam), HIWORD(wParam),
               reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))));
      break;
    case AfxSig_v_ww:
      // The session message uses both parameters whole, the event in wParam and the session id in
      // lParam. Other messages of this shape pack two words into wParam, so the same split would
      // lose the session id.
      if (message == WM_WTSSESSION_CHANGE) {
        QMV_CALL(void(W::*)(UINT, UINT), static_cast<UINT>(wParam), static_cast<UINT>(lParam));
      } else {
        QMV_CALL(void(W::*)(UINT, UINT), LOWORD(wParam), HIWORD(wParam));
      }
      break;
    case AfxSig_h_Dw: {
      // For this shape lParam must point to an AFX_CTLCOLOR. The handler gets only the device
      // context and the control type, unlike the three-argument colour handler that OnWndMsg calls
      // itself.
      auto* ctl = reinterpret_cast<AFX_CTLCOLOR*>(lParam);
      lResult = reinterpret_cast<LRESULT>(QMV_CALL(HBRUSH(W::*)(CDC*, UINT), CDC::FromHandle(ctl->hDC), ctl->nCtlType));
      break;
    }
    case AfxSig_b_D:
      lResult = QMV_CALL(BOOL(W::*)(CDC*), CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
      break;
    case AfxSig_v_W:
      // WM_CAPTURECHANGED names the window gaining the capture in lParam; the other messages of
      // this shape name their window in wParam.
      QMV_CALL(void(W::*)(CWnd*), WndOf(message == WM_CAPTURECHANGED ? static_cast<WPARAM>(lParam) : wParam));
      break;
    case AfxSig_v_wWb:
      // For WM_ACTIVATE the low word is the activation state and the high word is nonzero when the
      // window is minimized. HIWORD is passed as it stands, so test it for nonzero rather than
      // comparing it with TRUE.
      QMV_CALL(void(W::*)(UINT, CWnd*, BOOL), LOWORD(wParam), WndOf(static_cast<WPARAM>(lParam)), HIWORD(wParam));
      break;
    case AfxSig_v_bh:
      QMV_CALL(void(W::*)(BOOL, DWORD), static_cast<BOOL>(wParam), static_cast<DWORD>(lParam));
      break;
    case AfxSig_b_Www:
      lResult = QMV_CALL(BOOL(W::*)(CWnd*, UINT, UINT), WndOf(wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case AfxSig_i_Www:
      lResult = QMV_CALL(int(W::*)(CWnd*, UINT, UINT), WndOf(wParam), LOWORD(lParam), HIWORD(lParam));
      break;
    case AfxSig_v_Wp:
      QMV_CALL(void(W::*)(CWnd*, CPoint), WndOf(wParam), PointOf(lParam));
      break;
    case AfxSig_v_is:
      QMV_CALL(void(W::*)(int, void*), static_cast<int>(wParam), reinterpret_cast<void*>(lParam));
      lResult = TRUE;
      break;
    case AfxSig_i_is:
      lResult = QMV_CALL(int(W::*)(int, void*), static_cast<int>(wParam), reinterpret_cast<void*>(lParam));
      break;
    case AfxSig_v_s:
      QMV_CALL(void(W::*)(void*), reinterpret_cast<void*>(lParam));
      break;
    case AfxSig_i_s2:
      lResult = QMV_CALL(int(W::*)(void*), reinterpret_cast<void*>(lParam));
      break;
    case AfxSig_v_bs:
      QMV_CALL(void(W::*)(BOOL, NCCALCSIZE_PARAMS*), static_cast<BOOL>(wParam),
               reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam));
      break;
    case AfxSig_l_p:
      lResult = QMV_CALL(LRESULT(W::*)(CPoint), PointOf(lParam));
      break;
    case AfxSig_b_b:
      lResult = QMV_CALL(BOOL(W::*)(BOOL), static_cast<BOOL>(wParam));
      break;
    case AfxSig_v_b:
      QMV_CALL(void(W::*)(BOOL), static_cast<BOOL>(wParam));
      break;
    case AfxSig_v_bw:
      QMV_CALL(void(W::*)(BOOL, UINT), static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
      break;
    case AfxSig_v_w:
      QMV_CALL(void(W::*)(UINT), static_cast<UINT>(wParam));
      break;
    case AfxSig_v_u:
      QMV_CALL(void(W::*)(UINT_PTR), static_cast<UINT_PTR>(wParam));
      break;
    case AfxSig_v_wl2:
      QMV_CALL(void(W::*)(UINT, LPARAM), static_cast<UINT>(wParam), lParam);
      break;
    case AfxSig_u_wl:
      lResult = QMV_CALL(UINT(W::*)(UINT, LPARAM), static_cast<UINT>(wParam), lParam);
      break;
    case AfxSig_v_wz:
      QMV_CALL(void(W::*)(UINT, LPCTSTR), static_cast<UINT>(wParam), reinterpret_cast<LPCTSTR>(lParam));
      break;
    case AfxSig_v_wr:
      QMV_CALL(void(W::*)(UINT, LPRECT), static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam));
      lResult = TRUE;
      break;
    case AfxSig_v_is2:
      QMV_CALL(void(W::*)(int, LPSTYLESTRUCT), static_cast<int>(wParam), reinterpret_cast<LPSTYLESTRUCT>(lParam));
      break;
    case AfxSig_b_Ws:
      lResult = QMV_CALL(BOOL(W::*)(CWnd*, COPYDATASTRUCT*), WndOf(wParam), reinterpret_cast<COPYDATASTRUCT*>(lParam));
      break;
    case AfxSig_v_wwh:
      QMV_CALL(void(W::*)(UINT, UINT, HMENU), LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam));
      break;
    case AfxSig_i_wLw:
      // The key is the low word, the caret position the high word, and the list box comes from
      // lParam, so the handler's argument order differs from the order in the message.
      lResult = QMV_CALL(int(W::*)(UINT, CListBox*, UINT), LOWORD(wParam),
                         reinterpret_cast<CListBox*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))), HIWORD(wParam));
      break;
    case AfxSig_i_ww:
      lResult = QMV_CALL(int(W::*)(UINT, UINT), LOWORD(wParam), HIWORD(wParam));
      break;
    // With a high word of 0x8005 the handler gets command 5 and device 0x8000.
    case AfxSig_v_Wwww:
      // The command and the device share the high word; the keys are the low word.
      QMV_CALL(void(W::*)(CWnd*, UINT, UINT, UINT), WndOf(wParam), static_cast<UINT>(HIWORD(lParam) & ~0xF000u),
               static_cast<UINT>(HIWORD(lParam) & 0xF000u), static_cast<UINT>(LOWORD(lParam)));
      lResult = TRUE;
      break;
    case AfxSig_v_wh:
      // The input code is only the low byte of wParam, so the rest is masked off before the
      // handler compares it.
      QMV_CALL(void(W::*)(UINT, HRAWINPUT), static_cast<UINT>(wParam & 0xFF), reinterpret_cast<HRAWINPUT>(lParam));
      break;
    case AfxSig_v_h:
      QMV_CALL(void(W::*)(HANDLE), reinterpret_cast<HANDLE>(wParam));
      break;
    case AfxSig_b_wd:
      lResult = QMV_CALL(BOOL(W::*)(UINT, DWORD_PTR), static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam));
      break;
    case AfxSig_v_wW:
      QMV_CALL(void(W::*)(UINT, CWnd*), static_cast<UINT>(wParam), WndOf(static_cast<WPARAM>(lParam)));
      break;
    case AfxSig_b_s2:
      lResult = QMV_CALL(BOOL(W::*)(void*), reinterpret_cast<void*>(lParam));
      break;
    case AfxSig_v_M:
      QMV_CALL(void(W::*)(CMenu*), CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)));
      break;
    case AfxSig_v_Mwb:
      // The low word is the position of the item that opens the menu, and the high word tells
      // whether it is the window menu.
      QMV_CALL(void(W::*)(CMenu*, UINT, BOOL), CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)), LOWORD(lParam),
               static_cast<BOOL>(HIWORD(lParam)));
      break;
    case AfxSig_v_Mw:
      QMV_CALL(void(W::*)(CMenu*, UINT), CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)), static_cast<UINT>(lParam));
      break;
    case AfxSig_l_wwM:
      lResult = QMV_CALL(LRESULT(W::*)(UINT, UINT, CMenu*), LOWORD(wParam), HIWORD(wParam),
                         CMenu::FromHandle(reinterpret_cast<HMENU>(lParam)));
      break;
    default:
      // For a signature without a case no handler has run. OnWndMsg then reports the message as
      // not handled and does not go on to the base maps.
      return FALSE;
  }
  return TRUE;
}

#undef QMV_CALL

// Returns TRUE when a handler took the message and FALSE when the caller should fall back to
// default processing. On FALSE *pResult is left as it was, so the caller must not read it.
// Commands and notifications go to OnCommand and OnNotify, and control colours have their own
// search; the rest goes through the map loop and DispatchWndMsg.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // Zero is the result reported for void handlers whose case does not assign one.
  LRESULT lResult = 0;
  if (message == WM_COMMAND) {
    // WM_COMMAND does not reach the map loop below, even when OnCommand declines it.
    if (OnCommand(wParam, lParam)) {
      if (pResult) *pResult = 1;
      return TRUE;
    }
    return FALSE;
  }
  if (message == WM_NOTIFY) {
    auto* pNMHDR = reinterpret_cast<NMHDR*>(lParam);
    // A notification without a sender window is treated as not handled, before OnNotify is asked.
    // OnNotify writes its answer to the local lResult, which is copied out only on success.
    if (pNMHDR->hwndFrom && OnNotify(wParam, lParam, &lResult)) {
      if (pResult) *pResult = lResult;
      return TRUE;
    }
    return FALSE;
  }

  // The colour messages of every control kind share one handler.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    // The maps are searched for WM_CTLCOLOR, not for the message that arrived, so one entry serves
    // the whole range. The most derived map comes first, and the first match ends the search.
    for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
      if (const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(pMap->lpEntries, WM_CTLCOLOR, 0, 0)) {
        // This handler takes the control window as a third argument, which no case in
        // DispatchWndMsg supplies, so it is called directly. The last argument is the distance
        // from WM_CTLCOLORMSGBOX: WM_CTLCOLORSTATIC, 0x0138, less 0x0132 gives 6, which is
        // CTLCOLOR_STATIC.
        HBRUSH hbr = (this->*reinterpret_cast<HBRUSH (CWnd::*)(CDC*, CWnd*, UINT)>(e->pfn))(
            CDC::FromHandle(reinterpret_cast<HDC>(wParam)), FromHandle(reinterpret_cast<HWND>(lParam)),
            message - WM_CTLCOLORMSGBOX);
        if (pResult) *pResult = reinterpret_cast<LRESULT>(hbr);
        return TRUE;
      }
    }
    return FALSE;
  }

  // GetMessageMap gives the map of the object's own class, and pfnGetBaseMap leads towards the
  // root. A derived class's entry therefore hides the same message in its bases; a null function
  // pointer ends the chain.
  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    // Numbers from 0xC000 up belong to registered messages and need the lookup through a pointer;
    // below that the number itself is the key.
    const AFX_MSGMAP_ENTRY* lpEntry = message < 0xC000 ? AfxFindMessageEntry(pMap->lpEntries, message, 0, 0)
                                                       : FindRegistered(pMap->lpEntries, message);
    if (!lpEntry) continue;
    // For a registered message nSig is an address and must not reach the switch. Its handlers
    // always have the plain WPARAM and LPARAM shape.
    UINT_PTR nSig = lpEntry->nMessage == 0xC000 ? static_cast<UINT_PTR>(AfxSig_l_wl) : lpEntry->nSig;
    if (!DispatchWndMsg(this, lpEntry->pfn, nSig, message, wParam, lParam, lResult)) return FALSE;
    if (pResult) *pResult = lResult;
    return TRUE;
  }
  return FALSE;
}

// CWnd's own map: the messages a parent reflects to the control they concern,
// and the end of a window's life.

namespace {
// Owner-draw structures all begin with the control kind and its id.
struct OwnerDrawHead {
  // The order and types of these two fields must match the start of the Windows owner-draw
  // structures, because ReflectOwnerDraw reads those through this type.
  UINT CtlType;
  UINT CtlID;
};
// A menu item has no control window, so there is nothing to reflect to.
constexpr UINT kOdtMenu = 1;

// The control a structure names: by its window where the structure carries
// one (drawing, deleting and comparing items, so that controls sharing an
// id each get their own), else by its id.
BOOL ReflectOwnerDraw(HWND hWndParent, const void* pStruct, LRESULT* pResult, HWND hWndItem = nullptr) {
  auto* head = static_cast<const OwnerDrawHead*>(pStruct);
  // This test must come before hWndItem is used: for a menu that field of the draw structure
  // carries a menu handle, not a window.
  if (!head || head->CtlType == kOdtMenu) return FALSE;
  HWND hWndChild = hWndItem ? hWndItem : ::GetDlgItem(hWndParent, static_cast<int>(head->CtlID));
  // FALSE means either that no such child exists or that the child did not take the message.
  // Callers answer both by calling Default.
  return hWndChild && CWnd::ReflectLastMsg(hWndChild, pResult);
}
}  // namespace

// These entries sit in the base map of all windows, so a derived class that maps the same message
// is found first and replaces the reflection. WM_COMPAREITEM uses the signature that returns int
// because its sort result must reach the sender; the other owner-draw entries return nothing.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
QMV_WND_MSG(WM_DRAWITEM, AfxSig_v_is, void (CWnd::*)(int, tagDRAWITEMSTRUCT*), OnDrawItem)
QMV_WND_MSG(WM_MEASUREITEM, AfxSig_v_is, void (CWnd::*)(int, tagMEASUREITEMSTRUCT*), OnMeasureItem)
QMV_WND_MSG(WM_DELETEITEM, AfxSig_v_is, void (CWnd::*)(int, tagDELETEITEMSTRUCT*), OnDeleteItem)
QMV_WND_MSG(WM_COMPAREITEM, AfxSig_i_is, int (CWnd::*)(int, tagCOMPAREITEMSTRUCT*), OnCompareItem)
ON_WM_CTLCOLOR()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_PARENTNOTIFY()
ON_WM_CHARTOITEM()
ON_WM_VKEYTOITEM()
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

void CWnd::OnDrawItem(int, tagDRAWITEMSTRUCT* p) {
  // The structure pointer is tested before hwndItem is read; for a null structure ReflectOwnerDraw
  // returns FALSE and Default runs.
  if (!ReflectOwnerDraw(m_hWnd, p, nullptr, p ? p->hwndItem : nullptr)) Default();
}
void CWnd::OnMeasureItem(int, tagMEASUREITEMSTRUCT* p) {
  // The measure structure has no window field, so the control is found by its id alone.
  if (!ReflectOwnerDraw(m_hWnd, p, nullptr)) Default();
}
void CWnd::OnDeleteItem(int, tagDELETEITEMSTRUCT* p) {
  if (!ReflectOwnerDraw(m_hWnd, p, nullptr, p ? p->hwndItem : nullptr)) Default();
}
int CWnd::OnCompareItem(int, tagCOMPAREITEMSTRUCT* p) {
  LRESULT lResult = 0;
  // The control's answer, negative, zero or positive, is its sort order and must come back
  // unchanged, so it is taken through lResult.
  if (ReflectOwnerDraw(m_hWnd, p, &lResult, p ? p->hwndItem : nullptr)) return static_cast<int>(lResult);
  return static_cast<int>(Default());
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT) {
  LRESULT lResult = 0;
  // The brush travels back as an LRESULT. Default is asked for one only if the control did not
  // answer.
  if (pWnd && ReflectLastMsg(pWnd->m_hWnd, &lResult)) return reinterpret_cast<HBRUSH>(lResult);
  return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
  // The raw handle is taken from the current message instead of the CScrollBar argument. It is
  // null when the window's own scroll bar moved, and the message then goes to Default.
  auto hWndBar = reinterpret_cast<HWND>(GetCurrentMessage()->lParam);
  if (hWndBar && ReflectLastMsg(hWndBar)) return;
  Default();
}
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) {
  auto hWndBar = reinterpret_cast<HWND>(GetCurrentMessage()->lParam);
  if (hWndBar && ReflectLastMsg(hWndBar)) return;
  Default();
}
void CWnd::OnParentNotify(UINT message, LPARAM lParam) {
  // The high word carries the child's id, so only the low word is compared: 0x03E90001 is
  // WM_CREATE for child 1001. For the mouse events reported this way lParam holds coordinates, not
  // a window, so they must not be reflected.
  if ((LOWORD(message) == WM_CREATE || LOWORD(message) == WM_DESTROY) &&
      ReflectLastMsg(reinterpret_cast<HWND>(lParam))) {
    return;
  }
  Default();
}
int CWnd::OnCharToItem(UINT, CListBox*, UINT) {
  LRESULT lResult = 0;
  // The list box handle comes from the message itself. Its answer tells the list box which item to
  // select, or through a negative value what else to do, so the sign must survive the casts.
  if (ReflectLastMsg(reinterpret_cast<HWND>(GetCurrentMessage()->lParam), &lResult)) return static_cast<int>(lResult);
  return static_cast<int>(Default());
}
int CWnd::OnVKeyToItem(UINT, CListBox*, UINT) {
  LRESULT lResult = 0;
  if (ReflectLastMsg(reinterpret_cast<HWND>(GetCurrentMessage()->lParam), &lResult)) return static_cast<int>(lResult);
  return static_cast<int>(Default());
}

// Handlers that pass the message on.

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
// This and the handlers below ignore their arguments because Default takes none and works from the
// message being handled. An override that changes its arguments and calls the base does not change
// what the default processing sees, except through a structure the message points to.
BOOL CWnd::OnNcCreate(LPCREATESTRUCT) { return static_cast<BOOL>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
// The default processing validates the update region. An override that neither calls this nor uses
// BeginPaint will be sent WM_PAINT again and again.
void CWnd::OnPaint() { Default(); }
void CWnd::OnNcPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnSizing(UINT, LPRECT) { Default(); }
void CWnd::OnMoving(UINT, LPRECT) { Default(); }
void CWnd::OnEnterSizeMove() { Default(); }
void CWnd::OnExitSizeMove() { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
// The structure belongs to the sender and can be changed, so an override may adjust the position
// either before or after calling this.
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnStyleChanged(int, LPSTYLESTRUCT) { Default(); }
void CWnd::OnStyleChanging(int, LPSTYLESTRUCT) { Default(); }
void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
BOOL CWnd::OnNcActivate(BOOL) { return static_cast<BOOL>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnActivateApp(BOOL, DWORD) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
// TRUE stops further processing of the cursor message, so the default's own answer has to be
// returned.
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
// An override should pass on the codes it does not use, since moving, sizing and closing from the
// title bar depend on the default.
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnHotKey(UINT, UINT, UINT) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnXButtonDown(UINT, UINT, CPoint) { Default(); }
void CWnd::OnXButtonUp(UINT, UINT, CPoint) { Default(); }
void CWnd::OnXButtonDblClk(UINT, UINT, CPoint) { Default(); }
// The vertical wheel returns a result and the horizontal one below does not, so the two need
// different signatures in DispatchWndMsg.
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseHWheel(UINT, short, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnMouseHover(UINT, CPoint) { Default(); }
void CWnd::OnNcMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnNcMouseLeave() { Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnNcRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnInitMenu(CMenu*) { Default(); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
void CWnd::OnUnInitMenuPopup(CMenu*, UINT) { Default(); }
void CWnd::OnMenuSelect(UINT, UINT, HMENU) { Default(); }
LRESULT CWnd::OnMenuChar(UINT, UINT, CMenu*) { return Default(); }
void CWnd::OnEnterMenuLoop(BOOL) { Default(); }
void CWnd::OnExitMenuLoop(BOOL) { Default(); }
void CWnd::OnEnterIdle(UINT, CWnd*) { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
void CWnd::OnCancelMode() { Default(); }
void CWnd::OnSettingChange(UINT, LPCTSTR) { Default(); }
void CWnd::OnSysColorChange() { Default(); }
void CWnd::OnDisplayChange(UINT, int, int) { Default(); }
LRESULT CWnd::OnDpiChanged(WPARAM, LPARAM) { return Default(); }
LRESULT CWnd::OnThemeChanged() { return Default(); }
UINT CWnd::OnPowerBroadcast(UINT, LPARAM) { return static_cast<UINT>(Default()); }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
void CWnd::OnAppCommand(CWnd*, UINT, UINT, UINT) { Default(); }
void CWnd::OnRawInput(UINT, HRAWINPUT) { Default(); }
void CWnd::OnDropFiles(HANDLE) { Default(); }
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }
// A result of FALSE refuses the end of the session, so the default's answer is passed back instead
// of a constant.
BOOL CWnd::OnQueryEndSession() { return static_cast<BOOL>(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
void CWnd::OnChangeUIState(UINT, UINT) { Default(); }
void CWnd::OnUpdateUIState(UINT, UINT) { Default(); }
UINT CWnd::OnQueryUIState() { return static_cast<UINT>(Default()); }
void CWnd::OnSessionChange(UINT, UINT) { Default(); }
void CWnd::OnClipboardUpdate() { Default(); }
BOOL CWnd::OnHelpInfo(HELPINFO*) { return static_cast<BOOL>(Default()); }
