// The player's replacements of a few system functions inside its own
// process: themed scroll bars kept when the system draws into the themed
// controls, no redraw lock on the desktop, one mixer call form ignored, ANSI
// files opened with write sharing.
#pragma once

#include <string_view>

#include "platform/base/types.h"

// Starts the hook engine and installs the replacements: the drawing group
// (ScrollWindowEx, BitBlt, GdiAlphaBlend, DrawThemeBackground), enabled, then
// CreateFileA, LockWindowUpdate and mixerSetControlDetails, enabled. A hook
// that cannot be made is left out without a word.
void InstallStartupHooks();
// Disables every hook and stops the engine (at exit).
void RemoveAppHooks();

// The section-mapping hook: once per process, when ntdll.dll's
// NtMapViewOfSection, NtUnmapViewOfSection and NtQuerySection and
// kernel32.dll's K32GetMappedFileNameW are all found, image sections of the
// blocked codec libraries are unmapped and refused. The graph manager
// installs it the first time it adds a filter that loads codec libraries;
// true when the hook is in place.
bool InstallSectionMappingHook(HMODULE ntdll);
// Whether a mapped file name is one of the blocked codec libraries (its end
// matches a block-list entry, without regard to case, and there is more to
// the name than the entry).
bool IsBlockedModuleName(std::wstring_view name);
