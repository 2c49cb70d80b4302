// Messages of each kind the desktop bridge carries, as the frame tests and the
// bridge's fuzz seeds build their streams from them.
#pragma once

#include <string>

#include "platform/user/BridgeFrames.h"
#include "platform/user/winuser.h"

namespace qmv::platform::user::bridge {

struct SampleMessages {
  Message post, copy, title, get;
};

inline SampleMessages MakeSampleMessages() {
  SampleMessages s;
  s.post.hwnd = 0x10002;
  s.post.msg = WM_USER + 5;
  s.post.wParam = 0x1122334455667788ULL;
  s.post.lParam = -42;
  s.copy.hwnd = 0x10004;
  s.copy.msg = WM_COPYDATA;
  s.copy.flags = SMTO_ABORTIFHUNG;
  s.copy.dwData = 0x6ABE51;
  s.copy.data = std::string("a\0b\xff", 4);
  s.title.hwnd = 0x10006;
  s.title.msg = WM_SETTEXT;
  s.title.data = std::string(reinterpret_cast<const char*>(L"T\u00e9"), 3 * sizeof(wchar_t));
  s.get.hwnd = 0x10006;
  s.get.msg = WM_GETTEXT;
  s.get.wParam = 64;
  return s;
}

}  // namespace qmv::platform::user::bridge
