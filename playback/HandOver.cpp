// Command lines applied to the running main window: the program's own at
// start-up and those a second start hands over. Each is queued on arrival
// and applied in arrival order, one at a time.
#include <algorithm>
#include <list>
#include <stdexcept>
#include <utility>

#include "app/AppSettings.h"
#include "app/SingleInstance.h"
#include "app/VendrakeApp.h"
#include "common/DiscDetection.h"
#include "common/PathTextHelpers.h"
#include "common/PathUtils.h"
#include "graph/FakeFilterMapper.h"
#include "mainwindow/DropHandling.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/resource_menus.h"
#include "platform/fs/fileapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/user/winuser.h"
#include "playback/DvdFolder.h"
#include "playback/FramePlaylist.h"

BOOL CMainFrame::OnCopyData(CWnd* sender, COPYDATASTRUCT* cds) {
  if (m_bFrameClosing || m_bExitPending || !cds) return FALSE;
  if (cds->dwData != kHandOverTag || cds->cbData < 4) {
    // The remote-control client's commands; nobody else's.
    if (!GetApiClient()) return FALSE;
    ProcessAPICommand(sender ? sender->GetSafeHwnd() : nullptr, cds);
    return TRUE;
  }
  std::vector<CString> args;
  // A payload is read within its own size and taken whole or not at all.
  if (!DecodeHandOver(cds->lpData, cds->cbData, &args)) return FALSE;
  // Only the program's own start-up command line reaches this window from
  // its own thread; anything sent from another thread or process is a
  // hand-over from outside.
  QueueCommandLine(args, !::InSendMessage());
  return TRUE;
}

void CMainFrame::QueueCommandLine(const std::vector<CString>& args, bool ownStartUp) {
  m_handOvers.push_back({args, ::GetTickCount64(), ownStartUp});
  PostMessage(WM_APPLYCOMMANDLINES);
}

LRESULT CMainFrame::OnApplyQueuedCommandLines(WPARAM, LPARAM) {
  // A nested message loop inside an application leaves new records to the
  // drain that runs.
  if (m_bDrainingHandOvers) return 0;
  m_bDrainingHandOvers = true;
  while (!m_handOvers.empty()) {
    HandOver record = std::move(m_handOvers.front());
    m_handOvers.pop_front();
    ApplyCommandLine(record);
  }
  m_bDrainingHandOvers = false;
  return 0;
}

void CMainFrame::ApplyCommandLine(const HandOver& record) {
  if (m_bFrameClosing || m_bExitPending) return;
  if (m_nestingDepth > 0) {
    auto copy = std::make_shared<HandOver>(record);
    DeferAction(DeferredKind::Other, [this, copy] { ApplyCommandLine(*copy); });
    return;
  }
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  const HWND slaveBefore = settings->commandLineSlaveWindow;
  settings->ParseCommandLine(record.args);
  if (!record.ownStartUp) {
    // Libraries to register and a remote-control client are taken only from
    // the player's own start-up: another process must not choose code that
    // runs here, nor make itself the client that drives the player.
    settings->commandLineFilters.clear();
    settings->commandLineFlags &= ~static_cast<ULONGLONG>(CLF_SLAVE);
    settings->commandLineSlaveWindow = slaveBefore;
  }
  if (settings->commandLineFlags & CLF_SLAVE) {
    settings->commandLineFlags &= ~static_cast<ULONGLONG>(CLF_SLAVE);
    ConnectApiClient();
  }
  RegisterCommandLineFilters();

  // What the command line opens; the window comes to the front for a DVD,
  // a CD or files that replace the playlist, not for what is only added.
  ULONGLONG& flags = settings->commandLineFlags;
  bool focus = false;
  if ((flags & CLF_DVD) && !settings->commandLineFiles.empty()) {
    if (!CloseMediaBeforeOpen()) return;
    focus = ApplyCommandLineFiles(record.arrival);
  } else if (flags & CLF_CD) {
    ApplyCdCommandLine();
    focus = true;
  } else if (ApplyDeviceCommandLine(record.ownStartUp)) {
    // The device opens by its own command; the window stays where it is.
  } else if (!settings->commandLineFiles.empty()) {
    focus = ApplyCommandLineFiles(record.arrival);
  } else if ((flags & CLF_PLAY) && Playlist().GetCount() > 0) {
    ApplyStartPosition();
    PostMessage(WM_REOPEN);
  } else if (flags & CLF_RANDOMIZE) {
    Playlist().Randomize();
    flags &= ~static_cast<ULONGLONG>(CLF_RANDOMIZE);
  }

  // The first view preset named, sent as its own command.
  constexpr std::pair<ULONGLONG, UINT> kPresets[] = {{CLF_VIEWPRESET_MINIMAL, ID_VIEW_PRESETS_MINIMAL},
                                                     {CLF_VIEWPRESET_COMPACT, ID_VIEW_PRESETS_COMPACT},
                                                     {CLF_VIEWPRESET_NORMAL, ID_VIEW_PRESETS_NORMAL},
                                                     {CLF_VIEWPRESET_CUSTOM, ID_VIEW_PRESETS_CUSTOM}};
  for (const auto& [flag, command] : kPresets) {
    if (!(flags & flag)) continue;
    flags &= ~flag;
    SendMessage(WM_COMMAND, command);
    break;
  }
  // A volume given plays unmuted at that volume; /mute leaves a muted player as it is.
  if (flags & CLF_VOLUME) {
    flags &= ~static_cast<ULONGLONG>(CLF_VOLUME);
    ApiSetMute(false);
    ApiSetVolume(std::clamp(settings->commandLineVolume, 0, 100));
  }
  if (flags & CLF_MUTE) {
    flags &= ~static_cast<ULONGLONG>(CLF_MUTE);
    ApiSetMute(true);
  }
  if (focus && !(flags & CLF_NOFOCUS)) ::SetForegroundWindow(GetSafeHwnd());
}

void CMainFrame::ApplyCdCommandLine() {
  CAppSettings* settings = AfxGetAppSettings();
  ULONGLONG& flags = settings->commandLineFlags;
  flags &= ~static_cast<ULONGLONG>(CLF_CD);
  if (GetLoadState() == MediaLoadState::Loaded && GetMediaState() == State_Running) Pause();
  // The drive of the first name, else the current folder's, else the first
  // drive from A to Z that holds audio tracks.
  std::list<CString> tracks;
  const auto tracksOf = [&tracks](wchar_t letter) {
    return DetectDiscType(letter, tracks) == DiscAudioCd && !tracks.empty();
  };
  bool found = false;
  if (!settings->commandLineFiles.empty()) {
    const CString& first = settings->commandLineFiles.front();
    found = !first.IsEmpty() && tracksOf(first[0]);
  } else {
    wchar_t current[2048] = {};
    if (::GetCurrentDirectoryW(2048, current) > 1 && current[1] == L':') found = tracksOf(current[0]);
    for (wchar_t letter = L'A'; !found && letter <= L'Z'; ++letter) found = tracksOf(letter);
  }
  if (!found) tracks.clear();
  Playlist().Clear();
  for (const CString& track : tracks) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(CStringW(track));
    entry.asNamed = true;
    Playlist().Append(entry);
  }
  if (flags & CLF_RANDOMIZE) {
    Playlist().Randomize();
    flags &= ~static_cast<ULONGLONG>(CLF_RANDOMIZE);
  }
  Playlist().SelectFirst();
  PostMessage(WM_REOPEN);
}

void CMainFrame::RegisterCommandLineFilters() {
  CAppSettings* settings = AfxGetAppSettings();
  std::vector<std::unique_ptr<FilterOverride>>& filters = settings->m_filters;
  for (const CString& pattern : settings->commandLineFilters) {
    const CString resolved = ResolveProgramRelativePath(pattern);
    const int slash = resolved.ReverseFind(L'\\');
    const CString folder = slash >= 0 ? resolved.Left(slash + 1) : CString();
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(resolved, &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const CString path = folder + found.cFileName;
      std::list<std::unique_ptr<FilterOverride>> captured;
      try {
        CFilterMapper2 mapper;
        mapper.RegisterFilterModule(path);
        captured.swap(mapper.m_filters);
      } catch (const std::invalid_argument&) {
        break;  // start-up did not prepare the capture: nothing can be learnt
      }
      // A library the list holds already keeps its records as they are.
      const bool known = std::any_of(filters.begin(), filters.end(), [&](const auto& f) {
        return f->type == FilterOverride::EXTERNAL && f->path.CompareNoCase(path) == 0;
      });
      if (known) continue;
      // From the last to the first, each in front: the library's own order
      // heads the list. They are this run's only.
      for (auto it = captured.rbegin(); it != captured.rend(); ++it) {
        (*it)->fTemporary = true;
        filters.insert(filters.begin(), std::move(*it));
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  settings->commandLineFilters.clear();
}

bool CMainFrame::ApplyCommandLineFiles(ULONGLONG arrival) {
  CAppSettings* settings = AfxGetAppSettings();
  ULONGLONG& flags = settings->commandLineFlags;
  const std::vector<CString>& given = settings->commandLineFiles;
  const bool single = given.size() == 1;

  // /dvd: the first name is the disc's folder, whatever it holds; a folder
  // that is no disc fails the open with the DVD's own message.
  if (flags & CLF_DVD) {
    flags &= ~static_cast<ULONGLONG>(CLF_DVD);
    auto request = std::make_unique<OpenDVDData>();
    request->path = CStringW(given.front());
    const CStringW ifo = playback::DvdVideoTsIfo(request->path);
    FramePlaylistEntry entry;
    entry.fileNames.push_back(ifo.IsEmpty() ? request->path : ifo);
    entry.asNamed = true;
    Playlist().Clear();
    Playlist().Append(entry);
    Playlist().SelectFirst();
    m_lastHandOverArrival = arrival;
    OpenMediaOrPostpone(std::move(request));
    return true;
  }
  // One folder that is a disc (its root or its VIDEO_TS folder) plays as a
  // DVD, the disc's menus first; the playlist holds the disc alone.
  if (single) {
    if (const CStringW ifo = playback::DvdVideoTsIfo(CStringW(given.front())); !ifo.IsEmpty()) {
      if (GetLoadState() == MediaLoadState::Loaded && GetMediaState() == State_Running) Pause();
      FramePlaylistEntry entry;
      entry.fileNames.push_back(ifo);
      entry.asNamed = true;
      for (const CString& sub : settings->commandLineSubtitles) entry.subtitleFileNames.push_back(CStringW(sub));
      Playlist().Clear();
      Playlist().Append(entry);
      Playlist().SelectFirst();
      m_lastHandOverArrival = arrival;
      flags &= ~static_cast<ULONGLONG>(CLF_ADD | CLF_STARTVALID);
      settings->commandLineStart = 0;
      PostMessage(WM_REOPEN);
      return true;
    }
  }

  // A web page: the extractor finds its streams and they play (or are added).
  if (single && settings->commandLineDubs.empty() && IsStreamExtractionUrl(CStringW(given.front()))) {
    const bool append = (flags & CLF_ADD) && Playlist().GetCount() > 0;
    if (!append && GetLoadState() == MediaLoadState::Loaded && GetMediaState() == State_Running) Pause();
    m_lastHandOverArrival = arrival;
    flags &= ~static_cast<ULONGLONG>(CLF_ADD | CLF_STARTVALID);
    settings->commandLineStart = 0;
    OpenExtractedStreams(CStringW(given.front()), append);
    return !append;
  }

  // A folder brings its sub-folders along, each read into its files in
  // turn; a shortcut stands for its target.
  std::list<CString> expanded;
  for (CString name : settings->commandLineFiles) {
    if (IsShortcutFile(name))
      if (const CString target = ResolveShortcut(name); !target.IsEmpty()) name = target;
    expanded.push_back(name);
  }
  ExpandFolderList(expanded);
  const std::vector<CString> names(expanded.begin(), expanded.end());
  const bool multiple = names.size() > 1;
  const bool withDubs = !multiple && !settings->commandLineDubs.empty();

  // Starts in quick succession (one process per selected file) become one
  // add of several files.
  bool autoAdded = false;
  if (m_lastHandOverArrival != 0 &&
      arrival - m_lastHandOverArrival < static_cast<ULONGLONG>(std::max(0, settings->RedirectOpenToAppendThreshold))) {
    flags |= CLF_ADD;
    autoAdded = true;
  }
  m_lastHandOverArrival = arrival;

  auto entryOf = [&](const CString& name) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(CStringW(name));
    for (const CString& sub : settings->commandLineSubtitles) entry.subtitleFileNames.push_back(CStringW(sub));
    return entry;
  };
  const auto randomizeOnce = [&] {
    if (!(flags & CLF_RANDOMIZE)) return;
    Playlist().Randomize();
    flags &= ~static_cast<ULONGLONG>(CLF_RANDOMIZE);
  };
  auto appendAll = [&] {
    if (withDubs) {
      FramePlaylistEntry entry = entryOf(names.front());
      for (const CString& dub : settings->commandLineDubs) entry.fileNames.push_back(CStringW(dub));
      Playlist().Append(entry);
      return;
    }
    for (const CString& name : names) Playlist().Append(entryOf(name));
  };

  if ((flags & CLF_ADD) && Playlist().GetCount() > 0) {
    const bool randomized = (flags & CLF_RANDOMIZE) != 0;
    if (!autoAdded) m_firstNewEntry = static_cast<int>(Playlist().GetCount());
    appendAll();
    randomizeOnce();
    if (flags & (CLF_OPEN | CLF_PLAY)) {
      Playlist().SelectLast();
      ApplyStartPosition();
      PostMessage(WM_REOPEN);
    }
    if (autoAdded && !randomized && m_firstNewEntry >= 0 &&
        Playlist().GetCount() >= static_cast<size_t>(m_firstNewEntry) + 2)
      Playlist().SortByPathFrom(static_cast<size_t>(m_firstNewEntry));
    flags &= ~static_cast<ULONGLONG>(CLF_ADD);
    return false;
  }

  // The files replace the playlist and the first of them plays.
  m_firstNewEntry = 1;
  if (GetLoadState() == MediaLoadState::Loaded && GetMediaState() == State_Running) Pause();
  Playlist().Clear();
  appendAll();
  randomizeOnce();
  // A playlist file named alone plays from the entry it marks as current.
  if (!(single && !withDubs && mainwindow::IsPlaylistFile(std::wstring(given.front().GetString())) && Playlist().EnsureCurrent()))
    Playlist().SelectFirst();
  ApplyStartPosition();
  PostMessage(WM_REOPEN);
  flags &= ~static_cast<ULONGLONG>(CLF_ADD | CLF_STARTVALID);
  settings->commandLineStart = 0;
  return true;
}

void CMainFrame::ApplyStartPosition() {
  const CAppSettings* settings = AfxGetAppSettings();
  m_reopenStart = 0;
  m_reopenAB = ABRepeat{};
  if (!settings) return;
  if (((settings->commandLineFlags & CLF_STARTVALID) && settings->commandLineStart > 0) ||
      settings->commandLineABStart > 0 || settings->commandLineABEnd > 0) {
    m_reopenStart = settings->commandLineStart;
    m_reopenAB.positionA = settings->commandLineABStart;
    m_reopenAB.positionB = settings->commandLineABEnd;
  }
}
