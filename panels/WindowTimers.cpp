/*
 * Runs callbacks from window timers, with a map from kind to callback in each class. SharedTimer
 * starts one repeating timer with the first subscriber and stops it with the last; TimerPool lends
 * each pending kind an id from a fixed range and takes it back on Dispatch or Unsubscribe. Nothing
 * is started without a live window.
 */
#include "panels/WindowTimers.h"

#include <vector>

SharedTimer::SharedTimer(CWnd* owner, UINT_PTR timerId, UINT period, TIMERPROC proc)
    : owner(owner), timerId(timerId), period(period), proc(proc) {}

SharedTimer::~SharedTimer() {
  if (!subscribers.empty() && HasWindow()) owner->KillTimer(timerId);
}

void SharedTimer::Subscribe(int kind, Callback callback) {
  if (!HasWindow()) return;
  const bool wasEmpty = subscribers.empty();
  subscribers[kind] = std::move(callback);
  if (wasEmpty) owner->SetTimer(timerId, period, proc);
}

void SharedTimer::Unsubscribe(int kind) {
  if (subscribers.erase(kind) == 0 || !subscribers.empty()) return;
  if (HasWindow()) owner->KillTimer(timerId);
}

void SharedTimer::Notify() {
  if (subscribers.empty()) return;
  // A copy, so that callbacks may subscribe and unsubscribe while they run.
  const std::map<int, Callback> copy = subscribers;
  for (const auto& [kind, callback] : copy) {
    // The copy may hold kinds that an earlier callback has removed; those added during the tick
    // wait for the next.
    if (!subscribers.count(kind)) continue;
    callback();
  }
}

TimerPool::TimerPool(CWnd* owner, UINT_PTR firstId, UINT_PTR count, TIMERPROC proc)
    : owner(owner), firstId(firstId), count(count), proc(proc) {
  for (UINT_PTR id = firstId; id < firstId + count; ++id) ids[id] = false;
}

TimerPool::~TimerPool() {
  if (!owner || !::IsWindow(owner->m_hWnd)) return;
  for (const auto& [kind, subscription] : subscriptions) owner->KillTimer(subscription.first);
}

UINT_PTR TimerPool::IdOf(int kind) const {
  auto found = subscriptions.find(kind);
  return found == subscriptions.end() ? 0 : found->second.first;
}

bool TimerPool::Subscribe(int kind, Callback callback, UINT milliseconds) {
  if (!owner || !::IsWindow(owner->m_hWnd)) return false;
  // Frees the kind's own id first, so a restart works even when the pool is full.
  Unsubscribe(kind);
  UINT_PTR id = 0;
  for (const auto& [candidate, inUse] : ids) {
    if (!inUse) {
      id = candidate;
      break;
    }
  }
  if (id == 0) return false;
  const UINT_PTR started = owner->SetTimer(id, milliseconds, proc);
  if (started != id) {
    if (started != 0) owner->KillTimer(started);
    return false;
  }
  subscriptions[kind] = {id, std::move(callback)};
  ids[id] = true;
  return true;
}

void TimerPool::Unsubscribe(int kind) {
  auto found = subscriptions.find(kind);
  if (found == subscriptions.end()) return;
  if (owner && ::IsWindow(owner->m_hWnd)) owner->KillTimer(found->second.first);
  ids[found->second.first] = false;
  subscriptions.erase(found);
}

bool TimerPool::Dispatch(UINT_PTR timerId) {
  if (timerId < firstId || timerId >= firstId + count) return false;
  for (auto it = subscriptions.begin(); it != subscriptions.end(); ++it) {
    if (it->second.first != timerId) continue;
    if (owner && ::IsWindow(owner->m_hWnd)) owner->KillTimer(timerId);
    ids[timerId] = false;
    // Window timers repeat, so the timer is killed, and the entry is removed before the call so
    // that the callback can subscribe its kind again. That erase invalidates the iterator, hence
    // the break.
    Callback callback = std::move(it->second.second);
    subscriptions.erase(it);
    callback();
    break;
  }
  return true;
}
