// The themed window of the internal property pages: the page base with the
// theme mix-in, answering control colours and erasing with the theme's
// colours while themed drawing is on. ThemePageMessage is that handling for
// pages that mix the two in on their own (the pin page).
#pragma once

#include "filters/internal/propertypages/InternalPropertyPage.h"
// (after the framework)
#include "theme/ThemeUtil.h"

// WM_CTLCOLOR... and WM_ERASEBKGND in the theme's colours; false when
// themed drawing is off or the message is another.
bool ThemePageMessage(CWnd* page, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

class CQMVThemeInternalPropertyPageWnd : public CInternalPropertyPageWnd, public CQMVThemeUtil {
 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
