// ActiveX controls in framework windows: the control site through which a
// control is activated in place in its own child window, and automation of
// the control through its IDispatch.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/oleauto.h"
#include "platform/mfc/afxole.h"

// Hosts an ActiveX control inside a CWnd and drives it by DISPID. CWnd::CreateControl makes a
// COleControlSite, which creates the COM object, activates it in place and returns its window for
// the CWnd to subclass; the control calls back into the same site while this runs. InvokeHelper,
// SetProperty and GetProperty then go through the site's IDispatch, turning C varargs into
// VARIANTs and the result back into the caller's type, with failures thrown as
// COleDispatchException. The site holds the control's interface pointers until
// AfxReleaseControlSite closes the control and drops the site.
IMPLEMENT_DYNAMIC(COleException, CException)
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

// The container's side of one hosted control: its client site and in-place site.
class COleControlSite final : public qmv::platform::ComObject<IOleClientSite, IOleInPlaceSite> {
 public:
  COleControlSite(HWND hWndParent, const RECT& rect) : m_hWndParent(hWndParent), m_rect(rect) {}

  // Creates the control and activates it in place; its window, or null.
  HWND Create(REFCLSID clsid) {
    // A step that fails leaves the pointers gathered so far in the members; the caller must then
    // run Close, whose null checks cope with a partly built site.
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&m_pObject))))
      return nullptr;
    // The site is set before activation, so the control can already ask its container for window
    // and position while DoVerb runs.
    if (FAILED(m_pObject->SetClientSite(this))) return nullptr;
    if (FAILED(m_pObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_hWndParent, &m_rect))) return nullptr;
    if (FAILED(m_pObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_pInPlaceObject))))
      return nullptr;
    HWND hWnd = nullptr;
    // Only windowed controls are hosted: a windowless one has nothing to attach.
    if (FAILED(m_pInPlaceObject->GetWindow(&hWnd)) || !::IsWindow(hWnd)) return nullptr;
    // OnPosRectChange may have changed m_rect during activation, when m_pInPlaceObject was still
    // null and nothing was forwarded; this applies the rectangle as it now stands.
    m_pInPlaceObject->SetObjectRects(&m_rect, &m_rect);
    // The result is not checked because a control without IDispatch can still be shown;
    // m_pDispatch then stays null and InvokeHelperV throws E_NOINTERFACE.
    m_pObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pDispatch));
    return hWnd;
  }

  // Deactivates and closes the control and lets it go.
  void Close() {
    if (m_pInPlaceObject) {
      // Deactivation comes while the client site is still set, so the control can report back
      // through OnInPlaceDeactivate.
      if (m_bInPlaceActive) m_pInPlaceObject->InPlaceDeactivate();
      // The member is null before Release runs, so a callback made during the release finds no
      // stale pointer.
      std::exchange(m_pInPlaceObject, nullptr)->Release();
    }
    if (m_pDispatch) std::exchange(m_pDispatch, nullptr)->Release();
    if (m_pObject) {
      m_pObject->Close(OLECLOSE_NOSAVE);
      // Makes the control give up its reference to this site; otherwise the two could keep each
      // other alive.
      m_pObject->SetClientSite(nullptr);
      std::exchange(m_pObject, nullptr)->Release();
    }
  }

  IDispatch* Dispatch() const { return m_pDispatch; }
  IUnknown* Object() const { return m_pObject; }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return S_OK; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** ppmk) override {
    if (ppmk) *ppmk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** ppContainer) override {
    if (ppContainer) *ppContainer = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow
  STDMETHODIMP GetWindow(HWND* phwnd) override {
    if (!phwnd) return E_POINTER;
    *phwnd = m_hWndParent;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override {
    m_bInPlaceActive = true;
    return S_OK;
  }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                                LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) override {
    if (!ppFrame || !ppDoc || !lprcPosRect || !lprcClipRect || !lpFrameInfo) return E_POINTER;
    // The control lives in a plain window: there is no frame with menus or
    // tool space to negotiate.
    *ppFrame = nullptr;
    *ppDoc = nullptr;
    *lprcPosRect = m_rect;
    *lprcClipRect = m_rect;
    lpFrameInfo->fMDIApp = FALSE;
    lpFrameInfo->hwndFrame = ::GetAncestor(m_hWndParent, GA_ROOT);
    lpFrameInfo->haccel = nullptr;
    lpFrameInfo->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override {
    m_bInPlaceActive = false;
    return S_OK;
  }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override {
    return m_pInPlaceObject ? m_pInPlaceObject->InPlaceDeactivate() : E_UNEXPECTED;
  }
  STDMETHODIMP OnPosRectChange(LPCRECT lprcPosRect) override {
    if (!lprcPosRect) return E_POINTER;
    // Kept even when it cannot be forwarded yet, since Create and GetWindowContext read m_rect
    // later.
    m_rect = *lprcPosRect;
    return m_pInPlaceObject ? m_pInPlaceObject->SetObjectRects(&m_rect, &m_rect) : S_OK;
  }

 private:
  ~COleControlSite() override = default;

  // The container's window is reached through the in-place site.
  void* Find(REFIID riid) override {
    // IOleWindow is the base of IOleInPlaceSite and is not in the class's own interface list, so
    // it is answered here.
    if (riid == __uuidof(IOleWindow)) return static_cast<IOleInPlaceSite*>(this);
    return ComObject::Find(riid);
  }

  HWND m_hWndParent;
  RECT m_rect;
  // Follows the control's own callbacks, so Close does not deactivate a control that has already
  // left the in-place state.
  bool m_bInPlaceActive = false;
  IOleObject* m_pObject = nullptr;
  IOleInPlaceObject* m_pInPlaceObject = nullptr;
  IDispatch* m_pDispatch = nullptr;
};

void AfxReleaseControlSite(COleControlSite* site) {
  // Close must run first: it needs the site alive for the control's callbacks, and the Release
  // after it gives up the creator's reference.
  site->Close();
  site->Release();
}

BOOL CWnd::CreateControl(REFCLSID clsid, LPCTSTR pszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                         UINT nID, CFile*, BOOL, BSTR) {
  HWND hWndParent = qmv::mfc::Hwnd(pParentWnd);
  // A CWnd takes one control at a time, and it must not have a window yet, because the control's
  // window becomes its own.
  if (m_hWnd || m_pCtrlSite || !::IsWindow(hWndParent)) return FALSE;
  auto* site = new COleControlSite(hWndParent, rect);
  HWND hWnd = site->Create(clsid);
  if (!hWnd || !SubclassWindow(hWnd)) {
    AfxReleaseControlSite(site);
    return FALSE;
  }
  // Set after everything that can fail, so a refused call leaves the CWnd without a site and it
  // can be tried again.
  m_pCtrlSite = site;
  ::SetWindowLongPtrW(hWnd, GWLP_ID, static_cast<LONG_PTR>(nID));
  if (pszWindowName) ::SetWindowTextW(hWnd, pszWindowName);
  ::ShowWindow(hWnd, (dwStyle & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
  return TRUE;
}

// The pointer is borrowed from the site, without an AddRef; a caller that keeps it beyond the
// control's life must add its own reference.
LPUNKNOWN CWnd::GetControlUnknown() { return m_pCtrlSite ? m_pCtrlSite->Object() : nullptr; }

namespace {

[[noreturn]] void ThrowDispatchFailure(HRESULT hr, EXCEPINFO* info = nullptr) {
  CString description;
  if (info) {
    // A server may postpone filling in the texts, so this has to run before the description is
    // read.
    if (info->pfnDeferredFillIn) info->pfnDeferredFillIn(info);
    if (info->bstrDescription) description = info->bstrDescription;
    // The server's own code says more than the general DISP_E_EXCEPTION: with scode E_FAIL, the
    // exception carries E_FAIL.
    if (info->scode && hr == DISP_E_EXCEPTION) hr = info->scode;
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
  }
  throw new COleDispatchException(hr, description);
}

// One argument of the given code from the list, as a VARIANT the call owns.
VARIANT TakeArgument(BYTE code, va_list& args) {
  VARIANT v;
  VariantInit(&v);
  v.vt = code;
  switch (code) {
    // Varargs promote short to int and float to double, so these types are read in the promoted
    // form and narrowed afterwards.
    case VT_I2: v.iVal = static_cast<SHORT>(va_arg(args, int)); break;
    case VT_I4: v.lVal = va_arg(args, LONG); break;
    case VT_R4: v.fltVal = static_cast<FLOAT>(va_arg(args, double)); break;
    case VT_R8: v.dblVal = va_arg(args, double); break;
    case VT_BSTR: v.bstrVal = SysAllocString(va_arg(args, LPCOLESTR)); break;
    // Automation's true is -1, not 1: a BOOL of 1 becomes VARIANT_TRUE.
    case VT_BOOL: v.boolVal = va_arg(args, BOOL) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_DISPATCH:
      v.pdispVal = va_arg(args, IDispatch*);
      // Balances the VariantClear that InvokeHelperV runs on the arguments; the caller's own
      // reference is untouched.
      if (v.pdispVal) v.pdispVal->AddRef();
      break;
    case VT_UNKNOWN:
      v.punkVal = va_arg(args, IUnknown*);
      if (v.punkVal) v.punkVal->AddRef();
      break;
    case VT_VARIANT: VariantCopy(&v, va_arg(args, const VARIANT*)); break;
    default: ThrowDispatchFailure(E_INVALIDARG);
  }
  return v;
}

// Writes the result in the caller's type (VT_BOOL as BOOL, VT_BSTR passed on).
void StoreResult(VARIANT& result, VARTYPE vtRet, void* pvRet) {
  // A shallow copy: strings and interfaces inside now belong to the caller, so the result is not
  // cleared here.
  if (vtRet == VT_VARIANT) {
    *static_cast<VARIANT*>(pvRet) = result;
    return;
  }
  if (result.vt != vtRet) {
    // Converts in place: a VT_I2 result of 7 asked for as VT_I4 ends up as 7 in lVal.
    HRESULT hr = VariantChangeType(&result, &result, 0, vtRet);
    if (FAILED(hr)) {
      VariantClear(&result);
      ThrowDispatchFailure(hr);
    }
  }
  switch (vtRet) {
    case VT_I2: *static_cast<SHORT*>(pvRet) = result.iVal; break;
    case VT_I4: *static_cast<LONG*>(pvRet) = result.lVal; break;
    case VT_R4: *static_cast<FLOAT*>(pvRet) = result.fltVal; break;
    case VT_R8: *static_cast<DOUBLE*>(pvRet) = result.dblVal; break;
    case VT_BSTR: *static_cast<BSTR*>(pvRet) = result.bstrVal; return;  // the caller frees it
    case VT_BOOL: *static_cast<BOOL*>(pvRet) = result.boolVal != VARIANT_FALSE; break;
    // The reference moves to the caller, who must release it; the early return skips the
    // VariantClear that would drop it.
    case VT_DISPATCH: *static_cast<IDispatch**>(pvRet) = result.pdispVal; return;
    case VT_UNKNOWN: *static_cast<IUnknown**>(pvRet) = result.punkVal; return;
    default: break;
  }
  VariantClear(&result);
}

void InvokeHelperV(IDispatch* dispatch, DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                   const BYTE* pbParamInfo, va_list& args) {
  if (!dispatch) ThrowDispatchFailure(E_NOINTERFACE);
  // The parameter list is a string of type codes ended by a zero byte; null means no arguments.
  const size_t count = pbParamInfo ? std::strlen(reinterpret_cast<const char*>(pbParamInfo)) : 0;
  // Automation takes the arguments last to first.
  std::vector<VARIANT> arguments(count);
  // With three arguments, the first goes to index 2 and the last to index 0.
  for (size_t i = 0; i < count; ++i) arguments[count - 1 - i] = TakeArgument(pbParamInfo[i], args);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(count), 0};
  // A property put must name its new value as DISPID_PROPERTYPUT. Named arguments lead the array,
  // so the value has to be the caller's last argument, which lands at index 0.
  if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info{};
  UINT argError = 0;
  HRESULT hr = dispatch->Invoke(dwDispID, IID_NULL, 0, wFlags, &params, vtRet == VT_EMPTY ? nullptr : &result,
                                &info, &argError);
  // Cleared before the result is tested, so the success and failure paths both free the arguments.
  for (VARIANT& v : arguments) VariantClear(&v);
  if (FAILED(hr)) {
    VariantClear(&result);
    ThrowDispatchFailure(hr, &info);
  }
  if (vtRet != VT_EMPTY && pvRet) {
    StoreResult(result, vtRet, pvRet);
  } else {
    VariantClear(&result);
  }
}

}  // namespace

void AFX_CDECL CWnd::InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet, const BYTE* pbParamInfo,
                                  ...) {
  va_list args;
  va_start(args, pbParamInfo);
  // The va_list has to be ended on the throwing path too, hence the catch and rethrow.
  try {
    InvokeHelperV(m_pCtrlSite ? m_pCtrlSite->Dispatch() : nullptr, dwDispID, wFlags, vtRet, pvRet, pbParamInfo,
                  args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void AFX_CDECL CWnd::SetProperty(DISPID dwDispID, VARTYPE vtProp, ...) {
  // The zero ends the list for strlen in InvokeHelperV, which thus counts one argument.
  const BYTE paramInfo[2] = {static_cast<BYTE>(vtProp), 0};
  va_list args;
  va_start(args, vtProp);
  try {
    InvokeHelperV(m_pCtrlSite ? m_pCtrlSite->Dispatch() : nullptr, dwDispID,
                  vtProp == VT_DISPATCH ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr,
                  paramInfo, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void CWnd::GetProperty(DISPID dwDispID, VARTYPE vtProp, void* pvProp) const {
  // With no parameter list the count is 0, so InvokeHelperV reads nothing from the empty varargs.
  const_cast<CWnd*>(this)->InvokeHelper(dwDispID, DISPATCH_PROPERTYGET, vtProp, pvProp, nullptr);
}
