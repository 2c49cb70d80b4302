// OLE's drag-and-drop registration and storage-medium calls. The window
// manager (platform/user) carries them out: a drop target belongs to a window.
#pragma once

#include "platform/com/objbase.h"
#include "platform/com/oleidl.h"

// A window's drop target; the calling thread must have called OleInitialize.
HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget);
HRESULT RevokeDragDrop(HWND hwnd);
// Frees a medium as its type and pUnkForRelease say, and empties it.
void ReleaseStgMedium(LPSTGMEDIUM pmedium);
