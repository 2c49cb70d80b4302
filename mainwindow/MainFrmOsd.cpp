// The main window's on-screen display: made over the video view with the
// window when the ShowOSD setting is on, and shown as a window of its own
// until a renderer draws the messages into the picture.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "routing/ArtView.h"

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
  CRect OsdVideoRect(CWnd* videoWindow) const override {
    auto* view = dynamic_cast<CMouseWndWithArtView*>(videoWindow);
    return view ? view->VideoRect() : CRect();
  }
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
  if (!settings || !settings->ShowOSD || !view) return;
  auto osd = std::unique_ptr<FrameOsd, FrameOsdDelete>(new FrameOsd(this));
  if (!osd->osd.CreateOverView(view)) return;
  osd->osd.StartAsWindow(view);
  m_pOsd = std::move(osd);
}
