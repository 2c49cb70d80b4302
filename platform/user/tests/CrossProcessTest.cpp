// Windows and messages between two processes of the test: a second copy of
// the test program runs a window (a role chosen by the environment, run
// before any test) and the test finds it, sends it WM_COPYDATA and
// registered messages, and sees a dead or hung peer end in a time-out.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"

extern char** environ;

namespace {

constexpr const wchar_t* kPeerClass = L"QmvPeerClass";
constexpr const wchar_t* kPeerTitle = L"QMV Peer";
constexpr UINT kCallBack = WM_APP + 7;

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
      // The bytes as received, for the test to compare.
      std::ofstream(std::getenv("QMV_PEER_OUT"), std::ios::binary)
          .write(static_cast<const char*>(cds->lpData), cds->cbData);
      // A send back to the sender while it waits for this answer.
      LRESULT back = SendMessageW(reinterpret_cast<HWND>(wParam), kCallBack, 0, 0);
      LRESULT sum = 0;
      for (DWORD i = 0; i < cds->cbData; ++i) sum += static_cast<const BYTE*>(cds->lpData)[i];
      return sum + static_cast<LRESULT>(cds->dwData) + back;
    }
    case WM_APP + 1:
      std::ofstream(std::string(std::getenv("QMV_PEER_OUT")) + ".posted") << wParam;
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      if (msg == RegisterWindowMessageW(L"QMV test ping")) return static_cast<LRESULT>(wParam + 1);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// A process of another user (nobody) that finds the peer's window and sends
// it WM_COPYDATA: exit code 3 when it finds no window, 4 when the send is
// refused, 5 when it went through.
[[noreturn]] void RunForeignSender() {
  if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
  HWND target = nullptr;
  HANDLE tick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 500 && !target; ++i) {
    target = FindWindowW(kPeerClass, kPeerTitle);
    if (!target) WaitForSingleObject(tick, 20);
  }
  if (!target) _exit(3);
  char text[] = "/filter evil.ax";
  COPYDATASTRUCT cds{0x6ABE51, sizeof text, text};
  DWORD_PTR result = 0;
  const LRESULT sent = SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000,
                                           &result);
  _exit(sent ? 5 : 4);
}

// A top-level window that lets the system choose its place and size.
HWND DefaultPlacedWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QmvCascade";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, L"QmvCascade", L"cascade", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

// The peer's side, run in the second process before main.
int RunPeerRole() {
  const char* role = std::getenv("QMV_PEER_ROLE");
  if (!role) return 0;
  if (std::string(role) == "foreign") RunForeignSender();
  if (std::string(role) == "cascade") {
    // Where the system puts its first window, for the test to compare.
    HWND first = DefaultPlacedWindow();
    RECT r{};
    if (!first || !GetWindowRect(first, &r)) _exit(3);
    std::ofstream(std::getenv("QMV_PEER_OUT")) << r.left << " " << r.top;
    _exit(0);
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = kPeerClass;
  RegisterClassExW(&wc);
  HWND hwnd =
      CreateWindowExW(0, kPeerClass, kPeerTitle, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) _exit(3);
  if (std::string(role) == "hung") {
    // Has a window and never looks at its queue.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, 60000);
    _exit(0);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  _exit(0);
}

const int g_peerRole = RunPeerRole();

class Peer {
 public:
  Peer(const char* role, const std::string& out) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string("QMV_PEER_ROLE=") + role);
    env.push_back("QMV_PEER_OUT=" + out);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=NoSuchTest";
    char* argv[] = {self, filter, nullptr};
    posix_spawn(&m_pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data());
  }
  ~Peer() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  pid_t Pid() const { return m_pid; }
  int Wait() {
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
  }

 private:
  pid_t m_pid = -1;
};

// Waits (with a generous bound) for the peer's window to be published.
HWND FindPeer() {
  HANDLE tick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND found = nullptr;
  for (int i = 0; i < 500 && !found; ++i) {
    found = FindWindowW(kPeerClass, kPeerTitle);
    if (!found) WaitForSingleObject(tick, 20);
  }
  CloseHandle(tick);
  return found;
}

LRESULT CALLBACK SenderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kCallBack) return 1000;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND SenderWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = SenderProc;
  wc.lpszClassName = L"QmvSender";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, L"QmvSender", L"sender", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(CrossProcess, CopyDataRegisteredAndPlainMessagesReachAnotherProcess) {
  auto out = (qmv::testing::MakeTestDir("peer") / "received.bin").string();
  Peer peer("serve", out);
  HWND target = FindPeer();
  ASSERT_TRUE(target);
  EXPECT_TRUE(IsWindow(target));
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(target, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(peer.Pid()));
  wchar_t title[32];
  EXPECT_EQ(GetWindowTextW(target, title, 32), 8);
  EXPECT_STREQ(title, kPeerTitle);

  // A hand-over-sized block with every byte value, checked byte for byte.
  HWND me = SenderWindow();
  std::vector<BYTE> payload(70000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<BYTE>(i * 7 + (i >> 8));
  COPYDATASTRUCT cds{0x6ABE51, static_cast<DWORD>(payload.size()), payload.data()};
  DWORD_PTR result = 0;
  ASSERT_NE(SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(me), reinterpret_cast<LPARAM>(&cds),
                                SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 5000, &result),
            0);
  LRESULT sum = 0;
  for (BYTE b : payload) sum += b;
  EXPECT_EQ(static_cast<LRESULT>(result), sum + 0x6ABE51 + 1000);  // 1000: the peer's send back to us was served
  std::ifstream received(out, std::ios::binary);
  std::vector<BYTE> got((std::istreambuf_iterator<char>(received)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, payload);

  // Registered messages have the same number in both processes.
  UINT ping = RegisterWindowMessageW(L"QMV test ping");
  EXPECT_EQ(SendMessageW(target, ping, 41, 0), 42);

  // Posted messages arrive too, in order; the second closes the peer.
  ASSERT_TRUE(PostMessageW(target, WM_APP + 1, 77, 0));
  EXPECT_FALSE(PostMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));  // pointers only by send
  ASSERT_TRUE(PostMessageW(target, WM_CLOSE, 0, 0));
  int status = peer.Wait();
  EXPECT_TRUE(WIFEXITED(status));
  std::ifstream posted(out + ".posted");
  int value = 0;
  posted >> value;
  EXPECT_EQ(value, 77);

  // A dead peer: the window is gone and sends fail at once.
  EXPECT_FALSE(IsWindow(target));
  EXPECT_EQ(SendMessageTimeoutW(target, ping, 0, 0, SMTO_NORMAL, 5000, &result), 0);
  EXPECT_EQ(FindWindowW(kPeerClass, nullptr), nullptr);
  DestroyWindow(me);
}

// Texts cross with their messages: WM_SETTEXT names the other process's
// window, WM_GETTEXT reads its title into our buffer, cut to its size. A
// message whose parameters point into our memory and that does not travel
// is refused here, and the other window lives on.
TEST(CrossProcess, TextMessagesCarryTheirTextAndOtherPointersAreRefused) {
  auto out = (qmv::testing::MakeTestDir("peer") / "texts.bin").string();
  Peer peer("serve", out);
  HWND target = FindPeer();
  ASSERT_TRUE(target);
  EXPECT_EQ(SendMessageW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Renamed \u00e9t\u00e9 \U0001F3B5")), TRUE);
  wchar_t title[64] = {};
  EXPECT_EQ(SendMessageW(target, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(title)), 13);
  EXPECT_STREQ(title, L"Renamed \u00e9t\u00e9 \U0001F3B5");
  wchar_t published[64] = {};
  EXPECT_EQ(GetWindowTextW(target, published, 64), 13);
  EXPECT_STREQ(published, title);
  wchar_t small[5];
  std::fill(std::begin(small), std::end(small), L'#');
  EXPECT_EQ(SendMessageW(target, WM_GETTEXT, 5, reinterpret_cast<LPARAM>(small)), 4);
  EXPECT_STREQ(small, L"Rena");

  MINMAXINFO info{};
  SetLastError(0);
  EXPECT_EQ(SendMessageW(target, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  const UINT ping = RegisterWindowMessageW(L"QMV test ping");
  EXPECT_EQ(SendMessageW(target, ping, 1, 0), 2) << "the peer still answers";
  ASSERT_TRUE(PostMessageW(target, WM_CLOSE, 0, 0));
  const int status = peer.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Windows that let the system place them cascade across the session: a
// program started by another does not open exactly over the starter's window.
TEST(CrossProcess, DefaultPositionsCascadeAcrossProcesses) {
  HWND mine = DefaultPlacedWindow();
  ASSERT_TRUE(mine);
  RECT r;
  GetWindowRect(mine, &r);
  auto out = (qmv::testing::MakeTestDir("peer") / "cascade.txt").string();
  Peer peer("cascade", out);
  const int status = peer.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  int x = -1, y = -1;
  std::ifstream(out) >> x >> y;
  const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYSIZEFRAME);
  EXPECT_EQ(x, r.left + step);
  EXPECT_EQ(y, r.top + step);
  DestroyWindow(mine);
}

TEST(CrossProcess, AnotherUsersProcessCannotSendToOurWindows) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process of another user";
  auto out = (qmv::testing::MakeTestDir("peer") / "foreign.bin").string();
  Peer peer("serve", out);
  ASSERT_TRUE(FindPeer());
  // The desktop folder is opened to everyone, so that only the check of the
  // connection's user stands between the other user and our window.
  const std::string desktop = std::getenv("QMV_DESKTOP_DIR");
  ASSERT_EQ(std::system(("chmod a+x '" + qmv::testing::TestRoot().string() + "' && chmod -R a+rwX '" + desktop + "'")
                            .c_str()),
            0);
  Peer foreign("foreign", out);
  const int status = foreign.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_FALSE(std::ifstream(out).good());
}

TEST(CrossProcess, AHungOrStoppedPeerIsATimeoutNotAHang) {
  // The hung time is shortened for the test; Windows' is five seconds.
  setenv("QMV_USER_HUNG_MS", "1000", 1);
  auto out = (qmv::testing::MakeTestDir("peer") / "unused").string();
  Peer peer("hung", out);
  HWND target = FindPeer();
  ASSERT_TRUE(target);
  DWORD_PTR result = 0;
  // A short time-out of the caller's own.
  EXPECT_EQ(SendMessageTimeoutW(target, WM_APP, 0, 0, SMTO_NORMAL, 200, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  // Without one: the peer's thread stops answering and the send gives up.
  EXPECT_EQ(SendMessageTimeoutW(target, WM_APP, 0, 0, SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 60000, &result), 0);
  // A stopped process does not even answer for its threads.
  kill(peer.Pid(), SIGSTOP);
  EXPECT_EQ(SendMessageW(target, WM_APP + 2, 0, 0), 0);
  kill(peer.Pid(), SIGCONT);
}

// Whether another process's window is hung is its process's answer: a
// thread that serves its queue is not, one that stopped looking at it is
// once the hung time has passed.
TEST(CrossProcess, AnotherProcesssWindowIsHungOnceItsThreadStopsLookingAtItsQueue) {
  setenv("QMV_USER_HUNG_MS", "1000", 1);
  auto out = (qmv::testing::MakeTestDir("peer") / "unused").string();
  {
    Peer serving("serve", out);
    HWND target = FindPeer();
    ASSERT_TRUE(target);
    EXPECT_FALSE(IsHungAppWindow(target));
  }
  Peer peer("hung", out);
  HWND target = FindPeer();
  ASSERT_TRUE(target);
  HANDLE tick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool hung = false;
  for (int i = 0; i < 600 && !hung; ++i) {
    hung = IsHungAppWindow(target) != FALSE;
    if (!hung) WaitForSingleObject(tick, 50);
  }
  CloseHandle(tick);
  EXPECT_TRUE(hung);
}

}  // namespace
