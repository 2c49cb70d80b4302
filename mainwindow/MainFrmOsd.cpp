// The main window's on-screen display: made over the video view with the
// window when the ShowOSD setting (or /debug) is on, and shown as a window of
// its own, except in full screen over a presenter that blends the player's
// bitmap over the picture, which then carries the messages and debug lines.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/FullscreenWnd.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/mf/evr9.h"
#include "routing/ArtView.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace {

class CFrameOsdOwner : public IOsdOwner {
 public:
  explicit CFrameOsdOwner(CMainFrame* frame) : m_frame(frame) {}

  OsdSettings OsdSettingsNow() const override {
    OsdSettings settings;
    if (const CAppSettings* s = AfxGetAppSettings()) {
      settings.fontSize = s->OSDSize;
      settings.fontName = s->OSDFont;
      settings.transparency = s->OSDTransparency;
      settings.border = s->OSDBorder;
      settings.fastSeek = s->FastSeek;
    }
    return settings;
  }
  HWND OsdMainWindow() const override { return m_frame->GetSafeHwnd(); }
  void RepaintVideo(bool force) override { m_frame->RepaintVideo(force); }
  REFERENCE_TIME NearestKeyFrame(REFERENCE_TIME time) override { return m_frame->NearestKeyFrame(time); }
  void SeekToPositionThrottled(REFERENCE_TIME time, bool) override { m_frame->SeekToPositionThrottled(time, true); }

 private:
  CMainFrame* m_frame;
};

}  // namespace

struct FrameOsd {
  explicit FrameOsd(CMainFrame* frame) : owner(frame), osd(owner) {}
  CFrameOsdOwner owner;
  COSD osd;
};

void FrameOsdDelete::operator()(FrameOsd* osd) const { delete osd; }

COSD* CMainFrame::GetOsd() const { return m_pOsd ? &m_pOsd->osd : nullptr; }

void CMainFrame::CreateOsd() {
  const CAppSettings* settings = AfxGetAppSettings();
  CWnd* view = GetVideoView();
  if (!settings || !(settings->ShowOSD || settings->commandLineDebug) || !view) return;
  auto osd = std::unique_ptr<FrameOsd, FrameOsdDelete>(new FrameOsd(this));
  if (!osd->osd.CreateOverView(view)) return;
  osd->osd.StartAsWindow(view);
  m_pOsd = std::move(osd);
}

namespace {

// The bitmap interfaces the presenter offers: the EVR's, else the VMR-9's
// (never both, which would give the renderer the bitmap twice).
bool PresenterMixerBitmaps(ISubPicAllocatorPresenter3* presenter, ATL::CComPtr<IVMRMixerBitmap9>& vmr,
                           ATL::CComPtr<IMFVideoMixerBitmap>& evr) {
  if (!presenter) return false;
  if (SUCCEEDED(presenter->QueryInterface(__uuidof(IMFVideoMixerBitmap), reinterpret_cast<void**>(&evr))) && evr)
    return true;
  return SUCCEEDED(presenter->QueryInterface(__uuidof(IVMRMixerBitmap9), reinterpret_cast<void**>(&vmr))) && vmr;
}

bool OsdWanted() {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings && (settings->ShowOSD || settings->commandLineDebug);
}

}  // namespace

LRESULT CMainFrame::OnMessageRendererOsdMode(WPARAM wParam, LPARAM) {
  COSD* osd = GetOsd();
  if (osd) osd->Stop();
  m_rendererOsd = wParam != 0;
  if (m_rendererOsd) {
    const CFullscreenWnd* separate = GetFullscreenWnd();
    const bool d3d = separate && separate->GetSafeHwnd() && separate->IsD3DFullscreen();
    CPlayerPlaylistBar* playlist = GetPlaylistBar();
    if (m_fFullScreen && !d3d && playlist && playlist->GetSafeHwnd() && playlist->IsWindowVisible()) {
      // The renderer's picture takes the whole screen meanwhile.
      ShowControlBar(playlist, FALSE, FALSE);
      m_playlistHiddenForRendererOsd = true;
    }
    ATL::CComPtr<IVMRMixerBitmap9> vmr;
    ATL::CComPtr<IMFVideoMixerBitmap> evr;
    if (osd && OsdWanted() && PresenterMixerBitmaps(GetPresenter(), vmr, evr))
      osd->StartWithMixerBitmap(GetCurrentVideoWindow(), vmr, evr, m_playlistHiddenForRendererOsd);
  } else {
    if (osd && OsdWanted()) osd->StartAsWindow(GetVideoView());
    m_playlistHiddenForRendererOsd = false;
  }
  return 0;
}

void CMainFrame::RestartOsd() {
  COSD* osd = GetOsd();
  if (!osd) return;
  osd->Stop();
  if (!OsdWanted()) return;
  // In full screen (the Direct3D window's too) a presenter that takes the
  // player's bitmap draws the messages into the picture, wherever it is.
  if ((m_fFullScreen || IsD3DFullscreenActive()) && GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly) {
    ATL::CComPtr<IVMRMixerBitmap9> vmr;
    ATL::CComPtr<IMFVideoMixerBitmap> mixer;
    if (PresenterMixerBitmaps(GetPresenter(), vmr, mixer) && mixer) {
      const CFullscreenWnd* separate = GetFullscreenWnd();
      const bool d3d = separate && separate->GetSafeHwnd() && separate->IsD3DFullscreen();
      osd->StartWithMixerBitmap(GetCurrentVideoWindow(), nullptr, mixer, d3d);
      return;
    }
  }
  // Its own window floats over the window that shows the video: the separate
  // full-screen window while the video is there (a renderer that takes no
  // bitmap, the sync renderer's in the Direct3D window among them).
  osd->StartAsWindow(GetCurrentVideoWindow());
}

void CMainFrame::StopOsdOnRenderer() {
  // The renderer's bitmap goes with its graph: the OSD lets go of it first.
  if (COSD* osd = GetOsd(); osd && osd->GetMode() == COSD::kMixerBitmap) osd->Stop();
}
