// CWnd over user32: the permanent and temporary handle maps, the creation
// hook that attaches a CWnd before its window's first message, subclassing,
// the framework's window procedure, command and notification routing with
// reflection to child controls, modal loops and bar layout.
#include <utility>
#include <cwchar>
#include <mutex>
#include <set>
#include <string>

#include "platform/mfc/afxext.h"
#include "platform/mfc/afxstate_.h"

// Ties window handles to CWnd objects through maps kept per thread and routes each window's
// messages to its object. CreateEx leaves the object pending in the thread state, the hook
// attaches it and installs AfxWndProc, and from then on AfxWndProc looks the object up and
// AfxCallWndProc runs its WindowProc. Messages without a handler go on to the procedure that was
// replaced. The message being handled stays in the thread's lastSentMsg, on which Default and
// reflection to child controls depend. OnNcDestroy ends the tie: it detaches the handle first and
// calls PostNcDestroy last, since the object may delete itself there.
IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

namespace qmv::mfc {

ThreadState::~ThreadState() {
  // The tip's window goes with the thread's other windows.
  if (pToolTip) {
    // Detached before the delete, because ~CWnd destroys the window of an object that is still in
    // the permanent map.
    if (pToolTip->m_hWnd) pToolTip->Detach();
    delete pToolTip;
  }
  // Wrappers do not own their handles. With the handle cleared, ~CWnd neither destroys the window
  // nor calls Detach, which would change the map being emptied.
  wnds.DeleteTemp([](CWnd* p) { p->m_hWnd = nullptr; });
  dcs.DeleteTemp([](CDC* p) { p->m_hDC = p->m_hAttribDC = nullptr; });
  gdi.DeleteTemp([](CGdiObject* p) { p->m_hObject = nullptr; });
  menus.DeleteTemp([](CMenu* p) { p->m_hMenu = nullptr; });
}

// Ends the life of every temporary wrapper of this thread. A pointer from FromHandle must not be
// kept past this call, which OnIdle makes on its later passes and ThreadEntry makes as a thread
// ends.
void DeleteTempMaps() {
  CWnd::DeleteTempMap();
  CDC::DeleteTempMap();
  CGdiObject::DeleteTempMap();
  CMenu::DeleteTempMap();
}

ThreadState& GetThreadState() {
  // One state per thread, built on first use and destroyed at thread exit. A handle attached on
  // one thread is therefore not found in the permanent map of another.
  static thread_local ThreadState state;
  return state;
}

}  // namespace qmv::mfc

using qmv::mfc::GetThreadState;

// The handle map.

CWnd* PASCAL CWnd::FromHandle(HWND hWnd) {
  return GetThreadState().wnds.FromHandle(hWnd, [](HWND h) {
    // A temporary of the control's own class where callers cast to it
    // (CPropertySheet::GetTabControl, CListCtrl::GetHeaderCtrl), so that the
    // object is of the type they use.
    WCHAR name[64] = {};
    ::GetClassNameW(h, name, 64);
    CWnd* p;
    if (std::wcscmp(name, WC_TABCONTROLW) == 0) {
      p = new CTabCtrl;
    } else if (std::wcscmp(name, WC_HEADERW) == 0) {
      p = new CHeaderCtrl;
    } else if (std::wcscmp(name, TOOLBARCLASSNAMEW) == 0) {
      p = new CToolBarCtrl;
    } else {
      p = new CWnd;
    }
    // Set directly and not through Attach, which would enter the wrapper in the permanent map and
    // make it responsible for the window.
    p->m_hWnd = h;
    return p;
  });
}

// Finds objects tied to the handle by Attach and creates nothing, so null means that no CWnd of
// this thread owns the window.
CWnd* PASCAL CWnd::FromHandlePermanent(HWND hWnd) {
  return hWnd ? GetThreadState().wnds.LookupPermanent(hWnd) : nullptr;
}

void PASCAL CWnd::DeleteTempMap() {
  GetThreadState().wnds.DeleteTemp([](CWnd* p) { p->m_hWnd = nullptr; });
}

BOOL CWnd::Attach(HWND hWndNew) {
  // An object holds one handle at a time: attaching a second needs a Detach first, and a refused
  // call changes nothing.
  if (!hWndNew || m_hWnd) return FALSE;
  GetThreadState().wnds.SetPermanent(hWndNew, this);
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  if (hWnd) GetThreadState().wnds.RemoveHandle(hWnd, this);
  m_hWnd = nullptr;
  return hWnd;
}

CWnd::~CWnd() {
  // These constants hold placement values, not windows. They are also destroyed at program exit,
  // after the main thread's thread_local state, so they must not reach the maps.
  if (this == &wndTop || this == &wndBottom || this == &wndTopMost || this == &wndNoTopMost) return;
  // A hosted control goes with its object even when its window went first.
  if (m_pCtrlSite) DestroyWindow();
  // A window whose object goes away goes with it.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
  // Still set for an object that is not the permanent owner of the handle; it lets go of the
  // handle and leaves the window alive.
  if (m_hWnd) Detach();
}

// Subclassing.

BOOL CWnd::SubclassWindow(HWND hWnd) {
  // Attach comes before the procedure is swapped, because AfxWndProc finds the object through the
  // map and would treat the window as unknown.
  if (!::IsWindow(hWnd) || !Attach(hWnd)) return FALSE;
  PreSubclassWindow();
  WNDPROC* lplpfn = GetSuperWndProcAddr();
  auto oldWndProc =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // A window that already runs AfxWndProc must not save it as the original: DefWindowProc would
  // call AfxWndProc again, without end.
  if (oldWndProc != &AfxWndProc) *lplpfn = oldWndProc;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  HWND hWndControl = ::GetDlgItem(qmv::mfc::Hwnd(pParent), static_cast<int>(nID));
  return hWndControl ? SubclassWindow(hWndControl) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  WNDPROC* lplpfn = GetSuperWndProcAddr();
  // With no saved procedure AfxWndProc stays in place. Once Detach has run it finds no object and
  // passes messages to DefWindowProcW.
  if (*lplpfn) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(*lplpfn));
  *lplpfn = nullptr;
  return Detach();
}

// Called with m_hWnd already set, from SubclassWindow and from the creation hook. In the hook this
// is before the window's first message, so an override can prepare the object but not rely on
// WM_CREATE having run.
void CWnd::PreSubclassWindow() {}

// The creation hook.

namespace {

LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  auto& state = GetThreadState();
  // HCBT_CREATEWND arrives inside CreateWindowExW, before WM_NCCREATE, with the new handle in
  // wParam. Without a pending object the window is not ours and is left alone.
  if (code == HCBT_CREATEWND && state.pWndInit) {
    HWND hWnd = reinterpret_cast<HWND>(wParam);
    CWnd* pWndInit = state.pWndInit;
    // Cleared before any other code runs, so that a window created from PreSubclassWindow is not
    // attached to the same object. The null also tells AfxUnhookWindowCreate that the window was
    // made.
    state.pWndInit = nullptr;
    pWndInit->Attach(hWnd);
    pWndInit->PreSubclassWindow();
    WNDPROC* pOldWndProc = pWndInit->GetSuperWndProcAddr();
    auto oldWndProc =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (oldWndProc != &AfxWndProc) *pOldWndProc = oldWndProc;
  }
  return ::CallNextHookEx(state.hHookOldCbtFilter, code, wParam, lParam);
}

}  // namespace

void AFXAPI AfxHookWindowCreate(CWnd* pWnd) {
  auto& state = GetThreadState();
  if (state.pWndInit == pWnd) return;
  // The hook stays for the thread's life: one per thread, set on first use.
  if (!state.hHookOldCbtFilter) {
    state.hHookOldCbtFilter = ::SetWindowsHookExW(WH_CBT, &CbtFilterHook, nullptr, ::GetCurrentThreadId());
    if (!state.hHookOldCbtFilter) AfxThrowMemoryException();
  }
  // Set last: if the hook cannot be installed, the throw above leaves no object pending for some
  // later window.
  state.pWndInit = pWnd;
}

// Returns TRUE when the hook took the pending object, and FALSE when creation failed before the
// hook saw a window. In that case the pointer is dropped, or the next window created on the thread
// would get the object.
BOOL AFXAPI AfxUnhookWindowCreate() {
  auto& state = GetThreadState();
  if (state.pWndInit) {
    // The window was never made.
    state.pWndInit = nullptr;
    return FALSE;
  }
  return TRUE;
}

// The window procedure.

WNDPROC AFXAPI AfxGetAfxWndProc() { return &AfxWndProc; }

LRESULT AFXAPI AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  auto& state = GetThreadState();
  // Handlers send messages of their own, which come back through here. If a WM_COMMAND handler
  // causes a WM_SETTEXT, the inner call overwrites lastSentMsg and restores it, so a later Default
  // still sees WM_COMMAND.
  MSG oldState = state.lastSentMsg;
  state.lastSentMsg.hwnd = hWnd;
  state.lastSentMsg.message = nMsg;
  state.lastSentMsg.wParam = wParam;
  state.lastSentMsg.lParam = lParam;
  LRESULT lResult = 0;
  try {
    // The object may delete itself in here, on WM_NCDESTROY for example, so nothing below touches
    // pWnd.
    lResult = pWnd->WindowProc(nMsg, wParam, lParam);
  } catch (CException* e) {
    CWinThread* pThread = AfxGetThread();
    lResult = pThread ? pThread->ProcessWndProcException(e, &state.lastSentMsg) : 0;
    e->Delete();
    // A result of -1 from WM_CREATE makes CreateWindowExW destroy the window and return null, so
    // an exception in the handler fails the creation.
    if (nMsg == WM_CREATE) lResult = -1;
  }
  state.lastSentMsg = oldState;
  return lResult;
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  if (nMsg == WM_QUERYAFXWNDPROC) return 1;
  CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
  // Reached for windows that were detached but still run AfxWndProc, and for messages that arrive
  // after OnNcDestroy has removed the object.
  if (!pWnd || pWnd->m_hWnd != hWnd) return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
  return AfxCallWndProc(pWnd, hWnd, nMsg, wParam, lParam);
}

// Returns the thread's shared record, not a copy: its contents change with the next message
// handled. Time and position are filled in here because AfxCallWndProc does not store them.
const MSG* PASCAL CWnd::GetCurrentMessage() {
  auto& state = GetThreadState();
  state.lastSentMsg.time = static_cast<DWORD>(::GetMessageTime());
  DWORD pos = ::GetMessagePos();
  // The macros sign-extend each half, which keeps positions negative on a monitor left of or above
  // the primary one.
  state.lastSentMsg.pt = {GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  return &state.lastSentMsg;
}

LRESULT CWnd::Default() {
  // Uses the message as it arrived, so a handler that changed its own parameters must call
  // DefWindowProc directly for the change to count.
  const MSG& msg = GetThreadState().lastSentMsg;
  return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

// Looks for the replaced procedure in the object first, then in the slot GetSuperWndProcAddr
// gives, and falls back to the system default. Calling through CallWindowProcW keeps the behaviour
// of a subclassed control.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  WNDPROC* lplpfn = GetSuperWndProcAddr();
  if (*lplpfn) return ::CallWindowProcW(*lplpfn, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT lResult = 0;
  // FALSE from OnWndMsg means no handler took the message, and whatever it left in lResult is
  // replaced by the default's answer.
  if (!OnWndMsg(message, wParam, lParam, &lResult)) lResult = DefWindowProc(message, wParam, lParam);
  return lResult;
}

// Window classes.

namespace {

// Held across the check and the registration together, so two threads cannot both find a class
// absent and both try to register it.
std::mutex g_classLock;

bool IsRegistered(HINSTANCE hInstance, LPCWSTR name) {
  WNDCLASSW wc{};
  return ::GetClassInfoW(hInstance, name, &wc) != FALSE;
}

// Registers one of the framework's own classes the first time it is asked for.
void RegisterFrameworkClass(LPCWSTR name) {
  HINSTANCE hInst = AfxGetInstanceHandle();
  std::lock_guard lock(g_classLock);
  if (IsRegistered(hInst, name)) return;
  WNDCLASSW wc{};
  // The class does not name AfxWndProc. The creation hook installs that for each window and saves
  // DefWindowProcW as the procedure to fall back on.
  wc.lpfnWndProc = &::DefWindowProcW;
  wc.hInstance = hInst;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  wc.style = CS_DBLCLKS;
  if (std::wcscmp(name, AFX_WNDFRAMEORVIEW) == 0 || std::wcscmp(name, AFX_WNDMDIFRAME) == 0) {
    wc.style |= CS_HREDRAW | CS_VREDRAW;
    // Windows takes a system colour plus one in place of a brush: COLOR_WINDOW is 5, so the field
    // holds 6. The one keeps colour 0 apart from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  } else if (std::wcscmp(name, AFX_WNDCONTROLBAR) == 0) {
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  }
  ::RegisterClassW(&wc);
}

}  // namespace

namespace qmv::mfc {
void RegisterClassOnce(LPCWSTR name) { RegisterFrameworkClass(name); }
}  // namespace qmv::mfc

LPCTSTR AFXAPI AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
  static std::set<std::wstring> names;  // nodes stay put: the names handed out stay valid
  HINSTANCE hInst = AfxGetInstanceHandle();
  wchar_t buffer[128];
  // The name is built from every argument, so equal arguments share one class: style CS_DBLCLKS,
  // which is 8, gives ":8:" after the instance. With 64-bit pointers printed in at most 18
  // characters it needs about 88 of the 128.
  std::swprintf(buffer, 128, L"Afx:%p:%x:%p:%p:%p", static_cast<void*>(hInst), nClassStyle, static_cast<void*>(hCursor),
                static_cast<void*>(hbrBackground), static_cast<void*>(hIcon));
  std::lock_guard lock(g_classLock);
  auto it = names.insert(buffer).first;
  if (!IsRegistered(hInst, it->c_str())) {
    WNDCLASSW wc{};
    wc.style = nClassStyle;
    wc.lpfnWndProc = &::DefWindowProcW;
    wc.hInstance = hInst;
    wc.hIcon = hIcon;
    wc.hCursor = hCursor;
    wc.hbrBackground = hbrBackground;
    wc.lpszClassName = it->c_str();
    // The name stays in the set after a failure, which does no harm: the next call finds the class
    // unregistered and tries again.
    if (!::RegisterClassW(&wc)) AfxThrowResourceException();
  }
  return it->c_str();
}

BOOL AFXAPI AfxRegisterClass(WNDCLASS* lpWndClass) {
  std::lock_guard lock(g_classLock);
  // An existing class of that name counts as success, even when its other fields differ from those
  // passed in.
  if (IsRegistered(lpWndClass->hInstance, lpWndClass->lpszClassName)) return TRUE;
  return ::RegisterClassW(lpWndClass) != 0;
}

// Creation and destruction.

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // An override may change any field of cs, since CreateEx creates the window from cs. Returning
  // FALSE cancels the creation and leads to PostNcDestroy.
  if (!cs.lpszClass) {
    RegisterFrameworkClass(AFX_WND);
    cs.lpszClass = AFX_WND;
  }
  return TRUE;
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void* pContext) {
  (void)pContext;
  // Only children come through Create.
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  // Turns edges into a size: {10, 20, 110, 70} becomes position 10, 20 and size 100 by 50. The id
  // travels in the menu argument, where Windows expects a child's control id.
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, qmv::mfc::Hwnd(pParentWnd),
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  // Refused without PostNcDestroy, because the object still belongs to a living window.
  if (m_hWnd) return FALSE;  // one window per object
  CREATESTRUCT cs{};
  cs.dwExStyle = dwExStyle;
  cs.lpszClass = lpszClassName;
  cs.lpszName = lpszWindowName;
  cs.style = static_cast<LONG>(dwStyle);
  cs.x = x;
  cs.y = y;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.hwndParent = hWndParent;
  cs.hMenu = nIDorHMenu;
  cs.hInstance = AfxGetInstanceHandle();
  cs.lpCreateParams = lpParam;
  if (!PreCreateWindow(cs)) {
    // The object may delete itself here, as it may after a failed creation, so a caller must not
    // use a heap object of such a class once FALSE comes back.
    PostNcDestroy();
    return FALSE;
  }
  AfxHookWindowCreate(this);
  HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // A creation that fails after the hook ran does not come this way: OnNcDestroy has already
  // called PostNcDestroy, and a second call could delete the object twice. Only the local hWnd is
  // read afterwards.
  if (!AfxUnhookWindowCreate()) PostNcDestroy();  // no window was made: the object is done with
  return hWnd != nullptr;
}

void AfxReleaseControlSite(COleControlSite* site);  // OleControl.cpp

// Returns FALSE when there is no window to destroy. For a permanent object the call runs
// OnNcDestroy before it returns, so the object itself may no longer exist then.
BOOL CWnd::DestroyWindow() {
  if (m_pCtrlSite) {
    // The control takes its window down when it is deactivated.
    AfxReleaseControlSite(std::exchange(m_pCtrlSite, nullptr));
    if (!m_hWnd) return TRUE;
    // The site may have destroyed the window without the object hearing of it, which leaves a dead
    // handle to remove from the map.
    if (!::IsWindow(m_hWnd)) {
      Detach();
      return TRUE;
    }
  }
  if (!m_hWnd) return FALSE;
  // Looked up before the window goes, since afterwards the map no longer has it. A non-null pWnd
  // keeps the test below from reading members of a deleted object.
  CWnd* pWnd = FromHandlePermanent(m_hWnd);
  HWND hWnd = m_hWnd;
  BOOL bResult = ::DestroyWindow(hWnd);
  // A permanent object may be gone now (PostNcDestroy). An object the map
  // does not know forgets the handle; a temporary one keeps it until idle.
  if (!pWnd && GetThreadState().wnds.LookupTemporary(hWnd) != this) m_hWnd = nullptr;
  return bResult;
}

// The last call made on the object for its window, with m_hWnd already null. Classes created on
// the heap can delete themselves in an override, which must also expect to be called when no
// window was ever made.
void CWnd::PostNcDestroy() {}

void CWnd::OnNcDestroy() {
  // The main window of a thread ends its message loop.
  if (CWinThread* pThread = AfxGetThread()) {
    // Cleared here so that GetMainWnd and OnIdle do not use an object that is about to go. The
    // quit message makes PumpMessage return FALSE, which ends Run.
    if (pThread->m_pMainWnd == this) {
      AfxPostQuitMessage(0);
      pThread->m_pMainWnd = nullptr;
    }
    if (pThread->m_pActiveWnd == this) pThread->m_pActiveWnd = nullptr;
  }
  // Read before Default, because the procedure called there may replace itself as it cleans up. A
  // changed value afterwards means the current procedure is not ours to overwrite.
  auto pfnWndProc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC));
  Default();
  // Put the original procedure back unless someone subclassed after us.
  if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == pfnWndProc) {
    WNDPROC pfnSuper = *GetSuperWndProcAddr();
    if (pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnSuper));
  }
  // Detached first, so that ~CWnd finds no handle if PostNcDestroy deletes the object. No member
  // may be used after that call.
  Detach();
  PostNcDestroy();
}

// Commands, notifications and reflection.

namespace {

// Asks whether a command is enabled, without changing anything.
class CTestCmdUI : public CCmdUI {
 public:
  // Starts as TRUE, so a command without an update handler counts as enabled and is still sent.
  BOOL m_bEnabled = TRUE;
  void Enable(BOOL bOn) override {
    m_bEnabled = bOn;
    m_bEnableChanged = TRUE;
  }
  // An update handler may also set a check mark or text. There is no menu item or button behind
  // this object, so those calls do nothing.
  void SetCheck(int) override {}
  void SetRadio(BOOL) override {}
  void SetText(LPCTSTR) override {}
};

}  // namespace

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the id and the high word the notification code: 0x030003E9 is EN_CHANGE
  // (0x0300) from control 1001. A null lParam means no control sent it.
  UINT nID = LOWORD(wParam);
  auto hWndCtrl = reinterpret_cast<HWND>(lParam);
  int nCode = HIWORD(wParam);
  if (!hWndCtrl) {
    // A menu item or an accelerator: a command disabled since the menu was
    // shown (or never shown, for accelerators) is dropped.
    if (nID == 0) return FALSE;
    CTestCmdUI state;
    state.m_nID = nID;
    OnCmdMsg(nID, CN_UPDATE_COMMAND_UI, &state, nullptr);
    // TRUE marks the disabled command as handled, so it does not go on to DefWindowProc.
    if (!state.m_bEnabled) return TRUE;
    // The high word is 0 from a menu and 1 from an accelerator; both become the same code, so one
    // map entry serves both.
    nCode = CN_COMMAND;
  } else {
    // A control's notification: the control may take it itself.
    if (ReflectLastMsg(hWndCtrl)) return TRUE;
    // Tested after reflection, so a control without an id can still handle its own notifications.
    if (nID == 0) return FALSE;
  }
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  (void)wParam;
  auto* pNMHDR = reinterpret_cast<NMHDR*>(lParam);
  // The control gets the first chance; if it takes the notification, the parent's message map is
  // not searched.
  if (ReflectLastMsg(pNMHDR->hwndFrom, pResult)) return TRUE;
  AFX_NOTIFY notify{pResult, pNMHDR};
  // A tool tip names its tool in idFrom; its notifications are found in the
  // message map by the tip's own control id, 0 for the pop-up it is
  // (ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, ...)).
  UINT nID = static_cast<UINT>(pNMHDR->idFrom);
  // Notification codes are negative numbers held as unsigned and count downwards, so TTN_FIRST is
  // the largest of the range and TTN_LAST the smallest.
  if (pNMHDR->code <= TTN_FIRST && pNMHDR->code >= TTN_LAST)
    nID = (::GetWindowLongPtrW(pNMHDR->hwndFrom, GWL_STYLE) & WS_CHILD) ? ::GetDlgCtrlID(pNMHDR->hwndFrom) : 0;
  // Packs the low 16 bits of the code with WM_NOTIFY into one number for the map search: NM_CLICK,
  // -2, becomes 0x004EFFFE.
  return OnCmdMsg(nID,
                  static_cast<int>(MAKELONG(static_cast<WORD>(pNMHDR->code), WM_NOTIFY)), &notify, nullptr);
}

BOOL PASCAL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult) {
  // Reflection needs a CWnd attached to the control; a plain dialog control has none and its
  // message stays with the parent.
  CWnd* pWnd = FromHandlePermanent(hWndChild);
  return pWnd ? pWnd->SendChildNotifyLastMsg(pResult) : FALSE;
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult) {
  // Takes the parent's message from the thread state, so this works only while the parent is still
  // handling that message.
  const MSG msg = GetThreadState().lastSentMsg;
  return OnChildNotify(msg.message, msg.wParam, msg.lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Offers a parent's message to the control's own map under a shifted number, so it cannot be
// mistaken for the same message sent to the control itself. TRUE means taken; FALSE leaves it to
// the parent.
BOOL CWnd::ReflectChildNotify(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT dummy = 0;
  // Callers such as OnCommand pass no result, while the cases below write through the pointer.
  if (!pResult) pResult = &dummy;
  switch (uMsg) {
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_PARENTNOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
      return OnWndMsg(WM_REFLECT_BASE + uMsg, wParam, lParam, pResult);
    case WM_COMMAND: {
      // Reflected commands go to this control's own map only, not on to a
      // frame's routing.
      int nCode = HIWORD(wParam);
      if (CCmdTarget::OnCmdMsg(0, static_cast<int>(MAKELONG(nCode, WM_REFLECT_BASE + WM_COMMAND)), nullptr, nullptr)) {
        *pResult = 1;
        return TRUE;
      }
      return FALSE;
    }
    case WM_NOTIFY: {
      auto* pNMHDR = reinterpret_cast<NMHDR*>(lParam);
      AFX_NOTIFY notify{pResult, pNMHDR};
      return CCmdTarget::OnCmdMsg(
          0, static_cast<int>(MAKELONG(static_cast<WORD>(pNMHDR->code), WM_REFLECT_BASE + WM_NOTIFY)), &notify,
          nullptr);
    }
    default:
      if (uMsg >= WM_CTLCOLORMSGBOX && uMsg <= WM_CTLCOLORSTATIC) {
        // The seven colour messages are consecutive, so the difference is the control type:
        // WM_CTLCOLORSTATIC is 0x138, less 0x132 gives 6, CTLCOLOR_STATIC.
        AFX_CTLCOLOR ctl{m_hWnd, reinterpret_cast<HDC>(wParam), uMsg - WM_CTLCOLORMSGBOX};
        BOOL bResult = OnWndMsg(WM_REFLECT_BASE + WM_CTLCOLOR, 0, reinterpret_cast<LPARAM>(&ctl), pResult);
        // No brush: the parent chooses.
        if (*pResult == 0) bResult = FALSE;
        return bResult;
      }
      return FALSE;
  }
}

// Pre-translation.

BOOL CWnd::PreTranslateMessage(MSG* pMsg) {
  // The mouse may show or take away a tool tip; nothing is translated.
  FilterToolTipMessage(pMsg);
  return FALSE;
}

BOOL PASCAL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
  // GetParent gives the owner of a popup, so the walk can pass from a dialog to its owner. A
  // message without a window skips the loop.
  for (HWND hWnd = pMsg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
    CWnd* pWnd = FromHandlePermanent(hWnd);
    if (pWnd && pWnd->PreTranslateMessage(pMsg)) return TRUE;
    // Tested after the call, so the stop window gets its turn too. With a null stop the walk goes
    // all the way up.
    if (hWnd == hWndStop) break;
  }
  return FALSE;
}

// Modal loops.

namespace {
// The caret's blink timer: a window shown on idle is shown by then at the latest.
constexpr UINT kWmSysTimer = 0x0118;
}  // namespace

// Returns the result given to EndModalLoop, or -1 when WM_QUIT ended the loop. Each iteration
// idles while the queue is empty, then pumps until it is empty again.
int CWnd::RunModalLoop(DWORD dwFlags) {
  BOOL bIdle = TRUE;
  LONG lIdleCount = 0;
  BOOL bShowIdle = (dwFlags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
  HWND hWndParent = ::GetParent(m_hWnd);
  m_nFlags |= (WF_MODALLOOP | WF_CONTINUEMODAL);
  CWinThread* pThread = AfxGetThread();
  // Must be the same MSG that AfxPumpMessage fills, because the tests below look at the message it
  // just handled.
  MSG* pMsg = pThread ? &pThread->m_msgCur : &GetThreadState().msgCur;

  for (;;) {
    // Idle while the queue is empty: the owner hears WM_ENTERIDLE once, the
    // window WM_KICKIDLE until it asks for no more.
    while (bIdle && !::PeekMessageW(pMsg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (bShowIdle) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        bShowIdle = FALSE;
      }
      if (!(dwFlags & MLF_NOIDLEMSG) && hWndParent && lIdleCount == 0) {
        ::SendMessageW(hWndParent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
      }
      // A zero answer to WM_KICKIDLE ends idling, after which AfxPumpMessage blocks until a
      // message comes. The count tells the handler which pass this is.
      if ((dwFlags & MLF_NOKICKIDLE) || !SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, lIdleCount++)) bIdle = FALSE;
    }
    do {
      if (!AfxPumpMessage()) {
        // WM_QUIT: leave the loop and let the outer one see it too.
        AfxPostQuitMessage(0);
        m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
        return -1;
      }
      if (bShowIdle && (pMsg->message == kWmSysTimer || pMsg->message == WM_SYSKEYDOWN)) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        bShowIdle = FALSE;
      }
      // Checked after each message, since its handler may have called EndModalLoop, and before the
      // next one is fetched.
      if (!ContinueModal()) {
        m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
        return m_nModalResult;
      }
      if (AfxIsIdleMessage(pMsg)) {
        bIdle = TRUE;
        lIdleCount = 0;
      }
    } while (::PeekMessageW(pMsg, nullptr, 0, 0, PM_NOREMOVE));
  }
}

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

void CWnd::EndModalLoop(int nResult) {
  // Stored before the flag is cleared, because the loop returns this value as soon as it sees the
  // flag gone. WF_MODALLOOP stays set until the loop itself leaves.
  m_nModalResult = nResult;
  if (m_nFlags & WF_CONTINUEMODAL) {
    m_nFlags &= ~WF_CONTINUEMODAL;
    // The loop tests the flag only after a message was pumped. Ended from a WM_KICKIDLE handler
    // with an empty queue, it would otherwise sit in GetMessageW.
    PostMessage(WM_NULL);  // wakes the loop
  }
}

// Tree, styles and helpers.

BOOL PASCAL CWnd::ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  auto dwStyle = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_STYLE));
  // Bits in both masks end up set, as adding comes last. Removing WS_VISIBLE from 0x50000000 and
  // adding WS_DISABLED gives 0x48000000.
  DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
  // FALSE means nothing needed changing, and no redraw or frame update is requested then.
  if (dwStyle == dwNewStyle) return FALSE;
  ::SetWindowLongW(hWnd, GWL_STYLE, static_cast<LONG>(dwNewStyle));
  if (nFlags) {
    ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  }
  return TRUE;
}

BOOL PASCAL CWnd::ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  auto dwStyle = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_EXSTYLE));
  DWORD dwNewStyle = (dwStyle & ~dwRemove) | dwAdd;
  if (dwStyle == dwNewStyle) return FALSE;
  ::SetWindowLongW(hWnd, GWL_EXSTYLE, static_cast<LONG>(dwNewStyle));
  // Windows caches frame data, so a change to the border needs SWP_FRAMECHANGED in nFlags to show.
  if (nFlags) {
    ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
  }
  return TRUE;
}

CWnd* CWnd::GetOwner() const { return m_hWndOwner ? FromHandle(m_hWndOwner) : GetParent(); }

void CWnd::GetWindowText(CString& rString) const {
  // The length excludes the terminator, hence the extra one below. It may be larger than the real
  // text, and ReleaseBuffer then shortens the string to the terminator.
  int nLen = ::GetWindowTextLengthW(m_hWnd);
  LPWSTR buffer = rString.GetBufferSetLength(nLen);
  ::GetWindowTextW(m_hWnd, buffer, nLen + 1);
  rString.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int nID, CString& rString) const {
  rString.Empty();
  HWND hWnd = ::GetDlgItem(m_hWnd, nID);
  if (!hWnd) return 0;
  // This short-lived object is not the permanent owner of the handle, so its destructor leaves the
  // control's window alone.
  CWnd(hWnd).GetWindowText(rString);
  return rString.GetLength();
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
  // The longest text is "-2147483648", 11 characters and a terminator. The same bits print
  // differently by bSigned: 0xFFFFFFFF is -1 or 4294967295.
  wchar_t text[16];
  if (bSigned) {
    std::swprintf(text, 16, L"%d", static_cast<int>(nValue));
  } else {
    std::swprintf(text, 16, L"%u", nValue);
  }
  SetDlgItemText(nID, text);
}

UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const {
  // Set first so that each early return reports failure. A caller without lpTrans cannot tell a
  // failed read from a real 0.
  if (lpTrans) *lpTrans = FALSE;
  CString text;
  if (!::GetDlgItem(m_hWnd, nID)) return 0;
  GetDlgItemText(nID, text);
  LPCWSTR p = text;
  while (*p == L' ' || *p == L'\t') ++p;
  bool negative = false;
  if (bSigned && *p == L'-') {
    negative = true;
    ++p;
  }
  if (*p < L'0' || *p > L'9') return 0;
  unsigned long long value = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - L'0');
    // Checked at every digit: the value before each step fits 32 bits, so multiplying by ten
    // cannot overflow the 64-bit type however long the text is.
    if (value > 0xFFFFFFFFull) return 0;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  // Anything but blanks after the digits fails the whole read, so "12px" gives 0 and not 12.
  if (*p) return 0;
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not when
  // signed.
  if (bSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (lpTrans) *lpTrans = TRUE;
  // Negated in unsigned arithmetic, where wrapping is defined: "-5" gives 0xFFFFFFFB, which reads
  // as -5 once cast to int.
  return negative ? static_cast<UINT>(0u - static_cast<UINT>(value)) : static_cast<UINT>(value);
}

void CWnd::CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  // The ids of a group must be consecutive. A check id outside the range leaves the whole group
  // unchecked.
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
    CheckDlgButton(id, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED);
  }
}

void CWnd::ClientToScreen(LPRECT lpRect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}

void CWnd::ScreenToClient(LPRECT lpRect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}

CWnd* CWnd::GetTopLevelParent() const {
  HWND hWnd = m_hWnd;
  HWND hWndParent;
  // The style is tested first because GetParent returns the owner of a popup; the climb must stop
  // at the popup itself.
  while ((::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) && (hWndParent = ::GetParent(hWnd)) != nullptr) {
    hWnd = hWndParent;
  }
  return FromHandle(hWnd);
}

CWnd* CWnd::GetParentOwner() const {
  HWND hWnd = m_hWnd;
  HWND hWndParent;
  while ((::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) && (hWndParent = ::GetParent(hWnd)) != nullptr) {
    hWnd = hWndParent;
  }
  // Goes one owner up from the top-level window, while GetTopLevelOwner follows the owners to the
  // end.
  HWND hWndOwner = ::GetWindow(hWnd, GW_OWNER);
  return FromHandle(hWndOwner ? hWndOwner : hWnd);
}

// The nearest frame above the window: through parents, and for a popup
// (a floating bar's mini frame) its owner.
CFrameWnd* CWnd::GetParentFrame() const {
  if (!m_hWnd) return nullptr;
  // Starts at the parent, so a frame does not find itself. Temporary wrappers are not frames, so a
  // frame is recognised when its own object is attached.
  for (CWnd* pParentWnd = GetParent(); pParentWnd; pParentWnd = pParentWnd->GetParent()) {
    if (pParentWnd->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(pParentWnd);
  }
  return nullptr;
}

// The outermost frame: this window when it is one, else its parent frame,
// then the frames above that while there are any.
CFrameWnd* CWnd::GetTopLevelFrame() const {
  if (!m_hWnd) return nullptr;
  CFrameWnd* pFrameWnd = IsKindOf(RUNTIME_CLASS(CFrameWnd)) ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this))
                                                             : GetParentFrame();
  if (pFrameWnd) {
    while (CFrameWnd* pAbove = pFrameWnd->GetParentFrame()) pFrameWnd = pAbove;
  }
  return pFrameWnd;
}

CWnd* CWnd::GetTopLevelOwner() const {
  HWND hWnd = GetTopLevelParent()->m_hWnd;
  for (HWND hWndOwner; (hWndOwner = ::GetWindow(hWnd, GW_OWNER)) != nullptr;) hWnd = hWndOwner;
  return FromHandle(hWnd);
}

HWND PASCAL CWnd::GetSafeOwner_(HWND hParent, HWND* pWndTop) {
  HWND hWnd = hParent;
  // Without a parent the main window is used. A child cannot own a dialog, so the climb below goes
  // to the window that holds it.
  if (!hWnd) hWnd = qmv::mfc::Hwnd(AfxGetMainWnd());
  while (hWnd && (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) hWnd = ::GetParent(hWnd);
  // Written as null on every call, whatever window was found.
  if (pWndTop) *pWndTop = nullptr;
  return hWnd;
}

CWnd* PASCAL CWnd::GetSafeOwner(CWnd* pParent, HWND* pWndTop) {
  return FromHandle(GetSafeOwner_(qmv::mfc::Hwnd(pParent), pWndTop));
}

void CWnd::CalcWindowRect(LPRECT lpClientRect, UINT nAdjustType) {
  DWORD dwExStyle = GetExStyle();
  // adjustBorder (0): a client edge is drawn inside the given area.
  if (nAdjustType == 0) dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
  ::AdjustWindowRectEx(lpClientRect, GetStyle(), FALSE, dwExStyle);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  DWORD dwStyle = GetStyle();
  HWND hWndCenter = qmv::mfc::Hwnd(pAlternateOwner);
  // A child is centred in its parent and other windows over their owner, unless the caller names
  // another window.
  if (!hWndCenter) hWndCenter = (dwStyle & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  RECT rcDlg;
  ::GetWindowRect(m_hWnd, &rcDlg);
  RECT rcArea;
  RECT rcCenter;
  if (!(dwStyle & WS_CHILD)) {
    // Within the work area of the owner's monitor.
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    HMONITOR hMonitor = hWndCenter ? ::MonitorFromWindow(hWndCenter, MONITOR_DEFAULTTONEAREST)
                                   : ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY);
    ::GetMonitorInfoW(hMonitor, &mi);
    rcArea = mi.rcWork;
    // A hidden or minimized owner has no useful position on screen, so the window is centred in
    // the work area.
    if (hWndCenter && ::IsWindowVisible(hWndCenter) && !::IsIconic(hWndCenter)) {
      ::GetWindowRect(hWndCenter, &rcCenter);
    } else {
      rcCenter = rcArea;
    }
  } else {
    ::GetClientRect(hWndCenter, &rcArea);
    ::GetClientRect(hWndCenter, &rcCenter);
    ::MapWindowPoints(hWndCenter, ::GetParent(m_hWnd), reinterpret_cast<LPPOINT>(&rcCenter), 2);
  }
  int width = rcDlg.right - rcDlg.left;
  int height = rcDlg.bottom - rcDlg.top;
  // Centres the two midpoints: an area from 0 to 1920 and a width of 400 give 960 - 200 = 760.
  int left = (rcCenter.left + rcCenter.right) / 2 - width / 2;
  int top = (rcCenter.top + rcCenter.bottom) / 2 - height / 2;
  if (left + width > rcArea.right) left = rcArea.right - width;
  // The left edge is corrected after the right one, so a window too wide keeps its left side in
  // view: width 2000 in 1920 gives -40, then -80, then 0.
  if (left < rcArea.left) left = rcArea.left;
  if (top + height > rcArea.bottom) top = rcArea.bottom - height;
  if (top < rcArea.top) top = rcArea.top;
  ::SetWindowPos(m_hWnd, nullptr, left, top, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PASCAL CWnd::SendMessageToDescendants(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep,
                                           BOOL bOnlyPerm) {
  for (HWND hWndChild = ::GetTopWindow(hWnd); hWndChild; hWndChild = ::GetWindow(hWndChild, GW_HWNDNEXT)) {
    if (bOnlyPerm) {
      // Calls the object directly and not through the window's procedure, so windows without a
      // CWnd on this thread are skipped.
      if (CWnd* pWnd = FromHandlePermanent(hWndChild)) AfxCallWndProc(pWnd, pWnd->m_hWnd, message, wParam, lParam);
    } else {
      ::SendMessageW(hWndChild, message, wParam, lParam);
    }
    // Descends even through a child that was skipped, since attached windows may lie below it.
    if (bDeep && ::GetTopWindow(hWndChild)) {
      SendMessageToDescendants(hWndChild, message, wParam, lParam, bDeep, bOnlyPerm);
    }
  }
}

// Bar layout.

void AFXAPI AfxRepositionWindow(AFX_SIZEPARENTPARAMS* lpLayout, HWND hWnd, LPCRECT lpRect) {
  HWND hWndParent = ::GetParent(hWnd);
  RECT rcOld;
  ::GetWindowRect(hWnd, &rcOld);
  ::MapWindowPoints(nullptr, hWndParent, reinterpret_cast<LPPOINT>(&rcOld), 2);
  // An unchanged position is not set again, which spares the window needless size messages and
  // repainting. Both rectangles are in the parent's client coordinates.
  if (::EqualRect(&rcOld, lpRect)) return;
  int cx = lpRect->right - lpRect->left;
  int cy = lpRect->bottom - lpRect->top;
  if (lpLayout && lpLayout->hDWP) {
    // DeferWindowPos may return a different handle, which replaces the old one, or null on
    // failure; windows after that are moved directly.
    lpLayout->hDWP = ::DeferWindowPos(lpLayout->hDWP, hWnd, nullptr, lpRect->left, lpRect->top, cx, cy,
                                      SWP_NOACTIVATE | SWP_NOZORDER);
  } else {
    ::SetWindowPos(hWnd, nullptr, lpRect->left, lpRect->top, cx, cy, SWP_NOACTIVATE | SWP_NOZORDER);
  }
}

void CWnd::RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT nFlags, LPRECT lpRectParam,
                          LPCRECT lpRectClient, BOOL bStretch) {
  AFX_SIZEPARENTPARAMS layout{};
  layout.bStretch = bStretch;
  if (lpRectClient) {
    layout.rect = *lpRectClient;
  } else {
    ::GetClientRect(m_hWnd, &layout.rect);
  }
  // A query opens no batch, as it returns before the remaining window is placed. The 8 is a
  // starting size; the batch grows when more windows are added.
  if (nFlags != reposQuery) layout.hDWP = ::BeginDeferWindowPos(8);

  // Each bar takes its share of what is left (in z order) and says how much
  // it took.
  HWND hWndLeftOver = nullptr;
  for (HWND hWndChild = ::GetTopWindow(m_hWnd); hWndChild; hWndChild = ::GetWindow(hWndChild, GW_HWNDNEXT)) {
    auto nIDC = static_cast<UINT>(::GetDlgCtrlID(hWndChild));
    if (nIDC == nIDLeftOver) {
      // Remembered and placed after the loop, because its area is known only when every bar has
      // taken its share, wherever it stands in z order.
      hWndLeftOver = hWndChild;
    } else if (nIDC >= nIDFirst && nIDC <= nIDLast && FromHandlePermanent(hWndChild)) {
      ::SendMessageW(hWndChild, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
    }
  }

  if (nFlags == reposQuery) {
    if (bStretch) {
      *lpRectParam = layout.rect;
    } else {
      // Without stretching, the answer is the size the bars asked for, placed at the origin, and
      // not the area left over.
      lpRectParam->left = lpRectParam->top = 0;
      lpRectParam->right = layout.sizeTotal.cx;
      lpRectParam->bottom = layout.sizeTotal.cy;
    }
    return;
  }
  if (nFlags == reposExtra && lpRectParam) {
    // The four values are margins, not a rectangle: 2 on each side turns 0, 0, 800, 600 into 2, 2,
    // 798, 598.
    layout.rect.left += lpRectParam->left;
    layout.rect.top += lpRectParam->top;
    layout.rect.right -= lpRectParam->right;
    layout.rect.bottom -= lpRectParam->bottom;
  }
  if (hWndLeftOver) {
    CWnd* pLeftOver = FromHandle(hWndLeftOver);
    // The remaining area is meant for the view's client part, so it is widened by the window's
    // borders before the window is placed.
    pLeftOver->CalcWindowRect(&layout.rect);
    AfxRepositionWindow(&layout, hWndLeftOver, &layout.rect);
  }
  // Moves the collected windows in one step. The handle is null if no batch was opened or if
  // adding a window failed.
  if (layout.hDWP) ::EndDeferWindowPos(layout.hDWP);
}

// Data exchange arrives with dialogs and common controls; tool tips are in ToolTips.cpp.

void CWnd::DoDataExchange(CDataExchange* pDX) { (void)pDX; }


