// The base of every page of the options dialog: a page that marks itself
// modified on every edit and keeps its controls' states current at idle; the
// page's own tooltip, image buttons whose images the page keeps, one image
// list per image, the last page used and a save request after each apply; and
// its themed form, which themes the page's controls, relays tooltips and gives
// image buttons a normal and a disabled image.
#pragma once

#include <initializer_list>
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

// A property page that enables the sheet's Apply on every click, selection
// change or typed character the page does not handle itself, and runs its
// command-update handlers whenever the sheet goes idle (and once right after
// its dialog is made).
class CCmdUIPropertyPage : public CPropertyPage {
  DECLARE_DYNAMIC(CCmdUIPropertyPage)
 public:
  CCmdUIPropertyPage(UINT templateId, UINT captionId) : CPropertyPage(templateId, captionId) {}
  ~CCmdUIPropertyPage() override = default;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg LRESULT OnKickIdle(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// The message the main window takes as a request to save the settings.
constexpr UINT kSaveSettingsMessage = WM_APP + 6;

class CPPageBase : public CCmdUIPropertyPage {
  DECLARE_DYNAMIC(CPPageBase)
 public:
  CPPageBase(UINT templateId, UINT captionId) : CCmdUIPropertyPage(templateId, captionId) {}
  ~CPPageBase() override = default;

  // Gives the button the descriptor's image (one image, kept by the page).
  void SetButtonIcon(UINT buttonId, const ButtonImageDescriptor& image);
  // The page's tooltip: one tool per direct child whose control id is also a
  // string of the program.
  void CreateToolTips();
  // A combo box's selected text for its tooltip when the text does not fit
  // the box (cut to the record's 79 characters); false when it fits.
  static bool FillComboToolTip(CComboBox& combo, TOOLTIPTEXTW* tip);

  BOOL PreTranslateMessage(MSG* message) override;
  // Remembers the page as the last one used (unless it asked not to be).
  BOOL OnSetActive() override;
  // Asks the main window to save the settings.
  BOOL OnApply() override;
  // A tooltip's text request names its tool by the tool's window, which no
  // control id matches: the page's text handlers mapped under id 0 take it.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  CQMVThemeToolTipCtrl m_wndToolTip;
  std::map<ButtonImageDescriptor, std::unique_ptr<CImageList>> m_buttonIcons;
  bool m_bNotRemembered = false;

 protected:
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

class CQMVThemePPageBase : public CPPageBase, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemePPageBase)
 public:
  CQMVThemePPageBase(UINT templateId, UINT captionId) : CPPageBase(templateId, captionId) {}
  ~CQMVThemePPageBase() override = default;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* message) override;
  // Lines up the page's label and control pairs; nothing unless a page has
  // pairs to align.
  virtual void AlignControls() {}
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

// The control a tooltip's text request is about: its id, also when the
// request names the control by its window.
UINT_PTR ToolTipControlId(const NMHDR* header);
// A check-box list row's state, and setting it.
bool ListRowChecked(const CListCtrl& list, int row);
void SetListRowChecked(CListCtrl& list, int row, bool checked);

// The device name of the monitor that holds the main window (the primary
// one without a main window); empty when it cannot be read.
CString MainWindowMonitorDevice();

// The program's string with the id; empty when there is none.
CString LoadPageString(UINT id);
// Empties the list and adds the program's strings with the ids, in order.
void FillComboStrings(CComboBox& combo, std::initializer_list<UINT> ids);
