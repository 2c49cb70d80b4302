// The framework's per-thread state (handle maps, the window being created,
// the message being handled) and its private helpers. Not for callers.
#pragma once

#include <unordered_map>

#include "platform/comctl/commctrl.h"
#include "platform/mfc/afxwin.h"

class CToolTipCtrl;

namespace qmv::mfc {

// Wrapper objects by handle: permanent ones (attached by the program) and
// temporary ones made by FromHandle, deleted when the thread is next idle.
template <class T, class H>
class HandleMap {
 public:
  T* LookupPermanent(H h) const {
    auto it = m_permanent.find(h);
    return it == m_permanent.end() ? nullptr : it->second;
  }
  T* LookupTemporary(H h) const {
    auto it = m_temporary.find(h);
    return it == m_temporary.end() ? nullptr : it->second;
  }
  void SetPermanent(H h, T* p) { m_permanent[h] = p; }
  // Forgets the handle for this wrapper only: a second wrapper of the same
  // handle (a short-lived CWnd(hWnd) on the stack, say) that lets go of it
  // must leave the wrapper the program attached in the map.
  void RemoveHandle(H h, const T* owner) {
    if (auto it = m_permanent.find(h); it != m_permanent.end() && it->second == owner) m_permanent.erase(it);
    if (auto it = m_temporary.find(h); it != m_temporary.end() && it->second == owner) m_temporary.erase(it);
  }
  // make(h) builds a wrapper holding h.
  template <class Make>
  T* FromHandle(H h, Make make) {
    if (!h) return nullptr;
    if (T* p = LookupPermanent(h)) return p;
    if (T* p = LookupTemporary(h)) return p;
    T* p = make(h);
    m_temporary[h] = p;
    return p;
  }
  // release(p) takes the handle out of the wrapper so that deleting it
  // leaves the handle alone.
  template <class Release>
  void DeleteTemp(Release release) {
    auto temporary = std::move(m_temporary);
    m_temporary.clear();
    for (auto& [h, p] : temporary) {
      release(p);
      delete p;
    }
  }

 private:
  std::unordered_map<H, T*> m_permanent;
  std::unordered_map<H, T*> m_temporary;
};

struct ThreadState {
  ~ThreadState();

  CWinThread* pCurrentWinThread = nullptr;
  // The window CWnd::CreateEx is creating, attached by the creation hook.
  CWnd* pWndInit = nullptr;
  HHOOK hHookOldCbtFilter = nullptr;
  // The message being handled by AfxCallWndProc (for Default and reflection).
  MSG lastSentMsg{};
  // The message a modal loop or pump took last when no CWinThread runs here.
  MSG msgCur{};
  // What IsIdleMessage compared last: a mouse move to the same place or a
  // caret blink does not restart idle processing.
  POINT ptCursorLast{-1, -1};
  UINT nMsgLast = 0;
  int nWaitCursorCount = 0;
  HCURSOR hcurWaitCursorRestore = nullptr;

  // The tool tip of the windows that EnableToolTips (made when first
  // needed), the window whose OnToolHitTest gave its one tool and that tool.
  CToolTipCtrl* pToolTip = nullptr;
  HWND hWndLastHit = nullptr;
  INT_PTR nLastHit = -1;
  TTTOOLINFOW lastHitInfo{};

  HandleMap<CWnd, HWND> wnds;
  HandleMap<CDC, HDC> dcs;
  HandleMap<CGdiObject, HGDIOBJ> gdi;
  HandleMap<CMenu, HMENU> menus;
};

ThreadState& GetThreadState();

// The menu item of a CCmdUI (m_pMenu, m_nIndex).
void EnableMenuItemForCmdUI(CCmdUI* pCmdUI, BOOL bOn);
void CheckMenuItemForCmdUI(CCmdUI* pCmdUI, int nCheck, BOOL bRadio);
void SetMenuItemTextForCmdUI(CCmdUI* pCmdUI, LPCTSTR lpszText);
void RegisterClassOnce(LPCWSTR name);
void DeleteTempMaps();

// Ends an AfxEndThread: unwinds to the thread's entry.
struct ThreadExit {
  UINT code;
  BOOL bDelete;
};

}  // namespace qmv::mfc
