// The player's options dialog: a modal sheet whose pages are chosen in a tree
// on the left. It owns one object of every page, adds those the dialog shows,
// opens at a requested or remembered page, closes itself after an Apply that
// changed the interface language or the theme (so that its opener builds it
// anew) and lays itself out again when moved to a monitor of another DPI.
#pragma once

#include <memory>

#include "common/EventRouter.h"
#include "options/PPageAccelTbl.h"
#include "options/PPageAdvanced.h"
#include "options/PPageAudioSwitcher.h"
#include "options/PPageBase.h"
#include "options/PPageCinema.h"
#include "options/PPageDVD.h"
#include "options/PPageExternalFilters.h"
#include "options/PPageFormats.h"
#include "options/PPageFullscreen.h"
#include "options/PPageInternalFilters.h"
#include "options/PPageLogo.h"
#include "options/PPageMisc.h"
#include "options/PPageMouse.h"
#include "options/PPageOutput.h"
#include "options/PPagePlayback.h"
#include "options/PPagePlayer.h"
#include "options/PPageShaders.h"
#include "options/PPageSubMisc.h"
#include "options/PPageSubStyle.h"
#include "options/PPageSubtitles.h"
#include "options/PPageTheme.h"
#include "options/PPageToolBar.h"
#include "options/PPageToolBarLayout.h"
#include "options/PPageTweaks.h"
#include "options/PPageWebServer.h"
#include "platform/mfc/TreePropSheet.h"
#include "theme/ThemeUtil.h"

struct IFilterGraph;
class CTreeCtrl;
class CPropPageFrame;

// What the sheet's modal loop ends with besides IDOK and IDCANCEL.
enum SheetResult : int {
  // A language or theme change was applied with Apply: open the sheet again.
  Reopen = 100,
  // The Miscellaneous page's reset: restart the player with its settings reset.
  ResetSettings = 101,
};

class CPPageSheet : public CTreePropSheet, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CPPageSheet)
 public:
  // The options sheet: its caption, the current graph (or none), its parent
  // (or none) and the dialog id of the page to open at (0: the one used last).
  CPPageSheet(LPCTSTR caption, IFilterGraph* graph, CWnd* parent, UINT startPage = 0);
  // The measuring sheet of a DPI change: only the measuring page, hidden.
  CPPageSheet();
  ~CPPageSheet() override;

  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  // A language or theme change means the sheet must be built again.
  void EventCallback(QmvEvent event);

  // Keeps the OK, Cancel and Apply buttons of a sheet made with Create, as
  // the modal sheet has them.
  bool m_keepButtons = false;

  // The pages, in the sheet's order.
  CPPagePlayer m_player;
  CPPageToolBar m_toolBar;
  CPPageToolBarLayout m_toolBarLayout;
  CPPageTheme m_theme;
  CPPageFormats m_formats;
  CPPageAccelTbl m_keys;
  CPPageMouse m_mouse;
  CPPageLogo m_logo;
  CPPageWebServer m_webServer;
  CPPagePlayback m_playback;
  CPPageDVD m_dvd;
  CPPageOutput m_output;
  CPPageShaders m_shaders;
  CPPageFullscreen m_fullscreen;
  CPPageCinema m_cinema;
  CQMVThemePPageBase m_dpiCalc;
  CPPageInternalFilters m_internalFilters;
  CPPageAudioSwitcher m_audioSwitcher;
  CPPageExternalFilters m_externalFilters;
  CPPageSubtitles m_subtitles;
  CPPageSubStyle m_subStyle;
  CPPageSubMisc m_subMisc;
  CPPageTweaks m_tweaks;
  CPPageMisc m_misc;
  CPPageAdvanced m_advanced;

 protected:
  CTreeCtrl* CreatePageTree() override;
  void SetTreeCtrlTheme(CTreeCtrl* tree) override;
  CPropPageFrame* CreatePageFrame() override;

  afx_msg void OnContextMenu(CWnd* window, CPoint point);
  afx_msg void OnApplyNow();
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* child, UINT type);
  afx_msg void OnTreeSelChanged(NMHDR* header, LRESULT* result);
  afx_msg LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void Configure();
  void SelectStartPage(UINT startPage);

  bool m_bReopen = false;
  bool m_bInitialised = false;
  bool m_bDpiBusy = false;
  CFont m_buttonFont;
  CFont m_tabFont;
  EventSubscriber m_events;
  bool m_bMeasuring = false;
};

// Opens the options sheet as the main window does: modal, owned by the
// window, at the start page (0: the page used last), again at the page used
// last while a language or theme change asks for it. Answers the last result.
INT_PTR ShowOptions(CWnd* owner, UINT startPage, IFilterGraph* graph = nullptr);
