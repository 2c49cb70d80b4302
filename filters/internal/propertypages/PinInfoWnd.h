// The "Pin Info" page's window: a list of the filter's pins and a read-only
// report on the chosen one (its filter, its connection, the connection type
// and every type it offers).
#pragma once

#include "filters/internal/propertypages/ThemeInternalPropertyPageWnd.h"
// (after the framework)
#include "platform/dshow/strmif.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeStatic.h"

class CPinInfoWnd : public CInternalPropertyPageWnd, public CQMVThemeUtil {
 public:
  enum { IDC_PINLIST = 10000, IDC_PINREPORT = 10001 };

  CPinInfoWnd();
  ~CPinInfoWnd() override;

  bool OnConnect(const std::list<CComPtr<IUnknown>>& pUnks) override;
  void OnDisconnect() override;
  bool OnActivate() override;
  bool OnApply() override { return true; }

  static LPCWSTR GetWindowTitle() { return L"Pin Info"; }
  // The page asks the sheet for no room of its own.
  static CSize GetWindowSize() { return CSize(0, 0); }

 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

 private:
  void AddLine(CStringW text);
  void OnSelectedPinChange();
  void ReleasePins();
  static LRESULT CALLBACK ReportProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  CComPtr<IBaseFilter> m_pBF;
  CQMVThemeStatic m_pinText;
  CQMVThemeComboBox m_pin_list;
  CQMVThemeEdit m_info;
  WNDPROC m_reportProc = nullptr;
};

HRESULT CreatePinInfoPropertyPage(IPropertyPage** page);
