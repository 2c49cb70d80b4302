// Class objects served to another process (CLSCTX_LOCAL_SERVER): the drop
// program creates the class's drop target as the shell does and drops files
// on it; or this process is the client and COM starts the class's
// LocalServer32 command (a copy of this program, which sees "-Embedding" in
// its command line before any test runs).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ole2.h"
#include "platform/com/oleidl.h"
#include "platform/fs/pathmap.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"
#include "platform/user/DragSession.h"
#include "platform/user/winuser.h"

extern char** environ;

namespace local_server_test {
namespace {

// {6D1C3C52-8E1B-4C0A-9F43-2B7A51E0C9D4}
const CLSID kDropClass = {0x6d1c3c52, 0x8e1b, 0x4c0a, {0x9f, 0x43, 0x2b, 0x7a, 0x51, 0xe0, 0xc9, 0xd4}};
// {6D1C3C53-8E1B-4C0A-9F43-2B7A51E0C9D4}: its server ends without registering.
const CLSID kFailingClass = {0x6d1c3c53, 0x8e1b, 0x4c0a, {0x9f, 0x43, 0x2b, 0x7a, 0x51, 0xe0, 0xc9, 0xd4}};

std::vector<std::string>* g_heard = nullptr;
bool g_released = false;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string FilesOf(IDataObject* data) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (!data || FAILED(data->GetData(&format, &medium))) return "no files";
  std::string files;
  auto drop = static_cast<HDROP>(medium.hGlobal);
  for (UINT i = 0, n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
    wchar_t name[MAX_PATH];
    DragQueryFileW(drop, i, name, MAX_PATH);
    files += (i ? "|" : "") + Narrow(name);
  }
  ReleaseStgMedium(&medium);
  return files;
}

// A drop target that writes down each call and answers with effects of its
// own, so that the caller can tell they came back.
class RecordingTarget final : public qmv::platform::ComObject<IDropTarget> {
 public:
  ~RecordingTarget() override {
    g_heard->push_back("released");
    g_released = true;
  }
  STDMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    Hear("enter", keys, point, *effect, FilesOf(data));
    *effect = FilesOf(data) == "no files" ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    return S_OK;
  }
  STDMETHODIMP DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    Hear("over", keys, point, *effect, "");
    *effect = DROPEFFECT_MOVE;
    return S_OK;
  }
  STDMETHODIMP DragLeave() override {
    g_heard->push_back("leave");
    return S_OK;
  }
  STDMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    Hear("drop", keys, point, *effect, FilesOf(data));
    *effect = DROPEFFECT_LINK;
    return S_FALSE;
  }

 private:
  static void Hear(const char* call, DWORD keys, POINTL point, DWORD effect, const std::string& files) {
    std::ostringstream line;
    line << call << " keys " << keys << " at " << point.x << "," << point.y << " offered " << effect;
    if (!files.empty()) line << " " << files;
    g_heard->push_back(line.str());
  }
};

class RecordingFactory final : public qmv::platform::ComObject<IClassFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    return qmv::platform::HandOut(new RecordingTarget, riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// Serves this thread's messages, which carry the other process's calls,
// until `done` says so (bounded, for a peer that never comes).
template <class Done>
bool ServeUntil(Done done) {
  for (int i = 0; i < 3000 && !done(); ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return done();
}

// The server COM starts for the class (LocalServer32 plus "-Embedding"):
// serves one drop target and ends when it is released.
[[noreturn]] void RunStartedServer(const std::string& commandLine) {
  std::vector<std::string> heard;
  g_heard = &heard;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto* factory = new RecordingFactory;
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(kDropClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();
  if (SUCCEEDED(hr)) ServeUntil([] { return g_released; });
  CoRevokeClassObject(cookie);
  std::ofstream out(std::getenv("QMV_LOCAL_SERVER_OUT"));
  out << "started as " << commandLine.substr(commandLine.rfind(' ') + 1) << "\n";
  for (const std::string& line : heard) out << line << "\n";
  out << "end\n";
  out.close();
  _exit(0);
}

int RunRole() {
  std::ifstream cmdline("/proc/self/cmdline");
  std::string all, argument;
  while (std::getline(cmdline, argument, '\0')) all += (all.empty() ? "" : " ") + argument;
  if (all.ends_with(" -Embedding")) RunStartedServer(all);
  return 0;
}

const int g_role = RunRole();

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The shell: the drop program, dropping two files on the class's target.
class Shell {
 public:
  explicit Shell(const std::string& out) {
    std::string program = QMV_SHELL_DROP, clsid = "{6D1C3C52-8E1B-4C0A-9F43-2B7A51E0C9D4}";
    std::string first = "Z:\\films\\a b.mkv", second = "Z:\\films\\c.mkv", output = out;
    char* argv[] = {program.data(), output.data(), clsid.data(), first.data(), second.data(), nullptr};
    posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ);
  }
  ~Shell() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool Ended() {
    int status = 0;
    if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      m_status = status;
    }
    return m_pid < 0;
  }
  int Status() const { return m_status; }

 private:
  pid_t m_pid = -1;
  int m_status = -1;
};

// The shell in another process drops two files on the class object this
// process registered: each call arrives here with its keys, point, offered
// effects and files, and the effects answered go back. A data object without
// files arrives without them; the proxy answers only for IDropTarget.
TEST(LocalServer, FilesDroppedFromAnotherProcessReachTheRegisteredClassObject) {
  std::vector<std::string> heard;
  g_heard = &heard;
  g_released = false;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto* factory = new RecordingFactory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kDropClass, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  factory->Release();
  const std::string out = (qmv::testing::MakeTestDir("local-server") / "shell.txt").string();
  {
    Shell shell(out);
    ASSERT_TRUE(ServeUntil([&] { return shell.Ended(); }));
    EXPECT_EQ(shell.Status(), 0);
  }
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "enter keys 1 at 10,20 offered 3 Z:\\films\\a b.mkv|Z:\\films\\c.mkv",
                       "over keys 1 at 11,21 offered 3",
                       "drop keys 0 at 12,22 offered 3 Z:\\films\\a b.mkv|Z:\\films\\c.mkv",
                       "enter keys 1 at 1,2 offered 1 no files",
                       "leave",
                       "released",
                   }));
  EXPECT_EQ(ReadAll(out),
            "create 0\nenter 0 1\nover 0 2\ndrop 1 4\nenter text 0 0\nleave 0\naggregated 80040110\n"
            "stream 80004002\n");

  // Revoked, the class has no server left: the shell is told so.
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  {
    Shell shell(out);
    ASSERT_TRUE(ServeUntil([&] { return shell.Ended(); }));
  }
  EXPECT_EQ(ReadAll(out), "create 80040154\n");
  g_heard = nullptr;
  CoUninitialize();
}

void SetLocalServer(REFCLSID clsid, const std::wstring& command) {
  wchar_t text[40];
  StringFromGUID2(clsid, text, 40);
  const std::wstring subKey = std::wstring(L"CLSID\\") + text + L"\\LocalServer32";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// With no process serving the class, COM starts its LocalServer32 command
// with "-Embedding" and waits for the class object to be registered; a server
// that ends without registering fails the creation.
TEST(LocalServer, AClassNobodyServesStartsItsLocalServerWithTheEmbeddingSwitch) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::wstring program = L"\"" + qmv::platform::PosixPathToWindows(self) + L"\" --gtest_filter=NoSuchTest";
  SetLocalServer(kDropClass, program);
  SetLocalServer(kFailingClass, L"\"" + qmv::platform::PosixPathToWindows("/bin/true") + L"\"");
  const std::string out = (qmv::testing::MakeTestDir("started-server") / "server.txt").string();
  setenv("QMV_LOCAL_SERVER_OUT", out.c_str(), 1);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  IDropTarget* target = nullptr;
  ASSERT_EQ(
      CoCreateInstance(kDropClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDropTarget, reinterpret_cast<void**>(&target)),
      S_OK);
  IDataObject* files = nullptr;
  ASSERT_EQ(qmv::platform::user::CreateFileDataObject({L"Z:\\music\\01 Intro.flac"}, &files), S_OK);
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(files, MK_CONTROL, {5, 6}, &effect), S_FALSE);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_LINK));
  files->Release();
  target->Release();
  // The server writes down what it heard as it ends.
  ASSERT_TRUE(ServeUntil([&] { return ReadAll(out).ends_with("end\n"); }));
  EXPECT_EQ(ReadAll(out),
            "started as -Embedding\ndrop keys 8 at 5,6 offered 1 Z:\\music\\01 Intro.flac\nreleased\nend\n");

  IUnknown* never = nullptr;
  EXPECT_EQ(
      CoCreateInstance(kFailingClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDropTarget, reinterpret_cast<void**>(&never)),
      CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(never, nullptr);
  unsetenv("QMV_LOCAL_SERVER_OUT");
  CoUninitialize();
}

}  // namespace
}  // namespace local_server_test
