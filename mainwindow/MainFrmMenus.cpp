// The main window's menus: the menu bar and the two context menus from the
// resources, the run-time popups hung into them, enabling whole submenus by
// the load state when a menu opens, the menu scope that defers requests
// while a menu is up, and the keys of the command table.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"

namespace {

// The id of the first item of a popup; 0 when it has none or is no popup.
UINT FirstItemId(HMENU popup) {
  if (!popup || ::GetMenuItemCount(popup) <= 0) return 0;
  return ::GetMenuItemID(popup, 0);
}

// The items that carry a run-time popup, and which one.
struct HungMenu {
  UINT id;
  int which;
};
constexpr HungMenu kHungMenus[] = {
    {ID_FILE_OPENDISC, CMainFrame::kMenuOpenDisc},
    {ID_FILTERS, CMainFrame::kMenuFilters},
    {ID_AUDIOS, CMainFrame::kMenuAudio},
    {ID_SUBTITLES, CMainFrame::kMenuSubtitles},
    {ID_SUBTITLES_SECONDARY, CMainFrame::kMenuSecondarySubtitles},
    {ID_VIDEO_STREAMS, CMainFrame::kMenuVideo},
    {ID_FAVORITES, CMainFrame::kMenuFavorites},
    {ID_RECENT_FILES, CMainFrame::kMenuRecentFiles},
};

void SetEnabledByPosition(HMENU menu, int position, bool enabled) {
  ::EnableMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

void CMainFrame::CreateMenusAndCommands() {
  LoadFrameMenus();
  if (const CAppSettings* settings = AfxGetAppSettings()) SetAlwaysOnTop(settings->OnTop);
}

bool CMainFrame::LoadFrameMenus() {
  HINSTANCE resources = AfxGetResourceHandle();
  bool ok = true;
  if (HMENU bar = ::LoadMenuW(resources, MAKEINTRESOURCEW(IDR_MAINFRAME))) {
    auto themed = std::make_unique<CQMVThemeMenu>();
    themed->Attach(bar);
    HMENU old = ::GetMenu(GetSafeHwnd());
    ::SetMenu(GetSafeHwnd(), bar);
    m_hMenuDefault = bar;
    if (old && old != bar) {
      if (m_mainMenu && m_mainMenu->GetSafeHmenu() == old)
        m_mainMenu->DestroyMenu();
      else
        ::DestroyMenu(old);
    }
    m_mainMenu = std::move(themed);
    m_mainMenu->ThemeMenuItems(true);
  } else {
    ok = false;
  }
  if (!m_compactPopupMenu.GetSafeHmenu() && !m_compactPopupMenu.LoadMenu(IDR_POPUP)) ok = false;
  if (!m_fullPopupMenu.GetSafeHmenu() && !m_fullPopupMenu.LoadMenu(IDR_POPUPMAIN)) ok = false;
  if (m_compactPopupMenu.GetSafeHmenu()) m_compactPopupMenu.ThemeMenuItems(false);
  if (m_fullPopupMenu.GetSafeHmenu()) m_fullPopupMenu.ThemeMenuItems(false);
  // The run-time popups are converted each time they are built.
  for (CMenu& popup : m_dynamicMenus)
    if (!popup.GetSafeHmenu() && !popup.CreatePopupMenu()) ok = false;
  return ok;
}

// The run-time popups belong to the frame, not to the menus they hang in:
// they are taken out before a menu that holds them is destroyed.
void CMainFrame::UnhangDynamicMenus(HMENU menu) {
  const int count = menu ? ::GetMenuItemCount(menu) : 0;
  for (int i = 0; i < count; ++i) {
    HMENU sub = ::GetSubMenu(menu, i);
    if (!sub) continue;
    bool dynamic = false;
    for (const CMenu& popup : m_dynamicMenus) dynamic = dynamic || popup.GetSafeHmenu() == sub;
    if (!dynamic) {
      UnhangDynamicMenus(sub);
      continue;
    }
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_SUBMENU;
    info.hSubMenu = nullptr;
    ::SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
  }
}

void CMainFrame::ReleaseFrameMenus() {
  UnhangDynamicMenus(::GetMenu(GetSafeHwnd()));
  UnhangDynamicMenus(m_compactPopupMenu.GetSafeHmenu());
  UnhangDynamicMenus(m_fullPopupMenu.GetSafeHmenu());
}

HACCEL CMainFrame::GetDefaultAccelerator() {
  if (CAppSettings* settings = AfxGetAppSettings(); settings && settings->hAccel) return settings->hAccel;
  return CFrameWnd::GetDefaultAccelerator();
}

// ------------------------------------------------------------ menu initialisation

void CMainFrame::OnInitMenu(CMenu* pMenu) {
  CFrameWnd::OnInitMenu(pMenu);
  // Keys typed while the menu is up must reach the frame, not a child that
  // happened to have the focus.
  if (CWnd* focus = GetFocus(); focus && focus != this) SetFocus();
  HMENU menu = pMenu ? pMenu->GetSafeHmenu() : nullptr;
  const int count = menu ? ::GetMenuItemCount(menu) : 0;
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_ID;
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) || info.wID != ID_FAVORITES) continue;
    HangDynamicMenu(menu, i, kMenuFavorites);
  }
}

void CMainFrame::HangDynamicMenu(HMENU menu, int position, int which) {
  BuildDynamicMenu(which);
  HMENU popup = m_dynamicMenus[which].GetSafeHmenu();
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_SUBMENU | MIIM_STATE;
  info.hSubMenu = popup;
  info.fState = popup && ::GetMenuItemCount(popup) > 0 ? MFS_ENABLED : MFS_GRAYED;
  ::SetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
}

void CMainFrame::BuildDynamicMenu(int which) {
  CQMVThemeMenu& popup = m_dynamicMenus[which];
  if (!popup.GetSafeHmenu()) return;
  // Every list is built afresh each time its menu opens.
  switch (which) {
    case kMenuFilters: SetupFiltersSubMenu(); break;
    case kMenuAudio: SetupAudioSubMenu(); break;
    case kMenuSubtitles: SetupSubtitlesSubMenu(); break;
    case kMenuSecondarySubtitles: SetupSecondarySubtitleSubMenu(); break;
    case kMenuVideo: SetupVideoStreamsSubMenu(); break;
    case kMenuRecentFiles: SetupRecentFilesSubMenu(); break;
    case kMenuFavorites: SetupFavoritesSubMenu(); break;
    default:
      while (popup.RemoveMenu(0, MF_BYPOSITION)) {
      }
  }
  popup.ThemeMenuItems(false);
}

void CMainFrame::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) {
  CFrameWnd::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
  if (bSysMenu) {
    m_openSystemMenu = pPopupMenu;
    return;
  }
  HMENU popup = pPopupMenu ? pPopupMenu->GetSafeHmenu() : nullptr;
  if (!popup || ::GetMenuItemCount(popup) < 0) return;

  const bool loaded = IsLoaded(*this);
  const bool video = loaded && !m_fAudioOnly;
  for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
    // An item that carries a run-time popup keeps its id in the item
    // information once the popup hangs there.
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_ID | MIIM_SUBMENU;
    if (!::GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &item)) continue;
    const UINT id = item.wID;
    const HungMenu* hung = nullptr;
    for (const HungMenu& candidate : kHungMenus)
      if (candidate.id == id) hung = &candidate;
    if (hung) {
      if (id == ID_VIDEO_STREAMS) {
        // On a DVD the video streams are its angles.
        const wchar_t* text = m_playbackMode == PlaybackMode::Dvd ? L"Video Ang&le" : L"Vide&o Track";
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING;
        info.dwTypeData = const_cast<wchar_t*>(text);
        if (CQMVThemeMenu* themed = CQMVThemeMenu::FromThemedHandle(popup))
          themed->SetMenuItemInfo(static_cast<UINT>(i), &info, TRUE);
        else
          ::SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info);
      }
      HangDynamicMenu(popup, i, hung->which);
      continue;
    }
    if (id == ID_NAVIGATE_GOTO) {
      // The chapters and the playlist follow "&Go To..."; the count is read
      // again so the visit goes on over the grown popup.
      SetupNavigateSubMenus(popup, i + 1);
      continue;
    }
    if (HMENU sub = item.hSubMenu) {
      // Whole submenus follow what is open, judged by their first item.
      const UINT first = FirstItemId(sub);
      if (first == ID_NAVIGATE_SKIPBACK) {
        SetEnabledByPosition(popup, i, loaded);
      } else if (first == ID_VIEW_VF_SWITCHZOOM || first == ID_VIEW_VF_HALF || first == ID_ASPECTRATIO_START ||
                 first == ID_VIEW_INCSIZE) {
        SetEnabledByPosition(popup, i, video);
      } else if (first == ID_FILE_LOAD_SUBTITLE) {
        // Subtitles need the player's own presenter to draw them.
        SetEnabledByPosition(popup, i, video && HasSubtitlePresenter());
      }
    }
  }
}

void CMainFrame::OnUnInitMenuPopup(CMenu* pPopupMenu, UINT nFlags) {
  CFrameWnd::OnUnInitMenuPopup(pPopupMenu, nFlags);
  HMENU menu = pPopupMenu ? pPopupMenu->GetSafeHmenu() : nullptr;
  if (m_openContextMenu && menu == m_openContextMenu->GetSafeHmenu()) {
    m_openContextMenu = nullptr;
  } else if (m_openSystemMenu && menu == m_openSystemMenu->GetSafeHmenu()) {
    m_openSystemMenu = nullptr;
    SendMessage(WM_CANCELMODE);
  }
}

void CMainFrame::OnEnterMenuLoop(BOOL bIsTrackPopupMenu) {
  if (!bIsTrackPopupMenu) {
    if (!m_openSystemMenu && GetMenuBarState() == AFX_MBS_HIDDEN) SetMenuBarState(AFX_MBS_VISIBLE);
    if (!m_menuLoopScope) {
      m_menuLoopScope.emplace(*this);
      ++m_menuDepth;
    }
  }
  CFrameWnd::OnEnterMenuLoop(bIsTrackPopupMenu);
}

void CMainFrame::OnExitMenuLoop(BOOL bIsTrackPopupMenu) {
  if (!bIsTrackPopupMenu && m_menuLoopScope) {
    --m_menuDepth;
    m_menuLoopScope.reset();
  }
  CFrameWnd::OnExitMenuLoop(bIsTrackPopupMenu);
}

// ------------------------------------------------------------ context menus

bool CMainFrame::TrackContextMenu(CMenu* popup) {
  if (!popup || !popup->GetSafeHmenu()) return false;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // The separate full-screen window shows its own menu.
  if (m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd() &&
      ::WindowFromPoint(cursor) == m_pFullscreenWnd->GetSafeHwnd())
    return false;
  if (m_bExitPending || m_bFrameClosing) return false;
  m_openContextMenu = popup;
  struct MenuDepth {
    int& depth;
    explicit MenuDepth(int& d) : depth(d) { ++depth; }
    ~MenuDepth() { --depth; }
  };
  Scope scope(*this);
  MenuDepth depth(m_menuDepth);
  ::TrackPopupMenu(popup->GetSafeHmenu(), TPM_RIGHTBUTTON | TPM_NOANIMATION, cursor.x, cursor.y, 0, GetSafeHwnd(),
                   nullptr);
  return true;
}

CMenu* CMainFrame::GetPlayerContextMenu() {
  CAppSettings* settings = AfxGetAppSettings();
  const bool shortMenu = settings && settings->AlwaysUseShortMenu;
  const int captionMenu = settings ? settings->HideCaptionMenu : 0;
  const bool fullscreenWnd = m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd();
  const bool fullscreen = fullscreenWnd || m_fFullScreen;
  const bool useFull = !shortMenu && (((!fullscreen || fullscreenWnd) && captionMenu != 0) || fullscreenWnd);
  return useFull ? m_fullPopupMenu.GetSubMenu(0) : m_compactPopupMenu.GetSubMenu(0);
}

void CMainFrame::OnMenuPlayerShort() { TrackContextMenu(GetPlayerContextMenu()); }

void CMainFrame::OnMenuPlayerLong() { TrackContextMenu(m_fullPopupMenu.GetSubMenu(0)); }

void CMainFrame::OnMenuFilters() {
  BuildDynamicMenu(kMenuFilters);
  TrackContextMenu(&m_dynamicMenus[kMenuFilters]);
}

// ------------------------------------------------------------ themed items

// Measuring carries no menu handle: the menu that registered the item's
// command measures it (every themed item is measured from its own record).
void CMainFrame::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
  if (ThemeMenuMeasureItem(lpMeasureItemStruct)) return;
  CFrameWnd::OnMeasureItem(nIDCtl, lpMeasureItemStruct);
}

// Drawing names the item's menu: its themed object draws it.
void CMainFrame::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct) {
  if (ThemeMenuDrawItem(lpDrawItemStruct)) return;
  CFrameWnd::OnDrawItem(nIDCtl, lpDrawItemStruct);
}

void CMainFrame::SetMenuItemText(CCmdUI* pCmdUI, const wchar_t* text) {
  CQMVThemeMenu* themed = pCmdUI && pCmdUI->m_pMenu && !pCmdUI->m_pSubMenu
                              ? CQMVThemeMenu::FromThemedHandle(pCmdUI->m_pMenu->GetSafeHmenu())
                              : nullptr;
  if (!themed) {
    if (pCmdUI) pCmdUI->SetText(text);
    return;
  }
  if (CQMVThemeMenu::ItemText(themed->GetSafeHmenu(), pCmdUI->m_nIndex) == text) return;
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = const_cast<wchar_t*>(text);
  themed->SetMenuItemInfo(pCmdUI->m_nIndex, &info, TRUE);
}
