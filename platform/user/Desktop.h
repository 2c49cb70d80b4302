// What the window manager shares with the user's other processes: a folder
// per desktop session holding the counter that hands out window-handle blocks,
// the table of registered names (window messages and clipboard formats share
// it, as Windows' global atom table does), and the directory of top-level
// windows with one socket per process (see CrossProcess.cpp).
#pragma once

#include <string>

#include "platform/base/types.h"

namespace qmv::platform::user {

// $QMV_DESKTOP_DIR, else $XDG_RUNTIME_DIR/qmv-desktop, else /tmp/qmv-desktop-<uid>;
// created private to the user on first use; a folder at that name that another
// user made, or that others may enter, is passed over for the next private one.
// Empty when no folder could be made.
const std::string& DesktopFolder();
// `relative` in the desktop folder; empty, so that nothing opens, when there is none.
std::string DesktopPath(const std::string& relative);

// A block of window handles no other live process of the session uses:
// handles are (block << 16) | (index << 1), so they fit in 31 bits and print
// as positive decimal numbers, as callers pass them on command lines.
DWORD NextHandleBlock();

// The place in the cascade of the next top-level window that lets the system
// choose its position (CW_USEDEFAULT), 0 to 7: the windows of every process of
// the session take turns, so a program started by another does not open
// exactly over it.
int NextCascadeSlot();

// The number of a registered name, 0xC000 to 0xFFFF, the same in every
// process of the session; case is ignored as Windows' atoms ignore it. 0 when
// the table is full or cannot be written. The name stays for the life of the
// session (registered messages and clipboard formats).
UINT SharedAtom(const std::wstring& name);
// The number of a window class's name, from the same table, held by the
// calling process until it releases it as often as it asked for it, or ends.
// A number no live process holds goes to another name; while one holds it,
// number and name never change.
UINT ClassAtom(const std::wstring& name);
void ReleaseClassAtom(UINT atom);
// The name of a registered number; empty when unknown or free.
std::wstring SharedAtomName(UINT atom);

}  // namespace qmv::platform::user
