// The subtitle resync panel in the main window: made hidden at start, shown
// and hidden by its View command, handed the subtitle shown and, while it
// shows, the playback time. Its rows also serve the keys that jump to the
// previous or next subtitle and shift the subtitles from there on by 100 ms,
// whether the panel shows or not. The style editor of the Subtitles menu and
// the panel's own are the same sheet of style pages.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/TextUtils.h"
#include "mainwindow/MainFrm.h"
#include "options/SubStyleSheet.h"
#include "panels/OSD.h"
#include "panels/PlayerSeekBar.h"
#include "panels/SubresyncBar.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "subtitles/text/StyleString.h"
#include "theme/ThemeDialogs.h"

namespace {

class CFrameSubresyncOwner : public ISubresyncBarOwner {
 public:
  explicit CFrameSubresyncOwner(CMainFrame* frame) : m_frame(frame) {}
  CWnd* SubresyncMainWindow() override { return m_frame; }
  void SubresyncSeekTo(REFERENCE_TIME time) override { m_frame->SeekToPositionThrottled(time, true); }
  void SubresyncSubtitlesChanged() override {
    // Pictures made from the old times go.
    if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = m_frame->GetPresenter()) presenter->Invalidate(-1);
  }
  bool SubresyncEditStyles(CWnd* parent, const CString& caption, SubtitleStyleList& styles, size_t firstPage) override {
    CMainFrame::Scope modal(*m_frame);
    return EditSubtitleStyles(parent, caption, styles, firstPage, false);
  }

 private:
  CMainFrame* m_frame;
};

// The keys' commands.
constexpr UINT kGotoPrevSubtitle = 32780;
constexpr UINT kGotoNextSubtitle = 32781;
constexpr UINT kShiftSubtitlesBack = 32782;
constexpr UINT kShiftSubtitlesOn = 32783;
constexpr int kShiftStepMs = 100;

// The string table's messages (panels/Subresync.rc).
constexpr UINT kStylesString = 14201;
constexpr UINT kSavedString = 33015;
constexpr UINT kNotSavedString = 33016;
constexpr UINT kShiftString = 33128;

CString FrameString(UINT id) {
  CString text;
  if (!text.LoadString(AfxGetResourceHandle(), id)) text.Empty();
  return text;
}

}  // namespace

struct FrameSubresyncPanel {
  explicit FrameSubresyncPanel(CMainFrame* frame) : owner(frame), bar(owner) {}
  CFrameSubresyncOwner owner;
  CPlayerSubresyncBar bar;
  // The subtitle handed over and the presenter's frame rate it went with.
  CComPtr<ISubStream> stream;
  bool fromFile = false;
  double fps = 0.0;
  // The row the jump keys found (-1 none), its start, and what the shift
  // keys moved it by since (ms).
  int pendingRow = -1;
  REFERENCE_TIME pendingTime = 0;
  int shiftMs = 0;
};

void FrameSubresyncPanelDelete::operator()(FrameSubresyncPanel* panel) const { delete panel; }

CPlayerSubresyncBar* CMainFrame::GetSubresyncBar() const {
  return m_pSubresyncPanel ? &m_pSubresyncPanel->bar : nullptr;
}

bool CMainFrame::CreateSubresyncPanel() {
  auto panel = std::unique_ptr<FrameSubresyncPanel, FrameSubresyncPanelDelete>(new FrameSubresyncPanel(this));
  if (!EnableThemedDocking(this, CBRS_ALIGN_ANY)) return false;
  if (!panel->bar.Create(this, FrameSubtitlesLock(&Subtitles()))) return false;
  panel->bar.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&panel->bar, AFX_IDW_DOCKBAR_TOP);
  ShowControlBar(&panel->bar, FALSE, FALSE);
  m_pSubresyncPanel = std::move(panel);
  return true;
}

void CMainFrame::HandSubtitleToSubresync(ISubStream* stream, bool fromFile) {
  CPlayerSubresyncBar* bar = GetSubresyncBar();
  if (!bar || !bar->GetSafeHwnd()) return;
  // A document timed in frames is timed by the video's frame rate.
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  m_pSubresyncPanel->stream = stream;
  m_pSubresyncPanel->fromFile = fromFile;
  m_pSubresyncPanel->fps = presenter ? presenter->GetFPS() : 0.0;
  bar->SetSubtitle(stream, m_pSubresyncPanel->fps, fromFile);
  bar->ReloadSubtitle();
}

void CMainFrame::OnSubresyncTimer() {
  CPlayerSubresyncBar* bar = GetSubresyncBar();
  if (!bar || !bar->GetSafeHwnd()) return;
  FrameSubresyncPanel& panel = *m_pSubresyncPanel;
  if (bar->IsWindowVisible()) bar->SetTime(GetPlaybackPosition());
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
    const double fps = presenter->GetFPS();
    if (fps != panel.fps && panel.stream) HandSubtitleToSubresync(panel.stream, panel.fromFile);
  }
  // Playback went on from the shifted entry: the shift is kept in its file.
  if (m_playbackMode != PlaybackMode::File || panel.pendingRow < 0) return;
  if (GetPlaybackPosition() == panel.pendingTime) return;
  if (panel.shiftMs != 0) {
    const bool saved = bar->SaveToDisk();
    if (COSD* osd = GetOsd())
      osd->DisplayMessage(COSD::kTopLeft, FrameString(saved ? kSavedString : kNotSavedString), saved ? 500 : 5000);
  }
  panel.pendingRow = -1;
  panel.shiftMs = 0;
}

bool CMainFrame::RunSubresyncKey(UINT command) {
  CPlayerSubresyncBar* bar = GetSubresyncBar();
  if (!bar || !bar->GetSafeHwnd()) return false;
  FrameSubresyncPanel& panel = *m_pSubresyncPanel;
  if (command == kGotoPrevSubtitle || command == kGotoNextSubtitle) {
    if (!HasSubtitleInputs() || m_playbackMode == PlaybackMode::Capture || m_playbackMode == PlaybackMode::DigitalTv)
      return true;
    CPlayerSeekBar* seekBar = GetSeekBar();
    REFERENCE_TIME time = seekBar ? seekBar->GetPos() : GetPlaybackPosition();
    panel.shiftMs = 0;
    panel.pendingRow = bar->FindNearestSub(time, command == kGotoNextSubtitle);
    panel.pendingTime = time;
    if (panel.pendingRow >= 0 && m_pMS) {
      if (command == kGotoPrevSubtitle) SendMessage(WM_COMMAND, ID_PLAY_PAUSE);
      SeekToPosition(time, false);
    }
    return true;
  }
  if (panel.pendingRow < 0) return true;
  const int step = command == kShiftSubtitlesBack ? -kShiftStepMs : kShiftStepMs;
  const auto& rows = bar->Times().Rows();
  const size_t row = static_cast<size_t>(panel.pendingRow);
  // A shift never makes the entry start before the one ahead of it ends.
  if (row < rows.size() && (row == 0 || rows[row - 1].newEnd < rows[row].newStart + step * 10000LL)) {
    bar->ShiftRows(panel.pendingRow, step * 10000LL);
    bar->UpdatePreview();
    bar->SaveSubtitle();
    panel.pendingTime = bar->Times().Rows()[row].newStart;
    panel.shiftMs += step;
    SeekToPosition(panel.pendingTime, false);
  }
  CString text;
  text.Format(FrameString(kShiftString), static_cast<long>(panel.shiftMs));
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, text, 5000);
  return true;
}

bool CMainFrame::SubresyncCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  CPlayerSubresyncBar* bar = GetSubresyncBar();
  if (!bar || !bar->GetSafeHwnd()) return false;
  if (nID >= kGotoPrevSubtitle && nID <= kShiftSubtitlesOn && nCode == static_cast<int>(CN_COMMAND))
    return pHandlerInfo ? true : RunSubresyncKey(nID);
  if (nID != CPlayerSubresyncBar::kPanelId) return false;
  if (nCode == static_cast<int>(CN_COMMAND)) {
    if (pHandlerInfo) return true;
    const bool show = !bar->IsWindowVisible();
    ShowControlBar(bar, show, FALSE);
    RecalcLayout();
    // What was changed while it was hidden shows and goes into the provider now.
    if (show) bar->SetTime(GetPlaybackPosition());
    return true;
  }
  if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) {
    static_cast<CCmdUI*>(pExtra)->SetCheck(bar->IsWindowVisible() ? 1 : 0);
    return true;
  }
  return false;
}

bool CMainFrame::EditShownSubtitleStyles() {
  const ATL::CComPtr<ISubStream> stream = CurrentSubtitleInput().provider;
  CLSID clsid{};
  if (!stream || FAILED(stream->GetClassID(&clsid)) || clsid != CLSID_RenderedTextSubtitle) return false;
  auto* text = static_cast<CRenderedTextSubtitle*>(static_cast<ISubStream*>(stream));
  CCritSec* lock = FrameSubtitlesLock(&Subtitles());
  // A page per style, titled with its name as its own character set (or the
  // subtitle's) reads it.
  std::vector<CString> names;
  SubtitleStyleList pages;
  {
    CAutoLock guard(lock);
    for (POSITION pos = text->styles.GetStartPosition(); pos;) {
      CString name;
      STSStyle* style = nullptr;
      text->styles.GetNextAssoc(pos, name, style);
      if (!style) continue;
      int charset = style->charSet;
      if (charset < 2) charset = text->overrideCharset > 0 ? text->overrideCharset : -1;
      names.push_back(name);
      pages.emplace_back(charset >= 0 ? DecodeCharsetBytes(name, charset) : name, *style);
    }
  }
  if (pages.empty()) return false;
  CString caption = FrameString(kStylesString);
  if (caption.IsEmpty()) caption = L"Styles";
  {
    Scope modal(*this);
    if (!EditSubtitleStyles(GetModalParent(), caption, pages, 0, true)) return true;
  }
  const CAppSettings* settings = AfxGetAppSettings();
  STSStyle playerDefault;
  if (settings) StyleFromString(playerDefault, settings->SPDefaultStyle);
  // As the subtitles are given it: none stored places it as its kind asks.
  if (!settings || settings->SPDefaultStyle.IsEmpty()) playerDefault.relativeTo = 2;
  bool defaultChanged = false, othersChanged = false;
  {
    CAutoLock guard(lock);
    for (size_t i = 0; i < names.size(); ++i) {
      STSStyle* style = nullptr;
      if (!text->styles.Lookup(names[i], style) || !style) continue;
      const STSStyle& edited = pages[i].second;
      if (names[i] == L"Default") {
        // A default unlike the player's is the subtitle's own from now on:
        // the player's default style no longer replaces it.
        *style = edited;
        if (edited != playerDefault) {
          text->defaultStyleGenerated = false;
          text->SetDefaultStyle(edited);
          defaultChanged = true;
        }
      } else if (*style != edited) {
        *style = edited;
        othersChanged = true;
      }
    }
    if (!defaultChanged && othersChanged && text->libass.active) text->libass.ApplyStyleOverrides();
    if (defaultChanged || othersChanged) text->ResetRenderState();
  }
  if (!defaultChanged && !othersChanged) return true;
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) presenter->Invalidate(-1);
  if (GetLoadState() != MediaLoadState::Loading && GetMediaState() != State_Running) RepaintVideo();
  if (CPlayerSubresyncBar* bar = GetSubresyncBar(); bar && bar->GetSafeHwnd()) bar->ReloadSubtitle();
  return true;
}
