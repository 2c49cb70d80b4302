// Top-level windows seen by the user's other processes, and messages between
// processes.
//
// Each process that has a top-level window publishes a record per window in
// the desktop folder (windows/<handle>: process, thread, class, title) and
// serves a socket (peers/<pid>.sock) on a bridge thread of its own. A process
// that sends to another's window connects to that socket once and multiplexes
// its requests on the connection; the bridge thread of each side reads
// replies and requests and never blocks on a window:
// - a posted message is posted to the window's queue;
// - a sent message is queued to the window's thread like a send from another
//   thread, and its completion writes the reply. WM_COPYDATA carries its bytes
//   and the receiver sees its own copy.
// While a send is pending the receiving bridge sends a keepalive every second
// as long as the window's thread is not hung. The sender's bridge fails a send
// whose peer closed the connection (it died) or stayed silent for the hung
// time (it hangs or is stopped), so a dead or hung peer ends in a time-out,
// never a hang. The sending thread waits as for a send to another thread,
// serving what is sent to it meanwhile.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/base/privatefolder.h"
#include "platform/base/utf.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/BridgeFrames.h"
#include "platform/user/Desktop.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {

bool WaitForForeignReply(const SentPtr& record, UINT flags, DWORD timeout, LRESULT* result);  // Messages.cpp
bool CarriesPointer(UINT msg);                                                                // Messages.cpp

namespace {

using bridge::kKeepAlive;
using bridge::kPost;
using bridge::kReply;
using bridge::kSend;

std::string WindowRecordPath(HWND hwnd) {
  char name[32];
  std::snprintf(name, sizeof name, "%08lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(hwnd)));
  return DesktopPath(std::string("windows/") + name);
}

// Messages cross only between processes of one user: a command line handed
// over with WM_COPYDATA can make the receiver load code, so the other end of
// every connection, accepted or opened, must run under our own user.
// `pid` is the peer's process, what the peer may hold here is counted by.
bool PeerIsSameUser(int fd, DWORD* pid = nullptr) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials ||
      credentials.uid != geteuid())
    return false;
  if (pid) *pid = static_cast<DWORD>(credentials.pid);
  return true;
}

std::string PeerSocketPath(DWORD pid) { return DesktopPath("peers/" + std::to_string(pid) + ".sock"); }

bool ProcessAlive(DWORD pid) { return pid && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

struct ForeignRecord {
  DWORD pid = 0;
  DWORD tid = 0;
  std::wstring cls;
  std::wstring title;
};

bool ReadRecord(const std::string& path, ForeignRecord& out) {
  std::ifstream file(path);
  std::string ids, cls, title;
  if (!std::getline(file, ids) || !std::getline(file, cls)) return false;
  std::getline(file, title);
  unsigned long pid = 0, tid = 0;
  if (std::sscanf(ids.c_str(), "%lu %lu", &pid, &tid) != 2) return false;
  out.pid = static_cast<DWORD>(pid);
  out.tid = static_cast<DWORD>(tid);
  out.cls = Utf8ToWide(cls);
  out.title = Utf8ToWide(title);
  return true;
}

// A window of another live process; stale records of dead processes go.
bool LookupForeign(HWND hwnd, ForeignRecord& out) {
  if (!hwnd) return false;
  std::string path = WindowRecordPath(hwnd);
  if (!ReadRecord(path, out)) return false;
  if (out.pid == static_cast<DWORD>(getpid())) return false;
  if (!ProcessAlive(out.pid)) {
    unlink(path.c_str());
    return false;
  }
  return true;
}

// A connection is known by its serial, never reused in the process's life:
// its descriptor's number is given to the next connection once it closes, and
// request ids are the sending process's own, so two peers use the same ones.
struct Connection {
  int fd = -1;
  uint64_t serial = 0;
  DWORD peer = 0;     // the process at the other end
  DWORD peerPid = 0;  // for connections we opened
  std::string in;
  std::string out;
  std::deque<std::size_t> outFrames;  // sizes of the frames `out` holds, the first maybe part sent
  std::size_t firstSent = 0;          // bytes of the first of them already sent

  bool Full(std::size_t more) const {
    return outFrames.size() >= bridge::kMaxQueuedFrames || out.size() + more > bridge::kMaxQueuedBytes;
  }
  void Queue(std::string frame) {
    outFrames.push_back(frame.size());
    out += frame;
  }
  void Sent(std::size_t bytes) {
    out.erase(0, bytes);
    firstSent += bytes;
    while (!outFrames.empty() && firstSent >= outFrames.front()) {
      firstSent -= outFrames.front();
      outFrames.pop_front();
    }
  }
};

struct Outgoing {
  SentPtr record;
  uint64_t serial = 0;  // the connection its reply must come on
  ULONGLONG silentSince = 0;
};

struct Incoming {
  uint64_t serial = 0;
  uint64_t id = 0;
  UINT flags = 0;
  DWORD peer = 0;
  std::size_t held = 0;  // bytes the send holds here: its copy, its text, a text buffer
  std::weak_ptr<ThreadQueue> queue;
  std::shared_ptr<void> payload;  // keeps WM_COPYDATA's data alive
};

// What the sends of one peer process hold while they wait for their window.
struct PeerUse {
  std::size_t sends = 0;
  std::size_t bytes = 0;
};

class Bridge {
 public:
  static Bridge& Get() {
    static auto* bridge = new Bridge;
    return *bridge;
  }

  // Starts the listening side once; false when the socket cannot be served.
  bool EnsureListening() {
    std::lock_guard guard(m_lock);
    if (m_listen >= 0) return true;
    StartLocked();
    std::string path = PeerSocketPath(static_cast<DWORD>(getpid()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    std::strcpy(addr.sun_path, path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
      close(fd);
      return false;
    }
    m_listen = fd;
    Wake();
    return true;
  }

  // Queues a request to a peer; for a send, `record` is completed with the
  // reply. 0, or the error: no peer to reach, or one that has left too much
  // of ours unread.
  DWORD Request(DWORD pid, uint8_t type, const std::string& payload, const SentPtr& record) {
    std::lock_guard guard(m_lock);
    StartLocked();
    int fd = ConnectLocked(pid);
    if (fd < 0) return ERROR_INVALID_WINDOW_HANDLE;
    Connection& conn = m_connections[fd];
    // A frame is its payload after a 13-byte head (length, type, id).
    if (conn.Full(13 + payload.size())) return record ? ERROR_TIMEOUT : ERROR_NOT_ENOUGH_QUOTA;
    uint64_t id = ++m_nextId;
    conn.Queue(bridge::EncodeFrame(type, id, payload));
    if (record) m_outgoing[id] = Outgoing{record, conn.serial, TickNow()};
    Wake();
    return 0;
  }

  // A reply for a request that a peer sent us on connection `serial` (any
  // thread; user lock may be held). A connection that has closed meanwhile
  // gets nothing, whatever now has its descriptor.
  void Reply(uint64_t serial, uint64_t id, bool ok, LRESULT result, const std::string& data = {}) {
    std::lock_guard guard(m_lock);
    if (auto it = m_incoming.find({serial, id}); it != m_incoming.end()) EraseIncomingLocked(it);
    Connection* conn = BySerialLocked(serial);
    if (!conn) return;
    // Replies are bounded by what the peer may have waiting here.
    conn->Queue(bridge::EncodeFrame(kReply, id, bridge::EncodeReply(ok, static_cast<int64_t>(result), data)));
    Wake();
  }

 private:
  Bridge() = default;

  void StartLocked() {
    if (m_thread.joinable()) return;
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_wakeRead = pipes[0];
    m_wakeWrite = pipes[1];
    m_thread = std::thread([this] { Run(); });
    // The bridge serves as long as the process lives; it is ended and joined
    // at exit, and its socket goes with it.
    std::atexit([] { Get().Stop(); });
  }

  void Stop() {
    {
      std::lock_guard guard(m_lock);
      m_stop = true;
      Wake();
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) unlink(PeerSocketPath(static_cast<DWORD>(getpid())).c_str());
  }

  Connection* BySerialLocked(uint64_t serial) {
    for (auto& [fd, conn] : m_connections)
      if (conn.serial == serial) return &conn;
    return nullptr;
  }

  Connection& AddConnectionLocked(int fd, DWORD peer, DWORD peerPid) {
    Connection& conn = m_connections[fd];
    conn = Connection{fd, ++m_nextSerial, peer, peerPid, {}, {}};
    return conn;
  }

  using IncomingMap = std::map<std::pair<uint64_t, uint64_t>, Incoming>;
  IncomingMap::iterator EraseIncomingLocked(IncomingMap::iterator it) {
    PeerUse& use = m_peerUse[it->second.peer];
    use.sends -= 1;
    use.bytes -= it->second.held;
    if (!use.sends) m_peerUse.erase(it->second.peer);
    return m_incoming.erase(it);
  }

  // The bytes of frames not yet whole on all the connections of one peer.
  std::size_t PeerInputLocked(DWORD peer) {
    std::size_t total = 0;
    for (auto& [fd, conn] : m_connections)
      if (conn.peer == peer) total += conn.in.size();
    return total;
  }

  void Wake() {
    char c = 1;
    if (m_wakeWrite >= 0) (void)!write(m_wakeWrite, &c, 1);
  }

  int ConnectLocked(DWORD pid) {
    for (auto& [fd, conn] : m_connections) {
      if (conn.peerPid == pid) return fd;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = PeerSocketPath(pid);
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    std::strcpy(addr.sun_path, path.c_str());
    DWORD peer = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !PeerIsSameUser(fd, &peer)) {
      close(fd);
      return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    AddConnectionLocked(fd, peer, pid);
    return fd;
  }

  // Fails every send waiting on a connection and forgets it.
  void DropLocked(int fd) {
    const uint64_t serial = m_connections[fd].serial;
    std::vector<SentPtr> failed;
    for (auto it = m_outgoing.begin(); it != m_outgoing.end();) {
      if (it->second.serial == serial) {
        failed.push_back(it->second.record);
        it = m_outgoing.erase(it);
      } else {
        ++it;
      }
    }
    // The senders learn without the bridge lock held (they take the user lock).
    if (!failed.empty()) {
      m_lock.unlock();
      for (auto& record : failed) FailLocked(record);
      m_lock.lock();
    }
    for (auto it = m_incoming.begin(); it != m_incoming.end();) {
      it = it->second.serial == serial ? EraseIncomingLocked(it) : std::next(it);
    }
    close(fd);
    m_connections.erase(fd);
  }

  static void FailLocked(const SentPtr& record) { Complete(record, false, 0); }

  static void Complete(const SentPtr& record, bool ok, LRESULT result, std::string data = {}) {
    Guard guard(UserLock());
    if (record->done) return;
    record->done = true;
    record->failed = !ok;
    record->result = result;
    record->replyData = std::move(data);
    if (auto sender = record->sender.lock(); sender && !sender->dead) WakeQueueLocked(*sender, 0);
  }

  // Handles one frame; called without the bridge lock, which is taken only
  // around the bridge's own maps (never while the user lock is held).
  void HandleFrame(uint64_t serial, DWORD peer, const bridge::Frame& frame) {
    const uint64_t id = frame.id;
    if (frame.type == kReply || frame.type == kKeepAlive) {
      SentPtr record;
      {
        std::lock_guard guard(m_lock);
        auto it = m_outgoing.find(id);
        // Only the connection the request went out on answers it.
        if (it == m_outgoing.end() || it->second.serial != serial) return;
        if (frame.type == kKeepAlive) {
          it->second.silentSince = TickNow();
          return;
        }
        record = it->second.record;
        m_outgoing.erase(it);
      }
      // A reply that says nothing readable is a failed send.
      bool ok = false;
      int64_t result = 0;
      std::string data;
      if (!bridge::DecodeReply(frame, ok, result, &data)) ok = false, result = 0, data.clear();
      Complete(record, ok, static_cast<LRESULT>(result), std::move(data));
      return;
    }
    bridge::Message m;
    if (!bridge::DecodeMessage(frame, m)) return;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(m.hwnd));
    const UINT msg = m.msg;
    const UINT flags = m.flags;
    LPARAM lParam = static_cast<LPARAM>(m.lParam);
    if (frame.type == kPost) {
      PostMessageW(hwnd, msg, static_cast<WPARAM>(m.wParam), lParam);
      return;
    }
    // WM_COPYDATA: the receiver gets its own copy of the bytes.
    struct CopyData {
      COPYDATASTRUCT cds{};
      std::string bytes;
    };
    std::shared_ptr<CopyData> copy;
    // A text travels with its message; WM_GETTEXT gets a buffer here whose
    // text goes back with the reply. Other messages whose parameters point
    // into the sender's memory are refused: their pointers mean nothing here.
    std::shared_ptr<std::wstring> text;
    WPARAM wParam = static_cast<WPARAM>(m.wParam);
    if (msg == WM_COPYDATA) {
      copy = std::make_shared<CopyData>();
      copy->bytes = std::move(m.data);
      copy->cds.dwData = static_cast<ULONG_PTR>(m.dwData);
      copy->cds.cbData = static_cast<DWORD>(copy->bytes.size());
      copy->cds.lpData = copy->bytes.empty() ? nullptr : copy->bytes.data();
      lParam = reinterpret_cast<LPARAM>(&copy->cds);
    } else if (bridge::CarriesText(msg)) {
      lParam = 0;
      if (!m.data.empty()) {
        const auto* chars = reinterpret_cast<const wchar_t*>(m.data.data());
        const size_t count = m.data.size() / sizeof(wchar_t);
        text = std::make_shared<std::wstring>(chars, std::find(chars, chars + count, L'\0'));
        lParam = reinterpret_cast<LPARAM>(text->c_str());
      }
    } else if (msg == WM_GETTEXT) {
      wParam = std::min<WPARAM>(wParam, bridge::kMaxText + 1);
      text = std::make_shared<std::wstring>(wParam, L'\0');
      lParam = wParam ? reinterpret_cast<LPARAM>(text->data()) : 0;
    } else if (CarriesPointer(msg)) {
      Reply(serial, id, false, 0);
      return;
    }
    const std::size_t held = (copy ? copy->bytes.size() : 0) + (text ? text->size() * sizeof(wchar_t) : 0);
    auto record = std::make_shared<SentMessage>();
    record->kind = SentMessage::Kind::kSend;
    record->hwnd = hwnd;
    record->msg = msg;
    record->wParam = wParam;
    record->lParam = static_cast<LPARAM>(lParam);
    record->fromOtherProcess = true;
    record->onReply = [this, serial, id, copy, text, msg, wParam](LRESULT result, bool failed) {
      std::string back;
      if (msg == WM_GETTEXT && !failed && text && wParam) {
        const size_t count = std::min<size_t>(static_cast<size_t>(std::max<LRESULT>(result, 0)), wParam - 1);
        back.assign(reinterpret_cast<const char*>(text->data()), count * sizeof(wchar_t));
      }
      Reply(serial, id, !failed, result, back);
    };
    QueuePtr target;
    bool hung = false;
    {
      Guard guard(UserLock());
      Window* w = FindWindowLocked(hwnd);
      if (w && w->queue && !w->queue->dead) {
        target = w->queue;
        hung = IsQueueHung(*target);
      }
    }
    if (flags & bridge::kAskHung) {
      Reply(serial, id, target != nullptr, hung ? 1 : 0);
      return;
    }
    if (!target || ((flags & SMTO_ABORTIFHUNG) && hung)) {
      Reply(serial, id, false, 0);
      return;
    }
    {
      std::unique_lock guard(m_lock);
      // A peer's sends waiting here are bounded in number and in the bytes
      // they hold: one past either is failed at once, as a send to a window
      // that cannot take it, and the peer's earlier sends go on.
      const PeerUse& use = m_peerUse[peer];
      const bool refused = use.sends >= bridge::kMaxPendingSends || use.bytes + held > bridge::kMaxPendingBytes ||
                           m_incoming.count({serial, id}) != 0;  // an id the peer is still waiting on
      if (refused) {
        if (!use.sends) m_peerUse.erase(peer);
        guard.unlock();
        Reply(serial, id, false, 0);
        return;
      }
      m_incoming[{serial, id}] = Incoming{serial, id, flags, peer, held, target, copy};
      PeerUse& counted = m_peerUse[peer];
      counted.sends += 1;
      counted.bytes += held;
    }
    Guard guard(UserLock());
    if (target->dead) {
      record->onReply = nullptr;
      UserLock().unlock();
      Reply(serial, id, false, 0);
      UserLock().lock();
      return;
    }
    target->sent.push_back(record);
    WakeQueueLocked(*target, QS_SENDMESSAGE);
  }

  void ReadFrom(Connection& conn) {
    char buffer[65536];
    // At most a frame's worth is read at a time; the whole frames in it are
    // taken before more is read.
    while (conn.in.size() < bridge::kMaxFrame + 4) {
      ssize_t n = read(conn.fd, buffer, sizeof buffer);
      if (n > 0) {
        conn.in.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        DropLocked(conn.fd);
        return;
      }
      break;
    }
    int fd = conn.fd;
    const uint64_t serial = conn.serial;
    const DWORD peer = conn.peer;
    std::vector<bridge::Frame> frames;
    if (!bridge::TakeFrames(conn.in, frames)) {
      DropLocked(fd);  // not our protocol
      return;
    }
    // One peer has at most one frame under way: partial frames on more
    // connections than that are refused by closing the one that grew.
    if (PeerInputLocked(peer) > bridge::kMaxFrame + 4) {
      DropLocked(fd);
      frames.clear();
    }
    if (frames.empty()) return;
    m_lock.unlock();
    for (const bridge::Frame& frame : frames) HandleFrame(serial, peer, frame);
    m_lock.lock();
  }

  void Run() {
    SetThreadDescription(GetCurrentThread(), L"qmv desktop bridge");
    std::unique_lock lock(m_lock);
    ULONGLONG lastBeat = TickNow();
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back(pollfd{m_wakeRead, POLLIN, 0});
      if (m_listen >= 0) fds.push_back(pollfd{m_listen, POLLIN, 0});
      for (auto& [fd, conn] : m_connections) {
        fds.push_back(pollfd{fd, static_cast<short>(POLLIN | (conn.out.empty() ? 0 : POLLOUT)), 0});
      }
      int timeout = (m_outgoing.empty() && m_incoming.empty()) ? -1 : 250;
      lock.unlock();
      poll(fds.data(), fds.size(), timeout);
      lock.lock();
      if (m_stop) return;
      char drain[256];
      while (read(m_wakeRead, drain, sizeof drain) > 0) {
      }
      for (const pollfd& p : fds) {
        if (p.fd == m_wakeRead || !p.revents) continue;
        if (p.fd == m_listen) {
          for (int fd; (fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
            DWORD peer = 0;
            if (!PeerIsSameUser(fd, &peer)) {
              close(fd);
              continue;
            }
            AddConnectionLocked(fd, peer, 0);
          }
          continue;
        }
        auto it = m_connections.find(p.fd);
        if (it == m_connections.end()) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(it->second);
      }
      for (auto it = m_connections.begin(); it != m_connections.end();) {
        Connection& conn = it->second;
        ++it;
        while (!conn.out.empty()) {
          ssize_t n = send(conn.fd, conn.out.data(), conn.out.size(), MSG_NOSIGNAL);
          if (n > 0) {
            conn.Sent(static_cast<size_t>(n));
          } else {
            if (n < 0 && errno != EAGAIN && errno != EINTR) DropLocked(conn.fd);
            break;
          }
        }
      }
      const ULONGLONG now = TickNow();
      // Sends to peers that went silent fail: the peer died, hangs or stopped.
      for (auto it = m_outgoing.begin(); it != m_outgoing.end();) {
        if (now - it->second.silentSince > HungMs()) {
          SentPtr record = it->second.record;
          it = m_outgoing.erase(it);
          lock.unlock();
          FailLocked(record);
          lock.lock();
        } else {
          ++it;
        }
      }
      // Our own pending receptions say they are alive while their thread is.
      if (now - lastBeat >= 1000) {
        lastBeat = now;
        std::vector<std::pair<uint64_t, uint64_t>> beats, aborted;
        std::vector<Incoming> pending;
        for (auto& [id, in] : m_incoming) pending.push_back(in);
        lock.unlock();
        for (const Incoming& in : pending) {
          auto queue = in.queue.lock();
          bool hung = true;
          if (queue) {
            Guard guard(UserLock());
            hung = queue->dead || IsQueueHung(*queue);
          }
          if (!hung)
            beats.emplace_back(in.serial, in.id);
          else if (in.flags & SMTO_ABORTIFHUNG)
            aborted.emplace_back(in.serial, in.id);
        }
        for (auto [serial, id] : aborted) Reply(serial, id, false, 0);
        lock.lock();
        for (auto [serial, id] : beats) {
          Connection* c = BySerialLocked(serial);
          if (c && !c->Full(0)) c->Queue(bridge::EncodeFrame(kKeepAlive, id, {}));
        }
        if (!beats.empty()) Wake();
      }
    }
  }

  std::mutex m_lock;
  std::thread m_thread;
  bool m_stop = false;
  int m_listen = -1;
  int m_wakeRead = -1;
  int m_wakeWrite = -1;
  uint64_t m_nextId = 0;
  uint64_t m_nextSerial = 0;
  std::map<int, Connection> m_connections;
  std::map<uint64_t, Outgoing> m_outgoing;
  IncomingMap m_incoming;  // by connection serial and the peer's request id
  std::map<DWORD, PeerUse> m_peerUse;
};

bool WriteRecord(HWND hwnd, DWORD tid, const std::wstring& cls, const std::wstring& title) {
  std::string path = WindowRecordPath(hwnd);
  if (path.empty()) return false;
  std::string temp = path + ".tmp" + std::to_string(getpid());
  std::string oneLine = WideToUtf8(title);
  for (auto& c : oneLine) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::ostringstream text;
  text << getpid() << ' ' << tid << '\n' << WideToUtf8(cls) << '\n' << oneLine << '\n';
  const std::string bytes = text.str();
  // Made anew, never written through whatever already has the name.
  unlink(temp.c_str());
  int fd = OpenPrivateFile(temp, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) return false;
  bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool NameMatches(const std::wstring& have, LPCWSTR want) {
  if (!want) return true;
  if (IS_INTRESOURCE(want)) return have == SharedAtomName(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(want)));
  std::wstring a = have, b = want;
  for (auto& c : a) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  for (auto& c : b) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return a == b;
}

std::vector<std::pair<HWND, ForeignRecord>> ForeignWindows() {
  std::vector<std::pair<HWND, ForeignRecord>> out;
  std::string folder = DesktopPath("windows");
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() != 8 || name.find('.') != std::string::npos) continue;
    auto value = std::strtoul(name.c_str(), nullptr, 16);
    HWND hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(value));
    ForeignRecord record;
    if (LookupForeign(hwnd, record)) out.emplace_back(hwnd, record);
  }
  closedir(dir);
  return out;
}

}  // namespace

void PublishWindow(HWND hwnd) {
  DWORD tid;
  std::wstring cls, title;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->parent != DesktopLocked()) return;
    w->published = true;
    tid = w->tid;
    cls = w->cls->name;
    title = w->text;
  }
  if (!Bridge::Get().EnsureListening()) return;
  WriteRecord(hwnd, tid, cls, title);
}

void UnpublishWindow(HWND hwnd) { unlink(WindowRecordPath(hwnd).c_str()); }

bool IsForeignWindow(HWND hwnd) {
  ForeignRecord record;
  return LookupForeign(hwnd, record);
}

bool ForeignWindowIds(HWND hwnd, DWORD* pid, DWORD* tid) {
  ForeignRecord record;
  if (!LookupForeign(hwnd, record)) return false;
  *pid = record.pid;
  *tid = record.tid;
  return true;
}

bool ForeignWindowText(HWND hwnd, std::wstring* cls, std::wstring* title) {
  ForeignRecord record;
  if (!LookupForeign(hwnd, record)) return false;
  if (cls) *cls = record.cls;
  if (title) *title = record.title;
  return true;
}

HWND FindForeignTopLevel(LPCWSTR className, LPCWSTR windowName) {
  for (auto& [hwnd, record] : ForeignWindows()) {
    if (!NameMatches(record.cls, className)) continue;
    if (windowName && record.title != windowName) continue;
    return hwnd;
  }
  return nullptr;
}

void AppendForeignTopLevel(std::vector<HWND>& list) {
  for (auto& [hwnd, record] : ForeignWindows()) list.push_back(hwnd);
}

namespace {

// Finds the peer of a window and fills what every message frame has.
bool StartMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, ForeignRecord& peer, bridge::Message& m) {
  if (!LookupForeign(hwnd, peer)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  m.hwnd = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(hwnd));
  m.msg = static_cast<uint32_t>(msg);
  m.wParam = static_cast<uint64_t>(wParam);
  m.lParam = static_cast<int64_t>(lParam);
  return true;
}

}  // namespace

bool SendToForeignWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, LRESULT* result) {
  ForeignRecord peer;
  bridge::Message m;
  if (!StartMessage(hwnd, msg, wParam, lParam, peer, m)) return false;
  m.flags = static_cast<uint32_t>(flags);
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds || (cds->cbData && !cds->lpData)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    m.dwData = static_cast<uint64_t>(cds->dwData);
    m.data.assign(static_cast<const char*>(cds->lpData), cds->cbData);
  } else if (bridge::CarriesText(msg)) {
    if (lParam) {
      const auto* chars = reinterpret_cast<const wchar_t*>(lParam);
      const size_t count = std::wcslen(chars);
      if (count > bridge::kMaxText) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      m.data.assign(reinterpret_cast<const char*>(chars), (count + 1) * sizeof(wchar_t));
    }
    m.lParam = 0;
  } else if (msg == WM_GETTEXT) {
    m.wParam = std::min<uint64_t>(wParam, bridge::kMaxText + 1);
    m.lParam = 0;
  } else if (CarriesPointer(msg)) {
    // Its parameters point into this process: not carried to another.
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  auto self = CurrentQueue();
  auto record = std::make_shared<SentMessage>();
  record->kind = SentMessage::Kind::kSend;
  record->hwnd = hwnd;
  record->msg = msg;
  record->sender = self;
  record->senderTid = self->tid;
  if (const DWORD error = Bridge::Get().Request(peer.pid, kSend, bridge::EncodeMessage(kSend, m), record)) {
    SetLastError(error);
    return false;
  }
  // The bridge ends the wait on a reply, a dead peer or a silent one; the
  // caller's own time-out ends it here.
  const DWORD limit = (timeout != INFINITE && !(flags & SMTO_NOTIMEOUTIFNOTHUNG)) ? timeout : INFINITE;
  if (!WaitForForeignReply(record, flags, limit, result)) return false;
  if (msg == WM_GETTEXT && lParam && wParam) {
    // The text the other window copied, into the caller's buffer.
    auto* buffer = reinterpret_cast<wchar_t*>(lParam);
    Guard guard(UserLock());
    const size_t count = std::min<size_t>(record->replyData.size() / sizeof(wchar_t), wParam - 1);
    std::memcpy(buffer, record->replyData.data(), count * sizeof(wchar_t));
    buffer[count] = L'\0';
    if (result) *result = static_cast<LRESULT>(count);
  }
  return true;
}

bool IsForeignWindowHung(HWND hwnd) {
  // The window's process knows its threads; a process that does not answer
  // at all leaves the question open, and its sends fail on their own.
  LRESULT hung = 0;
  return SendToForeignWindow(hwnd, WM_NULL, 0, 0, bridge::kAskHung, 5000, &hung) && hung == 1;
}

bool PostToForeignWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ForeignRecord peer;
  bridge::Message m;
  if (!StartMessage(hwnd, msg, wParam, lParam, peer, m)) return false;
  if (const DWORD error = Bridge::Get().Request(peer.pid, kPost, bridge::EncodeMessage(kPost, m), nullptr)) {
    SetLastError(error);
    return false;
  }
  return true;
}

void BroadcastToForeignWindows(UINT msg, WPARAM wParam, LPARAM lParam, bool post) {
  for (auto& [hwnd, record] : ForeignWindows()) {
    if (post) {
      PostToForeignWindow(hwnd, msg, wParam, lParam);
    } else {
      LRESULT ignored;
      SendToForeignWindow(hwnd, msg, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &ignored);
    }
  }
}

}  // namespace qmv::platform::user
