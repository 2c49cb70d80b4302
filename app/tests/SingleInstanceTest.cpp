// The hand-over of a command line: its payload, and qmv-senq started as a
// second process against this test standing in as the running instance.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Edition.h"
#include "app/SingleInstance.h"
#include "app/VendrakeApp.h"
#include "app/tests/TestStrings.h"
#include "common/PathUtils.h"
#include "common/SystemHelpers.h"
#include "platform/com/objbase.h"
#include "platform/process/heapapi.h"
#include "platform/shell/shobjidl.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/registry/winreg.h"
#include "platform/shell/shellapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/Desktop.h"
#include "platform/threads/sysinfoapi.h"

extern char** environ;

namespace {

using qmv_app_test::Str;

TEST(HandOver, PayloadsAreCountThenZeroEndedUtf16) {
  const std::vector<BYTE> bytes = EncodeHandOver({L"a", L"bc"});
  const std::vector<BYTE> expected = {2, 0, 0, 0, 'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  std::vector<CString> args;
  ASSERT_TRUE(DecodeHandOver(bytes.data(), bytes.size(), &args));
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(Str(args[1]), L"bc");
  // Outside the BMP as a surrogate pair, and back.
  const std::vector<BYTE> emoji = EncodeHandOver({L"\U0001F3B5.mkv", L""});
  EXPECT_EQ(emoji.size(), 4u + 14u + 2u);  // a surrogate pair, four letters and a zero; then a zero
  ASSERT_TRUE(DecodeHandOver(emoji.data(), emoji.size(), &args));
  EXPECT_EQ(Str(args[0]), L"\U0001F3B5.mkv");
  EXPECT_EQ(Str(args[1]), L"");
}

TEST(HandOver, MalformedPayloadsAreRefusedWhole) {
  const std::vector<BYTE> good = EncodeHandOver({L"/play", L"x"});
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"short of its count", {1, 0}});
  cases.push_back({"a count the bytes cannot hold", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0, 0, 0}});
  auto cut = good;
  cut.resize(cut.size() - 2);
  cases.push_back({"the last zero missing", cut});
  auto extra = good;
  extra.push_back('z');
  extra.push_back(0);
  cases.push_back({"bytes left over", extra});
  auto odd = good;
  odd.push_back(1);
  cases.push_back({"an odd length", odd});
  cases.push_back({"a lone low surrogate", {1, 0, 0, 0, 0x00, 0xDC, 0, 0}});
  cases.push_back({"a high surrogate without its pair", {1, 0, 0, 0, 0x00, 0xD8, 'a', 0, 0, 0}});
  for (const Case& c : cases) {
    std::vector<CString> args = {L"stale"};
    EXPECT_FALSE(DecodeHandOver(c.bytes.data(), c.bytes.size(), &args)) << c.what;
    EXPECT_TRUE(args.empty()) << c.what;
  }
}

// qmv-senq, built beside this test.
std::string PlayerPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qmv-senq").string();
}

pid_t StartPlayer(const std::vector<std::string>& args, const std::string& program = PlayerPath()) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The player shares this process's desktop, whenever this process chose it.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QMV_DESKTOP_DIR=", 16) != 0) env.emplace_back(*e);
  env.push_back("QMV_DESKTOP_DIR=" + qmv::platform::user::DesktopFolder());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, all[0].c_str(), nullptr, nullptr, argv.data(), envp.data());
  return pid;
}

// The exit code, or -1 when the process had to be killed after a minute.
int WaitExit(pid_t pid) {
  int status = 0;
  HANDLE tick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 3000 && waitpid(pid, &status, WNOHANG) == 0; ++i) WaitForSingleObject(tick, 20);
  CloseHandle(tick);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The instance mutex and the desktop are shared by every process of the
// user: the scenarios below run in a copy of this program with a desktop and
// a folder of named objects of its own, so that nothing else running sees
// them.
void RunIsolated(const char* test, const std::vector<std::string>& extraEnv = {}, int expectedCode = 0) {
  const auto dir = qmv::testing::MakeTestDir(std::string("isolated-") + test);
  std::filesystem::create_directories(dir / "desk");
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QMV_DESKTOP_DIR=", 16) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 &&
        std::strncmp(*e, "GTEST_", 6) != 0)
      env.emplace_back(*e);
  env.push_back("QMV_DESKTOP_DIR=" + (dir / "desk").string());
  env.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
  // The scenario is chosen through the environment: a start-up that reads
  // the command line sees none.
  env.push_back("GTEST_ALSO_RUN_DISABLED_TESTS=1");
  env.push_back(std::string("GTEST_FILTER=Isolated*.DISABLED_") + test);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string output = (dir / "output.txt").string();
  char* argv[] = {self.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  const int code = WaitExit(pid);
  std::ifstream in(output);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(code, expectedCode) << text;
  if (expectedCode == 0) EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// Serves the hand-over window's messages until `done` says so or the bound
// passes.
template <typename Done>
void Pump(Done done) {
  const ULONGLONG start = GetTickCount64();
  HANDLE idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  while (!done() && GetTickCount64() - start < 60000) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(1, &idle, FALSE, 20, QS_ALLINPUT);
  }
  CloseHandle(idle);
}

class Isolated : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(PlayerPath()));
    mutex = CreateMutexW(nullptr, TRUE, kMainWindowClass);
    ASSERT_TRUE(window.Create());
  }
  void TearDown() override {
    window.Destroy();
    CloseHandle(mutex);
  }
  HANDLE mutex = nullptr;
  CHandOverWindow window;
};

TEST_F(Isolated, DISABLED_HandOver) {
  const std::string file = qmv::platform::WideToUtf8(L"C:\\M\u00fcsic\\\U0001F3B5 song.flac");
  const pid_t pid = StartPlayer({"/add", file, "/dub", "\"C:\\dub.ac3 \""});
  int code = -1;
  bool exited = false;
  // The second start waits for the instance mutex first; the running
  // instance lets it go as its start-up would end.
  ReleaseMutex(mutex);
  Pump([&] {
    if (!window.received.empty()) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    return false;
  });
  if (!exited) code = WaitExit(pid);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(window.received.size(), 1u);
  const auto& args = window.received[0];
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(Str(args[0]), L"/add");
  EXPECT_EQ(Str(args[1]), L"C:\\M\u00fcsic\\\U0001F3B5 song.flac");
  EXPECT_EQ(Str(args[3]), L"C:\\dub.ac3");  // the quotes and the trailing blank removed
}

TEST_F(Isolated, DISABLED_New) {
  // The instance mutex stays; only this process's window goes, so that the
  // window found is the new instance's.
  window.Destroy();
  ReleaseMutex(mutex);
  const pid_t pid = StartPlayer({"/new", "C:\\a.mkv"});
  HWND other = nullptr;
  Pump([&] {
    other = FindWindowW(kMainWindowClass, nullptr);
    return other != nullptr;
  });
  if (!other) kill(pid, SIGKILL);
  ASSERT_NE(other, nullptr);
  DWORD owner = 0;
  GetWindowThreadProcessId(other, &owner);
  EXPECT_EQ(owner, static_cast<DWORD>(pid));
  PostMessageW(other, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitExit(pid), 0);
}

// Started by COM for the shell's drop (its LocalServer32 command, as /regall
// writes it, and "-Embedding") while another instance runs, the player does
// not hand its start over: it becomes the server of its drop-target classes
// and its own window takes the drop.
TEST_F(Isolated, DISABLED_Embedding) {
  const std::wstring addClass = L"{C0C63050-1491-5398-AF4A-BCC07C776E00}";
  const std::wstring command = L"\"" + qmv::platform::PosixPathToWindows(PlayerPath()) + L"\"";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (L"CLSID\\" + addClass + L"\\LocalServer32").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  ReleaseMutex(mutex);
  const std::string answers = (qmv::testing::MakeTestDir("embedding") / "shell.txt").string();
  const pid_t shell =
      StartPlayer({answers, qmv::platform::WideToUtf8(addClass), "Z:\\v\\b.mkv", "Z:\\v\\a.mkv"}, QMV_SHELL_DROP);
  int code = -1;
  Pump([&] {
    int status = 0;
    if (waitpid(shell, &status, WNOHANG) != shell) return false;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  });
  // This process's window goes (what it received stays), so that the window
  // found is the started player's.
  window.Destroy();
  HWND started = FindWindowW(kMainWindowClass, nullptr);
  DWORD player = 0;
  if (started) GetWindowThreadProcessId(started, &player);
  const bool other = player && player != static_cast<DWORD>(getpid());
  if (other) {
    PostMessageW(started, WM_CLOSE, 0, 0);
    Pump([&] { return !IsWindow(started); });
    if (IsWindow(started)) kill(static_cast<pid_t>(player), SIGKILL);
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(other) << "the started player's window";
  std::ifstream in(answers);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The player's target took the files: a missing window would have been E_UNEXPECTED.
  EXPECT_EQ(text,
            "create 0\nenter 0 1\nover 0 1\ndrop 0 1\nenter text 0 0\nleave 0\naggregated 80040110\n"
            "stream 80004002\n");
  EXPECT_TRUE(window.received.empty()) << "no hand-over to the running instance";
}

// Headless, the help dialog is answered by the answer script: its text is
// what the log of answers records.
TEST(IsolatedStart, DISABLED_OneJob) {
  const std::string log = qmv::testing::MakeTestDir("OneJob") / "answers.log";
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  const struct {
    std::vector<std::string> args;
    int code;
    const char* shown;  // a part of the help the dialog showed, null for none
  } cases[] = {{{"/help"}, 1, "Usage: qmv-senq.exe \"pathname\" [switches]"},
               {{"/bogus"}, 1, "Unrecognized switch(es) found in command line string: "},
               {{"/add", "C:\\a.mkv"}, 0, nullptr},
               {{"/close"}, 0, nullptr}};
  for (const auto& c : cases) {
    std::remove(log.c_str());
    const pid_t pid = StartPlayer(c.args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid), c.code) << c.args[0];
    std::ifstream in(log);
    std::string line, help;
    while (std::getline(in, line))
      if (line.rfind("messagebox\tCommand line help\t", 0) == 0) help = line;
    if (!c.shown) {
      EXPECT_TRUE(help.empty()) << c.args[0];
      continue;
    }
    EXPECT_NE(help.find(c.shown), std::string::npos) << c.args[0] << ": " << help;
    EXPECT_NE(help.find("/help /h /?"), std::string::npos) << c.args[0];
    if (c.args[0] == "/bogus") EXPECT_NE(help.find(" /bogus"), std::string::npos) << help;
  }
  unsetenv("QMV_ANSWERS_LOG");
  EXPECT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr);
}

// What the application asked to be started at its exit.
struct StartRequest {
  int calls = 0;
  std::wstring verb, file, parameters;
  INT show = -1;
};
StartRequest g_started;

HINSTANCE RecordStart(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT show) {
  g_started = {g_started.calls + 1, verb ? verb : L"", file ? file : L"", parameters ? parameters : L"", show};
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

bool HasUserSetting(LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ\\Settings", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  const bool found = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

// The options' reset ends the program, which starts itself again with
// /reset; that start clears the settings and the autosaved playlist and goes
// on to start normally.
TEST(IsolatedStart, DISABLED_ResetRestart) {
  CString playlist;
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset);
    g_started = {};
    CVendrakeApp app;
    ASSERT_TRUE(app.m_mainStore.IsRegistry());
    app.m_mainStore.WriteString(L"Settings", L"ResetMarker", L"kept");
    ASSERT_TRUE(app.m_mainStore.Flush(true));
    CString folder;
    ASSERT_TRUE(app.GetSettingsFolder(folder));
    CreateDirectoryW(folder, nullptr);
    CombinePathInto(playlist, folder, L"qmv-senq.qmvpl");
    std::ofstream(qmv::platform::WindowsPathToPosix(Str(playlist))) << "playlist";
    app.m_bResetOnExit = reset;
    app.m_startProgram = &RecordStart;
    app.ExitInstance();
    EXPECT_EQ(g_started.calls, reset ? 1 : 0);
  }
  EXPECT_EQ(g_started.verb, L"open");
  EXPECT_EQ(g_started.file, Str(GetModuleFilePath()));
  EXPECT_EQ(g_started.parameters, L"/reset");
  EXPECT_EQ(g_started.show, SW_SHOWNORMAL);
  ASSERT_TRUE(HasUserSetting(L"ResetMarker"));

  // The same request, made of the player, on this process's desktop.
  setenv("QMV_DESKTOP_DIR", qmv::platform::user::DesktopFolder().c_str(), 1);
  const std::wstring player = qmv::platform::PosixPathToWindows(PlayerPath());
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = g_started.verb.c_str();
  info.lpFile = player.c_str();
  info.lpParameters = g_started.parameters.c_str();
  info.nShow = g_started.show;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  ASSERT_NE(info.hProcess, nullptr);
  HWND started = nullptr;
  Pump([&] {
    started = FindWindowW(kMainWindowClass, nullptr);
    return started != nullptr || WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0;
  });
  ASSERT_NE(started, nullptr);
  EXPECT_FALSE(HasUserSetting(L"ResetMarker"));
  EXPECT_EQ(GetFileAttributesW(playlist), INVALID_FILE_ATTRIBUTES);
  PostMessageW(started, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 99;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(info.hProcess);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ");
}

int IoPriorityOfThisThread() { return static_cast<int>(syscall(SYS_ioprio_get, 1, 0)); }

// The whole start-up without arguments, in this process: it names the
// process, asks for termination on heap damage, registers the main window's
// class through the framework (the stand-in main window is of that class) and
// raises the I/O priority where the system allows it.
TEST(IsolatedStart, DISABLED_StartUp) {
  const int ioPriorityBefore = IoPriorityOfThisThread();
  CVendrakeApp app;
  ASSERT_TRUE(app.InitInstance());
  PWSTR id = nullptr;
  ASSERT_EQ(GetCurrentProcessExplicitAppUserModelID(&id), S_OK);
  EXPECT_EQ(std::wstring(id), L"NublaVyntra.QMVSENQ");
  CoTaskMemFree(id);
  EXPECT_TRUE(qmv::platform::HeapTerminationOnCorruptionRequested());
  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(AfxGetInstanceHandle(), kMainWindowClass, &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
  EXPECT_EQ(wc.lpfnWndProc, &DefWindowProcW);
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 0);
  EXPECT_EQ(wc.hCursor, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(wc.hbrBackground, nullptr);
  EXPECT_EQ(wc.lpszMenuName, nullptr);
  ASSERT_NE(app.m_pMainWnd, nullptr);
  EXPECT_EQ(FindWindowW(kMainWindowClass, nullptr), app.m_pMainWnd->GetSafeHwnd());
  // The real-time I/O class when the system lets this user raise it, else
  // the priority it had.
  const int ioPriority = IoPriorityOfThisThread();
  EXPECT_TRUE(ioPriority == (1 << 13 | 7) || ioPriority == ioPriorityBefore) << ioPriority;
  if (!EnableProcessPrivilege(L"SeIncreaseBasePriorityPrivilege")) {
    EXPECT_EQ(ioPriority, ioPriorityBefore);
  }
  app.ExitInstance();
}

// A running instance in this process whose thread stops looking at its
// messages once its window is made, until it is let go.
class StalledInstance {
 public:
  StalledInstance() {
    m_thread = std::thread([this] {
      SetThreadDescription(GetCurrentThread(), L"stalled instance");
      CHandOverWindow window;
      window.Create();
      m_window = window.Handle();
      SetEvent(m_made);
      WaitForSingleObject(m_letGo, INFINITE);
      while (!m_stop) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(1, &m_wake, FALSE, INFINITE, QS_ALLINPUT);
      }
      m_received = window.received;
      window.Destroy();
    });
    WaitForSingleObject(m_made, INFINITE);
    // Waits until the system calls it hung (QMV_USER_HUNG_MS of the run).
    WaitUntil([this] { return IsHungAppWindow(m_window) != FALSE; });
  }
  ~StalledInstance() {
    LetGo();
    m_stop = true;
    SetEvent(m_wake);
    if (m_thread.joinable()) m_thread.join();
    for (HANDLE h : {m_made, m_letGo, m_wake}) CloseHandle(h);
  }
  // The thread serves its messages again; back once the window answers.
  void LetGo() {
    SetEvent(m_letGo);
    WaitUntil([this] { return !IsWindow(m_window) || IsHungAppWindow(m_window) == FALSE; });
  }
  HWND window() const { return m_window; }
  // What the window was handed, once the instance is gone.
  std::vector<std::vector<CString>> Received() {
    LetGo();
    m_stop = true;
    SetEvent(m_wake);
    if (m_thread.joinable()) m_thread.join();
    return m_received;
  }

 private:
  template <typename Done>
  static void WaitUntil(Done done) {
    HANDLE tick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < 3000 && !done(); ++i) WaitForSingleObject(tick, 20);
    CloseHandle(tick);
  }
  HANDLE m_made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE m_letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> m_stop{false};
  HWND m_window = nullptr;
  std::vector<std::vector<CString>> m_received;
  std::thread m_thread;
};

// The question asked when the instance's time is up, one line of the log of
// answers: "messagebox", caption, text, answer, where it came from.
std::string NotRespondingLine(const char* program, const char* answer) {
  return std::string("messagebox\t") + program + "\tThe first " + program +
         " instance is not responding.  Click Yes to close it and continue in this window. Any settings and history "
         "it has not yet saved will be lost.  Click No to open a new window and leave it running.\t" +
         answer + "\trule";
}

std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The instance that does not answer, in both editions: how the wait's end
// and the answer to the question decide the start.
TEST(IsolatedStart, DISABLED_Unresponsive) {
  const std::string log = qmv::testing::MakeTestDir("unresponsive") / "answers.log";
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  for (const Edition* edition : {&MainEdition(), &SecondEdition()}) {
    const std::string program = qmv::platform::WideToUtf8(edition->programName);
    SCOPED_TRACE(program);
    CVendrakeApp app(*edition);
    app.m_cmdLine = {L"C:\\a.mkv"};
    StalledInstance instance;
    ASSERT_NE(FindWindowW(MainWindowClass(), nullptr), nullptr);

    // The wait's own ends ask nothing: handed over (1), a window of one's
    // own (2), the instance gone (3).
    const struct {
      int waited;
      int result;
    } ends[] = {{1, 0}, {2, 1}, {3, 1}};
    for (const auto& end : ends) {
      std::remove(log.c_str());
      std::vector<int> checks;
      app.m_waitForRunningInstance = [&](const std::function<int()>& check, ULONGLONG limit) {
        EXPECT_EQ(limit, 30000u);
        checks.push_back(check());
        return end.waited;
      };
      EXPECT_EQ(app.RedirectToRunningInstance(), end.result) << end.waited;
      EXPECT_EQ(checks, std::vector<int>{0}) << "a stalled window takes nothing";
      EXPECT_TRUE(LogLines(log).empty()) << end.waited;
    }

    // The time ran out: No leaves the instance as it is and opens a window here.
    std::remove(log.c_str());
    app.m_waitForRunningInstance = [](const std::function<int()>&, ULONGLONG) { return 7; };
    setenv("QMV_ANSWERS", "messagebox text=\"The first * instance is not responding.*\" -> no", 1);
    EXPECT_EQ(app.RedirectToRunningInstance(), 1);
    EXPECT_EQ(LogLines(log), std::vector<std::string>{NotRespondingLine(program.c_str(), "no")});
    EXPECT_TRUE(IsWindow(instance.window()));
    EXPECT_TRUE(IsHungAppWindow(instance.window()));

    // Yes tries once more: an instance that came back takes the command line.
    std::remove(log.c_str());
    app.m_waitForRunningInstance = [&](const std::function<int()>&, ULONGLONG) {
      instance.LetGo();
      return 7;
    };
    setenv("QMV_ANSWERS", "messagebox text=\"The first * instance is not responding.*\" -> yes", 1);
    EXPECT_EQ(app.RedirectToRunningInstance(), 0);
    EXPECT_EQ(LogLines(log), std::vector<std::string>{NotRespondingLine(program.c_str(), "yes")});
    const auto received = instance.Received();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].size(), 1u);
    EXPECT_EQ(Str(received[0][0]), L"C:\\a.mkv");
    unsetenv("QMV_ANSWERS");
  }
  SelectEdition(MainEdition());
}

// Yes to an instance that still does not answer ends its process with the
// code 0xDEAD4149: here the instance is this process, which ends so.
TEST(IsolatedStart, DISABLED_UnresponsiveEnded) {
  CVendrakeApp app(SecondEdition());
  app.m_cmdLine = {L"C:\\a.mkv"};
  StalledInstance instance;
  app.m_waitForRunningInstance = [](const std::function<int()>&, ULONGLONG) { return 7; };
  app.RedirectToRunningInstance();
  ADD_FAILURE() << "the instance's process went on";
}

TEST(RunningInstance, ASecondStartHandsItsArgumentsOverByteExact) { RunIsolated("HandOver"); }
TEST(RunningInstance, AnInstanceThatDoesNotAnswerIsLeftOrTakesTheCommandLineAsTheUserAnswers) {
  RunIsolated("Unresponsive", {"QMV_USER_HUNG_MS=100"});
}
TEST(RunningInstance, YesEndsAnInstanceThatStillDoesNotAnswer) {
  const std::string log = qmv::testing::MakeTestDir("unresponsive-ended") / "answers.log";
  RunIsolated("UnresponsiveEnded",
              {"QMV_USER_HUNG_MS=100", "QMV_ANSWERS_LOG=" + log,
               "QMV_ANSWERS=messagebox text=\"The first * instance is not responding.*\" -> yes"},
              0xDEAD4149 & 0xFF);
  EXPECT_EQ(LogLines(log), std::vector<std::string>{NotRespondingLine("QMV-ZUreda", "yes")});
}
TEST(RunningInstance, NewOpensAFurtherInstanceThatClosesWithItsWindow) { RunIsolated("New"); }
TEST(PlayerStart, HelpAndAddWithoutAnInstanceEndAtOnce) { RunIsolated("OneJob"); }
TEST(PlayerStart, AResetAtExitStartsThePlayerAgainToClearTheSettings) { RunIsolated("ResetRestart"); }
TEST(PlayerStart, StartUpPreparesTheProcessAndTheMainWindowClass) { RunIsolated("StartUp"); }
TEST(PlayerStart, StartedForTheShellsDropItServesTheDropTargetsItself) { RunIsolated("Embedding"); }

}  // namespace
