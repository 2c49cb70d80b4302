// A DROPFILES block, as another program may put one on the clipboard or in a
// drop: the input is the whole block. Every name the list gives must come
// back whole, cut to a small buffer, and within the block's size.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "platform/process/globalmem.h"
#include "platform/user/shellapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (!block) return 0;
  if (size) {
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
  }
  auto drop = static_cast<HDROP>(block);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  if (count > size / sizeof(wchar_t)) abort();
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0 || length > size / sizeof(wchar_t)) abort();
    std::vector<wchar_t> name(length + 1, L'#');
    if (DragQueryFileW(drop, i, name.data(), length + 1) != length || std::wcslen(name.data()) != length) abort();
    wchar_t small[3] = {L'#', L'#', L'#'};
    const UINT cut = DragQueryFileW(drop, i, small, 3);
    if (cut != (length < 2 ? length : 2) || small[cut] != 0) abort();
  }
  if (DragQueryFileW(drop, count, nullptr, 0) != 0) abort();
  POINT at;
  DragQueryPoint(drop, &at);
  DragFinish(drop);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  auto block = [](bool wide, const std::wstring& names) {
    DROPFILES head{};
    head.pFiles = sizeof head;
    head.pt = POINT{20, 10};
    head.fWide = wide;
    std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
    bytes.append(reinterpret_cast<const char*>(names.data()), names.size() * sizeof(wchar_t));
    return bytes;
  };
  return {block(true, std::wstring(L"/music/\u00e9t\u00e9.flac\0/music/b side.mka\0\0", 35)),
          block(true, std::wstring(L"/no/final/empty/name", 20)), block(false, L"ansi"),
          block(true, std::wstring(L"\0", 1))};
}
