// Remote-control buttons from a WinLIRC server, raw input from HID receivers
// and the media keys, seen as the commands that reach a window.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "app/RemoteControl.h"
#include "platform/testing/PumpUntil.h"
#include "platform/user/InputInjector.h"
#include "platform/user/tests/HidRawStandIn.h"
#include "platform/user/winuser.h"

namespace {

// A top-level window that records the commands, raw inputs and hot keys it gets.
struct CommandWindow {
  static inline std::vector<WPARAM> commands;
  static inline std::vector<std::pair<WPARAM, LPARAM>> inputs;
  static inline std::vector<WPARAM> hotKeys;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) commands.push_back(wParam);
    if (msg == WM_INPUT) inputs.emplace_back(wParam, lParam);
    if (msg == WM_HOTKEY) hotKeys.push_back(wParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  CommandWindow() {
    static const ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = L"QmvRemoteCommandWindow";
      return RegisterClassW(&wc);
    }();
    hwnd = CreateWindowExW(0, MAKEINTATOM(atom), L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                           nullptr, nullptr, nullptr);
    wnd.Attach(hwnd);
    commands.clear();
    inputs.clear();
    hotKeys.clear();
  }
  ~CommandWindow() {
    wnd.Detach();
    DestroyWindow(hwnd);
  }
  HWND hwnd;
  CWnd wnd;
};

using qmv::testing::PumpUntil;

void PumpAll() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

wmcmd Binding(WORD cmd, const char* remote, int repeat, UINT appCommand = 0) {
  wmcmd b;
  b.cmd = cmd;
  b.remoteName = remote;
  b.remoteRepeatCount = repeat;
  b.appCommand = appCommand;
  return b;
}

const std::vector<wmcmd> kBindings = {
    Binding(887, "vol_up", 5), Binding(888, "play", 0), Binding(889, "play", 2),      Binding(890, "play", 5),
    Binding(891, "stop", 0),   Binding(892, "", 0, 14), Binding(893, "", 0, 0x1005C), Binding(894, "", 0, 0x100CD),
};

TEST(RemoteButtons, NameRepeatCountAndNumberChooseTheBinding) {
  CommandWindow window;
  CWinLircClient client(&kBindings);
  client.SetHWND(&window.wnd);
  const struct {
    const char* name;
    int repeat;
    std::vector<WPARAM> sent;
  } cases[] = {
      {"play", 0, {888}},                           // repeat 0 takes the first play binding, count 0
      {"play", 2, {889}},                           // 2 is a multiple of 2 only
      {"play", 5, {890}},                           // count 5 fires, count 2 does not
      {"play", 10, {889}},                          // a multiple of both: the first in table order
      {"play", 3, {}},         {"PLAY", 0, {888}},  // names match without regard to case
      {"  vol up ", 0, {887}},                      // trimmed, a blank becomes '_'; repeat 0 is a multiple of 5
      {"vol up", 4, {}},       {"887", 5, {887}},   // a number names a command identifier
      {"891", 0, {891}},       {"891", 3, {}},      // still subject to the repeat count
      {"65535", 0, {}},                             // no binding has it
      {"99999999999", 0, {}},                       // not a 16-bit number
      {"-887", 5, {}},         {"", 0, {}},        {"   ", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(c.repeat));
    CommandWindow::commands.clear();
    client.ExecuteCommand(c.name, c.repeat);
    EXPECT_EQ(CommandWindow::commands, c.sent);
  }
  // Without a window nothing is sent.
  client.SetHWND(nullptr);
  CommandWindow::commands.clear();
  client.ExecuteCommand("play", 0);
  EXPECT_TRUE(CommandWindow::commands.empty());
}

// A WinLIRC server on the loopback address, on an ephemeral port.
struct LircServer {
  int listener = -1;
  int connection = -1;
  unsigned port = 0;
  LircServer() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 4);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~LircServer() {
    if (connection >= 0) close(connection);
    close(listener);
  }
  // The client's connection is in the backlog once it reports connected.
  void Accept() { connection = accept(listener, nullptr, nullptr); }
  void Send(const std::string& text) { ASSERT_EQ(send(connection, text.data(), text.size(), 0), ssize_t(text.size())); }
  CString Address() const { return CString(L"127.0.0.1:") + std::to_wstring(port).c_str(); }
};

TEST(WinLirc, EachWholeLineFromTheServerIsOneCommand) {
  CommandWindow window;
  LircServer server;
  CWinLircClient client(&kBindings);
  client.SetHWND(&window.wnd);
  client.Connect(server.Address());
  ASSERT_TRUE(PumpUntil([&] { return client.GetStatus() == CRemoteCtrlClient::kConnected; }));
  server.Accept();
  ASSERT_GE(server.connection, 0);

  // Connecting again to the same address keeps the connection.
  const SOCKET before = client.m_hSocket;
  client.Connect(server.Address());
  EXPECT_EQ(client.m_hSocket, before);
  EXPECT_EQ(client.GetStatus(), CRemoteCtrlClient::kConnected);

  server.Send("000000037ff07bef 00 play myremote\n0000 zz play r\n");
  server.Send("000000037ff07bef 05 vol");
  server.Send("_up myremote\r\n0000 05 887 r\n");
  const std::vector<WPARAM> expected = {888, 887, 887};
  ASSERT_TRUE(PumpUntil([&] { return CommandWindow::commands.size() >= expected.size(); }));
  EXPECT_EQ(CommandWindow::commands, expected);

  // The server going away is seen; a new address reconnects.
  close(server.connection);
  server.connection = -1;
  ASSERT_TRUE(PumpUntil([&] { return client.GetStatus() == CRemoteCtrlClient::kDisconnected; }));
  LircServer other;
  client.Connect(other.Address());
  EXPECT_EQ(client.GetAddress(), other.Address());
  ASSERT_TRUE(PumpUntil([&] { return client.GetStatus() == CRemoteCtrlClient::kConnected; }));
}

// The client's receives given in chosen pieces.
class ScriptedLircClient : public CWinLircClient {
 public:
  using CWinLircClient::CWinLircClient;
  std::vector<std::string> pieces;
  int Receive(void* buffer, int size, int) override {
    if (pieces.empty()) return 0;
    std::string& piece = pieces.front();
    const int n = std::min<int>(size, static_cast<int>(piece.size()));
    memcpy(buffer, piece.data(), static_cast<size_t>(n));
    piece.erase(0, static_cast<size_t>(n));
    if (piece.empty()) pieces.erase(pieces.begin());
    return n;
  }
  void ReceiveAll() {
    while (!pieces.empty()) OnReceive(0);
  }
};

TEST(WinLirc, ReceivedBytesAreCutIntoWholeLinesAndBadLinesIgnored) {
  CommandWindow window;
  const std::string overlong(300, 'x');
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    std::vector<WPARAM> sent;
  } cases[] = {
      {"one line", {"000000037ff07bef 00 play myremote\n"}, {888}},
      {"a line split over receives", {"000000037ff07bef 05 vol", "_up myremote\r\n"}, {887}},
      {"split inside the repeat count", {"0000 0", "2 play r\n"}, {889}},
      {"two lines in one receive", {"0000 02 play r\n0000 00 stop r\n"}, {889, 891}},
      {"a line without its end yet", {"0000 00 stop r"}, {}},
      {"repeat count not hexadecimal", {"0000 zz play r\n"}, {}},
      {"a negative repeat count", {"0000 -1 play r\n"}, {}},
      {"a repeat count too long", {"0000 0000000005 play r\n"}, {}},
      {"no button", {"0000 00\n", "\n\n"}, {}},
      {"a line longer than a receive, then a good one", {overlong + " 00 play r\n0000 00 stop r\n"}, {891}},
      {"a long line in pieces",
       {overlong.substr(0, 200), overlong.substr(200) + " 00 play r\n", "0 00 play r\n"},
       {888}},
      {"a zero byte spoils its line", {std::string("0000 00 pl\0ay r\n", 16), "0000 00 stop r\n"}, {891}},
      {"a button by number", {"0000 05 887 r\n"}, {887}},
      {"the longest line taken", {std::string(245, '0') + " 00 play r\n"}, {888}},
      {"one byte longer", {std::string(246, '0') + " 00 play r\n"}, {}},
      {"tabs and extra fields", {"0000\t00\tstop\tr extra fields\n"}, {891}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLircClient client(&kBindings);
    client.SetHWND(&window.wnd);
    CommandWindow::commands.clear();
    client.pieces = c.pieces;
    client.ReceiveAll();
    EXPECT_EQ(CommandWindow::commands, c.sent);
  }
}

// A program on PATH or in the system folders (lircd is in /usr/sbin); empty
// when absent.
std::string FindProgram(const std::string& name) {
  std::string folders = getenv("PATH") ? getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin:/usr/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string path = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(path.c_str(), X_OK) == 0) return path;
    start = end + 1;
  }
  return {};
}

// Runs a program to its end; its exit status, -1 when it did not start.
int RunProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// A private lircd: its own folder for the socket, pid file, log and remotes,
// the "file" driver reading /dev/null (no hardware), SIMULATE allowed, and a
// TCP listener on the loopback address.
struct Lircd {
  std::string lircd = FindProgram("lircd"), irsend = FindProgram("irsend");
  std::string folder;
  pid_t pid = -1;
  unsigned port = 0;

  Lircd() {
    char pattern[] = "/tmp/qmv-lircd-XXXXXX";
    if (mkdtemp(pattern)) folder = pattern;
  }
  ~Lircd() {
    Stop();
    if (!folder.empty()) RunProgram({"/bin/rm", "-rf", folder});
  }
  std::string Log() const { return ReadWholeFile(folder + "/log"); }

  // False (with the log) when lircd did not come up. A port found free may be
  // taken by another program before lircd binds it: then another is tried.
  bool Start(std::string* why) {
    std::ofstream(folder + "/options.conf").flush();
    std::ofstream(folder + "/lircd.conf") << "begin remote\n  name qmvremote\n  bits 16\n  gap 100000\n"
                                             "  begin codes\n    play 0x0001\n  end codes\nend remote\n";
    for (int attempt = 0; attempt < 5; ++attempt) {
      {
        LircServer free;  // an ephemeral port nobody listens on once this closes
        port = free.port;
      }
      remove((folder + "/log").c_str());
      const std::vector<std::string> arguments = {lircd,
                                                  "--nodaemon",
                                                  "--options-file=" + folder + "/options.conf",
                                                  "--driver=file",
                                                  "--device=/dev/null",
                                                  "--output=" + folder + "/socket",
                                                  "--pidfile=" + folder + "/pid",
                                                  "--logfile=" + folder + "/log",
                                                  "--allow-simulate",
                                                  "--listen=127.0.0.1:" + std::to_string(port),
                                                  folder + "/lircd.conf"};
      std::vector<char*> argv;
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        pid = -1;
        *why = "lircd could not be started";
        return false;
      }
      // Ready once its log says so; gone when it could not listen.
      bool exited = false;
      const bool ready = PumpUntil([&] {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
        return exited || Log().find("ready, using") != std::string::npos;
      });
      if (ready && !exited) return true;
      if (!exited) Stop();
      pid = -1;
      *why = "lircd did not come up:\n" + Log();
    }
    return false;
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // What a remote's button press gives, as lircd's SIMULATE makes it.
  int Simulate(const std::string& line) const {
    return RunProgram({irsend, "--device=" + folder + "/socket", "SIMULATE", line});
  }
  CString Address() const { return CString(L"127.0.0.1:") + std::to_wstring(port).c_str(); }
};

TEST(WinLirc, ButtonPressesFromLircdBecomeCommands) {
  Lircd server;
  if (server.lircd.empty() || server.irsend.empty())
    GTEST_SKIP() << "lircd or irsend is not installed (Debian package lirc): no server to test against";
  ASSERT_FALSE(server.folder.empty());
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;

  CommandWindow window;
  CWinLircClient client(&kBindings);
  client.SetHWND(&window.wnd);
  client.Connect(server.Address());
  ASSERT_TRUE(PumpUntil([&] { return client.GetStatus() == CRemoteCtrlClient::kConnected; }));
  // lircd sends presses only to clients it has accepted.
  ASSERT_TRUE(PumpUntil([&] { return CountOf(server.Log(), "accepted new client from 127.0.0.1") >= 1; }))
      << server.Log();

  const struct {
    const char* line;
    std::vector<WPARAM> sent;
  } presses[] = {
      {"000000037ff07bef 00 play qmvremote", {888}},
      {"000000037ff07bef 03 vol_up qmvremote", {}},     // not a multiple of the binding's 5
      {"000000037ff07bef 0a vol_up qmvremote", {887}},  // hexadecimal: ten
      {"000000037ff07bef 02 play qmvremote", {889}},
      {"0000000000000000 00 891 qmvremote", {891}},  // a command identifier
      {"0000000000000000 00 no_such_button qmvremote", {}},
  };
  std::vector<WPARAM> expected;
  for (const auto& press : presses) {
    ASSERT_EQ(server.Simulate(press.line), 0) << press.line << "\n" << server.Log();
    expected.insert(expected.end(), press.sent.begin(), press.sent.end());
  }
  // The presses come in order; a last one that fires shows all have come.
  ASSERT_EQ(server.Simulate("000000037ff07bef 00 stop qmvremote"), 0);
  expected.push_back(891);
  ASSERT_TRUE(PumpUntil([&] { return CommandWindow::commands.size() >= expected.size(); }));
  PumpAll();
  EXPECT_EQ(CommandWindow::commands, expected);

  // The server going away is seen.
  server.Stop();
  EXPECT_TRUE(PumpUntil([&] { return client.GetStatus() == CRemoteCtrlClient::kDisconnected; }));
}

TEST(WinLirc, ARefusedConnectionEndsDisconnected) {
  CommandWindow window;
  unsigned port = 0;
  {
    LircServer gone;  // a port nobody listens on any more
    port = gone.port;
  }
  CWinLircClient client(&kBindings);
  client.SetHWND(&window.wnd);
  client.Connect(CString(L"127.0.0.1:") + std::to_wstring(port).c_str());
  EXPECT_TRUE(PumpUntil([&] { return client.GetStatus() == CRemoteCtrlClient::kDisconnected; }));
}

// A raw-input report sent by a virtual device reaches the window; the
// decoder in use turns it into the code of a binding.
TEST(RawInput, ReceiverOrGenericDecoderTurnsReportsIntoCommands) {
  struct Case {
    const char* what;
    bool receiver;
    USHORT page, usage;
    std::vector<BYTE> report;
    USHORT firstPage, firstUsage;
    WORD command;
  };
  std::vector<BYTE> receiverReport(22, 0);
  receiverReport[20] = 2;
  receiverReport[21] = 1;
  std::vector<BYTE> unknownButton = receiverReport;
  unknownButton[20] = 3;
  std::vector<BYTE> notAButton = receiverReport;
  notAButton[21] = 0;
  const Case cases[] = {
      {"a consumer-control device", false, 0x0C, 0x01, {0x01, 0xCD, 0x00}, 0xFFBC, 0x88, 894},
      {"a short consumer report", false, 0x0C, 0x01, {0x01, 0xCD}, 0xFFBC, 0x88, 0},
      {"the receiver", true, 0xFFBC, 0x88, receiverReport, 0xFFBC, 0x88, 893},
      {"the receiver on its own collection", true, 0xFF00, 0x01, receiverReport, 0xFF00, 0x01, 893},
      {"the receiver, an unknown button", true, 0xFF00, 0x01, unknownButton, 0xFF00, 0x01, 0},
      {"the receiver, not a button report", true, 0xFF00, 0x01, notAButton, 0xFF00, 0x01, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandWindow window;
    SetForegroundWindow(window.hwnd);
    HANDLE device = qmv::platform::user::AddVirtualHidDevice(c.receiver ? 0x0471 : 0x045E, c.receiver ? 0x0617 : 0x0001,
                                                             c.page, c.usage);
    RAWINPUTDEVICE registered[3]{};
    const RemoteCodeDecoder decoder =
        RegisterRemoteInputDevices(window.hwnd, kBindings, false, &GetGenericRemoteCode, registered);
    EXPECT_EQ(decoder, c.receiver ? &GetReceiverRemoteCode : &GetGenericRemoteCode);
    EXPECT_EQ(registered[0].usUsagePage, c.firstPage);
    EXPECT_EQ(registered[0].usUsage, c.firstUsage);
    EXPECT_EQ(registered[1].usUsagePage, 0x0C);
    EXPECT_EQ(registered[1].usUsage, 0x01);
    EXPECT_EQ(registered[2].usUsage, 0x80);
    EXPECT_EQ(registered[0].hwndTarget, window.hwnd);

    ASSERT_TRUE(qmv::platform::user::SendHidReport(device, c.report.data(), static_cast<DWORD>(c.report.size())));
    ASSERT_TRUE(PumpUntil([] { return !CommandWindow::inputs.empty(); }));
    const auto [code, input] = CommandWindow::inputs.front();
    EXPECT_EQ(GET_RAWINPUT_CODE_WPARAM(code), static_cast<WPARAM>(RIM_INPUT));
    const UINT remoteCode = decoder(static_cast<int>(code), reinterpret_cast<HRAWINPUT>(input));
    EXPECT_EQ(CommandOfRemoteCode(kBindings, remoteCode), c.command);

    qmv::platform::user::RemoveVirtualHidDevice(device);
    RAWINPUTDEVICE removal[3];
    for (int i = 0; i < 3; ++i)
      removal[i] = RAWINPUTDEVICE{registered[i].usUsagePage, registered[i].usUsage, RIDEV_REMOVE, nullptr};
    RegisterRawInputDevices(removal, 3, sizeof(RAWINPUTDEVICE));
  }
}

// The system's receivers: hidraw nodes (stand-ins here) whose reports the
// chosen decoder turns into commands.
TEST(RawInput, ReportsOfHidrawReceiversBecomeCommands) {
  // A consumer control sending one 16-bit usage in report 1.
  const std::vector<BYTE> consumerControl = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01,
                                             0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0};
  // The Media Center receiver: 21 bytes without report ids.
  const std::vector<BYTE> receiver = {0x06, 0xBC, 0xFF, 0x09, 0x88, 0xA1, 0x01,
                                      0x75, 0x08, 0x95, 0x15, 0x81, 0x02, 0xC0};
  std::vector<BYTE> receiverButton(21, 0);
  receiverButton[19] = 2;  // the button, after the id byte Windows puts first
  receiverButton[20] = 1;  // a button report
  const struct {
    const char* what;
    USHORT vendor, product;
    std::vector<BYTE> descriptor, report;
    RemoteCodeDecoder decoder;
    WORD command;
  } cases[] = {
      {"a consumer control", 0x045E, 0x0001, consumerControl, {0x01, 0xCD, 0x00}, &GetGenericRemoteCode, 894},
      {"the receiver", 0x0471, 0x0617, receiver, receiverButton, &GetReceiverRemoteCode, 893},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CommandWindow window;
    SetForegroundWindow(window.hwnd);
    qmv::testing::StandInFolder nodes;
    nodes.Add("hidraw0", {c.vendor, c.product, c.descriptor});
    nodes.Watch();
    RAWINPUTDEVICE registered[3]{};
    const RemoteCodeDecoder decoder =
        RegisterRemoteInputDevices(window.hwnd, kBindings, false, &GetGenericRemoteCode, registered);
    EXPECT_EQ(decoder, c.decoder);
    nodes.Send("hidraw0", c.report);
    ASSERT_TRUE(PumpUntil([] { return !CommandWindow::inputs.empty(); }));
    const auto [code, input] = CommandWindow::inputs.front();
    EXPECT_EQ(CommandOfRemoteCode(kBindings, decoder(static_cast<int>(code), reinterpret_cast<HRAWINPUT>(input))),
              c.command);
    RAWINPUTDEVICE removal[3];
    for (int i = 0; i < 3; ++i)
      removal[i] = RAWINPUTDEVICE{registered[i].usUsagePage, registered[i].usUsage, RIDEV_REMOVE, nullptr};
    RegisterRawInputDevices(removal, 3, sizeof(RAWINPUTDEVICE));
  }
}

// A desktop without any HID device still lists its keyboard and mouse, so
// the receiver collections and the media keys are registered there too.
// (The device list is never empty and a well-formed query of it does not
// fail, so the start-up without any registration cannot happen.)
TEST(RawInput, WithoutHidDevicesTheCollectionsAndMediaKeysAreRegistered) {
  qmv::testing::StandInFolder nodes;  // no hidraw node readable
  nodes.Watch();
  UINT count = 0;
  ASSERT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
  std::vector<RAWINPUTDEVICELIST> list(count);
  ASSERT_EQ(GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST)), count);
  std::vector<DWORD> types;
  for (const RAWINPUTDEVICELIST& d : list) types.push_back(d.dwType);
  std::sort(types.begin(), types.end());
  ASSERT_EQ(types, (std::vector<DWORD>{RIM_TYPEMOUSE, RIM_TYPEKEYBOARD}));

  CommandWindow window;
  SetForegroundWindow(window.hwnd);
  EXPECT_EQ(RegisterRemoteInputDevices(window.hwnd, kBindings, true, &GetGenericRemoteCode), &GetGenericRemoteCode);
  count = 8;
  RAWINPUTDEVICE registered[8]{};
  const UINT got = GetRegisteredRawInputDevices(registered, &count, sizeof(RAWINPUTDEVICE));
  ASSERT_NE(got, static_cast<UINT>(-1));
  std::vector<std::tuple<USHORT, USHORT, DWORD, HWND>> records;
  for (UINT i = 0; i < got; ++i)
    records.emplace_back(registered[i].usUsagePage, registered[i].usUsage, registered[i].dwFlags,
                         registered[i].hwndTarget);
  std::sort(records.begin(), records.end());
  const std::vector<std::tuple<USHORT, USHORT, DWORD, HWND>> expected = {
      {0x0C, 0x01, 0, window.hwnd}, {0x0C, 0x80, 0, window.hwnd}, {0xFFBC, 0x88, 0, window.hwnd}};
  EXPECT_EQ(records, expected);
  // The only binding with a media key is play/pause (app command 14).
  qmv::platform::user::PressKey(VK_MEDIA_NEXT_TRACK);
  qmv::platform::user::PressKey(VK_MEDIA_PLAY_PAUSE);
  PumpAll();
  EXPECT_EQ(CommandWindow::hotKeys, std::vector<WPARAM>{14});

  EXPECT_TRUE(UnregisterHotKey(window.hwnd, 14));
  RAWINPUTDEVICE removal[3];
  for (UINT i = 0; i < 3; ++i)
    removal[i] = RAWINPUTDEVICE{registered[i].usUsagePage, registered[i].usUsage, RIDEV_REMOVE, nullptr};
  RegisterRawInputDevices(removal, 3, sizeof(RAWINPUTDEVICE));
}

TEST(MediaKeys, TheBindingsAppCommandsBecomeGlobalHotKeys) {
  for (const bool useGlobalMedia : {true, false}) {
    SCOPED_TRACE(useGlobalMedia ? "global media keys on" : "off");
    CommandWindow window;
    HANDLE device = qmv::platform::user::AddVirtualHidDevice(0x045E, 0x0001, 0x0C, 0x01);
    RegisterRemoteInputDevices(window.hwnd, kBindings, useGlobalMedia, &GetGenericRemoteCode);
    qmv::platform::user::PressKey(VK_MEDIA_PLAY_PAUSE);
    PumpAll();
    EXPECT_EQ(CommandWindow::hotKeys, useGlobalMedia ? std::vector<WPARAM>{14} : std::vector<WPARAM>{});
    EXPECT_EQ(UnregisterHotKey(window.hwnd, 14), useGlobalMedia ? TRUE : FALSE);
    qmv::platform::user::RemoveVirtualHidDevice(device);
  }
}

TEST(MediaKeys, AppCommandsAndTheirKeys) {
  const struct {
    UINT appCommand;
    UINT key;
  } cases[] = {{1, 0xA6},  {7, 0xAC},  {8, 0xAD}, {10, 0xAF}, {14, 0xB3},  {15, 0},
               {16, 0xB5}, {18, 0xB7}, {0, 0},    {19, 0},    {0x1005C, 0}};
  for (const auto& c : cases) EXPECT_EQ(VirtualKeyOfAppCommand(c.appCommand), c.key) << c.appCommand;
}

}  // namespace
