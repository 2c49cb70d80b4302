// The desktop bridge as the bridges of other processes meet it: raw
// connections to this process's own socket send requests for a window here,
// as peers would, and read what comes back on each.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/BridgeFrames.h"
#include "platform/user/Desktop.h"
#include "platform/user/winuser.h"

namespace bridge = qmv::platform::user::bridge;

namespace {

constexpr UINT kPumping = WM_APP + 21;  // waits for the gate serving what is sent meanwhile
constexpr UINT kHolding = WM_APP + 22;  // waits for the gate without looking at the queue
constexpr UINT kAnswer = WM_APP + 23;   // answers at once

HANDLE g_gate = nullptr;
HANDLE g_holding = nullptr;  // set once a holding send has reached the window

LRESULT CALLBACK GateProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kPumping:
      while (WaitForSingleObject(g_gate, 0) != WAIT_OBJECT_0) {
        MsgWaitForMultipleObjects(1, &g_gate, FALSE, INFINITE, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      }
      return static_cast<LRESULT>(wParam * 10);
    case kHolding:
      SetEvent(g_holding);
      WaitForSingleObject(g_gate, INFINITE);
      return static_cast<LRESULT>(wParam * 10);
    case kAnswer:
      return static_cast<LRESULT>(wParam * 10);
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// A raw connection to this process's bridge, speaking its frames.
class RawPeer {
 public:
  RawPeer() {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::string path = qmv::platform::user::DesktopPath("peers/" + std::to_string(getpid()) + ".sock");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawPeer() { Close(); }
  bool Connected() const { return m_connected; }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

  // Waits (with a generous bound) until the bridge has read all that was written.
  bool Drained() {
    for (int i = 0; i < 3000; ++i) {
      int unread = 0;
      if (ioctl(m_fd, SIOCOUTQ, &unread) != 0) return false;
      if (unread == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Write(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Send(uint64_t id, HWND hwnd, UINT msg, WPARAM wParam) {
    bridge::Message m;
    m.hwnd = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(hwnd));
    m.msg = msg;
    m.wParam = wParam;
    return Write(bridge::EncodeFrame(bridge::kSend, id, bridge::EncodeMessage(bridge::kSend, m)));
  }

  // The next frame, or false when none comes within a generous bound or the
  // bridge closed the connection (`closed` says which).
  bool Next(bridge::Frame& frame, bool* closed = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      if (!m_frames.empty()) {
        frame = m_frames.front();
        m_frames.erase(m_frames.begin());
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(m_fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (closed) *closed = true;
        return false;
      }
      m_in.append(buffer, static_cast<std::size_t>(n));
      if (!bridge::TakeFrames(m_in, m_frames)) return false;
    }
  }
  // The next reply, passing keepalives (counted by id in `beats`).
  bool NextReply(bridge::Frame& reply, std::vector<uint64_t>* beats = nullptr) {
    while (Next(reply)) {
      if (reply.type == bridge::kReply) return true;
      if (beats && reply.type == bridge::kKeepAlive) beats->push_back(reply.id);
    }
    return false;
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
  std::string m_in;
  std::vector<bridge::Frame> m_frames;
};

struct Answer {
  bool ok = false;
  int64_t result = 0;
};
Answer AnswerOf(const bridge::Frame& reply) {
  Answer a;
  EXPECT_TRUE(bridge::DecodeReply(reply, a.ok, a.result));
  return a;
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A published top-level window on a thread of its own with a message loop.
class BridgePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_thread = std::thread([this, made] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = GateProc;
      wc.lpszClassName = L"QmvBridgeGate";
      RegisterClassExW(&wc);
      m_window = CreateWindowExW(0, L"QmvBridgeGate", L"gate", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                 nullptr);
      m_tid = GetCurrentThreadId();
      SetEvent(made);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(m_window);
    });
    WaitForSingleObject(made, INFINITE);
    CloseHandle(made);
    ASSERT_NE(m_window, nullptr);
    // The connections of the tests before are closed by the bridge once it
    // reads their end: that is done before this test counts descriptors.
    m_settler = std::make_unique<RawPeer>();
    ASSERT_TRUE(m_settler->Connected());
    Settle();
  }
  void TearDown() override {
    SetEvent(g_gate);
    PostThreadMessageW(m_tid, WM_QUIT, 0, 0);
    m_thread.join();
    m_settler.reset();
    CloseHandle(g_gate);
    CloseHandle(g_holding);
  }
  // A send to no window is failed by the bridge's own thread, and the reply
  // goes out only after the bridge has handled all it could read with it:
  // every connection whose peer closed before the send is closed here too.
  void Settle() {
    ASSERT_TRUE(m_settler->Send(++m_settles, nullptr, kAnswer, 0));
    bridge::Frame reply;
    ASSERT_TRUE(m_settler->NextReply(reply));
    EXPECT_EQ(m_settles, reply.id);
    EXPECT_FALSE(AnswerOf(reply).ok);
  }

  std::thread m_thread;
  HWND m_window = nullptr;
  DWORD m_tid = 0;
  std::unique_ptr<RawPeer> m_settler;
  uint64_t m_settles = 0;
};

TEST_F(BridgePeerTest, TwoPeersUsingTheSameRequestIdsEachHearTheirOwnKeepalivesAndReplies) {
  RawPeer first, second;
  ASSERT_TRUE(first.Connected() && second.Connected());
  // Both peers number their requests from 1, as every process does.
  ASSERT_TRUE(first.Send(1, m_window, kPumping, 1));
  ASSERT_TRUE(second.Send(1, m_window, kPumping, 2));
  // Both sends wait on a window thread that serves its queue: each peer hears
  // that its own is alive.
  bridge::Frame frame;
  ASSERT_TRUE(first.Next(frame)) << "the first peer heard nothing while its send waited";
  EXPECT_EQ(bridge::kKeepAlive, frame.type);
  EXPECT_EQ(1u, frame.id);
  ASSERT_TRUE(second.Next(frame)) << "the second peer heard nothing while its send waited";
  EXPECT_EQ(bridge::kKeepAlive, frame.type);
  EXPECT_EQ(1u, frame.id);
  SetEvent(g_gate);
  ASSERT_TRUE(first.NextReply(frame));
  EXPECT_EQ(1u, frame.id);
  Answer a = AnswerOf(frame);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(10, a.result);
  ASSERT_TRUE(second.NextReply(frame));
  EXPECT_EQ(1u, frame.id);
  a = AnswerOf(frame);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(20, a.result);
}

TEST_F(BridgePeerTest, AReplyForAClosedConnectionNeverReachesTheNextOneOnItsDescriptor) {
  const int before = OpenDescriptors();
  auto gone = std::make_unique<RawPeer>();
  ASSERT_TRUE(gone->Connected());
  ASSERT_TRUE(gone->Send(5, m_window, kHolding, 5));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_holding, 30000));
  // The peer dies while the window answers its send; the bridge closes its end.
  gone.reset();
  Settle();
  ASSERT_EQ(before, OpenDescriptors());
  // The next peer is given the same descriptor numbers.
  RawPeer next;
  ASSERT_TRUE(next.Connected());
  ASSERT_TRUE(next.Send(6, m_window, kAnswer, 6));
  SetEvent(g_gate);
  bridge::Frame reply;
  ASSERT_TRUE(next.NextReply(reply));
  EXPECT_EQ(6u, reply.id) << "the dead peer's reply came to this one";
  EXPECT_EQ(60, AnswerOf(reply).result);
}

TEST_F(BridgePeerTest, SendsPastWhatAPeerMayHaveWaitingAreFailedAtOnceAndTheOthersGoOn) {
  RawPeer peer;
  ASSERT_TRUE(peer.Connected());
  // The first holds the window's thread; the others wait behind it.
  ASSERT_TRUE(peer.Send(1, m_window, kHolding, 1));
  for (uint64_t id = 2; id <= bridge::kMaxPendingSends; ++id) ASSERT_TRUE(peer.Send(id, m_window, kAnswer, id));
  const uint64_t past = bridge::kMaxPendingSends + 1;
  ASSERT_TRUE(peer.Send(past, m_window, kAnswer, past));
  // Nothing is answered before the gate opens but the send past the limit.
  bridge::Frame reply;
  const bool answered = peer.NextReply(reply);
  SetEvent(g_gate);
  ASSERT_TRUE(answered) << "the send past the limit waited like the others";
  EXPECT_EQ(past, reply.id);
  EXPECT_FALSE(AnswerOf(reply).ok);
  for (uint64_t id = 1; id <= bridge::kMaxPendingSends; ++id) {
    ASSERT_TRUE(peer.NextReply(reply)) << id;
    EXPECT_EQ(id, reply.id);
    const Answer a = AnswerOf(reply);
    EXPECT_TRUE(a.ok) << id;
    EXPECT_EQ(static_cast<int64_t>(id * 10), a.result);
  }
}

TEST_F(BridgePeerTest, APeerHoldsOneFrameUnderWayAtMostAndASecondOnAnotherConnectionIsRefused) {
  RawPeer first, second;
  ASSERT_TRUE(first.Connected() && second.Connected());
  // Each starts a frame of the largest size and sends most of it.
  const std::uint32_t length = bridge::kMaxFrame;
  std::string head(reinterpret_cast<const char*>(&length), 4);
  head += std::string(1, static_cast<char>(bridge::kPost)) + std::string(8, '\0');
  const std::string part((bridge::kMaxFrame / 8) * 5, 'x');
  ASSERT_TRUE(first.Write(head + part));
  ASSERT_TRUE(first.Drained());
  second.Write(head + part);  // may fail once the bridge has closed it
  bool closed = false;
  bridge::Frame frame;
  EXPECT_FALSE(second.Next(frame, &closed));
  EXPECT_TRUE(closed) << "the second frame under way was kept";
  // The first goes on: its frame completes and the connection still serves.
  ASSERT_TRUE(first.Write(std::string(length - 9 - part.size(), 'y')));
  ASSERT_TRUE(first.Send(2, m_window, kAnswer, 4));
  ASSERT_TRUE(first.NextReply(frame));
  EXPECT_EQ(2u, frame.id);
  EXPECT_EQ(40, AnswerOf(frame).result);
}

// A window of a made-up peer process: its record names a live process (a
// sleeping child) and the test serves that process's socket itself.
class MadeUpPeer {
 public:
  MadeUpPeer() {
    char sleep[] = "sleep", sixty[] = "60";
    char* argv[] = {sleep, sixty, nullptr};
    posix_spawnp(&m_pid, "sleep", nullptr, nullptr, argv, nullptr);
    m_path = qmv::platform::user::DesktopPath("peers/" + std::to_string(m_pid) + ".sock");
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
    unlink(m_path.c_str());
    m_listening = bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(m_listen, 4) == 0;
    char name[32];
    std::snprintf(name, sizeof name, "%08lx", static_cast<unsigned long>(kWindow));
    m_record = qmv::platform::user::DesktopPath(std::string("windows/") + name);
    std::ofstream(m_record) << m_pid << ' ' << m_pid << "\nQmvMadeUp\nmade up\n";
  }
  ~MadeUpPeer() {
    unlink(m_record.c_str());
    unlink(m_path.c_str());
    if (m_conn >= 0) close(m_conn);
    close(m_listen);
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  bool Listening() const { return m_listening && m_pid > 0; }
  HWND Window() const { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(kWindow)); }

  // The next request the bridge sends this peer.
  bool NextRequest(bridge::Frame& frame) {
    pollfd p{m_listen, POLLIN, 0};
    if (m_conn < 0 && (poll(&p, 1, 30000) != 1 || (m_conn = accept(m_listen, nullptr, nullptr)) < 0)) return false;
    while (m_next == m_frames.size()) {
      m_frames.clear();
      m_next = 0;
      pollfd q{m_conn, POLLIN, 0};
      char buffer[65536];
      if (poll(&q, 1, 30000) != 1) return false;
      const ssize_t n = read(m_conn, buffer, sizeof buffer);
      if (n <= 0) return false;
      m_in.append(buffer, static_cast<std::size_t>(n));
      if (!bridge::TakeFrames(m_in, m_frames)) return false;
    }
    frame = std::move(m_frames[m_next++]);
    return true;
  }
  bool Answer(uint64_t id, int64_t result) {
    const std::string reply = bridge::EncodeFrame(bridge::kReply, id, bridge::EncodeReply(true, result));
    return write(m_conn, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
  }

 private:
  static constexpr unsigned long kWindow = 0x7FFE0011;
  pid_t m_pid = -1;
  std::string m_path, m_record, m_in;
  int m_listen = -1, m_conn = -1;
  bool m_listening = false;
  std::vector<bridge::Frame> m_frames;  // read, from m_next on not yet taken
  std::size_t m_next = 0;
};

TEST_F(BridgePeerTest, OnlyTheConnectionASendWentOutOnAnswersIt) {
  MadeUpPeer peer;
  ASSERT_TRUE(peer.Listening());
  LRESULT result = 0;
  BOOL sent = FALSE;
  std::thread sender([&] {
    DWORD_PTR answer = 0;
    sent = SendMessageTimeoutW(peer.Window(), WM_APP + 30, 3, 0, SMTO_NORMAL, 30000, &answer) != 0;
    result = static_cast<LRESULT>(answer);
  });
  bridge::Frame request;
  const bool asked = peer.NextRequest(request);
  if (asked) {
    EXPECT_EQ(bridge::kSend, request.type);
    // Another connection (another process) answers with the request's id
    // first: it is not the peer the send went to.
    RawPeer forger;
    EXPECT_TRUE(forger.Connected());
    forger.Write(bridge::EncodeFrame(bridge::kReply, request.id, bridge::EncodeReply(true, 666)));
    EXPECT_TRUE(forger.Drained());
    // A send to our own window after the forged reply: once it is answered,
    // the bridge has read the forged one.
    EXPECT_TRUE(forger.Send(1, m_window, kAnswer, 7));
    bridge::Frame own;
    EXPECT_TRUE(forger.NextReply(own));
    EXPECT_TRUE(peer.Answer(request.id, 42));
  }
  sender.join();
  ASSERT_TRUE(asked);
  EXPECT_TRUE(sent);
  EXPECT_EQ(42, result) << "a reply from another connection answered the send";
}

// A peer that does not read holds only its share of our frames: posts past
// it fail as to a full queue and sends as to a hung window, and once the peer
// reads, every post that was taken arrives, in order, and posting works again.
TEST_F(BridgePeerTest, APeerThatDoesNotReadIsSentItsShareAndNoMore) {
  MadeUpPeer peer;
  ASSERT_TRUE(peer.Listening());
  constexpr UINT kPosted = WM_APP + 31;
  std::size_t posted = 0;
  DWORD error = 0;
  // Far more than the share and what the socket's buffers take.
  for (; posted < 20 * bridge::kMaxQueuedFrames; ++posted) {
    if (!PostMessageW(peer.Window(), kPosted, posted, 0)) {
      error = GetLastError();
      break;
    }
  }
  ASSERT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA), error) << "still taken after " << posted << " posts";
  EXPECT_GE(posted, bridge::kMaxQueuedFrames);
  DWORD_PTR answer = 0;
  EXPECT_FALSE(SendMessageTimeoutW(peer.Window(), WM_APP + 32, 0, 0, SMTO_NORMAL, 30000, &answer));
  EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), GetLastError());

  bridge::Frame frame;
  bridge::Message message;
  for (std::size_t i = 0; i < posted; ++i) {
    ASSERT_TRUE(peer.NextRequest(frame)) << "post " << i << " of " << posted << " never came";
    ASSERT_TRUE(bridge::DecodeMessage(frame, message));
    ASSERT_EQ(bridge::kPost, frame.type);
    ASSERT_EQ(i, message.wParam);
  }
  ASSERT_TRUE(PostMessageW(peer.Window(), kPosted, 7, 0));
  ASSERT_TRUE(peer.NextRequest(frame));
  ASSERT_TRUE(bridge::DecodeMessage(frame, message));
  EXPECT_EQ(bridge::kPost, frame.type);
  EXPECT_EQ(kPosted, message.msg);
  EXPECT_EQ(7u, message.wParam);
}

}  // namespace
