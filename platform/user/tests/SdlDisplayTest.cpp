// Windows on a real X display through SDL2: each test starts its own Xvfb
// server, shows windows on it, drives it with xdotool and reads the screen
// back with ffmpeg's X11 grabber.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/process/globalmem.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"
#include "platform/user/Display.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/session.h"
#include "platform/user/shellapi.h"
#include "platform/user/tests/Recorder.h"
#include "platform/user/tests/XProperties.h"
#include "platform/user/winuser_controls.h"

using qmv::platform::user::CaptureWindow;
using qmv::platform::user::CurrentDisplay;
using qmv::platform::user::DisplayedFrames;
using qmv::platform::user::DisplayKind;
using qmv::testing::PumpMessages;
using qmv::testing::Recorder;

namespace {

// An X server of the test's own, on a display number it picks itself.
class Xvfb {
 public:
  // False (with the reason) when no server could be started.
  bool Start(int dpi, std::string* why, const char* size = "1280x800x24") {
    int fds[2];
    if (pipe(fds) != 0) return Fail(why, "no pipe");
    // Made before the fork: the child allocates nothing (see RunServing).
    const std::string fd = std::to_string(fds[1]);
    const std::string dpiText = std::to_string(dpi);
    m_pid = fork();
    if (m_pid == 0) {
      // The server goes with the test, even one killed for taking too long.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      // No reset when the last client goes: what a test set up before the
      // display connects (monitors) stays.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size, "-dpi", dpiText.c_str(),
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) return Fail(why, "fork failed");
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return Fail(why, "Xvfb did not start (is the xvfb package installed?)");
    display = ":" + number;
    return true;
  }

  ~Xvfb() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }

  std::string display;

 private:
  static bool Fail(std::string* why, const char* reason) {
    *why = reason;
    return false;
  }
  pid_t m_pid = -1;
};

// Runs a tool to its end while this thread keeps serving its windows. The
// display's thread allocates all the time: a child forked now could find
// the allocator's lock held by a thread it does not have and wait for ever,
// so the tool is spawned, with nothing run between the fork and its start.
int RunServing(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    PumpMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Serves the thread's windows until `done` or 20 s.
template <class Done>
bool ServeUntil(Done done) {
  for (int i = 0; i < 2000; ++i) {
    PumpMessages();
    if (done()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return false;
}

// Serves until the display has shown the window's pixels and nothing changed
// for a while.
void ServeUntilSettled(HWND hwnd) {
  unsigned long long frames = DisplayedFrames(hwnd);
  int still = 0;
  ServeUntil([&] {
    unsigned long long now = DisplayedFrames(hwnd);
    still = now == frames && now > 0 ? still + 1 : 0;
    frames = now;
    return still >= 20;
  });
}

class OnDisplay : public ::testing::Test {
 protected:
  // Each needs a display and a monitor list of its own, which a process
  // opens once.
  void SetUp() override {
    QMV_TEST_IN_OWN_PROCESS();
    std::string why;
    if (!m_x.Start(Dpi(), &why, ScreenSize())) GTEST_SKIP() << "No X server for the display test: " << why;
    BeforeTheDisplay();
    setenv("DISPLAY", m_x.display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("QMV_DISPLAY", "sdl", 1);
    // The display opens with the window manager's first look at the monitors.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    ASSERT_EQ(CurrentDisplay(), DisplayKind::kSdl);
  }
  // The display goes before its server does.
  void TearDown() override { qmv::platform::user::StopDisplay(); }
  virtual int Dpi() { return 96; }
  virtual const char* ScreenSize() { return "1280x800x24"; }
  // What the desktop sets up before the display first looks at it.
  virtual void BeforeTheDisplay() {}

  Xvfb m_x;
};

// The display on a server whose output also has 1024 x 768 and 800 x 600
// at 60 Hz, given before the display lists its monitors.
class OnDisplayWithModes : public OnDisplay {
 protected:
  void SetUp() override {
    QMV_TEST_IN_OWN_PROCESS();
    std::string why;
    if (!m_x.Start(Dpi(), &why)) GTEST_SKIP() << "No X server for the display test: " << why;
    ASSERT_TRUE(qmv::testing::XAddOutputMode(m_x.display, 1024, 768, 1344, 806, 60ul * 1344 * 806));
    ASSERT_TRUE(qmv::testing::XAddOutputMode(m_x.display, 800, 600, 1056, 628, 60ul * 1056 * 628));
    setenv("DISPLAY", m_x.display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("QMV_DISPLAY", "sdl", 1);
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    ASSERT_EQ(CurrentDisplay(), DisplayKind::kSdl);
  }
};

// Stands in for a window manager's part in a window's state: the requests to
// change _NET_WM_STATE that clients send to the screen's root are read,
// applied to the window's property as a window manager would, and kept.
class XStateKeeper {
 public:
  explicit XStateKeeper(const std::string& display);
  ~XStateKeeper();
  // Reads the requests that came since (call while serving the windows).
  void Serve();
  // How many requests asked to add (action 1) or remove (0) both
  // maximised states of the window titled `title`.
  int MaximiseRequests(const std::string& title, long action) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

// Splits the screen into monitors, as `xrandr --setmonitor` does.
bool DefineMonitors(const std::string& display, const std::vector<RECT>& monitors);

// A window whose client area shows blocks of colour and a line of text.
LRESULT CALLBACK PaintedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH blue = CreateSolidBrush(RGB(30, 60, 200));
    FillRect(dc, &client, blue);
    DeleteObject(blue);
    RECT block{20, 20, 120, 90};
    HBRUSH orange = CreateSolidBrush(RGB(250, 140, 20));
    FillRect(dc, &block, orange);
    DeleteObject(orange);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutW(dc, 20, 110, L"On the display", 14);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return qmv::testing::Recorder::Current().Handle(hwnd, msg, wParam, lParam);
}

HWND CreatePainted(const wchar_t* title, int x, int y, int cx, int cy) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PaintedProc;
    wc.lpszClassName = L"QmvPainted";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassExW(&wc);
    registered = true;
  }
  HWND hwnd = CreateWindowExW(0, L"QmvPainted", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, cx, cy, nullptr, nullptr,
                              nullptr, nullptr);
  UpdateWindow(hwnd);
  return hwnd;
}

// The screen's pixels in a rectangle, as BGRA rows, through ffmpeg's X11
// grabber (the pointer left out unless asked for).
std::vector<std::uint32_t> Screenshot(const std::string& display, const RECT& r, bool pointer = false) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qmv-screen.raw";
  int rc = RunServing({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", pointer ? "1" : "0",
                       "-video_size", std::to_string(w) + "x" + std::to_string(h), "-i",
                       display + "+" + std::to_string(r.left) + "," + std::to_string(r.top), "-frames:v", "1", "-f",
                       "rawvideo", "-pix_fmt", "bgra", out});
  std::vector<std::uint32_t> pixels;
  if (rc != 0) return pixels;
  std::ifstream file(out, std::ios::binary);
  pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
  if (!file) pixels.clear();
  return pixels;
}

// How many pixels of the screen differ from the window's own (alpha aside).
size_t Differences(const std::vector<std::uint32_t>& screen, const qmv::platform::gdi::Surface& window) {
  size_t differ = 0;
  for (int y = 0; y < window.Height(); ++y) {
    for (int x = 0; x < window.Width(); ++x) {
      std::uint32_t a = screen[static_cast<size_t>(y) * static_cast<size_t>(window.Width()) + static_cast<size_t>(x)];
      if ((a ^ window.Pixel(x, y)) & 0xFFFFFF) ++differ;
    }
  }
  return differ;
}

// Compares the screen with the window until they agree (the display may
// still be a frame behind), and gives the last difference.
size_t CompareWithScreen(const std::string& display, HWND hwnd, const char* lookPath) {
  size_t differ = ~size_t{0};
  for (int attempt = 0; attempt < 5 && differ != 0; ++attempt) {
    ServeUntilSettled(hwnd);
    RECT r;
    GetWindowRect(hwnd, &r);
    auto screen = Screenshot(display, r);
    auto window = CaptureWindow(hwnd);
    if (screen.empty() || !window) continue;
    differ = Differences(screen, *window);
    if (lookPath) {
      auto shot = qmv::platform::gdi::Surface::Create(window->Width(), window->Height());
      std::memcpy(shot->Bits(), screen.data(), screen.size() * 4);
      qmv::platform::gdi::SaveSurfacePng(*shot, lookPath);
    }
  }
  return differ;
}

TEST_F(OnDisplay, AWindowIsShownAndAClickOnTheScreenReachesIt) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND hwnd = CreatePainted(L"Shown through SDL", 100, 80, 320, 240);
  ASSERT_TRUE(hwnd);
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(hwnd) > 0; })) << "the window never reached the display";

  // A click through the X server arrives as the button message, at the
  // client point under the pointer.
  ASSERT_EQ(RunServing({"xdotool", "mousemove", "260", "200", "click", "1"}), 0) << "xdotool failed";
  ASSERT_TRUE(ServeUntil([&] { return rec.Has(hwnd, WM_LBUTTONUP); }));
  MSG down{};
  for (const auto& seen : rec.All()) {
    if (seen.hwnd == hwnd && seen.msg == WM_LBUTTONDOWN) down.lParam = seen.lParam, down.message = seen.msg;
  }
  ASSERT_EQ(down.message, static_cast<UINT>(WM_LBUTTONDOWN));
  POINT client{260, 200};
  ScreenToClient(hwnd, &client);
  EXPECT_EQ(static_cast<short>(LOWORD(down.lParam)), client.x);
  EXPECT_EQ(static_cast<short>(HIWORD(down.lParam)), client.y);

  // What the X server shows is the window's own surface, pixel for pixel.
  EXPECT_EQ(CompareWithScreen(m_x.display, hwnd, std::getenv("QMV_LOOK_SDL")), 0u);
  DestroyWindow(hwnd);
}

TEST_F(OnDisplay, KeysMovesAndTheScreenSaverGoTheDisplaysWay) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND hwnd = CreatePainted(L"Keys", 50, 50, 300, 200);
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(hwnd) > 0; }));
  // Focus comes with a click; keys typed on the X server then reach the window.
  // Media keys no hot key has grabbed reach the window in front as keys.
  ASSERT_EQ(RunServing({"xdotool", "mousemove", "150", "150", "click", "1", "key", "shift+a", "Left", "XF86AudioPlay",
                        "XF86AudioRaiseVolume", "XF86Back"}),
            0);
  ASSERT_TRUE(ServeUntil([&] { return rec.Has(hwnd, WM_CHAR) && rec.Count(hwnd, WM_KEYUP) >= 6; }));
  std::vector<WPARAM> downs, chars;
  for (const auto& seen : rec.All()) {
    if (seen.hwnd != hwnd) continue;
    if (seen.msg == WM_KEYDOWN) downs.push_back(seen.wParam);
    if (seen.msg == WM_CHAR) chars.push_back(seen.wParam);
  }
  EXPECT_EQ(downs, (std::vector<WPARAM>{VK_SHIFT, 'A', VK_LEFT, VK_MEDIA_PLAY_PAUSE, VK_VOLUME_UP, VK_BROWSER_BACK}));
  EXPECT_EQ(chars, std::vector<WPARAM>{L'A'});

  // The window moves on the screen when it moves here, and is sized here
  // when the display sizes it.
  SetWindowPos(hwnd, nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(CompareWithScreen(m_x.display, hwnd, nullptr), 0u);
  rec.Clear();
  ASSERT_EQ(RunServing({"xdotool", "search", "--name", "^Keys$", "windowsize", "%1", "420", "260"}), 0);
  EXPECT_TRUE(ServeUntil([&] { return rec.Has(hwnd, WM_SIZE); }));
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 420);
  EXPECT_EQ(r.bottom - r.top, 260);
  EXPECT_EQ(r.left, 400);
  EXPECT_EQ(CompareWithScreen(m_x.display, hwnd, nullptr), 0u);

  EXPECT_FALSE(qmv::platform::user::IsScreenSaverInhibited());
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
  EXPECT_TRUE(ServeUntil([] { return qmv::platform::user::IsScreenSaverInhibited(); }));
  SetThreadExecutionState(ES_CONTINUOUS);
  EXPECT_TRUE(ServeUntil([] { return !qmv::platform::user::IsScreenSaverInhibited(); }));
  DestroyWindow(hwnd);
}

// What the desktop's drag and drop hands SDL (the drop's start, one event per
// file, its end) reaches the window under the pointer as dropped files, at
// the pointer's place when each drop ends.
TEST_F(OnDisplay, FilesDroppedOnTheDisplayReachTheWindowUnderThePointer) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND hwnd = rec.Create(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, WS_EX_ACCEPTFILES);
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(hwnd) > 0; }));
  std::vector<std::wstring> files;
  POINT at{-1, -1};
  rec.OnMessage([&](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT* r) {
    if (msg != WM_DROPFILES) return false;
    auto drop = reinterpret_cast<HDROP>(wParam);
    files.clear();
    for (UINT i = 0, n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
      std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
      DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
      files.push_back(name);
    }
    DragQueryPoint(drop, &at);
    DragFinish(drop);
    *r = 0;
    return true;
  });
  const auto dropAt = [&](int x, int y, const std::vector<const char*>& paths) {
    rec.Clear();
    at = POINT{-1, -1};
    ASSERT_EQ(RunServing({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
    SDL_Event e{};
    e.type = SDL_DROPBEGIN;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    for (const char* path : paths) {
      e = SDL_Event{};
      e.type = SDL_DROPFILE;
      e.drop.file = SDL_strdup(path);  // the display thread frees it, as SDL's own
      ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    e = SDL_Event{};
    e.type = SDL_DROPCOMPLETE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_TRUE(ServeUntil([&] { return rec.Has(hwnd, WM_DROPFILES); })) << "no drop at " << x << "," << y;
  };
  dropAt(250, 180, {"/music/\xC3\xA9t\xC3\xA9.flac", "/music/b side.mka"});
  EXPECT_EQ(files, (std::vector<std::wstring>{L"/music/\u00e9t\u00e9.flac", L"/music/b side.mka"}));
  EXPECT_EQ(at.x, 150);
  EXPECT_EQ(at.y, 80);
  // A later drop lands where the pointer has gone since, not where the first
  // one did.
  dropAt(120, 110, {"/music/next.opus"});
  EXPECT_EQ(files, std::vector<std::wstring>{L"/music/next.opus"});
  EXPECT_EQ(at.x, 20);
  EXPECT_EQ(at.y, 10);
  DestroyWindow(hwnd);
}

// A cursor of one colour, 16 pixels square, its hot spot at its top left.
HCURSOR SolidCursor(std::uint32_t argb) {
  std::vector<std::uint8_t> zeros(16 * 16 / 8, 0);  // the mask lets every pixel through
  std::vector<std::uint32_t> colour(16 * 16, argb);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, zeros.data());
  HBITMAP image = CreateBitmap(16, 16, 1, 32, colour.data());
  ICONINFO info{FALSE, 0, 0, mask, image};
  HCURSOR cursor = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(image);
  return cursor;
}

TEST_F(OnDisplay, ThePointerShowsTheWindowsCursorUntilShowCursorHidesIt) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HCURSOR red = SolidCursor(0xFFFF0000);
  ASSERT_TRUE(red);
  HWND hwnd = CreatePainted(L"Cursor", 100, 80, 320, 240);
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(hwnd) > 0; }));
  rec.OnMessage([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_SETCURSOR) return false;
    SetCursor(red);
    *r = TRUE;
    return true;
  });
  ASSERT_EQ(RunServing({"xdotool", "mousemove", "350", "250"}), 0);  // over plain blue
  // The pixel a little below and right of the hot spot, pointer drawn.
  const RECT around{350, 250, 366, 266};
  const auto pointerPixel = [&] {
    auto shot = Screenshot(m_x.display, around, true);
    return shot.empty() ? 0u : shot[5 * 16 + 5] & 0xFFFFFF;
  };
  // Each look takes a screenshot, so a few dozen are plenty.
  const auto pointerBecomes = [&](std::uint32_t wanted) {
    std::uint32_t seen = 0;
    for (int look = 0; look < 40 && seen != wanted; ++look) {
      ServeUntil([n = 0]() mutable { return ++n > 5; });
      seen = pointerPixel();
    }
    return seen;
  };
  EXPECT_EQ(pointerBecomes(0xFF0000), 0xFF0000u);
  ShowCursor(FALSE);
  EXPECT_EQ(pointerBecomes(0x1E3CC8), 0x1E3CC8u);  // the window below
  ShowCursor(TRUE);
  EXPECT_EQ(pointerBecomes(0xFF0000), 0xFF0000u);
  DestroyWindow(hwnd);
  DestroyCursor(red);
}

// Hot keys are grabbed on the X server, so they reach the process while no
// window of it is in front; here none is even shown.
// A program with windows on the display ends on SIGTERM and SIGINT as any
// other does: the display leaves the signals' handling as the process had it.
TEST_F(OnDisplay, TerminationSignalsKeepTheProcesssHandling) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND hwnd = CreatePainted(L"Signalled", 40, 40, 120, 80);
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(hwnd) > 0; }));
  for (int signal : {SIGTERM, SIGINT}) {
    struct sigaction action {};
    ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
  }
  DestroyWindow(hwnd);
}

TEST_F(OnDisplay, HotKeysWorkWhileNoWindowOfTheProcessIsInFront) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND hwnd = rec.Create(WS_POPUP, 0, 0, 10, 10);
  ASSERT_TRUE(RegisterHotKey(hwnd, 7, MOD_CONTROL | MOD_ALT, 'P'));
  ASSERT_TRUE(RegisterHotKey(hwnd, 8, 0, VK_MEDIA_PLAY_PAUSE));
  ASSERT_EQ(GetForegroundWindow(), nullptr);
  struct Case {
    const char* keys;
    WPARAM id;
    LPARAM lParam;
  } cases[] = {
      {"ctrl+alt+p", 7, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'P')},
      {"XF86AudioPlay", 8, MAKELPARAM(0, VK_MEDIA_PLAY_PAUSE)},
  };
  for (const Case& c : cases) {
    rec.Clear();
    // The display grabs the keys on its next round: typed before that, they
    // go nowhere, so they are typed again until one arrives.
    bool seen = false;
    for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
      ASSERT_EQ(RunServing({"xdotool", "key", c.keys}), 0) << c.keys;
      seen = ServeUntil([&, n = 0]() mutable { return rec.Has(hwnd, WM_HOTKEY) || ++n > 100; }) &&
             rec.Has(hwnd, WM_HOTKEY);
    }
    ASSERT_TRUE(seen) << c.keys;
    for (const auto& m : rec.All()) {
      if (m.msg != WM_HOTKEY) continue;
      EXPECT_EQ(m.wParam, c.id) << c.keys;
      EXPECT_EQ(m.lParam, c.lParam) << c.keys;
    }
    EXPECT_FALSE(rec.Has(hwnd, WM_KEYDOWN)) << c.keys;
  }
  DestroyWindow(hwnd);
}

// Runs a tool and gives what it printed.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// Asks an X window to close, as a desktop's close button does; false when the
// window is gone (defined at the end, away from Xlib's macros).
bool AskToClose(const std::string& display, unsigned long window);

// Sends a client message to an X window from the test's own connection and
// waits for the server's answer: an error about the window goes to this
// process's X error handler (defined at the end, away from Xlib's macros).
void SendFromThisProcess(const std::string& display, unsigned long window);
// Destroys an X window from outside the display, as another program may.
void DestroyFromOutside(const std::string& display, unsigned long window);

// The viewable X windows of that exact name.
std::vector<unsigned long> XWindowsNamed(const std::string& name) {
  std::vector<unsigned long> ids;
  std::istringstream lines(Output("xdotool search --onlyvisible --name '^" + name + "$'"));
  for (unsigned long id; lines >> id;) ids.push_back(id);
  return ids;
}

// The SDL id of the display's window of that title (0: none), read while
// the display creates and destroys none.
Uint32 SdlWindowTitled(const char* title) {
  for (Uint32 id = 1; id < 256; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window && std::strcmp(SDL_GetWindowTitle(window), title) == 0) return id;
  }
  return 0;
}

bool IsNamed(const std::string& idText, const std::string& name) {
  std::istringstream in(idText);
  unsigned long id = 0;
  if (!(in >> id)) return false;
  const std::vector<unsigned long> named = XWindowsNamed(name);
  return std::find(named.begin(), named.end(), id) != named.end();
}

// An always-on-top window is shown above others by the desktop's rules, and
// the icon a window is given is the desktop's icon for it.
// The frame drawn by the window is the window's own, as on Windows: a drag
// on its caption or a corner on the screen goes through the move and size
// loop, with its messages, so the window can keep its shape while sized; the
// X server shows it where the loop left it.
TEST_F(OnDisplay, DraggingTheFrameMovesAndSizesTheWindowThroughItsLoop) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND hwnd = rec.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
  ASSERT_TRUE(hwnd);
  SetWindowTextW(hwnd, L"Dragged Probe");
  rec.OnMessage([&](HWND h, UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
    if (h != hwnd || msg != WM_SIZING) return false;
    auto* r = reinterpret_cast<RECT*>(lParam);
    r->bottom = r->top + (r->right - r->left) * 3 / 4;
    *result = TRUE;
    return true;
  });
  ServeUntilSettled(hwnd);
  const auto drag = [&](POINT from, POINT to) {
    rec.Clear();
    const auto text = [](LONG v) { return std::to_string(v); };
    ASSERT_EQ(RunServing({"xdotool", "mousemove", text(from.x), text(from.y), "mousedown", "1", "mousemove",
                          text((from.x + to.x) / 2), text((from.y + to.y) / 2), "mousemove", text(to.x), text(to.y),
                          "mouseup", "1"}),
              0);
    ASSERT_TRUE(ServeUntil([&] { return rec.Has(hwnd, WM_EXITSIZEMOVE); }));
    ServeUntilSettled(hwnd);
  };
  const auto placed = [&](const RECT& want) {
    std::vector<int> place;
    ServeUntil([&] {
      place = qmv::testing::XWindowPlace(m_x.display, "Dragged Probe");
      return place == std::vector<int>{want.left, want.top, want.right - want.left, want.bottom - want.top};
    });
    return place;
  };

  const int caption = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  drag(POINT{220, 100 + caption}, POINT{280, 140 + caption});
  RECT r{};
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 160);
  EXPECT_EQ(r.top, 140);
  EXPECT_EQ(r.right - r.left, 400);
  const std::vector<UINT> moveOrder = rec.Messages(hwnd, {WM_ENTERSIZEMOVE, WM_MOVING, WM_SIZING, WM_EXITSIZEMOVE});
  ASSERT_GE(moveOrder.size(), 3u);
  EXPECT_EQ(moveOrder.front(), static_cast<UINT>(WM_ENTERSIZEMOVE));
  EXPECT_EQ(moveOrder[1], static_cast<UINT>(WM_MOVING));
  EXPECT_EQ(moveOrder.back(), static_cast<UINT>(WM_EXITSIZEMOVE));
  EXPECT_EQ((std::vector<int>{160, 140, 400, 300}), placed(r));

  // The corner dragged 80 across and 20 down: the window keeps 4:3.
  drag(POINT{r.right - 2, r.bottom - 2}, POINT{r.right + 78, r.bottom + 18});
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 160);
  EXPECT_EQ(r.top, 140);
  EXPECT_EQ(r.right - r.left, 480);
  EXPECT_EQ(r.bottom - r.top, 360);
  const std::vector<UINT> sizeOrder = rec.Messages(hwnd, {WM_ENTERSIZEMOVE, WM_SIZING, WM_EXITSIZEMOVE});
  ASSERT_GE(sizeOrder.size(), 3u);
  EXPECT_EQ(sizeOrder.front(), static_cast<UINT>(WM_ENTERSIZEMOVE));
  EXPECT_EQ(sizeOrder[1], static_cast<UINT>(WM_SIZING));
  EXPECT_EQ(sizeOrder.back(), static_cast<UINT>(WM_EXITSIZEMOVE));
  EXPECT_EQ((std::vector<int>{160, 140, 480, 360}), placed(r));
  DestroyWindow(hwnd);
}

// The desktop's maximise and restore are the window's own system commands:
// a window with a maximize box fills the monitor's work area and comes back,
// one without refuses, as its caption's button does.
TEST_F(OnDisplay, TheDesktopMaximisesAndRestoresWindowsThatAllowIt) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND sizable = CreatePainted(L"Sizable", 60, 60, 300, 200);
  HWND fixed = CreateWindowExW(0, L"QmvPainted", L"Fixed", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 420,
                               60, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ServeUntilSettled(sizable);
  ServeUntilSettled(fixed);
  const auto push = [](const char* title, Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.windowID = SdlWindowTitled(title);
    ASSERT_NE(e.window.windowID, 0u);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  push("Sizable", SDL_WINDOWEVENT_MAXIMIZED);
  ASSERT_TRUE(ServeUntil([&] { return IsZoomed(sizable) != FALSE; }));
  RECT r{};
  GetWindowRect(sizable, &r);
  EXPECT_LE(r.left, work.left);
  EXPECT_GE(r.right, work.right);
  push("Sizable", SDL_WINDOWEVENT_RESTORED);
  ASSERT_TRUE(ServeUntil([&] { return !IsZoomed(sizable); }));
  GetWindowRect(sizable, &r);
  EXPECT_EQ(r.left, 60);
  EXPECT_EQ(r.right - r.left, 300);
  // The fixed one hears the command and stays as it was; the marker's close,
  // pushed after it, shows when the display has read both.
  rec.Clear();
  push("Fixed", SDL_WINDOWEVENT_MAXIMIZED);
  push("Sizable", SDL_WINDOWEVENT_CLOSE);
  ASSERT_TRUE(ServeUntil([&] { return !IsWindow(sizable); }));
  PumpMessages();
  EXPECT_TRUE(rec.Has(fixed, WM_SYSCOMMAND));
  EXPECT_FALSE(IsZoomed(fixed));
  GetWindowRect(fixed, &r);
  EXPECT_EQ(r.right - r.left, 300);
  DestroyWindow(fixed);
}

TEST_F(OnDisplay, TopmostWindowsAndIconsReachTheDesktop) {
  QMV_TEST_IN_OWN_PROCESS();
  qmv::testing::Recorder rec;
  HWND plain = CreatePainted(L"Plain Probe", 40, 40, 200, 150);
  HWND top = CreateWindowExW(WS_EX_TOPMOST, L"QmvPainted", L"Topmost Probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 40,
                             200, 150, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  // A 16 x 16 icon of one colour, opaque.
  std::vector<std::uint32_t> red(16 * 16, 0x00C81E1E);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 16;
  bi.bmiHeader.biHeight = -16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(colour, nullptr);
  std::memcpy(bits, red.data(), red.size() * 4);
  std::vector<BYTE> maskBits(16 * 2, 0);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, maskBits.data());
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(SendMessageW(plain, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageW(plain, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  ServeUntilSettled(plain);
  ServeUntilSettled(top);

  const unsigned long above = qmv::testing::XAtomOf(m_x.display, "_NET_WM_STATE_ABOVE");
  ASSERT_NE(above, 0u);
  std::vector<unsigned long> state, pixels;
  ServeUntil([&] {
    state = qmv::testing::XWindowProperty(m_x.display, "Topmost Probe", "_NET_WM_STATE");
    pixels = qmv::testing::XWindowProperty(m_x.display, "Plain Probe", "_NET_WM_ICON");
    return std::find(state.begin(), state.end(), above) != state.end() && pixels.size() >= 2 + 16 * 16;
  });
  EXPECT_NE(std::find(state.begin(), state.end(), above), state.end());
  std::vector<unsigned long> plainState = qmv::testing::XWindowProperty(m_x.display, "Plain Probe", "_NET_WM_STATE");
  EXPECT_EQ(std::find(plainState.begin(), plainState.end(), above), plainState.end());
  ASSERT_GE(pixels.size(), 2u + 16 * 16);
  EXPECT_EQ(pixels[0], 16u);
  EXPECT_EQ(pixels[1], 16u);
  EXPECT_EQ(pixels[2 + 8 * 16 + 8] & 0xFFFFFFFFul, 0xFFC81E1Eul);
  DestroyWindow(top);
  DestroyWindow(plain);
  DestroyIcon(icon);
  DeleteObject(colour);
  DeleteObject(mask);
}

TEST_F(OnDisplay, TheDesktopFocusesAndClosesWindows) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND first = CreatePainted(L"First", 40, 40, 200, 150);
  HWND second = CreatePainted(L"Second", 300, 40, 200, 150);
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(first) > 0 && DisplayedFrames(second) > 0; }));
  // The last shown stays in front, as the display's focus follows it. The X
  // server's focus reaches it when it will: until it has, a focus given to
  // another window below could be overtaken by it. The display may replace a
  // window's X window while it sets it up, so ids are looked up when used.
  EXPECT_TRUE(ServeUntil([&] { return IsNamed(Output("xdotool getwindowfocus"), "Second"); }));
  ServeUntil([n = 0]() mutable { return ++n > 30; });
  ASSERT_EQ(GetForegroundWindow(), second);
  // A window shown without activation leaves the focus where it is, though
  // SDL gives a window it shows the X focus itself when there is no window
  // manager.
  HWND marker = CreateWindowExW(0, L"QmvPainted", L"Marker", WS_OVERLAPPEDWINDOW, 560, 40, 160, 120, nullptr, nullptr,
                                nullptr, nullptr);
  ShowWindow(marker, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(marker) > 0; }));
  ServeUntil([n = 0]() mutable { return ++n > 30; });
  EXPECT_EQ(GetForegroundWindow(), second);
  EXPECT_TRUE(IsNamed(Output("xdotool getwindowfocus"), "Second"));
  // A gain SDL hands on for a window the server no longer focuses (it does
  // so late, and a loaded machine makes it later) is old news, however late:
  // the window in front stays. The marker's close, pushed after it, shows
  // when the display has read both.
  rec.Clear();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  e.window.windowID = SdlWindowTitled("First");
  ASSERT_NE(e.window.windowID, 0u);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SdlWindowTitled("Marker");
  ASSERT_NE(e.window.windowID, 0u);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  ASSERT_TRUE(ServeUntil([&] { return !IsWindow(marker); }));
  EXPECT_EQ(GetForegroundWindow(), second);
  EXPECT_FALSE(rec.Has(first, WM_ACTIVATE));
  // Its X window gone too before xdotool walks the windows again.
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(marker) == 0; }));
  ServeUntil([n = 0]() mutable { return ++n > 10; });
  // Focus given by the X server makes the window the foreground one.
  rec.Clear();
  ASSERT_EQ(RunServing({"xdotool", "search", "--onlyvisible", "--name", "^First$", "windowfocus"}), 0);
  EXPECT_TRUE(ServeUntil([&] { return GetForegroundWindow() == first && rec.Has(first, WM_ACTIVATE); }));

  // The desktop's close request is the window's own close command.
  rec.Clear();
  ASSERT_TRUE(ServeUntil([&] {
    for (unsigned long id : XWindowsNamed("Second"))
      if (AskToClose(m_x.display, id)) return true;
    return false;
  }));
  EXPECT_TRUE(ServeUntil([&] { return !IsWindow(second); }));
  std::vector<UINT> closing = rec.Messages(second, {WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY});
  EXPECT_EQ(closing, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
  EXPECT_TRUE(IsWindow(first));
  DestroyWindow(first);
}

// X reports errors late: a request on one of the process's connections can
// name a window the display has destroyed meanwhile (SDL's wake-up did so for
// a drop-down list just closed), and that ends nothing. An error about a
// window the display never destroyed is still the fault it was: the process
// ends with Xlib's report, even when it comes to the display's own thread.
TEST_F(OnDisplay, XErrorsAboutWindowsTheDisplayDestroyedArePassedOver) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  auto showAndFind = [](const wchar_t* title, const std::string& name) {
    HWND hwnd = CreatePainted(title, 60, 60, 240, 160);
    EXPECT_TRUE(ServeUntil([&] { return DisplayedFrames(hwnd) > 0 && !XWindowsNamed(name).empty(); }));
    ServeUntilSettled(hwnd);
    const std::vector<unsigned long> ids = XWindowsNamed(name);
    return std::pair<HWND, unsigned long>{hwnd, ids.empty() ? 0 : ids.front()};
  };
  auto takenFromOutside = [&] {
    auto [hwnd, id] = showAndFind(L"Taken", "Taken");
    DestroyFromOutside(m_x.display, id);
    // The display's next request about it fails on its own thread.
    SetWindowPos(hwnd, nullptr, 200, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ServeUntil([n = 0]() mutable { return ++n > 300; });
    std::exit(0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child of its own, with its own display thread
  EXPECT_EXIT(takenFromOutside(), ::testing::ExitedWithCode(1), "BadWindow");

  auto [doomed, id] = showAndFind(L"Doomed", "Doomed");
  ASSERT_NE(id, 0u);
  DestroyWindow(doomed);
  ASSERT_TRUE(ServeUntil([] { return Output("xdotool search --name '^Doomed$'").empty(); }));
  SendFromThisProcess(m_x.display, id);
  // Still here, and the display still shows windows.
  HWND after = CreatePainted(L"After", 80, 80, 200, 120);
  EXPECT_TRUE(ServeUntil([&] { return DisplayedFrames(after) > 0; }));
  DestroyWindow(after);
}

// A drop-down list opened by a click and closed with Esc, on the display: the
// owner's caption stays active all the while (the list is a popup Windows
// never activates, so the desktop must not give it the focus either), and
// the very next click on the owner reaches its button. A context menu keeps
// the owner active too.
TEST_F(OnDisplay, DropDownListsAndMenusLeaveTheirOwnerActiveAndTheNextClickCounts) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND owner = CreatePainted(L"Owner", 100, 80, 400, 300);
  HWND combo = CreateWindowExW(0, L"ComboBox", nullptr, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 20, 20, 200, 200,
                               owner, reinterpret_cast<HMENU>(5), nullptr, nullptr);
  HWND button = CreateWindowExW(0, L"Button", L"Push", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 200, 120, 40, owner,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_TRUE(combo && button);
  for (const wchar_t* item : {L"One", L"Two", L"Three"})
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(owner) > 0; }));
  ASSERT_TRUE(ServeUntil([&] { return IsNamed(Output("xdotool getwindowfocus"), "Owner"); }));
  ServeUntil([n = 0]() mutable { return ++n > 30; });
  ASSERT_EQ(GetForegroundWindow(), owner);
  auto centre = [](HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return std::vector<std::string>{std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2)};
  };
  auto deactivations = [&] {
    size_t n = 0;
    for (const auto& seen : rec.All()) n += seen.hwnd == owner && seen.msg == WM_NCACTIVATE && !seen.wParam;
    return n;
  };
  rec.Clear();
  auto at = centre(combo);
  ASSERT_EQ(RunServing({"xdotool", "mousemove", at[0], at[1], "click", "1"}), 0);
  ASSERT_TRUE(ServeUntil([&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }));
  // Time for the desktop to hand the focus round if it were to.
  ServeUntil([n = 0]() mutable { return ++n > 50; });
  EXPECT_EQ(GetForegroundWindow(), owner);
  EXPECT_EQ(deactivations(), 0u);
  EXPECT_TRUE(IsNamed(Output("xdotool getwindowfocus"), "Owner"));

  ASSERT_EQ(RunServing({"xdotool", "key", "Escape"}), 0);
  ASSERT_TRUE(ServeUntil([&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) == 0; }));
  ServeUntil([n = 0]() mutable { return ++n > 30; });
  at = centre(button);
  ASSERT_EQ(RunServing({"xdotool", "mousemove", at[0], at[1], "click", "1"}), 0);
  EXPECT_TRUE(ServeUntil([&] {
    for (const auto& seen : rec.All())
      if (seen.hwnd == owner && seen.msg == WM_COMMAND && LOWORD(seen.wParam) == 7 && HIWORD(seen.wParam) == BN_CLICKED)
        return true;
    return false;
  })) << "the first click after the list closed was lost";
  EXPECT_EQ(GetForegroundWindow(), owner);
  EXPECT_EQ(deactivations(), 0u);

  // A context menu likewise: open on the display for a while, then ended.
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 11, L"First");
  AppendMenuW(menu, MF_STRING, 12, L"Second");
  static int s_ticks;
  static bool s_menuShown;
  s_ticks = 0;
  s_menuShown = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND shown = FindWindowW(L"#32768", nullptr);
    if (shown && DisplayedFrames(shown) > 0) s_menuShown = true;
    // Time for the desktop to hand the focus round if it were to, then the end.
    if ((s_menuShown && ++s_ticks > 50) || ++s_ticks > 1000) EndMenu();
  });
  RECT place;
  GetWindowRect(owner, &place);
  TrackPopupMenu(menu, TPM_RETURNCMD, place.left + 150, place.top + 100, 0, owner, nullptr);
  KillTimer(nullptr, timer);
  DestroyMenu(menu);
  EXPECT_TRUE(s_menuShown);
  EXPECT_EQ(deactivations(), 0u) << "the menu took the owner's activation";
  EXPECT_TRUE(IsNamed(Output("xdotool getwindowfocus"), "Owner"));
  EXPECT_EQ(GetForegroundWindow(), owner);
  DestroyWindow(owner);
}

std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return L"<not open>";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

TEST_F(OnDisplay, ClipboardTextIsSharedWithTheDesktop) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  HWND hwnd = CreatePainted(L"Clipboard", 50, 50, 200, 100);
  ASSERT_TRUE(AddClipboardFormatListener(hwnd));
  const wchar_t mine[] = L"Copied here: \u00e9t\u00e9";
  ASSERT_TRUE(OpenClipboard(hwnd));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof mine);
  std::memcpy(GlobalLock(block), mine, sizeof mine);
  GlobalUnlock(block);
  SetClipboardData(CF_UNICODETEXT, block);
  CloseClipboard();
  // Another program reads it from the desktop.
  std::string seen;
  ServeUntil([&] {
    seen = Output("xclip -o -selection clipboard 2>/dev/null");
    return seen == "Copied here: \xC3\xA9t\xC3\xA9";
  });
  EXPECT_EQ(seen, "Copied here: \xC3\xA9t\xC3\xA9");

  // Another program copies; the process's clipboard has it and says so.
  rec.Clear();
  ASSERT_EQ(std::system("printf 'from the desktop' | xclip -selection clipboard -i"), 0);
  EXPECT_TRUE(ServeUntil([&] { return rec.Has(hwnd, WM_CLIPBOARDUPDATE); }));
  EXPECT_EQ(ClipboardText(), L"from the desktop");
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  DestroyWindow(hwnd);
}

// A display at 200% (X servers report their density unreliably, so the
// setting says it): windows are drawn at that DPI and shown as drawn.
// A program's own maximise, at creation or later, and its restore reach the
// desktop: a window made with WS_MAXIMIZE is mapped in the maximised state,
// ShowWindow asks the window manager to add and then to remove it, and the
// window manager's answers leave the window as the program made it.
TEST_F(OnDisplay, AProgramsMaximiseAndRestoreReachTheDesktop) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  XStateKeeper keeper(m_x.display);
  CreatePainted(L"Anchor", 700, 500, 100, 100);  // registers the class
  const unsigned long vert = qmv::testing::XAtomOf(m_x.display, "_NET_WM_STATE_MAXIMIZED_VERT");
  const unsigned long horz = qmv::testing::XAtomOf(m_x.display, "_NET_WM_STATE_MAXIMIZED_HORZ");
  auto maximisedOnX = [&](const char* title) {
    const auto state = qmv::testing::XWindowProperty(m_x.display, title, "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), vert) != state.end() &&
           std::find(state.begin(), state.end(), horz) != state.end();
  };
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);

  HWND made = CreateWindowExW(0, L"QmvPainted", L"Made Maximised", WS_OVERLAPPEDWINDOW | WS_MAXIMIZE | WS_VISIBLE, 100,
                              100, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(made);
  EXPECT_TRUE(IsZoomed(made));
  EXPECT_TRUE(ServeUntil([&] {
    keeper.Serve();
    return maximisedOnX("Made Maximised");
  }));

  HWND later = CreatePainted(L"Maximised Later", 100, 100, 300, 200);
  ServeUntilSettled(later);
  EXPECT_FALSE(maximisedOnX("Maximised Later"));
  ShowWindow(later, SW_MAXIMIZE);
  EXPECT_TRUE(ServeUntil([&] {
    keeper.Serve();
    return keeper.MaximiseRequests("Maximised Later", 1) == 1 && maximisedOnX("Maximised Later");
  }));
  ServeUntilSettled(later);
  keeper.Serve();
  EXPECT_TRUE(IsZoomed(later));
  auto place = qmv::testing::XWindowPlace(m_x.display, "Maximised Later");
  ASSERT_EQ(place.size(), 4u);
  EXPECT_LE(place[0], work.left);
  EXPECT_GE(place[0] + place[2], work.right);

  ShowWindow(later, SW_RESTORE);
  EXPECT_TRUE(ServeUntil([&] {
    keeper.Serve();
    return keeper.MaximiseRequests("Maximised Later", 0) == 1 && !maximisedOnX("Maximised Later");
  }));
  ServeUntilSettled(later);
  keeper.Serve();
  EXPECT_FALSE(IsZoomed(later));
  place = qmv::testing::XWindowPlace(m_x.display, "Maximised Later");
  ASSERT_EQ(place.size(), 4u);
  EXPECT_EQ(place[0], 100);
  EXPECT_EQ(place[2], 300);
  EXPECT_EQ(keeper.MaximiseRequests("Maximised Later", 1), 1);
  DestroyWindow(later);
  DestroyWindow(made);
}

// A screen of two monitors side by side, the second smaller.
class OnTwoMonitors : public OnDisplay {
 protected:
  const char* ScreenSize() override { return "2304x800x24"; }
  void BeforeTheDisplay() override {
    ASSERT_TRUE(DefineMonitors(m_x.display, {RECT{0, 0, 1280, 800}, RECT{1280, 0, 2304, 768}}));
  }
};

// A window going full screen (a pop-up over its monitor's rectangle, as
// the player does it) or maximised covers the monitor it is on, on the
// second monitor as on the first.
TEST_F(OnTwoMonitors, AFullScreenOrMaximisedWindowCoversTheMonitorItIsOn) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2304);
  struct Case {
    const wchar_t* title;
    const char* xTitle;
    int x, y;
    bool fullScreen;
    RECT monitor;
  };
  const Case cases[] = {
      {L"Full On Second", "Full On Second", 1400, 100, true, {1280, 0, 2304, 768}},
      {L"Full On First", "Full On First", 200, 100, true, {0, 0, 1280, 800}},
      {L"Maximised On Second", "Maximised On Second", 1500, 200, false, {1280, 0, 2304, 768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xTitle);
    HWND hwnd = CreatePainted(c.title, c.x, c.y, 400, 300);
    ServeUntilSettled(hwnd);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_TRUE(EqualRect(&info.rcMonitor, &c.monitor));
    if (c.fullScreen) {
      SetWindowLongPtrW(hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
      SetWindowPos(hwnd, HWND_TOP, info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                   info.rcMonitor.bottom - info.rcMonitor.top, SWP_FRAMECHANGED);
    } else {
      ShowWindow(hwnd, SW_MAXIMIZE);
    }
    const std::vector<int> expected{c.monitor.left, c.monitor.top, c.monitor.right - c.monitor.left,
                                    c.monitor.bottom - c.monitor.top};
    // The X window where the window now is.
    std::vector<int> place;
    EXPECT_TRUE(ServeUntil([&] {
      RECT r{};
      GetWindowRect(hwnd, &r);
      place = qmv::testing::XWindowPlace(m_x.display, c.xTitle);
      return place == std::vector<int>{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }));
    if (c.fullScreen) {
      EXPECT_EQ(place, expected);
    } else {
      // Maximised: the frame lies over the monitor's edges, the client area within it.
      ASSERT_EQ(place.size(), 4u);
      EXPECT_LE(place[0], c.monitor.left);
      EXPECT_GE(place[0] + place[2], c.monitor.right);
      EXPECT_LT(place[0], c.monitor.left + 20);
      EXPECT_GT(place[0] + place[2], c.monitor.right - 20);
      RECT client{};
      GetClientRect(hwnd, &client);
      MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
      RECT inside{};
      EXPECT_TRUE(IntersectRect(&inside, &client, &c.monitor) && EqualRect(&inside, &client));
    }
    DestroyWindow(hwnd);
  }
}

class OnHighDpiDisplay : public OnDisplay {
 protected:
  void SetUp() override {
    QMV_TEST_IN_OWN_PROCESS();
    setenv("QMV_DISPLAY_DPI", "192", 1);
    OnDisplay::SetUp();
  }
  int Dpi() override { return 192; }
};

TEST_F(OnHighDpiDisplay, TheDpiSettingScalesTheWindowsShown) {
  QMV_TEST_IN_OWN_PROCESS();
  Recorder rec;
  EXPECT_EQ(GetDpiForSystem(), 192u);
  HWND hwnd = CreatePainted(L"At 200%", 60, 40, 640, 480);
  ASSERT_TRUE(ServeUntil([&] { return DisplayedFrames(hwnd) > 0; }));
  EXPECT_EQ(GetDpiForWindow(hwnd), 192u);
  EXPECT_EQ(CompareWithScreen(m_x.display, hwnd, std::getenv("QMV_LOOK_SDL_200")), 0u);
  DestroyWindow(hwnd);
}

// A program's full-screen mode goes onto the X server's monitor through
// RandR, and the monitor's own comes back when asked or when the process ends.
TEST_F(OnDisplayWithModes, AFullScreenModeIsShownByTheServerAndGivenBack) {
  QMV_TEST_IN_OWN_PROCESS();
  auto ask = [](DWORD width, DWORD height, DWORD flags) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmDisplayFrequency = 60;
    return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, flags, nullptr);
  };
  ASSERT_EQ(ask(1024, 768, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(qmv::testing::XShownMode(m_x.display), (std::vector<int>{1024, 768, 60, 1024, 768}));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  // Back to the monitor's own mode, which has no pixel clock of its own.
  ASSERT_EQ(ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(qmv::testing::XShownMode(m_x.display), (std::vector<int>{1280, 800, 0, 1280, 800}));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  // A size the output lacks changes nothing.
  EXPECT_EQ(ask(640, 480, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  EXPECT_EQ(qmv::testing::XShownMode(m_x.display), (std::vector<int>{1280, 800, 0, 1280, 800}));
  // A full-screen mode left on the monitor goes with the process.
  ASSERT_EQ(ask(800, 600, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(qmv::testing::XShownMode(m_x.display), (std::vector<int>{800, 600, 60, 800, 600}));
  qmv::platform::user::EndProcessDisplayModes();
  EXPECT_EQ(qmv::testing::XShownMode(m_x.display), (std::vector<int>{1280, 800, 0, 1280, 800}));
}

}  // namespace

// Xlib last: its macros (None, Bool, Status, ...) would clash with the code above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

bool AskToClose(const std::string& display, unsigned long window) {
  // In a child of its own: a window replaced since it was looked up answers
  // BadWindow, for which Xlib ends the process, and an error handler of this
  // process would race the display thread's own.
  const pid_t pid = fork();
  if (pid == 0) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x) _exit(1);
    // The child's own rule: any error means the window is gone (the
    // process's handler would pass over one about a window it destroyed).
    XSetErrorHandler([](::Display*, XErrorEvent*) -> int { _exit(1); });
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, window, False, NoEventMask, &e) != 0;
    XSync(x, False);
    _exit(sent ? 0 : 1);
  }
  if (pid < 0) return false;
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SendFromThisProcess(const std::string& display, unsigned long window) {
  ::Display* x = XOpenDisplay(display.c_str());
  ASSERT_TRUE(x);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(x, "QMV_PROBE", False);
  e.xclient.format = 32;
  XSendEvent(x, window, False, NoEventMask, &e);
  XSync(x, False);
  XCloseDisplay(x);
}

void DestroyFromOutside(const std::string& display, unsigned long window) {
  ::Display* x = XOpenDisplay(display.c_str());
  ASSERT_TRUE(x);
  XDestroyWindow(x, window);
  XSync(x, False);
  XCloseDisplay(x);
}

struct XStateKeeper::Impl {
  ::Display* x = nullptr;
  Atom state = 0, vert = 0, horz = 0;
  struct Request {
    std::string title;
    long action;
    bool bothMaximised;
  };
  std::vector<Request> requests;
};

XStateKeeper::XStateKeeper(const std::string& display) : m(std::make_unique<Impl>()) {
  m->x = XOpenDisplay(display.c_str());
  if (!m->x) return;
  m->state = XInternAtom(m->x, "_NET_WM_STATE", False);
  m->vert = XInternAtom(m->x, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  m->horz = XInternAtom(m->x, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  // Notify, not redirect: the windows still map and move by themselves.
  XSelectInput(m->x, DefaultRootWindow(m->x), SubstructureNotifyMask);
  XSync(m->x, False);
}

XStateKeeper::~XStateKeeper() {
  if (m->x) XCloseDisplay(m->x);
}

void XStateKeeper::Serve() {
  if (!m->x) return;
  while (XPending(m->x)) {
    XEvent e{};
    XNextEvent(m->x, &e);
    if (e.type != ClientMessage || e.xclient.message_type != m->state) continue;
    const ::Window w = e.xclient.window;
    std::vector<Atom> atoms;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m->x, w, m->state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
      auto* values = reinterpret_cast<Atom*>(data);
      atoms.assign(values, values + items);
    }
    if (data) XFree(data);
    const long action = e.xclient.data.l[0];
    for (int i = 1; i <= 2; ++i) {
      const Atom a = static_cast<Atom>(e.xclient.data.l[i]);
      if (!a) continue;
      auto it = std::find(atoms.begin(), atoms.end(), a);
      const bool add = action == 1 || (action == 2 && it == atoms.end());
      if (add && it == atoms.end()) atoms.push_back(a);
      if (!add && it != atoms.end()) atoms.erase(it);
    }
    XChangeProperty(m->x, w, m->state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    XFlush(m->x);
    char* name = nullptr;
    std::string title;
    if (XFetchName(m->x, w, &name) && name) {
      title = name;
      XFree(name);
    }
    const Atom l1 = static_cast<Atom>(e.xclient.data.l[1]), l2 = static_cast<Atom>(e.xclient.data.l[2]);
    m->requests.push_back(
        {title, action, (l1 == m->vert && l2 == m->horz) || (l1 == m->horz && l2 == m->vert)});
  }
}

int XStateKeeper::MaximiseRequests(const std::string& title, long action) const {
  return static_cast<int>(std::count_if(m->requests.begin(), m->requests.end(), [&](const Impl::Request& r) {
    return r.title == title && r.action == action && r.bothMaximised;
  }));
}

bool DefineMonitors(const std::string& display, const std::vector<RECT>& monitors) {
  ::Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  int event = 0, error = 0;
  bool ok = XRRQueryExtension(x, &event, &error);
  // The first monitor takes the screen's output, whose own monitor then goes.
  XRRScreenResources* resources = ok ? XRRGetScreenResources(x, DefaultRootWindow(x)) : nullptr;
  ok = resources && resources->noutput > 0;
  for (size_t i = 0; ok && i < monitors.size(); ++i) {
    XRRMonitorInfo* info = XRRAllocateMonitor(x, i == 0 ? 1 : 0);
    if (!info) {
      ok = false;
      break;
    }
    if (i == 0) info->outputs[0] = resources->outputs[0];
    info->name = XInternAtom(x, ("QMV-" + std::to_string(i)).c_str(), False);
    info->primary = i == 0;
    info->automatic = False;
    info->x = monitors[i].left;
    info->y = monitors[i].top;
    info->width = monitors[i].right - monitors[i].left;
    info->height = monitors[i].bottom - monitors[i].top;
    info->mwidth = info->width * 254 / 960;  // at 96 DPI
    info->mheight = info->height * 254 / 960;
    XRRSetMonitor(x, DefaultRootWindow(x), info);
    XFree(info);
  }
  if (resources) XRRFreeScreenResources(resources);
  XSync(x, False);
  XCloseDisplay(x);
  return ok;
}

}  // namespace
