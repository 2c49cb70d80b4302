// A framework property page that hosts one COM property page (a filter's
// settings page): the COM page's window lives inside the page, its dirty
// state becomes the page's modified mark, and OK applies it.
#pragma once

// The framework first: its user headers name the page interface's
// TranslateAccelerator.
#include "platform/mfc/afxdlgs.h"
// (after the framework)
#include "platform/com/atlbase.h"
#include "platform/com/ocidl.h"

// The empty page template the host is built on (dialogs/res/ComPropertyPage.rc).
constexpr UINT IDD_COMPROPERTYPAGE = 10048;

// A sheet that fits itself to each hosted page as the page becomes active.
class IComPropertyPageHost {
 public:
  virtual void FitToPage(CPropertyPage* page) = 0;

 protected:
  ~IComPropertyPageHost() = default;
};

class CComPropertyPage : public CPropertyPage {
  DECLARE_DYNAMIC(CComPropertyPage)
 public:
  // Holds the page (a reference added); the tab shows the page's title.
  explicit CComPropertyPage(IPropertyPage* pPage);
  ~CComPropertyPage() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;

  IPropertyPage* HostedPage() const { return m_pPage; }

 protected:
  // Activates the hosted page over the whole of this page and shows it.
  void ActivateHostedPage();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  CComPtr<IPropertyPage> m_pPage;
};
