/*
 * Wraps a COM property page in a framework page. The constructor takes over its title,
 * OnInitDialog activates it inside this window, and OnDestroy deactivates it. In between, its
 * dirty state is read when the page becomes active and when OK is handled.
 */
#include "dialogs/ComPropertyPage.h"

IMPLEMENT_DYNAMIC(CComPropertyPage, CPropertyPage)

BEGIN_MESSAGE_MAP(CComPropertyPage, CPropertyPage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CComPropertyPage::CComPropertyPage(IPropertyPage* pPage) : CPropertyPage(IDD_COMPROPERTYPAGE), m_pPage(pPage) {
  PROPPAGEINFO info{};
  info.cb = sizeof info;
  if (m_pPage && SUCCEEDED(m_pPage->GetPageInfo(&info))) {
    m_strCaption = info.pszTitle ? info.pszTitle : L"";
    // The header points into m_strCaption's own buffer, so the caption must stay unchanged while
    // the sheet uses it.
    m_psp.pszTitle = m_strCaption.GetString();
    m_psp.dwFlags |= PSP_USETITLE;
    // The strings of the page information are the caller's to free.
    ::CoTaskMemFree(info.pszTitle);
    ::CoTaskMemFree(info.pszDocString);
    ::CoTaskMemFree(info.pszHelpFile);
  }
}

CComPropertyPage::~CComPropertyPage() = default;

void CComPropertyPage::ActivateHostedPage() {
  if (!m_pPage) return;
  PROPPAGEINFO info{};
  info.cb = sizeof info;
  if (SUCCEEDED(m_pPage->GetPageInfo(&info))) {
    ::CoTaskMemFree(info.pszTitle);
    ::CoTaskMemFree(info.pszDocString);
    ::CoTaskMemFree(info.pszHelpFile);
  }
  // The size is a plain value in the structure and remains valid after the strings are freed.
  const RECT rect{0, 0, info.size.cx, info.size.cy};
  m_pPage->Activate(m_hWnd, &rect, FALSE);
  m_pPage->Show(SW_SHOW);
}

BOOL CComPropertyPage::OnInitDialog() {
  CDialog::OnInitDialog();
  ActivateHostedPage();
  return TRUE;
}

BOOL CComPropertyPage::OnSetActive() {
  // OnKillActive cleared the mark, so it is read back from the COM page. A clean page answers
  // S_FALSE, which is also a success code, hence the comparison with S_OK.
  SetModified(m_pPage && m_pPage->IsPageDirty() == S_OK);
  if (auto* host = dynamic_cast<IComPropertyPageHost*>(GetParent())) host->FitToPage(this);
  return CPropertyPage::OnSetActive();
}

BOOL CComPropertyPage::OnKillActive() {
  SetModified(FALSE);
  return CPropertyPage::OnKillActive();
}

void CComPropertyPage::OnOK() {
  if (m_pPage && m_pPage->IsPageDirty() == S_OK) m_pPage->Apply();
  SetModified(FALSE);
}

void CComPropertyPage::OnDestroy() {
  CPropertyPage::OnDestroy();
  if (m_pPage) m_pPage->Deactivate();
}
