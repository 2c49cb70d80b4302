// The drag-and-drop interfaces: a window's drop target and a drag's source.
#pragma once

#include "platform/com/objidl.h"

// Declares the two conversations by which windows exchange objects: a drag between source and
// target, and the activation of a control inside a container. In a drag, the source decides
// whether it goes on while the target under the pointer narrows the allowed effects to the one it
// would perform. In an embedding, the container gives the IOleObject a client site, then asks it
// by verb to activate; the object calls back through the site for its window, position and frame.
// The effect values are bits, so copy or move is 1 | 2 = 3.
#define DROPEFFECT_NONE 0u
#define DROPEFFECT_COPY 1u
#define DROPEFFECT_MOVE 2u
#define DROPEFFECT_LINK 4u
#define DROPEFFECT_SCROLL 0x80000000u

DECLARE_INTERFACE_IID_(IDropTarget, IUnknown, "00000122-0000-0000-C000-000000000046") {
  // *pdwEffect holds the effects the source allows on entry and the target's choice on return. The
  // data object is not passed to DragOver, so a target that needs it there must keep it, with a
  // reference, from this call.
  STDMETHOD(DragEnter)(IDataObject * pDataObj, DWORD grfKeyState, POINTL pt, DWORD * pdwEffect) PURE;
  STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, DWORD * pdwEffect) PURE;
  STDMETHOD(DragLeave)() PURE;
  // Ends the drag in place of DragLeave, not in addition to it, so state kept since DragEnter must
  // be let go here as well.
  STDMETHOD(Drop)(IDataObject * pDataObj, DWORD grfKeyState, POINTL pt, DWORD * pdwEffect) PURE;

 protected:
  ~IDropTarget() = default;
};
using LPDROPTARGET = IDropTarget*;

DECLARE_INTERFACE_IID_(IDropSource, IUnknown, "00000121-0000-0000-C000-000000000046") {
  // S_OK continues the drag, DRAGDROP_S_DROP drops and DRAGDROP_S_CANCEL gives up. All three are
  // success codes, so SUCCEEDED cannot tell them apart.
  STDMETHOD(QueryContinueDrag)(BOOL fEscapePressed, DWORD grfKeyState) PURE;
  STDMETHOD(GiveFeedback)(DWORD dwEffect) PURE;

 protected:
  ~IDropSource() = default;
};
using LPDROPSOURCE = IDropSource*;

DEFINE_GUID(IID_IDropTarget, 0x00000122, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IDropSource, 0x00000121, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// ---------------------------------------------------------------------------
// Embedding: what a container and an ActiveX control say to each other to put
// the control into a window of the container (windowed in-place activation).

struct IOleContainer;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct IAdviseSink;
struct tagMSG;
struct tagLOGPALETTE;

// Verbs from 0 upwards are the object's own, with 0 as its default action; the negative ones are
// predefined. The parentheses keep the minus sign bound to its number inside larger expressions.
#define OLEIVERB_PRIMARY 0L
#define OLEIVERB_SHOW (-1L)
#define OLEIVERB_OPEN (-2L)
#define OLEIVERB_HIDE (-3L)
#define OLEIVERB_UIACTIVATE (-4L)
#define OLEIVERB_INPLACEACTIVATE (-5L)

#define OLECLOSE_SAVEIFDIRTY 0u
#define OLECLOSE_NOSAVE 1u
#define OLECLOSE_PROMPTSAVE 2u

#define OLEMISC_INVISIBLEATRUNTIME 0x400u
// Asks the container to call SetClientSite before it loads or initialises the object, so
// GetMiscStatus has to be read before either step.
#define OLEMISC_SETCLIENTSITEFIRST 0x20000u

// The container's accelerator table, which GetWindowContext fills in for the object. The object
// sets cb before that call.
typedef struct tagOIFI {
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
} OLEINPLACEFRAMEINFO, *LPOLEINPLACEFRAMEINFO;

// The window behind an object (a control's, an item dialog's while it is shown).
DECLARE_INTERFACE_IID_(IOleWindow, IUnknown, "00000114-0000-0000-C000-000000000046") {
  STDMETHOD(GetWindow)(HWND * phwnd) PURE;
  STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) PURE;
};

DECLARE_INTERFACE_IID_(IOleClientSite, IUnknown, "00000118-0000-0000-C000-000000000046") {
  STDMETHOD(SaveObject)() PURE;
  STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker * *ppmk) PURE;
  STDMETHOD(GetContainer)(IOleContainer * *ppContainer) PURE;
  STDMETHOD(ShowObject)() PURE;
  STDMETHOD(OnShowWindow)(BOOL fShow) PURE;
  STDMETHOD(RequestNewObjectLayout)() PURE;

 protected:
  ~IOleClientSite() = default;
};
using LPOLECLIENTSITE = IOleClientSite*;

DECLARE_INTERFACE_IID_(IOleObject, IUnknown, "00000112-0000-0000-C000-000000000046") {
  STDMETHOD(SetClientSite)(IOleClientSite * pClientSite) PURE;
  STDMETHOD(GetClientSite)(IOleClientSite * *ppClientSite) PURE;
  STDMETHOD(SetHostNames)(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) PURE;
  // Ends the running state but not the object's life: references are still released separately,
  // and the client site should be cleared with SetClientSite(null) to break the cycle between site
  // and object.
  STDMETHOD(Close)(DWORD dwSaveOption) PURE;
  STDMETHOD(SetMoniker)(DWORD dwWhichMoniker, IMoniker * pmk) PURE;
  STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker * *ppmk) PURE;
  STDMETHOD(InitFromData)(IDataObject * pDataObject, BOOL fCreation, DWORD dwReserved) PURE;
  STDMETHOD(GetClipboardData)(DWORD dwReserved, IDataObject * *ppDataObject) PURE;
  STDMETHOD(DoVerb)(LONG iVerb, tagMSG * lpmsg, IOleClientSite * pActiveSite, LONG lindex, HWND hwndParent,
                    LPCRECT lprcPosRect) PURE;
  STDMETHOD(EnumVerbs)(IEnumOLEVERB * *ppEnumOleVerb) PURE;
  STDMETHOD(Update)() PURE;
  STDMETHOD(IsUpToDate)() PURE;
  STDMETHOD(GetUserClassID)(CLSID * pClsid) PURE;
  STDMETHOD(GetUserType)(DWORD dwFormOfType, LPOLESTR * pszUserType) PURE;
  // The size is in hundredths of a millimetre, not pixels: at 96 dpi, 96 pixels are one inch,
  // which is 2540.
  STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZE * psizel) PURE;
  STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZE * psizel) PURE;
  STDMETHOD(Advise)(IAdviseSink * pAdvSink, DWORD * pdwConnection) PURE;
  STDMETHOD(Unadvise)(DWORD dwConnection) PURE;
  STDMETHOD(EnumAdvise)(IEnumSTATDATA * *ppenumAdvise) PURE;
  STDMETHOD(GetMiscStatus)(DWORD dwAspect, DWORD * pdwStatus) PURE;
  STDMETHOD(SetColorScheme)(tagLOGPALETTE * pLogpal) PURE;

 protected:
  ~IOleObject() = default;
};
using LPOLEOBJECT = IOleObject*;

DECLARE_INTERFACE_IID_(IOleInPlaceObject, IOleWindow, "00000113-0000-0000-C000-000000000046") {
  STDMETHOD(InPlaceDeactivate)() PURE;
  STDMETHOD(UIDeactivate)() PURE;
  // Both rectangles are in client coordinates of the parent window. The object keeps the size of
  // the first and shows just the part inside the second.
  STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT lprcClipRect) PURE;
  STDMETHOD(ReactivateAndUndo)() PURE;

 protected:
  ~IOleInPlaceObject() = default;
};
using LPOLEINPLACEOBJECT = IOleInPlaceObject*;

DECLARE_INTERFACE_IID_(IOleInPlaceSite, IOleWindow, "00000119-0000-0000-C000-000000000046") {
  // S_FALSE refuses activation yet passes SUCCEEDED, so compare with S_OK. On agreement,
  // OnInPlaceActivate comes before OnUIActivate, and deactivation runs in the opposite order.
  STDMETHOD(CanInPlaceActivate)() PURE;
  STDMETHOD(OnInPlaceActivate)() PURE;
  STDMETHOD(OnUIActivate)() PURE;
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame * *ppFrame, IOleInPlaceUIWindow * *ppDoc, LPRECT lprcPosRect,
                              LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) PURE;
  STDMETHOD(Scroll)(SIZE scrollExtant) PURE;
  STDMETHOD(OnUIDeactivate)(BOOL fUndoable) PURE;
  STDMETHOD(OnInPlaceDeactivate)() PURE;
  STDMETHOD(DiscardUndoState)() PURE;
  STDMETHOD(DeactivateAndUndo)() PURE;
  // A request, not a notice: the container decides and replies through
  // IOleInPlaceObject::SetObjectRects, which may arrive before this call returns.
  STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) PURE;

 protected:
  ~IOleInPlaceSite() = default;
};
using LPOLEINPLACESITE = IOleInPlaceSite*;

DEFINE_GUID(IID_IOleClientSite, 0x00000118, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleObject, 0x00000112, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleInPlaceObject, 0x00000113, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IOleInPlaceSite, 0x00000119, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
