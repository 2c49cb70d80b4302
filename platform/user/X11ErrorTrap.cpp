/*
 * Notes errors per trapped connection in sets shared under one lock. OnXError fills g_failed, and
 * X11RequestsTaken reads and clears it.
 */
#include "platform/user/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace qmv::platform::user {
namespace {

std::mutex g_errorLock;
std::set<Display*> g_trapped;
std::set<Display*> g_failed;
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int OnXError(Display* display, XErrorEvent* error) {
  XErrorHandler previous;
  {
    std::lock_guard lock(g_errorLock);
    if (g_trapped.count(display)) {
      g_failed.insert(display);
      return 0;
    }
    previous = g_previous;
  }
  // Called with the lock released, so the earlier handler may take its time or use this module.
  return previous ? previous(display, error) : 0;
}

}  // namespace

void X11TrapErrorsOf(Display* display) {
  std::lock_guard lock(g_errorLock);
  g_trapped.insert(display);
  if (!g_installed) {
    g_previous = XSetErrorHandler(OnXError);
    g_installed = true;
  }
}

void X11StopTrappingErrorsOf(Display* display) {
  std::lock_guard lock(g_errorLock);
  g_trapped.erase(display);
  g_failed.erase(display);
}

bool X11RequestsTaken(Display* display) {
  // Must precede the lock: XSync can run OnXError on this thread, which takes the same mutex.
  XSync(display, False);
  std::lock_guard lock(g_errorLock);
  return g_failed.erase(display) == 0;
}

}  // namespace qmv::platform::user
