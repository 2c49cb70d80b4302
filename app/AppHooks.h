// The player's replacements of a few system functions inside its own
// process: themed scroll bars kept when the system draws into the themed
// controls, no redraw lock on the desktop, one mixer call form ignored, ANSI
// files opened with write sharing.
#pragma once

// Starts the hook engine and installs the replacements: the drawing group
// (ScrollWindowEx, BitBlt, GdiAlphaBlend, DrawThemeBackground), enabled, then
// CreateFileA, LockWindowUpdate and mixerSetControlDetails, enabled. A hook
// that cannot be made is left out without a word.
void InstallStartupHooks();
// Disables every hook and stops the engine (at exit).
void RemoveAppHooks();
