// Sockets on the loopback address, IPv4 and IPv6: a server on the test's
// thread and a client on a thread of its own exchange data, each hearing its
// notifications on the thread that made its socket; a CSocket's blocking
// calls move 256 KiB both ways; a refused connection is told with its error.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/afxsock.h"
#include "platform/testing/PumpUntil.h"

namespace {

using qmv::testing::PumpUntil;

struct Log {
  std::vector<std::string> events;
  std::vector<DWORD> threads;
  void Add(const std::string& e) {
    events.push_back(e);
    threads.push_back(::GetCurrentThreadId());
  }
};

// The server's side of one connection: answers "ping" with "pong".
class CConnection : public CAsyncSocket {
 public:
  Log* log = nullptr;
  std::string got;
  bool closed = false;

 protected:
  void OnReceive(int nErrorCode) override {
    char buffer[256];
    int n = Receive(buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    log->Add("server:receive");
    if (got == "ping") Send("pong", 4);
    (void)nErrorCode;
  }
  void OnClose(int nErrorCode) override {
    closed = true;
    log->Add("server:close:" + std::to_string(nErrorCode));
  }
};

class CListener : public CAsyncSocket {
 public:
  Log* log = nullptr;
  CConnection connection;

 protected:
  void OnAccept(int nErrorCode) override {
    connection.log = log;
    if (nErrorCode == 0 && Accept(connection)) log->Add("server:accept");
  }
};

class CClient : public CAsyncSocket {
 public:
  Log* log = nullptr;
  std::string got;
  int connectError = -1;
  bool done = false;

 protected:
  void OnConnect(int nErrorCode) override {
    connectError = nErrorCode;
    log->Add("client:connect:" + std::to_string(nErrorCode));
    if (nErrorCode) {
      done = true;
      return;
    }
    Send("ping", 4);
  }
  void OnReceive(int) override {
    char buffer[256];
    int n = Receive(buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    log->Add("client:receive");
    if (got == "pong") {
      Close();
      done = true;
    }
  }
};

TEST(Socket, ServerAndClientExchangeDataEachOnItsOwnThread) {
  CWinApp app(L"QmvSocketTest");
  ASSERT_TRUE(AfxSocketInit());
  struct Case {
    const wchar_t* address;
    int family;
  } cases[] = {{L"127.0.0.1", PF_INET}, {L"::1", PF_INET6}};
  for (const Case& c : cases) {
    Log serverLog, clientLog;
    CListener listener;
    listener.log = &serverLog;
    ASSERT_TRUE(listener.Socket(SOCK_STREAM, CAsyncSocket::kAllEvents, 0, c.family));
    ASSERT_TRUE(listener.Bind(0, c.address));
    ASSERT_TRUE(listener.Listen());
    CString bound;
    UINT port = 0;
    ASSERT_TRUE(listener.GetSockName(bound, port));
    EXPECT_EQ(bound, c.address);
    ASSERT_NE(port, 0u);

    DWORD clientThread = 0;
    std::string clientGot;
    int connectError = -1;
    std::thread client([&] {
      clientThread = ::GetCurrentThreadId();
      CClient socket;
      socket.log = &clientLog;
      if (!socket.Socket(SOCK_STREAM, CAsyncSocket::kAllEvents, 0, c.family)) return;
      if (!socket.Connect(c.address, port) && CAsyncSocket::GetLastError() != WSAEWOULDBLOCK) return;
      PumpUntil([&] { return socket.done; });
      clientGot = socket.got;
      connectError = socket.connectError;
    });
    EXPECT_TRUE(PumpUntil([&] { return listener.connection.closed; })) << "no close";
    client.join();

    EXPECT_EQ(connectError, 0);
    EXPECT_EQ(listener.connection.got, "ping");
    EXPECT_EQ(clientGot, "pong");
    ASSERT_FALSE(serverLog.events.empty());
    EXPECT_EQ(serverLog.events.front(), "server:accept");
    EXPECT_EQ(serverLog.events.back(), "server:close:0");
    EXPECT_EQ(clientLog.events.front(), "client:connect:0");
    for (DWORD id : serverLog.threads) EXPECT_EQ(id, ::GetCurrentThreadId());
    for (DWORD id : clientLog.threads) EXPECT_EQ(id, clientThread);
  }
}

// Sends everything back once it has all come (so that neither side waits
// for the other to read).
class CEcho : public CAsyncSocket {
 public:
  std::string pending;
  size_t expected = 0;
  bool complete = false;
  bool closed = false;

 protected:
  void OnReceive(int) override {
    char buffer[65536];
    int n = Receive(buffer, sizeof buffer);
    if (n > 0) pending.append(buffer, static_cast<size_t>(n));
    if (pending.size() == expected) complete = true;
    if (complete) Flush();
  }
  void OnSend(int) override {
    if (complete) Flush();
  }
  void OnClose(int) override { closed = true; }
  void Flush() {
    while (!pending.empty()) {
      int n = Send(pending.data(), static_cast<int>(pending.size()));
      if (n <= 0) return;  // OnSend comes when there is room
      pending.erase(0, static_cast<size_t>(n));
    }
  }
};

class CEchoListener : public CAsyncSocket {
 public:
  CEcho echo;

 protected:
  void OnAccept(int) override { Accept(echo); }
};

TEST(Socket, ACSocketsBlockingCallsMoveEveryByte) {
  CWinApp app(L"QmvSocketTest");
  CEchoListener listener;
  ASSERT_TRUE(listener.Create(0, SOCK_STREAM, CAsyncSocket::kAllEvents, L"127.0.0.1"));
  ASSERT_TRUE(listener.Listen());
  CString bound;
  UINT port = 0;
  ASSERT_TRUE(listener.GetSockName(bound, port));

  std::string sent(256 * 1024, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>((i * 7 + i / 300) & 0xFF);
  listener.echo.expected = sent.size();
  std::string echoed;
  bool finished = false;
  int sendResult = 0;
  std::thread client([&] {
    CSocket socket;
    if (socket.Create() && socket.Connect(L"127.0.0.1", port)) {
      sendResult = socket.Send(sent.data(), static_cast<int>(sent.size()));
      char buffer[32768];
      while (echoed.size() < sent.size()) {
        int n = socket.Receive(buffer, sizeof buffer);
        if (n <= 0) break;
        echoed.append(buffer, static_cast<size_t>(n));
      }
      socket.Close();
    }
    finished = true;
  });
  // The echo runs here while the client waits in its calls.
  EXPECT_TRUE(PumpUntil([&] { return listener.echo.closed; }));
  client.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(sendResult, static_cast<int>(sent.size()));
  EXPECT_EQ(echoed.size(), sent.size());
  EXPECT_TRUE(echoed == sent);
}

TEST(Socket, ARefusedConnectionIsToldWithItsError) {
  CWinApp app(L"QmvSocketTest");
  // A port that was just free: nobody listens there.
  CAsyncSocket probe;
  ASSERT_TRUE(probe.Create(0, SOCK_STREAM, CAsyncSocket::kAllEvents, L"127.0.0.1"));
  CString bound;
  UINT port = 0;
  ASSERT_TRUE(probe.GetSockName(bound, port));
  probe.Close();

  Log log;
  CClient client;
  client.log = &log;
  ASSERT_TRUE(client.Socket());
  BOOL connected = client.Connect(L"127.0.0.1", port);
  if (!connected) {
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
  }
  EXPECT_TRUE(PumpUntil([&] { return client.done; }));
  EXPECT_EQ(client.connectError, WSAECONNREFUSED);

  CSocket blocking;
  ASSERT_TRUE(blocking.Create());
  EXPECT_FALSE(blocking.Connect(L"127.0.0.1", port));
  EXPECT_EQ(CAsyncSocket::GetLastError(), WSAECONNREFUSED);
}

// A listener the program closed takes no more connections, even while the
// notifier is waiting on it: a server switched off is off when Close returns.
TEST(Socket, AClosedListenerRefusesTheNextConnectionAtOnce) {
  CWinApp app(L"QmvSocketTest");
  for (int round = 0; round < 200; ++round) {
    CAsyncSocket listener;
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, CAsyncSocket::kAllEvents, L"127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    CString bound;
    UINT port = 0;
    ASSERT_TRUE(listener.GetSockName(bound, port));
    listener.Close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int error = errno;
    ::close(fd);
    ASSERT_NE(0, connected) << "round " << round << ": the closed listener still answered";
    EXPECT_EQ(ECONNREFUSED, error);
  }
}

}  // namespace

// Descriptors are given out again at once: a notice posted for a socket
// closed before the notice was handled must not reach the socket that got
// the same descriptor next (a web server closed fresh connections this way
// when many clients came at once).
TEST(Socket, ANoticeForAClosedSocketDoesNotReachTheSocketThatTookItsDescriptor) {
  CWinApp app(L"QmvSocketTest");
  CAsyncSocket listener;
  ASSERT_TRUE(listener.Create(0, SOCK_STREAM, CAsyncSocket::kAllEvents, L"127.0.0.1"));
  ASSERT_TRUE(listener.Listen());
  CString bound;
  UINT port = 0;
  ASSERT_TRUE(listener.GetSockName(bound, port));
  auto connectPlain = [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd : -1;
  };
  const int peer1 = connectPlain(), peer2 = connectPlain();
  ASSERT_GE(peer1, 0);
  ASSERT_GE(peer2, 0);

  Log log;
  CConnection first, second;
  first.log = second.log = &log;
  ASSERT_TRUE(listener.Accept(first));
  // The first peer ends its sending: its socket's close notice is posted.
  ::shutdown(peer1, SHUT_WR);
  // Waits for it without handling it.
  MSG msg;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!::PeekMessageW(&msg, nullptr, WM_SOCKET_NOTIFY, WM_SOCKET_NOTIFY, PM_NOREMOVE) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const uint32_t firstDescriptor = static_cast<uint32_t>(static_cast<SOCKET>(first));
  first.Close();
  ASSERT_TRUE(listener.Accept(second));
  ASSERT_EQ(static_cast<uint32_t>(static_cast<SOCKET>(second)), firstDescriptor) << "the descriptor was not reused";

  ASSERT_EQ(::send(peer2, "ping", 4, MSG_NOSIGNAL), 4);
  EXPECT_TRUE(PumpUntil([&] { return second.got == "ping"; }));
  EXPECT_FALSE(second.closed);
  EXPECT_FALSE(first.closed);
  ::close(peer2);
  EXPECT_TRUE(PumpUntil([&] { return second.closed; }));
  ::close(peer1);
}
