// The local and global heap functions that Windows callers still meet: memory
// handed out by CommandLineToArgvW and FormatMessageW (freed with LocalFree)
// and clipboard data (GlobalAlloc with GMEM_MOVEABLE, then GlobalLock).
//
// A fixed block's handle is its address. A moveable block's handle is a
// separate token; GlobalLock gives the address and counts locks. Blocks never
// actually move. Handles are checked against the live blocks, so a bad or
// already freed handle fails with ERROR_INVALID_HANDLE instead of corrupting
// the heap.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

using HLOCAL = HANDLE;
using HGLOBAL = HANDLE;

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLHND LMEM_MOVEABLE
#define NONZEROLPTR LMEM_FIXED
#define LMEM_INVALID_HANDLE 0x8000u

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_NOCOMPACT 0x0010u
#define GMEM_NODISCARD 0x0020u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_DISCARDABLE 0x0100u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GMEM_INVALID_HANDLE 0x8000u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL LocalFree(HLOCAL hMem);
LPVOID LocalLock(HLOCAL hMem);
BOOL LocalUnlock(HLOCAL hMem);
SIZE_T LocalSize(HLOCAL hMem);

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
HGLOBAL GlobalFree(HGLOBAL hMem);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
// Changes a block's size; bytes added are zero with GMEM_ZEROINIT. A moveable
// block keeps its handle. A block may move only when GMEM_MOVEABLE is passed or
// it is a moveable block nobody has locked; otherwise growing it fails with
// ERROR_NOT_ENOUGH_MEMORY. A fixed block that moves gets a new handle (its new
// address). GMEM_MODIFY (changing the attributes) is not supported.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// The handle of the block that starts at `pMem` (its address for a fixed block).
HGLOBAL GlobalHandle(LPCVOID pMem);
