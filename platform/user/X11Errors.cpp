#include "platform/user/X11Errors.h"

#include <deque>
#include <mutex>
#include <unordered_set>

#include "platform/user/SdlLibrary.h"

// Xlib (through SDL's window-manager header) last: its macros (None, Bool,
// Status, ...) would clash with ours.
#include <SDL_syswm.h>

namespace qmv::platform::user {
namespace {

// The windows destroyed lately. The server hands out window ids afresh
// (Xlib reuses an id only once its range is used up), so a bounded memory of
// the last few thousand is enough for the errors still in flight.
constexpr size_t kGoneKept = 4096;

struct GoneWindows {
  std::mutex lock;
  std::unordered_set<unsigned long> ids;
  std::deque<unsigned long> order;
  XErrorHandler previous = nullptr;
};

GoneWindows& Gone() {
  static GoneWindows* gone = new GoneWindows;  // lives as long as Xlib may call
  return *gone;
}

unsigned long XWindowOf(SDL_Window* window) {
  if (!window || !SDL_GetWindowWMInfo) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

int OnXError(Display* display, XErrorEvent* error) {
  GoneWindows& gone = Gone();
  XErrorHandler previous;
  {
    std::lock_guard<std::mutex> guard(gone.lock);
    const bool aboutWindow =
        error->error_code == BadWindow || error->error_code == BadMatch || error->error_code == BadDrawable;
    if (aboutWindow && gone.ids.count(error->resourceid)) return 0;
    previous = gone.previous;
  }
  return previous ? previous(display, error) : 0;
}

}  // namespace

void X11PassOverErrorsOfGoneWindows() {
  GoneWindows& gone = Gone();
  std::lock_guard<std::mutex> guard(gone.lock);
  XErrorHandler previous = XSetErrorHandler(OnXError);
  // A display started again keeps the handler it had before the first start.
  if (previous != OnXError) gone.previous = previous;
}

void X11NoteWindowGoing(SDL_Window* window) {
  const unsigned long id = XWindowOf(window);
  if (!id) return;
  GoneWindows& gone = Gone();
  std::lock_guard<std::mutex> guard(gone.lock);
  if (!gone.ids.insert(id).second) return;
  gone.order.push_back(id);
  if (gone.order.size() > kGoneKept) {
    gone.ids.erase(gone.order.front());
    gone.order.pop_front();
  }
}

void X11NoteWindowMade(SDL_Window* window) {
  const unsigned long id = XWindowOf(window);
  if (!id) return;
  GoneWindows& gone = Gone();
  std::lock_guard<std::mutex> guard(gone.lock);
  gone.ids.erase(id);  // the id handed out again: errors about it count
}

}  // namespace qmv::platform::user
