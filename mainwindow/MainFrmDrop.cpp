// Files, subtitles and web addresses dropped on the main window: subtitles
// go onto the film that plays, everything else replaces the playlist (or,
// with Ctrl held, is added to it) and opens; a web page plays the streams
// the extractor finds on it.
#include <list>
#include <memory>
#include <optional>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/BdmvClipInfo.h"
#include "common/PathUtils.h"
#include "mainwindow/DropHandling.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/StreamExtraction.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/fs/fileapi.h"
#include "platform/user/winuser.h"
#include "playback/FolderNavigation.h"
#include "playback/FramePlaylist.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/subpic/SubtitleFilterControl.h"

namespace {

// The point arrives in the frame's client coordinates while GetWindowRect answers in screen
// coordinates, so a copy of the point is converted first. A missing or hidden window never counts
// as hit.
bool DropPointOverWindow(CWnd* window, CWnd* frame, CPoint client) {
  if (!window || !window->GetSafeHwnd() || !window->IsWindowVisible()) return false;
  CRect rect;
  window->GetWindowRect(&rect);
  CPoint screen = client;
  frame->ClientToScreen(&screen);
  return rect.PtInRect(screen) != FALSE;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // The failure value has all its bits set, the directory bit included. Without the first test a
  // path that does not exist would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A filter's place in the key table is also its index in SrcFilters, so the two must keep the same
// order. An unknown key counts as off.
bool InternalSourceOn(const CAppSettings& settings, LPCWSTR key) {
  for (size_t i = 0; i < kSourceFilterCount; ++i)
    if (CStringW(kSourceFilterKeys[i].name) == key) return settings.SrcFilters[i];
  return false;
}

// Shortcuts become their targets and folders the media files below them
// (in the shell's order, sub-folders included); anything else stays.
std::vector<CString> ExpandShortcutsAndFolders(const std::vector<CString>& names) {
  std::vector<CString> out;
  for (const CString& name : names) {
    CString target = name;
    if (IsShortcutFile(name)) {
      const CString resolved = ResolveShortcut(name);
      // A shortcut that cannot be resolved stays in the list as itself.
      if (!resolved.IsEmpty()) target = resolved;
    }
    if (!IsFolder(std::wstring(target.GetString()))) {
      out.push_back(target);
      continue;
    }
    // The folder keeps the separator it was given.
    CStringW pattern = target;
    // "D:/films" gets "/" and "D:\films" gets "\"; a name that already ends in either gets
    // nothing.
    if (pattern.Right(1) != L"\\" && pattern.Right(1) != L"/") pattern += pattern.Find(L'/') >= 0 ? L"/" : L"\\";
    playback::FolderFileSet files;
    playback::CollectFolderMediaFiles(pattern + L"*.*", files, true, nullptr, CStringW());
    // A folder without media files adds nothing, so the whole result can be empty even when
    // something was dropped.
    out.insert(out.end(), files.begin(), files.end());
  }
  return out;
}

}  // namespace

// True means the playlist now holds the disc's entry and its open is posted. False tells the
// caller to treat the path as an ordinary drop, which can happen even after a disc was recognised
// and its playlists and titles were stored.
bool CMainFrame::OpenBlurayFolder(const CStringW& path) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return false;
  const bool mpegSplitter = InternalSourceOn(*settings, L"SRC_MPEG") || InternalSourceOn(*settings, L"SRC_MPEGTS");
  m_lastBlurayPath = path;
  const std::optional<mainwindow::BlurayCandidate> disc =
      mainwindow::FindBlurayCandidate(std::wstring(path.GetString()), IsFolder);
  CString mainPlaylist;
  BdmvPlaylist items;
  std::list<BdmvPlaylistItem> playlists;
  CBdmvClipInfo reader;
  // The order of the tests matters: disc is read only once it is known to hold a value. On failure
  // the path remembered above is forgotten again.
  if (!disc || FAILED(reader.FindMainPlaylist(CString(disc->discFolder.c_str()), mainPlaylist, items, playlists))) {
    m_lastBlurayPath.Empty();
    return false;
  }
  m_blurayPlaylists.clear();
  for (const BdmvPlaylistItem& playlist : playlists) m_blurayPlaylists.push_back(playlist.file);
  m_blurayPlayback = true;
  std::list<std::pair<CString, CString>> titles;
  m_hasBlurayMetadata = ReadBlurayDiscTitle(CString(disc->discFolder.c_str()), titles);
  m_blurayTitles.assign(titles.begin(), titles.end());
  const std::optional<std::wstring> entryFile =
      mainwindow::BlurayEntry(*disc, mpegSplitter, std::wstring(mainPlaylist.GetString()));
  // Without a splitter for the disc's streams a dropped index is the
  // caller's to open.
  if (!entryFile) return false;
  // The old playlist is cleared only here, once there is an entry to put in its place.
  Playlist().Clear();
  FramePlaylistEntry entry;
  entry.fileNames.emplace_back(entryFile->c_str());
  entry.asNamed = true;
  Playlist().Append(entry);
  Playlist().SelectFirst();
  // Posted and not called, so the open starts from the message loop after the drop has been
  // handled.
  PostMessage(WM_REOPEN);
  return true;
}

DROPEFFECT CMainFrame::OnDragOverEffect(COleDataObject*, DWORD dwKeyState, CPoint point) {
  // Kept in client coordinates for OnDropAccepted, which gets no point of its own and uses this
  // one to find the playlist panel.
  m_lastDragPoint = point;
  const bool overPanel = DropPointOverWindow(GetPlaylistBar(), this, point);
  CPoint screen = point;
  ClientToScreen(&screen);
  HWND under = ::WindowFromPoint(screen);
  // Comparing the topmost ancestor accepts the frame's child windows too, and rejects another
  // window that lies over the frame.
  const bool overFrame = under && ::GetAncestor(under, GA_ROOT) == GetSafeHwnd();
  m_lastDragEffect = static_cast<DROPEFFECT>(mainwindow::DragOverEffect(overPanel, overFrame, dwKeyState));
  return m_lastDragEffect;
}

void CMainFrame::OnDropAccepted(const std::vector<CString>& items, DROPEFFECT dropEffect) {
  // The system hands the drop the effect it chose; whether Ctrl asked to
  // append is in the frame's last drag-over answer.
  dropEffect |= m_lastDragEffect & mainwindow::kDropAppend;
  // Cleared so that Ctrl held in this drag does not carry over to the next drop. The append bit is
  // already in dropEffect, which is how a deferred drop still knows of it.
  m_lastDragEffect = DROPEFFECT_NONE;
  if (NestingDepth() > 0) {
    // Inside a menu or a dialog: the drop waits with its own copy of the names.
    auto names = std::make_shared<std::vector<CString>>(items);
    DeferAction((dropEffect & mainwindow::kDropAppend) ? DeferredKind::Other : DeferredKind::Open,
                [this, names, dropEffect] { OnDropAccepted(*names, dropEffect); });
    return;
  }
  // A drop on the visible panel is the panel's business: it gets the names as dropped, with no
  // shortcut, folder or disc handling here.
  if (CPlayerPlaylistBar* panel = GetPlaylistBar(); DropPointOverWindow(panel, this, m_lastDragPoint)) {
    panel->OnDropAccepted(items);
    return;
  }
  BringToFront();
  if (items.empty()) return;
  // Only a single item is tried as a disc, and before expansion, which would turn its folder into
  // a list of separate files.
  if (items.size() == 1 && OpenBlurayFolder(items.front())) return;
  const std::vector<CString> expanded = ExpandShortcutsAndFolders(items);
  if (expanded.empty()) return;
  const bool append = (dropEffect & mainwindow::kDropAppend) != 0;
  // Subtitles need a loaded file or DVD with a picture to go onto. With append asked for, the drop
  // is meant for the playlist, so none are loaded.
  const bool canLoadSubtitles = !append && !m_fAudioOnly && GetLoadState() == MediaLoadState::Loaded &&
                                (m_playbackMode == PlaybackMode::File || m_playbackMode == PlaybackMode::Dvd);
  // The player's renderer takes dropped subtitles unless an outside filter
  // draws them.
  const ATL::CComPtr<ISubtitleFilterControl> outside = canLoadSubtitles ? OutsideSubtitleFilter() : nullptr;
  // An outside filter wins over the player's own renderer, and with neither present there is no
  // subtitle target.
  const mainwindow::SubtitleTarget target = !canLoadSubtitles        ? mainwindow::SubtitleTarget::kNone
                                            : outside                ? mainwindow::SubtitleTarget::kOutsideFilter
                                            : HasSubtitlePresenter() ? mainwindow::SubtitleTarget::kInternal
                                                                     : mainwindow::SubtitleTarget::kNone;
  std::vector<std::wstring> names(expanded.begin(), expanded.end());
  const mainwindow::DropPlan plan = mainwindow::PlanDrop(names, target);

  SubtitleInput first;
  bool loaded = false, selectFirst = false;
  for (const std::wstring& subtitle : plan.subtitlesToLoad) {
    if (target == mainwindow::SubtitleTarget::kOutsideFilter) {
      // The compound assignment makes the call for each subtitle, even after one has succeeded, so
      // all of them reach the filter.
      loaded |= GiveSubtitleToOutsideFilter(outside, CStringW(subtitle.c_str()));
      continue;
    }
    SubtitleInput input;
    if (!LoadSubtitleFile(CStringW(subtitle.c_str()), &input)) continue;
    // Keeps the first subtitle that loaded, not the first dropped: if a.srt fails and b.srt and
    // c.srt load, b.srt is the one held for selection.
    if (!selectFirst) first = input;
    loaded = selectFirst = true;
  }
  if (plan.subtitlesOnly) {
    // The switch to the new subtitle happens only when nothing but subtitles was dropped.
    // Subtitles are turned on first, since the user plainly wants to see them.
    if (selectFirst) {
      if (CAppSettings* s = AfxGetAppSettings()) s->EnableSubtitles = true;
      SelectSubtitle(first);
    }
    const std::wstring last = names.empty() ? std::wstring() : names.back();
    ShowStatusMessage(CStringW(mainwindow::SubtitleDropStatus(last, loaded).c_str()), 3000);
    return;
  }

  if (GetLoadState() == MediaLoadState::Loaded && GetMediaState() == State_Running) Pause();
  std::vector<CStringW> media(plan.media.begin(), plan.media.end());
  // Relies on the plan holding at least one medium whenever it is not subtitles only. Just the
  // first one decides whether the extractor is tried.
  if (IsStreamExtractionUrl(media.front())) {
    // For a replacing drop the current film is closed before the extractor runs; if closing fails,
    // the playlist stays as it was.
    if (!append && !CloseMediaBeforeOpen()) return;
    if (OpenExtractedStreams(media.front(), append)) return;
    // When extraction fails on a known streaming site the drop ends with a message. Any other
    // address goes on below and is opened directly.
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
  // The replacement may leave the list empty, and then there is no entry to select or open.
  if (Playlist().GetCount() == 0) return;
  Playlist().SelectFirst();
  OpenCurrentEntry();
}
