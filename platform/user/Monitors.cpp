// Monitors: the virtual description, the monitor functions and display modes.
#include "platform/user/Monitors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/base/utf.h"
#include "platform/gdi/DisplayProfiles.h"
#include "platform/user/Display.h"
#include "platform/user/UserInternal.h"
#include "platform/user/shellscalingapi.h"

namespace qmv::platform::user {
namespace {

// Guards g_monitors and g_modeChanges. The mutex is allocated and not freed, so it still works in
// exit handlers such as EndProcessDisplayModes, whatever the order of static destruction. It is
// not recursive: functions ending in Locked expect it held, and the others that use the list take
// it themselves, so they must not be called under it.
std::mutex& MonitorLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Null until ListLocked first builds it. Index 0 is treated as the primary throughout, and callers
// use front() unchecked, so the list must hold at least one monitor with the primary first.
std::vector<MonitorDesc>* g_monitors = nullptr;
// Null until the first recorded change, which readers take as an empty log.
std::vector<DisplayModeChange>* g_modeChanges = nullptr;
// Atomic because it is read without the monitor lock, so that the changer can be called with no
// lock held.
std::atomic<RealDisplayModeChanger> g_realModeChanger{nullptr};

// A monitor that does not say what the registry keeps has its present mode there.
void KeepRegistryModes(std::vector<MonitorDesc>& list) {
  // A width of 0 marks a registry mode nobody set. The present mode must already be filled in,
  // since it is what gets copied.
  for (auto& m : list)
    if (!m.registryMode.width) m.registryMode = m.mode;
}

// The last resort when neither a display nor a description gives a monitor: 1920 by 1080 with 40
// pixels kept out of the work area at the bottom. The present mode is also the first of its modes.
MonitorDesc DefaultMonitor() {
  MonitorDesc m;
  m.rect = RECT{0, 0, 1920, 1080};
  m.work = RECT{0, 0, 1920, 1040};
  m.mode = DisplayMode{1920, 1080, 60, 32};
  m.modes = {m.mode, DisplayMode{1280, 720, 60, 32}, DisplayMode{1024, 768, 60, 32}};
  m.primary = true;
  return m;
}

// An empty or inverted rectangle is refused. The target may be partly written by then, so the
// caller has to drop it on failure.
bool ParseRect(const std::string& value, RECT& r) {
  return std::sscanf(value.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) == 4 && r.right > r.left &&
         r.bottom > r.top;
}

bool ParseModes(const std::string& value, std::vector<DisplayMode>& modes) {
  std::stringstream list(value);
  std::string item;
  while (std::getline(list, item, ',')) {
    DisplayMode mode;
    unsigned w = 0, h = 0, r = 60;
    int used = 0;
    // %n is not counted in the result, so 2 means a size alone, at 60 Hz, and 3 means a refresh
    // rate was read and `used` is valid. For "1920x1080@60i", `used` is 12 and the remaining "i"
    // marks the mode as interlaced; another ending, as in "1920x1080@60p", refuses the whole list.
    int n = std::sscanf(item.c_str(), "%ux%u@%u%n", &w, &h, &r, &used);
    if (n < 2 || !w || !h) return false;
    if (n == 3 && item.compare(static_cast<size_t>(used), std::string::npos, "i") == 0)
      mode.flags = DM_INTERLACED;
    else if (n == 3 && static_cast<size_t>(used) != item.size())
      return false;
    mode.width = w;
    mode.height = h;
    mode.refresh = r;
    modes.push_back(mode);
  }
  // An empty value yields no items and is refused. Modes read before a bad item stay in the
  // vector, which is harmless only because the parser then drops the whole description.
  return !modes.empty();
}

// Call with MonitorLock held. The first call settles the list: from StartDisplay if it succeeds,
// else from the file QMV_DISPLAYS names, else the default monitor. Later calls return the same
// list, so changing the variable afterwards has no effect.
std::vector<MonitorDesc>& ListLocked() {
  if (g_monitors) return *g_monitors;
  g_monitors = new std::vector<MonitorDesc>;
  // This runs under MonitorLock, so StartDisplay must not call back into the functions here that
  // take it. When it returns true its list is used as it stands, so it must contain a monitor.
  if (StartDisplay(*g_monitors)) {
    KeepRegistryModes(*g_monitors);
    return *g_monitors;
  }
  if (const char* path = std::getenv("QMV_DISPLAYS"); path && *path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    int bad = 0;
    // A file that cannot be read or parsed is dropped whole, and the default below takes its
    // place; a half-read layout is not used.
    if (!file || !ParseMonitorDescription(text.str(), *g_monitors, &bad)) g_monitors->clear();
  }
  if (g_monitors->empty()) g_monitors->push_back(DefaultMonitor());
  KeepRegistryModes(*g_monitors);
  return *g_monitors;
}

// Monitor handles are small tagged numbers: index + 1 in the high bits of a
// value no other handle uses.
constexpr ULONG_PTR kMonitorTag = 0x7A00000;

}  // namespace

// Reads one monitor per line, skipping blank lines and comments. Everything is gathered in a local
// list, so `out` is untouched on failure, and `badLine`, which may be null, gets the line number
// counted from 1.
bool ParseMonitorDescription(const std::string& text, std::vector<MonitorDesc>& out, int* badLine) {
  std::vector<MonitorDesc> list;
  std::stringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&] {
    if (badLine) *badLine = number;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    // A # starts a comment anywhere on the line, even within a name.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::stringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word != "monitor") return fail();
    MonitorDesc m;
    m.rect = RECT{0, 0, 1920, 1080};
    bool haveWork = false;
    int width = 1920, height = 1080;
    std::string rest;
    std::getline(words, rest);
    // name= takes the rest of the line's words up to the next key.
    std::stringstream tokens(rest);
    std::vector<std::string> parts;
    while (tokens >> word) {
      // A word without = directly after a name joins it, so "name=Left Panel dpi=120" becomes
      // "name=Left Panel" and "dpi=120". Runs of spaces shrink to one, and the word "primary" ends
      // the name instead of joining it.
      if (word.find('=') == std::string::npos && word != "primary" && !parts.empty() &&
          parts.back().rfind("name=", 0) == 0) {
        parts.back() += " " + word;
      } else {
        parts.push_back(word);
      }
    }
    for (const std::string& part : parts) {
      if (part == "primary") {
        m.primary = true;
        continue;
      }
      auto eq = part.find('=');
      if (eq == std::string::npos) return fail();
      std::string key = part.substr(0, eq), value = part.substr(eq + 1);
      char* end = nullptr;
      errno = 0;
      const long long n = std::strtoll(value.c_str(), &end, 10);
      // Numbers past what a rectangle holds are refused rather than cut to
      // another value: the monitor would land somewhere nobody described.
      const bool numeric = end && *end == 0 && !value.empty() && errno == 0 && n >= INT_MIN && n <= INT_MAX;
      // A known key whose value fails its test falls through the whole chain to the refusal at the
      // end, just like an unknown key: dpi=20 fails the description instead of being clamped.
      if (key == "x" && numeric)
        m.rect.left = static_cast<LONG>(n);
      else if (key == "y" && numeric)
        m.rect.top = static_cast<LONG>(n);
      else if (key == "width" && numeric && n > 0)
        width = static_cast<int>(n);
      else if (key == "height" && numeric && n > 0)
        height = static_cast<int>(n);
      else if (key == "dpi" && numeric && n >= 48 && n <= 960)
        m.dpi = static_cast<UINT>(n);
      else if (key == "refresh" && numeric && n > 0)
        m.mode.refresh = static_cast<DWORD>(n);
      else if (key == "bpp" && numeric && (n == 8 || n == 16 || n == 24 || n == 32))
        m.mode.bpp = static_cast<DWORD>(n);
      else if (key == "work" && ParseRect(value, m.work))
        haveWork = true;
      else if (key == "icc")
        m.icc = Utf8ToWide(value);
      else if (key == "name")
        m.name = Utf8ToWide(value);
      else if (key == "modes" && ParseModes(value, m.modes)) {
      } else
        return fail();
    }
    // The far edges must be coordinates too.
    if (static_cast<long long>(m.rect.left) + width > INT_MAX || static_cast<long long>(m.rect.top) + height > INT_MAX)
      return fail();
    // Width and height are kept apart until the whole line is read, so that x and y may come after
    // them. Right and bottom are exclusive.
    m.rect.right = m.rect.left + width;
    m.rect.bottom = m.rect.top + height;
    m.mode.width = static_cast<DWORD>(width);
    m.mode.height = static_cast<DWORD>(height);
    // Without work= the whole monitor is work area.
    if (!haveWork) m.work = m.rect;
    // The present mode has to be in the list, because ChangeDisplaySettingsExW looks modes up
    // there and could otherwise not switch back to it. Depth is left out of the comparison since
    // the loop below gives every mode the monitor's own.
    bool hasOwn = std::any_of(m.modes.begin(), m.modes.end(), [&](const DisplayMode& d) {
      return d.width == m.mode.width && d.height == m.mode.height && d.refresh == m.mode.refresh && !d.flags;
    });
    if (!hasOwn) m.modes.insert(m.modes.begin(), m.mode);
    for (auto& mode : m.modes) mode.bpp = m.mode.bpp;
    list.push_back(std::move(m));
  }
  // A text with no monitor in it is an error too, reported at the last line read, or 0 for an
  // empty text.
  if (list.empty()) return fail();
  auto primary = std::find_if(list.begin(), list.end(), [](const MonitorDesc& m) { return m.primary; });
  if (primary == list.end()) primary = list.begin();
  // Moves the primary to the front and keeps the order of the others: A, B, P, C becomes P, A, B,
  // C. The first monitor marked primary wins, or the first of all when none is marked.
  std::rotate(list.begin(), primary, primary + 1);
  // Clears the mark on any further monitor that claimed to be primary.
  for (size_t i = 0; i < list.size(); ++i) list[i].primary = i == 0;
  out = std::move(list);
  return true;
}

// Returns a copy, so callers can walk it, or call out to a window or callback, without holding the
// lock.
std::vector<MonitorDesc> Monitors() {
  std::lock_guard guard(MonitorLock());
  return ListLocked();
}

size_t MonitorCount() {
  std::lock_guard guard(MonitorLock());
  return ListLocked().size();
}

RECT VirtualScreenRect() {
  std::lock_guard guard(MonitorLock());
  RECT r = ListLocked().front().rect;
  // The union covers gaps between monitors as well. 0,0,1920,1080 with -1280,0,0,1024 gives
  // -1280,0,1920,1080.
  for (const auto& m : ListLocked()) UnionRect(&r, &r, &m.rect);
  return r;
}

// The primary monitor's DPI, read afresh on each call, so it changes when SetMonitors brings
// another primary.
UINT SystemDpi() {
  std::lock_guard guard(MonitorLock());
  return ListLocked().front().dpi;
}

RECT PrimaryMonitorRect() {
  std::lock_guard guard(MonitorLock());
  return ListLocked().front().rect;
}

RECT PrimaryWorkArea() {
  std::lock_guard guard(MonitorLock());
  return ListLocked().front().work;
}

// The handle encodes a position, not a particular monitor: index 0 is 0x7A00010 and index 1 is
// 0x7A00020. After SetMonitors an old handle means whatever now stands at that index.
HMONITOR MonitorHandle(size_t index) {
  if (index >= MonitorCount()) return nullptr;
  return reinterpret_cast<HMONITOR>(kMonitorTag + ((index + 1) << 4));
}

int MonitorIndex(HMONITOR monitor) {
  auto value = reinterpret_cast<ULONG_PTR>(monitor);
  // Rejects the bare tag, which would make the index wrap below zero, and values with low bits
  // set, which MonitorHandle does not produce. 0x7A00020 passes: 0x20 >> 4 is 2, less 1 is index
  // 1.
  if (value <= kMonitorTag || (value & 0xF)) return -1;
  size_t index = ((value - kMonitorTag) >> 4) - 1;
  return index < MonitorCount() ? static_cast<int>(index) : -1;
}

// Replaces the whole list; the caller must put the primary first, as nothing is reordered here. An
// empty list is ignored, which keeps front() valid elsewhere.
void SetMonitors(std::vector<MonitorDesc> monitors) {
  if (monitors.empty()) return;
  KeepRegistryModes(monitors);
  {
    std::lock_guard guard(MonitorLock());
    // Going through ListLocked completes the first-time setup before the assignment, so that setup
    // cannot later overwrite the new list.
    ListLocked() = std::move(monitors);
  }
  // Called once the lock is released, so it can use the functions here that take it.
  FollowPrimaryMonitor();
}

std::vector<DisplayModeChange> DisplayModeChanges() {
  std::lock_guard guard(MonitorLock());
  return g_modeChanges ? *g_modeChanges : std::vector<DisplayModeChange>{};
}

void ClearDisplayModeChanges() {
  std::lock_guard guard(MonitorLock());
  if (g_modeChanges) g_modeChanges->clear();
}

namespace {

// GetICMProfileW asks here for a display device's own profile (icc=).
std::wstring ProfileOfDisplayDevice(const std::wstring& device) {
  std::lock_guard guard(MonitorLock());
  const auto& list = ListLocked();
  // An unknown device gets an empty string, the same answer as a monitor with no profile.
  for (size_t i = 0; i < list.size(); ++i)
    if (device.empty() ? i == 0 : device == L"\\\\.\\DISPLAY" + std::to_wstring(i + 1)) return list[i].icc;
  return std::wstring();
}

// The constant exists for its initialiser, which registers the lookup during static
// initialisation; the comma makes the value true. The lookup itself does not run until somebody
// asks for a profile.
[[maybe_unused]] const bool kDisplayProfilesAnswered = (gdi::SetDisplayProfileLookup(&ProfileOfDisplayDevice), true);

}  // namespace

namespace {

// Zero inside the rectangle. Right and bottom are exclusive, hence the + 1: against 0 to 1920, x =
// 1919 is at distance 0 and x = 1920 at distance 1. Squares are compared as they are, since no
// root is needed to rank them.
long long DistanceSquared(const RECT& r, POINT p) {
  long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

// The index of the monitor a rectangle is most on (as MonitorFromRect with
// `flags`), -1 for none. Read in place: the window functions ask it for every
// DPI they scale by, and a copy of the list costs more than the search.
int IndexFromRectLocked(const std::vector<MonitorDesc>& list, const RECT& rect, DWORD flags) {
  long long bestArea = 0;
  int best = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    RECT overlap;
    if (IntersectRect(&overlap, &rect, &list[i].rect)) {
      long long area = static_cast<long long>(overlap.right - overlap.left) * (overlap.bottom - overlap.top);
      // Strictly greater, so on equal areas the earlier monitor wins, and with it the primary.
      if (area > bestArea) {
        bestArea = area;
        best = static_cast<int>(i);
      }
    }
  }
  if (best < 0) {
    // An empty rectangle on a monitor still belongs to it.
    POINT corner{rect.left, rect.top};
    // IntersectRect fails for an empty rectangle, so its corner is tested instead. The loop does
    // not stop at a match: where monitors overlap, the last one holding the corner is taken.
    for (size_t i = 0; i < list.size(); ++i) {
      if (PtInRect(&list[i].rect, corner)) best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return 0;
  if (flags == MONITOR_DEFAULTTONEAREST) {
    // Nearness is measured from the rectangle's centre, not its closest edge; a tie goes to the
    // earlier monitor.
    POINT center{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    long long bestDistance = -1;
    for (size_t i = 0; i < list.size(); ++i) {
      long long d = DistanceSquared(list[i].rect, center);
      if (bestDistance < 0 || d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(i);
      }
    }
    return best;
  }
  // MONITOR_DEFAULTTONULL ends here, as does an unknown flag value.
  return -1;
}

HMONITOR FromRect(const RECT& rect, DWORD flags) {
  int index;
  {
    std::lock_guard guard(MonitorLock());
    // Only the index is found under the lock. MonitorHandle takes the same lock to check it, so
    // the guard's block must end first.
    index = IndexFromRectLocked(ListLocked(), rect, flags);
  }
  return index >= 0 ? MonitorHandle(static_cast<size_t>(index)) : nullptr;
}

// The rectangle that places a window on a monitor: its top-level window's
// (the normal position while minimised); false for no window.
bool PlacingRect(HWND hwnd, RECT& r) {
  // The user lock is released on return, and callers take the monitor lock only afterwards,
  // working on the copied rectangle. A child window is placed by its top-level ancestor, found by
  // climbing until the parent is the root.
  Guard guard(UserLock());
  Window* w = FindWindowLocked(hwnd);
  if (!w) return false;
  Window* top = w;
  while (top->parent && !IsRootLocked(top->parent)) top = top->parent;
  r = (top->style & WS_MINIMIZE) ? top->placement.rcNormalPosition : WindowRectScreenLocked(top);
  return true;
}

}  // namespace
}  // namespace qmv::platform::user

using namespace qmv::platform::user;

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  // A point becomes a rectangle of one pixel, because an empty one overlaps nothing and would miss
  // the area search.
  RECT r{point.x, point.y, point.x + 1, point.y + 1};
  return FromRect(r, flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) return nullptr;
  return FromRect(*rect, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  // With no such window there is nothing to be nearest to, so both other defaults give the
  // primary.
  if (!PlacingRect(hwnd, r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
  return FromRect(r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  int index = MonitorIndex(monitor);
  // The size must match one of the two structures exactly, because it alone tells which one the
  // caller passed and how much may be written.
  if (index < 0 || !info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto list = Monitors();
  const MonitorDesc& m = list[static_cast<size_t>(index)];
  info->rcMonitor = m.rect;
  info->rcWork = m.work;
  info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
  // The size was checked above, so the cast to the larger structure holds.
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    auto* ex = static_cast<MONITORINFOEXW*>(info);
    std::wstring name = L"\\\\.\\DISPLAY" + std::to_wstring(index + 1);
    // wcsncpy leaves a name that is cut short unterminated, hence the explicit zero after it.
    std::wcsncpy(ex->szDevice, name.c_str(), CCHDEVICENAME - 1);
    ex->szDevice[CCHDEVICENAME - 1] = 0;
  }
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  // The callback works from a copy with no lock held, so it may call the monitor functions, and a
  // change it makes does not disturb this walk.
  auto list = Monitors();
  for (size_t i = 0; i < list.size(); ++i) {
    RECT r = list[i].rect;
    // With a clip, the callback is given the part of the monitor inside it, and monitors outside
    // are skipped.
    if (clip && !IntersectRect(&r, &r, clip)) continue;
    // The callback ends the walk by returning FALSE, and the caller sees that as FALSE too.
    if (!proc(MonitorHandle(i), hdc, &r, data)) return FALSE;
  }
  return TRUE;
}

// The list keeps one DPI per monitor, so both axes and all the types give the same number.
HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY) {
  int index = MonitorIndex(monitor);
  if (index < 0 || !dpiX || !dpiY) return E_INVALIDARG;
  UINT dpi = Monitors()[static_cast<size_t>(index)].dpi;
  if (type == MDT_RAW_DPI) dpi = USER_DEFAULT_SCREEN_DPI * dpi / USER_DEFAULT_SCREEN_DPI;
  *dpiX = *dpiY = dpi;
  return S_OK;
}

UINT GetDpiForWindow(HWND hwnd) {
  RECT r{};
  if (!PlacingRect(hwnd, r)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Off every monitor, the primary's.
  std::lock_guard guard(MonitorLock());
  // Searches the list in place under the lock instead of going through a handle, which would lock
  // again and need a copy of the list.
  const auto& list = ListLocked();
  int index = IndexFromRectLocked(list, r, MONITOR_DEFAULTTONULL);
  return list[static_cast<size_t>(index < 0 ? 0 : index)].dpi;
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW info, DWORD) {
  if (!info || info->cb < sizeof(DISPLAY_DEVICEW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto list = Monitors();
  auto fill = [](WCHAR* dst, size_t cap, const std::wstring& src) {
    std::wcsncpy(dst, src.c_str(), cap - 1);
    dst[cap - 1] = 0;
  };
  // Clears everything after cb, so the fields not set below read as zero or empty. cb is the
  // caller's and is kept.
  std::memset(reinterpret_cast<BYTE*>(info) + sizeof(DWORD), 0, sizeof(DISPLAY_DEVICEW) - sizeof(DWORD));
  if (!device) {
    // Adapters: one per monitor, as a multi-head card lists its outputs.
    if (index >= list.size()) return FALSE;
    fill(info->DeviceName, 32, L"\\\\.\\DISPLAY" + std::to_wstring(index + 1));
    fill(info->DeviceString, 128, L"QMV Virtual Display Adapter");
    fill(info->DeviceID, 128, L"PCI\\VEN_0000&DEV_0000");
    info->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (list[index].primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    return TRUE;
  }
  // Monitors of an adapter: exactly one.
  std::wstring name = device;
  for (size_t i = 0; i < list.size(); ++i) {
    if (name != L"\\\\.\\DISPLAY" + std::to_wstring(i + 1)) continue;
    // The adapter was found, but its only monitor has index 0; a higher index ends the
    // enumeration.
    if (index != 0) return FALSE;
    fill(info->DeviceName, 32, name + L"\\Monitor0");
    fill(info->DeviceString, 128, list[i].name);
    fill(info->DeviceID, 128, L"MONITOR\\QMV0000\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000");
    info->StateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
    return TRUE;
  }
  return FALSE;
}

namespace {

// Null means the primary at index 0, and -1 an unknown name. The comparison is exact, including
// case.
int DeviceIndex(LPCWSTR device) {
  if (!device) return 0;
  auto count = MonitorCount();
  for (size_t i = 0; i < count; ++i) {
    if (std::wstring(device) == L"\\\\.\\DISPLAY" + std::to_wstring(i + 1)) return static_cast<int>(i);
  }
  return -1;
}

void FillMode(DEVMODEW& dm, const DisplayMode& mode, const MonitorDesc& m) {
  // dmSize is the caller's and has to outlive the memset below; 0 is taken as the full size.
  WORD size = dm.dmSize ? dm.dmSize : static_cast<WORD>(sizeof(DEVMODEW));
  std::memset(&dm, 0, sizeof(DEVMODEW));
  dm.dmSize = size;
  dm.dmSpecVersion = 0x0401;
  std::wcsncpy(dm.dmDeviceName, L"QMV Virtual Display", CCHDEVICENAME - 1);
  dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY | DM_POSITION |
                DM_DISPLAYORIENTATION;
  dm.dmBitsPerPel = mode.bpp;
  dm.dmPelsWidth = mode.width;
  dm.dmPelsHeight = mode.height;
  dm.dmDisplayFrequency = mode.refresh;
  dm.dmDisplayFlags = mode.flags;
  // The position is the monitor's present one, whichever mode is being described.
  dm.dmPosition = POINTL{m.rect.left, m.rect.top};
}

// Puts a mode on monitor `index` of `list`: the monitor's rectangle grows or
// shrinks from its top-left corner, its work area keeps its margins.
void ApplyDisplayModeTo(std::vector<MonitorDesc>& list, size_t index, const DisplayMode& mode) {
  MonitorDesc& m = list[index];
  // Both rectangles move by the same difference. From 1920 by 1080 with work height 1040 to 1280
  // by 720, dw is -640 and dh is -360, so the work area becomes 1280 by 680 and still leaves 40 at
  // the bottom. Neighbouring monitors are not moved.
  LONG dw = static_cast<LONG>(mode.width) - (m.rect.right - m.rect.left);
  LONG dh = static_cast<LONG>(mode.height) - (m.rect.bottom - m.rect.top);
  m.mode = mode;
  m.rect.right += dw;
  m.rect.bottom += dh;
  m.work.right += dw;
  m.work.bottom += dh;
}

// Takes the lock itself, so it is called after SetMonitors and not from within a guarded block.
void RecordDisplayModeChange(size_t index, const DisplayMode& mode, DWORD flags) {
  std::lock_guard guard(MonitorLock());
  if (!g_modeChanges) g_modeChanges = new std::vector<DisplayModeChange>;
  g_modeChanges->push_back(DisplayModeChange{index, mode, flags});
}

}  // namespace

BOOL EnumDisplaySettingsExW(LPCWSTR device, DWORD modeNum, DEVMODEW* devMode, DWORD) {
  int index = DeviceIndex(device);
  if (index < 0 || !devMode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto list = Monitors();
  const MonitorDesc& m = list[static_cast<size_t>(index)];
  // These two are values at the very top of the DWORD range, so they must be tested before the
  // bounds check, which would refuse them.
  if (modeNum == ENUM_CURRENT_SETTINGS || modeNum == ENUM_REGISTRY_SETTINGS) {
    FillMode(*devMode, modeNum == ENUM_CURRENT_SETTINGS ? m.mode : m.registryMode, m);
    return TRUE;
  }
  // The end of the list, which callers reach by counting up; no error is set.
  if (modeNum >= m.modes.size()) return FALSE;
  FillMode(*devMode, m.modes[modeNum], m);
  return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeNum, DEVMODEW* devMode) {
  return EnumDisplaySettingsExW(device, modeNum, devMode, 0);
}

LONG ChangeDisplaySettingsExW(LPCWSTR device, DEVMODEW* devMode, HWND hwnd, DWORD flags, LPVOID param) {
  int index = DeviceIndex(device);
  // The window is reserved; the pointer carries television-output
  // parameters, which no monitor here has.
  if (index < 0 || hwnd || param) return DISP_CHANGE_BADPARAM;
  // Saving for everyone, or saving without switching, is a registry matter.
  if ((flags & (CDS_GLOBAL | CDS_NORESET)) && !(flags & CDS_UPDATEREGISTRY)) return DISP_CHANGE_BADFLAGS;
  // All edits go to this copy and take effect only through SetMonitors. An early return therefore
  // leaves nothing behind, not even a new registry mode when the display refuses the switch.
  auto list = Monitors();
  const size_t at = static_cast<size_t>(index);
  MonitorDesc& m = list[at];
  DisplayMode wanted = m.mode;
  // A structure too short for the display fields holds no mode we could read.
  constexpr size_t kModeFieldsEnd = offsetof(DEVMODEW, dmDisplayFrequency) + sizeof(DWORD);
  if (devMode && devMode->dmSize < kModeFieldsEnd) return DISP_CHANGE_BADMODE;
  if (!devMode) {
    // Back to the mode the registry keeps.
    wanted = m.registryMode;
  } else {
    // Fields not named in dmFields keep their present value. Asking the default monitor for width
    // 1280 alone means 1280 by 1080, which is not in its list and is refused.
    if (devMode->dmFields & DM_PELSWIDTH) wanted.width = devMode->dmPelsWidth;
    if (devMode->dmFields & DM_PELSHEIGHT) wanted.height = devMode->dmPelsHeight;
    if (devMode->dmFields & DM_DISPLAYFREQUENCY) wanted.refresh = devMode->dmDisplayFrequency;
    if (devMode->dmFields & DM_BITSPERPEL) wanted.bpp = devMode->dmBitsPerPel;
    if (devMode->dmFields & DM_DISPLAYFLAGS) wanted.flags = devMode->dmDisplayFlags & DM_INTERLACED;
  }
  // A display's own monitor may have modes its list leaves out: its server
  // is asked for the mode instead.
  const RealDisplayModeChanger changer = g_realModeChanger.load();
  const bool listed = std::find(m.modes.begin(), m.modes.end(), wanted) != m.modes.end();
  if (!listed && !(m.real && changer)) return DISP_CHANGE_BADMODE;
  // A test is answered from the list alone, because asking the changer would really switch the
  // display. An unlisted mode thus fails the test even where a real display might accept it.
  if (flags & CDS_TEST) return listed ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_BADMODE;
  if (flags & CDS_UPDATEREGISTRY) {
    m.registryMode = wanted;
    // Saved without switching: no change is recorded and no window is told.
    if (flags & CDS_NORESET) {
      SetMonitors(list);
      return DISP_CHANGE_SUCCESSFUL;
    }
  }
  const bool temporary = (flags & CDS_FULLSCREEN) != 0;
  // The mode is already on, so there is nothing to switch, record or announce; a new registry mode
  // is still stored. CDS_RESET forces the full path.
  if (wanted == m.mode && !(flags & CDS_RESET)) {
    if (flags & CDS_UPDATEREGISTRY) SetMonitors(list);
    return DISP_CHANGE_SUCCESSFUL;
  }
  // The desktop's own displays change only where their server lets them.
  if (m.real && (!changer || !changer(m.rect, wanted))) return listed ? DISP_CHANGE_FAILED : DISP_CHANGE_BADMODE;
  ApplyDisplayModeTo(list, at, wanted);
  // A later change without CDS_FULLSCREEN clears the mark, and the mode then stays when the
  // process ends.
  m.temporaryMode = temporary;
  // Stored before the broadcast below, so a window that handles WM_DISPLAYCHANGE already reads the
  // new sizes.
  SetMonitors(list);
  RecordDisplayModeChange(at, wanted, flags);
  if (temporary) {
    // A function static, so the exit handler is registered once, at the first temporary change,
    // however many follow.
    static const bool endsWithProcess = std::atexit(&EndProcessDisplayModes) == 0;
    (void)endsWithProcess;
  }
  // Sent with no monitor lock held, since handlers commonly ask for monitor sizes. The time limit
  // of 2000 ms keeps a stuck window from blocking the change.
  SendMessageTimeoutW(HWND_BROADCAST, WM_DISPLAYCHANGE, wanted.bpp, MAKELPARAM(wanted.width, wanted.height),
                      SMTO_ABORTIFHUNG, 2000, nullptr);
  return DISP_CHANGE_SUCCESSFUL;
}

LONG ChangeDisplaySettingsW(DEVMODEW* devMode, DWORD flags) {
  return ChangeDisplaySettingsExW(nullptr, devMode, nullptr, flags, nullptr);
}

// Null takes the changer away, after which monitors marked real refuse to switch.
void qmv::platform::user::SetRealDisplayModeChanger(RealDisplayModeChanger changer) { g_realModeChanger = changer; }

// Puts monitors with a temporary mode back to their registry mode. Runs at exit once a temporary
// change was made, and can be called earlier: clearing the mark makes a second call pass over the
// monitors already restored.
void qmv::platform::user::EndProcessDisplayModes() {
  auto list = Monitors();
  bool changed = false;
  const RealDisplayModeChanger changer = g_realModeChanger.load();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].temporaryMode) continue;
    // A real display's server keeps what it was given: it is asked back.
    if (list[i].real && (!changer || !changer(list[i].rect, list[i].registryMode))) continue;
    // Reached for a real display only after its server agreed, so the list keeps matching the
    // screen; a refused one stays marked as temporary.
    ApplyDisplayModeTo(list, i, list[i].registryMode);
    list[i].temporaryMode = false;
    changed = true;
  }
  // The process is going: its windows hear nothing of it.
  if (changed) SetMonitors(list);
}
