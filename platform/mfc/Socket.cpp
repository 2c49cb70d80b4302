// Sockets that tell their readiness through window messages. One notifier
// thread polls every selected socket of the process and posts
// WM_SOCKET_NOTIFY to the hidden window of the thread that made the socket;
// like Winsock, it tells each event once and waits for the call that
// re-enables it (Receive for FD_READ, Send that would block for FD_WRITE,
// Accept for FD_ACCEPT) before telling it again.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/mfc/afxsock.h"

// Provides event-driven and blocking sockets on top of non-blocking POSIX descriptors. Attaching a
// socket enters the object in its thread's table and registers the handle with the notifier; from
// there readiness travels from poll through Tell to a posted message, and the hidden window's
// procedure calls DispatchNotification, which picks the handler. CSocket builds its blocking calls
// on this by trying the non-blocking call and pumping messages until the awaited event comes. The
// notifier's table is shared by the threads under one mutex, but the table of objects belongs to
// one thread, so a socket must be attached, detached and closed on the same thread.
IMPLEMENT_DYNAMIC(CAsyncSocket, CObject)
IMPLEMENT_DYNAMIC(CSocket, CAsyncSocket)

namespace {

// Kept per thread, as Winsock does, so a failure on one thread does not overwrite another's code.
thread_local int t_lastError = 0;

// Several errno values share one code, and an unlisted one becomes WSAEINVAL. EINPROGRESS must map
// to WSAEWOULDBLOCK, since both Connect methods recognise a pending connection by that code.
int ErrorFromErrno(int e) {
  switch (e) {
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    // Where the two constants are equal, as on Linux, a second label with the same value would not
    // compile.
    case EAGAIN:
#endif
    case EINPROGRESS:
      return WSAEWOULDBLOCK;
    case EINTR:
      return WSAEINTR;
    case EACCES:
    case EPERM:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EMFILE:
    case ENFILE:
      return WSAEMFILE;
    case EALREADY:
      return WSAEALREADY;
    case EBADF:
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case EPROTONOSUPPORT:
      return WSAEPROTONOSUPPORT;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ECONNABORTED:
      return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
      return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
      return WSAENOBUFS;
    case EISCONN:
      return WSAEISCONN;
    case ENOTCONN:
      return WSAENOTCONN;
    case ESHUTDOWN:
      return WSAESHUTDOWN;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
  }
  return WSAEINVAL;
}

// Returns FALSE so that a BOOL method can set the error and return in one statement.
BOOL Fail(int error) {
  WSASetLastError(error);
  return FALSE;
}

// Gives SOCKET_ERROR for methods that return a count; BOOL methods write "FailErrno() == 0", which
// is FALSE. It reads errno, so it belongs close behind the failed call.
int FailErrno() {
  WSASetLastError(ErrorFromErrno(errno));
  return SOCKET_ERROR;
}

// Descriptors are handed out again at once, while notices posted for a closed
// socket may still wait in a queue: each handle carries a serial number above
// its descriptor, so such a notice finds no socket instead of the one that
// got the descriptor next.
int Fd(SOCKET s) { return static_cast<int>(static_cast<uint32_t>(s)); }

// Serial 5 and descriptor 12 give 0x000000050000000C; Fd takes the low half back out.
SOCKET NewHandle(int fd) {
  static std::atomic<uint32_t> serial{0};
  uint32_t n = ++serial;
  // The counter wraps to 0 after 2^32 handles; that value is skipped, so the upper half is never
  // zero.
  if (n == 0) n = ++serial;
  return (static_cast<SOCKET>(n) << 32) | static_cast<uint32_t>(fd);
}

// ---------------------------------------------------------------------------
// The notifier.

struct Watch {
  HWND hwnd = nullptr;  // the socket thread's hidden window
  UINT wanted = 0;      // what the program selected
  // A subset of wanted: Tell clears a bit as it posts the event, and Arm sets it again.
  UINT armed = 0;       // what may be told now
  // Until Tell has seen the outcome, readiness is read as the connection's result and not as data
  // or room to send.
  bool connecting = false;
  bool listening = false;     // tells FD_ACCEPT alone
  bool active = false;        // a stream socket neither connected nor listening has nothing to tell
  bool closed = false;        // FD_CLOSE told: nothing more
  bool closePending = false;  // the peer is gone, data is left to read
};

class Notifier {
 public:
  static Notifier& Get() {
    static Notifier notifier;
    return notifier;
  }
  // The thread must be woken and joined before the pipe is closed, because it polls and reads the
  // pipe until it ends.
  ~Notifier() {
    {
      std::lock_guard lock(m_lock);
      m_stop = true;
    }
    Wake();
    if (m_thread.joinable()) m_thread.join();
    if (m_wake[0] >= 0) {
      ::close(m_wake[0]);
      ::close(m_wake[1]);
    }
  }

  // Replaces an earlier selection and arms all of it again, so an event already told can be told
  // once more. A connection in progress survives, because the entry's connecting flag is left
  // alone.
  void Select(SOCKET s, HWND hwnd, UINT events) {
    std::lock_guard lock(m_lock);
    // Called under the lock, so two threads selecting at once cannot both start the notifier.
    Start();
    Watch& w = m_watches[s];
    w.hwnd = hwnd;
    w.wanted = events;
    w.armed = events;
    w.closed = false;
    w.closePending = false;
    // What the socket is now: datagram, listening, connected, or not yet.
    const int fd = Fd(s);
    int type = 0, accepting = 0;
    socklen_t len = sizeof type;
    ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
    len = sizeof accepting;
    ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len);
    sockaddr_storage peer{};
    len = sizeof peer;
    // Having a peer address is the test for a connected stream socket; one still connecting is
    // covered by its flag.
    bool connected = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
    w.listening = accepting != 0;
    w.active = type == SOCK_DGRAM || w.listening || connected || w.connecting;
    Wake();
  }
  // Needed because the socket is selected when it is created, at which point it was found
  // inactive. Without this the poll would go on leaving it out.
  void Connecting(SOCKET s) {
    std::lock_guard lock(m_lock);
    auto it = m_watches.find(s);
    if (it == m_watches.end()) return;
    it->second.connecting = true;
    it->second.active = true;
    it->second.armed |= it->second.wanted & FD_CONNECT;
    Wake();
  }
  void Listening(SOCKET s) {
    std::lock_guard lock(m_lock);
    auto it = m_watches.find(s);
    if (it == m_watches.end()) return;
    it->second.listening = true;
    it->second.active = true;
    Wake();
  }
  // Adds only events the program selected, and none after FD_CLOSE was told. The notifier is woken
  // only if a bit really changed, so repeated Receive calls do not each interrupt the poll.
  void Arm(SOCKET s, UINT event) {
    std::lock_guard lock(m_lock);
    auto it = m_watches.find(s);
    if (it == m_watches.end() || it->second.closed) return;
    UINT before = it->second.armed;
    it->second.armed |= it->second.wanted & event;
    if (it->second.armed != before) Wake();
  }
  // Returns once no poll of the notifier holds the socket: a poll keeps a
  // closed descriptor's socket alive until it returns, so a listener closed
  // while the notifier slept went on taking connections until it woke.
  void Remove(SOCKET s) {
    std::unique_lock lock(m_lock);
    // The entry goes first, so the next poll is built without the socket.
    if (!m_watches.erase(s)) return;
    Wake();
    // The notifier's own thread must not wait here, as it alone can advance the count.
    if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id()) return;
    // Read under the lock, which the wait then releases. The count rises only after a poll has
    // returned, so a different value proves that the poll which might hold the descriptor is over.
    const std::uint64_t cycle = m_cycle;
    m_cycled.wait(lock, [&] { return m_cycle != cycle || m_stop || m_ended; });
  }

 private:
  Notifier() = default;

  void Start() {
    if (m_thread.joinable()) return;
    // Non-blocking on both ends: a full pipe does not hold up Wake, and the draining loop in Run
    // stops when the pipe is empty.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "qmv-sockets");
      Run();
    });
  }
  void Wake() {
    if (m_wake[1] < 0) return;
    char byte = 1;
    ssize_t written = ::write(m_wake[1], &byte, 1);
    (void)written;  // a full pipe wakes the poll as well
  }

  // Posting does not wait for the receiving thread, so Tell can do it while holding the lock.
  static void Post(HWND hwnd, SOCKET s, UINT event, int error) {
    ::PostMessageW(hwnd, WM_SOCKET_NOTIFY, static_cast<WPARAM>(s), WSAMAKESELECTREPLY(event, error));
  }

  // Each round builds the poll list under the lock, sleeps without it, then takes it again to tell
  // what was found. poll reports a condition for as long as it lasts, so an event already told
  // must be left out of the list or the loop would spin.
  void Run() {
    std::vector<pollfd> fds;
    std::vector<SOCKET> sockets;
    for (;;) {
      fds.clear();
      sockets.clear();
      // The wake pipe takes slot 0, which is why fds[i] belongs to sockets[i - 1] below.
      fds.push_back({m_wake[0], POLLIN, 0});
      {
        std::lock_guard lock(m_lock);
        if (m_stop) return;
        for (auto& [s, w] : m_watches) {
          short events = 0;
          if (w.closed || !w.active) continue;
          if (w.listening) {
            if (w.armed & FD_ACCEPT) {
              fds.push_back({Fd(s), POLLIN, 0});
              sockets.push_back(s);
            }
            continue;
          }
          // Gone but with data left: nothing to tell until the program reads.
          if (w.closePending && !(w.armed & FD_READ)) continue;
          if (w.armed & (FD_READ | FD_ACCEPT)) events |= POLLIN;
          if (w.armed & FD_OOB) events |= POLLPRI;
          if (w.armed & FD_CLOSE) events |= POLLRDHUP;
          // The end of a connection attempt, good or bad, shows as writability.
          if ((w.armed & FD_WRITE) || (w.connecting && (w.armed & FD_CONNECT))) events |= POLLOUT;
          // An entry without events would still report errors and hang-ups, and would end each
          // poll at once.
          if (!events) continue;
          fds.push_back({Fd(s), events, 0});
          sockets.push_back(s);
        }
      }
      // Sleeps without the lock, so other threads can select, arm and remove. After an
      // interruption the revents are still 0, and the round tells nothing.
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
        std::lock_guard lock(m_lock);
        // Lets a waiting Remove return, since the count will not rise again.
        m_ended = true;
        m_cycled.notify_all();
        return;
      }
      if (fds[0].revents) {
        char drain[64];
        // Emptied completely: several wakes before one poll need only one new round.
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }
      }
      std::lock_guard lock(m_lock);
      ++m_cycle;
      m_cycled.notify_all();
      if (m_stop) return;
      for (size_t i = 1; i < fds.size(); ++i) {
        short revents = fds[i].revents;
        if (!revents) continue;
        SOCKET s = sockets[i - 1];
        // Looked up again because the lock was free during the poll. The serial number in the
        // handle keeps a new socket on the same descriptor from matching.
        auto it = m_watches.find(s);
        if (it == m_watches.end()) continue;  // closed meanwhile
        Tell(s, it->second, revents);
      }
    }
  }

  // One socket's readiness as events, each told once until re-enabled.
  void Tell(SOCKET s, Watch& w, short revents) {
    const int fd = Fd(s);
    if (w.connecting) {
      if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
      // Writability alone does not say whether the connection succeeded; SO_ERROR holds the
      // result, with 0 for success.
      int error = 0;
      socklen_t len = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      w.connecting = false;
      w.armed &= ~static_cast<UINT>(FD_CONNECT);
      if (w.wanted & FD_CONNECT) Post(w.hwnd, s, FD_CONNECT, error ? ErrorFromErrno(error) : 0);
      if (error) {
        // After a failed attempt nothing is told until Connecting or Select arms the socket again.
        w.armed = 0;
        return;
      }
      // A connected socket can be written to at once.
      if (w.armed & FD_WRITE) {
        // Posted after FD_CONNECT, so the program hears of the connection before it is asked to
        // write.
        w.armed &= ~static_cast<UINT>(FD_WRITE);
        Post(w.hwnd, s, FD_WRITE, 0);
      }
      // Data that came with the connection is found by the next poll.
      return;
    }
    if (w.listening) {
      if ((revents & POLLIN) && (w.armed & FD_ACCEPT)) {
        w.armed &= ~static_cast<UINT>(FD_ACCEPT);
        Post(w.hwnd, s, FD_ACCEPT, 0);
      }
      return;
    }
    if ((revents & POLLPRI) && (w.armed & FD_OOB)) {
      w.armed &= ~static_cast<UINT>(FD_OOB);
      Post(w.hwnd, s, FD_OOB, 0);
    }
    // What is there to read: data, the end (0), or nothing after all (the
    // program read it meanwhile).
    bool hasData = false, ended = false;
    if (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
      char byte;
      // POLLIN is set for data and for the end alike, so one byte is looked at without taking it
      // from the program.
      ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      hasData = n > 0;
      ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
    if (hasData && (w.armed & FD_READ)) {
      w.armed &= ~static_cast<UINT>(FD_READ);
      Post(w.hwnd, s, FD_READ, 0);
    }
    if ((revents & POLLOUT) && (w.armed & FD_WRITE)) {
      w.armed &= ~static_cast<UINT>(FD_WRITE);
      Post(w.hwnd, s, FD_WRITE, 0);
    }
    // The peer is gone (or readable with nothing to read): told once,
    // after the data it sent has been read, or at once when the program
    // reads none.
    bool gone = ended || (revents & (POLLHUP | POLLERR)) || ((revents & POLLRDHUP) && hasData);
    if (!gone) return;
    if (hasData && (w.wanted & FD_READ)) {
      // Suppose the peer sends 10 bytes and closes. FD_READ is posted and the close is held back;
      // once Receive has taken the bytes and armed FD_READ again, the next look finds 0 bytes and
      // FD_CLOSE is posted.
      w.closePending = true;
      return;
    }
    // An orderly end leaves SO_ERROR at 0, so FD_CLOSE then carries no error.
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    // Keeps the socket out of later polls, and Arm refuses it too; a new Select clears the mark.
    w.closed = true;
    w.armed = 0;
    if (w.wanted & FD_CLOSE) Post(w.hwnd, s, FD_CLOSE, error ? ErrorFromErrno(error) : 0);
  }

  // Guards the watch table, the cycle count and the stop marks.
  std::mutex m_lock;
  // Counts the polls that returned, for Remove to wait for the one under way.
  std::condition_variable m_cycled;
  std::uint64_t m_cycle = 0;
  bool m_ended = false;  // the loop has stopped for good
  std::unordered_map<SOCKET, Watch> m_watches;
  std::thread m_thread;
  // Read end, which the poll watches, and write end, which Wake uses.
  int m_wake[2] = {-1, -1};
  bool m_stop = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// The thread's hidden window and its sockets.

struct AfxSocketWindow {
  HWND hwnd = nullptr;
  // The objects are not owned; Attach enters them and Detach takes them out.
  std::unordered_map<SOCKET, CAsyncSocket*> sockets;

  ~AfxSocketWindow() {
    // Runs as the thread ends. The window may already be gone by then, hence the check.
    if (hwnd && ::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }

  static AfxSocketWindow& ForThread() {
    thread_local AfxSocketWindow state;
    return state;
  }

  HWND Window() {
    // A window that was destroyed meanwhile is made anew.
    if (hwnd && ::IsWindow(hwnd)) return hwnd;
    // The class is registered once for the process, while each thread makes its own window.
    static std::once_flag registered;
    std::call_once(registered, [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &AfxSocketWindow::Proc;
      wc.hInstance = AfxGetInstanceHandle();
      wc.lpszClassName = L"QmvSocketWindow";
      ::RegisterClassW(&wc);
    });
    hwnd = ::CreateWindowExW(0, L"QmvSocketWindow", L"Socket Notification Sink", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, AfxGetInstanceHandle(), nullptr);
    return hwnd;
  }

  // Window procedures run on the thread that created the window, so ForThread finds the table
  // holding this thread's sockets.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_SOCKET_NOTIFY) return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    auto& state = ForThread();
    auto it = state.sockets.find(static_cast<SOCKET>(wParam));
    // A socket closed after the notice was posted hears nothing.
    if (it == state.sockets.end()) return 0;
    // The handler may close the socket and so erase its entry; the iterator must not be used after
    // this call.
    it->second->DispatchNotification(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
    return 0;
  }
};

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int iError) { t_lastError = iError; }

// Needs no start-up work: it fills in the record if one is given, reporting version 2.2, and
// succeeds with a null pointer too.
BOOL AFXAPI AfxSocketInit(WSADATA* lpwsaData) {
  if (lpwsaData) {
    *lpwsaData = {};
    lpwsaData->wVersion = lpwsaData->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(lpwsaData->szDescription, "WinSock 2.0");
    std::strcpy(lpwsaData->szSystemStatus, "Running");
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// CAsyncSocket.

CAsyncSocket::~CAsyncSocket() {
  if (m_hSocket != INVALID_SOCKET) CAsyncSocket::Close();
}

// Finds only sockets attached on the calling thread, and gives null for others.
CAsyncSocket* PASCAL CAsyncSocket::FromHandle(SOCKET hSocket) {
  auto& sockets = AfxSocketWindow::ForThread().sockets;
  auto it = sockets.find(hSocket);
  return it == sockets.end() ? nullptr : it->second;
}

BOOL CAsyncSocket::Attach(SOCKET hSocket, long lEvent) {
  if (hSocket == INVALID_SOCKET) return Fail(WSAENOTSOCK);
  m_hSocket = hSocket;
  // Entered before the events are selected, because a notice whose handle is not in the table is
  // dropped.
  AfxSocketWindow::ForThread().sockets[hSocket] = this;
  return AsyncSelect(lEvent);
}

// Hands the descriptor to the caller still open. When Remove returns the notifier no longer polls
// it, and notices already posted find no entry.
SOCKET CAsyncSocket::Detach() {
  SOCKET s = m_hSocket;
  if (s != INVALID_SOCKET) {
    Notifier::Get().Remove(s);
    AfxSocketWindow::ForThread().sockets.erase(s);
  }
  m_hSocket = INVALID_SOCKET;
  return s;
}

BOOL CAsyncSocket::Socket(int nSocketType, long lEvent, int nProtocolType, int nAddressFormat) {
  // The descriptor is non-blocking even for CSocket, whose waiting is done by pumping messages.
  int fd = ::socket(nAddressFormat, nSocketType | SOCK_NONBLOCK | SOCK_CLOEXEC, nProtocolType);
  if (fd < 0) return FailErrno() == 0;
  if (nAddressFormat == PF_INET6) {
    // An IPv6 socket is IPv6 only, as Winsock's are unless asked.
    int one = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  if (!Attach(NewHandle(fd), lEvent)) {
    // Saved first, as closing may set another error.
    int error = WSAGetLastError();
    Close();
    return Fail(error);
  }
  return TRUE;
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, LPCTSTR lpszSocketAddress) {
  // A colon occurs in IPv6 addresses but not in IPv4 ones, so it decides the family; with no
  // address the socket is IPv4.
  int family = lpszSocketAddress && std::wcschr(lpszSocketAddress, L':') ? PF_INET6 : PF_INET;
  if (!Socket(nSocketType, lEvent, 0, family)) return FALSE;
  // A stream socket is bound even to port 0, where the system picks one. A datagram socket given
  // neither port nor address stays unbound.
  if (nSocketType == SOCK_STREAM || nSocketPort || lpszSocketAddress) {
    // A listening port is taken again at once after a restart.
    int one = 1;
    // Has to be set before Bind to take effect.
    if (nSocketPort) ::setsockopt(Fd(m_hSocket), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!Bind(nSocketPort, lpszSocketAddress)) {
      int error = WSAGetLastError();
      Close();
      return Fail(error);
    }
  }
  return TRUE;
}

// Asks the system for the family, so the text forms of Bind, Connect and SendTo build an address
// of the socket's own kind.
int CAsyncSocket::Family() const {
  int family = AF_INET;
  socklen_t len = sizeof family;
  ::getsockopt(Fd(m_hSocket), SOL_SOCKET, SO_DOMAIN, &family, &len);
  return family;
}

namespace {

// An address of the family, from text (null: any) and a port.
bool MakeAddress(int family, LPCTSTR text, UINT port, sockaddr_storage& out, socklen_t& len) {
  out = {};
  std::string narrow;
  if (text)
    for (const wchar_t* p = text; *p; ++p) narrow += static_cast<char>(*p);
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    a->sin6_addr = in6addr_any;
    len = sizeof *a;
    // IPv6 takes numeric addresses only; host names are looked up only for IPv4 below.
    return !text || ::inet_pton(AF_INET6, narrow.c_str(), &a->sin6_addr) == 1;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&out);
  a->sin_family = AF_INET;
  a->sin_port = htons(static_cast<uint16_t>(port));
  a->sin_addr.s_addr = htonl(INADDR_ANY);
  len = sizeof *a;
  // A numeric address is tried first and needs no lookup.
  if (!text || ::inet_pton(AF_INET, narrow.c_str(), &a->sin_addr) == 1) return true;
  // A host name.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // The lookup holds up the calling thread until it is answered. Only the first address found is
  // used.
  if (::getaddrinfo(narrow.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  a->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

// For a family other than these two it returns false and leaves text and port as they were.
bool AddressText(const sockaddr_storage& addr, CString& text, UINT& port) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, buffer, sizeof buffer);
    port = ntohs(a->sin6_port);
  } else if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, buffer, sizeof buffer);
    port = ntohs(a->sin_port);
  } else {
    return false;
  }
  text = CString(std::wstring(buffer, buffer + std::strlen(buffer)).c_str());
  return true;
}

}  // namespace

BOOL CAsyncSocket::Bind(UINT nSocketPort, LPCTSTR lpszSocketAddress) {
  sockaddr_storage addr;
  socklen_t len = 0;
  if (!MakeAddress(Family(), lpszSocketAddress, nSocketPort, addr, len)) return Fail(WSAEINVAL);
  return Bind(reinterpret_cast<SOCKADDR*>(&addr), static_cast<int>(len));
}

BOOL CAsyncSocket::Bind(const SOCKADDR* lpSockAddr, int nSockAddrLen) {
  if (::bind(Fd(m_hSocket), lpSockAddr, static_cast<socklen_t>(nSockAddrLen)) != 0) return FailErrno() == 0;
  return TRUE;
}

BOOL CAsyncSocket::Listen(int nConnectionBacklog) {
  if (::listen(Fd(m_hSocket), nConnectionBacklog) != 0) return FailErrno() == 0;
  // The socket was selected before it listened; only now does the notifier begin to poll it for
  // connections.
  Notifier::Get().Listening(m_hSocket);
  return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr, int* lpSockAddrLen) {
  // The receiving object must be empty, or the socket it holds would be lost.
  if (rConnectedSocket.m_hSocket != INVALID_SOCKET) return Fail(WSAEINVAL);
  socklen_t len = lpSockAddrLen ? static_cast<socklen_t>(*lpSockAddrLen) : 0;
  // On Linux an accepted descriptor does not inherit these flags from the listener, so they are
  // asked for again.
  int fd = ::accept4(Fd(m_hSocket), lpSockAddr, lpSockAddr ? &len : nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  // The next connection is told again.
  Notifier::Get().Arm(m_hSocket, FD_ACCEPT);
  if (fd < 0) return FailErrno() == 0;
  if (lpSockAddrLen) *lpSockAddrLen = static_cast<int>(len);
  // The accepted socket hears what the listening one selected.
  return rConnectedSocket.Attach(NewHandle(fd), m_lEvent);
}

BOOL CAsyncSocket::Connect(LPCTSTR lpszHostAddress, UINT nHostPort) {
  sockaddr_storage addr;
  socklen_t len = 0;
  if (!lpszHostAddress || !MakeAddress(Family(), lpszHostAddress, nHostPort, addr, len)) return Fail(WSAEINVAL);
  return Connect(reinterpret_cast<SOCKADDR*>(&addr), static_cast<int>(len));
}

BOOL CAsyncSocket::Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen) {
  if (::connect(Fd(m_hSocket), lpSockAddr, static_cast<socklen_t>(nSockAddrLen)) == 0) {
    // Connected at once (as on the loopback sometimes): told all the same.
    Notifier::Get().Connecting(m_hSocket);
    return TRUE;
  }
  int error = ErrorFromErrno(errno);
  // Only a pending attempt is watched; an immediate failure is reported by the return value alone.
  // The error was taken from errno before this call, which may change it.
  if (error == WSAEWOULDBLOCK) Notifier::Get().Connecting(m_hSocket);
  return Fail(error);
}

// Arming after the read makes leftover data be told again: with 100 bytes waiting and 40 taken,
// FD_READ comes once more for the other 60. A return of 0 on a stream means the peer has ended.
int CAsyncSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
  ssize_t n = ::recv(Fd(m_hSocket), lpBuf, static_cast<size_t>(std::max(nBufLen, 0)), nFlags | MSG_DONTWAIT);
  Notifier::Get().Arm(m_hSocket, FD_READ);
  if (n < 0) return FailErrno();
  return static_cast<int>(n);
}

// May take fewer bytes than offered, and the caller must send the rest. MSG_NOSIGNAL turns a write
// to a broken connection into an error instead of a SIGPIPE, whose default action ends the
// process.
int CAsyncSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
  ssize_t n =
      ::send(Fd(m_hSocket), lpBuf, static_cast<size_t>(std::max(nBufLen, 0)), nFlags | MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) {
    int result = FailErrno();
    // OnSend tells when there is room again.
    if (WSAGetLastError() == WSAEWOULDBLOCK) Notifier::Get().Arm(m_hSocket, FD_WRITE);
    return result;
  }
  return static_cast<int>(n);
}

int CAsyncSocket::SendTo(const void* lpBuf, int nBufLen, UINT nHostPort, LPCTSTR lpszHostAddress, int nFlags) {
  sockaddr_storage addr;
  socklen_t len = 0;
  if (!MakeAddress(Family(), lpszHostAddress, nHostPort, addr, len)) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  ssize_t n = ::sendto(Fd(m_hSocket), lpBuf, static_cast<size_t>(std::max(nBufLen, 0)),
                       nFlags | MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
  if (n < 0) return FailErrno();
  return static_cast<int>(n);
}

int CAsyncSocket::ReceiveFrom(void* lpBuf, int nBufLen, CString& rSocketAddress, UINT& rSocketPort, int nFlags) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ssize_t n = ::recvfrom(Fd(m_hSocket), lpBuf, static_cast<size_t>(std::max(nBufLen, 0)), nFlags | MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&addr), &len);
  Notifier::Get().Arm(m_hSocket, FD_READ);
  if (n < 0) return FailErrno();
  // The sender's address is written only after a successful read.
  AddressText(addr, rSocketAddress, rSocketPort);
  return static_cast<int>(n);
}

void CAsyncSocket::Close() {
  if (m_hSocket == INVALID_SOCKET) return;
  // Detached before the descriptor is closed: closing first would let the system hand the number
  // out again while the notifier still polls it. A second Close finds no handle and does nothing.
  SOCKET s = Detach();
  ::close(Fd(s));
}

BOOL CAsyncSocket::ShutDown(int nHow) {
  // Any value other than receives or sends shuts down both directions.
  int how = nHow == receives ? SHUT_RD : nHow == sends ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(Fd(m_hSocket), how) != 0) return FailErrno() == 0;
  return TRUE;
}

BOOL CAsyncSocket::GetPeerName(CString& rPeerAddress, UINT& rPeerPort) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(Fd(m_hSocket), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return FailErrno() == 0;
  return AddressText(addr, rPeerAddress, rPeerPort);
}

BOOL CAsyncSocket::GetSockName(CString& rSocketAddress, UINT& rSocketPort) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(Fd(m_hSocket), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return FailErrno() == 0;
  return AddressText(addr, rSocketAddress, rSocketPort);
}

BOOL CAsyncSocket::SetSockOpt(int nOptionName, const void* lpOptionValue, int nOptionLen, int nLevel) {
  if (::setsockopt(Fd(m_hSocket), nLevel, nOptionName, lpOptionValue, static_cast<socklen_t>(nOptionLen)) != 0)
    return FailErrno() == 0;
  return TRUE;
}

BOOL CAsyncSocket::GetSockOpt(int nOptionName, void* lpOptionValue, int* lpOptionLen, int nLevel) {
  // The length goes in as the buffer's size and comes back as the size written; on failure the
  // caller's value is untouched.
  socklen_t len = static_cast<socklen_t>(*lpOptionLen);
  if (::getsockopt(Fd(m_hSocket), nLevel, nOptionName, lpOptionValue, &len) != 0) return FailErrno() == 0;
  *lpOptionLen = static_cast<int>(len);
  return TRUE;
}

BOOL CAsyncSocket::AsyncSelect(long lEvent) {
  if (m_hSocket == INVALID_SOCKET) return Fail(WSAENOTSOCK);
  // Notices go to the calling thread's window, so the socket must be entered in that thread's
  // table.
  HWND hwnd = AfxSocketWindow::ForThread().Window();
  if (!hwnd) return Fail(WSAENOBUFS);
  m_lEvent = lEvent;
  Notifier::Get().Select(m_hSocket, hwnd, static_cast<UINT>(lEvent));
  return TRUE;
}

void CAsyncSocket::DispatchNotification(UINT nEvent, int nErrorCode) {
  switch (nEvent) {
    case FD_READ:
      OnReceive(nErrorCode);
      break;
    case FD_WRITE:
      OnSend(nErrorCode);
      break;
    case FD_OOB:
      OnOutOfBandData(nErrorCode);
      break;
    case FD_ACCEPT:
      OnAccept(nErrorCode);
      break;
    case FD_CONNECT:
      OnConnect(nErrorCode);
      break;
    case FD_CLOSE:
      OnClose(nErrorCode);
      break;
  }
}

// The handlers do nothing by default; derived classes override those they need.
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnOutOfBandData(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}

// ---------------------------------------------------------------------------
// CSocket.

CSocket::~CSocket() {
  // Closing here cancels a wait while the object is still a CSocket; the base destructor then
  // finds no handle.
  if (m_hSocket != INVALID_SOCKET) CSocket::Close();
}

BOOL CSocket::Create(UINT nSocketPort, int nSocketType, LPCTSTR lpszSocketAddress) {
  return CAsyncSocket::Create(nSocketPort, nSocketType, kAllEvents, lpszSocketAddress);
}

void CSocket::Close() {
  // A PumpMessages further up the call stack must be told to give up before its handle goes away.
  CancelBlockingCall();
  CAsyncSocket::Close();
}

void CSocket::CancelBlockingCall() {
  if (!m_nBlockingEvent) return;
  // The flag alone would not be noticed, as the loop may be asleep in GetMessageW.
  m_bCancelled = TRUE;
  // Wakes the waiting loop.
  ::PostMessageW(AfxSocketWindow::ForThread().Window(), WM_NULL, 0, 0);
}

// FALSE lets the pump dispatch the message. An override that returns TRUE makes the pump skip it.
BOOL CSocket::OnMessagePending() { return FALSE; }

void CSocket::DispatchNotification(UINT nEvent, int nErrorCode) {
  // While waiting, the awaited event (or the peer closing) ends the wait
  // instead of reaching the handlers.
  if (m_nBlockingEvent && (nEvent == m_nBlockingEvent || nEvent == FD_CLOSE)) {
    m_bEventCame = TRUE;
    m_nEventError = nErrorCode;
    return;
  }
  CAsyncSocket::DispatchNotification(nEvent, nErrorCode);
}

BOOL CSocket::PumpMessages(UINT nEvent) {
  // Set before the event is armed, so the notice is taken as the end of the wait and not passed to
  // a handler.
  m_nBlockingEvent = nEvent;
  m_bEventCame = FALSE;
  m_bCancelled = FALSE;
  m_nEventError = 0;
  // The event may have been told earlier and lie disarmed; without this the wait might not end.
  Notifier::Get().Arm(m_hSocket, nEvent | FD_CLOSE);
  BOOL bQuit = FALSE;
  while (!m_bEventCame && !m_bCancelled) {
    MSG msg;
    if (!::GetMessageW(&msg, nullptr, 0, 0)) {
      // The program is ending: the quit stays for the outer loop.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      bQuit = TRUE;
      break;
    }
    // Socket notices are dispatched without asking OnMessagePending, since the wait depends on
    // them. Other messages run too, so the program's handlers can be entered during a blocking
    // call.
    if (msg.message == WM_SOCKET_NOTIFY || !OnMessagePending()) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  m_nBlockingEvent = 0;
  if (bQuit || m_bCancelled) return Fail(WSAEINTR);
  if (m_nEventError) return Fail(m_nEventError);
  // A close without an error also ends up here, so TRUE means only that the caller should try its
  // operation again.
  return TRUE;
}

BOOL CSocket::Accept(CAsyncSocket& rConnectedSocket, SOCKADDR* lpSockAddr, int* lpSockAddrLen) {
  for (;;) {
    if (CAsyncSocket::Accept(rConnectedSocket, lpSockAddr, lpSockAddrLen)) return TRUE;
    // After the event the call is simply tried again, since another would-block is possible.
    if (WSAGetLastError() != WSAEWOULDBLOCK || !PumpMessages(FD_ACCEPT)) return FALSE;
  }
}

BOOL CSocket::Connect(LPCTSTR lpszHostAddress, UINT nHostPort) {
  sockaddr_storage addr;
  socklen_t len = 0;
  if (!lpszHostAddress || !MakeAddress(Family(), lpszHostAddress, nHostPort, addr, len)) return Fail(WSAEINVAL);
  return Connect(reinterpret_cast<SOCKADDR*>(&addr), static_cast<int>(len));
}

BOOL CSocket::Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen) {
  // When connected at once no wait is set up, so the FD_CONNECT notice that follows goes to
  // OnConnect.
  if (CAsyncSocket::Connect(lpSockAddr, nSockAddrLen)) return TRUE;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return FALSE;
  return PumpMessages(FD_CONNECT);
}

int CSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
  for (;;) {
    int n = CAsyncSocket::Receive(lpBuf, nBufLen, nFlags);
    // Data, the end (0) and real errors return at once; only would-block leads to a wait.
    if (n != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) return n;
    if (!PumpMessages(FD_READ)) {
      // The peer closed: what is left to read, or the end.
      if (m_bEventCame) return CAsyncSocket::Receive(lpBuf, nBufLen, nFlags);
      return SOCKET_ERROR;
    }
  }
}

// Sends everything or fails. Of 1000 bytes the first call may take 600; if the next would block,
// it waits for FD_WRITE and then sends the other 400. On failure SOCKET_ERROR does not tell how
// much had gone out, and a length of 0 returns 0 without a call.
int CSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
  const auto* bytes = static_cast<const BYTE*>(lpBuf);
  int sent = 0;
  while (sent < nBufLen) {
    int n = CAsyncSocket::Send(bytes + sent, nBufLen - sent, nFlags);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK || !PumpMessages(FD_WRITE)) return SOCKET_ERROR;
      continue;
    }
    sent += n;
  }
  return sent;
}
