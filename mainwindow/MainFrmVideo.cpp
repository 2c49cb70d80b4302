// The main window's video layout in its window: the renderer's window covers
// the video area and the picture is fitted into it with its aspect, centred.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/VideoLayout.h"
#include "panels/ControlsLayout.h"
#include "platform/dshow/dvdif.h"
#include "routing/ArtView.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace {

// What the settings, a disc and the screen say about the shape of the
// picture: the aspect-ratio choice, a DVD's own aspect and the correction
// for a screen whose pixels are not square.
void AddShapeInputs(mainwindow::VideoSizeInputs& inputs, IDvdInfo2* dvd, HWND window) {
  if (const CAppSettings* settings = AfxGetAppSettings()) {
    inputs.keepAspectRatio = settings->KeepAspectRatio;
    inputs.aspectRatioX = settings->AspectRatioX;
    inputs.aspectRatioY = settings->AspectRatioY;
    inputs.compMonDeskARDiff = settings->CompMonDeskARDiff;
    inputs.renderer = settings->DSVidRen;
  }
  DVD_VideoAttributes attributes{};
  if (dvd && SUCCEEDED(dvd->GetCurrentVideoAttributes(&attributes)) && attributes.ulAspectX > 0 &&
      attributes.ulAspectY > 0)
    inputs.dvdAspect = SIZE{static_cast<LONG>(attributes.ulAspectX), static_cast<LONG>(attributes.ulAspectY)};
  if (inputs.compMonDeskARDiff) {
    if (HDC dc = ::GetDC(window)) {
      inputs.horzSize = ::GetDeviceCaps(dc, HORZSIZE);
      inputs.vertSize = ::GetDeviceCaps(dc, VERTSIZE);
      inputs.horzRes = ::GetDeviceCaps(dc, HORZRES);
      inputs.vertRes = ::GetDeviceCaps(dc, VERTRES);
      ::ReleaseDC(window, dc);
    }
  }
}

// The displayed size of the video the renderer shows: from its basic video
// interface, or from the player's own presenter; 0 x 0 without a video.
SIZE ShownVideoSize(IVideoWindow* window, IBasicVideo* video, ISubPicAllocatorPresenter3* presenter, IDvdInfo2* dvd,
                    HWND screen) {
  LONG width = 0, height = 0;
  mainwindow::VideoSizeInputs inputs;
  AddShapeInputs(inputs, dvd, screen);
  if (window && video && SUCCEEDED(video->GetVideoSize(&width, &height)) && width > 0 && height > 0) {
    inputs.native = SIZE{width, height};
    if (ATL::CComQIPtr<IBasicVideo2> video2 = video) {
      SIZE aspect{};
      if (SUCCEEDED(video2->GetPreferredAspectRatio(&aspect.cx, &aspect.cy))) inputs.nativeAspect = aspect;
    }
  } else if (presenter) {
    // The EVR behind the player's presenter answers no IBasicVideo: the
    // presenter knows the picture's size, and its aspect-corrected size is
    // the aspect.
    inputs.native = presenter->GetVideoSize(false);
    if (inputs.native.cx <= 0 || inputs.native.cy <= 0) return SIZE{};
    inputs.nativeAspect = presenter->GetVideoSize(true);
  } else {
    return SIZE{};
  }
  return mainwindow::ComputeVideoSize(inputs);
}

}  // namespace

CSize CMainFrame::GetVideoSize() const {
  if (GetLoadState() != MediaLoadState::Loaded || m_fAudioOnly) return CSize(0, 0);
  ATL::CComQIPtr<IVideoWindow> window;
  ATL::CComQIPtr<IBasicVideo> video;
  {
    std::lock_guard lock(m_graphLock);
    window = m_pVW;
    video = m_pBV;
  }
  return CSize(ShownVideoSize(window, video, GetPresenter(), GetDvdInfo(), GetSafeHwnd()));
}

mainwindow::AreaExtension CMainFrame::VideoAreaExtension(bool inSeparateWindow) {
  mainwindow::AreaExtension ext;
  ext.inFullScreenWindow = inSeparateWindow;
  // The bars and panels that hide lie in the main window: the separate
  // window has none to reach under.
  CMainFrameControls* controls = inSeparateWindow ? nullptr : GetControls();
  if (controls) {
    ext.controlsOverVideo = controls->PanelsOverlayVideo();
    ext.toolBarsHide = controls->BarsOverlayVideo();
    ext.toolBarsOnlyHide = ext.toolBarsHide && !ext.controlsOverVideo;
    // What shows now takes room from the view: the area reaches under it, so
    // that the picture stays where it was when the controls come and go.
    if (ext.toolBarsHide) {
      int top = 0, left = 0, right = 0, bottom = 0;
      controls->GetZoneThicknesses(top, left, right, bottom, false, true);
      ext.toolBarsHeight = controls->GetToolbarsHeight(controls->ShownMask());
      ext.topHeight = top;
      ext.leftWidth = left;
      ext.rightWidth = right;
      ext.bottomHeight = bottom - ext.toolBarsHeight;
    }
  }
  ext.menuBarPopped = m_menuBarPopped && ::GetMenu(GetSafeHwnd()) != nullptr;
  if (ext.menuBarPopped) {
    const UINT dpi = ::GetDpiForWindow(GetSafeHwnd());
    ext.menuHeight = ::GetSystemMetricsForDpi(SM_CYMENU, dpi ? dpi : 96);
  }
  return ext;
}

void CMainFrame::MoveVideoWindow() {
  ATL::CComQIPtr<IVideoWindow> window;
  ATL::CComQIPtr<IBasicVideo> video;
  {
    std::lock_guard lock(m_graphLock);
    window = m_pVW;
    video = m_pBV;
  }
  m_lastVideoScale = 0;
  m_lastVideoSize = CSize(0, 0);
  // The video area, or the separate full-screen window while it shows the video.
  CMouseWndWithArtView* target = GetCurrentVideoWindow();
  if (!target || !target->GetSafeHwnd()) return;
  const SIZE shown = ShownVideoSize(window, video, GetPresenter(), GetDvdInfo(), GetSafeHwnd());
  if (shown.cx <= 0 || shown.cy <= 0) return;
  const bool separate = target != m_pVideoView.get();
  CRect client;
  target->GetClientRect(&client);
  // The renderer's window covers the area the video may take, reaching under
  // the controls that hide and the menu bar shown on demand; with the lyrics
  // pane under the picture, the band above the pane, whose 16:9 box the
  // picture fits.
  const CRect box = separate ? client : target->VideoArea();
  const bool aboveLyrics = box != client;
  if (aboveLyrics) client = CRect(client.left, client.top, client.right, box.bottom);
  const CRect area(aboveLyrics ? client : mainwindow::ExtendVideoArea(client, VideoAreaExtension(separate)));
  const CAppSettings* settings = AfxGetAppSettings();
  RECT r{};  // in the target's client coordinates
  if (separate) {
    // Full screen in its own window: the zoom mode, the vertical alignment
    // and pan and scan place the picture.
    mainwindow::LayoutInputs in;
    in.areaWidth = area.Width();
    in.areaHeight = area.Height();
    in.video = shown;
    in.mode = settings ? settings->DefaultVideoFrame : 4;
    in.verticalAlign = settings ? settings->VerticalAlignVideo : 0;
    in.zoomX = m_zoomX;
    in.zoomY = m_zoomY;
    in.panX = m_panPosX;
    in.panY = m_panPosY;
    in.userRotation = m_userRotation;
    in.fileRotation = m_fileRotation;
    const mainwindow::LayoutResult laid = mainwindow::LayoutVideoRect(in);
    m_lastVideoScale = laid.scale;
    r = laid.rect;
    ::OffsetRect(&r, area.left, area.top);
  } else {
    // In the main window the picture fits the area with its aspect, centred.
    const mainwindow::FittedVideo fit = mainwindow::FitVideoIntoArea(aboveLyrics ? box : area, shown);
    m_lastVideoScale = fit.scale;
    r = fit.rect;
    if (m_zoomX != 1.0 || m_zoomY != 1.0 || m_panPosX != 0.5 || m_panPosY != 0.5) {
      // Pan and scan asked for: the fitted picture scaled and moved by it,
      // reaching out of the area where it is larger.
      mainwindow::LayoutInputs in;
      in.areaWidth = area.Width();
      in.areaHeight = area.Height();
      in.video = shown;
      in.mode = 4;  // touching the area from inside: the fitted size
      in.zoomX = m_zoomX;
      in.zoomY = m_zoomY;
      in.panX = m_panPosX;
      in.panY = m_panPosY;
      r = mainwindow::LayoutVideoRect(in).rect;
      ::OffsetRect(&r, area.left, area.top);
    }
  }
  m_lastVideoSize = CSize(shown);
  // The player's own presenter draws into the target's client area from its
  // origin; a renderer's own window lies over the whole area, the picture
  // placed in it.
  RECT inWindow = r;
  ::OffsetRect(&inWindow, -area.left, -area.top);
  if (!PositionPresenter(client, r) && window && video) {
    window->SetWindowPosition(area.left, area.top, area.Width(), area.Height());
    if (inWindow.right > inWindow.left && inWindow.bottom > inWindow.top)
      video->SetDestinationPosition(inWindow.left, inWindow.top, inWindow.right - inWindow.left,
                                    inWindow.bottom - inWindow.top);
  }
  target->SetVideoRect(CRect(r));
}

void CMainFrame::ReleaseVideoWindow() {
  ReleasePresenter();
  ATL::CComQIPtr<IVideoWindow> window;
  {
    std::lock_guard lock(m_graphLock);
    window.Attach(m_pVW.Detach());
    m_pBV.Release();
    m_videoSizeText.Empty();
  }
  // Outside the lock, which the window's thread takes to lay the video out.
  if (window) {
    // The window goes with its filter: it must not take the video area along.
    window->put_Visible(OAFALSE);
    window->put_MessageDrain(0);
    window->put_Owner(0);
  }
}
