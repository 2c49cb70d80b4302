// The renderers' "Playback Status" property page: the renderer's status
// text, refreshed twice a second and on the Refresh button, keeping the
// reader's place when the text changes.
#pragma once

#include "platform/dshow/baseclasses/cprop.h"
// (after the user headers)
#include "renderers/PcmRenderer.h"

namespace quor {

class PlaybackStatusPage final : public CBasePropertyPage {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  explicit PlaybackStatusPage(LPUNKNOWN outer);
  ~PlaybackStatusPage() override;

  STDMETHODIMP GetPageInfo(LPPROPPAGEINFO pPageInfo) override;
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override { return S_OK; }
  INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void LayoutStatusPage();
  void UpdateStatusText();

  QuorPlaybackStatus* m_status = nullptr;
};

}  // namespace quor
