// Messages: sending (a direct call on the window's thread, a wait for the
// reply from another thread while serving what is sent to the waiter),
// posting, and the retrieval order of GetMessageW and PeekMessageW: sent
// messages, posted messages, WM_QUIT, input, WM_PAINT, WM_TIMER.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/com/comwait.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/threadwake.h"
#include "platform/user/Desktop.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {

// Windows' default limit of posted messages per queue.
constexpr size_t kPostedQuota = 10000;

// Cross-process delivery (CrossProcess.cpp).
bool SendToForeignWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, LRESULT* result);
bool PostToForeignWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool IsForeignWindowHung(HWND hwnd);
bool CarriesPointer(UINT msg);
void BroadcastToForeignWindows(UINT msg, WPARAM wParam, LPARAM lParam, bool post);

// Input hooks and state (Input.cpp): called for an input message as it is
// removed from the queue; false when a hook swallowed it.
bool OnInputMessageRetrieved(MSG& msg, bool remove);
DWORD InputStatusBits(const ThreadQueue& queue);
bool InputMatches(const MSG& msg, DWORD mask);

// Messages whose parameters point into the sender's memory can only be sent.
bool CarriesPointer(UINT msg) {
  // Posting refuses these outright, while a notify or callback send to a single window takes them
  // only when the window's queue is the caller's own, because then the procedure has run before
  // the sender's memory can go away.
  switch (msg) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_NCCALCSIZE:
    case WM_COPYDATA:
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_HELP:
    case WM_NOTIFY:
    case WM_SIZING:
    case WM_MOVING:
    case WM_MDIACTIVATE:
      return true;
    default:
      return false;
  }
}

namespace {

// Call with UserLock held. With the default limit of 5000, a thread that last looked at 1000 is
// not yet hung at 6000 (the difference must exceed the limit) but is at 6001. A dead queue, or one
// whose thread is waiting for messages, is never hung.
bool IsHungLocked(const ThreadQueue& queue) {
  return !queue.dead && queue.waitingForMessages == 0 && TickNow() - queue.lastCheck > HungMs();
}

// The first answer wins: after ReplyMessage has completed a record, the completion at the end of
// ReceiveSent does nothing. The onReply function runs with UserLock held.
void CompleteLocked(SentMessage& record, LRESULT result) {
  if (record.done) return;
  record.done = true;
  record.result = result;
  if (record.onReply) record.onReply(result, false);
  // The sender is held weakly because its thread may have ended by now. It is woken with no status
  // bits, since a reply is not a message in its queue.
  if (auto sender = record.sender.lock(); sender && !sender->dead) WakeQueueLocked(*sender, 0);
}

}  // namespace

// Handles one message sent from another thread; no lock held.
void ReceiveSent(const SentPtr& record) {
  ThreadQueue* self = CurrentQueue().get();
  {
    Guard guard(UserLock());
    // The list is a stack, because a procedure that sends in turn can be handed another message
    // while it waits. ReplyMessage and InSendMessageEx read its back, the innermost message. The
    // raw pointer stays valid because the caller holds a reference until this function returns.
    self->receiving.push_back(record.get());
  }
  LRESULT result = 0;
  if (record->kind == SentMessage::Kind::kCall) {
    result = record->call();
  } else {
    result = CallWindow(record->hwnd, record->msg, record->wParam, record->lParam);
  }
  Guard guard(UserLock());
  self->receiving.pop_back();
  // The callback belongs to the sender's thread, so the finished record goes into that thread's
  // own list, where RunCallbacks picks it up, instead of being called from here.
  if (record->kind == SentMessage::Kind::kCallback) {
    if (!record->done) {
      record->done = true;
      record->result = result;
      if (auto sender = record->sender.lock(); sender && !sender->dead) {
        sender->callbacks.push_back(record);
        WakeQueueLocked(*sender, QS_SENDMESSAGE);
      }
    }
    return;
  }
  CompleteLocked(*record, result);
}

namespace {

// Serves every message sent to this thread; true when one was handled.
bool ServeSentMessages() {
  auto self = CurrentQueue();
  bool any = false;
  for (;;) {
    // One record is taken at a time and handled with the lock released, since the procedure may
    // send, post or serve messages itself. Messages that arrive during the handling are served
    // before this returns.
    SentPtr record;
    {
      Guard guard(UserLock());
      if (self->sent.empty()) break;
      record = self->sent.front();
      self->sent.pop_front();
    }
    ReceiveSent(record);
    any = true;
  }
  return any;
}

// Runs on the thread that sent the messages. The record leaves the list before its callback is
// called, so a callback that retrieves messages again does not run the same one twice.
void RunCallbacks() {
  auto self = CurrentQueue();
  for (;;) {
    SentPtr record;
    {
      Guard guard(UserLock());
      if (self->callbacks.empty()) return;
      record = self->callbacks.front();
      self->callbacks.pop_front();
    }
    if (record->callback) record->callback(record->hwnd, record->msg, record->callbackData, record->result);
  }
}

// Waits for the answer to a message sent to another thread. With `serve`, the
// waiter handles what is sent to it meanwhile, as Windows does, so that two
// threads sending to each other never deadlock.
bool WaitForReply(const SentPtr& record, const QueuePtr& target, UINT flags, DWORD timeout, LRESULT* result) {
  auto self = CurrentQueue();
  const bool serve = !(flags & SMTO_BLOCK);
  const ULONGLONG start = TickNow();
  for (;;) {
    // Cleared before the record is examined. A reply that comes between the check and the wait
    // then sets the flag again and ends the wait at once; cleared afterwards, that wake would be
    // lost.
    ResetThreadWake();
    SentPtr incoming;
    DWORD slice = INFINITE;
    {
      Guard guard(UserLock());
      NoteQueueCheckedLocked(*self);
      // Tested before the time limit, so a reply that is already there counts even when the time
      // is up.
      if (record->done) {
        if (result) *result = record->result;
        if (record->failed) {
          SetLastError((flags & SMTO_ERRORONEXIT) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TIMEOUT);
          return false;
        }
        return true;
      }
      // A pass that finds something to serve does not look at the limits below; they are tested
      // once nothing sent is left waiting.
      if (serve && !self->sent.empty()) {
        incoming = self->sent.front();
        self->sent.pop_front();
      } else {
        // A wait with no target queue, as WaitForForeignReply makes, treats the other side as not
        // hung.
        const bool hung = target && IsHungLocked(*target);
        if ((flags & SMTO_ABORTIFHUNG) && hung) {
          SetLastError(ERROR_TIMEOUT);
          return false;
        }
        const ULONGLONG elapsed = TickNow() - start;
        // With SMTO_NOTIMEOUTIFNOTHUNG the limit counts only while the target is hung. For a
        // timeout of 1000, a responsive target is waited for past 1000, and the wait fails in the
        // first pass that finds it hung with at least 1000 elapsed.
        const bool timed = timeout != INFINITE && !((flags & SMTO_NOTIMEOUTIFNOTHUNG) && !hung);
        if (timed && elapsed >= timeout) {
          // Giving up does not withdraw the message. The record stays in the target's queue, kept
          // alive by its shared reference, and may still be handled later with nobody reading the
          // answer.
          SetLastError(ERROR_TIMEOUT);
          return false;
        }
        if (timed) slice = static_cast<DWORD>(timeout - elapsed);
        // Hung-ness changes without any wake: look again now and then.
        if (flags & (SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG)) slice = std::min<DWORD>(slice, 250);
      }
      // Only a waiter that serves sends counts as waiting for messages. With SMTO_BLOCK the count
      // is left alone, so IsHungLocked does not excuse this thread on that ground.
      if (!incoming && serve) ++self->waitingForMessages;
    }
    if (incoming) {
      ReceiveSent(incoming);
      continue;
    }
    // The outcome is not examined: whether a wake or the end of the slice ended the wait, the next
    // pass reads the record and the clock afresh.
    WaitForObjectsOrWake(0, nullptr, FALSE, slice, FALSE);
    if (serve) {
      Guard guard(UserLock());
      --self->waitingForMessages;
    }
  }
}

}  // namespace

DWORD HungMs() {
  // A thread that has not looked at its queue for this long, and is not
  // waiting for messages, does not respond.
  static const DWORD value = [] {
    // Read once, at the first call, so later changes to the environment have no effect. Text that
    // gives no positive number, such as "abc" or "-5", leaves 5000, while "250ms" gives 250.
    const char* text = std::getenv("QMV_USER_HUNG_MS");
    long ms = text ? std::strtol(text, nullptr, 10) : 0;
    return ms > 0 ? static_cast<DWORD>(ms) : 5000u;
  }();
  return value;
}

bool IsQueueHung(const ThreadQueue& queue) { return IsHungLocked(queue); }

bool WaitForForeignReply(const SentPtr& record, UINT flags, DWORD timeout, LRESULT* result) {
  // Both hang flags are taken out because there is no local queue to judge. Left in,
  // SMTO_NOTIMEOUTIFNOTHUNG would see a target that is never hung and the timeout would never
  // apply.
  return WaitForReply(record, nullptr, flags & ~static_cast<UINT>(SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG), timeout,
                      result);
}

// Runs the function on the queue's thread and waits for it, serving sends to the caller meanwhile.
// A time-out does not cancel the call: it may still run after this returns false, so whatever it
// captured must outlive this function.
bool RunOnQueueThread(const QueuePtr& queue, std::function<LRESULT()> call, DWORD timeout, LRESULT* result) {
  if (queue.get() == CurrentQueueIfAny()) {
    LRESULT r = call();
    if (result) *result = r;
    return true;
  }
  auto record = std::make_shared<SentMessage>();
  record->kind = SentMessage::Kind::kCall;
  record->call = std::move(call);
  auto self = CurrentQueue();
  {
    Guard guard(UserLock());
    if (queue->dead) return false;
    record->senderTid = self->tid;
    record->sender = self;
    queue->sent.push_back(record);
    WakeQueueLocked(*queue, QS_SENDMESSAGE);
  }
  return WaitForReply(record, queue, SMTO_NORMAL, timeout, result);
}

LRESULT CallWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // A window with no queue, such as the desktop, is called directly on whatever thread asks.
    if (w->queue.get() != CurrentQueueIfAny() && w->queue) {
      // Not this thread's window: it is a send.
    } else {
      proc = w->proc;
    }
  }
  // No procedure was picked because the window belongs to another thread. The lock has been
  // released since, so the handle is tested again before the call becomes a send.
  if (!proc) {
    if (!IsWindow(hwnd)) return 0;
    return SendMessageW(hwnd, msg, wParam, lParam);
  }
  // Asked once before the call. When neither kind of hook is installed at this point, a return
  // hook that the procedure itself installs does not see this message.
  const bool hooks = HasHooks(WH_CALLWNDPROC) || HasHooks(WH_CALLWNDPROCRET);
  if (hooks && HasHooks(WH_CALLWNDPROC)) {
    // These hook structures list their members in the reverse order of the procedure's parameters,
    // hence lParam first.
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    CallHooks(WH_CALLWNDPROC, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
  }
  // Called with no lock held, since a procedure is free to send, post, or create and destroy
  // windows, all of which need the lock.
  LRESULT result = proc(hwnd, msg, wParam, lParam);
  if (hooks && HasHooks(WH_CALLWNDPROCRET)) {
    CWPRETSTRUCT ret{result, lParam, wParam, msg, hwnd};
    CallHooks(WH_CALLWNDPROCRET, HC_ACTION, 0, reinterpret_cast<LPARAM>(&ret));
  }
  return result;
}

namespace {

// WM_COPYDATA sent to another thread: the receiver reads a copy of the
// structure and its bytes, as Windows gives it, so that a receiver that runs
// after the sender gave up (a time-out) still reads what was sent.
bool CopyDataForReceiver(SentMessage& record) {
  const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(record.lParam);
  if (!cds) return true;
  // A size without data is refused here, before anything is queued. The opposite case, a pointer
  // with size 0, passes and reaches the receiver as a null lpData.
  if (cds->cbData && !cds->lpData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  struct CopyData {
    COPYDATASTRUCT cds{};
    std::vector<unsigned char> bytes;
  };
  // The structure and its bytes share one owner, which the record's payload keeps, so the new
  // lParam stays valid as long as the record does. Moving the shared pointer later does not move
  // the object it points to.
  auto copy = std::make_shared<CopyData>();
  const auto* data = static_cast<const unsigned char*>(cds->lpData);
  copy->bytes.assign(data, data + cds->cbData);
  copy->cds.dwData = cds->dwData;
  copy->cds.cbData = cds->cbData;
  // Taken only after the bytes are filled in, because assigning to the vector allocates its
  // storage.
  copy->cds.lpData = copy->bytes.empty() ? nullptr : copy->bytes.data();
  record.lParam = reinterpret_cast<LPARAM>(&copy->cds);
  record.payload = std::move(copy);
  return true;
}

// Sends to a window: a direct call on its own thread, a queued send with a
// wait for the reply otherwise. False when the reply did not come.
bool SendInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result,
                  SentMessage::Kind kind, SENDASYNCPROC callback, ULONG_PTR data) {
  // The window is looked up under the lock, but all that follows runs after its release, because a
  // direct call or a foreign send must not hold it. The shared pointer keeps the target queue
  // valid in between.
  QueuePtr target;
  bool local = false;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (w) {
      if (!w->queue) {
        // The desktop and the message root answer as DefWindowProcW would.
        local = true;
      } else if (w->queue.get() == CurrentQueueIfAny()) {
        local = true;
      } else {
        target = w->queue;
      }
    }
  }
  if (!local && !target) {
    if (IsForeignWindow(hwnd)) {
      if (kind == SentMessage::Kind::kNotify || kind == SentMessage::Kind::kCallback) {
        // No reply travels back for these; they are delivered like a send
        // nobody waits for.
        return PostToForeignWindow(hwnd, msg, wParam, lParam);
      }
      return SendToForeignWindow(hwnd, msg, wParam, lParam, flags, timeout, result);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // The procedure finishes before the return, so a callback is called right here and does not pass
  // through the sender's callback list.
  if (local) {
    LRESULT r = CallWindow(hwnd, msg, wParam, lParam);
    if (result) *result = r;
    if (kind == SentMessage::Kind::kCallback && callback) callback(hwnd, msg, data, r);
    return true;
  }
  auto self = CurrentQueue();
  auto record = std::make_shared<SentMessage>();
  record->kind = kind;
  record->hwnd = hwnd;
  record->msg = msg;
  record->wParam = wParam;
  record->lParam = lParam;
  if (msg == WM_COPYDATA && !CopyDataForReceiver(*record)) return false;
  record->senderTid = self->tid;
  record->sender = self;
  record->callback = callback;
  record->callbackData = data;
  {
    Guard guard(UserLock());
    // The queue was found under an earlier hold of the lock and may have died since. The test and
    // the push share one hold, so nothing is added to a queue already marked dead.
    if (target->dead) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // Refused before queueing, so the hung thread never receives this message. WaitForReply
    // repeats the test for a target that stops responding later.
    if ((flags & SMTO_ABORTIFHUNG) && IsHungLocked(*target)) {
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    target->sent.push_back(record);
    WakeQueueLocked(*target, QS_SENDMESSAGE);
  }
  // Notify and callback sends are done once queued, and the result is left unwritten.
  if (kind != SentMessage::Kind::kSend) return true;
  return WaitForReply(record, target, flags, timeout, result);
}

// Handles are copied out so that the caller can send with the lock released. Each one is looked up
// again when used, so a window destroyed in the meantime only makes its own send fail.
std::vector<HWND> BroadcastTargets() {
  std::vector<HWND> list;
  Guard guard(UserLock());
  for (Window* top : TopLevelWindowsLocked()) {
    if (top->Alive()) list.push_back(top->hwnd);
  }
  return list;
}

// Needs UserLock for the walk up the parents. A filter window takes its own messages and those of
// its descendants at any depth; no filter takes everything, messages without a window included.
bool FilterHwndMatches(Window* filter, HWND target) {
  if (!filter) return true;
  if (filter->hwnd == target) return true;
  Window* w = FindWindowLocked(target);
  for (; w; w = w->parent) {
    if (w == filter) return true;
  }
  return false;
}

// Two zeros mean no filter, and both ends are included. A reversed pair wraps around: first 0x200
// and last 0x100 accept 0x200 and above or 0x100 and below, and reject 0x150.
bool RangeMatches(UINT msg, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  if (first <= last) return msg >= first && msg <= last;
  return msg >= first || msg <= last;
}

DWORD PostedStatus(const ThreadQueue& queue) {
  DWORD bits = 0;
  // A pending quit counts as a posted message although it is kept as a flag and not in the list.
  if (!queue.posted.empty() || queue.quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  for (const MSG& m : queue.posted) {
    if (m.message == WM_HOTKEY) bits |= QS_HOTKEY;
  }
  return bits;
}

// Reports what is there now, seen or not, while NewBitsLocked reports what has come since the last
// look. Paint and timer bits are worked out on each call, because neither kind is stored as a
// message.
DWORD StatusLocked(ThreadQueue& queue) {
  DWORD bits = PostedStatus(queue) | InputStatusBits(queue);
  if (!queue.sent.empty() || !queue.callbacks.empty()) bits |= QS_SENDMESSAGE;
  if (FindPaintWindowLocked(queue, nullptr)) bits |= QS_PAINT;
  ULONGLONG now = TimerNowLocked(queue);
  for (const Timer& t : queue.timers) {
    if (t.due <= now) bits |= QS_TIMER;
  }
  return bits;
}

// Timers that fell due since the thread last looked count as new.
DWORD NewBitsLocked(ThreadQueue& queue) {
  DWORD bits = queue.changed;
  ULONGLONG now = TimerNowLocked(queue);
  for (const Timer& t : queue.timers) {
    // With the last check at 100 and the clock at 160, a timer due at 150 is new, and one due at
    // 90 is due but not new.
    if (t.due <= now && t.due > queue.timerLastCheck) bits |= QS_TIMER;
  }
  return bits;
}

// A null hwnd accepts every window and -1 only messages without one. The low half of flags holds
// the PM_ options and the high half a mask of QS_ bits, where zero stands for all kinds.
struct PeekFilter {
  HWND hwnd = nullptr;
  UINT first = 0;
  UINT last = 0;
  UINT flags = 0;
};

// Looks once through the queue in Windows' order; no lock held on entry.
bool PeekOnce(MSG& out, const PeekFilter& filter) {
  DWORD mask = filter.flags >> 16;
  if (mask == 0) mask = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
  const bool remove = (filter.flags & PM_REMOVE) != 0;
  // Sent messages are handled here and never returned, so the window and range filters do not hold
  // them back. Callbacks run even when the mask leaves out QS_SENDMESSAGE.
  if (mask & QS_SENDMESSAGE) ServeSentMessages();
  RunCallbacks();
  auto self = CurrentQueue();
  for (;;) {
    bool found = false;
    bool isInput = false;
    {
      Guard guard(UserLock());
      NoteQueueCheckedLocked(*self);
      // This look makes everything that has arrived so far old, including messages the filter
      // passes over. Waits that count only new arrivals will not end for them again.
      self->changed = 0;
      Window* filterWindow = nullptr;
      const bool threadOnly = filter.hwnd == reinterpret_cast<HWND>(-1);
      if (filter.hwnd && !threadOnly) filterWindow = FindWindowLocked(filter.hwnd);
      auto matches = [&](const MSG& m) {
        if (threadOnly ? m.hwnd != nullptr : !FilterHwndMatches(filterWindow, m.hwnd)) return false;
        return RangeMatches(m.message, filter.first, filter.last);
      };
      if (mask & QS_POSTMESSAGE) {
        for (auto it = self->posted.begin(); it != self->posted.end(); ++it) {
          if (!matches(*it)) continue;
          out = *it;
          if (remove) self->posted.erase(it);
          found = true;
          break;
        }
        // The quit flag is reported only when no posted message matches, so matching posts come
        // out first whatever the order of the calls. The message range does not hold it back, but
        // a window filter does.
        if (!found && self->quit && (!filter.hwnd || threadOnly)) {
          out = MSG{nullptr,          WM_QUIT, static_cast<WPARAM>(self->quitCode), 0, static_cast<DWORD>(TickNow()),
                    CursorPosLocked()};
          if (remove) self->quit = false;
          found = true;
        }
      }
      if (!found && (mask & QS_INPUT)) {
        for (auto it = self->input.begin(); it != self->input.end(); ++it) {
          if (!matches(*it) || !InputMatches(*it, mask)) continue;
          out = *it;
          if (remove) self->input.erase(it);
          found = true;
          isInput = true;
          break;
        }
      }
      // WM_PAINT is made up on the spot from a window that needs painting. Nothing is taken from a
      // list even with PM_REMOVE, so it comes again until the window no longer needs paint.
      if (!found && (mask & QS_PAINT) && !threadOnly && RangeMatches(WM_PAINT, filter.first, filter.last)) {
        if (HWND paint = FindPaintWindowLocked(*self, filterWindow ? filterWindow->hwnd : nullptr)) {
          out = MSG{paint, WM_PAINT, 0, 0, static_cast<DWORD>(TickNow()), CursorPosLocked()};
          found = true;
        }
      }
      if (!found && (mask & QS_TIMER) && RangeMatches(WM_TIMER, filter.first, filter.last)) {
        ULONGLONG now = TimerNowLocked(*self);
        Timer* best = nullptr;
        for (Timer& t : self->timers) {
          if (t.due > now) continue;
          if (threadOnly ? t.hwnd != nullptr : !FilterHwndMatches(filterWindow, t.hwnd)) continue;
          // The timer longest overdue goes first: at 130, one due at 100 is chosen over one due at
          // 120. On a tie the earlier entry in the list wins.
          if (!best || t.due < best->due) best = &t;
        }
        // The hover timer fires once and is taken out of the list. Its window is copied first,
        // because the erase leaves the pointer to the timer useless. If no hover message comes of
        // it, the search starts over, so another due timer still gets its turn.
        if (best && best->system && best->id == HoverTimerId()) {
          HWND hovered = best->hwnd;
          self->timers.erase(self->timers.begin() + (best - self->timers.data()));
          if (MakeHoverMessageLocked(hovered, out)) found = true;
          best = nullptr;
          if (!found) continue;
        } else if (best) {
          // System timers carry 0x0118 in place of WM_TIMER, and DispatchMessageW handles both
          // alike. On removal the next due time counts from now: a period of 100 due at 1000 but
          // fetched at 1350 is next due at 1450.
          out = MSG{best->hwnd,
                    static_cast<UINT>(best->system ? 0x0118 : WM_TIMER),
                    best->id,
                    reinterpret_cast<LPARAM>(best->proc),
                    static_cast<DWORD>(TickNow()),
                    CursorPosLocked()};
          // WM_TIMER is made when it is looked for, so a late thread gets one
          // message however many periods passed.
          if (remove) best->due = now + best->elapse;
          found = true;
        }
      }
      // GetMessageTime and GetMessagePos answer from this copy, so a message merely peeked at does
      // not change them. It is taken before the WH_GETMESSAGE hook can alter the message.
      if (found && remove) self->last = out;
    }
    if (!found) return false;
    if (isInput && !OnInputMessageRetrieved(out, remove)) continue;  // a hook ate it
    if (HasHooks(WH_GETMESSAGE)) {
      // The hook gets the caller's own structure and may rewrite it. GetMessageW tests for WM_QUIT
      // afterwards, so it judges what the hook left.
      CallHooks(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(&out));
    }
    return true;
  }
}

// Waits until something may have arrived or the next timer is due.
void WaitForQueue(DWORD maxWait) {
  auto self = CurrentQueue();
  DWORD timeout = maxWait;
  {
    Guard guard(UserLock());
    ULONGLONG due = NextTimerDueLocked(*self);
    // A simulated clock moves only when its test moves it, which wakes the
    // queue; there is nothing to wait for until then.
    if (due != ~0ULL && !self->simulatedTimers) {
      ULONGLONG now = TimerNowLocked(*self);
      // A timer already overdue gives a wait of 0, and no timer at all, shown by the largest
      // value, leaves the caller's limit as it is.
      timeout = std::min<ULONGLONG>(timeout, due > now ? due - now : 0);
    }
    ++self->waitingForMessages;
  }
  WaitForObjectsOrWake(0, nullptr, FALSE, timeout, FALSE);
  Guard guard(UserLock());
  --self->waitingForMessages;
  // Noted in the same hold of the lock that ends the waiting state, so that other threads do not
  // take a long sleep for a hang.
  NoteQueueCheckedLocked(*self);
}

bool ValidFilterWindow(HWND hwnd) {
  if (!hwnd || hwnd == reinterpret_cast<HWND>(-1)) return true;
  Guard guard(UserLock());
  return GetWindowLocked(hwnd) != nullptr;
}

}  // namespace
}  // namespace qmv::platform::user

using namespace qmv::platform::user;
using qmv::platform::ResetThreadWake;
using qmv::platform::WaitForObjectsOrWake;

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    // The windows are served one after another, each waited for without limit, and their results
    // are dropped.
    for (HWND h : BroadcastTargets())
      SendInternal(h, msg, wParam, lParam, SMTO_NORMAL, INFINITE, nullptr, SentMessage::Kind::kSend, nullptr, 0);
    // Numbers from 0xC000 up are the range Windows gives to messages registered by name, which can
    // mean the same in another process. A broadcast of a lower number stays within this one.
    if (msg >= 0xC000) BroadcastToForeignWindows(msg, wParam, lParam, false);
    return 0;
  }
  LRESULT result = 0;
  // A send that fails leaves the result at 0, so the caller cannot tell it from a procedure that
  // returned 0 without looking at the last error.
  SendInternal(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result, SentMessage::Kind::kSend, nullptr, 0);
  return result;
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            PDWORD_PTR result) {
  if (result) *result = 0;
  if (hwnd == HWND_BROADCAST) {
    // The timeout applies to each window separately: three windows that do not answer within 1000
    // can hold the caller for about 3000. The return value is 1 whatever they did.
    for (HWND h : BroadcastTargets())
      SendInternal(h, msg, wParam, lParam, flags, timeout, nullptr, SentMessage::Kind::kSend, nullptr, 0);
    if (msg >= 0xC000) BroadcastToForeignWindows(msg, wParam, lParam, false);
    return 1;
  }
  LRESULT r = 0;
  if (!SendInternal(hwnd, msg, wParam, lParam, flags, timeout, &r, SentMessage::Kind::kSend, nullptr, 0)) return 0;
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : BroadcastTargets())
      SendInternal(h, msg, wParam, lParam, SMTO_NORMAL, INFINITE, nullptr, SentMessage::Kind::kNotify, nullptr, 0);
    return TRUE;
  }
  if (CarriesPointer(msg)) {
    // Only a send to the window's own thread can carry a pointer.
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->queue.get() != CurrentQueueIfAny()) {
      SetLastError(ERROR_MESSAGE_SYNC_ONLY);
      return FALSE;
    }
  }
  return SendInternal(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, nullptr, SentMessage::Kind::kNotify, nullptr, 0)
             ? TRUE
             : FALSE;
}

BOOL SendMessageCallbackW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, SENDASYNCPROC callback, ULONG_PTR data) {
  if (CarriesPointer(msg)) {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->queue.get() != CurrentQueueIfAny()) {
      SetLastError(ERROR_MESSAGE_SYNC_ONLY);
      return FALSE;
    }
  }
  // For a window of this thread the callback has run before the return. For another thread of this
  // process it runs later, when this thread next peeks, gets or waits for a message, so a thread
  // that stops doing so never sees it.
  return SendInternal(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, nullptr, SentMessage::Kind::kCallback, callback,
                      data)
             ? TRUE
             : FALSE;
}

namespace {

BOOL PostToQueue(const QueuePtr& queue, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Guard guard(UserLock());
  if (queue->dead) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  // Only the posted list counts towards the limit: with 10000 messages waiting the next post is
  // refused, while sent messages, input and the quit flag are not affected.
  if (queue->posted.size() >= kPostedQuota) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  // Time and cursor position are those of the post, not of the retrieval.
  queue->posted.push_back(MSG{hwnd, msg, wParam, lParam, static_cast<DWORD>(TickNow()), CursorPosLocked()});
  // A hot key adds its own bit, so a wait that watches only QS_HOTKEY ends as well.
  WakeQueueLocked(
      *queue, msg == WM_HOTKEY ? QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_HOTKEY : QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
  return TRUE;
}

}  // namespace

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (CarriesPointer(msg)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
  if (hwnd == HWND_BROADCAST) {
    // Each window gets its own post, and single failures, a full queue for one, are not reported.
    for (HWND h : BroadcastTargets()) PostMessageW(h, msg, wParam, lParam);
    if (msg >= 0xC000) BroadcastToForeignWindows(msg, wParam, lParam, true);
    return TRUE;
  }
  // The shared pointer keeps the queue valid after the lock is released. PostToQueue takes the
  // lock again and refuses a queue that has died in between.
  QueuePtr queue;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (w) {
      if (!w->queue) return TRUE;  // the desktop accepts and drops
      queue = w->queue;
    }
  }
  if (!queue) {
    if (IsForeignWindow(hwnd)) return PostToForeignWindow(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PostToQueue(queue, hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (CarriesPointer(msg)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  QueuePtr queue;
  {
    Guard guard(UserLock());
    queue = FindQueueLocked(threadId);
  }
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostToQueue(queue, nullptr, msg, wParam, lParam);
}

VOID PostQuitMessage(int exitCode) {
  auto self = CurrentQueue();
  Guard guard(UserLock());
  // Being a flag, a quit needs no room in the posted list, and a second call only replaces the
  // exit code. The calling thread owns the queue and so is not asleep; setting the bits is enough
  // for its next wait to notice.
  self->quit = true;
  self->quitCode = exitCode;
  self->changed |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
}

BOOL ReplyMessage(LRESULT result) {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return FALSE;
  Guard guard(UserLock());
  if (self->receiving.empty()) return FALSE;
  // Answers the innermost message being handled. The sender goes on at once while the procedure is
  // still running, and the value the procedure returns later is ignored. A second reply, or one to
  // a notify or callback message, gives FALSE.
  SentMessage* record = self->receiving.back();
  if (record->kind != SentMessage::Kind::kSend || record->replied || record->done) return FALSE;
  record->replied = true;
  CompleteLocked(*record, result);
  return TRUE;
}

DWORD InSendMessageEx(LPVOID) {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return ISMEX_NOSEND;
  Guard guard(UserLock());
  if (self->receiving.empty()) return ISMEX_NOSEND;
  SentMessage* record = self->receiving.back();
  switch (record->kind) {
    case SentMessage::Kind::kNotify:
      return ISMEX_NOTIFY;
    case SentMessage::Kind::kCallback:
      return ISMEX_CALLBACK | (record->done ? ISMEX_REPLIED : 0);
    default:
      return ISMEX_SEND | (record->replied ? ISMEX_REPLIED : 0);
  }
}

// A send not yet answered gives ISMEX_SEND, 1, and passes. Once answered it is 1 with 8, which is
// 9 and fails, and notify (2) and callback (4) are masked to 0.
BOOL InSendMessage() { return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND; }

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  if (!ValidFilterWindow(hwnd)) return FALSE;
  // Does not wait for a message, yet procedures and callbacks may run inside it, even when it
  // returns FALSE.
  return PeekOnce(*msg, PeekFilter{hwnd, filterMin, filterMax, removeMsg}) ? TRUE : FALSE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_NOACCESS);
    // The error value is not zero, so a loop that only tests for non-zero takes it for a message;
    // callers must compare with -1 or test for greater than 0.
    return -1;
  }
  if (!ValidFilterWindow(hwnd)) return -1;
  PeekFilter filter{hwnd, filterMin, filterMax, PM_REMOVE};
  for (;;) {
    if (PeekOnce(*msg, filter)) return msg->message != WM_QUIT;
    // The flag is cleared before the last look, so an arrival after the look
    // ends the wait at once.
    ResetThreadWake();
    if (PeekOnce(*msg, filter)) return msg->message != WM_QUIT;
    // Coming back promises nothing: the wake may have been for something the filter rejects, so
    // the loop looks again.
    WaitForQueue(INFINITE);
  }
}

BOOL WaitMessage() {
  auto self = CurrentQueue();
  ULONGLONG since = 0;
  {
    Guard guard(UserLock());
    since = self->timerLastCheck;
  }
  for (;;) {
    ServeSentMessages();
    RunCallbacks();
    ResetThreadWake();
    {
      Guard guard(UserLock());
      // Only new arrivals count. A message that an earlier peek left in the queue does not end
      // this wait, because that peek cleared its bit.
      DWORD fresh = NewBitsLocked(*self) & QS_ALLINPUT;
      // A timer that fell due while this call waited is new to its caller,
      // though the wait itself counts as looking at the queue.
      ULONGLONG now = TimerNowLocked(*self);
      for (const Timer& t : self->timers) {
        if (t.due <= now && t.due > since) fresh |= QS_TIMER;
      }
      if (fresh || !self->sent.empty()) {
        // Cleared so that the same arrival does not end the next WaitMessage too.
        self->changed = 0;
        NoteQueueCheckedLocked(*self);
        return TRUE;
      }
    }
    WaitForQueue(INFINITE);
  }
}

DWORD GetQueueStatus(UINT flags) {
  auto self = CurrentQueue();
  Guard guard(UserLock());
  DWORD present = StatusLocked(*self) & flags;
  // What arrived but has since been taken is not reported as new. After PostQuitMessage, a call
  // asking for QS_POSTMESSAGE (8) gives 0x00080008, new in the low half and present in the high
  // half; the next gives 0x00080000.
  DWORD fresh = NewBitsLocked(*self) & flags & present;
  // Only the kinds asked about become old; the others stay new for a later call.
  self->changed &= ~flags;
  NoteQueueCheckedLocked(*self);
  return MAKELONG(fresh, present);
}

BOOL GetInputState() {
  auto self = CurrentQueue();
  Guard guard(UserLock());
  return (StatusLocked(*self) & (QS_KEY | QS_MOUSEBUTTON)) != 0;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags) {
  // The result WAIT_OBJECT_0 + count stands for the queue, so the handles may take one place less
  // than the system's limit.
  if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  auto self = CurrentQueue();
  const ULONGLONG start = TickNow();
  const bool waitAll = (flags & MWMO_WAITALL) != 0;
  const bool alertable = (flags & MWMO_ALERTABLE) != 0;
  for (;;) {
    ResetThreadWake();
    bool inputReady;
    DWORD timeout = milliseconds;
    {
      Guard guard(UserLock());
      // MWMO_INPUTAVAILABLE also counts messages already seen but left in the queue; without it
      // only new ones end the wait.
      DWORD bits = (flags & MWMO_INPUTAVAILABLE) ? StatusLocked(*self) : NewBitsLocked(*self);
      // A send that nobody has served yet ends the wait even if an earlier look cleared its bit,
      // since its sender may be blocked on it.
      if ((wakeMask & QS_SENDMESSAGE) && !self->sent.empty()) bits |= QS_SENDMESSAGE;
      inputReady = (bits & wakeMask) != 0;
      if (milliseconds != INFINITE) {
        ULONGLONG elapsed = TickNow() - start;
        timeout = elapsed >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - elapsed);
      }
      // A timer falling due is input too; wake for it.
      if ((wakeMask & QS_TIMER) && !inputReady) {
        ULONGLONG due = NextTimerDueLocked(*self);
        if (due != ~0ULL && !self->simulatedTimers) {
          ULONGLONG now = TimerNowLocked(*self);
          timeout = std::min<ULONGLONG>(timeout, due > now ? due - now : 0);
        }
      }
      ++self->waitingForMessages;
    }
    DWORD result;
    // Neither messages nor their new bits are used up here, so a caller that does not look at its
    // queue gets the same answer at once next time.
    if (inputReady && !waitAll) {
      result = WAIT_OBJECT_0 + count;
      // Objects already signalled come first, as Windows reports the lowest index.
      if (count) {
        // A wait of 0 only asks. Anything but a time-out, a failure included, takes the place of
        // the queue's result.
        DWORD early = WaitForMultipleObjectsEx(count, handles, FALSE, 0, FALSE);
        if (early != WAIT_TIMEOUT) result = early;
      }
    } else if (inputReady && waitAll) {
      // The queue's share of the wait is met already, so only the handles remain to be waited for.
      result = WaitForMultipleObjectsEx(count, handles, TRUE, timeout, alertable);
    } else {
      result = WaitForObjectsOrWake(count, handles, waitAll ? TRUE : FALSE, timeout, alertable ? TRUE : FALSE);
    }
    {
      Guard guard(UserLock());
      --self->waitingForMessages;
    }
    if (result == WAIT_OBJECT_0 + count && !inputReady && !waitAll) {
      // The wake flag: look at the queue again; it may hold nothing we watch.
      if (milliseconds != INFINITE && TickNow() - start >= milliseconds) {
        Guard guard(UserLock());
        DWORD bits = (flags & MWMO_INPUTAVAILABLE) ? StatusLocked(*self) : NewBitsLocked(*self);
        if ((wakeMask & QS_SENDMESSAGE) && !self->sent.empty()) bits |= QS_SENDMESSAGE;
        return (bits & wakeMask) ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
      }
      continue;
    }
    // The wait may have been shortened for a timer: with 1000 asked and a timer due in 40, it
    // times out after about 40, which is not yet the caller's limit.
    if (result == WAIT_TIMEOUT && (wakeMask & QS_TIMER) &&
        (milliseconds == INFINITE || TickNow() - start < milliseconds)) {
      continue;  // woke for a timer; loop to report it
    }
    return result;
  }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if ((msg->message == WM_TIMER || msg->message == 0x0118) && msg->lParam) {
    // Only a procedure this thread gave to SetTimer is called.
    bool known = false;
    // The message's window, id and procedure must all match a timer still in the list, so a
    // message whose timer has gone by now is dropped without a call.
    if (ThreadQueue* self = CurrentQueueIfAny()) {
      Guard guard(UserLock());
      for (const Timer& t : self->timers) {
        if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam) known = true;
      }
    }
    if (!known) return 0;
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, msg->message, msg->wParam, static_cast<DWORD>(TickNow()));
    return 0;
  }
  if (!msg->hwnd) return 0;
  WNDPROC proc = nullptr;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(msg->hwnd);
    if (!w) return 0;
    // Unlike CallWindow, dispatching never passes a message on to the thread that owns the window;
    // it fails instead.
    if (w->queue && w->queue.get() != CurrentQueueIfAny()) {
      SetLastError(ERROR_MESSAGE_SYNC_ONLY);
      return 0;
    }
    proc = w->proc;
  }
  if (!proc) return 0;
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT atom = SharedAtom(name);
  if (!atom) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return atom;
}

LONG GetMessageTime() {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return 0;
  Guard guard(UserLock());
  // The time is converted to a signed number, so values above 0x7FFFFFFF come out negative;
  // compare two times by their difference.
  return static_cast<LONG>(self->last.time);
}

DWORD GetMessagePos() {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return 0;
  Guard guard(UserLock());
  // Each coordinate is cut to 16 bits, x in the low half. An x of -5 is stored as 0xFFFB, so
  // readers must take the halves as signed.
  return static_cast<DWORD>(MAKELONG(self->last.pt.x, self->last.pt.y));
}

LPARAM GetMessageExtraInfo() {
  ThreadQueue* self = CurrentQueueIfAny();
  if (!self) return 0;
  Guard guard(UserLock());
  return self->extraInfo;
}

LPARAM SetMessageExtraInfo(LPARAM lParam) {
  auto self = CurrentQueue();
  Guard guard(UserLock());
  LPARAM old = self->extraInfo;
  self->extraInfo = lParam;
  return old;
}

BOOL IsGUIThread(BOOL convert) {
  if (CurrentQueueIfAny()) return TRUE;
  if (convert) {
    // Called only for its effect of giving the thread a queue.
    CurrentQueue();
    return TRUE;
  }
  return FALSE;
}

BOOL IsHungAppWindow(HWND hwnd) {
  if (IsForeignWindow(hwnd)) return IsForeignWindowHung(hwnd) ? TRUE : FALSE;
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  // A window without a queue, such as the desktop, has no thread that could hang.
  if (!w || !w->queue) return FALSE;
  return IsHungLocked(*w->queue);
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

// Every window accepts every message here: there are no integrity levels.
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT, DWORD action, void*) {
  if (action != MSGFLT_ALLOW && action != MSGFLT_DISALLOW && action != MSGFLT_RESET) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return IsWindow(hwnd);
}

BOOL ChangeWindowMessageFilter(UINT, DWORD action) {
  if (action != MSGFLT_ADD && action != MSGFLT_REMOVE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

namespace {

// COM's waits in a single-threaded apartment go through here.
DWORD ComWaitServingMessages(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL alertable,
                             BOOL dispatchAll) {
  const ULONGLONG start = TickNow();
  // Without dispatchAll only sent messages are served, and posted messages and input stay queued
  // for the application's own loop.
  const DWORD mask = dispatchAll ? QS_ALLINPUT : QS_SENDMESSAGE;
  // Messages the thread has seen but not taken must end the wait too, hence MWMO_INPUTAVAILABLE.
  DWORD flags = (waitAll ? MWMO_WAITALL : 0) | (alertable ? MWMO_ALERTABLE : 0) | MWMO_INPUTAVAILABLE;
  bool quit = false;
  int quitCode = 0;
  DWORD result;
  for (;;) {
    DWORD remaining = milliseconds;
    if (milliseconds != INFINITE) {
      ULONGLONG elapsed = TickNow() - start;
      remaining = elapsed >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - elapsed);
    }
    result = MsgWaitForMultipleObjectsEx(count, handles, remaining, mask, flags);
    if (result != WAIT_OBJECT_0 + count) break;
    MSG msg;
    if (!dispatchAll) {
      // Called for its effect alone: the mask holds just QS_SENDMESSAGE, so the peek serves what
      // was sent and finds nothing to return.
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      continue;
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Kept for the caller's own loop once the wait is over.
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Under a steady flow of messages even a wait of 0 would keep reporting the queue, so the
    // limit is tested here as well, or the loop could outlast it.
    if (milliseconds != INFINITE && TickNow() - start >= milliseconds) {
      result = WAIT_TIMEOUT;
      break;
    }
  }
  // Set again only after the loop. Put back earlier, the next peek inside it would fetch the same
  // quit over and over.
  if (quit) PostQuitMessage(quitCode);
  return result;
}

// The constant exists for its initializer, which registers the wait function when this module's
// globals are set up; the comma expression then gives true.
const bool g_comWaitRegistered = (qmv::platform::SetComMessageWait(ComWaitServingMessages), true);

}  // namespace
