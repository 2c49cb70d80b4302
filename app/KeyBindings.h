// The command table: every command a key, a mouse action, a multimedia key or
// a remote-control button can trigger, in a fixed order, with the user's
// changes merged in from the profile section "Commands2", and the accelerator
// table made from its keys.
#pragma once

#include <map>
#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"
#include "platform/user/winuser.h"

// Mouse action codes of a binding (and of the "Mouse" settings).
enum : BYTE {
  wmcmd_NONE = 0,
  wmcmd_LDOWN, wmcmd_LUP, wmcmd_LDBLCLK,
  wmcmd_MDOWN, wmcmd_MUP, wmcmd_MDBLCLK,
  wmcmd_RDOWN, wmcmd_RUP, wmcmd_RDBLCLK,
  wmcmd_X1DOWN, wmcmd_X1UP, wmcmd_X1DBLCLK,
  wmcmd_X2DOWN, wmcmd_X2UP, wmcmd_X2DBLCLK,
  wmcmd_WUP, wmcmd_WDOWN, wmcmd_WRIGHT, wmcmd_WLEFT,
};

// A built-in binding: the first three fields form an ACCEL.
struct wmcmd_base {
  BYTE fVirt = 0;
  WORD key = 0;
  WORD cmd = 0;
  BYTE mouseAction = 0;
  BYTE mouseModifiers = 0;
  UINT nameStringId = 0;
  UINT appCommand = 0;
};

// A binding of the list: the fields as the user set them, beside its default.
struct wmcmd : wmcmd_base {
  const wmcmd_base* defaultCmd = nullptr;
  CStringA remoteName;
  int remoteRepeatCount = 5;

  // The binding differs from its default in a way the profile must keep.
  bool IsModified() const;
};

constexpr size_t kCommandCount = 206;
// The built-in records in list order.
const wmcmd_base* DefaultCommands();
// Command identifier -> built-in record, filled by BuildDefaultCommandList.
const std::map<UINT, const wmcmd_base*>& CommandMap();

// The 206 commands with their defaults (FVIRTKEY and FNOINVERT added).
std::vector<wmcmd> BuildDefaultCommandList();
// Merges the "Commands2" values into the list.
void MergeUserCommands(std::vector<wmcmd>& list);
// Rewrites "Commands2" with the changed bindings, numbered from 0.
void SaveUserCommands(const std::vector<wmcmd>& list);
// The accelerator table of the list's keys.
HACCEL CreateCommandAccelerators(const std::vector<wmcmd>& list);

// The profile text of one binding, and its parse: false (nothing changed)
// for text with fewer than the first five fields.
CString FormatUserCommand(const wmcmd& command);
struct ParsedUserCommand {
  WORD cmd = 0;
  BYTE fVirt = 0;
  WORD key = 0;
  CStringA remoteName;
  int remoteRepeatCount = 5;
  BYTE mouseAction = 0;
  UINT appCommand = 0;
  BYTE mouseModifiers = 0;
  int fields = 0;  // how many of the ten fields were read
};
bool ParseUserCommand(const CString& text, ParsedUserCommand* parsed);
