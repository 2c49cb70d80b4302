// CBasePropertyPage: the base class of a filter's property page made from a
// dialog resource of the filter's library, with the page title from its
// string table. A page overrides the On... operations.
//
// Include this before the DirectShow and OLE interface headers, as a filter's
// headers include windows.h first: the page interface's TranslateAccelerator
// takes the user library's name for it.
#pragma once

#include "platform/user/winuser.h"
// (after the user headers)
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/ocidl.h"
#include "platform/dshow/baseclasses/combase.h"

class CBasePropertyPage : public IPropertyPage, public CUnknown {
 public:
  CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId);
  ~CBasePropertyPage() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  virtual HRESULT OnConnect(IUnknown*) { return NOERROR; }
  virtual HRESULT OnDisconnect() { return NOERROR; }
  virtual HRESULT OnActivate() { return NOERROR; }
  virtual HRESULT OnDeactivate() { return NOERROR; }
  virtual HRESULT OnApplyChanges() { return NOERROR; }
  virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  STDMETHODIMP SetPageSite(LPPROPERTYPAGESITE pPageSite) override;
  STDMETHODIMP Activate(HWND hwndParent, LPCRECT prect, BOOL fModal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(LPPROPPAGEINFO pPageInfo) override;
  STDMETHODIMP SetObjects(ULONG cObjects, LPUNKNOWN* ppUnk) override;
  STDMETHODIMP Show(UINT nCmdShow) override;
  STDMETHODIMP Move(LPCRECT prect) override;
  STDMETHODIMP IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return E_NOTIMPL; }

 protected:
  // The library the page's resources are in.
  static HINSTANCE ResourceModule();
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hwnd = nullptr;  // the page's dialog
  HWND m_Dlg = nullptr;   // the same, as the dialog procedure saw it
  LPPROPERTYPAGESITE m_pPageSite = nullptr;
  BOOL m_bDirty = FALSE;
  BOOL m_bObjectSet = FALSE;
  int m_TitleId;
  int m_DialogId;
};

// A property page whose dialog is a template built in memory (a DLGTEMPLATE
// or DLGTEMPLATEEX): the window is made from it when the page is activated,
// measured from it for GetPageInfo, shown, moved and destroyed here. A page
// builds the template, fills its window once made and answers its dialog's
// messages.
class CTemplatePropertyPage : public CUnknown, public IPropertyPage {
 public:
  CTemplatePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, std::wstring title);
  ~CTemplatePropertyPage() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetPageSite(IPropertyPageSite* pPageSite) override;
  STDMETHODIMP Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* pPageInfo) override;
  STDMETHODIMP Show(UINT nCmdShow) override;
  STDMETHODIMP Move(LPCRECT pRect) override;
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return E_NOTIMPL; }

 protected:
  // The page's dialog template as it is now.
  virtual std::vector<BYTE> PageTemplate() const = 0;
  // Whether the page has what it needs to be shown (its objects).
  virtual bool CanActivate() const { return true; }
  // The page's window was made: fill it.
  virtual void OnPageCreated() {}
  // The page window's dialog messages (WM_INITDIALOG aside).
  virtual INT_PTR OnPageMessage(UINT, WPARAM, LPARAM) { return FALSE; }

  CComPtr<IPropertyPageSite> m_site;
  HWND m_window = nullptr;

 private:
  static INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  std::wstring m_title;
};
