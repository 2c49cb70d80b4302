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

// Persistent objects in streams (carried out by the COM runtime): a class
// identifier as 16 bytes, and an object as its class identifier followed by
// what its IPersistStream::Save writes. Reading a class identifier past the
// end of the stream fails with STG_E_READFAULT.
HRESULT WriteClassStm(LPSTREAM pStm, REFCLSID rclsid);
HRESULT ReadClassStm(LPSTREAM pStm, CLSID* pclsid);
HRESULT OleSaveToStream(IPersistStream* pPStm, LPSTREAM pStm);
// Creates the object of the class read from the stream, loads it from the
// rest of the stream, and returns its `iidInterface`.
HRESULT OleLoadFromStream(LPSTREAM pStm, REFIID iidInterface, LPVOID* ppvObj);
