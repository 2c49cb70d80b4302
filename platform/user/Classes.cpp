// Window classes: registration, look-up by name or atom, class longs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <vector>

#include "platform/user/Desktop.h"
#include "platform/user/SystemClasses.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {

// The caller must hold UserLock while it uses the table. Entries stay in order of registration,
// which the look-ups below depend on when several match.
std::vector<std::shared_ptr<WindowClass>>& ClassTableLocked() {
  static auto* table = new std::vector<std::shared_ptr<WindowClass>>;
  return *table;
}

namespace {

// Compares without regard to case. The loop stops where either name ends, and they are equal only
// if both end there: "Edit" and "EDITBOX" part at the fourth index.
bool SameName(const std::wstring& a, LPCWSTR b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return i == a.size() && !b[i];
}

bool Matches(const WindowClass& cls, LPCWSTR name) {
  // A name may be an atom disguised as a pointer; it must be compared as a number, never read as a
  // string.
  if (IS_INTRESOURCE(name)) return cls.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
  return SameName(cls.name, name);
}

// Shared by the public functions and RegisterSystemClass. The record is built completely before
// the lock is taken, and only the duplicate check and the insertion happen under it.
ATOM Register(const WNDCLASSEXW& wc, ATOM fixedAtom = 0, bool system = false) {
  if (!wc.lpszClassName || (!IS_INTRESOURCE(wc.lpszClassName) && !*wc.lpszClassName) || wc.cbClsExtra < 0 ||
      wc.cbWndExtra < 0 || wc.cbClsExtra > 40000 || wc.cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (IS_INTRESOURCE(wc.lpszClassName)) {
    // Registering under an integer atom needs the atom to name a string already.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc.lpszClassName;
  cls->style = wc.style;
  cls->proc = wc.lpfnWndProc;
  cls->clsExtra = wc.cbClsExtra;
  cls->wndExtra = wc.cbWndExtra;
  cls->instance = wc.hInstance;
  cls->icon = wc.hIcon;
  cls->iconSmall = wc.hIconSm;
  cls->cursor = wc.hCursor;
  cls->background = wc.hbrBackground;
  // A string is copied, so the caller's buffer may go away; a resource number or null is kept as
  // the pointer itself. Readers tell the two apart by whether menuName is empty.
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) {
    cls->menuName = wc.lpszMenuName;
  } else {
    cls->menuResource = wc.lpszMenuName;
  }
  cls->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
  cls->system = system;
  UINT atom = fixedAtom ? fixedAtom : ClassAtom(cls->name);
  if (!atom) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  cls->atom = static_cast<ATOM>(atom);
  // Only an atom obtained from ClassAtom has to be given back; a fixed one does not.
  cls->ownsAtom = !fixedAtom;
  {
    Guard guard(UserLock());
    bool exists = false;
    for (auto& existing : ClassTableLocked()) {
      // Names clash within one instance, or across instances when either class is global. Two
      // modules can each register a local "Panel", but not once one of them is CS_GLOBALCLASS.
      exists = exists || (Matches(*existing, wc.lpszClassName) && (existing->instance == wc.hInstance ||
                                                                   (existing->style & CS_GLOBALCLASS) ||
                                                                   (wc.style & CS_GLOBALCLASS)));
    }
    if (!exists) {
      ClassTableLocked().push_back(cls);
      return cls->atom;
    }
  }
  // Reached only for a duplicate: the atom taken above is returned, or its reference would leak.
  if (cls->ownsAtom) ReleaseClassAtom(atom);
  SetLastError(ERROR_CLASS_ALREADY_EXISTS);
  return 0;
}

}  // namespace

namespace {

// Holds callbacks that register classes on first need, so the work waits until somebody looks a
// class up.
struct ClassProviders {
  std::mutex lock;  // held while providers run, so no look-up sees half of them
  std::vector<void (*)()> pending;
  std::atomic<bool> any{false};
};

ClassProviders& Providers() {
  static auto* providers = new ClassProviders;
  return *providers;
}

}  // namespace

void AddClassProvider(void (*provide)()) {
  auto& providers = Providers();
  std::lock_guard guard(providers.lock);
  providers.pending.push_back(provide);
  // Set after the push, so a thread that sees the flag finds the provider once it gets the lock.
  providers.any.store(true, std::memory_order_release);
}

// Call this without UserLock: providers register classes, and Register takes that lock while
// providers.lock is held. Taking the two in the opposite order could deadlock.
void ProvideClasses() {
  auto& providers = Providers();
  // The usual case, with nothing pending, costs one atomic read and no lock.
  if (!providers.any.load(std::memory_order_acquire)) return;
  std::lock_guard guard(providers.lock);
  // A provider registers classes only; it never looks one up, so it cannot come back here.
  while (!providers.pending.empty()) {
    auto provide = providers.pending.front();
    providers.pending.erase(providers.pending.begin());
    provide();
  }
  // Cleared only after the last provider returns. Until then other threads see the flag, wait on
  // the lock, and go on when the classes are registered.
  providers.any.store(false, std::memory_order_release);
}

// The global style lets every instance find the class, and the system mark makes UnregisterClassW
// pass over it. An atom of 0 means one is allocated from the name.
ATOM RegisterSystemClass(const WNDCLASSEXW& wc, ATOM atom) {
  WNDCLASSEXW global = wc;
  global.style |= CS_GLOBALCLASS;
  return Register(global, atom, true);
}

// An exact instance match ends the search. Otherwise the first class of that name is kept as a
// fallback and replaced by any later global one. The shared pointer keeps the record alive even if
// it leaves the table. The caller holds UserLock.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance) {
  if (!name) return nullptr;
  std::shared_ptr<WindowClass> any;
  for (auto& cls : ClassTableLocked()) {
    if (!Matches(*cls, name)) continue;
    if (cls->instance == instance) return cls;
    if (!any || (cls->style & CS_GLOBALCLASS)) any = cls;
  }
  return any;
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(*wc);
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The initialisers are positional and follow the field order of WNDCLASSEXW; the last, null, is
  // the small icon that WNDCLASSW lacks.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
  return Register(ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  // Pending classes must be in the table before it is searched, and the call has to come before
  // UserLock is taken.
  ProvideClasses();
  UINT released = 0;
  {
    Guard guard(UserLock());
    auto& table = ClassTableLocked();
    auto it = table.begin();
    for (; it != table.end(); ++it) {
      auto& cls = **it;
      // System classes are skipped, so a program's own class of the same name further on can still
      // be found.
      if (!Matches(cls, className) || cls.system) continue;
      if (cls.instance != instance && !(cls.style & CS_GLOBALCLASS)) continue;
      break;
    }
    if (it == table.end()) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return FALSE;
    }
    // Windows still use the record, so it has to stay.
    if ((*it)->windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    // The atom is noted before the erase, which may destroy the record, and released after the
    // lock is dropped.
    if ((*it)->ownsAtom) released = (*it)->atom;
    table.erase(it);
  }
  // The name's number goes back to the session's table once no process holds it.
  if (released) ReleaseClassAtom(released);
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW wc) {
  if (!wc) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  ProvideClasses();
  Guard guard(UserLock());
  auto cls = FindClassLocked(className, instance);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  wc->style = cls->style;
  wc->lpfnWndProc = cls->proc;
  wc->cbClsExtra = cls->clsExtra;
  wc->cbWndExtra = cls->wndExtra;
  wc->hInstance = cls->instance;
  wc->hIcon = cls->icon;
  wc->hIconSm = cls->iconSmall;
  wc->hCursor = cls->cursor;
  wc->hbrBackground = cls->background;
  // For a string this points into the class record, so it is good only as long as the class is
  // registered and its menu name unchanged.
  wc->lpszMenuName = cls->menuName.empty() ? cls->menuResource : cls->menuName.c_str();
  // The caller's own pointer is handed back, so a query by atom gets the atom here and not the
  // name.
  wc->lpszClassName = className;
  // The documented answer is the class atom, as a BOOL.
  return cls->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW wc) {
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof ex;
  BOOL found = GetClassInfoExW(instance, className, &ex);
  // A null structure is accepted: the result then just says whether the class exists.
  if (found && wc) {
    *wc = WNDCLASSW{ex.style, ex.lpfnWndProc, ex.cbClsExtra,    ex.cbWndExtra,   ex.hInstance,
                    ex.hIcon, ex.hCursor,     ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
  }
  return found;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int maxCount) {
  if (!name || maxCount <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::wstring text;
  {
    Guard guard(UserLock());
    // The name is copied while the lock is held, because the window may vanish afterwards.
    if (Window* w = FindWindowLocked(hwnd)) text = w->cls->name;
  }
  // No text means the window is not in this process's table, so it is asked for as a foreign one,
  // outside the lock.
  if (text.empty() && !ForeignWindowText(hwnd, &text, nullptr)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // One place is kept for the terminator: "Button" with maxCount 4 gives "But" and returns 3.
  int count = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
  text.copy(name, static_cast<size_t>(count));
  name[count] = 0;
  return count;
}

namespace {

// The sign is tested before the cast, which would turn a negative index into a huge number. With 8
// extra bytes, an 8-byte value fits at 0 but not at 1.
bool ClassExtraRange(const WindowClass& cls, int index, size_t size) {
  return index >= 0 && static_cast<size_t>(index) + size <= cls.extra.size();
}

}  // namespace

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return 0;
  auto& cls = *w->cls;
  // The named fields have negative indexes and the extra bytes start at 0, so one parameter serves
  // both.
  switch (index) {
    case GCLP_MENUNAME:
      return reinterpret_cast<ULONG_PTR>(cls.menuName.empty() ? cls.menuResource : cls.menuName.c_str());
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(cls.background);
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(cls.cursor);
    case GCLP_HICON:
      return reinterpret_cast<ULONG_PTR>(cls.icon);
    case GCLP_HICONSM:
      return reinterpret_cast<ULONG_PTR>(cls.iconSmall);
    case GCLP_HMODULE:
      return reinterpret_cast<ULONG_PTR>(cls.instance);
    case GCL_CBWNDEXTRA:
      return static_cast<ULONG_PTR>(cls.wndExtra);
    case GCL_CBCLSEXTRA:
      return static_cast<ULONG_PTR>(cls.clsExtra);
    case GCLP_WNDPROC:
      return reinterpret_cast<ULONG_PTR>(cls.proc);
    case GCL_STYLE:
      return cls.style;
    case GCW_ATOM:
      return cls.atom;
    default:
      break;
  }
  if (!ClassExtraRange(cls, index, sizeof(ULONG_PTR))) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  ULONG_PTR value = 0;
  // Offsets need not be aligned, so the value is copied out byte by byte rather than read through
  // a cast pointer.
  std::memcpy(&value, cls.extra.data() + index, sizeof value);
  return value;
}

// Changes the class record itself, not a copy for this window, and returns the previous value. A
// result of 0 can mean failure or that the field held 0.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return 0;
  auto& cls = *w->cls;
  ULONG_PTR old = 0;
  switch (index) {
    case GCLP_HBRBACKGROUND:
      old = reinterpret_cast<ULONG_PTR>(cls.background);
      cls.background = reinterpret_cast<HBRUSH>(value);
      return old;
    case GCLP_HCURSOR:
      old = reinterpret_cast<ULONG_PTR>(cls.cursor);
      cls.cursor = reinterpret_cast<HCURSOR>(value);
      return old;
    case GCLP_HICON:
      old = reinterpret_cast<ULONG_PTR>(cls.icon);
      cls.icon = reinterpret_cast<HICON>(value);
      return old;
    case GCLP_HICONSM:
      old = reinterpret_cast<ULONG_PTR>(cls.iconSmall);
      cls.iconSmall = reinterpret_cast<HICON>(value);
      return old;
    case GCLP_WNDPROC:
      old = reinterpret_cast<ULONG_PTR>(cls.proc);
      cls.proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GCL_STYLE:
      old = cls.style;
      cls.style = static_cast<UINT>(value);
      return old;
    case GCLP_HMODULE:
      old = reinterpret_cast<ULONG_PTR>(cls.instance);
      cls.instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    default:
      break;
  }
  if (!ClassExtraRange(cls, index, sizeof(ULONG_PTR))) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  // The old value must be saved before the next line overwrites it.
  std::memcpy(&old, cls.extra.data() + index, sizeof old);
  std::memcpy(cls.extra.data() + index, &value, sizeof value);
  return old;
}

DWORD GetClassLongW(HWND hwnd, int index) { return static_cast<DWORD>(GetClassLongPtrW(hwnd, index)); }

WORD GetClassWord(HWND hwnd, int index) {
  // The atom is a field of the record, not part of the extra bytes, so its negative index would
  // fail the range check below.
  if (index == GCW_ATOM) return static_cast<WORD>(GetClassLongPtrW(hwnd, index));
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return 0;
  // Only two bytes have to fit, so the last word of the extra memory can be read here though a
  // pointer-sized read at that offset would fail.
  if (!ClassExtraRange(*w->cls, index, sizeof(WORD))) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  WORD value = 0;
  std::memcpy(&value, w->cls->extra.data() + index, sizeof value);
  return value;
}
