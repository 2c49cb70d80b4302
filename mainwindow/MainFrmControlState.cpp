// The one way the rest of the player asks the main window to bring a piece of
// its display up to date, the balance and volume the options pages set, and
// the hooks through which those pages reach this window when they apply.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "options/OptionsHost.h"
#include "panels/OSD.h"
#include "panels/PlayerSeekBar.h"
#include "panels/PlayerStatusBar.h"
#include "panels/PlayerToolBar.h"
#include "panels/PreView.h"
#include "panels/WindowTimers.h"
#include "platform/dshow/il21dec.h"
#include "routing/ArtView.h"

namespace {

// The pool's kind of the deferred view refresh.
constexpr int kViewRefreshTimerKind = 1;
constexpr UINT kViewRefreshDelayMs = 16;

}  // namespace

// Codes without a case fall to the default branch and do nothing, so a caller may pass one this
// window has no display for. Branches that touch a child window first check its handle, which
// makes a request harmless before the panels exist and after they are destroyed.
void CMainFrame::UpdateControlState(int code) {
  switch (code) {
    case kControlVolumeStep:
      if (CPlayerToolBar* tools = GetToolBar(); tools && tools->m_volume.GetSafeHwnd())
        if (const CAppSettings* s = AfxGetAppSettings()) tools->m_volume.SetPageSize(s->VolumeStep);
      break;
    case kControlCoverArt:
      // True means the cover request was dealt with there. False falls through to the logo case,
      // so both requests end in the same repaint of the art view.
      if (EditionUpdateCoverArt()) break;
      [[fallthrough]];
    case kControlLogo:
      // The art view picks the picture (cover, logo) when it paints.
      if (CMouseWndWithArtView* view = GetVideoView(); view && view->GetSafeHwnd()) view->Invalidate();
      break;
    case kControlChapters:
      PublishChapters();
      break;
    case kControlWindowTitle:
      SetupWindowTitle();
      break;
    case kControlAudioSwitcher:
      ApplyAudioSwitcherSettings();
      break;
    case kControlAutoHide:
      UpdateAutoHide();
      break;
    case kControlViewRefresh:
      // Bursts of requests (a drag across the seek bar) come down to one repaint.
      if (TimerPool* pool = GetTimerPool())
        pool->Subscribe(
            kViewRefreshTimerKind,
            [this] {
              // This runs when the timer fires, not when the request came, so the view is looked
              // up again here. The art view is repainted only when there was no video picture to
              // redraw.
              if (!RepaintVideo())
                if (CMouseWndWithArtView* view = GetVideoView(); view && view->GetSafeHwnd()) view->Invalidate();
            },
            kViewRefreshDelayMs);
      break;
    default:
      break;
  }
}

// Turns a percentage into hundredths of a decibel, the unit of IBasicAudio, and never gives a
// positive result. A balance of 50 or -50 leaves half the amplitude: 2000 * log10(0.5) is -602.06,
// cut to -602. Zero gives log10(1), so 0.
long CMainFrame::BalanceLevel(int balance) {
  // At 100 the formula would take the logarithm of zero, and beyond it that of a negative number.
  // Both ends therefore give -10000, the lowest level the interface accepts.
  if (balance <= -100 || balance >= 100) return -10000;
  return static_cast<long>(2000.0f * std::log10(1.0f - static_cast<float>(std::abs(balance)) / 100.0f));
}

void CMainFrame::SetBalance(int balance) {
  if (GetLoadState() != MediaLoadState::Loaded) return;
  // Negative levels attenuate the right channel, positive ones the left.
  const long level = BalanceLevel(balance);
  {
    // The lock spans both the query and the call, so the graph is not used outside it, and it is
    // dropped before the message is shown.
    std::lock_guard lock(m_graphLock);
    // The level is negative or zero, so its sign picks the side: balance -50 passes -602 and
    // balance 50 passes 602. A graph without IBasicAudio is skipped, yet the message still
    // appears.
    if (ATL::CComQIPtr<IBasicAudio> audio = m_pGB) audio->put_Balance(balance <= 0 ? level : -level);
  }
  CStringW side;
  if (balance == 0)
    side = L"L = R";
  else if (balance < 0)
    side.Format(L"L +%d%%", -balance);
  else
    side.Format(L"R +%d%%", balance);
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, L"Balance: " + side, 5000);
}

// Volume goes through the toolbar's slider and not straight to the graph, so without a created
// slider the request is dropped. The range is not checked here.
void CMainFrame::SetVolumeControl(int volume) {
  CPlayerToolBar* tools = GetToolBar();
  if (!tools || !tools->m_volume.GetSafeHwnd()) return;
  tools->m_volume.SetPosAndNotify(volume);
}

bool CMainFrame::SetClosedCaptions(bool on) {
  // Filters are collected under the lock and called after it is released. The references held in
  // the vector keep them alive in between.
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(m_graphLock);
    ATL::CComPtr<IEnumFilters> all;
    if (!m_pGB || FAILED(m_pGB->EnumFilters(&all))) return false;
    // The pointer must be emptied before each Next, which writes over it without releasing. The
    // copy in the vector has its own reference by then.
    for (ATL::CComPtr<IBaseFilter> f; all->Next(1, &f, nullptr) == S_OK; f.Release()) filters.push_back(f);
  }
  bool found = false;
  for (const auto& filter : filters)
    if (ATL::CComQIPtr<IAMLine21Decoder> decoder = filter.p) {
      decoder->SetServiceState(on ? AM_L21_CCSTATE_On : AM_L21_CCSTATE_Off);
      found = true;
    }
  return found;
}

// Every hook captures this window's bare pointer, so RemoveOptionsFrameHooks has to run before the
// window goes away.
void CMainFrame::InstallOptionsFrameHooks() {
  OptionsFrameHooks& hooks = GetOptionsFrameHooks();
  hooks.updateControlState = [this](int code) { UpdateControlState(code); };
  hooks.setVolume = [this](int volume) { SetVolumeControl(volume); };
  hooks.setBalance = [this](int balance) { SetBalance(balance); };
  hooks.showOsdMessage = [this](const CString& text, int milliseconds, int size, const CString& face) {
    if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, text, milliseconds, size, face);
  };
  hooks.refreshBars = [this] {
    if (CPlayerStatusBar* status = GetStatusBar(); status && status->GetSafeHwnd()) status->Relayout();
    UpdateBarsOnTick();
    if (CPlayerSeekBar* seek = GetSeekBar(); seek && seek->GetSafeHwnd()) {
      seek->UpdateTimeText();
      seek->Invalidate();
    }
    // Comes last, so the frame lays out its bars after their own contents are up to date.
    RecalcLayout();
  };
  hooks.updatePositionTimer = [this] { UpdatePositionTimerInterval(true); };
  hooks.recalcLayout = [this] { RecalcLayout(); };
  hooks.toolBar = [this] { return GetToolBar(); };
  hooks.arrangeToolbar = [this] {
    if (CPlayerToolBar* tools = GetToolBar(); tools && tools->GetSafeHwnd()) tools->ArrangeControls();
  };
  hooks.reapplyCustomViewPreset = [this] {
    // Applied only while the custom preset is the current one. Editing it in the options must not
    // switch a window that shows another preset.
    if (m_viewPreset == ID_VIEW_PRESETS_CUSTOM) OnViewPreset(ID_VIEW_PRESETS_CUSTOM);
  };
  hooks.setAudioBoost = [this](int percent) { SetAudioBoost(percent); };
  hooks.applyWebServer = [this](bool run, bool restart) { ApplyWebServer(run, restart); };
  hooks.refreshWebServer = [this] { RefreshWebServer(); };
  hooks.setSeekPreviewSize = [this](int percent) {
    // The size stays within 5 to 40 percent: a request for 60 gives 40, and 0 gives 5.
    if (CPreView* preview = GetPreviewWindow()) preview->SetRelativeSize(std::clamp(percent, 5, 40));
  };
  hooks.showTrayIcon = [this](bool shown) { ShowTrayIcon(shown); };
  // Both give the playing subtitles the settings again: styles, placement.
  hooks.reapplySubtitleStyles = [this] { ReapplySubtitleStyles(); };
  hooks.reapplySubtitleLayout = [this] { ReapplySubtitleStyles(); };
  hooks.setClosedCaptions = [this](bool on) { SetClosedCaptions(on); };
  hooks.thumbnailToolbar = [this](bool create) {
    if (create)
      CreateThumbnailToolbar();
    else
      UpdateThumbarButton();
  };
}

// Assigning an empty value drops all the lambdas at once, so none is left holding this window's
// pointer.
void CMainFrame::RemoveOptionsFrameHooks() { GetOptionsFrameHooks() = {}; }
