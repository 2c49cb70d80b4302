// The modal, themed sheet that shows the settings pages of DirectShow filters:
// each COM page an object names is hosted in a framework page, the pages
// report their dirty state through the sheet's page site, and the sheet
// resizes itself to the page that becomes active.
#pragma once

#include <vector>

#include "dialogs/ComPropertyPage.h"
#include "platform/dshow/strmif.h"
#include "theme/ThemeUtil.h"

// What the page site tells its sheet (no IUnknown part).
class IComPropertyPageDirty {
 public:
  virtual void SetDirty(bool dirty) = 0;

 protected:
  ~IComPropertyPageDirty() = default;
};

class CComPropertyPageSite;

class CComPropertySheet : public CPropertySheet,
                          public IComPropertyPageDirty,
                          public CQMVThemeUtil,
                          public IComPropertyPageHost {
  DECLARE_DYNAMIC(CComPropertySheet)
 public:
  // Captioned "Properties".
  explicit CComPropertySheet(CWnd* parent = nullptr);
  CComPropertySheet(LPCTSTR caption, CWnd* parent);
  ~CComPropertySheet() override;

  // Adds the pages the object names, in its order, leaving out the one at
  // `skipIndex` (0xFFFFFFFF: none); each page is made by the object itself
  // (ISpecifyPropertyPages2), then from the object's own library or as a
  // registered class, the library first when `preferOwnLibrary`. Pages
  // that cannot be made are left out; returns how many were added.
  int AddPages(ISpecifyPropertyPages* specifier, bool preferOwnLibrary = false, ULONG skipIndex = 0xFFFFFFFF);
  // One page made already, for one object; false when either is null.
  bool AddPage(IPropertyPage* page, IUnknown* object);

  // The active page's modified mark (Apply).
  void SetDirty(bool dirty) override;
  // Resizes the sheet, its tabs and buttons around the page's content.
  void FitToPage(CPropertyPage* page) override;

  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;

  IPropertyPageSite* PageSite() const;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()

 private:
  CComPropertyPageSite* m_site = nullptr;
  std::vector<CComPtr<ISpecifyPropertyPages>> m_specifiers;
  std::vector<CComPropertyPage*> m_wrappers;
};

// Where the pages' dirty and clean reports arrive.
class CComPropertyPageSite final : public IPropertyPageSite {
 public:
  explicit CComPropertyPageSite(IComPropertyPageDirty* target) : m_target(target) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP OnStatusChange(DWORD flags) override;
  STDMETHODIMP GetLocaleID(LCID* locale) override;
  STDMETHODIMP GetPageContainer(IUnknown** container) override;
  STDMETHODIMP TranslateAccelerator(MSG* message) override;

 private:
  ~CComPropertyPageSite() = default;
  IComPropertyPageDirty* m_target;
  ULONG m_refs = 0;
};
