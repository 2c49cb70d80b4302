// The graph's event queue (IMediaEventEx) and its sink (IMediaEventSink).
//
// Default handling: EC_COMPLETE is held back until every renderer that was
// streaming in this run and can be positioned (IMediaSeeking or
// IMediaPosition) has sent one, and then queued once with the status of the
// last and no filter; other sinks' completions are not passed on. EC_CLOCK_CHANGED, EC_REPAINT, EC_ACTIVATE,
// EC_DISPLAY_CHANGED and EC_WINDOW_DESTROYED from filters are consumed by the
// graph (it has no window to repaint or activate). CancelDefaultHandling
// hands any of them to the application as the filter sent it.
#include <chrono>

#include "platform/com/oleauto.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/graph/FilterGraphImpl.h"
#include "platform/threads/synchapi.h"

namespace {

bool HasDefaultHandling(LONG code) {
  switch (code) {
    case EC_COMPLETE:
    case EC_CLOCK_CHANGED:
    case EC_REPAINT:
    case EC_ACTIVATE:
    case EC_DISPLAY_CHANGED:
    case EC_WINDOW_DESTROYED:
      return true;
    default:
      return false;
  }
}

bool EndsTheRun(LONG code) { return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT; }

}  // namespace

CGraphEventQueue::CGraphEventQueue() { m_handle = CreateEventW(nullptr, TRUE, FALSE, nullptr); }

CGraphEventQueue::~CGraphEventQueue() {
  for (auto& event : m_queue) {
    if (event.code == EC_OLE_EVENT || event.code == EC_STATUS) {
      SysFreeString(reinterpret_cast<BSTR>(event.param1));
      SysFreeString(reinterpret_cast<BSTR>(event.param2));
    }
  }
  if (m_handle) CloseHandle(m_handle);
}

void CGraphEventQueue::Deliver(LONG code, LONG_PTR p1, LONG_PTR p2) {
  OAHWND hwnd = 0;
  LONG msg = 0;
  LONG_PTR instance = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (EndsTheRun(code) && m_completion == 0) m_completion = code;
    if (m_flags & AM_MEDIAEVENT_NONOTIFY) {
      m_changed.notify_all();
      return;
    }
    m_queue.push_back(Event{code, p1, p2});
    SetEvent(m_handle);
    hwnd = m_hwnd;
    msg = m_msg;
    instance = m_instance;
    // Under the lock: a waiter woken by the event may release the graph as
    // soon as it has the lock again, and the queue must not be touched after.
    m_changed.notify_all();
  }
  if (hwnd) PostGraphNotification(hwnd, msg, instance);
}

HRESULT CGraphEventQueue::Get(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG msTimeout) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_flags & AM_MEDIAEVENT_NONOTIFY) return E_ABORT;
  auto ready = [&] { return !m_queue.empty(); };
  if (msTimeout < 0) {
    m_changed.wait(lock, ready);
  } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(msTimeout), ready)) {
    return E_ABORT;
  }
  Event event = m_queue.front();
  m_queue.pop_front();
  if (m_queue.empty()) ResetEvent(m_handle);
  *code = event.code;
  *p1 = event.param1;
  *p2 = event.param2;
  return S_OK;
}

HRESULT CGraphEventQueue::WaitForCompletion(LONG msTimeout, LONG* code, bool running) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!running && m_completion == 0) return VFW_E_WRONG_STATE;
  auto done = [&] { return m_completion != 0; };
  if (msTimeout < 0) {
    m_changed.wait(lock, done);
  } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(msTimeout), done)) {
    *code = 0;
    return E_ABORT;
  }
  *code = m_completion;
  return S_OK;
}

void CGraphEventQueue::ResetCompletion() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_completion = 0;
}

bool CGraphEventQueue::IsDefaultHandled(LONG code) {
  std::lock_guard<std::mutex> lock(m_lock);
  return HasDefaultHandling(code) && !m_cancelled.count(code);
}

HRESULT CGraphEventQueue::CancelDefault(LONG code) {
  if (!HasDefaultHandling(code)) return S_FALSE;
  std::lock_guard<std::mutex> lock(m_lock);
  m_cancelled.insert(code);
  return S_OK;
}

HRESULT CGraphEventQueue::RestoreDefault(LONG code) {
  if (!HasDefaultHandling(code)) return S_FALSE;
  std::lock_guard<std::mutex> lock(m_lock);
  m_cancelled.erase(code);
  return S_OK;
}

void CGraphEventQueue::SetNotifyWindow(OAHWND hwnd, LONG msg, LONG_PTR instance) {
  bool pending = false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hwnd = hwnd;
    m_msg = msg;
    m_instance = instance;
    pending = hwnd && !m_queue.empty() && !(m_flags & AM_MEDIAEVENT_NONOTIFY);
  }
  // Events already waiting are announced to the new window, as a posted
  // message per queued event would have been.
  if (pending) PostGraphNotification(hwnd, msg, instance);
}

HRESULT CGraphEventQueue::SetNotifyFlags(LONG flags) {
  if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_lock);
  m_flags = flags;
  if (flags & AM_MEDIAEVENT_NONOTIFY) {
    // Nobody will ever collect what is queued: drop it, freeing its strings.
    for (auto& event : m_queue) {
      if (event.code == EC_OLE_EVENT || event.code == EC_STATUS) {
        SysFreeString(reinterpret_cast<BSTR>(event.param1));
        SysFreeString(reinterpret_cast<BSTR>(event.param2));
      }
    }
    m_queue.clear();
    ResetEvent(m_handle);
  }
  return S_OK;
}

LONG CGraphEventQueue::NotifyFlags() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_flags;
}

// ------------------------------------------------------------ CFilterGraph

STDMETHODIMP CFilterGraph::GetEventHandle(OAEVENT* hEvent) {
  CheckPointer(hEvent, E_POINTER);
  *hEvent = reinterpret_cast<OAEVENT>(m_events.Handle());
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
  CheckPointer(lEventCode, E_POINTER);
  CheckPointer(lParam1, E_POINTER);
  CheckPointer(lParam2, E_POINTER);
  *lEventCode = 0;
  *lParam1 = *lParam2 = 0;
  return m_events.Get(lEventCode, lParam1, lParam2, msTimeout);
}

STDMETHODIMP CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  CheckPointer(pEvCode, E_POINTER);
  bool running;
  {
    CAutoLock lock(&m_graphLock);
    running = m_state == State_Running;
  }
  return m_events.WaitForCompletion(msTimeout, pEvCode, running);
}

STDMETHODIMP CFilterGraph::CancelDefaultHandling(LONG lEvCode) { return m_events.CancelDefault(lEvCode); }
STDMETHODIMP CFilterGraph::RestoreDefaultHandling(LONG lEvCode) { return m_events.RestoreDefault(lEvCode); }

STDMETHODIMP CFilterGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
  if (lEvCode == EC_OLE_EVENT || lEvCode == EC_STATUS) {
    SysFreeString(reinterpret_cast<BSTR>(lParam1));
    SysFreeString(reinterpret_cast<BSTR>(lParam2));
  }
  return S_OK;
}

STDMETHODIMP CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
  m_events.SetNotifyWindow(hwnd, lMsg, lInstanceData);
  return S_OK;
}

STDMETHODIMP CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) { return m_events.SetNotifyFlags(lNoNotifyFlags); }

STDMETHODIMP CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
  CheckPointer(lplNoNotifyFlags, E_POINTER);
  *lplNoNotifyFlags = m_events.NotifyFlags();
  return S_OK;
}

// Called from any thread, streaming threads included: takes no graph lock.
STDMETHODIMP CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  // A completed step is handed on once the graph has paused.
  if (EventCode == EC_STEP_COMPLETE && StepCompleted(EventParam1)) return S_OK;
  if (!m_events.IsDefaultHandled(EventCode)) {
    m_events.Deliver(EventCode, EventParam1, EventParam2);
    return S_OK;
  }
  if (EventCode != EC_COMPLETE) return S_OK;  // consumed by the graph
  {
    std::lock_guard<std::mutex> lock(m_completionLock);
    auto* sender = reinterpret_cast<IBaseFilter*>(EventParam2);
    // Completion from a filter that is not streaming in this run (a late one
    // after Stop, or a repeat) is not counted.
    if (m_countedRenderers == 0) {
      // No filter was recognised as a renderer: pass each completion on.
    } else if (!sender || !m_pendingRenderers.erase(sender) || !m_pendingRenderers.empty()) {
      return S_OK;
    }
  }
  m_events.Deliver(EC_COMPLETE, EventParam1, 0);
  return S_OK;
}
