// The framework's data object and drop target over OLE's interfaces.
#include <cstring>

#include "platform/mfc/afxole.h"
#include "platform/process/globalmem.h"

IMPLEMENT_DYNAMIC(COleDropTarget, CCmdTarget)

BOOL AFXAPI AfxOleInit() {
  HRESULT hr = ::OleInitialize(nullptr);
  // SUCCEEDED also accepts S_FALSE, which OleInitialize returns when the thread was already
  // initialized.
  return SUCCEEDED(hr);
}

void AFXAPI AfxEnableControlContainer(COccManager*) {}

// ---------------------------------------------------------------------------
// COleDataObject.

void COleDataObject::Attach(LPDATAOBJECT lpDataObject, BOOL bAutoRelease) {
  // Whatever was attached before is let go first, under its own auto-release setting, before the
  // new setting is stored.
  Release();
  m_lpDataObject = lpDataObject;
  m_bAutoRelease = bAutoRelease;
}

// Passes the pointer back without releasing it. The enumerator belongs to the old object's
// formats, so it goes too.
LPDATAOBJECT COleDataObject::Detach() {
  LPDATAOBJECT lpDataObject = m_lpDataObject;
  m_lpDataObject = nullptr;
  if (m_lpEnumerator) {
    m_lpEnumerator->Release();
    m_lpEnumerator = nullptr;
  }
  return lpDataObject;
}

void COleDataObject::Release() {
  // The enumerator is dropped in any case, the data object only if it was attached with
  // auto-release.
  BOOL bAutoRelease = m_bAutoRelease;
  if (LPDATAOBJECT lpDataObject = Detach(); lpDataObject && bAutoRelease) lpDataObject->Release();
}

LPDATAOBJECT COleDataObject::GetIDataObject(BOOL bAddRef) {
  // With bAddRef the caller owes a Release; otherwise the pointer is borrowed.
  if (bAddRef && m_lpDataObject) m_lpDataObject->AddRef();
  return m_lpDataObject;
}

namespace {

FORMATETC Request(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
  if (lpFormatEtc) {
    // The caller's structure is copied, so replacing its format does not change the original.
    // Without one, the request is for the whole content in global memory.
    FORMATETC given = *lpFormatEtc;
    given.cfFormat = cfFormat;
    return given;
  }
  FORMATETC request{};
  request.cfFormat = cfFormat;
  request.dwAspect = DVASPECT_CONTENT;
  request.lindex = -1;
  request.tymed = TYMED_HGLOBAL;
  return request;
}

}  // namespace

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
  if (!m_lpDataObject) return FALSE;
  FORMATETC request = Request(cfFormat, lpFormatEtc);
  // SUCCEEDED would be wrong here, because S_FALSE is a success code too.
  return m_lpDataObject->QueryGetData(&request) == S_OK;
}

// On success the caller owns the medium and must free it with ReleaseStgMedium.
BOOL COleDataObject::GetData(CLIPFORMAT cfFormat, LPSTGMEDIUM lpStgMedium, LPFORMATETC lpFormatEtc) {
  if (!m_lpDataObject || !lpStgMedium) return FALSE;
  FORMATETC request = Request(cfFormat, lpFormatEtc);
  *lpStgMedium = {};
  return SUCCEEDED(m_lpDataObject->GetData(&request, lpStgMedium));
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc) {
  FORMATETC request = Request(cfFormat, lpFormatEtc);
  // The result is a memory handle, so this overrides any other medium the caller's structure asks
  // for.
  request.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium{};
  if (!GetData(cfFormat, &medium, &request)) return nullptr;
  if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) {
    ::ReleaseStgMedium(&medium);
    return nullptr;
  }
  // Memory the object keeps for itself is copied for the caller.
  if (!medium.pUnkForRelease) return medium.hGlobal;
  // A null pUnkForRelease means the receiver owns the memory, and that handle was returned as it
  // is. Otherwise a copy is made, so the caller frees the result in both cases. If locking or
  // allocating fails, the copy stays null and the medium is still released.
  HGLOBAL copy = nullptr;
  SIZE_T size = ::GlobalSize(medium.hGlobal);
  const void* from = ::GlobalLock(medium.hGlobal);
  if (from && (copy = ::GlobalAlloc(GMEM_MOVEABLE, size)) != nullptr) {
    std::memcpy(::GlobalLock(copy), from, size);
    ::GlobalUnlock(copy);
  }
  if (from) ::GlobalUnlock(medium.hGlobal);
  ::ReleaseStgMedium(&medium);
  return copy;
}

void COleDataObject::BeginEnumFormats() {
  // A second call starts over from the first format. With no object attached the enumerator stays
  // null and GetNextFormat returns FALSE.
  if (m_lpEnumerator) {
    m_lpEnumerator->Release();
    m_lpEnumerator = nullptr;
  }
  if (m_lpDataObject) m_lpDataObject->EnumFormatEtc(DATADIR_GET, &m_lpEnumerator);
}

BOOL COleDataObject::GetNextFormat(LPFORMATETC lpFormatEtc) {
  if (!m_lpEnumerator || !lpFormatEtc) return FALSE;
  ULONG fetched = 0;
  return m_lpEnumerator->Next(1, lpFormatEtc, &fetched) == S_OK && fetched == 1;
}

// ---------------------------------------------------------------------------
// COleDropTarget.

COleDropTarget::COleDropTarget() { m_xDropTarget.m_pThis = this; }

COleDropTarget::~COleDropTarget() { COleDropTarget::Revoke(); }

BOOL COleDropTarget::Register(CWnd* pWnd) {
  HWND hWnd = qmv::mfc::Hwnd(pWnd);
  // One target serves one window at a time; Revoke must come before another Register.
  if (!hWnd || m_hWnd) return FALSE;
  if (FAILED(::RegisterDragDrop(hWnd, &m_xDropTarget))) return FALSE;
  // Stored only after success, so Revoke does not try to undo a registration that failed.
  m_hWnd = hWnd;
  return TRUE;
}

void COleDropTarget::Revoke() {
  if (!m_hWnd) return;
  // The window may already be gone by now. The data object of an unfinished drag is released below
  // either way.
  if (::IsWindow(m_hWnd)) ::RevokeDragDrop(m_hWnd);
  m_hWnd = nullptr;
  if (m_lpDataObject) {
    m_lpDataObject->Release();
    m_lpDataObject = nullptr;
  }
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
DROPEFFECT COleDropTarget::OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint) {
  // This value tells Drop that OnDropEx made no decision and that OnDrop is to be called.
  return static_cast<DROPEFFECT>(-1);
}
void COleDropTarget::OnDragLeave(CWnd*) {}

CPoint COleDropTarget::ClientPoint(POINTL pt) const {
  // OLE passes screen coordinates, while the handlers receive client coordinates of the registered
  // window.
  CPoint point(pt.x, pt.y);
  ::ScreenToClient(m_hWnd, &point);
  return point;
}

STDMETHODIMP COleDropTarget::XDropTarget::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDropTarget) {
    *ppv = static_cast<IDropTarget*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP COleDropTarget::XDropTarget::DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt,
                                                    DWORD* pdwEffect) {
  COleDropTarget* pThis = m_pThis;
  if (!pdwEffect) return E_POINTER;
  // DragOver is not given the data object, so it is kept here with its own reference until
  // DragLeave, Drop or Revoke. One left from an earlier drag is released first.
  if (pThis->m_lpDataObject) pThis->m_lpDataObject->Release();
  pThis->m_lpDataObject = pDataObj;
  if (pDataObj) pDataObj->AddRef();
  COleDataObject data;
  // FALSE makes the wrapper a borrower: the kept reference is not its to release.
  data.Attach(pDataObj, FALSE);
  *pdwEffect = pThis->OnDragEnter(CWnd::FromHandle(pThis->m_hWnd), &data, grfKeyState, pThis->ClientPoint(pt));
  // Drop uses this as its default effect.
  pThis->m_dropEffectCurrent = *pdwEffect;
  return S_OK;
}

STDMETHODIMP COleDropTarget::XDropTarget::DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) {
  COleDropTarget* pThis = m_pThis;
  if (!pdwEffect) return E_POINTER;
  COleDataObject data;
  data.Attach(pThis->m_lpDataObject, FALSE);
  *pdwEffect = pThis->OnDragOver(CWnd::FromHandle(pThis->m_hWnd), &data, grfKeyState, pThis->ClientPoint(pt));
  pThis->m_dropEffectCurrent = *pdwEffect;
  return S_OK;
}

STDMETHODIMP COleDropTarget::XDropTarget::DragLeave() {
  COleDropTarget* pThis = m_pThis;
  // The handler runs before the data object is released.
  pThis->OnDragLeave(CWnd::FromHandle(pThis->m_hWnd));
  if (pThis->m_lpDataObject) {
    pThis->m_lpDataObject->Release();
    pThis->m_lpDataObject = nullptr;
  }
  return S_OK;
}

STDMETHODIMP COleDropTarget::XDropTarget::Drop(IDataObject* pDataObj, DWORD, POINTL pt, DWORD* pdwEffect) {
  COleDropTarget* pThis = m_pThis;
  if (!pdwEffect) return E_POINTER;
  COleDataObject data;
  data.Attach(pDataObj, FALSE);
  CWnd* pWnd = CWnd::FromHandle(pThis->m_hWnd);
  CPoint point = pThis->ClientPoint(pt);
  // The effect the last DragOver showed, unless OnDropEx decides itself.
  DROPEFFECT dropDefault = pThis->m_dropEffectCurrent & *pdwEffect;
  // If the last effect was copy (1) and the source allows copy or move (3), the default is 1 & 3 =
  // 1. If it was move (2) and only copy is allowed, the default is 0, no effect.
  DROPEFFECT effect = pThis->OnDropEx(pWnd, &data, dropDefault, *pdwEffect, point);
  if (effect == static_cast<DROPEFFECT>(-1)) {
    effect = dropDefault;
    // A refused drop reports no effect, so that a source offering a move does not delete its data.
    if (!pThis->OnDrop(pWnd, &data, dropDefault, point)) effect = DROPEFFECT_NONE;
  }
  *pdwEffect = effect;
  // OLE sends no DragLeave after a Drop, so the reference taken in DragEnter is released here.
  if (pThis->m_lpDataObject) {
    pThis->m_lpDataObject->Release();
    pThis->m_lpDataObject = nullptr;
  }
  return S_OK;
}
