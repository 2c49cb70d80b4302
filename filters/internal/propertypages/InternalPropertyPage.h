// The player's own property pages: a plain COM property page object
// (CInternalPropertyPage) whose content is a child window of a class derived
// from CInternalPropertyPageWnd; CInternalPropertyPageTempl binds a page to
// one window class. The window base makes the page's fonts, marks the page
// dirty when a control changes and scales 96-DPI layouts to the window.
#pragma once

// The framework's headers first: their TranslateAccelerator name applies to
// the page interface too.
#include "platform/mfc/afxwin.h"
// (after the framework)
#include <list>

#include "platform/com/atlbase.h"
#include "platform/com/ocidl.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/wxutil.h"

class CInternalPropertyPageWnd : public CWnd {
 public:
  CInternalPropertyPageWnd();
  ~CInternalPropertyPageWnd() override;

  bool GetDirty() const { return m_fDirty; }
  void SetDirty(bool dirty = true);

  virtual BOOL Create(IPropertyPageSite* pPageSite, LPCRECT pRect, CWnd* pParentWnd);
  virtual bool OnConnect(const std::list<CComPtr<IUnknown>>& pUnks) { return true; }
  virtual void OnDisconnect() {}
  virtual bool OnActivate();
  virtual void OnDeactivate() {}
  virtual bool OnApply() { return true; }

  int FontHeight() const { return m_fontheight; }
  CFont& NormalFont() { return m_font; }
  CFont& MonoFont() { return m_monospacefont; }
  int DpiX() const { return m_dpiX; }
  int DpiY() const { return m_dpiY; }

 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  // What a control tells its page that makes the page dirty.
  static bool IsChangeNotification(UINT message, WPARAM wParam);

  CComPtr<IPropertyPageSite> m_pPageSite;
  bool m_fDirty = false;
  CFont m_font, m_monospacefont;
  int m_fontheight = 13;
  int m_dpiX, m_dpiY;
  int m_screenDpiX, m_screenDpiY;
};

class CInternalPropertyPage : public CUnknown, public IPropertyPage, public CCritSec {
 public:
  CInternalPropertyPage(LPUNKNOWN lpunk, HRESULT* phr);
  ~CInternalPropertyPage() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetPageSite(IPropertyPageSite* pPageSite) override;
  STDMETHODIMP Activate(HWND hwndParent, LPCRECT pRect, BOOL fModal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* pPageInfo) override;
  STDMETHODIMP SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) override;
  STDMETHODIMP Show(UINT nCmdShow) override;
  STDMETHODIMP Move(LPCRECT prect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCWSTR lpszHelpDir) override;
  STDMETHODIMP TranslateAccelerator(LPMSG lpMsg) override;

 protected:
  virtual CInternalPropertyPageWnd* GetWindow() = 0;
  virtual LPCWSTR GetWindowTitle() = 0;
  virtual CSize GetWindowSize() = 0;

 private:
  void DestroyPageWindow();

  CComPtr<IPropertyPageSite> m_pPageSite;
  std::list<CComPtr<IUnknown>> m_pUnks;
  CInternalPropertyPageWnd* m_pWnd = nullptr;
};

template <class WndClass>
class CInternalPropertyPageTempl : public CInternalPropertyPage {
 public:
  CInternalPropertyPageTempl(LPUNKNOWN lpunk, HRESULT* phr) : CInternalPropertyPage(lpunk, phr) {}

 protected:
  CInternalPropertyPageWnd* GetWindow() override { return new WndClass(); }
  LPCWSTR GetWindowTitle() override { return WndClass::GetWindowTitle(); }
  CSize GetWindowSize() override { return WndClass::GetWindowSize(); }
};

// A new page object over the window class, with one reference for the caller.
template <class WndClass>
HRESULT CreateInternalPropertyPage(IPropertyPage** page) {
  if (!page) return E_POINTER;
  HRESULT hr = S_OK;
  auto* object = new CInternalPropertyPageTempl<WndClass>(nullptr, &hr);
  object->NonDelegatingAddRef();
  *page = static_cast<IPropertyPage*>(object);
  return S_OK;
}
