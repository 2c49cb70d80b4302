/*
 * Grabs keys on the root window of an X display and reports their presses as Win32 modifiers and
 * virtual keys. Open makes the connection; until it succeeds, Update and Read do nothing. Update
 * compares the wanted pairs with the list of grabs, releasing and taking only the differences, and
 * Read drains the event queue and matches each key event against that same list. Refused grabs
 * come back through an error handler and a flag, both process-wide.
 */
#include "platform/user/X11HotKeys.h"

#include <algorithm>
#include <iterator>

// Xlib last: its macros (None, Bool, Status, True, ...) would clash with ours.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace qmv::platform::user {
namespace {

struct KeyName {
  UINT vk;
  KeySym sym;
};

const KeyName kKeyNames[] = {
    {VK_MEDIA_PLAY_PAUSE, XF86XK_AudioPlay},
    {VK_MEDIA_STOP, XF86XK_AudioStop},
    {VK_MEDIA_NEXT_TRACK, XF86XK_AudioNext},
    {VK_MEDIA_PREV_TRACK, XF86XK_AudioPrev},
    {VK_VOLUME_UP, XF86XK_AudioRaiseVolume},
    {VK_VOLUME_DOWN, XF86XK_AudioLowerVolume},
    {VK_VOLUME_MUTE, XF86XK_AudioMute},
    {VK_BROWSER_BACK, XF86XK_Back},
    {VK_BROWSER_FORWARD, XF86XK_Forward},
    {VK_SPACE, XK_space},
    {VK_RETURN, XK_Return},
    {VK_ESCAPE, XK_Escape},
    {VK_TAB, XK_Tab},
    {VK_BACK, XK_BackSpace},
    {VK_LEFT, XK_Left},
    {VK_RIGHT, XK_Right},
    {VK_UP, XK_Up},
    {VK_DOWN, XK_Down},
    {VK_HOME, XK_Home},
    {VK_END, XK_End},
    {VK_PRIOR, XK_Prior},
    {VK_NEXT, XK_Next},
    {VK_INSERT, XK_Insert},
    {VK_DELETE, XK_Delete},
    {VK_PAUSE, XK_Pause},
    {VK_SNAPSHOT, XK_Print},
    {VK_OEM_PLUS, XK_equal},
    {VK_OEM_MINUS, XK_minus},
    {VK_OEM_COMMA, XK_comma},
    {VK_OEM_PERIOD, XK_period},
    {VK_ADD, XK_KP_Add},
    {VK_SUBTRACT, XK_KP_Subtract},
    {VK_MULTIPLY, XK_KP_Multiply},
    {VK_DIVIDE, XK_KP_Divide},
};

// The ranges count on both numberings being contiguous: 'C' gives XK_a + 2, which is XK_c. Letters
// use the lower-case symbol, as Shift travels in the mask. A key found nowhere gives NoSymbol,
// which Take treats as not grabbable.
KeySym SymFor(UINT vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= VK_F1 && vk <= VK_F24) return XK_F1 + (vk - VK_F1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return XK_KP_0 + (vk - VK_NUMPAD0);
  for (const KeyName& k : kKeyNames) {
    if (k.vk == vk) return k.sym;
  }
  return NoSymbol;
}

// Other bits, such as MOD_NOREPEAT, drop out here, so they never reach the server.
unsigned MaskFor(UINT modifiers) {
  return ((modifiers & MOD_SHIFT) ? ShiftMask : 0u) | ((modifiers & MOD_CONTROL) ? ControlMask : 0u) |
         ((modifiers & MOD_ALT) ? Mod1Mask : 0u) | ((modifiers & MOD_WIN) ? Mod4Mask : 0u);
}

// Caps Lock and Num Lock do not change which hot key is pressed.
const unsigned kLocks[] = {0u, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Read keeps only these bits of an event's state, so locks and held mouse buttons cannot spoil the
// comparison.
constexpr unsigned kModifierMasks = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// A grab refused (another program holds the key) reports an error; it must
// not end the process as Xlib's default handler would.
bool g_refused = false;
int NoteRefusal(Display*, XErrorEvent*) {
  g_refused = true;
  return 0;
}

}  // namespace

struct X11HotKeys::Impl {
  struct Grab {
    UINT modifiers;
    UINT vk;
    KeyCode code;  // 0: not grabbed (no such key, or another program has it)
    bool down = false;
  };
  Display* x = nullptr;
  std::vector<Grab> grabs;

  void Ungrab(const Grab& g) {
    if (!g.code) return;
    for (unsigned lock : kLocks) XUngrabKey(x, g.code, MaskFor(g.modifiers) | lock, DefaultRootWindow(x));
  }

  Grab Take(UINT modifiers, UINT vk) {
    Grab g{modifiers, vk, 0};
    const KeySym sym = SymFor(vk);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
    if (!code) return g;
    // Grab errors arrive asynchronously. This sync delivers errors of earlier requests to the
    // previous handler; the one after the loop brings in the refusals while NoteRefusal is still
    // installed.
    XSync(x, False);
    g_refused = false;
    XErrorHandler previous = XSetErrorHandler(NoteRefusal);
    for (unsigned lock : kLocks) {
      XGrabKey(x, code, MaskFor(modifiers) | lock, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
    }
    XSync(x, False);
    XSetErrorHandler(previous);
    g.code = code;
    // One refusal among the four lock combinations gives up all four, so a key never works only
    // while Caps Lock is off.
    if (g_refused) {
      Ungrab(g);
      XSync(x, False);
      g.code = 0;
    }
    return g;
  }
};

X11HotKeys::X11HotKeys() : m(std::make_unique<Impl>()) {}

X11HotKeys::~X11HotKeys() {
  if (m->x) XCloseDisplay(m->x);
}

bool X11HotKeys::Open() {
  m->x = XOpenDisplay(nullptr);
  if (!m->x) return false;
  // Held keys repeat as presses alone, so MOD_NOREPEAT can tell them apart.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(m->x, True, &supported);
  return true;
}

void X11HotKeys::Update(const std::vector<std::pair<UINT, UINT>>& wanted) {
  if (!m->x) return;
  auto& grabs = m->grabs;
  for (auto it = grabs.begin(); it != grabs.end();) {
    if (std::find(wanted.begin(), wanted.end(), std::make_pair(it->modifiers, it->vk)) != wanted.end()) {
      ++it;
      continue;
    }
    // Releasing comes before taking: a pair that changed only in MOD_NOREPEAT has the same server
    // grab, and a later ungrab would undo the new one.
    m->Ungrab(*it);
    it = grabs.erase(it);
  }
  for (const auto& [modifiers, vk] : wanted) {
    const bool known = std::any_of(grabs.begin(), grabs.end(), [&, mods = modifiers, key = vk](const Impl::Grab& g) {
      return g.modifiers == mods && g.vk == key;
    });
    // A failed grab is listed too, with code 0, so it is not tried again while it stays wanted.
    if (!known) grabs.push_back(m->Take(modifiers, vk));
  }
  XFlush(m->x);
}

// The callback must not call Update, which can change the vector being walked here.
void X11HotKeys::Read(const std::function<void(UINT, UINT, bool)>& pressed) {
  if (!m->x) return;
  while (XPending(m->x)) {
    XEvent e;
    XNextEvent(m->x, &e);
    if (e.type != KeyPress && e.type != KeyRelease) continue;
    const unsigned mask = e.xkey.state & kModifierMasks;
    for (Impl::Grab& g : m->grabs) {
      if (!g.code || g.code != e.xkey.keycode) continue;
      // A release counts whatever the modifiers, since Ctrl may be let go before the key.
      if (e.type == KeyRelease) {
        g.down = false;
        continue;
      }
      // The match is exact: Ctrl+Shift+P does not fire a hot key for Ctrl+P.
      if (MaskFor(g.modifiers) != mask) continue;
      const bool repeat = g.down;
      g.down = true;
      pressed(g.modifiers, g.vk, repeat);
    }
  }
}

}  // namespace qmv::platform::user
