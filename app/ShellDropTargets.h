// The two class objects through which the shell hands files to the running
// player (play them, or add them to the playlist). Their factory belongs to
// the desktop integration, which installs its maker; until then there is
// none and nothing is registered.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/user/winuser.h"

// {A70CC4D7-0AD6-54A3-995E-10B29BA18695}: play.
DEFINE_GUID(CLSID_ShellDropTargetPlay, 0xA70CC4D7, 0x0AD6, 0x54A3, 0x99, 0x5E, 0x10, 0xB2, 0x9B, 0xA1, 0x86, 0x95);
// {C0C63050-1491-5398-AF4A-BCC07C776E00}: add to the playlist.
DEFINE_GUID(CLSID_ShellDropTargetAdd, 0xC0C63050, 0x1491, 0x5398, 0xAF, 0x4A, 0xBC, 0xC0, 0x7C, 0x77, 0x6E, 0x00);

// A new factory (one reference, the caller's) holding the main window and
// whether dropped files are added to the playlist; null when there is none.
using ShellDropTargetFactoryMaker = IClassFactory* (*)(HWND frame, bool addToPlaylist);

// Null takes the maker away again.
void SetShellDropTargetFactoryMaker(ShellDropTargetFactoryMaker maker);
IClassFactory* NewShellDropTargetFactory(HWND frame, bool addToPlaylist);
