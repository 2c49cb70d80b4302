/*
 * Turns inotify events into FILE_NOTIFY_INFORMATION records for directory handles. The first read
 * on a handle attaches a Watch to its file object and starts a thread. That thread translates
 * events into queued changes while callers queue Requests, and CompleteLocked, run by both sides,
 * hands the waiting changes to the oldest read. The folder map, the change queue and the pending
 * reads are guarded by m_lock; finished reads are collected under it but delivered after its
 * release, because Deliver takes locks of its own. GetOverlappedResult sees only the OVERLAPPED
 * that Deliver fills in.
 */
#include "platform/fs/dirwatch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/fileobject.h"
#include "platform/threads/ThreadRecord.h"
#include "platform/threads/synchapi.h"

namespace qmv::platform {
namespace {

// The OVERLAPPED's status word, as Windows keeps it.
constexpr ULONG_PTR kStatusSuccess = 0;
constexpr ULONG_PTR kStatusPending = 0x103;
constexpr ULONG_PTR kStatusNotifyEnumDir = 0x10C;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

constexpr DWORD kKnownFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
// The offset of the name, not the size of the struct, which already holds one WCHAR of it. Three
// DWORDs come before, so this is 12.
constexpr DWORD kRecordHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);
// IN_ONLYDIR makes the watch fail if a folder was replaced by something else after it was listed.
// IN_EXCL_UNLINK ends the events of files that are deleted but still open.
constexpr std::uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_ONLYDIR | IN_EXCL_UNLINK;

// Asynchronous reads that finish wake every GetOverlappedResult that waits.
std::mutex g_doneLock;
std::condition_variable g_done;

// The acquire pairs with the release store in Deliver: whoever sees a status other than pending
// also sees the byte count and the records in the buffer.
ULONG_PTR LoadStatus(LPOVERLAPPED overlapped) {
  return std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire);
}

struct Change {
  DWORD action;
  std::wstring name;  // relative, with backslashes
  // Rounded up to a multiple of four so that the next record starts on a DWORD boundary. With a
  // two-byte WCHAR, a five-letter name gives 12 + 10 + 3 = 25, masked to 24.
  DWORD Bytes() const { return (kRecordHeader + static_cast<DWORD>(name.size() * sizeof(WCHAR)) + 3) & ~3u; }
};

struct Request {
  std::uint8_t* buffer = nullptr;
  DWORD length = 0;
  LPOVERLAPPED overlapped = nullptr;  // null: the caller waits for it
  LPOVERLAPPED_COMPLETION_ROUTINE routine = nullptr;
  std::shared_ptr<ThreadRecord> thread;
  DWORD threadId = 0;
  // A waiting read's result.
  bool done = false;
  DWORD error = ERROR_SUCCESS;
  DWORD bytes = 0;
};

// The inotify instance, worker thread and queues of one file object. Start must succeed before a
// read is submitted. Callers hold it by shared_ptr, so it can outlive the file object; by then
// Close has run and Submit answers with ERROR_OPERATION_ABORTED.
class Watch {
 public:
  explicit Watch(std::string root) : m_root(std::move(root)) {}
  ~Watch() { Close(); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Starts watching on the first read; later reads may change the filter.
  DWORD Start(bool subtree, DWORD filter) {
    std::lock_guard guard(m_lock);
    m_filter = filter;
    if (m_closed) return ERROR_INVALID_HANDLE;
    if (m_inotify >= 0) return ERROR_SUCCESS;
    // Fixed by the first read, because it decides which folders AddTree watches. Later calls
    // return above, with their subtree value unused.
    m_subtree = subtree;
    m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify < 0) return ERROR_NOT_ENOUGH_QUOTA;
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0 || !AddTree(m_root, "")) {
      CloseDescriptors();
      return ERROR_NOT_ENOUGH_QUOTA;
    }
    m_thread = std::thread([this] { Run(); });
    return ERROR_SUCCESS;
  }

  // Queues the read and completes it when changes are waiting.
  void Submit(const std::shared_ptr<Request>& request) {
    std::vector<std::shared_ptr<Request>> finished;
    {
      std::lock_guard guard(m_lock);
      // The newest read's size caps what is collected from now on, even while an older read with
      // another size is first in line.
      m_limit = request->length;
      if (m_closed) {
        // The handle can close between Start and here, as the caller has let go of the file
        // object. A read queued after Close emptied the queue would stay pending for ever.
        request->error = ERROR_OPERATION_ABORTED;
        finished.push_back(request);
      } else {
        m_requests.push_back(request);
        CompleteLocked(&finished);
      }
    }
    for (const auto& done : finished) Deliver(done);
  }

  // Waits for a read that the caller waits on.
  void Wait(const std::shared_ptr<Request>& request) {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [&] { return request->done; });
  }

  // Ends the reads that `match` picks with ERROR_OPERATION_ABORTED; whether
  // there was one.
  template <class Match>
  bool Cancel(Match match) {
    // Reads are taken out of the queue under the lock, so the worker cannot complete them as well.
    // They are delivered after its release, since Deliver locks m_lock again for a waiting read.
    std::vector<std::shared_ptr<Request>> finished;
    {
      std::lock_guard guard(m_lock);
      for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (match(**it)) {
          (*it)->error = ERROR_OPERATION_ABORTED;
          finished.push_back(*it);
          it = m_requests.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& done : finished) Deliver(done);
    return !finished.empty();
  }

  // The handle closed: no more changes, pending reads end.
  void Close() {
    {
      std::lock_guard guard(m_lock);
      if (m_closed) return;
      m_closed = true;
      if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
      }
    }
    // Joined without m_lock, which the worker may need to finish its round; holding it would
    // deadlock. The descriptors stay open until after the join, so the worker never polls a closed
    // or reused number.
    if (m_thread.joinable()) m_thread.join();
    Cancel([](const Request&) { return true; });
    std::lock_guard guard(m_lock);
    CloseDescriptors();
  }

 private:
  void CloseDescriptors() {
    if (m_inotify >= 0) close(m_inotify);
    if (m_wake >= 0) close(m_wake);
    m_inotify = m_wake = -1;
  }

  // Watches the folder at `path` (`relative` to the root) and, for a
  // subtree, every folder below it. Lock held.
  bool AddTree(const std::string& path, const std::string& relative) {
    // The watch is set before the folder is listed, so a subfolder made in between shows up in the
    // listing, as an event, or both. Finding it twice is expected: inotify returns the same wd for
    // the same folder, and the map entry is written again.
    const int wd = inotify_add_watch(m_inotify, path.c_str(), kWatchedEvents);
    if (wd < 0) return !relative.empty();  // a subfolder that went away is no fault
    m_folders[wd] = relative;
    if (relative.empty()) m_rootWatch = wd;
    if (!m_subtree) return true;
    DIR* folder = opendir(path.c_str());
    if (!folder) return true;
    std::vector<std::string> children;
    while (dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st {};
      // Some file systems leave d_type at DT_UNKNOWN, hence the second test. It uses lstat so that
      // a link to a folder is not followed; a link back up the tree would otherwise make the
      // recursion go round.
      if (entry->d_type == DT_DIR ||
          (entry->d_type == DT_UNKNOWN && lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        children.push_back(name);
    }
    closedir(folder);
    for (const std::string& name : children)
      AddTree(path + "/" + name, relative.empty() ? name : relative + "/" + name);
    return true;
  }

  // Stops watching the folder and those below it (moved out of the tree).
  void DropTree(const std::string& relative) {
    for (auto it = m_folders.begin(); it != m_folders.end();) {
      const std::string& folder = it->second;
      // The slash keeps siblings apart: dropping "a" takes "a" and "a/b" but leaves "ab".
      if (folder == relative || folder.rfind(relative + "/", 0) == 0) {
        inotify_rm_watch(m_inotify, it->first);
        it = m_folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A watch follows the folder itself, not its name, so a move inside the tree needs only new
  // names in the map. From "a" to "b/c", the entry "a/x" becomes "b/c" plus "/x".
  void MoveTree(const std::string& from, const std::string& to) {
    for (auto& [wd, folder] : m_folders) {
      if (folder == from)
        folder = to;
      else if (folder.rfind(from + "/", 0) == 0)
        folder = to + folder.substr(from.size());
    }
  }

  // Queues one change, or gives up the whole batch when it outgrows the limit. With a limit of 64
  // and 48 bytes queued, a 20-byte record makes 68: the queue is cleared, m_overflow is set, and
  // later changes are dropped until a read has taken the overflow.
  void Add(DWORD action, const std::string& relative) {
    std::wstring name = Utf8ToWide(relative);
    for (wchar_t& c : name)
      if (c == L'/') c = L'\\';
    // A write seen as several modifications is reported once.
    if (action == FILE_ACTION_MODIFIED && !m_changes.empty() && m_changes.back().action == action &&
        m_changes.back().name == name)
      return;
    Change change{action, std::move(name)};
    if (m_overflow) return;
    if (m_queued + change.Bytes() > m_limit) {
      // More than the caller's buffer holds: the next read says to look again.
      m_changes.clear();
      m_queued = 0;
      m_overflow = true;
      return;
    }
    m_queued += change.Bytes();
    m_changes.push_back(std::move(change));
  }

  // One inotify event, with the one after it for a rename's pair. Lock held.
  void Translate(const inotify_event& event, const inotify_event* next, bool* usedNext) {
    *usedNext = false;
    // The event for a full kernel queue carries no valid wd, so it has to be handled before the
    // folder lookup.
    if (event.mask & IN_Q_OVERFLOW) {
      m_changes.clear();
      m_queued = 0;
      m_overflow = true;
      return;
    }
    if (event.mask & IN_IGNORED) {
      m_folders.erase(event.wd);
      return;
    }
    const auto folder = m_folders.find(event.wd);
    // An unknown wd belongs to a folder already dropped. An event without a name is about the
    // watched folder itself, not about something in it.
    if (folder == m_folders.end() || event.len == 0) return;
    if (!m_subtree && event.wd != m_rootWatch) return;
    const std::string name = event.name;
    const std::string relative = folder->second.empty() ? name : folder->second + "/" + name;
    const bool directory = (event.mask & IN_ISDIR) != 0;
    const bool names = (m_filter & (directory ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) != 0;
    const std::string path = m_root + "/" + relative;
    if (event.mask & IN_CREATE) {
      // Done whatever the filter says about folder names, or changes inside the new folder would
      // go unseen.
      if (directory && m_subtree) AddTree(path, relative);
      if (names) Add(FILE_ACTION_ADDED, relative);
    } else if (event.mask & IN_DELETE) {
      if (names) Add(FILE_ACTION_REMOVED, relative);
    } else if (event.mask & IN_MOVED_FROM) {
      // Both halves of a rename carry the same cookie. Only the event right after is checked; if
      // it is not the partner, the old name counts as moved out, and a partner further on is
      // reported as ADDED.
      if (next && (next->mask & IN_MOVED_TO) && next->cookie == event.cookie) {
        *usedNext = true;
        const auto target = m_folders.find(next->wd);
        if (target != m_folders.end() && next->len > 0 && (m_subtree || next->wd == m_rootWatch)) {
          const std::string newName = next->name;
          const std::string moved = target->second.empty() ? newName : target->second + "/" + newName;
          if (directory && m_subtree) MoveTree(relative, moved);
          if (names) {
            Add(FILE_ACTION_RENAMED_OLD_NAME, relative);
            Add(FILE_ACTION_RENAMED_NEW_NAME, moved);
          }
          return;
        }
      }
      // Moved out of what is watched.
      if (directory && m_subtree) DropTree(relative);
      if (names) Add(FILE_ACTION_REMOVED, relative);
    } else if (event.mask & IN_MOVED_TO) {
      if (directory && m_subtree) AddTree(path, relative);
      if (names) Add(FILE_ACTION_ADDED, relative);
    } else if (event.mask & IN_MODIFY) {
      if (m_filter & (FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE)) Add(FILE_ACTION_MODIFIED, relative);
    } else if (event.mask & IN_ATTRIB) {
      if (m_filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                      FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY))
        Add(FILE_ACTION_MODIFIED, relative);
    }
  }

  // Hands waiting changes to the first pending read. Lock held.
  void CompleteLocked(std::vector<std::shared_ptr<Request>>* finished) {
    // The oldest read takes everything that waits, so the loop ends after one round and the other
    // reads stay queued for later changes.
    while (!m_requests.empty() && (m_overflow || !m_changes.empty())) {
      std::shared_ptr<Request> request = m_requests.front();
      m_requests.pop_front();
      // The limit followed the newest read, but the oldest may have a smaller buffer, so the total
      // is checked again. A read of length 0 ends here too, since a queued change takes at least
      // 12 bytes, and its buffer is not written.
      if (m_overflow || m_queued > request->length) {
        request->bytes = 0;
        request->error = ERROR_NOTIFY_ENUM_DIR;
      } else {
        std::uint8_t* at = request->buffer;
        for (std::size_t i = 0; i < m_changes.size(); ++i) {
          const Change& change = m_changes[i];
          const DWORD size = change.Bytes();
          // Next offset, action and name length, in the order of the struct's first three fields.
          // An offset of 0 marks the last record.
          const DWORD header[3] = {i + 1 < m_changes.size() ? size : 0u, change.action,
                                   static_cast<DWORD>(change.name.size() * sizeof(WCHAR))};
          std::memset(at, 0, size);
          std::memcpy(at, header, sizeof header);
          std::memcpy(at + kRecordHeader, change.name.data(), change.name.size() * sizeof(WCHAR));
          at += size;
        }
        request->bytes = static_cast<DWORD>(at - request->buffer);
        request->error = ERROR_SUCCESS;
      }
      m_changes.clear();
      m_queued = 0;
      m_overflow = false;
      finished->push_back(std::move(request));
    }
  }

  // Tells the caller a read has ended. Lock not held.
  void Deliver(const std::shared_ptr<Request>& request) {
    if (!request->overlapped) {
      std::lock_guard guard(m_lock);
      request->done = true;
      m_changed.notify_all();
      return;
    }
    LPOVERLAPPED overlapped = request->overlapped;
    const ULONG_PTR status = request->error == ERROR_SUCCESS           ? kStatusSuccess
                             : request->error == ERROR_NOTIFY_ENUM_DIR ? kStatusNotifyEnumDir
                                                                       : kStatusCancelled;
    std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).store(request->bytes, std::memory_order_relaxed);
    {
      // Changing the status under g_doneLock keeps a waiter in GetOverlappedResult from testing
      // it, missing the notification and then sleeping on.
      std::lock_guard guard(g_doneLock);
      std::atomic_ref<ULONG_PTR>(overlapped->Internal).store(status, std::memory_order_release);
    }
    g_done.notify_all();
    if (request->routine) {
      const LPOVERLAPPED_COMPLETION_ROUTINE routine = request->routine;
      // The routine hears of lost changes as success with 0 bytes.
      const DWORD error = request->error == ERROR_NOTIFY_ENUM_DIR ? ERROR_SUCCESS : request->error;
      const DWORD bytes = request->bytes;
      std::lock_guard lock(DispatcherLock());
      // The values are copied into the APC, so it does not need the Request, which may be gone by
      // the time the routine runs.
      QueueApcLocked(*request->thread, [routine, error, bytes, overlapped] { routine(error, bytes, overlapped); });
    } else if (overlapped->hEvent) {
      SetEvent(overlapped->hEvent);
    }
  }

  void Run() {
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::size_t kept = 0;  // bytes of a rename's first half waiting for its second
    for (;;) {
      pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
      // A rename's halves are queued by one call; a first half read alone
      // is given a moment for the second before it counts as a move out.
      const int ready = poll(fds, 2, kept > 0 ? 500 : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN)) return;
      std::size_t filled = kept;
      if (fds[0].revents & POLLIN) {
        const ssize_t got = read(m_inotify, buffer.data() + kept, buffer.size() - kept);
        if (got > 0) filled += static_cast<std::size_t>(got);
      }
      const bool timedOut = ready == 0;
      std::vector<std::shared_ptr<Request>> finished;
      {
        std::lock_guard guard(m_lock);
        std::size_t at = 0;
        kept = 0;
        while (at + sizeof(inotify_event) <= filled) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
          const std::size_t size = sizeof(inotify_event) + event->len;
          const std::size_t after = at + size;
          const inotify_event* next = nullptr;
          if (after + sizeof(inotify_event) <= filled)
            next = reinterpret_cast<const inotify_event*>(buffer.data() + after);
          // A first half that ends the batch is moved to the front of the buffer and held for one
          // more round, so the next read puts its partner right behind it. Holding at most half
          // the buffer leaves 32 KiB or more for that read. After the timeout it goes through as a
          // move out.
          if ((event->mask & IN_MOVED_FROM) && !next && !timedOut && filled - at <= buffer.size() / 2) {
            std::memmove(buffer.data(), buffer.data() + at, filled - at);
            kept = filled - at;
            break;
          }
          bool usedNext = false;
          Translate(*event, next, &usedNext);
          // Steps over both halves when Translate used the partner, which would otherwise be
          // translated a second time.
          at = after + (usedNext ? sizeof(inotify_event) + next->len : 0);
        }
        CompleteLocked(&finished);
      }
      for (const auto& done : finished) Deliver(done);
    }
  }

  const std::string m_root;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_closed = false;
  bool m_subtree = false;
  DWORD m_filter = 0;
  DWORD m_limit = 0;
  int m_inotify = -1, m_wake = -1, m_rootWatch = -1;
  std::map<int, std::string> m_folders;  // watch → folder relative to the root ("" for the root)
  std::deque<Change> m_changes;
  DWORD m_queued = 0;
  // While set, m_changes stays empty and Add queues nothing.
  bool m_overflow = false;
  std::deque<std::shared_ptr<Request>> m_requests;
  std::thread m_thread;
};

// What the directory's file object keeps: when its last handle closes, the
// watch ends (reads may still hold the watch itself).
struct WatchOwner {
  std::shared_ptr<Watch> watch;
  // Dropping the pointer would not be enough: a thread in Wait holds the Watch too, and only Close
  // ends its read.
  ~WatchOwner() { watch->Close(); }
};

// Hands out the Watch, not its owner, so holding the result does not put off the owner's Close.
// With create false the factory returns null, so cancelling never starts a watch.
std::shared_ptr<Watch> WatchOf(FileObject& file, bool create) {
  std::shared_ptr<void> made = file.Attachment([&]() -> std::shared_ptr<void> {
    if (!create) return nullptr;
    auto owner = std::make_shared<WatchOwner>();
    owner->watch = std::make_shared<Watch>(file.PosixPath());
    return owner;
  });
  return made ? static_cast<WatchOwner*>(made.get())->watch : nullptr;
}

bool IsDirectory(const FileObject& file) {
  struct stat st {};
  return fstat(file.Fd(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace
}  // namespace qmv::platform

using qmv::platform::FileObject;

BOOL ReadDirectoryChangesW(HANDLE hDirectory, LPVOID lpBuffer, DWORD nBufferLength, BOOL bWatchSubtree,
                           DWORD dwNotifyFilter, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped,
                           LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine) {
  using namespace qmv::platform;
  std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(hDirectory);
  if (!file) return FALSE;
  // Records begin with DWORDs, so the buffer must be aligned for them. A null buffer passes when
  // the length is 0.
  if (!IsDirectory(*file) || dwNotifyFilter == 0 || (dwNotifyFilter & ~kKnownFilters) ||
      (nBufferLength > 0 && !lpBuffer) || reinterpret_cast<std::uintptr_t>(lpBuffer) % sizeof(DWORD) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(file->Access() & FILE_LIST_DIRECTORY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const bool async = file->Overlapped();
  // An asynchronous handle needs the OVERLAPPED to report into; a waiting
  // read needs somewhere to say how much it wrote.
  if ((async && !lpOverlapped) || (!async && !lpBytesReturned)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Watch> watch = WatchOf(*file, true);
  if (const DWORD error = watch->Start(bWatchSubtree != FALSE, dwNotifyFilter); error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  auto request = std::make_shared<Request>();
  request->buffer = static_cast<std::uint8_t*>(lpBuffer);
  request->length = nBufferLength;
  request->threadId = GetCurrentThreadId();
  if (async) {
    request->overlapped = lpOverlapped;
    request->routine = lpCompletionRoutine;
    request->thread = CurrentThreadRecord();
    lpOverlapped->InternalHigh = 0;
    // Set before Submit, which may finish the read at once; set afterwards, it would overwrite the
    // result and leave GetOverlappedResult waiting for ever.
    std::atomic_ref<ULONG_PTR>(lpOverlapped->Internal).store(kStatusPending, std::memory_order_release);
    if (lpOverlapped->hEvent && !lpCompletionRoutine) ResetEvent(lpOverlapped->hEvent);
    if (lpBytesReturned) *lpBytesReturned = 0;
    file.reset();  // the pending read does not keep the handle's object
    watch->Submit(request);
    SetLastError(ERROR_IO_PENDING);
    return TRUE;
  }
  // A reference held across the wait would keep WatchOwner alive, and its Close would never run.
  file.reset();  // closing the handle ends the wait
  watch->Submit(request);
  watch->Wait(request);
  *lpBytesReturned = request->bytes;
  if (request->error == ERROR_NOTIFY_ENUM_DIR) {
    SetLastError(ERROR_NOTIFY_ENUM_DIR);
    return TRUE;
  }
  if (request->error != ERROR_SUCCESS) {
    SetLastError(request->error);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait) {
  using namespace qmv::platform;
  if (!LookupHandleAs<FileObject>(hFile)) return FALSE;
  if (!lpOverlapped || !lpNumberOfBytesTransferred) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (LoadStatus(lpOverlapped) == kStatusPending) {
    if (!bWait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    std::unique_lock guard(g_doneLock);
    g_done.wait(guard, [&] { return LoadStatus(lpOverlapped) != kStatusPending; });
  }
  const ULONG_PTR status = LoadStatus(lpOverlapped);
  *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
  if (status == kStatusSuccess) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (status == kStatusNotifyEnumDir) {
    SetLastError(ERROR_NOTIFY_ENUM_DIR);
    return TRUE;
  }
  SetLastError(ERROR_OPERATION_ABORTED);
  return FALSE;
}

BOOL CancelIo(HANDLE hFile) {
  using namespace qmv::platform;
  std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(hFile);
  if (!file) return FALSE;
  // Without a watch nothing is pending, and the call still succeeds, unlike CancelIoEx.
  if (std::shared_ptr<Watch> watch = WatchOf(*file, false)) {
    const DWORD self = GetCurrentThreadId();
    watch->Cancel([self](const Request& request) { return request.threadId == self; });
  }
  return TRUE;
}

BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
  using namespace qmv::platform;
  std::shared_ptr<FileObject> file = LookupHandleAs<FileObject>(hFile);
  if (!file) return FALSE;
  std::shared_ptr<Watch> watch = WatchOf(*file, false);
  // With an OVERLAPPED given, a read waiting inside ReadDirectoryChangesW never matches, as its
  // own pointer is null; with none, it is ended too.
  if (!watch || !watch->Cancel([lpOverlapped](const Request& request) {
        return !lpOverlapped || request.overlapped == lpOverlapped;
      })) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}
