// Files dropped on windows: WM_DROPFILES with a DROPFILES block, and the
// shell calls that read it.
#include <cstring>

#include "platform/user/UserInternal.h"
#include "platform/user/shellapi.h"

namespace qmv::platform::user {

bool DropFiles(POINT screen, const std::vector<std::wstring>& files) {
  HWND target = WindowFromPoint(screen);
  while (target && !(GetWindowLongW(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(target, GWL_STYLE));
    target = (style & WS_CHILD) ? GetParent(target) : nullptr;
  }
  if (!target || files.empty()) return false;
  size_t chars = 1;  // the list ends with an empty name
  for (const auto& f : files) chars += f.size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  if (!block) return false;
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  POINT client = screen;
  ScreenToClient(target, &client);
  drop->pt = client;
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES));
  for (const auto& f : files) {
    std::memcpy(names, f.c_str(), (f.size() + 1) * sizeof(wchar_t));
    names += f.size() + 1;
  }
  GlobalUnlock(block);
  if (!PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
    GlobalFree(block);
    return false;
  }
  return true;
}

}  // namespace qmv::platform::user

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size) {
  auto* block = static_cast<const DROPFILES*>(GlobalLock(drop));
  if (!block) return 0;
  const SIZE_T total = GlobalSize(drop);
  UINT result = 0;
  if (block->fWide && block->pFiles < total) {
    const auto* at = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(block) + block->pFiles);
    const auto* end = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(block) + total);
    UINT count = 0;
    // A block that lacks its final empty name ends where the memory ends.
    while (at < end && *at) {
      const wchar_t* name = at;
      size_t length = wcsnlen(name, static_cast<size_t>(end - name));
      if (index == count) {
        result = static_cast<UINT>(length);
        if (file && size) {
          size_t copy = std::min<size_t>(length, size - 1);
          std::memcpy(file, name, copy * sizeof(wchar_t));
          file[copy] = 0;
          result = static_cast<UINT>(copy);
        }
        break;
      }
      ++count;
      at = name + length + 1;
    }
    if (index == 0xFFFFFFFF) result = count;
  }
  GlobalUnlock(drop);
  return result;
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  auto* block = static_cast<const DROPFILES*>(GlobalLock(drop));
  if (!block || !point) return FALSE;
  *point = block->pt;
  BOOL client = !block->fNC;
  GlobalUnlock(drop);
  return client;
}

VOID DragFinish(HDROP drop) { GlobalFree(drop); }

VOID DragAcceptFiles(HWND hwnd, BOOL accept) {
  LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  SetWindowLongW(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
}
