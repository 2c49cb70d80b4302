/*
 * Shows the status text of a connected object in an edit control on a property page. OnConnect
 * obtains the status interface and holds one reference until OnDisconnect, which the destructor
 * also calls. OnActivate lays out the controls, fills in the text and starts a timer; from then on
 * timer ticks and the Refresh button both lead to UpdateStatusText, until OnDeactivate stops the
 * timer. The layout is worked out in 96 dpi units and scaled to the screen.
 */
#include "renderers/PlaybackStatusPage.h"

#include <algorithm>
#include <string>

#include "platform/base/winbase.h"
#include "platform/com/oleauto.h"
#include "platform/gdi/wingdi.h"
#include "renderers/PlaybackStatusResources.h"

namespace quor {
namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 500;

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

CUnknown* WINAPI CreatePlaybackStatusPage(LPUNKNOWN outer, HRESULT* phr) {
  return PlaybackStatusPage::CreateInstance(outer, phr);
}

CUnknown* WINAPI PlaybackStatusPage::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* page = new (std::nothrow) PlaybackStatusPage(outer);
  if (!page && phr) *phr = E_OUTOFMEMORY;
  return page;
}

PlaybackStatusPage::PlaybackStatusPage(LPUNKNOWN outer)
    : CBasePropertyPage(L"Playback Status", outer, IDD_PLAYBACK_STATUS, IDS_PLAYBACK_STATUS_TITLE) {}

PlaybackStatusPage::~PlaybackStatusPage() { OnDisconnect(); }

STDMETHODIMP PlaybackStatusPage::GetPageInfo(LPPROPPAGEINFO pPageInfo) {
  const HRESULT hr = CBasePropertyPage::GetPageInfo(pPageInfo);
  if (FAILED(hr)) return hr;
  const int dpi = ScreenDpi();
  // The size is given for 96 dpi and scaled: at 144 dpi, 560 by 344 becomes 840 by 516.
  pPageInfo->size = {MulDiv(560, dpi, 96), MulDiv(344, dpi, 96)};
  return hr;
}

HRESULT PlaybackStatusPage::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  // Drops the reference from an earlier connection first, since the query below overwrites
  // `m_status`.
  OnDisconnect();
  return object->QueryInterface(__uuidof(QuorPlaybackStatus), reinterpret_cast<void**>(&m_status));
}

HRESULT PlaybackStatusPage::OnDisconnect() {
  if (m_status) m_status->Release();
  // Clearing the pointer makes a second call harmless, as when the destructor runs after a normal
  // disconnect.
  m_status = nullptr;
  return S_OK;
}

HRESULT PlaybackStatusPage::OnActivate() {
  LayoutStatusPage();
  UpdateStatusText();
  SetTimer(m_Dlg, kRefreshTimer, kRefreshMs, nullptr);
  return S_OK;
}

HRESULT PlaybackStatusPage::OnDeactivate() {
  if (m_Dlg) KillTimer(m_Dlg, kRefreshTimer);
  return S_OK;
}

INT_PTR PlaybackStatusPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_SIZE:
      LayoutStatusPage();
      return 1;
    case WM_TIMER:
      // Other timers and other commands go on to the base class.
      if (wParam != kRefreshTimer) break;
      UpdateStatusText();
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDC_STATUS_REFRESH) break;
      UpdateStatusText();
      return 1;
  }
  return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

void PlaybackStatusPage::LayoutStatusPage() {
  if (!m_Dlg) return;
  RECT client{};
  GetClientRect(m_Dlg, &client);
  const int dpi = ScreenDpi();
  auto s = [dpi](int value) { return MulDiv(value, dpi, 96); };
  const int width = client.right - client.left, height = client.bottom - client.top;
  const int m = s(16);
  const int w = std::max(s(100), width - 2 * m);
  auto place = [this](int id, int x, int y, int cx, int cy) {
    if (HWND control = GetDlgItem(m_Dlg, id)) MoveWindow(control, x, y, cx, cy, TRUE);
  };
  place(IDC_STATUS_HEADING, m, m, w, s(18));
  // At 96 dpi and a height of 344 the text spans 44 to 288 and the button 300 to 328, leaving a 16
  // pixel margin. The minimum sizes keep the controls usable in a small window, though they may
  // then run past its edge.
  place(IDC_STATUS_TEXT, m, s(44), w, std::max(s(64), height - s(100)));
  place(IDC_STATUS_REFRESH, m, height - s(44), s(130), s(28));
  place(IDC_STATUS_NOTE, s(156), height - s(40), std::max(s(100), width - s(172)), s(20));
}

void PlaybackStatusPage::UpdateStatusText() {
  if (!m_Dlg) return;
  HWND edit = GetDlgItem(m_Dlg, IDC_STATUS_TEXT);
  if (!edit) return;
  BSTR text = nullptr;
  std::wstring next = L"Playback status unavailable.";
  if (m_status && SUCCEEDED(m_status->GetStatusText(&text)) && text) next.assign(text, SysStringLen(text));
  // Also reached with a null `text`, which SysFreeString accepts.
  SysFreeString(text);

  const int length = GetWindowTextLengthW(edit);
  std::wstring current(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(edit, current.data(), length + 1);
  current.resize(static_cast<size_t>(length));
  // Unchanged text is not set again, so an idle page keeps its selection and scroll position
  // untouched.
  if (current == next) return;

  // The reader's place: the selection and the first line in view.
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const LRESULT firstLine = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  SetWindowTextW(edit, next.c_str());
  if (!current.empty()) {
    SendMessageW(edit, EM_SETSEL, start, end);
    const LRESULT nowFirst = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageW(edit, EM_LINESCROLL, 0, firstLine - nowFirst);
  }
}

}  // namespace quor
