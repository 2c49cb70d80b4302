// The shell verbs' drop targets: what a drop of files becomes for the
// running player (one command line in Explorer's order, "/add" first for the
// playlist verb, a new instance when the user allows several), and what they
// answer for drops they cannot take.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "app/ShellDropTargets.h"
#include "dialogs/ShellDropTarget.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/com/objbase.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/DragSession.h"

extern char** environ;

namespace {

using namespace qmv::dialogs_test;

// What the calls of the test's main window were given.
struct FrameRecord {
  // Set by a test and answered by RecordedMediaOpen; the one value here that goes to the target,
  // not from it.
  bool mediaOpen = false;
  std::vector<std::vector<CString>> queued;
};
// The binding takes plain functions, which have no room for the test object, so they find its
// record here. It is null before SetUp and after TearDown, when neither function may be called.
FrameRecord* g_record = nullptr;

bool RecordedMediaOpen(HWND) { return g_record->mediaOpen; }
bool RecordQueue(HWND, const std::vector<CString>& args) {
  g_record->queued.push_back(args);
  return true;
}

class ShellDropTargetTest : public PlayerDialogTest {
 protected:
  void SetUp() override {
    PlayerDialogTest::SetUp();
    g_record = &record;
    // Shown from 100 to 300 in both directions, so that the point 200, 200 used by the drag test
    // falls on it.
    frame = ::CreateWindowExW(0, L"Static", L"frame", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
  }
  void TearDown() override {
    // The program is set outside the fixture, so it is cleared here; otherwise a later test could
    // start the script of an earlier one.
    SetShellDropNewInstanceProgram(L"");
    if (::IsWindow(frame)) ::DestroyWindow(frame);
    g_record = nullptr;
    PlayerDialogTest::TearDown();
  }
  // A verb's class object for the test's window, its calls recorded.
  CComPtr<IClassFactory> Factory(bool enqueue) {
    ShellDropBinding binding;
    binding.frame = frame;
    binding.enqueue = enqueue;
    binding.calls = {&RecordedMediaOpen, &RecordQueue};
    CComPtr<IClassFactory> factory;
    // Attach takes over the reference the new object starts with; assigning the pointer would add
    // a second one and leak the factory.
    factory.Attach(new CShellDropTargetFactory(binding));
    return factory;
  }
  CComPtr<IDropTarget> Target(bool enqueue) {
    // The factory may go when this returns, so the target has to hold what it needs of the binding
    // itself.
    CComPtr<IClassFactory> factory = Factory(enqueue);
    CComPtr<IDropTarget> target;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDropTarget, reinterpret_cast<void**>(&target)), S_OK);
    return target;
  }
  static CComPtr<IDataObject> Files(const std::vector<std::wstring>& files) {
    CComPtr<IDataObject> data;
    EXPECT_TRUE(SUCCEEDED(qmv::platform::user::CreateFileDataObject(files, &data)));
    return data;
  }
  static std::vector<CString> Strings(const std::vector<std::wstring>& items) { return {items.begin(), items.end()}; }

  FrameRecord record;
  HWND frame = nullptr;
};

TEST_F(ShellDropTargetTest, AVerbsDropIsOneCommandLineInExplorersOrder) {
  // Numbers in names count as numbers and case is ignored, giving 1, 2, 10. A plain text order
  // would put track10 before track2.
  const std::vector<std::wstring> dropped = {L"Z:\\m\\track10.flac", L"Z:\\m\\track2.flac", L"Z:\\m\\Track1.flac"};
  const std::vector<std::wstring> sorted = {L"Z:\\m\\Track1.flac", L"Z:\\m\\track2.flac", L"Z:\\m\\track10.flac"};
  struct Case {
    bool enqueue;
    std::vector<std::wstring> line;
  } cases[] = {
      {false, sorted},
      {true, {L"/add", sorted[0], sorted[1], sorted[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enqueue);
    record.queued.clear();
    // 0xFF is not an answer the test accepts, so finding the copy effect shows that the target
    // wrote it.
    DWORD effect = 0xFF;
    EXPECT_EQ(Target(c.enqueue)->Drop(Files(dropped), 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    ASSERT_EQ(record.queued.size(), 1u);
    EXPECT_EQ(record.queued[0], Strings(c.line));
  }
}

TEST_F(ShellDropTargetTest, ANameLongerThanTwoThousandCharactersArrivesWhole) {
  const std::wstring longName = L"Z:\\" + std::wstring(2600, L'a') + L".mkv";
  DWORD effect = 0;
  ASSERT_EQ(Target(false)->Drop(Files({longName, L"Z:\\b.mkv"}), 0, POINTL{}, &effect), S_OK);
  ASSERT_EQ(record.queued.size(), 1u);
  EXPECT_EQ(record.queued[0], Strings({longName, L"Z:\\b.mkv"}));
}

TEST_F(ShellDropTargetTest, DropsItCannotTakeChangeNothing) {
  CComPtr<IDataObject> text;
  ASSERT_TRUE(SUCCEEDED(qmv::platform::user::CreateTextDataObject(L"Z:\\a.mkv", &text)));
  CComPtr<IDropTarget> target = Target(false);
  struct Case {
    IDataObject* data;
    HRESULT result;
  } cases[] = {{text, E_INVALIDARG}, {nullptr, E_INVALIDARG}};
  for (const Case& c : cases) {
    // Starts as copy, so that none can only come from the target clearing it on refusal.
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->Drop(c.data, 0, POINTL{}, &effect), c.result);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  }
  // Good files but nowhere to put the effect: the drop is refused before anything is queued, as
  // the empty record at the end shows.
  EXPECT_EQ(target->Drop(Files({L"Z:\\a.mkv"}), 0, POINTL{}, nullptr), E_POINTER);
  // The main window has gone: the target never reaches it.
  ::DestroyWindow(frame);
  // The target was made while the window lived, so it has to check the window at the drop and not
  // just when it is created.
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(Files({L"Z:\\a.mkv"}), 0, POINTL{}, &effect), E_UNEXPECTED);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_TRUE(record.queued.empty());
}

TEST_F(ShellDropTargetTest, TheEffectsShownWhileDragging) {
  CComPtr<IDataObject> text;
  ASSERT_TRUE(SUCCEEDED(qmv::platform::user::CreateTextDataObject(L"hello", &text)));
  CComPtr<IDropTarget> target = Target(false);
  struct Case {
    // Detach keeps the reference past the temporary pointer, so the plain pointer in the table
    // stays valid; the Release after the loop gives it back. The text object is still owned by its
    // own smart pointer.
    IDataObject* data;
    DWORD effect;
  } cases[] = {{Files({L"Z:\\a.mkv"}).Detach(), DROPEFFECT_COPY}, {text, DROPEFFECT_NONE}, {nullptr, DROPEFFECT_NONE}};
  for (const Case& c : cases) {
    DWORD effect = 0xFF;
    EXPECT_EQ(target->DragEnter(c.data, 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, c.effect);
    effect = 0xFF;
    EXPECT_EQ(target->DragOver(0, POINTL{}, &effect), S_OK);
    // Moving answers copy even after an entry that answered none: DragOver is given no data
    // object, and its answer does not depend on the one that entered.
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  }
  cases[0].data->Release();
  EXPECT_EQ(target->DragEnter(text, 0, POINTL{}, nullptr), E_POINTER);
  EXPECT_EQ(target->DragOver(0, POINTL{}, nullptr), E_POINTER);
  EXPECT_EQ(target->DragLeave(), S_OK);
}

TEST_F(ShellDropTargetTest, TheFactoryMakesTargetsOnlyAsTheyAreAskedFor) {
  ShellDropBinding binding;
  binding.frame = frame;
  CComPtr<IClassFactory> factory;
  factory.Attach(new CShellDropTargetFactory(binding));
  CComPtr<IUnknown> outer;
  factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outer));
  // Not null, so that a null afterwards shows the call cleared it on failure.
  void* made = reinterpret_cast<void*>(1);
  // Aggregation may ask only for IUnknown, so with that interface the refusal can come only from
  // the outer object.
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &made), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(made, nullptr);
  made = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &made), E_NOINTERFACE);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDropTarget, nullptr), E_POINTER);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  CComPtr<IDropTarget> target;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDropTarget, reinterpret_cast<void**>(&target)), S_OK);
  EXPECT_NE(target, nullptr);
}

// Through the platform's drag and drop, as the desktop would hand it over.
TEST_F(ShellDropTargetTest, TakesADragOfTheDesktopsDragAndDrop) {
  ASSERT_TRUE(AfxOleInit());
  CComPtr<IDropTarget> target = Target(true);
  ASSERT_EQ(::RegisterDragDrop(frame, target), S_OK);
  {
    qmv::platform::user::DragSession drag(Files({L"Z:\\b.mkv", L"Z:\\a.mkv"}));
    EXPECT_EQ(drag.MoveTo(POINT{200, 200}, MK_LBUTTON), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(drag.Drop(0), static_cast<DWORD>(DROPEFFECT_COPY));
  }
  ::RevokeDragDrop(frame);
  ASSERT_EQ(record.queued.size(), 1u);
  EXPECT_EQ(record.queued[0], Strings({L"/add", L"Z:\\a.mkv", L"Z:\\b.mkv"}));
}

// The shell in another process, as when the verb is used on files in the
// file manager: the running player's registered class object takes the drop,
// and the files reach the window in Explorer's order.
TEST_F(ShellDropTargetTest, AVerbsDropFromAnotherProcessReachesTheRunningPlayer) {
  ASSERT_TRUE(AfxOleInit());
  CComPtr<IClassFactory> factory = Factory(true);
  DWORD cookie = 0;
  // Registered for other processes, and for multiple use, so that one registration can serve
  // repeated requests for the class object.
  ASSERT_EQ(
      CoRegisterClassObject(ShellDropTargetClass(true), factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
      S_OK);
  wchar_t clsid[40];
  StringFromGUID2(ShellDropTargetClass(true), clsid, 40);
  const std::string out = (qmv::testing::MakeTestDir("shell-drop") / "shell.txt").string();
  // The arguments must be writable char pointers that stay valid through the spawn, so each has a
  // named string behind it. After the program come the output file, the class id as text and then
  // the files.
  std::string program = QMV_SHELL_DROP, output = out, classText = CStringA(clsid).GetString();
  std::string files[] = {"Z:\\v\\track10.mkv", "Z:\\v\\track2.mkv", "Z:\\v\\Track1.mkv"};
  char* argv[] = {program.data(),  output.data(),   classText.data(), files[0].data(),
                  files[1].data(), files[2].data(), nullptr};
  pid_t shell = -1;
  ASSERT_EQ(posix_spawn(&shell, program.c_str(), nullptr, nullptr, argv, environ), 0);
  // Its calls arrive as this thread's messages.
  int status = -1;
  // Up to 3000 rounds of at most 10 ms, about 30 seconds. Waiting for the process without
  // dispatching messages would hang both sides, as its calls could not be answered. On a timeout
  // status stays -1, which does not count as a normal exit.
  for (int i = 0; i < 3000 && waitpid(shell, &status, WNOHANG) != shell; ++i) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  ASSERT_EQ(record.queued.size(), 1u);
  EXPECT_EQ(record.queued[0], Strings({L"/add", L"Z:\\v\\Track1.mkv", L"Z:\\v\\track2.mkv", L"Z:\\v\\track10.mkv"}));
  std::ifstream in(out);
  const std::string answers((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The lines give a call, its result in hex and, for enter, over and drop, the effect, 1 being
  // copy and 0 none. 80040110 is CLASS_E_NOAGGREGATION and 80004002 is E_NOINTERFACE.
  EXPECT_EQ(answers,
            "create 0\nenter 0 1\nover 0 1\ndrop 0 1\nenter text 0 0\nleave 0\naggregated 80040110\nstream 80004002\n");
}

// With several instances allowed and something open, the play verb starts
// another player with the items; otherwise the running one takes them.
TEST_F(ShellDropTargetTest, ThePlayVerbStartsAnotherPlayerOnlyWhenAllowedAndBusy) {
  const std::filesystem::path program = folder / "player.sh";
  const std::filesystem::path started = folder / "started.txt";
  {
    // The script writes to a .part file and renames it, so the polled name appears only with its
    // lines complete. The block closes the stream first: a file still open for writing cannot be
    // run.
    std::ofstream script(program);
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << started.string() << ".part'\nmv '" << started.string()
           << ".part' '" << started.string() << "'\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  SetShellDropNewInstanceProgram(qmv::platform::PosixPathToWindows(program.string()).c_str());
  // 31007 characters with the drive and extension: too long to start another player with, so the
  // drop goes to the running one and still succeeds.
  const std::wstring huge = L"Z:\\" + std::wstring(31000, L'x') + L".mkv";
  struct Case {
    bool allowed;
    bool open;
    std::vector<std::wstring> files;
    bool newInstance;
  } cases[] = {
      {true, true, {L"Z:\\b.mkv", L"Z:\\a.mkv"}, true},
      {true, false, {L"Z:\\a.mkv"}, false},
      {false, true, {L"Z:\\a.mkv"}, false},
      {true, true, {huge}, false},  // a line the system would not take
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.allowed << c.open << c.files.size());
    app->WriteProfileInt(L"Settings", L"AllowMultipleInstances", c.allowed ? 1 : 0);
    record.mediaOpen = c.open;
    record.queued.clear();
    DWORD effect = 0;
    ASSERT_EQ(Target(false)->Drop(Files(c.files), 0, POINTL{}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(record.queued.size(), c.newInstance ? 0u : 1u);
    if (!c.newInstance) continue;
    // The other player writes what it was given; its start is not waited for.
    for (int i = 0; i < 3000 && !std::filesystem::exists(started); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream lines(started);
    // The items arrive sorted, one per line and with no switch before them; a third line would
    // mean an extra argument.
    std::string first, second, extra;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first, "Z:\\a.mkv");
    EXPECT_EQ(second, "Z:\\b.mkv");
    EXPECT_FALSE(std::getline(lines, extra));
    // Removed so that a later case would wait for its own file and not read this one.
    std::filesystem::remove(started);
  }
}

}  // namespace
