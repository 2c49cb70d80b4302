// Item identifier lists of file system paths, and the names shell folders
// hand back in a STRRET.
#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/shell/shobjidl.h"
#include "platform/text/nls.h"

namespace {

// The one item this shell makes: a tag, then the full path's characters.
constexpr BYTE kPathTag[4] = {'Q', 'P', 'T', 'H'};

// The path an item list holds; empty when it holds none of ours.
std::wstring PathOf(PCIDLIST_ABSOLUTE list) {
  if (!list) return {};
  const USHORT size = list->mkid.cb;
  // The smallest item of ours is 8 bytes: 2 for the size, 4 for the tag and 2 for one character.
  // Checking this first keeps the tag comparison inside the item, and it also turns away an empty
  // list, whose size is 0.
  if (size < sizeof(USHORT) + sizeof kPathTag + sizeof(WCHAR)) return {};
  const BYTE* bytes = list->mkid.abID;
  if (std::memcmp(bytes, kPathTag, sizeof kPathTag) != 0) return {};
  // An item of 12 bytes holds (12 - 2 - 4) / 2 = 3 characters, as for "C:\". No terminator is
  // stored in the item, so the length comes from the size alone.
  const size_t chars = (size - sizeof(USHORT) - sizeof kPathTag) / sizeof(WCHAR);
  std::wstring path(chars, L'\0');
  std::memcpy(path.data(), bytes + sizeof kPathTag, chars * sizeof(WCHAR));
  // The list ends after this one item.
  USHORT next = 0;
  // Copied bytewise because a foreign size may leave this position unaligned. A nonzero size here
  // means another item follows, and then the whole list is refused rather than answered with its
  // first path.
  std::memcpy(&next, reinterpret_cast<const BYTE*>(list) + size, sizeof next);
  return next == 0 ? path : std::wstring();
}

// The full path of a file system name, or false for a shell namespace name
// ("::{class id}") or anything else that is no drive path.
bool FullDrivePath(PCWSTR name, WCHAR (&full)[MAX_PATH], DWORD& length) {
  if (!name || !*name || (name[0] == L':' && name[1] == L':')) return false;
  length = GetFullPathNameW(name, MAX_PATH, full, nullptr);
  // GetFullPathNameW answers 0 on failure and the needed size when the buffer is too small, so the
  // buffer is looked at only after both are ruled out. A server path such as "\\server\share"
  // fails the colon test.
  return length != 0 && length < MAX_PATH && full[1] == L':' && full[2] == L'\\';
}

PIDLIST_ABSOLUTE MakeList(const WCHAR* full, DWORD length) {
  // For "C:\" the item is 2 + 4 + 6 = 12 bytes, and the closing zero size makes the block 14.
  const size_t itemSize = sizeof(USHORT) + sizeof kPathTag + length * sizeof(WCHAR);
  auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(itemSize + sizeof(USHORT)));
  if (!bytes) return nullptr;
  // Callers pass a length below MAX_PATH, so the item is at most 2 + 4 + 518 = 524 bytes and the
  // cast loses nothing.
  const auto cb = static_cast<USHORT>(itemSize);
  std::memcpy(bytes, &cb, sizeof cb);
  std::memcpy(bytes + sizeof cb, kPathTag, sizeof kPathTag);
  std::memcpy(bytes + sizeof cb + sizeof kPathTag, full, length * sizeof(WCHAR));
  const USHORT end = 0;
  std::memcpy(bytes + itemSize, &end, sizeof end);
  // The caller owns the block and gives it back through ILFree.
  return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

}  // namespace

// No attributes are worked out: the requested ones are ignored and the answer is 0. Both outputs
// are cleared before the name is examined, so they are defined on later failures too.
HRESULT SHParseDisplayName(PCWSTR name, IBindCtx*, PIDLIST_ABSOLUTE* list, SFGAOF, SFGAOF* attributes) {
  if (attributes) *attributes = 0;
  if (!list) return E_INVALIDARG;
  *list = nullptr;
  WCHAR full[MAX_PATH];
  DWORD length = 0;
  if (!FullDrivePath(name, full, length)) return E_INVALIDARG;
  if (GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *list = MakeList(full, length);
  return *list ? S_OK : E_OUTOFMEMORY;
}

// Unlike SHParseDisplayName this does not ask whether the file exists, so a list can be made for a
// path yet to be created.
PIDLIST_ABSOLUTE SHSimpleIDListFromPath(PCWSTR path) {
  WCHAR full[MAX_PATH];
  DWORD length = 0;
  return FullDrivePath(path, full, length) ? MakeList(full, length) : nullptr;
}

// No buffer size is passed, so the buffer must have room for MAX_PATH characters. It holds an
// empty string when the call fails after the null check.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
  if (!path) return FALSE;
  path[0] = L'\0';
  const std::wstring found = PathOf(list);
  if (found.empty() || found.size() >= MAX_PATH) return FALSE;
  std::wmemcpy(path, found.c_str(), found.size() + 1);
  return TRUE;
}

void ILFree(PIDLIST_RELATIVE list) { CoTaskMemFree(list); }

HRESULT StrRetToStrW(STRRET* value, PCUITEMID_CHILD item, LPWSTR* out) {
  if (!value || !out) return E_INVALIDARG;
  *out = nullptr;
  std::wstring text;
  switch (value->uType) {
    case STRRET_WSTR: {
      if (!value->pOleStr) return E_FAIL;
      text = value->pOleStr;
      // The text has been copied by now. Clearing the pointer makes a second call on the same
      // value answer E_FAIL instead of reading freed memory.
      CoTaskMemFree(value->pOleStr);
      value->pOleStr = nullptr;
      break;
    }
    case STRRET_CSTR:
    case STRRET_OFFSET: {
      // The offset counts from the start of the item, its size field included, so this form needs
      // the item while the other does not.
      const char* ansi = value->uType == STRRET_CSTR ? value->cStr
                         : item ? reinterpret_cast<const char*>(item) + value->uOffset
                                : nullptr;
      if (!ansi) return E_INVALIDARG;
      // The inline array may be filled to its end without a terminator, so its scan is bounded.
      // The string inside the item has no known bound and must be terminated.
      const size_t bytes = value->uType == STRRET_CSTR ? strnlen(ansi, sizeof value->cStr) : std::strlen(ansi);
      // The first call measures and the second converts. The byte count leaves out the terminator,
      // so the result does too. An empty string gives 0 characters and ends as an empty copy, not
      // an error.
      const int chars = MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(bytes), nullptr, 0);
      text.assign(static_cast<size_t>(chars), L'\0');
      if (chars) MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(bytes), text.data(), chars);
      break;
    }
    default:
      return E_INVALIDARG;
  }
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  *out = copy;
  return S_OK;
}
