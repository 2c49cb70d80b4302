// The clipboard of the process: formats held as global memory blocks, one
// opener at a time, delayed rendering through WM_RENDERFORMAT, listeners told
// with WM_CLIPBOARDUPDATE. CF_TEXT is made from CF_UNICODETEXT (and back) on
// request, in the UTF-8 code page.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/base/utf.h"
#include "platform/process/globalmem.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/Desktop.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {
namespace {

// One record holds the whole clipboard state, and the functions below read and change it under
// UserLock. A session runs OpenClipboard, EmptyClipboard, SetClipboardData, CloseClipboard;
// changed gathers what happened in between, so listeners hear of it once, at the close. openerTid
// 0 means nobody has the clipboard open, and openWindow matters only while it is set.
struct ClipboardState {
  DWORD openerTid = 0;
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::vector<std::pair<UINT, HANDLE>> formats;  // in the order they were set; null: rendered on request
  DWORD sequence = 1;
  bool changed = false;
  std::vector<HWND> listeners;
};

// Allocated on first use and never destroyed, so calls made while static objects are torn down at
// exit still find it.
ClipboardState& State() {
  static auto* state = new ClipboardState;
  return *state;
}

bool IsOpenByCaller() { return State().openerTid == GetCurrentThreadId(); }

// Two kinds of nothing come back: a null pointer means the format is absent, a pointer to a null
// handle means it is promised but not rendered. The pointer aims into the vector, so adding or
// erasing a format, or letting go of the lock, can leave it dangling.
HANDLE* FindLocked(UINT format) {
  for (auto& [f, data] : State().formats) {
    if (f == format) return &data;
  }
  return nullptr;
}

// Text in the other width, made as Windows synthesises it.
HANDLE Synthesize(UINT wanted) {
  UINT from = wanted == CF_TEXT ? CF_UNICODETEXT : CF_TEXT;
  HANDLE* source = FindLocked(from);
  if (!source || !*source) return nullptr;
  HANDLE out = nullptr;
  if (wanted == CF_TEXT) {
    auto* text = static_cast<const wchar_t*>(GlobalLock(*source));
    if (!text) return nullptr;
    // The length is bounded by the block's size, so text without a terminator ends at the block's
    // end.
    std::string narrow = WideToUtf8(std::wstring(text, wcsnlen(text, GlobalSize(*source) / sizeof(wchar_t))));
    GlobalUnlock(*source);
    // Sized in UTF-8 bytes, not characters: a lone "é" takes two bytes, so the block is 3 with its
    // terminator.
    out = GlobalAlloc(GMEM_MOVEABLE, narrow.size() + 1);
    if (out) {
      std::memcpy(GlobalLock(out), narrow.c_str(), narrow.size() + 1);
      GlobalUnlock(out);
    }
  } else {
    auto* text = static_cast<const char*>(GlobalLock(*source));
    if (!text) return nullptr;
    std::wstring wide = Utf8ToWide(std::string(text, strnlen(text, GlobalSize(*source))));
    GlobalUnlock(*source);
    out = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    if (out) {
      std::memcpy(GlobalLock(out), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
      GlobalUnlock(out);
    }
  }
  // The clipboard keeps the block, so the next request finds it without converting again. The
  // content is the same, so neither sequence nor changed moves. source may dangle after this push.
  if (out) State().formats.emplace_back(wanted, out);
  return out;
}

// The text now on the clipboard, for the desktop's clipboard; false when there
// is none, or it is rendered only on request.
bool TextLocked(std::wstring& text) {
  if (HANDLE* wide = FindLocked(CF_UNICODETEXT); wide && *wide) {
    auto* chars = static_cast<const wchar_t*>(GlobalLock(*wide));
    if (!chars) return false;
    text.assign(chars, wcsnlen(chars, GlobalSize(*wide) / sizeof(wchar_t)));
    GlobalUnlock(*wide);
    return true;
  }
  // Reached when the wide text is absent or still unrendered.
  if (HANDLE* narrow = FindLocked(CF_TEXT); narrow && *narrow) {
    auto* chars = static_cast<const char*>(GlobalLock(*narrow));
    if (!chars) return false;
    text = Utf8ToWide(std::string(chars, strnlen(chars, GlobalSize(*narrow))));
    GlobalUnlock(*narrow);
    return true;
  }
  return false;
}

void FreeAllLocked() {
  for (auto& [format, data] : State().formats) {
    if (data) GlobalFree(data);
  }
  State().formats.clear();
}

}  // namespace

void TakeDesktopClipboardText(const std::wstring& text) {
  HWND previous;
  std::vector<HWND> listeners;
  {
    Guard guard(UserLock());
    auto& s = State();
    // Another program's change waits for no one: it lands unless this process
    // has the clipboard open, in which case the next change brings it.
    if (s.openerTid) return;
    // Allocated before anything is freed, so a failure here leaves the old contents and owner in
    // place.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (!block) return;
    std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block);
    previous = s.owner;
    FreeAllLocked();
    s.formats.emplace_back(CF_UNICODETEXT, block);
    s.owner = nullptr;
    // changed is left alone: the next CloseClipboard would otherwise hand this text back to the
    // desktop through NoteClipboardText.
    ++s.sequence;
    listeners = s.listeners;
  }
  // Told from copies once the lock is released, as a window's handler may itself call clipboard
  // functions.
  if (previous) SendNotifyMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
  for (HWND h : listeners) PostMessageW(h, WM_CLIPBOARDUPDATE, 0, 0);
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

BOOL OpenClipboard(HWND owner) {
  Guard guard(UserLock());
  auto& s = State();
  // The thread that has it open may open it again; that only replaces openWindow. Opens are not
  // counted, so a single CloseClipboard ends them.
  if (s.openerTid && s.openerTid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.openerTid = GetCurrentThreadId();
  s.openWindow = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  std::vector<HWND> listeners;
  std::wstring text;
  bool hasText = false;
  {
    Guard guard(UserLock());
    auto& s = State();
    if (!IsOpenByCaller()) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    s.openerTid = 0;
    s.openWindow = nullptr;
    // A session that only read the clipboard posts nothing.
    if (s.changed) {
      listeners = s.listeners;
      hasText = TextLocked(text);
    }
    s.changed = false;
  }
  if (hasText) NoteClipboardText(text);
  for (HWND h : listeners) PostMessageW(h, WM_CLIPBOARDUPDATE, 0, 0);
  return TRUE;
}

BOOL EmptyClipboard() {
  HWND previous;
  {
    Guard guard(UserLock());
    auto& s = State();
    if (!IsOpenByCaller()) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return FALSE;
    }
    previous = s.owner;
  }
  // The old owner is told without the lock, while its formats are still in the list; they are
  // freed only after it returns.
  if (previous && IsWindow(previous)) SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
  Guard guard(UserLock());
  auto& s = State();
  FreeAllLocked();
  // Ownership passes to the window given to OpenClipboard. If that was null there is no owner, and
  // SetClipboardData then refuses a null handle.
  s.owner = s.openWindow;
  ++s.sequence;
  s.changed = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  Guard guard(UserLock());
  auto& s = State();
  if (!IsOpenByCaller()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (!data && !s.owner) {
    // Rendering on request needs an owner to ask.
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (HANDLE* existing = FindLocked(format)) {
    // Setting the same handle again must not free it. A replaced format keeps its place in the
    // enumeration order.
    if (*existing && *existing != data) GlobalFree(*existing);
    *existing = data;
  } else {
    s.formats.emplace_back(format, data);
  }
  // The other text width is made again from this one when asked for.
  UINT other = format == CF_UNICODETEXT ? CF_TEXT : format == CF_TEXT ? CF_UNICODETEXT : 0;
  // Without this, setting CF_TEXT would leave an older CF_UNICODETEXT beside it with different
  // text. A null handle drops the other width too.
  if (other) {
    auto& f = s.formats;
    auto it = std::find_if(f.begin(), f.end(), [other](auto& p) { return p.first == other; });
    if (it != f.end()) {
      if (it->second) GlobalFree(it->second);
      f.erase(it);
    }
  }
  ++s.sequence;
  s.changed = true;
  // The system owns the data from here on; a format rendered on request
  // answers with its (null) handle.
  SetLastError(ERROR_SUCCESS);
  return data;
}

HANDLE GetClipboardData(UINT format) {
  HWND owner = nullptr;
  {
    Guard guard(UserLock());
    if (!IsOpenByCaller()) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return nullptr;
    }
    HANDLE* data = FindLocked(format);
    // The handle stays the clipboard's: EmptyClipboard or a later SetClipboardData of the format
    // frees it.
    if (data && *data) return *data;
    if (!data) {
      if (format == CF_TEXT || format == CF_UNICODETEXT) {
        if (HANDLE made = Synthesize(format)) return made;
      }
      return nullptr;
    }
    owner = State().owner;
  }
  // Rendered on request by the owner, which calls SetClipboardData.
  if (owner) SendMessageW(owner, WM_RENDERFORMAT, format, 0);
  // Looked up afresh, since the list may have changed while the lock was off. The result is still
  // null if the owner rendered nothing.
  Guard guard(UserLock());
  HANDLE* data = FindLocked(format);
  return data ? *data : nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  Guard guard(UserLock());
  // A format awaiting rendering counts as available.
  if (FindLocked(format)) return TRUE;
  if (format == CF_TEXT) return FindLocked(CF_UNICODETEXT) != nullptr;
  if (format == CF_UNICODETEXT) return FindLocked(CF_TEXT) != nullptr;
  return FALSE;
}

int CountClipboardFormats() {
  Guard guard(UserLock());
  // A text width that could be made does not count until it is: with only CF_UNICODETEXT set this
  // gives 1, and 2 after GetClipboardData(CF_TEXT).
  return static_cast<int>(State().formats.size());
}

UINT EnumClipboardFormats(UINT format) {
  Guard guard(UserLock());
  if (!IsOpenByCaller()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return 0;
  }
  auto& f = State().formats;
  // Cleared so that a caller can tell the 0 that ends the list from a failure.
  SetLastError(ERROR_SUCCESS);
  if (format == 0) return f.empty() ? 0 : f.front().first;
  // With formats 13 and 1 set in that order, 0 gives 13, 13 gives 1 and 1 gives 0. Writing i + 1 <
  // size avoids the wrap of size - 1 on an empty list.
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    if (f[i].first == format) return f[i + 1].first;
  }
  return 0;
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Clipboard formats and window messages share one table of names.
  return SharedAtom(name);
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount) {
  if (!name || maxCount <= 0) return 0;
  std::wstring text = SharedAtomName(format);
  if (text.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One place is kept for the terminator: a 10-character name with maxCount 5 copies 4 characters
  // and returns 4.
  int count = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
  text.copy(name, static_cast<size_t>(count));
  name[count] = 0;
  return count;
}

HWND GetClipboardOwner() {
  Guard guard(UserLock());
  // An owner destroyed since is reported as null, though the state still holds its handle.
  return FindWindowLocked(State().owner) ? State().owner : nullptr;
}

HWND GetOpenClipboardWindow() {
  Guard guard(UserLock());
  // Null has two meanings: not open, or opened without a window.
  return State().openerTid ? State().openWindow : nullptr;
}

DWORD GetClipboardSequenceNumber() {
  Guard guard(UserLock());
  // Emptying and each set count separately, so a usual copy of one format moves it by 2.
  return State().sequence;
}

BOOL AddClipboardFormatListener(HWND hwnd) {
  Guard guard(UserLock());
  if (!GetWindowLocked(hwnd)) return FALSE;
  auto& l = State().listeners;
  // Adding a window twice keeps one entry, so it gets one message per change and one removal is
  // enough.
  if (std::find(l.begin(), l.end(), hwnd) == l.end()) l.push_back(hwnd);
  return TRUE;
}

BOOL RemoveClipboardFormatListener(HWND hwnd) {
  Guard guard(UserLock());
  auto& l = State().listeners;
  auto it = std::find(l.begin(), l.end(), hwnd);
  if (it == l.end()) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  l.erase(it);
  return TRUE;
}
