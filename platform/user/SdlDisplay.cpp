// The display back ends (Display.h). With SDL2, one display thread owns SDL:
// it opens the video subsystem, keeps a borderless SDL window for each
// visible top-level window, shows their pixels, and turns the display's
// events into input (the way SendInput's goes) and messages. A window's
// pixels are copied on the window's own thread, as a call served like a sent
// message, so they are read between its drawing, never during it.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/utf.h"
#include "platform/gdi/userdraw.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/Display.h"
#include "platform/user/DragSession.h"
#include "platform/user/InputInjector.h"
#include "platform/user/SdlLibrary.h"
#include "platform/user/UserInternal.h"
#include "platform/user/PlacementEchoes.h"
#include "platform/user/X11DisplayModes.h"
#include "platform/user/X11Errors.h"
#include "platform/user/X11Focus.h"
#include "platform/user/X11HotKeys.h"
#include "platform/user/X11Monitors.h"
#include "platform/user/X11Pointer.h"
#include "platform/user/session.h"

namespace qmv::platform::user {
namespace {

// Bumped whenever a window may have new pixels (a DC given back, a layered
// update), so the display thread copies pixels only after drawing.
std::atomic<unsigned> g_pixelGeneration{1};

struct KeyMap {
  SDL_Scancode sdl;
  UINT vk;
  UINT scan;  // set 1
  bool extended;
};

// The physical keys, as a PC keyboard reports them; the layout is US English.
const KeyMap kKeys[] = {
    {SDL_SCANCODE_A, 'A', 0x1E, false},
    {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false},
    {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_I, 'I', 0x17, false},
    {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false},
    {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false},
    {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false},
    {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false},
    {SDL_SCANCODE_W, 'W', 0x11, false},
    {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_1, '1', 0x02, false},
    {SDL_SCANCODE_2, '2', 0x03, false},
    {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false},
    {SDL_SCANCODE_5, '5', 0x06, false},
    {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false},
    {SDL_SCANCODE_8, '8', 0x09, false},
    {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1, 0x3B, false},
    {SDL_SCANCODE_F2, VK_F2, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F3, 0x3D, false},
    {SDL_SCANCODE_F4, VK_F4, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F5, 0x3F, false},
    {SDL_SCANCODE_F6, VK_F6, 0x40, false},
    {SDL_SCANCODE_F7, VK_F7, 0x41, false},
    {SDL_SCANCODE_F8, VK_F8, 0x42, false},
    {SDL_SCANCODE_F9, VK_F9, 0x43, false},
    {SDL_SCANCODE_F10, VK_F10, 0x44, false},
    {SDL_SCANCODE_F11, VK_F11, 0x57, false},
    {SDL_SCANCODE_F12, VK_F12, 0x58, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, 0x4F, false},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, 0x50, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, 0x51, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, 0x4B, false},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, 0x4C, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, 0x4D, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, 0x47, false},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, 0x48, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, 0x49, false},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38, false},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
    {SDL_SCANCODE_RALT, VK_MENU, 0x38, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},
    // Media and browser keys, for when the window in front hears them
    // because no grab took them first.
    {SDL_SCANCODE_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE, 0x22, true},
    {SDL_SCANCODE_AUDIOSTOP, VK_MEDIA_STOP, 0x24, true},
    {SDL_SCANCODE_AUDIONEXT, VK_MEDIA_NEXT_TRACK, 0x19, true},
    {SDL_SCANCODE_AUDIOPREV, VK_MEDIA_PREV_TRACK, 0x10, true},
    {SDL_SCANCODE_AUDIOMUTE, VK_VOLUME_MUTE, 0x20, true},
    {SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN, 0x2E, true},
    {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP, 0x30, true},
    {SDL_SCANCODE_AC_BACK, VK_BROWSER_BACK, 0x6A, true},
    {SDL_SCANCODE_AC_FORWARD, VK_BROWSER_FORWARD, 0x69, true},
    {SDL_SCANCODE_AC_REFRESH, VK_BROWSER_REFRESH, 0x67, true},
    {SDL_SCANCODE_AC_STOP, VK_BROWSER_STOP, 0x68, true},
    {SDL_SCANCODE_AC_SEARCH, VK_BROWSER_SEARCH, 0x65, true},
    {SDL_SCANCODE_AC_BOOKMARKS, VK_BROWSER_FAVORITES, 0x66, true},
    {SDL_SCANCODE_AC_HOME, VK_BROWSER_HOME, 0x32, true},
    {SDL_SCANCODE_MAIL, VK_LAUNCH_MAIL, 0x6C, true},
    {SDL_SCANCODE_MEDIASELECT, VK_LAUNCH_MEDIA_SELECT, 0x6D, true},
};

bool WantSdl() {
  const char* choice = std::getenv("QMV_DISPLAY");
  return choice && (std::strcmp(choice, "sdl") == 0 || std::strcmp(choice, "SDL") == 0);
}

// Windows offers DPI in steps of a quarter of 96; the display's physical
// density is rounded to one, unless QMV_DISPLAY_DPI says what to use.
UINT DpiFor(float reported) {
  if (const char* text = std::getenv("QMV_DISPLAY_DPI")) {
    long dpi = std::strtol(text, nullptr, 10);
    if (dpi >= 48 && dpi <= 960) return static_cast<UINT>(dpi);
  }
  if (!(reported > 0)) return USER_DEFAULT_SCREEN_DPI;
  long steps = std::lround(reported / 24.0f);
  return static_cast<UINT>(std::max(4L, steps) * 24);
}

std::vector<MonitorDesc> ListDisplays() {
  std::vector<MonitorDesc> list;
  int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect bounds, usable;
    if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
    if (SDL_GetDisplayUsableBounds(i, &usable) != 0) usable = bounds;
    float dpi = 0;
    if (SDL_GetDisplayDPI(i, &dpi, nullptr, nullptr) != 0) dpi = 0;
    MonitorDesc m;
    m.rect = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    m.work = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    m.dpi = DpiFor(dpi);
    SDL_DisplayMode current{};
    SDL_GetCurrentDisplayMode(i, &current);
    m.mode = DisplayMode{static_cast<DWORD>(bounds.w), static_cast<DWORD>(bounds.h),
                         static_cast<DWORD>(current.refresh_rate > 0 ? current.refresh_rate : 60), 32};
    m.modes.push_back(m.mode);
    for (int j = 0, n = SDL_GetNumDisplayModes(i); j < n; ++j) {
      SDL_DisplayMode dm{};
      if (SDL_GetDisplayMode(i, j, &dm) != 0) continue;
      DisplayMode mode{static_cast<DWORD>(dm.w), static_cast<DWORD>(dm.h),
                       static_cast<DWORD>(dm.refresh_rate > 0 ? dm.refresh_rate : 60), 32};
      bool known = std::any_of(m.modes.begin(), m.modes.end(), [&](const DisplayMode& d) {
        return d.width == mode.width && d.height == mode.height && d.refresh == mode.refresh;
      });
      if (!known) m.modes.push_back(mode);
    }
    if (const char* name = SDL_GetDisplayName(i); name && *name) m.name = Utf8ToWide(name);
    m.real = true;
    list.push_back(std::move(m));
  }
  // On X the desktop's monitors are RandR's, which may split an output or
  // join several; each takes the rest from the output it lies on.
  bool randrPrimary = false;
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0 && !list.empty()) {
    if (auto monitors = X11Monitors(); monitors && !monitors->empty()) {
      std::vector<MonitorDesc> own;
      for (const X11Monitor& x : *monitors) {
        const POINT centre{(x.rect.left + x.rect.right) / 2, (x.rect.top + x.rect.bottom) / 2};
        auto output = std::find_if(list.begin(), list.end(), [&](const MonitorDesc& m) { return PtInRect(&m.rect, centre); });
        MonitorDesc m = output != list.end() ? *output : list.front();
        m.rect = x.rect;
        if (!IntersectRect(&m.work, &m.work, &x.rect)) m.work = x.rect;
        m.mode.width = static_cast<DWORD>(x.rect.right - x.rect.left);
        m.mode.height = static_cast<DWORD>(x.rect.bottom - x.rect.top);
        if (output == list.end() || !EqualRect(&output->rect, &x.rect)) m.modes = {m.mode};
        if (!x.name.empty()) m.name = x.name;
        m.primary = x.primary;
        randrPrimary = randrPrimary || x.primary;
        own.push_back(std::move(m));
      }
      list = std::move(own);
    }
  }
  // The primary monitor is the one the desktop names, else the one holding
  // the desktop's origin.
  auto primary = std::find_if(list.begin(), list.end(), [&](const MonitorDesc& m) {
    if (randrPrimary) return m.primary;
    return m.rect.left <= 0 && m.rect.top <= 0 && m.rect.right > 0 && m.rect.bottom > 0;
  });
  if (primary != list.end()) std::rotate(list.begin(), primary, primary + 1);
  for (size_t i = 0; i < list.size(); ++i) list[i].primary = i == 0;
  return list;
}

// A cursor drawn at its size on a background of one colour, as 0RGB pixels.
std::vector<std::uint32_t> DrawCursor(HCURSOR cursor, int width, int height, std::uint8_t background) {
  std::vector<std::uint32_t> pixels;
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dc && bitmap && bits) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::memset(bits, background, count * 4);
    DrawIconEx(dc, 0, 0, cursor, width, height, 0, nullptr, DI_NORMAL);
    pixels.assign(static_cast<const std::uint32_t*>(bits), static_cast<const std::uint32_t*>(bits) + count);
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  return pixels;
}

// The display's own cursor for one of ours. Drawn on black and on white, a
// pixel's two results tell its colour and how opaque it is, whatever kind of
// cursor it is (masks, inverted pixels, alpha).
// An icon or cursor as an ARGB picture (its transparency from drawing it on
// black and on white), with its hot spot; null when it cannot be read.
SDL_Surface* IconSurface(HICON cursor, POINT* hotspot) {
  ICONINFO info{};
  if (!GetIconInfo(cursor, &info)) return nullptr;
  BITMAP mask{};
  GetObjectW(info.hbmMask, sizeof mask, &mask);
  const bool monochrome = info.hbmColor == nullptr;  // the mask holds both halves
  DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  const int width = mask.bmWidth;
  const int height = monochrome ? mask.bmHeight / 2 : mask.bmHeight;
  if (width <= 0 || height <= 0 || width > 256 || height > 256) return nullptr;
  const auto onBlack = DrawCursor(cursor, width, height, 0);
  const auto onWhite = DrawCursor(cursor, width, height, 0xFF);
  if (onBlack.empty() || onWhite.empty()) return nullptr;
  SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!image) return nullptr;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(image->pixels) + y * image->pitch);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t black = onBlack[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      const std::uint32_t white = onWhite[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      int see = 0;  // how much of the background shows through
      for (int shift = 0; shift < 24; shift += 8) {
        see = std::max(see, static_cast<int>((white >> shift) & 0xFF) - static_cast<int>((black >> shift) & 0xFF));
      }
      const int alpha = 255 - see;
      std::uint32_t colour = 0;
      for (int shift = 0; alpha > 0 && shift < 24; shift += 8) {
        const int c = static_cast<int>((black >> shift) & 0xFF) * 255 / alpha;
        colour |= static_cast<std::uint32_t>(std::min(c, 255)) << shift;
      }
      row[x] = static_cast<std::uint32_t>(alpha) << 24 | colour;
    }
  }
  if (hotspot) *hotspot = POINT{static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
  return image;
}

SDL_Cursor* MakeSdlCursor(HCURSOR cursor) {
  POINT hotspot{};
  SDL_Surface* image = IconSurface(cursor, &hotspot);
  if (!image) return nullptr;
  SDL_Cursor* made = SDL_CreateColorCursor(image, static_cast<int>(hotspot.x), static_cast<int>(hotspot.y));
  SDL_FreeSurface(image);
  return made;
}

// What the display shows of one top-level window.
struct View {
  HWND hwnd = nullptr;
  RECT rect{};
  std::wstring title;
  BYTE alpha = 255;
  bool minimized = false;
  bool maximized = false;
  // A window the user may size, and so one the desktop may maximise.
  bool sizable = false;
  bool toolWindow = false;
  bool ownDC = false;
  bool topmost = false;
  // A caption-less pop-up that Windows never activates (drop-down lists,
  // menus, tips): shown as the display's pop-up, which never takes its focus.
  bool popup = false;
  HICON icon = nullptr;  // the big icon, else the small one, else the class's
};

// A copy of a window's pixels, made on the window's thread.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::atomic<bool> done{false};
};

struct Shown {
  SDL_Window* sdl = nullptr;
  View view;
  // Places and sizes given to the SDL window, whose echoes are not news.
  PlacementEchoes moves;
  PlacementEchoes sizes;
  // Maximised (1) or not (0), as asked of the desktop.
  PlacementEchoes states;
  unsigned generation = 0;  // of the pixels shown; 0: none yet
  // A copy asked of a thread that did not answer in time: one at a time, so
  // a busy thread does not collect a copy per frame.
  std::shared_ptr<Frame> pending;
};

class SdlDisplay {
 public:
  static SdlDisplay& Instance() {
    static auto* display = new SdlDisplay;  // the display thread may outlive static destruction
    return *display;
  }

  bool Start(std::vector<MonitorDesc>& monitors) {
    if (!LoadSdl()) return false;
    std::unique_lock<std::mutex> lock(m_lock);
    m_thread = std::thread([this] { Run(); });
    m_cv.wait(lock, [this] { return m_ready; });
    if (!m_open) {
      lock.unlock();
      m_thread.join();
      return false;
    }
    monitors = m_monitors;
    std::atexit([] { Instance().Stop(); });
    return true;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_stop || !m_thread.joinable()) return;
      m_stop = true;
    }
    // The display's own thread ends the process when X reports a fault it
    // cannot pass over: it cannot wait for itself, and ends with the process.
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_thread.detach();
      return;
    }
    m_thread.join();
  }

  std::vector<MonitorDesc> StartMonitors() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_monitors;
  }

  void SetClipboardText(const std::wstring& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stop) return;
    m_clipboardOut = text;
    m_clipboardOutPending = true;
  }

  unsigned long long Frames(HWND hwnd) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_frames.find(hwnd);
    return it == m_frames.end() ? 0 : it->second;
  }

  bool ScreenSaverInhibited() const { return m_screenSaverOff; }

 private:
  void Run() {
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The pixels are in memory already: the display's own images show them,
    // without a GL context (and its threads) per window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    // SIGINT and SIGTERM stay the process's: SDL's own handlers would turn
    // them into a quit event nobody here reads, and the program would not end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool open = SDL_Init(SDL_INIT_VIDEO) == 0;
    // Full-screen modes are put on the X server's monitors through RandR,
    // from the moment the monitors are known.
    if (const char* driver = open ? SDL_GetCurrentVideoDriver() : nullptr; driver && std::strcmp(driver, "x11") == 0)
      SetRealDisplayModeChanger(&X11ShowDisplayMode);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (open) m_monitors = ListDisplays();
      open = open && !m_monitors.empty();
      m_open = open;
      m_ready = true;
    }
    m_cv.notify_all();
    if (!open) {
      SDL_Quit();
      return;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_ENABLE);
    SDL_StopTextInput();  // keys arrive as keys; the layout makes the characters
    ImportClipboard();
    // On X the process's hot keys are grabbed for the whole desktop.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool onX = driver && std::strcmp(driver, "x11") == 0;
    if (onX) X11PassOverErrorsOfGoneWindows();
    const bool grabKeys = onX && m_hotKeys.Open();
    while (true) {
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stop) break;
      }
      // Other threads never call SDL to wake this one: SDL's wake-up is an X
      // request naming a window this thread may destroy meanwhile, and the
      // error would end the process. What they ask waits for the next round.
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, 15)) {
        Handle(event);
        while (SDL_PollEvent(&event)) Handle(event);
      }
      ExportClipboard();
      Sync();
      if (grabKeys) {
        m_hotKeys.Update(RegisteredHotKeys());
        m_hotKeys.Read(PressGlobalHotKey);
      }
    }
    for (auto& [hwnd, shown] : m_shown) {
      X11NoteWindowGoing(shown.sdl);
      SDL_DestroyWindow(shown.sdl);
    }
    m_shown.clear();
    if (m_sdlCursor) SDL_FreeCursor(m_sdlCursor);
    m_sdlCursor = nullptr;
    SDL_Quit();
  }

  HWND WindowOf(Uint32 id) const {
    for (const auto& [hwnd, shown] : m_shown) {
      if (SDL_GetWindowID(shown.sdl) == id) return hwnd;
    }
    return nullptr;
  }
  Shown* ShownOf(Uint32 id) {
    for (auto& [hwnd, shown] : m_shown) {
      if (SDL_GetWindowID(shown.sdl) == id) return &shown;
    }
    return nullptr;
  }

  // The display's point is a point of our desktop: SDL windows sit where
  // their windows are. While a button is held the window may be moving under
  // the pointer (its frame dragged through the move and size loop), and a
  // point SDL gives relative to it was measured against where the window was
  // when the server sent it: the server's own answer of where the pointer is
  // now keeps the drag steady.
  POINT ScreenPoint(Uint32 windowId, int x, int y, bool dragging = false) {
    Shown* shown = ShownOf(windowId);
    if (!shown) return POINT{x, y};
    if (dragging) {
      if (auto now = X11PointerNow(shown->sdl)) return *now;
    }
    int left = 0, top = 0;
    SDL_GetWindowPosition(shown->sdl, &left, &top);
    return POINT{left + x, top + y};
  }

  static void MoveCursor(POINT screen) {
    POINT current;
    GetCursorPos(&current);
    if (current.x == screen.x && current.y == screen.y) return;
    InjectMouse(screen.x - current.x, screen.y - current.y, 0, MOUSEEVENTF_MOVE, false, 0);
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_WINDOWEVENT:
        HandleWindowEvent(e.window);
        break;
      case SDL_MOUSEMOTION:
        MoveCursor(ScreenPoint(e.motion.windowID, e.motion.x, e.motion.y, e.motion.state != 0));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        MoveCursor(ScreenPoint(e.button.windowID, e.button.x, e.button.y, !down));
        DWORD flags = 0;
        DWORD data = 0;
        switch (e.button.button) {
          case SDL_BUTTON_LEFT:
            flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
            break;
          case SDL_BUTTON_RIGHT:
            flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
            break;
          case SDL_BUTTON_MIDDLE:
            flags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
            break;
          case SDL_BUTTON_X1:
          case SDL_BUTTON_X2:
            flags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
            data = e.button.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
            break;
          default:
            return;
        }
        InjectMouse(0, 0, data, flags, false, 0);
        break;
      }
      case SDL_MOUSEWHEEL: {
        const int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        const auto notches = [sign](float precise) {
          return static_cast<LONG>(std::lround(sign * precise * WHEEL_DELTA));
        };
        if (LONG y = notches(e.wheel.preciseY)) InjectMouse(0, 0, static_cast<DWORD>(y), MOUSEEVENTF_WHEEL, false, 0);
        if (LONG x = notches(e.wheel.preciseX)) InjectMouse(0, 0, static_cast<DWORD>(x), MOUSEEVENTF_HWHEEL, false, 0);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        for (const auto& key : kKeys) {
          if (key.sdl == e.key.keysym.scancode) {
            InjectKey(key.vk, key.scan, e.type == SDL_KEYUP, key.extended, false, 0, 0);
            break;
          }
        }
        break;
      case SDL_DROPBEGIN:
        m_dropped.clear();
        break;
      case SDL_DROPFILE:
      case SDL_DROPTEXT:
        if (e.drop.file) {
          m_dropped.push_back(Utf8ToWide(e.drop.file));
          SDL_free(e.drop.file);
        }
        if (e.type == SDL_DROPTEXT) m_droppedText = true;
        break;
      case SDL_DROPCOMPLETE:
        DropCollected();
        break;
      case SDL_CLIPBOARDUPDATE:
        ImportClipboard();
        break;
      case SDL_DISPLAYEVENT:
        if (auto list = ListDisplays(); !list.empty()) {
          // A mode a program put on a monitor for a while does not become
          // the one the monitor goes back to.
          const auto before = Monitors();
          for (size_t i = 0; i < list.size() && i < before.size(); ++i)
            if (before[i].temporaryMode) {
              list[i].registryMode = before[i].registryMode;
              list[i].temporaryMode = true;
            }
          const DisplayMode mode = list.front().mode;
          SetMonitors(std::move(list));
          SendNotifyMessageW(HWND_BROADCAST, WM_DISPLAYCHANGE, mode.bpp, MAKELPARAM(mode.width, mode.height));
        }
        break;
      default:
        break;
    }
  }

  void HandleWindowEvent(const SDL_WindowEvent& e) {
    HWND hwnd = WindowOf(e.windowID);
    Shown* shown = ShownOf(e.windowID);
    if (!hwnd || !shown) return;
    const RECT& r = shown->view.rect;
    // Echoes of the places this thread gave the window (the window may have
    // moved on since) are dropped, however late they come; anything else is
    // the desktop's doing.
    switch (e.event) {
      case SDL_WINDOWEVENT_MOVED:
        if (!shown->moves.IsEcho(e.data1, e.data2) && (e.data1 != r.left || e.data2 != r.top)) {
          shown->view.rect = RECT{e.data1, e.data2, e.data1 + r.right - r.left, e.data2 + r.bottom - r.top};
          SetWindowPos(hwnd, nullptr, e.data1, e.data2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
        }
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (!shown->sizes.IsEcho(e.data1, e.data2) && (e.data1 != r.right - r.left || e.data2 != r.bottom - r.top)) {
          shown->view.rect.right = r.left + e.data1;
          shown->view.rect.bottom = r.top + e.data2;
          SetWindowPos(hwnd, nullptr, 0, 0, e.data1, e.data2,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
        }
        break;
      case SDL_WINDOWEVENT_CLOSE:
        PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        // The desktop's focus changes come late and queued: a gain that a
        // later change (the desktop's or this thread's own request) has
        // already overtaken would bring back a window the user has left.
        if (auto held = X11HoldsFocus(shown->sdl)) {
          if (!*held) break;
        } else if (SDL_GetKeyboardFocus() != shown->sdl) {
          break;  // SDL's own later news, where the server cannot be asked
        }
        // A pop-up is never activated: the focus goes back where it was.
        if (shown->view.popup) {
          // Not to a window going: its X window may be gone by the time the
          // server reads the request.
          if (auto it = m_shown.find(m_foreground); it != m_shown.end() && IsWindow(m_foreground)) {
            SDL_SetWindowInputFocus(it->second.sdl);
            m_focusAsked = it->second.sdl;
          }
          break;
        }
        m_foreground = hwnd;
        if (m_focusAsked == shown->sdl) {
          // The answer to this thread's own request: not the desktop's news,
          // and the process's foreground may have moved on since.
          m_focusAsked = nullptr;
          break;
        }
        m_focusAsked = nullptr;
        SetForegroundWindow(hwnd);
        break;
      case SDL_WINDOWEVENT_MINIMIZED:
        if (!shown->view.minimized) PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
      case SDL_WINDOWEVENT_MAXIMIZED:
        // The desktop's maximise is the window's own, which can refuse it
        // (no maximize box) and sizes the window to the monitor's work area.
        // The answer to the program's own maximise is no news.
        if (shown->states.IsEcho(1, 0)) break;
        if (!shown->view.minimized && !IsZoomed(hwnd)) PostMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        break;
      case SDL_WINDOWEVENT_RESTORED:
        if (shown->states.IsEcho(0, 0)) break;
        if (shown->view.minimized || IsZoomed(hwnd)) PostMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        break;
      case SDL_WINDOWEVENT_EXPOSED:
        SDL_UpdateWindowSurface(shown->sdl);
        break;
      default:
        break;
    }
  }

  // Where the pointer is when the drop ends, the files (or the link or text)
  // dropped go the way OLE's drag loop takes them.
  void DropCollected() {
    std::vector<std::wstring> items = std::move(m_dropped);
    bool text = m_droppedText;
    m_dropped.clear();
    m_droppedText = false;
    if (items.empty()) return;
    bool files = !text && std::all_of(items.begin(), items.end(),
                                      [](const std::wstring& s) { return !s.empty() && s[0] == L'/'; });
    IDataObject* data = nullptr;
    HRESULT hr = files ? CreateFileDataObject(items, &data) : CreateTextDataObject(items.front(), &data);
    if (FAILED(hr)) return;
    POINT at{};
    if (auto now = X11PointerNow(m_shown.empty() ? nullptr : m_shown.begin()->second.sdl)) {
      at = *now;
    } else {
      SDL_GetGlobalMouseState(&at.x, &at.y);
    }
    {
      DragSession drag(data);
      drag.MoveTo(at, MK_LBUTTON);
      drag.Drop(0);
    }
    data->Release();
  }

  // Brings the SDL windows in line with the visible top-level windows and
  // shows new pixels.
  void Sync() {
    std::vector<View> views;
    HWND foreground;
    {
      Guard guard(UserLock());
      for (Window* w : TopLevelWindowsLocked()) {
        if (!w->Alive() || !(w->style & WS_VISIBLE)) continue;
        View v;
        v.hwnd = w->hwnd;
        v.rect = w->window;
        v.title = w->text;
        v.minimized = (w->style & WS_MINIMIZE) != 0;
        v.maximized = (w->style & WS_MAXIMIZE) != 0 && !v.minimized;
        v.sizable = (w->style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) != 0 && !(w->style & WS_CHILD);
        v.toolWindow = (w->exStyle & WS_EX_TOOLWINDOW) != 0 || w->owner != nullptr;
        v.ownDC = (w->cls->style & (CS_OWNDC | CS_CLASSDC)) != 0;
        if ((w->exStyle & WS_EX_LAYERED) && (w->layered.flags & LWA_ALPHA)) v.alpha = w->layered.alpha;
        v.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
        v.popup = (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION &&
                  (w->exStyle & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE));
        v.icon = w->iconBig ? w->iconBig : w->iconSmall ? w->iconSmall : w->cls->icon;
        views.push_back(std::move(v));
      }
      foreground = ForegroundLocked();
    }
    for (auto it = m_shown.begin(); it != m_shown.end();) {
      bool still = std::any_of(views.begin(), views.end(), [&](const View& v) { return v.hwnd == it->first; });
      if (still) {
        ++it;
        continue;
      }
      if (m_focusAsked == it->second.sdl) m_focusAsked = nullptr;
      X11NoteWindowGoing(it->second.sdl);
      SDL_DestroyWindow(it->second.sdl);
      {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.erase(it->first);
      }
      it = m_shown.erase(it);
    }
    const unsigned generation = g_pixelGeneration.load();
    bool showed = false;
    for (View& v : views) {
      auto found = m_shown.find(v.hwnd);
      const int width = v.rect.right - v.rect.left;
      const int height = v.rect.bottom - v.rect.top;
      if (found == m_shown.end()) {
        if (width <= 0 || height <= 0) continue;
        Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
        if (v.toolWindow) flags |= SDL_WINDOW_SKIP_TASKBAR;
        if (v.topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (v.popup) flags |= SDL_WINDOW_POPUP_MENU;
        // The desktop hears of the state before the window is mapped.
        if (v.sizable) flags |= SDL_WINDOW_RESIZABLE;
        if (v.maximized) flags |= SDL_WINDOW_MAXIMIZED;
        SDL_Window* sdl = SDL_CreateWindow(WideToUtf8(v.title).c_str(), v.rect.left, v.rect.top, width, height, flags);
        if (!sdl) continue;
        X11NoteWindowMade(sdl);
        found = m_shown.emplace(v.hwnd, Shown{sdl, v, {}, {}, {}, 0, nullptr}).first;
        if (v.maximized) found->second.states.Asked(1, 0);
        if (v.alpha != 255) SDL_SetWindowOpacity(sdl, v.alpha / 255.0f);
        ShowIcon(sdl, v.icon);
        if (v.minimized) {
          SDL_MinimizeWindow(sdl);
        } else {
          SDL_ShowWindow(sdl);
          showed = true;
        }
      }
      Shown& shown = found->second;
      View& old = shown.view;
      bool resized = false;
      if (v.minimized) {
        v.rect = old.rect;  // a minimised window's place is the desktop's business
      } else {
        const bool moved = v.rect.left != old.rect.left || v.rect.top != old.rect.top;
        resized = width != old.rect.right - old.rect.left || height != old.rect.bottom - old.rect.top;
        if (moved) {
          shown.moves.Asked(v.rect.left, v.rect.top);
          SDL_SetWindowPosition(shown.sdl, v.rect.left, v.rect.top);
        }
        if (resized && width > 0 && height > 0) {
          shown.sizes.Asked(width, height);
          SDL_SetWindowSize(shown.sdl, width, height);
        }
      }
      if (v.title != old.title) SDL_SetWindowTitle(shown.sdl, WideToUtf8(v.title).c_str());
      if (v.alpha != old.alpha) SDL_SetWindowOpacity(shown.sdl, v.alpha / 255.0f);
      if (v.topmost != old.topmost) SDL_SetWindowAlwaysOnTop(shown.sdl, v.topmost ? SDL_TRUE : SDL_FALSE);
      if (v.icon != old.icon) ShowIcon(shown.sdl, v.icon);
      if (v.sizable != old.sizable) SDL_SetWindowResizable(shown.sdl, v.sizable ? SDL_TRUE : SDL_FALSE);
      if (v.minimized != old.minimized) {
        if (v.minimized) {
          SDL_MinimizeWindow(shown.sdl);
        } else {
          shown.states.Asked(0, 0);
          SDL_RestoreWindow(shown.sdl);
        }
      }
      // The program's own maximise and restore reach the desktop too, which
      // would otherwise take the window for a normal one of the screen's size.
      if (!v.minimized && v.maximized != old.maximized) {
        shown.states.Asked(v.maximized ? 1 : 0, 0);
        if (v.maximized) {
          SDL_MaximizeWindow(shown.sdl);
        } else {
          SDL_RestoreWindow(shown.sdl);
        }
      }
      old = v;
      if (resized || v.ownDC || shown.generation != generation) {
        if (ShowPixels(shown)) shown.generation = generation;
      }
    }
    // The window in front here has the display's focus too; shown windows
    // get none of their own, or the display's late echo of it could bring
    // forward a window shown earlier than the one in front.
    // SDL gives a window it shows the focus itself when there is no window
    // manager: asked again after it, the focus stays in front.
    if (foreground != m_foreground || showed) {
      const bool raise = foreground != m_foreground;
      m_foreground = foreground;
      if (auto it = m_shown.find(foreground); it != m_shown.end()) {
        if (raise) SDL_RaiseWindow(it->second.sdl);
        SDL_SetWindowInputFocus(it->second.sdl);
        m_focusAsked = it->second.sdl;
      }
    }
    // A display-required state held continuously keeps the screen saver off.
    EXECUTION_STATE state = CurrentExecutionState();
    bool inhibit = (state & ES_CONTINUOUS) && (state & ES_DISPLAY_REQUIRED);
    if (inhibit != m_screenSaverOff) {
      if (inhibit) {
        SDL_DisableScreenSaver();
      } else {
        SDL_EnableScreenSaver();
      }
      m_screenSaverOff = !SDL_IsScreenSaverEnabled();
    }
    ShowCursorShape();
  }

  // The desktop shows the window's icon (on its task bar, its switcher).
  static void ShowIcon(SDL_Window* sdl, HICON icon) {
    if (!icon) return;
    if (SDL_Surface* image = IconSurface(icon, nullptr)) {
      SDL_SetWindowIcon(sdl, image);
      SDL_FreeSurface(image);
    }
  }

  // The pointer shows the cursor the windows set (WM_SETCURSOR, SetCursor),
  // and none while ShowCursor hides it or SetCursor(nullptr) took it away.
  // Until a first cursor is set, the desktop's arrow stands for the one a
  // process starts with.
  void ShowCursorShape() {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info)) return;
    const bool showing = (info.flags & CURSOR_SHOWING) && (info.hCursor || !m_cursorShape);
    if (showing != m_cursorShowing) {
      SDL_ShowCursor(showing ? SDL_ENABLE : SDL_DISABLE);
      m_cursorShowing = showing;
    }
    if (!showing || !info.hCursor || info.hCursor == m_cursorShape) return;
    m_cursorShape = info.hCursor;
    if (SDL_Cursor* made = MakeSdlCursor(info.hCursor)) {
      SDL_SetCursor(made);
      if (m_sdlCursor) SDL_FreeCursor(m_sdlCursor);
      m_sdlCursor = made;
    }
  }

  // Copies the window's pixels on its own thread and shows them; false while
  // the thread has not answered (they are shown once it has).
  bool ShowPixels(Shown& shown) {
    HWND hwnd = shown.view.hwnd;
    if (shown.pending) {
      if (!shown.pending->done) return false;
      return Present(shown, *std::exchange(shown.pending, nullptr));
    }
    QueuePtr queue;
    {
      Guard guard(UserLock());
      Window* w = FindWindowLocked(hwnd);
      if (!w || !w->queue) return false;
      queue = w->queue;
    }
    auto frame = std::make_shared<Frame>();
    bool answered = RunOnQueueThread(
        queue,
        [frame, hwnd]() -> LRESULT {
          {
            Guard guard(UserLock());
            Window* w = FindWindowLocked(hwnd);
            if (auto surface = w ? WindowSurfaceLocked(w) : nullptr) {
              frame->width = surface->Width();
              frame->height = surface->Height();
              frame->pixels.resize(static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height));
              for (int y = 0; y < frame->height; ++y) {
                std::memcpy(&frame->pixels[static_cast<size_t>(y) * static_cast<size_t>(frame->width)], surface->Row(y),
                            static_cast<size_t>(frame->width) * 4);
              }
            }
          }
          frame->done = true;
          return 1;
        },
        100, nullptr);
    if (!answered) {
      shown.pending = frame;
      return false;
    }
    return Present(shown, *frame);
  }

  bool Present(Shown& shown, const Frame& frame) {
    if (frame.pixels.empty()) return true;
    SDL_Surface* target = SDL_GetWindowSurface(shown.sdl);
    if (!target) return false;
    const int width = std::min(frame.width, target->w);
    const int height = std::min(frame.height, target->h);
    if (width > 0 && height > 0) {
      SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(), frame.width * 4,
                        target->format->format, target->pixels, target->pitch);
    }
    SDL_UpdateWindowSurface(shown.sdl);
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_frames[shown.view.hwnd];
    return true;
  }

  void ExportClipboard() {
    std::wstring text;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_clipboardOutPending) return;
      m_clipboardOutPending = false;
      text = m_clipboardOut;
    }
    m_clipboardShared = text;
    SDL_SetClipboardText(WideToUtf8(text).c_str());
  }

  // Text another program put on the desktop's clipboard becomes the
  // process's clipboard text, as another program's would on Windows.
  void ImportClipboard() {
    if (!SDL_HasClipboardText()) return;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8) return;
    std::wstring text = Utf8ToWide(utf8);
    SDL_free(utf8);
    if (text == m_clipboardShared) return;
    m_clipboardShared = text;
    TakeDesktopClipboardText(text);
  }

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::thread m_thread;
  bool m_ready = false;
  bool m_open = false;
  bool m_stop = false;
  std::vector<MonitorDesc> m_monitors;
  std::map<HWND, unsigned long long> m_frames;  // under m_lock
  std::wstring m_clipboardOut;                  // under m_lock
  bool m_clipboardOutPending = false;           // under m_lock
  std::atomic<bool> m_screenSaverOff{false};
  // The display thread's own.
  std::map<HWND, Shown> m_shown;
  HWND m_foreground = nullptr;
  SDL_Window* m_focusAsked = nullptr;  // given the focus by this thread, not yet told it has it
  X11HotKeys m_hotKeys;
  bool m_cursorShowing = true;
  HCURSOR m_cursorShape = nullptr;
  SDL_Cursor* m_sdlCursor = nullptr;
  std::vector<std::wstring> m_dropped;
  bool m_droppedText = false;
  std::wstring m_clipboardShared;  // the text last exchanged with the desktop
};

std::once_flag g_startOnce;
std::atomic<DisplayKind> g_kind{DisplayKind::kHeadless};

}  // namespace

bool StartDisplay(std::vector<MonitorDesc>& monitors) {
  if (!WantSdl()) return false;
  std::call_once(g_startOnce, [] {
    std::vector<MonitorDesc> unused;
    if (SdlDisplay::Instance().Start(unused)) g_kind = DisplayKind::kSdl;
  });
  if (g_kind != DisplayKind::kSdl) return false;
  monitors = SdlDisplay::Instance().StartMonitors();
  return true;
}

DisplayKind CurrentDisplay() { return g_kind; }

void StopDisplay() {
  if (g_kind.exchange(DisplayKind::kHeadless) == DisplayKind::kSdl) SdlDisplay::Instance().Stop();
}

unsigned long long DisplayedFrames(HWND hwnd) {
  return g_kind == DisplayKind::kSdl ? SdlDisplay::Instance().Frames(hwnd) : 0;
}

bool IsScreenSaverInhibited() { return g_kind == DisplayKind::kSdl && SdlDisplay::Instance().ScreenSaverInhibited(); }

void NoteWindowPixelsChanged() { ++g_pixelGeneration; }

void NoteClipboardText(const std::wstring& text) {
  if (g_kind == DisplayKind::kSdl) SdlDisplay::Instance().SetClipboardText(text);
}

}  // namespace qmv::platform::user
