// What the main window does differently as the second player, QMV-ZUreda:
// its Dialogue Boost hand-over, the commands it has not and the zoom
// commands it keeps, and its filter list for the clipboard. The main player
// passes through every function here unchanged.
#include <algorithm>
#include <vector>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "panels/PlayerInfoBar.h"
#include "panels/PlayerToolBar.h"
#include "platform/shell/shlwapi.h"
#include "playback/FramePlaylist.h"
#include "routing/ArtView.h"
#include "routing/CoverArt.h"

namespace {

// Commands of the main player this edition does not have: the lyrics
// panel and files, the equalizer, the retry through the recovery source.
constexpr UINT kAbsentInSecondEdition[] = {33470, 33471, 33472, 33473, 57280};

// The zoom commands and their scales (-1 the automatic fit).
struct ZoomCommand {
  UINT id;
  double scale;
};
constexpr ZoomCommand kZoomCommands[] = {{813, 0.25}, {832, 0.5}, {833, 1}, {834, 2}, {968, -1}};

constexpr UINT kAboutSecondEdition = 943;

}  // namespace

void CMainFrame::ApplyEditionDialogueBoost() {
  if (!IsSecondEdition()) return;
  if (CPlayerToolBar* tools = GetToolBar(); tools && tools->GetSafeHwnd()) tools->ApplyDialogueBoost();
}

bool CMainFrame::EditionCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo, BOOL* result) {
  if (!IsSecondEdition()) return false;
  for (UINT absent : kAbsentInSecondEdition) {
    if (nID != absent) continue;
    // No handler and no update handler: nothing happens.
    *result = FALSE;
    return true;
  }
  const bool command = nCode == static_cast<int>(CN_COMMAND);
  const bool update = nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra;
  if (nID == kAboutSecondEdition && (command || update)) {
    *result = TRUE;
    if (pHandlerInfo) return true;
    if (update)
      static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
    else
      OnAppAbout();
    return true;
  }
  for (const ZoomCommand& zoom : kZoomCommands) {
    if (nID != zoom.id || !(command || update)) continue;
    *result = TRUE;
    if (pHandlerInfo) return true;
    if (update) {
      static_cast<CCmdUI*>(pExtra)->Enable(GetLoadState() == MediaLoadState::Loaded);
      return true;
    }
    // The zoom leaves a full screen first.
    SetVideoWindowZoom(zoom.scale, false);
    CStringW text;
    if (zoom.scale < 0)
      text = L"Zoom: Auto";
    else
      text.Format(L"Zoom: %.0lf%%", zoom.scale * 100);
    if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, text, 3000);
    return true;
  }
  return false;
}

CStringW CMainFrame::FiltersMenuText() const {
  // The filters as the Filters submenu last listed them; its first two items
  // are this command and a separator.
  CStringW text = L"Filters currently loaded:\r\n";
  HMENU popup = m_dynamicMenus[kMenuFilters].GetSafeHmenu();
  const int count = popup ? ::GetMenuItemCount(popup) : 0;
  for (int i = 2; i < count; ++i) {
    CStringW name = CQMVThemeMenu::ItemText(popup, static_cast<UINT>(i));
    name.Replace(L"&&", L"&");
    CStringW line;
    line.Format(L"  - %s\r\n", name.GetString());
    text += line;
  }
  return text;
}

bool CMainFrame::EditionZoomAfterOpen() {
  if (!IsSecondEdition()) return false;
  const CAppSettings* s = AfxGetAppSettings();
  if (!s) return true;
  const bool stepped = m_lastSkipCommand != 0;
  m_lastSkipCommand = 0;
  const CFullscreenWnd* separate = GetFullscreenWnd();
  const bool d3dWindow = separate && separate->GetSafeHwnd() && separate->IsD3DFullscreen();
  // Full screen at launch: not for sound alone, not when already there, not
  // while stepping through the playlist, not for a thumbnails run.
  const bool launch = s->LaunchFullScreen && !m_fAudioOnly && !m_fFullScreen && !d3dWindow && !stepped &&
                      !(s->commandLineFlags & CLF_THUMBNAILS);
  if (IsWindowVisible() && s->AutoZoom && !m_fFullScreen && !d3dWindow && !IsZoomed() && !IsIconic() &&
      !IsAeroSnapped()) {
    // Going full screen at once: the window gets its default size without
    // the picture, so that leaving full screen zooms it to the video.
    if (launch) m_bZoomedAtFullScreenEntry = true;
    SetVideoWindowZoom(0, launch);
  }
  MoveVideoWindow();
  if (launch) OnViewFullscreen();
  return true;
}

void CMainFrame::EditionZoomAroundFullScreen(bool entering, bool separateWindow) {
  if (!IsSecondEdition()) return;
  const CAppSettings* s = AfxGetAppSettings();
  if (!s) return;
  if (entering) {
    const bool fixedSize = s->commandLineFixedWidth > 0 || s->commandLineFixedHeight > 0;
    if (!separateWindow || m_bZoomedAtFullScreenEntry || fixedSize) return;
    m_bZoomedAtFullScreenEntry = true;
    SetVideoWindowZoom(0, true);
    return;
  }
  if (!m_bZoomedAtFullScreenEntry) return;
  m_bZoomedAtFullScreenEntry = false;
  if (s->AutoZoom) SetVideoWindowZoom(0, false);
}

bool CMainFrame::EditionUpdateCoverArt() {
  if (!IsSecondEdition()) return false;
  CMouseWndWithArtView* view = GetVideoView();
  CFullscreenWnd* separate = GetFullscreenWnd();
  if (separate && !separate->GetSafeHwnd()) separate = nullptr;
  const auto showNone = [&] {
    if (view && view->GetSafeHwnd()) view->SetArtBitmap(nullptr);
    if (separate) separate->SetArtBitmap(nullptr);
  };
  const CAppSettings* s = AfxGetAppSettings();
  if (!s || GetLoadState() != MediaLoadState::Loaded || !m_fAudioOnly || !s->EnableCoverArt) {
    m_coverFolder.Empty();
    m_coverAuthor.Empty();
    showNone();
    return true;
  }
  FramePlaylistEntry entry;
  const CStringW file = Playlist().GetCurrent(&entry) && !entry.fileNames.empty() ? entry.fileNames.front() : CStringW();
  const bool url = file.Find(L"://") > 0;
  CStringW base, folder;
  if (!file.IsEmpty() && !url && ::PathFileExistsW(file)) {
    const int slash = std::max(file.ReverseFind(L'\\'), file.ReverseFind(L'/'));
    const int dot = file.ReverseFind(L'.');
    base = dot > slash ? file.Left(dot) : file;
    folder = slash > 0 ? file.Left(slash) : CStringW();
  }
  CString author;
  if (CPlayerInfoBar* info = GetInfoBar()) info->GetLine(L"Author", author);
  // The picture the file carries comes first.
  std::vector<BYTE> embedded;
  ATL::CComPtr<IFilterGraph> graph;
  {
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
  }
  if (graph && LoadEmbeddedCoverArt(graph.Detach(), embedded)) {
    if (view && view->GetSafeHwnd()) view->SetArtFromData(embedded);
    if (separate) separate->SetArtFromData(embedded);
    m_coverFolder = file;
    m_coverAuthor = author;
    return true;
  }
  if (url) {
    showNone();
    return true;
  }
  if (folder.IsEmpty()) return true;
  // Nothing changed since the last look (a cover named after another file
  // of the folder is looked for again).
  if (folder == m_coverFolder && CStringW(author) == m_coverAuthor && !m_coverFoundBeside) return true;
  bool found = false;
  const CStringW cover = FindCoverArtFile(base, folder, CStringW(author), &found);
  m_coverFoundBeside = found;
  if (cover.IsEmpty()) {
    showNone();
    m_coverFolder.Empty();
    m_coverAuthor.Empty();
    return true;
  }
  if (view && view->GetSafeHwnd()) view->LoadArtFromFile(cover);
  if (separate) separate->LoadArtFromFile(cover);
  m_coverFolder = folder;
  m_coverAuthor = author;
  return true;
}
