// A small windowed ActiveX control for tests of control hosting: it takes part
// in in-place activation as a control does (asks its site, makes its child
// window in the site's window, takes it down on deactivation), records the
// container's calls, and answers automation through OnInvoke, which a test
// overrides to play a particular control.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/comclasses.h"
#include "platform/com/dispatch.h"
#include "platform/com/oleauto.h"
#include "platform/com/oleidl.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"

namespace qmv::mfc_test {

// Plays the object's side of the embedding protocol and keeps a trace of it. A container creates
// it through the factory set up by Register, hands it a site, and activates it with DoVerb, which
// takes the in-place site from that site and makes the child window; InPlaceDeactivate undoes
// this. A null hwnd means not active, and the activation methods branch on it. Both site pointers
// are counted references, dropped at the latest in the destructor. Automation calls go from Invoke
// to OnInvoke.
class CTestOleControl : public qmv::platform::ComObject<IOleObject, IOleInPlaceObject, IDispatch> {
 public:
  static constexpr const wchar_t* kWindowClass = L"QmvTestOleControl";

  CTestOleControl() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    wc.hbrBackground = CreateSolidBrush(RGB(0x20, 0x80, 0xE0));
    RegisterClassExW(&wc);  // once per process; later calls fail harmlessly
    ++s_alive;
  }

  // Every call the container made, in order ("SetClientSite", "DoVerb -5", ...).
  std::vector<std::string> calls;
  HWND hwnd = nullptr;
  RECT posRect{};
  HWND siteWindow = nullptr;
  // Counts live objects of this class and its subclasses together, so a test can check that the
  // container released what it created.
  static inline std::atomic<int> s_alive{0};

  // Automation: the control's behaviour; DISP_E_MEMBERNOTFOUND by default.
  virtual HRESULT OnInvoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    (void)id, (void)flags, (void)params, (void)result;
    return DISP_E_MEMBERNOTFOUND;
  }

  // Registers `T` under `clsid` (the class is made fresh for each creation;
  // `last` sees the newest object).
  template <class T>
  static void Register(REFCLSID clsid, T** last = nullptr) {
    // The lambda keeps the address `last`, not its value, so the caller's variable must still
    // exist whenever the class is created.
    qmv::platform::RegisterBuiltinClass(clsid, [last](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
      if (outer) return CLASS_E_NOAGGREGATION;
      auto* object = new T;
      // Stored without AddRef: the pointer is good only while someone else holds the object.
      if (last) *last = object;
      HRESULT hr = static_cast<IOleObject*>(object)->QueryInterface(riid, ppv);
      // Drops the creator's own reference. After a successful QueryInterface the caller's
      // reference keeps the object alive; after a failed one the object goes away here.
      static_cast<IOleObject*>(object)->Release();
      return hr;
    });
  }

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override {
    calls.push_back(site ? "SetClientSite" : "SetClientSite null");
    // The new site is counted before the old one is released, so setting the same site again can't
    // destroy it in between.
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    return S_OK;
  }
  STDMETHODIMP GetClientSite(IOleClientSite** site) override {
    if (!site) return E_POINTER;
    *site = m_site;
    // The caller owns the reference it gets. With no site set the result is a null pointer and
    // still S_OK.
    if (m_site) m_site->AddRef();
    return S_OK;
  }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD option) override {
    calls.push_back("Close " + std::to_string(option));
    return S_OK;
  }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  STDMETHODIMP DoVerb(LONG verb, tagMSG*, IOleClientSite* active, LONG, HWND, LPCRECT) override {
    // Recorded before the verb is checked, so refused verbs show up in the trace too.
    calls.push_back("DoVerb " + std::to_string(verb));
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW) return E_NOTIMPL;
    // Already active: a repeated verb succeeds without asking the site again or making a second
    // window.
    if (hwnd) return S_OK;
    // A site passed with the verb takes precedence over the stored one.
    IOleClientSite* site = active ? active : m_site;
    if (!site || FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&m_inPlaceSite))))
      return E_UNEXPECTED;
    // Compared with S_OK because a site refuses with S_FALSE, which FAILED would let through.
    if (m_inPlaceSite->CanInPlaceActivate() != S_OK) return E_FAIL;
    m_inPlaceSite->OnInPlaceActivate();
    m_inPlaceSite->GetWindow(&siteWindow);
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* doc = nullptr;
    RECT clip{};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    if (FAILED(m_inPlaceSite->GetWindowContext(&frame, &doc, &posRect, &clip, &info))) return E_FAIL;
    // The rectangle is in the site window's client coordinates and becomes position and size: {10,
    // 20, 110, 70} gives a 100 by 50 child at (10, 20).
    hwnd = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE, posRect.left, posRect.top,
                           posRect.right - posRect.left, posRect.bottom - posRect.top, siteWindow, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    return hwnd ? S_OK : E_FAIL;
  }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetExtent(DWORD, SIZE*) override { return E_NOTIMPL; }
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override {
    if (!status) return E_POINTER;
    *status = OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
  }
  STDMETHODIMP SetColorScheme(tagLOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow / IOleInPlaceObject
  STDMETHODIMP GetWindow(HWND* phwnd) override {
    if (!phwnd) return E_POINTER;
    *phwnd = hwnd;
    return hwnd ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP InPlaceDeactivate() override {
    calls.push_back("InPlaceDeactivate");
    if (hwnd) DestroyWindow(hwnd);
    // Cleared so that a later DoVerb makes a new window and the destructor doesn't destroy this
    // one again.
    hwnd = nullptr;
    if (m_inPlaceSite) {
      m_inPlaceSite->OnInPlaceDeactivate();
      m_inPlaceSite->Release();
      m_inPlaceSite = nullptr;
    }
    return S_OK;
  }
  STDMETHODIMP UIDeactivate() override { return S_OK; }
  STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT) override {
    calls.push_back("SetObjectRects");
    // Only the position is kept for the test to read; the clip rectangle is ignored and the window
    // stays where it is.
    if (pos) posRect = *pos;
    return S_OK;
  }
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    return OnInvoke(id, flags, params, result);
  }

 protected:
  ~CTestOleControl() override {
    if (hwnd) DestroyWindow(hwnd);
    if (m_inPlaceSite) m_inPlaceSite->Release();
    if (m_site) m_site->Release();
    --s_alive;
  }

  // The control's window is reached through its in-place object.
  void* Find(REFIID riid) override {
    // IOleWindow is a base of IOleInPlaceObject and isn't in the class's interface list, so it is
    // answered here.
    if (riid == __uuidof(IOleWindow)) return static_cast<IOleInPlaceObject*>(this);
    return ComObject::Find(riid);
  }

 private:
  IOleClientSite* m_site = nullptr;
  IOleInPlaceSite* m_inPlaceSite = nullptr;
};

}  // namespace qmv::mfc_test
