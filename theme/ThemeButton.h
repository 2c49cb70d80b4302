// Push buttons painted in the theme's colours, keeping all of the button's
// behaviour; the same for the "Default" buttons of property pages.
#pragma once

#include "platform/mfc/afxwin.h"

struct tagNMHDR;

class CQMVThemeButton : public CButton {
  DECLARE_DYNAMIC(CQMVThemeButton)
 public:
  CQMVThemeButton() = default;
  ~CQMVThemeButton() override = default;

  // The face of a push button: outer frame (unless skipped), inner border,
  // face, focus cue, the shield icon and the text. Other themed controls that
  // look like push buttons paint with it too.
  static void DrawButton(CDC* dc, CRect rect, const CString& text, bool pressed, bool hot, bool focusCue,
                         bool defaultButton, bool disabled, bool skipOuterFrame, bool shield, CWnd* button);

  bool HasShield() const { return m_shield; }

 protected:
  afx_msg void OnCustomDraw(tagNMHDR* header, LRESULT* result);
  afx_msg LRESULT OnSetShield(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnPassFont(WPARAM wParam, LPARAM lParam);
  afx_msg void OnUpdateUIState(UINT action, UINT elements);
  DECLARE_MESSAGE_MAP()

 private:
  CFont m_font;
  bool m_shield = false;
};

// A property page's "Default" button: after a click the page's combo boxes,
// whose values the click reset, are repainted.
class CQMVThemePropPageButton : public CQMVThemeButton {
  DECLARE_DYNAMIC(CQMVThemePropPageButton)
 public:
  CQMVThemePropPageButton() = default;
  ~CQMVThemePropPageButton() override = default;

 protected:
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};
