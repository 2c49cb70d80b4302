// Threads and the application: AfxWinMain's course, the message loop's idle
// updates, thread message maps on user-interface threads, worker threads,
// the profile in the registry, the command line and the recent-file list.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/synchapi.h"

namespace {

// Events in the order they happen, shared by the application and its window. Tests that compare it
// clear it first.
std::vector<std::string> g_appLog;

class CMainWnd : public CWnd {
 public:
  int idleUpdates = 0;
  // Counts idle updates and closes the window on the first one only, so a further update would not
  // post a second WM_CLOSE.
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM) {
    // Once the queue ran dry, the window closes: its NCDESTROY ends the loop.
    if (++idleUpdates == 1) PostMessage(WM_CLOSE);
    return 0;
  }
  afx_msg void OnHello() { g_appLog.push_back("wnd:hello"); }

 protected:
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainWnd, CWnd)
ON_MESSAGE(WM_IDLEUPDATECMDUI, &CMainWnd::OnIdleUpdateCmdUI)
ON_COMMAND(500, &CMainWnd::OnHello)
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp(L"QmvTestApp") {}
  CMainWnd* m_pWnd = nullptr;
  // Set by a test before AfxWinMain: m_init decides whether InitInstance succeeds, m_exitCode is
  // what ExitInstance returns.
  BOOL m_init = TRUE;
  int m_exitCode = 0;
  int idleCalls = 0;

  BOOL InitInstance() override {
    g_appLog.push_back("init");
    if (!m_init) return FALSE;
    m_pWnd = new CMainWnd;
    m_pWnd->CreateEx(0, nullptr, L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr);
    m_pMainWnd = m_pWnd;
    // Posted rather than sent, so the command waits in the queue until the message loop runs. That
    // is why "wnd:hello" comes after "init" in the log.
    m_pWnd->PostMessage(WM_COMMAND, 500);
    return TRUE;
  }
  // Counts the call and passes it on, since the base class does the idle updates that reach the
  // main window.
  BOOL OnIdle(LONG lCount) override {
    ++idleCalls;
    return CWinApp::OnIdle(lCount);
  }
  // Runs the base cleanup but drops its result; m_exitCode becomes the return value of AfxWinMain.
  int ExitInstance() override {
    g_appLog.push_back("exit");
    CWinApp::ExitInstance();
    return m_exitCode;
  }
  // Records text, type and prompt id and answers IDRETRY without showing a box. "Disk full" with
  // prompt id 0 is logged as "box:Disk full:<type>:0".
  int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt) override {
    g_appLog.push_back("box:" + std::string(CStringA(lpszPrompt)) + ":" + std::to_string(nType) + ":" +
                    std::to_string(nIDPrompt));
    return IDRETRY;
  }
};

TEST(App, WinMainRunsInitInstanceTheLoopAndExitInstance) {
  g_appLog.clear();
  CTestApp app;
  app.m_exitCode = 3;
  // Constructing the application object is enough to register it as both the current application
  // and the current thread object.
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_EQ(AfxGetThread(), &app);
  HINSTANCE hInstance = ::GetModuleHandleW(nullptr);
  wchar_t cmdLine[] = L"file.mkv";
  EXPECT_EQ(AfxWinMain(hInstance, nullptr, cmdLine, SW_SHOW), 3);
  EXPECT_EQ(g_appLog, (std::vector<std::string>{"init", "wnd:hello", "exit"}));
  EXPECT_EQ(AfxGetInstanceHandle(), hInstance);
  EXPECT_STREQ(app.m_lpCmdLine, L"file.mkv");
  EXPECT_STREQ(AfxGetAppName(), L"QmvTestApp");
  // Destroying the window cleared m_pMainWnd, while m_pWnd still points to the C++ object. The
  // test therefore reads idleUpdates through m_pWnd and deletes it itself.
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_GT(app.idleCalls, 0);
  EXPECT_EQ(app.m_pWnd->idleUpdates, 1);  // idle updates reached the main window
  delete app.m_pWnd;
}

TEST(App, AFailedInitInstanceEndsWithExitInstance) {
  g_appLog.clear();
  CTestApp app;
  app.m_init = FALSE;
  app.m_exitCode = 9;
  // With InitInstance returning FALSE the loop is skipped, but ExitInstance still runs and its 9
  // is the result.
  EXPECT_EQ(AfxWinMain(::GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW), 9);
  EXPECT_EQ(g_appLog, (std::vector<std::string>{"init", "exit"}));
}

TEST(App, MessageBoxesGoThroughTheApplication) {
  g_appLog.clear();
  CTestApp app;
  EXPECT_EQ(AfxMessageBox(L"Disk full", MB_RETRYCANCEL | MB_ICONWARNING), IDRETRY);
  EXPECT_EQ(g_appLog, std::vector<std::string>{"box:Disk full:" + std::to_string(MB_RETRYCANCEL | MB_ICONWARNING) + ":0"});
}

TEST(App, TheDefaultMessageBoxIsCaptionedWithTheApplicationsName) {
  // The answer script answers what nobody could: only a box with this
  // caption and text gets "no".
  ::setenv("QMV_ANSWERS", "messagebox title=QmvPlainApp text=Overwrite* -> no", 1);
  // A plain CWinApp, so DoMessageBox is not overridden and the box takes its caption from the name
  // given here. The script's title must match this name.
  CWinApp app(L"QmvPlainApp");
  EXPECT_EQ(AfxMessageBox(L"Overwrite the file?", MB_YESNO), IDNO);
  ::unsetenv("QMV_ANSWERS");
}

TEST(App, ProfileRoundTripsThroughTheRegistryUnderTheKey) {
  CTestApp app;
  // No key named: nothing is stored and reads give the defaults.
  EXPECT_FALSE(app.WriteProfileInt(L"Settings", L"Volume", 1));
  EXPECT_EQ(app.GetProfileInt(L"Settings", L"Volume", 55), 55u);

  // From here on the profile has a place in the registry, so the same write that failed above
  // succeeds.
  app.SetRegistryKey(L"Qmv Test Vendor");
  EXPECT_TRUE(app.WriteProfileInt(L"Settings", L"Volume", -7));
  EXPECT_TRUE(app.WriteProfileString(L"Settings", L"Skin", L"dark"));
  // The zero inside the data shows that the length, not a terminator, decides how much is stored.
  BYTE blob[] = {1, 2, 0, 255};
  EXPECT_TRUE(app.WriteProfileBinary(L"Settings", L"Blob", blob, sizeof blob));

  // The value comes back unsigned; the cast restores -7.
  EXPECT_EQ(static_cast<int>(app.GetProfileInt(L"Settings", L"Volume", 0)), -7);
  EXPECT_EQ(app.GetProfileString(L"Settings", L"Skin"), L"dark");
  EXPECT_EQ(app.GetProfileString(L"Settings", L"Missing", L"def"), L"def");
  LPBYTE data = nullptr;
  UINT size = 0;
  ASSERT_TRUE(app.GetProfileBinary(L"Settings", L"Blob", &data, &size));
  EXPECT_EQ(std::vector<BYTE>(data, data + size), std::vector<BYTE>(blob, blob + sizeof blob));
  // GetProfileBinary allocates the buffer, and the caller frees it with delete[].
  delete[] data;
  // A value of another type is not taken for an int.
  EXPECT_EQ(app.GetProfileInt(L"Settings", L"Skin", 4), 4u);

  // Where it went: HKCU\Software\<key>\<application>\<section>.
  DWORD value = 0;
  DWORD cb = sizeof value;
  EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Qmv Test Vendor\\QmvTestApp\\Settings", L"Volume",
                           RRF_RT_REG_DWORD, nullptr, &value, &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(value, static_cast<DWORD>(-7));

  // A null value deletes the entry, a null entry the section.
  EXPECT_TRUE(app.WriteProfileString(L"Settings", L"Skin", nullptr));
  EXPECT_EQ(app.GetProfileString(L"Settings", L"Skin", L"gone"), L"gone");
  EXPECT_TRUE(app.WriteProfileString(L"Settings", nullptr, nullptr));
  EXPECT_EQ(app.GetProfileInt(L"Settings", L"Volume", 12), 12u);
}

TEST(App, RecentFilesMoveToTheTopAndPersist) {
  CTestApp app;
  app.SetRegistryKey(L"Qmv Test Vendor");
  {
    CRecentFileList list(0, L"Recent File List", L"File%d", 3);
    // The list holds three names, newest first. After the third it is c, b, a; "/A.MKV" makes it
    // A, c, b; "/d.mkv" pushes b off and leaves d, A, c.
    for (const wchar_t* name : {L"/a.mkv", L"/b.mkv", L"/c.mkv", L"/A.MKV", L"/d.mkv"}) list.Add(name);
    EXPECT_EQ(list[0], L"/d.mkv");
    EXPECT_EQ(list[1], L"/A.MKV");
    EXPECT_EQ(list[2], L"/c.mkv");
    // Removing index 1 moves "/c.mkv" up. Entries are numbered from 1 in the registry, so it is
    // stored as File2 and there is no File3.
    list.Remove(1);
    list.WriteList();
  }
  EXPECT_EQ(app.GetProfileString(L"Recent File List", L"File2"), L"/c.mkv");
  EXPECT_EQ(app.GetProfileString(L"Recent File List", L"File3", L"none"), L"none");
  // A second list with the same section and format starts without the names and gets them only
  // from ReadList.
  CRecentFileList again(0, L"Recent File List", L"File%d", 3);
  again.ReadList();
  EXPECT_EQ(again[0], L"/d.mkv");
  EXPECT_EQ(again[1], L"/c.mkv");
  EXPECT_TRUE(again[2].IsEmpty());
}

TEST(App, CommandLineInfoSortsFlagsAndFiles) {
  // Each argument is paired with a flag telling whether it was a switch; the slash or dash is
  // already gone. In the "pt" row the first plain argument is the file, and the second must not
  // replace it.
  struct Case {
    std::vector<std::pair<const wchar_t*, BOOL>> args;
    int command;
    const wchar_t* file;
    BOOL embedded;
  } cases[] = {
      {{}, CCommandLineInfo::FileNew, L"", FALSE},
      {{{L"movie.mkv", FALSE}}, CCommandLineInfo::FileOpen, L"movie.mkv", FALSE},
      {{{L"Embedding", TRUE}}, CCommandLineInfo::FileNew, L"", TRUE},
      {{{L"pt", TRUE}, {L"doc.txt", FALSE}, {L"printer", FALSE}}, CCommandLineInfo::FilePrintTo, L"doc.txt", FALSE},
      {{{L"UNREGSERVER", TRUE}}, CCommandLineInfo::AppUnregister, L"", FALSE},
  };
  for (const Case& c : cases) {
    CCommandLineInfo info;
    // The last parameter is true only for the final argument. With no arguments the loop does not
    // run, and info must show its defaults, FileNew and an empty name.
    for (size_t i = 0; i < c.args.size(); ++i)
      info.ParseParam(c.args[i].first, c.args[i].second, i + 1 == c.args.size());
    EXPECT_EQ(static_cast<int>(info.m_nShellCommand), c.command);
    EXPECT_EQ(info.m_strFileName, c.file);
    EXPECT_EQ(info.m_bRunEmbedded, c.embedded);
  }
}

// User-interface threads.

std::atomic<DWORD> g_handlerThread{0};
// Atomic, like g_handlerThread, because the user-interface thread writes them and the test's
// thread reads them.
std::atomic<int> g_handlerValue{0};
HANDLE g_started = nullptr;

class CUiThread : public CWinThread {
  DECLARE_DYNCREATE(CUiThread)
 public:
  // Signals that the thread is up, then returns TRUE so that it enters its message loop. The test
  // posts only after this signal, as a thread message needs a thread with a queue to receive it.
  BOOL InitInstance() override {
    ::SetEvent(g_started);
    return TRUE;
  }
  // Records which thread ran it, then ends the loop with wParam as the quit code.
  afx_msg void OnWork(WPARAM wParam, LPARAM lParam) {
    g_handlerThread = ::GetCurrentThreadId();
    g_handlerValue = static_cast<int>(wParam + lParam);
    ::PostQuitMessage(static_cast<int>(wParam));
  }
  // The base returns the quit code; adding 100 shows that the thread's exit code comes from
  // ExitInstance. The posted 4 ends as 104.
  int ExitInstance() override { return CWinThread::ExitInstance() + 100; }

 protected:
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CUiThread, CWinThread)
BEGIN_MESSAGE_MAP(CUiThread, CWinThread)
ON_THREAD_MESSAGE(WM_APP + 5, &CUiThread::OnWork)
END_MESSAGE_MAP()

TEST(Threads, UserInterfaceThreadsRunTheirThreadMessageMap) {
  // Manual reset and not signaled at first, so the signal stays set even if it comes before the
  // wait.
  g_started = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Created suspended so that m_bAutoDelete can be cleared before the thread runs. A running
  // thread might end and delete its object before the test got to it.
  CWinThread* pThread = AfxBeginThread(RUNTIME_CLASS(CUiThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(pThread, nullptr);
  pThread->m_bAutoDelete = FALSE;  // so that its handle can be waited on
  pThread->ResumeThread();
  ASSERT_EQ(::WaitForSingleObject(g_started, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(pThread->PostThreadMessage(WM_APP + 5, 4, 3));
  ASSERT_EQ(::WaitForSingleObject(pThread->m_hThread, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(g_handlerThread.load(), pThread->m_nThreadID);
  EXPECT_NE(g_handlerThread.load(), ::GetCurrentThreadId());
  EXPECT_EQ(g_handlerValue.load(), 7);
  DWORD code = 0;
  ::GetExitCodeThread(pThread->m_hThread, &code);
  EXPECT_EQ(code, 104u);
  // Comes after the wait and the last use of m_hThread and m_nThreadID; with m_bAutoDelete off,
  // the test owns the object.
  delete pThread;
  ::CloseHandle(g_started);
}

UINT AFX_CDECL Worker(LPVOID pParam) {
  auto* value = static_cast<std::atomic<int>*>(pParam);
  *value = 42;
  // The result tells the paths apart: 1 means the worker had no thread object, 5 that it reached
  // AfxEndThread. FALSE there leaves the thread object for the test to delete.
  if (AfxGetThread() == nullptr) return 1;
  AfxEndThread(5, FALSE);  // unwinds from here
}

TEST(Threads, WorkerThreadsRunTheirFunctionAndEndWithItsCode) {
  std::atomic<int> value{0};
  // The worker writes to value on this test's stack, so the test has to wait for the thread before
  // it returns.
  CWinThread* pThread = AfxBeginThread(&Worker, &value, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(pThread, nullptr);
  pThread->m_bAutoDelete = FALSE;
  pThread->ResumeThread();
  ASSERT_EQ(::WaitForSingleObject(pThread->m_hThread, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(value.load(), 42);
  DWORD code = 0;
  ::GetExitCodeThread(pThread->m_hThread, &code);
  EXPECT_EQ(code, 5u);
  delete pThread;
}

// An application on the extended base whose profile comes from elsewhere:
// the framework's callers reach its operations through the application.
class CExApp : public CWinAppEx {
 public:
  // The TRUE is what the test reads back from m_bResourceSmartUpdate.
  CExApp() : CWinAppEx(TRUE) {}
  // Answers 77 for Settings/Volume alone and gives the caller's default for the rest, without
  // touching the registry.
  UINT GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault) override {
    return CString(lpszSection) == L"Settings" && CString(lpszEntry) == L"Volume" ? 77u : static_cast<UINT>(nDefault);
  }
};

TEST(App, TheExtendedApplicationIsTheApplication) {
  CExApp app;
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_TRUE(app.IsKindOf(RUNTIME_CLASS(CWinApp)));
  EXPECT_TRUE(app.IsKindOf(RUNTIME_CLASS(CWinAppEx)));
  EXPECT_TRUE(app.m_bResourceSmartUpdate);
  // The call goes through the base pointer from AfxGetApp, so 77 instead of the default 5 proves
  // that the override is reached.
  EXPECT_EQ(AfxGetApp()->GetProfileInt(L"Settings", L"Volume", 5), 77u);
  EXPECT_EQ(AfxGetApp()->GetProfileInt(L"Settings", L"Other", 5), 5u);
}

}  // namespace
