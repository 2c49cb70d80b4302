// Other processes as waitable handles, over pidfds. A watcher thread per handle
// sleeps in poll() until the process ends (or the handle is closed) and then
// signals the handle's waiters; it is detached, as a handle may be left open
// until this process ends.
//
// Children started by CreateProcessW are reaped here, and only once they have
// ended and their last handle is closed: until then the zombie keeps the exit
// status readable (and the pid unused), as an open handle keeps a Windows
// process object.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/threads/ThreadRecord.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace qmv::platform {
namespace {

// The children CreateProcessW started and nobody has reaped yet, with the
// number of process objects (handles' objects) that stand for each. While an
// entry is here its pid is the child's: only this layer reaps it.
struct ChildEntry {
  int pidfd = -1;
  int holds = 0;
  bool awaited = false;  // a thread waits for its end
};

std::mutex& ChildLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::map<pid_t, ChildEntry>& Children() {
  static auto* children = new std::map<pid_t, ChildEntry>;
  return *children;
}

bool PidfdEnded(int pidfd) {
  pollfd entry = {pidfd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1;
}

// Reaps an ended child nobody holds any more; child lock held.
void ReapLocked(std::map<pid_t, ChildEntry>::iterator child) {
  siginfo_t info = {};
  waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child->second.pidfd), &info, WEXITED | WNOHANG);
  close(child->second.pidfd);
  Children().erase(child);
}

// A child whose last handle went while it still ran: a detached thread waits
// for its end (on a descriptor of its own, leaving the zombie) and reaps it
// then, unless a handle opened meanwhile holds it: that handle's closing
// reaps it instead. Child lock held.
void ReapWhenEnded(pid_t pid, ChildEntry& child) {
  if (child.awaited) return;
  const int own = fcntl(child.pidfd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;  // left a zombie rather than reaping a stranger
  child.awaited = true;
  std::thread([pid, own] {
    pthread_setname_np(pthread_self(), "qmv-proc-reap");
    siginfo_t info = {};
    while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(own), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    close(own);
    std::lock_guard guard(ChildLock());
    auto entry = Children().find(pid);
    if (entry == Children().end()) return;
    entry->second.awaited = false;
    if (entry->second.holds == 0) ReapLocked(entry);
  }).detach();
}

// Counts one more holder of `pid` if it is an unreaped child of CreateProcessW.
bool HoldChild(pid_t pid) {
  std::lock_guard guard(ChildLock());
  auto child = Children().find(pid);
  if (child == Children().end()) return false;
  ++child->second.holds;
  return true;
}

void ReleaseChild(pid_t pid) {
  std::lock_guard guard(ChildLock());
  auto child = Children().find(pid);
  if (child == Children().end() || --child->second.holds > 0) return;
  if (PidfdEnded(child->second.pidfd)) {
    ReapLocked(child);
  } else {
    ReapWhenEnded(pid, child->second);
  }
}

class ProcessObject final : public WaitableObject {
 public:
  // pidfd < 0 stands for the calling process, which never ends while it waits.
  ProcessObject(pid_t pid, int pidfd, DWORD access) : m_pid(pid), m_pidfd(pidfd), m_access(access) {
    if (m_pidfd >= 0) {
      m_heldChild = HoldChild(pid);
      m_watch = std::make_shared<Watch>();
      m_watch->pidfd = pidfd;
      m_watch->stopFd = eventfd(0, EFD_CLOEXEC);
      m_watch->owner = this;
      std::thread([watch = m_watch] { Run(*watch); }).detach();
    }
  }

  ~ProcessObject() override {
    if (m_watch) {
      {
        std::lock_guard guard(m_watch->lock);
        m_watch->owner = nullptr;
      }
      std::uint64_t one = 1;
      ssize_t written = write(m_watch->stopFd, &one, sizeof one);
      (void)written;
    }
    if (m_heldChild) ReleaseChild(m_pid);
  }

  const char* KindName() const override { return "process"; }
  // The kernel is asked too: a handle opened after the end, or a wait that
  // comes before the watcher woke, finds the process ended at once.
  bool IsSignaledFor(const ThreadRecord&) const override { return m_exited || HasEnded(); }
  bool Acquire(ThreadRecord&) override { return false; }
  bool CanWait() const override { return (m_access & SYNCHRONIZE) != 0; }

  pid_t Pid() const { return m_pid; }
  bool IsSelf() const { return m_pidfd < 0; }
  DWORD Access() const { return m_access; }

  // Whether the process has ended, asked of the kernel rather than the watcher,
  // which may not have woken yet.
  bool HasEnded() const { return m_pidfd >= 0 && PidfdEnded(m_pidfd); }

  // Exit status of an ended process; dispatcher lock held.
  std::optional<DWORD> ExitCode() {
    if (m_exitCode) return m_exitCode;
    siginfo_t info = {};
    // WNOWAIT leaves the zombie: a child of CreateProcessW is reaped when its
    // last handle goes, any other process by whoever started it.
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_pidfd), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0) {
      if (info.si_code == CLD_EXITED) {
        m_exitCode = static_cast<DWORD>(info.si_status);
      } else if (m_terminateCode) {
        m_exitCode = m_terminateCode;
      } else {
        m_exitCode = 128u + static_cast<DWORD>(info.si_status);
      }
    } else if (m_terminateCode) {
      m_exitCode = m_terminateCode;
    }
    return m_exitCode;
  }

  bool Terminate(UINT code) {
    if (syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0) != 0) return false;
    std::lock_guard lock(DispatcherLock());
    if (!m_terminateCode) m_terminateCode = code;
    return true;
  }

 private:
  // What the watcher thread shares with the object. A process handle may stay
  // open until this process ends (Windows closes what is left then), so the
  // watcher is not joined: it is detached, may outlive the object, and keeps
  // the descriptors it polls until it returns.
  struct Watch {
    int pidfd = -1;
    int stopFd = -1;
    std::mutex lock;
    ProcessObject* owner = nullptr;  // null once the object is gone
    ~Watch() {
      if (stopFd >= 0) close(stopFd);
      if (pidfd >= 0) close(pidfd);
    }
  };

  static void Run(Watch& watch) {
    pthread_setname_np(pthread_self(), "qmv-proc-watch");
    pollfd entries[2] = {{watch.pidfd, POLLIN, 0}, {watch.stopFd, POLLIN, 0}};
    for (;;) {
      int ready = poll(entries, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (entries[1].revents & POLLIN)) return;
      if (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) break;
    }
    std::lock_guard guard(watch.lock);
    if (!watch.owner) return;
    std::lock_guard lock(DispatcherLock());
    watch.owner->m_exited = true;
    watch.owner->SignalWaiters();
  }

  pid_t m_pid;
  int m_pidfd;  // owned by m_watch, which closes it
  DWORD m_access;
  bool m_exited = false;
  bool m_heldChild = false;
  std::optional<DWORD> m_exitCode;
  std::optional<DWORD> m_terminateCode;
  std::shared_ptr<Watch> m_watch;
};

std::shared_ptr<ProcessObject> ResolveProcess(HANDLE handle) {
  if (handle == GetCurrentProcess()) {
    return std::static_pointer_cast<ProcessObject>(CurrentProcessObject());
  }
  return LookupHandleAs<ProcessObject>(handle);
}

}  // namespace

void AdoptChild(pid_t pid) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  std::lock_guard guard(ChildLock());
  Children()[pid] = ChildEntry{pidfd, 1, false};
}

void ReleaseAdoptedChild(pid_t pid) { ReleaseChild(pid); }

std::shared_ptr<WaitableObject> CurrentProcessObject() {
  static auto* self =
      new std::shared_ptr<ProcessObject>(std::make_shared<ProcessObject>(getpid(), -1, PROCESS_ALL_ACCESS));
  return *self;
}

}  // namespace qmv::platform

using qmv::platform::ProcessObject;

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
  if (processId == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto pid = static_cast<pid_t>(processId);
  if (pid == getpid()) {
    return qmv::platform::InsertHandle(std::make_shared<ProcessObject>(pid, -1, desiredAccess));
  }
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    SetLastError(errno == ESRCH || errno == EINVAL ? ERROR_INVALID_PARAMETER
                 : errno == EPERM                  ? ERROR_ACCESS_DENIED
                 : errno == ENOSYS                 ? ERROR_NOT_SUPPORTED
                                                   : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return qmv::platform::InsertHandle(std::make_shared<ProcessObject>(pid, pidfd, desiredAccess));
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto object = qmv::platform::ResolveProcess(process);
  if (!object) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(object->Access() & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!object->HasEnded()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  std::lock_guard lock(qmv::platform::DispatcherLock());
  auto code = object->ExitCode();
  if (!code) {
    // Only a child's status can be read, and only until it is reaped.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  *exitCode = *code;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto object = qmv::platform::ResolveProcess(process);
  if (!object) return FALSE;
  if (!(object->Access() & PROCESS_TERMINATE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (object->IsSelf()) _exit(static_cast<int>(exitCode));
  // An ended process cannot be terminated again, as on Windows.
  if (object->HasEnded() || !object->Terminate(exitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  auto object = qmv::platform::ResolveProcess(process);
  if (!object) return 0;
  return static_cast<DWORD>(object->Pid());
}
