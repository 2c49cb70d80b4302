/*
 * Hands a starting process's command line to one that is already running, and decides whether the
 * new process goes on. The sending side takes a named mutex, looks for the other's main window by
 * class, encodes the arguments into bytes and sends them with WM_COPYDATA; the receiving window
 * decodes them and feeds them to the settings' parser. The arguments must be read and parsed
 * before the single-instance rule runs, since it uses both the list and the flags.
 */
#include "app/SingleInstance.h"

#include <cstring>

#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/processenv.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"

namespace {


// Low byte first, so 0x20AC goes out as AC 20, the order in which DecodeHandOver puts it together
// again.
void PutUnit(std::vector<BYTE>& out, unsigned unit) {
  out.push_back(static_cast<BYTE>(unit & 0xFF));
  out.push_back(static_cast<BYTE>(unit >> 8));
}

CString Stripped(CString arg) {
  arg.TrimRight(L" \"");
  arg.TrimLeft(L" \"");
  return arg;
}

}  // namespace

std::vector<BYTE> EncodeHandOver(const std::vector<CString>& args) {
  std::vector<BYTE> out(4);
  const UINT32 count = static_cast<UINT32>(args.size());
  std::memcpy(out.data(), &count, 4);
  for (const CString& arg : args) {
    for (int i = 0; i < arg.GetLength(); ++i) {
      const unsigned c = static_cast<unsigned>(arg[i]);
      // wchar_t is wide enough here for a whole code point, so one above 0xFFFF becomes a
      // surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
      if (c >= 0x10000) {
        PutUnit(out, 0xD800 + ((c - 0x10000) >> 10));
        PutUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        PutUnit(out, c);
      }
    }
    PutUnit(out, 0);
  }
  return out;
}

// Builds the list aside and moves it out at the very end, so a payload refused halfway leaves
// `args` empty. Four zero bytes are a valid, empty list.
bool DecodeHandOver(const void* data, size_t size, std::vector<CString>* args) {
  args->clear();
  if (!data || size < 4 || (size - 4) % 2) return false;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  UINT32 count = 0;
  std::memcpy(&count, bytes, 4);
  // Every argument takes at least its zero unit.
  if (count > (size - 4) / 2) return false;
  std::vector<CString> out;
  size_t at = 4;
  for (UINT32 n = 0; n < count; ++n) {
    std::wstring arg;
    for (;;) {
      if (at + 2 > size) return false;
      const unsigned unit = bytes[at] | (bytes[at + 1] << 8);
      at += 2;
      if (unit == 0) break;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (at + 2 > size) return false;
        const unsigned low = bytes[at] | (bytes[at + 1] << 8);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        at += 2;
        // The reverse of the split: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        arg += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return false;
      } else {
        arg += static_cast<wchar_t>(unit);
      }
    }
    out.emplace_back(arg.c_str(), static_cast<int>(arg.size()));
  }
  if (at != size) return false;
  *args = std::move(out);
  return true;
}

bool RegisterMainWindowClass() {
  WNDCLASSW wc{};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = MainWindowClass();
  return AfxRegisterClass(&wc) != FALSE;
}

bool CHandOverWindow::Create() {
  if (!RegisterMainWindowClass()) return false;
  // Without WS_VISIBLE the window stays hidden, but having no parent it is top-level, so
  // FindWindowW in another process can find it by class.
  m_hwnd = CreateWindowExW(0, MainWindowClass(), CurrentEdition().programName, WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                           nullptr, nullptr, AfxGetInstanceHandle(), nullptr);
  if (!m_hwnd) return false;
  // The class's procedure is the default one; this window answers for itself.
  SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The object pointer is stored first, so the first message that reaches WindowProc already finds
  // it.
  SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
  return true;
}

void CHandOverWindow::Destroy() {
  if (m_hwnd) DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
}

LRESULT CALLBACK CHandOverWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CHandOverWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      // The sender's bytes are valid only while this message is handled, so the arguments are
      // copied out into strings.
      std::vector<CString> args;
      // A payload is read within its own size and taken whole or not at all.
      if (!cds || cds->dwData != kHandOverTag || !DecodeHandOver(cds->lpData, cds->cbData, &args)) return FALSE;
      if (CAppSettings* settings = AfxGetAppSettings()) settings->ParseCommandLine(args);
      if (self) self->received.push_back(args);
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (self) self->m_hwnd = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The application object's side.

void CVendrakeApp::ReadCommandLineArgs() {
  m_cmdLine.clear();
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return;
  for (int i = 1; i < count; ++i) m_cmdLine.push_back(Stripped(argv[i]));
  LocalFree(argv);
  // Start-up moves the current folder to the program's before the command
  // line reaches the window.
  AbsoluteCommandLineFiles(m_cmdLine);
}

HWND CVendrakeApp::FindRunningInstanceWindow() {
  HWND window = FindWindowW(MainWindowClass(), nullptr);
  if (!window) return nullptr;
  DWORD pid = 0;
  // Lets the running process bring itself to the front, which the system otherwise denies to
  // background processes.
  if (GetWindowThreadProcessId(window, &pid) && pid) AllowSetForegroundWindow(pid);
  const ULONGLONG flags = m_pSettings ? m_pSettings->commandLineFlags : 0;
  const bool onlyAdd = (flags & CLF_ADD) && !(flags & CLF_PLAY);
  // A hung window is left alone because ShowWindow would wait for its thread. With CLF_ADD a
  // minimised window is restored only if CLF_PLAY is given too.
  if (!IsHungAppWindow(window) && !(flags & CLF_MINIMIZED) && IsIconic(window) && !onlyAdd)
    ShowWindow(window, SW_RESTORE);
  return window;
}

bool CVendrakeApp::SendCommandLine(HWND window) {
  if (m_cmdLine.empty()) return false;
  std::vector<BYTE> payload = EncodeHandOver(m_cmdLine);
  COPYDATASTRUCT cds{kHandOverTag, static_cast<DWORD>(payload.size()), payload.data()};
  DWORD_PTR result = 0;
  // Gives up at once on a hung window, while one that still responds may take longer than 5
  // seconds. `payload` must live until this call returns.
  return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                             SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 5000, &result) != 0;
}

// Returns 0 when the running instance took the command line, 1 when this process should go on by
// itself and 2 when it should give up; the caller ends start-up on 0 and 2.
int CVendrakeApp::RedirectToRunningInstance() {
  HWND window = FindRunningInstanceWindow();

  if (!window) return 1;
  if (SendCommandLine(window)) return 0;
  if (!IsHungAppWindow(window)) return 1;

  // Only the mutex's existence counts: whoever creates it first deals with the hung instance, so
  // it stays open until that is over.
  HANDLE recovery = CreateMutexW(nullptr, FALSE, CurrentEdition().recoveryMutex);
  const bool another = GetLastError() == ERROR_ALREADY_EXISTS;
  int result = 1;
  // Nothing sets this event, so waiting on it is a plain pause.
  HANDLE tick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const ULONGLONG start = GetTickCount64();
  if (another) {
    // Another starting process asks the user; this one retries quietly.
    result = 2;
    while (GetTickCount64() - start < 60000) {
      WaitForSingleObject(tick, 1000);
      window = FindRunningInstanceWindow();
      if (!window) break;
      if (SendCommandLine(window)) {
        result = 0;
        break;
      }
    }
  } else {
    // The instance has 30 seconds to come back.
    const auto check = [this]() -> int {
      // The answers are 0 for try again, 1 for delivered and 3 for an instance that is gone.
      HWND instance = FindRunningInstanceWindow();
      if (!instance) return 3;
      return SendCommandLine(instance) ? 1 : 0;
    };
    int outcome = 7;
    if (m_waitForRunningInstance) {
      outcome = m_waitForRunningInstance(check, 30000);
    } else {
      while (GetTickCount64() - start < 30000) {
        if (const int answer = check()) {
          outcome = answer;
          break;
        }
        WaitForSingleObject(tick, 1000);
      }
    }
    if (outcome == 1) {
      result = 0;
    } else if (outcome == 2 || outcome == 3) {
      result = 1;
    } else if (AfxMessageBox(CStringW(L"The first ") + CurrentEdition().programName +
                                 L" instance is not responding.\n\nClick Yes to close it and continue in this window. "
                                 L"Any settings and history it has not yet saved will be lost.\n\nClick No to open a "
                                 L"new window and leave it running.",
                             MB_YESNO | MB_ICONWARNING) != IDYES) {
      result = 1;
    } else {
      // The user may have taken a while to answer, so the instance gets one more try before it is
      // ended.
      window = FindRunningInstanceWindow();
      if (window && SendCommandLine(window)) {
        result = 0;
      } else {
        DWORD pid = 0;
        if (window && GetWindowThreadProcessId(window, &pid) && pid) {
          if (HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid)) {
            TerminateProcess(process, 0xDEAD4149);
            // TerminateProcess can return before the process is gone; this wait needs the
            // SYNCHRONIZE right asked for above.
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
          }
        }
        result = 1;
      }
    }
  }
  CloseHandle(tick);
  if (recovery) CloseHandle(recovery);
  return result;
}

bool CVendrakeApp::ApplySingleInstanceRule(bool* endStartup) {
  *endStartup = false;
  m_hInstanceMutex = CreateMutexW(nullptr, TRUE, MainWindowClass());
  // Read at once, before another call changes it. CreateMutexW also succeeds for an existing
  // mutex, but then does not give ownership.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;

  const ULONGLONG flags = m_pSettings ? m_pSettings->commandLineFlags : 0;
  const bool add = flags & CLF_ADD;
  if (!existed && add) {
    // An /add never opens a window of its own: with no instance to take the
    // files there is nothing to add them to.
    *endStartup = true;
    return false;
  }
  if (!existed || (flags & CLF_EMBEDDING)) return true;
  if (!add && (GetProfileInt(L"Settings", L"AllowMultipleInstances", 0) || (flags & CLF_NEW) || m_cmdLine.empty()))
    return true;
  // The first instance holds the mutex until its start-up is done, so this wait gives its window
  // time to appear. An abandoned mutex is owned after the wait as well and has to be released too.
  const DWORD waited = WaitForSingleObject(m_hInstanceMutex, 5000);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(m_hInstanceMutex);
  const int redirect = RedirectToRunningInstance();
  if (redirect != 1) {
    CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = nullptr;
    *endStartup = true;
    return false;
  }
  // Takes the mutex if it is free, without waiting, so that later starters wait for this process
  // until InitInstance releases it.
  WaitForSingleObject(m_hInstanceMutex, 0);
  if (add) {
    *endStartup = true;
    return false;
  }
  return true;
}
