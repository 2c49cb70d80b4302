// Files, subtitles and web addresses dropped on the main window: subtitles
// go onto the film that plays, everything else replaces the playlist (or,
// with Ctrl held, is added to it) and opens; a web page plays the streams
// the extractor finds on it.
#include <memory>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/DropHandling.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/StreamExtraction.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "subtitles/bitmap/TextPassThruFilter.h"

namespace {

bool DropPointOverWindow(CWnd* window, CWnd* frame, CPoint client) {
  if (!window || !window->GetSafeHwnd() || !window->IsWindowVisible()) return false;
  CRect rect;
  window->GetWindowRect(&rect);
  CPoint screen = client;
  frame->ClientToScreen(&screen);
  return rect.PtInRect(screen) != FALSE;
}

}  // namespace

DROPEFFECT CMainFrame::OnDragOverEffect(COleDataObject*, DWORD dwKeyState, CPoint point) {
  m_lastDragPoint = point;
  const bool overPanel = DropPointOverWindow(GetPlaylistBar(), this, point);
  CPoint screen = point;
  ClientToScreen(&screen);
  HWND under = ::WindowFromPoint(screen);
  const bool overFrame = under && ::GetAncestor(under, GA_ROOT) == GetSafeHwnd();
  m_lastDragEffect = static_cast<DROPEFFECT>(mainwindow::DragOverEffect(overPanel, overFrame, dwKeyState));
  return m_lastDragEffect;
}

void CMainFrame::OnDropAccepted(const std::vector<CString>& items, DROPEFFECT dropEffect) {
  // The system hands the drop the effect it chose; whether Ctrl asked to
  // append is in the frame's last drag-over answer.
  dropEffect |= m_lastDragEffect & mainwindow::kDropAppend;
  m_lastDragEffect = DROPEFFECT_NONE;
  if (NestingDepth() > 0) {
    // Inside a menu or a dialog: the drop waits with its own copy of the names.
    auto names = std::make_shared<std::vector<CString>>(items);
    DeferAction((dropEffect & mainwindow::kDropAppend) ? DeferredKind::Other : DeferredKind::Open,
                [this, names, dropEffect] { OnDropAccepted(*names, dropEffect); });
    return;
  }
  if (CPlayerPlaylistBar* panel = GetPlaylistBar(); DropPointOverWindow(panel, this, m_lastDragPoint)) {
    panel->OnDropAccepted(items);
    return;
  }
  BringToFront();
  if (items.empty()) return;
  const bool append = (dropEffect & mainwindow::kDropAppend) != 0;
  const bool canLoadSubtitles = !append && !m_fAudioOnly && GetLoadState() == MediaLoadState::Loaded &&
                                (m_playbackMode == PlaybackMode::File || m_playbackMode == PlaybackMode::Dvd) &&
                                HasSubtitlePresenter();
  std::vector<std::wstring> names(items.begin(), items.end());
  const mainwindow::DropPlan plan = mainwindow::PlanDrop(
      names, canLoadSubtitles ? mainwindow::SubtitleTarget::kInternal : mainwindow::SubtitleTarget::kNone);

  SubtitleInput first;
  bool loaded = false;
  for (const std::wstring& subtitle : plan.subtitlesToLoad) {
    SubtitleInput input;
    if (!LoadSubtitleFile(CStringW(subtitle.c_str()), &input)) continue;
    if (!loaded) first = input;
    loaded = true;
  }
  if (plan.subtitlesOnly) {
    if (loaded) {
      if (CAppSettings* s = AfxGetAppSettings()) s->EnableSubtitles = true;
      SelectSubtitle(first);
    }
    const std::wstring last = names.empty() ? std::wstring() : names.back();
    ShowStatusMessage(CStringW(mainwindow::SubtitleDropStatus(last, loaded).c_str()), 3000);
    return;
  }

  if (GetLoadState() == MediaLoadState::Loaded && GetMediaState() == State_Running) Pause();
  std::vector<CStringW> media(plan.media.begin(), plan.media.end());
  if (IsStreamExtractionUrl(media.front())) {
    if (!append && !CloseMediaBeforeOpen()) return;
    if (OpenExtractedStreams(media.front(), append)) return;
    if (mainwindow::IsStreamingSiteUrl(media.front().GetString())) {
      SetLastErrorText(L"Failed to extract stream URL with yt-dlp/youtube-dl");
      ShowStatusMessage(L"Failed to extract stream URL with yt-dlp/youtube-dl", 3000);
      return;
    }
  }
  if (append) {
    AppendToPlaylist(media, true);
    return;
  }
  if (!CloseMediaBeforeOpen()) return;
  ReplacePlaylist(media, true);
  if (Playlist().GetCount() == 0) return;
  Playlist().SelectFirst();
  OpenCurrentEntry();
}
