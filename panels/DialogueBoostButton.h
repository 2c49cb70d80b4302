// The second player's Dialogue Boost toggle on the tool bar: an owner-drawn
// button that paints the state the tool bar last gave it, the same in the
// dark and the light look.
#pragma once

#include "platform/mfc/afxwin.h"

class CDialogueBoostButton : public CButton {
  DECLARE_DYNAMIC(CDialogueBoostButton)
 public:
  static constexpr UINT kControlId = 24390;

  void SetBoostState(bool on) { m_on = on; }
  bool BoostState() const { return m_on; }
  // "DB On" or "DB Off".
  static LPCWSTR StateText(bool on) { return on ? L"DB On" : L"DB Off"; }

  void DrawItem(LPDRAWITEMSTRUCT item);

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  bool m_on = true;
};
