// The drag-and-drop interfaces: a window's drop target and a drag's source.
#pragma once

#include "platform/com/objidl.h"

#define DROPEFFECT_NONE 0u
#define DROPEFFECT_COPY 1u
#define DROPEFFECT_MOVE 2u
#define DROPEFFECT_LINK 4u
#define DROPEFFECT_SCROLL 0x80000000u

DECLARE_INTERFACE_IID_(IDropTarget, IUnknown, "00000122-0000-0000-C000-000000000046") {
  STDMETHOD(DragEnter)(IDataObject * pDataObj, DWORD grfKeyState, POINTL pt, DWORD * pdwEffect) PURE;
  STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, DWORD * pdwEffect) PURE;
  STDMETHOD(DragLeave)() PURE;
  STDMETHOD(Drop)(IDataObject * pDataObj, DWORD grfKeyState, POINTL pt, DWORD * pdwEffect) PURE;

 protected:
  ~IDropTarget() = default;
};
using LPDROPTARGET = IDropTarget*;

DECLARE_INTERFACE_IID_(IDropSource, IUnknown, "00000121-0000-0000-C000-000000000046") {
  STDMETHOD(QueryContinueDrag)(BOOL fEscapePressed, DWORD grfKeyState) PURE;
  STDMETHOD(GiveFeedback)(DWORD dwEffect) PURE;

 protected:
  ~IDropSource() = default;
};
using LPDROPSOURCE = IDropSource*;

DEFINE_GUID(IID_IDropTarget, 0x00000122, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDropSource, 0x00000121, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
