// Data kept with a window: styles and longs (with subclassing through
// GWLP_WNDPROC), extra bytes, properties and text.
#include <algorithm>
#include <cstring>
#include <cwctype>

#include "platform/threads/processthreadsapi.h"
#include "platform/user/UserInternal.h"

using namespace qmv::platform::user;

namespace {

// The whole value must lie inside the extra bytes: with 8 of them a 4-byte LONG fits at index 4
// but not at 5. The sign is tested first because the cast would wrap a negative index: -1 with a
// size of 4 comes to 3 and would pass.
bool ExtraRange(const Window& w, int index, size_t size) {
  return index >= 0 && static_cast<size_t>(index) + size <= w.extra.size();
}

// Makes the one form in which property names are stored and compared: an integer atom 49152
// becomes "#49152", a string is lower-cased so that look-ups ignore case. Null counts as an
// integer resource here, so callers turn it away first.
std::wstring PropKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
  std::wstring key = name;
  for (auto& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return key;
}

// The named indexes ignore `size`; it only decides how many extra bytes are read.
LONG_PTR GetLong(HWND hwnd, int index, size_t size) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      // A child reports its parent, with the desktop or message root given as 0; other windows
      // report their owner.
      if (w->IsChild())
        return (w->parent && !IsRootLocked(w->parent)) ? reinterpret_cast<LONG_PTR>(w->parent->hwnd) : 0;
      return reinterpret_cast<LONG_PTR>(w->owner);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      // Going through LONG extends the sign, so a style with WS_POPUP (0x80000000) comes back
      // negative.
      return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
      return w->userData;
    default:
      break;
  }
  if (!ExtraRange(*w, index, size)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (size == sizeof(LONG)) {
    LONG value = 0;
    // Copied bytewise because an index into the extra bytes need not be aligned for the type.
    std::memcpy(&value, w->extra.data() + index, sizeof value);
    return value;
  }
  LONG_PTR value = 0;
  std::memcpy(&value, w->extra.data() + index, sizeof value);
  return value;
}

// Returns the previous value. Styles are changed in steps, with the lock released around the two
// messages; everything else is exchanged under a single hold of the lock.
LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, size_t size) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT styles{};
    {
      // This scope must end before the send: a window procedure may call functions that take
      // UserLock, and std::mutex cannot be locked twice by one thread.
      Guard guard(UserLock());
      Window* w = GetWindowLocked(hwnd);
      if (!w) return 0;
      if (w->pid != 0 && w->tid == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      styles.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
    }
    styles.styleNew = static_cast<DWORD>(value);
    // The receiver gets the address of `styles` and may alter styleNew; what it leaves there is
    // what gets stored.
    SendMessageW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&styles));
    {
      Guard guard(UserLock());
      // Looked up afresh, since the window may have been destroyed while the lock was free.
      Window* w = GetWindowLocked(hwnd);
      if (!w) return 0;
      DWORD& target = index == GWL_STYLE ? w->style : w->exStyle;
      // Read again because a handler may have changed the style in the meantime; WM_STYLECHANGED
      // and the caller then hear of the value really replaced.
      styles.styleOld = target;
      target = styles.styleNew;
    }
    SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&styles));
    // Clears what the handlers may have left, so that a previous style of 0 does not look like a
    // failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<LONG_PTR>(static_cast<LONG>(styles.styleOld));
  }
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return 0;
  if (IsRootLocked(w)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      if (w->pid != 0 && w->queue == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      // A subclassing caller keeps this value to pass messages on through CallWindowProcW.
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      // Only the owner can be changed here; a child's parent link stays as it is.
      if (w->IsChild()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      // A zero previous value is a success: the last error tells them apart.
      SetLastError(ERROR_SUCCESS);
      return old;
    default:
      break;
  }
  if (!ExtraRange(*w, index, size)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (size == sizeof(LONG)) {
    LONG previous = 0;
    // Only the low 32 bits are stored, so the four bytes after a LONG keep their contents.
    auto narrow = static_cast<LONG>(value);
    std::memcpy(&previous, w->extra.data() + index, sizeof previous);
    std::memcpy(w->extra.data() + index, &narrow, sizeof narrow);
    old = previous;
  } else {
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
  }
  SetLastError(ERROR_SUCCESS);
  return old;
}

}  // namespace

LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetLong(hwnd, index, sizeof(LONG))); }
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetLong(hwnd, index, value, sizeof(LONG)));
}
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return GetLong(hwnd, index, sizeof(LONG_PTR)); }
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  return SetLong(hwnd, index, value, sizeof(LONG_PTR));
}

// Reaches extra bytes only: the negative named indexes fail with ERROR_INVALID_INDEX.
WORD GetWindowWord(HWND hwnd, int index) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return 0;
  if (!ExtraRange(*w, index, sizeof(WORD))) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  WORD value = 0;
  std::memcpy(&value, w->extra.data() + index, sizeof value);
  return value;
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return 0;
  if (!ExtraRange(*w, index, sizeof(WORD))) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  WORD old = 0;
  std::memcpy(&old, w->extra.data() + index, sizeof old);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

// Calls the procedure directly on the calling thread, without the hooks that CallWindow puts
// around it.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return FALSE;
  std::wstring key = PropKey(name);
  // Replacing in place keeps each key unique, which lets GetPropW and RemovePropW stop at the
  // first match.
  for (auto& [k, v] : w->props) {
    if (k == key) {
      v = data;
      return TRUE;
    }
  }
  w->props.emplace_back(std::move(key), data);
  return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  Guard guard(UserLock());
  // FindWindowLocked, unlike GetWindowLocked, does not set the last error for an unknown handle.
  Window* w = FindWindowLocked(hwnd);
  if (!w) return nullptr;
  std::wstring key = PropKey(name);
  for (auto& [k, v] : w->props) {
    if (k == key) return v;
  }
  return nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  if (!name) return nullptr;
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) return nullptr;
  std::wstring key = PropKey(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (it->first == key) {
      // Taken out before the erase, which invalidates the iterator. The handle itself is not
      // freed; it goes back to the caller.
      HANDLE data = it->second;
      w->props.erase(it);
      return data;
    }
  }
  return nullptr;
}

int EnumPropsExW(HWND hwnd, PROPENUMPROCEXW proc, LPARAM lParam) {
  std::vector<std::pair<std::wstring, HANDLE>> props;
  {
    Guard guard(UserLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return -1;
    // The callback runs on this copy with the lock released, so it may add or remove properties
    // itself; such changes do not show in the running enumeration.
    props = w->props;
  }
  // Stays -1 when the window has no properties; otherwise the callback's last answer is returned,
  // and a 0 from it ends the enumeration.
  int last = -1;
  for (auto& [key, data] : props) {
    // Undoes PropKey: "#49152" is handed over as the atom 49152. String names arrive lower-cased
    // and point into the copy, so they last only until this function returns.
    LPWSTR name = key[0] == L'#' ? MAKEINTATOM(std::wcstoul(key.c_str() + 1, nullptr, 10)) : key.data();
    last = proc(hwnd, name, data, static_cast<ULONG_PTR>(lParam));
    if (!last) break;
  }
  return last;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text is not written here: the window's procedure decides what WM_SETTEXT does, and its
  // answer becomes the result.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
  if (!text || maxCount <= 0) return 0;
  text[0] = 0;
  bool local = false;
  {
    Guard guard(UserLock());
    Window* w = FindWindowLocked(hwnd);
    // A window without a queue has no thread to answer WM_GETTEXT, so it takes the path below.
    local = w && w->queue;
  }
  if (!local) {
    // Another process's window: its title as it published it.
    std::wstring title;
    if (ForeignWindowText(hwnd, nullptr, &title)) {
      // One place is kept for the terminator: a title of 10 characters with a maxCount of 5 gives
      // 4 characters and returns 4.
      int count = std::min<int>(static_cast<int>(title.size()), maxCount - 1);
      title.copy(text, static_cast<size_t>(count));
      text[count] = 0;
      return count;
    }
    return InternalGetWindowText(hwnd, text, maxCount);
  }
  return static_cast<int>(
      SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Reads the stored text without sending a message, so it neither runs the window's procedure nor
// waits for its thread.
int InternalGetWindowText(HWND hwnd, LPWSTR text, int maxCount) {
  if (!text || maxCount <= 0) return 0;
  Guard guard(UserLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) {
    text[0] = 0;
    return 0;
  }
  int count = std::min<int>(static_cast<int>(w->text.size()), maxCount - 1);
  w->text.copy(text, static_cast<size_t>(count));
  // wstring::copy writes no terminator.
  text[count] = 0;
  return count;
}
