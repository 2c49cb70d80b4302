// The base of every page of the options dialog: the page's own tooltip, and
// image buttons whose images the page keeps, one image list per image; and
// its themed form, which themes the page's controls, relays tooltips and gives
// image buttons a normal and a disabled image.
#pragma once

#include <map>
#include <memory>
#include <tuple>

#include "platform/mfc/afxcmn.h"
#include "platform/mfc/afxdlgs.h"
#include "theme/ThemeToolTip.h"
#include "theme/ThemeUtil.h"

// Which image a button shows: a resource, the height an "SVG" resource is
// drawn at (0: a bitmap resource) and the SVG's rotation or flip.
struct ButtonImageDescriptor {
  DWORD resourceId = 0;
  int height = 0;
  int mode = 0;
  bool operator<(const ButtonImageDescriptor& other) const {
    return std::tie(resourceId, height, mode) < std::tie(other.resourceId, other.height, other.mode);
  }
};

class CPPageBase : public CPropertyPage {
  DECLARE_DYNAMIC(CPPageBase)
 public:
  CPPageBase(UINT templateId, UINT captionId) : CPropertyPage(templateId, captionId) {}
  ~CPPageBase() override = default;

  // Gives the button the descriptor's image (one image, kept by the page).
  void SetButtonIcon(UINT buttonId, const ButtonImageDescriptor& image);

  CQMVThemeToolTipCtrl m_wndToolTip;
  std::map<ButtonImageDescriptor, std::unique_ptr<CImageList>> m_buttonIcons;
};

class CQMVThemePPageBase : public CPPageBase, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemePPageBase)
 public:
  CQMVThemePPageBase(UINT templateId, UINT captionId) : CPPageBase(templateId, captionId) {}
  ~CQMVThemePPageBase() override = default;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* message) override;
  // With themed drawing, the image and its disabled variant (made in the
  // style, 1 or 2); otherwise the page base's single image.
  void SetButtonIcon(UINT buttonId, const ButtonImageDescriptor& image, int style);

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  DECLARE_MESSAGE_MAP()
};

// The descriptor's image as a 32-bit image: the program's "SVG" resource
// drawn at the descriptor's height (taken as the wanted width: the buttons'
// pictures are square) when that is not 0, else its bitmap resource; false
// when there is none.
class ThemeImage;
bool LoadButtonImage(const ButtonImageDescriptor& image, ThemeImage& out);
