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
// The second edition's own two: {97A8DFA8-4C28-4F94-B4B0-5E2EE02653FF} (play)
// and {7FDF201D-C5E2-4A23-9A0C-D74E895286CB} (add).
DEFINE_GUID(CLSID_ZUredaDropTargetPlay, 0x97A8DFA8, 0x4C28, 0x4F94, 0xB4, 0xB0, 0x5E, 0x2E, 0xE0, 0x26, 0x53, 0xFF);
DEFINE_GUID(CLSID_ZUredaDropTargetAdd, 0x7FDF201D, 0xC5E2, 0x4A23, 0x9A, 0x0C, 0xD7, 0x4E, 0x89, 0x52, 0x86, 0xCB);

// The process's edition's class of the play or the add target.
const CLSID& ShellDropTargetClass(bool addToPlaylist);

// A new factory (one reference, the caller's) holding the main window and
// whether dropped files are added to the playlist; null when there is none.
using ShellDropTargetFactoryMaker = IClassFactory* (*)(HWND frame, bool addToPlaylist);

// Null takes the maker away again.
void SetShellDropTargetFactoryMaker(ShellDropTargetFactoryMaker maker);
IClassFactory* NewShellDropTargetFactory(HWND frame, bool addToPlaylist);
