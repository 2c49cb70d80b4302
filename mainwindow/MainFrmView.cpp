// The main window's view commands: the always-on-top modes, the video frame
// modes and their cycling, the aspect-ratio presets and the correction of
// monitor and desktop aspect differences, by the rules of ViewCommands.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "dialogs/PnSPresetsDlg.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/PanScan.h"
#include "mainwindow/ViewCommands.h"
#include "panels/OSD.h"

namespace {

// The plain Enhanced Video Renderer and madVR scale the video themselves.
constexpr int kRendererEvr = 10;
constexpr int kRendererMadVr = 12;

// Both conditions count, since a loaded file can be audio only. The menu updates below call this
// to grey out commands that need a picture.
bool ShowsVideo(const CMainFrame& frame) {
  return frame.GetLoadState() == MediaLoadState::Loaded && !frame.m_fAudioOnly;
}

// Without settings the answer is 0, which matches neither renderer constant, so no command is
// greyed out on the renderer's account.
int RendererId() {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings ? settings->DSVidRen : 0;
}

}  // namespace

// ------------------------------------------------------------ on top

void CMainFrame::SetAlwaysOnTop(int mode) {
  CAppSettings* settings = AfxGetAppSettings();
  const bool fullscreenWnd = m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd();
  // In either kind of full screen the window keeps its place in the z-order, yet the mode is still
  // stored at the end. It then takes effect only when this is called again outside full screen.
  if (!m_fFullScreen && !fullscreenWnd && GetSafeHwnd()) {
    HWND target = HWND_NOTOPMOST;
    const int stored = settings ? settings->OnTop : 0;
    // Mode 0 over a stored 0 touches the window once and later returns early, which loses nothing
    // because the stored value is already 0. Coming from mode 1, the stored value is 1, so the
    // window is taken out of the topmost band even with the flag set.
    if (mode == 0) {
      // The default mode leaves the topmost band once and then stays out of the way.
      if (stored == 0 && m_notTopmostApplied) return;
      m_notTopmostApplied = true;
      target = HWND_NOTOPMOST;
    } else if (mode == 1) {
      target = HWND_TOPMOST;
    } else {
      // Mode 2 stays on top while anything plays; a higher mode only while something with a
      // picture plays. The play state is read just at this moment, so a start or pause needs
      // another call with the stored mode.
      const bool running = GetLoadState() == MediaLoadState::Loaded && GetMediaState() == State_Running;
      const bool topmost = running && (mode == 2 || !m_fAudioOnly);
      target = topmost ? HWND_TOPMOST : HWND_NOTOPMOST;
    }
    ::SetWindowPos(GetSafeHwnd(), target, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  }
  // Written last because the test above compares against the previous mode.
  if (settings) settings->OnTop = mode;
}

void CMainFrame::OnViewOnTop(UINT nID) {
  const CAppSettings* settings = AfxGetAppSettings();
  SetAlwaysOnTop(mainwindow::ChooseOnTopMode(static_cast<int>(nID), settings ? settings->OnTop : 0));
}

void CMainFrame::OnUpdateViewOnTop(CCmdUI* pCmdUI) {
  const CAppSettings* settings = AfxGetAppSettings();
  pCmdUI->Enable(TRUE);
  // Relies on the on-top command ids running consecutively from ID_ONTOP_DEFAULT in the order of
  // the modes: mode 2 marks ID_ONTOP_DEFAULT + 2.
  pCmdUI->SetRadio(settings && static_cast<UINT>(settings->OnTop) + ID_ONTOP_DEFAULT == pCmdUI->m_nID);
}

// ------------------------------------------------------------ video frame

void CMainFrame::ApplyVideoFrameMode(int mode) {
  // Stored before the layout, because MoveVideoWindow reads the mode back from the settings.
  if (CAppSettings* settings = AfxGetAppSettings()) settings->DefaultVideoFrame = mode;
  // Zoom 1.0 and position 0.5 are the neutral values: with exactly these, MoveVideoWindow leaves
  // out its pan and scan step in the main window.
  m_zoomX = m_zoomY = 1.0;
  m_panPosX = m_panPosY = 0.5;
  if (m_pVideoView) RecalcLayout();
  // The mode places the picture in the separate full-screen window, which
  // the frame's layout does not touch.
  MoveVideoWindow();
}

// The id's distance from ID_VIEW_VF_HALF is the mode itself, so these ids must stay consecutive
// and in mode order.
void CMainFrame::OnViewVideoFrame(UINT nID) { ApplyVideoFrameMode(static_cast<int>(nID - ID_VIEW_VF_HALF)); }

void CMainFrame::OnUpdateViewVideoFrame(CCmdUI* pCmdUI) {
  const CAppSettings* settings = AfxGetAppSettings();
  pCmdUI->Enable(ShowsVideo(*this) && RendererId() != kRendererEvr);
  pCmdUI->SetRadio(settings && static_cast<UINT>(settings->DefaultVideoFrame) + ID_VIEW_VF_HALF == pCmdUI->m_nID);
}

void CMainFrame::OnViewSwitchVideoFrame() {
  const CAppSettings* settings = AfxGetAppSettings();
  // Without settings the cycle starts from 4, the same fallback MoveVideoWindow uses for the
  // separate window.
  const mainwindow::ZoomSwitch next = mainwindow::NextZoomMode(settings ? settings->DefaultVideoFrame : 4);
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, next.name, 5000);
  ApplyVideoFrameMode(next.mode);
}

void CMainFrame::OnViewCompMonDeskARDiff() {
  // The flag changes the computed video size, so the window is fitted again after the flip.
  if (CAppSettings* settings = AfxGetAppSettings()) settings->CompMonDeskARDiff = !settings->CompMonDeskARDiff;
  AutoZoomVideoWindow(false);
}

void CMainFrame::OnUpdateViewCompMonDeskARDiff(CCmdUI* pCmdUI) {
  const CAppSettings* settings = AfxGetAppSettings();
  const int renderer = RendererId();
  pCmdUI->Enable(ShowsVideo(*this) && renderer != kRendererEvr && renderer != kRendererMadVr);
  pCmdUI->SetCheck(settings && settings->CompMonDeskARDiff);
}

// ------------------------------------------------------------ aspect ratio

void CMainFrame::OnViewAspectRatio(UINT nID) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  const mainwindow::AspectChoice choice = mainwindow::AspectRatioCommand(static_cast<int>(nID));
  settings->KeepAspectRatio = choice.keepAspectRatio;
  // When the aspect is not to be kept, the stored ratio stays as it was instead of being
  // overwritten.
  if (choice.keepAspectRatio) {
    settings->AspectRatioX = choice.x;
    settings->AspectRatioY = choice.y;
  }
  const CStringW message(mainwindow::AspectRatioMessage(choice).c_str());
  ShowStatusMessage(message, 3000);
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, message, 3000);
  // The picture takes its new shape, and the window with it where it follows the film.
  AutoZoomVideoWindow(false);
}

void CMainFrame::OnUpdateViewAspectRatio(CCmdUI* pCmdUI) {
  const CAppSettings* settings = AfxGetAppSettings();
  pCmdUI->Enable(ShowsVideo(*this) && RendererId() != kRendererEvr);
  if (!settings) return;
  const mainwindow::AspectChoice current{settings->KeepAspectRatio, settings->AspectRatioX, settings->AspectRatioY};
  // The stored choice is turned back into its command id and compared with this item, so the mark
  // follows the settings and not the last click.
  pCmdUI->SetRadio(static_cast<UINT>(mainwindow::CheckedAspectRatioCommand(current)) == pCmdUI->m_nID);
}

void CMainFrame::OnViewAspectRatioNext() {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  const mainwindow::AspectChoice current{settings->KeepAspectRatio, settings->AspectRatioX, settings->AspectRatioY};
  // SendMessage returns only once the command has been handled.
  SendMessage(WM_COMMAND, static_cast<WPARAM>(mainwindow::NextAspectRatioCommand(current)));
}

// ------------------------------------------------------------ pan and scan

void CMainFrame::SetPanScan(double posX, double posY, double zoomX, double zoomY) {
  // All four values are set before the one layout call, so the picture never shows a mix of old
  // and new. Nothing is clamped here; callers pass values ready to use.
  m_panPosX = posX;
  m_panPosY = posY;
  m_zoomX = zoomX;
  m_zoomY = zoomY;
  MoveVideoWindow();
}

void CMainFrame::OnViewPanScanMove(UINT nID) {
  if (GetLoadState() != MediaLoadState::Loaded) return;
  // Neither step is ever 0, so each move is diagonal. The vertical one depends on id order: the
  // upward commands must not be numbered above ID_PANSCAN_MOVEUPRIGHT. ID_PANSCAN_MOVEDOWNLEFT,
  // numbered after it, gives -1, 1.
  const int dx = (nID == ID_PANSCAN_MOVEUPLEFT || nID == ID_PANSCAN_MOVEDOWNLEFT) ? -1 : 1;
  const int dy = nID <= ID_PANSCAN_MOVEUPRIGHT ? -1 : 1;
  const mainwindow::PanScan moved = mainwindow::MovePanScan({m_panPosX, m_panPosY, m_zoomX, m_zoomY}, dx, dy);
  SetPanScan(moved.posX, moved.posY, moved.zoomX, moved.zoomY);
}

void CMainFrame::OnUpdateViewPanScanMove(CCmdUI* pCmdUI) {
  pCmdUI->Enable(ShowsVideo(*this) && RendererId() != kRendererEvr);
}

void CMainFrame::OnViewPanScanPreset(UINT nID) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings || GetLoadState() != MediaLoadState::Loaded) return;
  // With three presets, 0 to 2 pick a preset, 3 opens the editor and 4 or more is ignored. The
  // subtraction is unsigned, so an id below the start becomes a huge index and is ignored too.
  const size_t index = nID - ID_PANNSCAN_PRESETS_START;
  // The entry after the last preset opens the presets' editor.
  if (index == settings->m_pnspresets.size()) {
    EditPanScanPresets();
    return;
  }
  if (index > settings->m_pnspresets.size()) return;
  const mainwindow::PresetValues preset =
      mainwindow::ReadPanScanPreset(std::wstring(settings->m_pnspresets[index].GetString()));
  m_panPosX = preset.value.posX;
  m_panPosY = preset.value.posY;
  m_zoomX = preset.value.zoomX;
  m_zoomY = preset.value.zoomY;
  // A preset without all its fields sets what it has, laid out with the next layout.
  if (preset.complete) MoveVideoWindow();
}

void CMainFrame::EditPanScanPresets() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  CPnSPresetsDlg dialog(this);
  dialog.SetNumberRange(-1000000000.0f, 1000000000.0f);
  // The dialog edits a copy, so leaving it without OK changes nothing.
  dialog.m_pnspresets = settings->m_pnspresets;
  if (dialog.DoModal() != IDOK) return;
  settings->m_pnspresets = dialog.m_pnspresets;
  settings->SaveSettings(false);
}

void CMainFrame::OnUpdateViewPanScanPreset(CCmdUI* pCmdUI) {
  const CAppSettings* settings = AfxGetAppSettings();
  const size_t index = pCmdUI->m_nID - ID_PANNSCAN_PRESETS_START;
  // The index may equal the number of presets: that is the editor's entry.
  pCmdUI->Enable(settings && ShowsVideo(*this) && index <= settings->m_pnspresets.size() &&
                 RendererId() != kRendererEvr);
}

void CMainFrame::ApplyStoredPanScan() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || settings->commandLinePnSPreset.IsEmpty()) return;
  const std::wstring text(settings->commandLinePnSPreset.GetString());
  // Emptied before use, so the command line's preset is applied at most once, even if it matches
  // nothing. The text is copied first because emptying the string discards it.
  settings->commandLinePnSPreset.Empty();
  // A comma marks the text as numbers; without one it is looked up as a preset name.
  if (text.find(L',') == std::wstring::npos) {
    std::vector<std::wstring> presets;
    for (const CString& preset : settings->m_pnspresets) presets.emplace_back(preset.GetString());
    // Presets sharing the name are applied in turn, so the last one prevails in the fields it
    // sets. This route does nothing until media is loaded, while the numbers below are applied
    // regardless.
    for (size_t index : mainwindow::PresetsNamed(presets, text))
      OnViewPanScanPreset(ID_PANNSCAN_PRESETS_START + static_cast<UINT>(index));
  } else if (const auto value = mainwindow::ReadStoredPanScanNumbers(text)) {
    SetPanScan(value->posX, value->posY, value->zoomX, value->zoomY);
  }
}
