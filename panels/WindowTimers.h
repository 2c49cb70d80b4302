// Window timers shared by several parts of the main window without each
// owning timer ids: one periodic timer whose ticks go to a callback per kind,
// and a pool of one-shot timers, one pending per kind. The owner's WM_TIMER
// handler hands the ids to Notify and Dispatch.
#pragma once

#include <functional>
#include <map>

#include "platform/mfc/afxwin.h"

class SharedTimer {
 public:
  using Callback = std::function<void()>;
  SharedTimer(CWnd* owner, UINT_PTR timerId, UINT period, TIMERPROC proc = nullptr);
  ~SharedTimer();
  SharedTimer(const SharedTimer&) = delete;
  SharedTimer& operator=(const SharedTimer&) = delete;

  // The timer runs exactly while a kind is subscribed; a kind holds one callback.
  void Subscribe(int kind, Callback callback);
  void Unsubscribe(int kind);
  // One tick: every subscribed kind in ascending order. A kind unsubscribed
  // by an earlier callback of the same tick is not called.
  void Notify();
  bool IsSubscribed(int kind) const { return subscribers.count(kind) != 0; }
  UINT_PTR TimerId() const { return timerId; }

 private:
  bool HasWindow() const { return owner && ::IsWindow(owner->m_hWnd); }

  CWnd* owner;
  UINT_PTR timerId;
  UINT period;
  TIMERPROC proc;
  std::map<int, Callback> subscribers;
};

class TimerPool {
 public:
  using Callback = std::function<void()>;
  TimerPool(CWnd* owner, UINT_PTR firstId, UINT_PTR count, TIMERPROC proc = nullptr);
  ~TimerPool();
  TimerPool(const TimerPool&) = delete;
  TimerPool& operator=(const TimerPool&) = delete;

  // Starts (or restarts) the kind's one-shot timer under the lowest free id;
  // false when no timer could be started (no window, every id in use).
  bool Subscribe(int kind, Callback callback, UINT milliseconds);
  void Unsubscribe(int kind);
  // True when the id belongs to the pool; a pending kind's timer is stopped,
  // its id freed and its callback called once.
  bool Dispatch(UINT_PTR timerId);
  bool IsSubscribed(int kind) const { return subscriptions.count(kind) != 0; }
  // The id a kind's pending timer holds, 0 none.
  UINT_PTR IdOf(int kind) const;

 private:
  CWnd* owner;
  UINT_PTR firstId;
  UINT_PTR count;
  TIMERPROC proc;
  std::map<int, std::pair<UINT_PTR, Callback>> subscriptions;
  std::map<UINT_PTR, bool> ids;
};
