// The View menu's remaining switches: playlist shuffle, the larger-only
// auto-fit key, the sync renderer's presentation modes and the Direct3D
// full-screen option, and the renderer commands this player keeps switched off.
#include <algorithm>
#include <iterator>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "panels/PlayerToolBar.h"
#include "panels/playlist/PlayerPlaylistBar.h"

namespace {

// The sync renderer's id among the video renderers.
constexpr int kSyncRenderer = 13;

// Commands of renderer features this player does not offer: their items are
// greyed and their keys do nothing.
struct IdRange {
  // Both ends belong to the range, so a single command has the same number twice.
  UINT first, last;
};
constexpr IdRange kSwitchedOff[] = {
    {801, 801},     {813, 813},     {826, 826},     {832, 834},     {861, 871},     {876, 876},
    {878, 878},     {880, 882},     {968, 968},     {998, 999},     {4200, 4299},   {24028, 24035},
    {24037, 24043}, {32769, 32769}, {32775, 32775}, {32777, 32778}, {32784, 32784}, {33243, 33243},
    {33245, 33247}, {33260, 33260}, {33263, 33265}, {33273, 33274}, {33286, 33292},
};

}  // namespace

// Each range is tried in turn, so the table needs no order: 833 falls within 832 to 834 and is
// switched off, while 835 matches nothing.
bool CMainFrame::IsCommandSwitchedOff(UINT id) {
  return std::any_of(std::begin(kSwitchedOff), std::end(kSwitchedOff),
                     [id](const IdRange& range) { return id >= range.first && id <= range.last; });
}

// Returns true when the message has been dealt with here, and *result is then the answer to give
// the framework. On false, *result is left untouched and the normal routing has to go on.
bool CMainFrame::SwitchedOffCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo, BOOL* result) {
  if (!IsCommandSwitchedOff(nID)) return false;
  if (pHandlerInfo) {
    // Nobody handles it: the framework greys what asks.
    *result = FALSE;
    return true;
  }
  // An update request greys its item. A command itself arrives here as well and is reported as
  // handled without anything being done, which keeps it from reaching other handlers.
  if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) static_cast<CCmdUI*>(pExtra)->Enable(FALSE);
  *result = TRUE;
  return true;
}

void CMainFrame::OnPlaylistToggleShuffle() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  settings->ShufflePlaylistItems = !settings->ShufflePlaylistItems;
  const bool on = settings->ShufflePlaylistItems;
  // The stored setting is flipped first and then passed on to the playlist and the button; either
  // may not have a window yet and is then passed over.
  if (CPlayerPlaylistBar* bar = GetPlaylistBar(); bar && bar->GetSafeHwnd()) bar->Core().SetShuffle(on);
  if (CPlayerToolBar* tools = GetToolBar(); tools && tools->GetSafeHwnd()) tools->SetButtonImageState(1003, on);
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, on ? L"Shuffle: On" : L"Shuffle: Off", 5000);
}

void CMainFrame::OnViewZoomAutoFitLarger() {
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, L"Zoom: Auto (Larger Only)", 3000);
}

void CMainFrame::OnUpdateViewZoomAutoFitLarger(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly);
}

// Flips one of three modes and settles the others. Synchronising the video excludes both other
// modes, while nearest v-sync may be added to display synchronisation. Switching a mode off
// changes that mode alone.
void CMainFrame::OnSyncRendererMode(UINT nID) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  VideoRendererSettings& r = settings->m_rendererSettings;
  // Works on the settings through the reference, so all three v-sync options are switched off in
  // one go.
  const auto clearVSync = [&r] { r.VMRVSync = r.VMRVSyncAccurate2 = r.VMRAlternateVSync = false; };
  bool on = false;
  const wchar_t* name = L"";
  switch (nID) {
    case ID_VIEW_SYNCHRONIZEVIDEO:
      // The flipped value goes both into the setting and into `on`, which decides below what else
      // is cleared and what the message says.
      on = r.SynchronizeClock = !r.SynchronizeClock;
      if (on) r.SynchronizeDisplay = r.SynchronizeNearest = false;
      name = L"Synchronize Video to Display";
      break;
    case ID_VIEW_SYNCHRONIZEDISPLAY:
      on = r.SynchronizeDisplay = !r.SynchronizeDisplay;
      // Turning this on clears nearest v-sync too; to have both, nearest v-sync is turned on
      // second.
      if (on) r.SynchronizeClock = r.SynchronizeNearest = false;
      name = L"Synchronize Display to Video";
      break;
    default:
      // Presenting at the nearest v-sync goes with display synchronisation.
      on = r.SynchronizeNearest = !r.SynchronizeNearest;
      if (on) r.SynchronizeClock = false;
      name = L"Present at Nearest VSync";
      break;
  }
  // The v-sync options give way only when a mode comes on; switching one off does not bring them
  // back.
  if (on) clearVSync();
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopRight, CStringW(name) + (on ? L": On" : L": Off"), 5000);
}

// The check marks follow the stored settings even while the items are greyed for another renderer.
void CMainFrame::OnUpdateSyncRendererMode(CCmdUI* pCmdUI) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings) {
    pCmdUI->Enable(FALSE);
    return;
  }
  const VideoRendererSettings& r = settings->m_rendererSettings;
  const bool sync = settings->DSVidRen == kSyncRenderer;
  switch (pCmdUI->m_nID) {
    case ID_VIEW_SYNCHRONIZEVIDEO:
      // The two synchronisation modes can be changed only while nothing is played; nearest v-sync,
      // in the default case, can be switched during playback as well.
      pCmdUI->Enable(sync && m_playbackMode == PlaybackMode::None);
      pCmdUI->SetCheck(r.SynchronizeClock ? 1 : 0);
      break;
    case ID_VIEW_SYNCHRONIZEDISPLAY:
      pCmdUI->Enable(sync && m_playbackMode == PlaybackMode::None);
      pCmdUI->SetCheck(r.SynchronizeDisplay ? 1 : 0);
      break;
    default:
      pCmdUI->Enable(sync);
      pCmdUI->SetCheck(r.SynchronizeNearest ? 1 : 0);
      break;
  }
}

void CMainFrame::OnToggleD3DFullscreen() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  settings->D3DFullScreen = !settings->D3DFullScreen;
  const wchar_t* text = settings->D3DFullScreen ? L"D3D Fullscreen: On" : L"D3D Fullscreen: Off";
  // A file still being opened counts as not closed, so the picture's message display is used then
  // too; with nothing open the text goes to the status line.
  if (GetLoadState() != MediaLoadState::Closed) {
    if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopRight, text, 5000);
  } else {
    ShowStatusMessage(text, 3000);
  }
}
