/*
 * Shows the pins of one filter in a combo box and the report on the selected pin in a read-only
 * edit control. OnConnect picks the filter, OnActivate builds the controls and fills the list, and
 * a selection change rebuilds the report. The combo box's item data owns one reference per pin,
 * which ReleasePins gives back while the list still exists. The edit control gets its own window
 * procedure for a few keys.
 */
#include "filters/internal/propertypages/PinInfoWnd.h"

#include "filters/internal/propertypages/PinInfo.h"
#include "platform/base/winbase.h"

namespace {

constexpr int kLeft = 10, kTop = 10;

}  // namespace

CPinInfoWnd::CPinInfoWnd() = default;

CPinInfoWnd::~CPinInfoWnd() { ReleasePins(); }

// Takes the first object that is a filter and ignores the rest. Without one it returns false, and
// SetObjects then fails.
bool CPinInfoWnd::OnConnect(const std::list<CComPtr<IUnknown>>& pUnks) {
  m_pBF.Release();
  for (const auto& unknown : pUnks)
    if (unknown && SUCCEEDED(unknown->QueryInterface(IID_PPV_ARGS(&m_pBF)))) return true;
  return false;
}

void CPinInfoWnd::OnDisconnect() { m_pBF.Release(); }

bool CPinInfoWnd::OnActivate() {
  // Sets m_dpiX and m_dpiY from the window, which the two scaling helpers below read.
  CInternalPropertyPageWnd::OnActivate();
  auto scaleX = [this](int value) { return MulDiv(value, m_dpiX, 96); };
  auto scaleY = [this](int value) { return MulDiv(value, m_dpiY, 96); };
  const DWORD visible = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

  CRect label(CPoint(scaleX(kLeft), scaleY(kTop) + scaleY(3)), CSize(scaleX(30), m_fontheight));
  m_pinText.Create(L"Pin:", visible, label, this, 0xFFFF);

  // A combo box's height includes its dropped list, so the 200 units are mostly room for that
  // list.
  CRect list(CPoint(scaleX(kLeft) + scaleX(30), scaleY(kTop)), CSize(scaleX(520), scaleY(200)));
  m_pin_list.Create(visible | CBS_DROPDOWNLIST, list, this, IDC_PINLIST);
  if (m_pBF) {
    for (PinListEntry& entry : BuildPinList(m_pBF)) {
      const int index = m_pin_list.AddString(entry.text);
      // Detach moves the entry's reference into the item data without releasing it; ReleasePins
      // must give it back.
      m_pin_list.SetItemData(index, reinterpret_cast<DWORD_PTR>(entry.pin.Detach()));
    }
  }
  if (m_pin_list.GetCurSel() < 0 && m_pin_list.GetCount() > 0) {
    m_pin_list.SetCurSel(0);
    m_pin_list.Invalidate();
  }

  // The height is 30 text lines: with a font height of 13 at 96 DPI the report starts at y = 43
  // and is 390 pixels tall.
  CRect report(CPoint(scaleX(kLeft), scaleY(kTop) + scaleY(20) + m_fontheight), CSize(scaleX(550), 30 * m_fontheight));
  m_info.CreateEx(WS_EX_CLIENTEDGE, L"EDIT", L"",
                  visible | WS_VSCROLL | WS_HSCROLL | ES_READONLY | ES_MULTILINE, report, this, IDC_PINREPORT);
  m_info.SetLimitText(60000);

  // Setting the selection from code sends no CBN_SELCHANGE, so the first report is filled in by
  // hand.
  OnSelectedPinChange();

  // This gives each child the normal font, so the report's fixed-pitch font has to be set after
  // it.
  for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetNextWindow()) child->SetFont(&m_font, FALSE);
  // The report reads best in a fixed-pitch font (Consolas under the modern
  // theme).
  CreateMonospaceFont(&m_info, &m_monospacefont);

  // The former procedure is kept in the control's user data, because the static ReportProc has no
  // page object to ask.
  m_reportProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(m_info.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CPinInfoWnd::ReportProc)));
  ::SetWindowLongPtrW(m_info.m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_reportProc));
  return true;
}

LRESULT CALLBACK CPinInfoWnd::ReportProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto original = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_KEYDOWN) {
    // Escape would close the sheet from inside the report; Ctrl+A selects
    // the whole report for copying.
    if (wParam == VK_ESCAPE) return 0;
    // The high bit of GetKeyState means that the key is down.
    if ((wParam == 'A' || wParam == 'a') && (GetKeyState(VK_CONTROL) & 0x8000)) {
      ::SendMessageW(hwnd, EM_SETSEL, 0, -1);
      return 0;
    }
  }
  return original ? CallWindowProcW(original, hwnd, message, wParam, lParam) : ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void CPinInfoWnd::OnSelectedPinChange() {
  // Drawing is off while the text is emptied and refilled, so the control is repainted once at the
  // end.
  m_info.SetRedraw(FALSE);
  m_info.SetWindowText(L"");
  const int index = m_pin_list.GetCurSel();
  if (index >= 0) {
    // The pointer is borrowed from the list and must not be released here.
    auto* pin = reinterpret_cast<IPin*>(m_pin_list.GetItemData(index));
    m_info.SetWindowText(BuildPinReport(pin));
  }
  // The caret goes to the start, so a new report shows from its top.
  m_info.SetSel(0, 0);
  m_info.SendMessage(EM_SCROLLCARET);
  m_info.SetRedraw(TRUE);
  m_info.RedrawWindow();
}

void CPinInfoWnd::ReleasePins() {
  if (!m_pin_list.m_hWnd) return;
  for (int i = 0; i < m_pin_list.GetCount(); ++i) {
    if (auto* pin = reinterpret_cast<IPin*>(m_pin_list.GetItemData(i))) pin->Release();
    // Clearing the item makes a second call harmless; both WM_DESTROY and the destructor come
    // here.
    m_pin_list.SetItemData(i, 0);
  }
}

BOOL CPinInfoWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDC_PINLIST && HIWORD(wParam) == CBN_SELCHANGE) {
    OnSelectedPinChange();
    if (pResult) *pResult = 0;
    return TRUE;
  }
  // A parent receives WM_DESTROY before its children are destroyed, so the combo box can still be
  // read for its pins.
  if (message == WM_DESTROY) ReleasePins();
  if (ThemePageMessage(this, message, wParam, lParam, pResult)) return TRUE;
  // The pin page shows and never edits: it skips the base's dirty marking.
  return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

HRESULT CreatePinInfoPropertyPage(IPropertyPage** page) { return CreateInternalPropertyPage<CPinInfoWnd>(page); }
