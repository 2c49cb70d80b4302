// The main window's playlist panel: made with the window, docked at the right
// and hidden until the Playlist command shows it. The frame opens from the
// panel's playlist through the IFramePlaylist view below, so that what the
// user sees in the list is what plays.
#include <algorithm>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/PlaylistContent.h"
#include "app/PlaylistRestore.h"
#include "app/VendrakeApp.h"
#include "common/DsmBags.h"
#include "common/PathUtils.h"
#include "common/WindowHelpers.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/StreamExtraction.h"
#include "panels/ControlsLayout.h"
#include "panels/playlist/MediaInfoDuration.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "playback/FolderNavigation.h"
#include "playback/FramePlaylist.h"
#include "routing/MatrixCompanionIni.h"
#include "routing/MatrixRoute.h"
#include "theme/ThemeDialogs.h"

namespace {

// Answers the panel's questions and requests by passing them to the frame or to the application
// settings. The settings are fetched again on each call and may be null; a getter then gives a
// fixed fallback and a setter does nothing. The frame pointer is borrowed, so the frame has to
// outlive this object.
class CFramePlaylistOwner : public IPlaylistBarOwner {
 public:
  explicit CFramePlaylistOwner(CMainFrame* frame) : m_frame(frame) {}

  CWnd* PlaylistMainWindow() override { return m_frame; }
  bool IsMediaLoadingOrLoaded() override {
    const MediaLoadState state = m_frame->GetLoadState();
    return state == MediaLoadState::Loading || state == MediaLoadState::Loaded;
  }
  // Posted rather than sent, so the close runs from the message loop after the panel's own call
  // has returned.
  void PostCloseMedia() override { m_frame->PostMessage(WM_COMMAND, ID_FILE_CLOSEMEDIA); }
  int MediaLoadStateNow() override { return static_cast<int>(m_frame->GetLoadState()); }
  void OpenCurrentEntryAt(int64_t start) override { m_frame->OpenCurrentEntry(start); }
  void SeekAlbumTrack(int64_t start) override { m_frame->SeekToPositionThrottled(start, true); }
  // Tells whether moving from one track of a cue sheet to another changes the routing set in the
  // sheet's companion file, "album.cue.ini" for "album.cue". It is more than a query, because it
  // also drops a tool bar choice made for the track being left, and dropping one gives true by
  // itself.
  bool AlbumTrackNeedsNewRoute(const CString& sheet, const CString& media, int from, int to) override {
    const CStringW ini = CStringW(sheet) + L".ini";
    const MatrixCompanionSettings before = ParseMatrixCompanionIni(ini, from), after = ParseMatrixCompanionIni(ini, to);
    bool overridden = false;
    {
      // The tool bar's choice held for the track that ends, not the next.
      std::lock_guard lock(TrackMatrixOverride::Mutex());
      // A reference to the shared choice, so the assignment below resets it in place; the lock has
      // to cover both the match and the reset.
      TrackMatrixOverride& choice = TrackMatrixOverride::Instance();
      if (choice.Matches(CStringW(sheet), CStringW(media), from)) {
        choice = TrackMatrixOverride{};
        overridden = true;
      }
    }
    // A track without an explicit setting counts as off, and as mode 0.
    const bool beforeOn = before.enabledSet && before.enabled, afterOn = after.enabledSet && after.enabled;
    const int beforeMode = before.modeSet ? before.mode : 0, afterMode = after.modeSet ? after.mode : 0;
    // Modes are compared when both tracks are on. On with mode 1 to on with mode 2 gives true; off
    // with mode 1 to off with mode 2 gives false, since neither mode is in use.
    return overridden || beforeOn != afterOn || (beforeOn && afterOn && beforeMode != afterMode);
  }
  bool IsPlayingFiles() override { return m_frame->m_playbackMode == PlaybackMode::File; }
  void ResetCurrentFilePosition() override {
    CAppSettings* settings = AfxGetAppSettings();
    if (!settings) return;
    CMediaHistoryList& history = settings->m_mediaHistory;
    // Held to the end of the method, so that the index still names the same entry when the entry
    // is changed and written out.
    std::lock_guard guard(history.Lock());
    size_t index = 0;
    if (!history.GetCurrentIndex(index) || index >= history.entries.size()) return;
    history.entries[index].filePosition = 0;
    history.WriteEntry(history.entries[index], false);
  }
  bool ShuffleSetting() const override {
    const CAppSettings* settings = AfxGetAppSettings();
    return settings && settings->ShufflePlaylistItems;
  }
  void SetShuffleSetting(bool on) override {
    if (CAppSettings* settings = AfxGetAppSettings()) settings->ShufflePlaylistItems = on;
  }
  bool HideInFullScreenSetting() const override {
    const CAppSettings* settings = AfxGetAppSettings();
    return settings && settings->HidePlaylistFullScreen;
  }
  void SetHideInFullScreenSetting(bool on) override {
    if (CAppSettings* settings = AfxGetAppSettings()) settings->HidePlaylistFullScreen = on;
  }
  void ShowFileInExplorer(const CString& path) override { ::ShowFileInExplorer(path); }
  // Gives 0 when the setting is off, the settings are missing or the item has no file; otherwise
  // the first file name alone is measured.
  int64_t ReadMediaDuration(const CPlaylistItem& item) override {
    const CAppSettings* settings = AfxGetAppSettings();
    if (!settings || !settings->UseMediainfoLoadFileDuration || item.fileNames.empty()) return 0;
    return ReadMediaInfoDuration(item.fileNames.front());
  }
  void FindCompanionFiles(CPlaylistItem& item) override {
    if (item.fileNames.empty()) return;
    // The known names are searched again for each file found, including those just added, so a
    // name that differs only in case is not listed twice.
    for (const CStringW& file : CMainFrame::FindCompanionSubtitles(item.fileNames.front()))
      if (std::none_of(item.subtitleFiles.begin(), item.subtitleFiles.end(),
                       [&](const CString& known) { return known.CompareNoCase(file) == 0; }))
        item.subtitleFiles.push_back(file);
  }
  bool RememberPlaylistItemsSetting() const override {
    const CAppSettings* settings = AfxGetAppSettings();
    // Missing settings count as yes here, unlike in the other yes-or-no getters of this class.
    return !settings || settings->RememberPlaylistItems;
  }
  bool RemembersPlaylistPositions() const override {
    const CAppSettings* settings = AfxGetAppSettings();
    return settings && settings->KeepHistory && settings->RememberExternalPlaylistPos;
  }
  int ReadPlaylistPosition(const CString& path) override {
    CAppSettings* settings = AfxGetAppSettings();
    // Without settings the answer is -1, which cannot be taken for a row, as rows start at 0.
    return settings ? settings->ReadPlaylistPosition(path) : -1;
  }
  void WritePlaylistPosition(const CString& path, int row) override {
    if (CAppSettings* settings = AfxGetAppSettings()) settings->WritePlaylistPosition(path, row);
  }
  CString ExternalPlaylistPathSetting() const override {
    const CAppSettings* settings = AfxGetAppSettings();
    return settings ? settings->ExternalPlayListPath : CString();
  }
  CString DetectPlaylistContent(const CString& name, std::vector<CString>& redirects) override {
    return ::DetectPlaylistContent(name, &redirects);
  }
  std::vector<CString> CollectMediaFiles(const CString& pattern, bool recursive) override {
    playback::FolderFileSet files;
    playback::CollectFolderMediaFiles(pattern, files, recursive, nullptr, CStringW());
    return std::vector<CString>(files.begin(), files.end());
  }
  bool IsStreamingSiteUrl(const CString& url) override { return mainwindow::IsStreamingSiteUrl(url.GetString()); }
  bool AskPlaylistSavePath(CString& path, int& filter, int& encoding) override {
    return m_frame->AskPlaylistSavePath(path, filter, encoding);
  }

 private:
  CMainFrame* m_frame;
};

// The frame's view of the panel's playlist.
class CPanelFramePlaylist : public IFramePlaylist {
 public:
  explicit CPanelFramePlaylist(CPlayerPlaylistBar& bar) : m_bar(bar) {}

  // Turns a panel item into the frame's form. The cue sheet and page address are copied only when
  // the item's flags say they apply, and are emptied otherwise, so a reused entry keeps no old
  // values in them. The entry's asNamed is not touched.
  static void CopyEntry(const CPlaylistItem& item, FramePlaylistEntry* entry) {
    entry->fileNames = item.fileNames;
    entry->subtitleFileNames = item.subtitleFiles;
    entry->cueSheet = item.hasCue ? item.cue_filename : CString();
    entry->albumTrack = 0;
    entry->failed = item.invalid;
    entry->duration = item.duration;
    entry->label = item.label;
    entry->device = item.type != CPlaylistItem::kFile;
    entry->pageUrl = item.isPageEntry ? item.ydlSourceURL : CString();
    entry->userAgent = item.streamUserAgent;
    // The caller may pass an entry that was filled before; without this the tracks would pile up.
    entry->streamSubtitles.clear();
    for (const StreamSubtitleTrack& track : item.streamSubtitles)
      entry->streamSubtitles.push_back({track.lang, track.ext, track.url, track.data, track.isAutomaticCaptions});
    entry->videoInput = item.vinput;
    entry->videoChannel = item.vchannel;
    entry->audioInput = item.ainput;
  }
  // The way back from CopyEntry's subtitle loop. Both loops fill the structures by position, so a
  // change to the order of fields in either structure has to be followed in both.
  static std::vector<StreamSubtitleTrack> PanelTracks(const FramePlaylistEntry& entry) {
    std::vector<StreamSubtitleTrack> tracks;
    for (const FrameStreamSubtitle& track : entry.streamSubtitles)
      tracks.push_back({track.language, track.ext, track.url, track.data, track.automatic});
    return tracks;
  }

  size_t GetCount() const override { return static_cast<size_t>(m_bar.Core().GetCount()); }
  bool GetCurrent(FramePlaylistEntry* entry) const override {
    CPlaylistItem item(true);
    if (!m_bar.Core().CopyCurrentEntry(item)) return false;
    CopyEntry(item, entry);
    return true;
  }
  bool GetEntry(size_t index, FramePlaylistEntry* entry) const override {
    // Held until the entry is copied, because GetAt reads the item inside the list, where another
    // thread could otherwise change or remove it.
    auto guard = m_bar.Core().Lock();
    const CPlaylist& list = m_bar.Core().Playlist();
    POSITION pos = list.FindIndex(index);
    if (!pos) return false;
    CopyEntry(list.GetAt(pos), entry);
    return true;
  }
  // Gives an unselected list its first row as the current one and leaves an existing selection
  // alone. False means that the list is empty.
  bool EnsureCurrent() override {
    if (m_bar.Core().GetCount() == 0) return false;
    if (m_bar.Core().CurrentRow() < 0) m_bar.Core().SetCurrentIndex(0);
    return true;
  }
  // Both follow the play order, wrap at its ends and pass over entries that
  // failed to open.
  bool MoveNext() override { return m_bar.Core().SelectNextItem(); }
  bool MovePrevious() override { return m_bar.Core().SelectPreviousItem(); }
  bool IsAtLastEntry() const override { return m_bar.Core().IsAtEnd(); }
  // The core's setter returns the row it changed, and Redraw repaints just that one; a negative
  // row repaints nothing.
  void SetCurrentFailed(bool failed) override { Redraw(m_bar.Core().SetCurrentInvalid(failed)); }
  void SetCurrentDuration(REFERENCE_TIME duration) override { Redraw(m_bar.Core().SetCurrentDuration(duration)); }
  void Clear() override { m_bar.Clear(); }
  void Append(const FramePlaylistEntry& entry) override {
    const std::vector<StreamSubtitleTrack> tracks = PanelTracks(entry);
    // What the user names (a playlist file, a folder, a pattern, a
    // shortcut) is read into the entries it stands for; the streams found
    // on a web page are already what plays.
    if (entry.pageUrl.IsEmpty() && !entry.device && !entry.asNamed) {
      m_bar.Append(entry.fileNames, &entry.subtitleFileNames, entry.label, entry.pageUrl, entry.userAgent,
                   entry.cueSheet, &tracks);
      return;
    }
    // An entry with a page address, a device, or one marked asNamed goes into the core as it
    // stands. This bypasses the panel's own Append, so the visible list is refreshed separately.
    m_bar.Core().AddItem(entry.fileNames, &entry.subtitleFileNames, entry.label, entry.pageUrl, entry.userAgent,
                         entry.cueSheet, &tracks);
    m_bar.Refresh();
  }
  // The names are put in as given: unlike Append, this has no branch that hands them to the panel
  // to be read into several entries.
  void ReplaceCurrent(const FramePlaylistEntry& entry) override {
    const std::vector<StreamSubtitleTrack> tracks = PanelTracks(entry);
    m_bar.Core().ReplaceCurrentItem(entry.fileNames, &entry.subtitleFileNames, entry.label, entry.pageUrl,
                                    entry.userAgent, entry.cueSheet, &tracks);
    m_bar.Refresh();
  }
  bool SelectFirst() override {
    if (m_bar.Core().GetCount() == 0) return false;
    m_bar.Core().SelectFirstItem();
    return true;
  }
  bool SelectLast() override {
    if (m_bar.Core().GetCount() == 0) return false;
    m_bar.Core().SelectLastItem();
    return true;
  }
  int CurrentIndex() const override { return m_bar.Core().CurrentRow(); }
  bool SetCurrentIndex(size_t index) override {
    // Checked before the cast to int, since a very large index could turn negative there and pass
    // for a row.
    if (index >= static_cast<size_t>(m_bar.Core().GetCount())) return false;
    m_bar.Core().SetCurrentIndex(static_cast<int>(index));
    return true;
  }
  CStringW GetLabel(size_t index) const override { return m_bar.Core().GetRowLabel(static_cast<int>(index), 0); }
  void SortByPathFrom(size_t first) override {
    {
      // The inner block lets go of the list lock before Refresh runs, so the panel's redraw is not
      // done while this method holds it.
      auto guard = m_bar.Core().Lock();
      m_bar.Core().Playlist().SortByPath(static_cast<int>(first));
    }
    m_bar.Refresh();
  }
  void Randomize() override { m_bar.Core().Randomize(); }
  bool GetUnchangedPlaylistPath(CStringW* path) override {
    CString file;
    // On false the caller's path is left as it was.
    if (!m_bar.GetUnchangedPlaylistPath(file)) return false;
    *path = file;
    return true;
  }

 private:
  void Redraw(int row) {
    // The message takes a first and a last row, so passing the same row twice repaints one line.
    // The list window is checked because the playlist can be used while that window does not
    // exist.
    if (row >= 0 && m_bar.List().GetSafeHwnd())
      m_bar.List().SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
  }

  // Borrowed from the panel, so this view must not be used once the bar is gone.
  CPlayerPlaylistBar& m_bar;
};

}  // namespace

// Keeps the panel together with the owner it calls back. The order of the members matters: owner
// is built first because bar's constructor takes it, and bar is destroyed first, while owner is
// still there to answer.
struct FramePlaylistPanel {
  explicit FramePlaylistPanel(CMainFrame* frame) : owner(frame), bar(owner, Shuffle()) {}
  // Static because it is called while the members are still being constructed; it needs nothing
  // from the object.
  static bool Shuffle() {
    const CAppSettings* settings = AfxGetAppSettings();
    return settings && settings->ShufflePlaylistItems;
  }
  CFramePlaylistOwner owner;
  CPlayerPlaylistBar bar;
};

namespace {

// Shared by the restore and the save of the "Visible" value, which have to agree on the section.
constexpr wchar_t kPanelSection[] = L"ToolBars\\Playlist";

// The start-up's restore, on the application's main window.
void RestoreMainFramePlaylist(const CString& lastPlayedFile) {
  CWinApp* app = AfxGetApp();
  // The cast gives null when the main window is missing or of another class, and then nothing is
  // restored.
  auto* frame = app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr;
  if (frame) frame->RestorePlaylistPanel(CMainFrame::DefaultAutoPlaylistPath(), lastPlayedFile);
}

}  // namespace

void FramePlaylistPanelDelete::operator()(FramePlaylistPanel* panel) const { delete panel; }

// Brings the panel's track list in line with what is loaded: cleared unless a file is fully
// loaded, otherwise filled from the first filter that offers chapters. If none does, the panel is
// handed a null chapter bag.
void CMainFrame::RefreshAlbumTracks() {
  CPlayerPlaylistBar* bar = GetPlaylistBar();
  if (!bar || !bar->GetSafeHwnd()) return;
  if (GetLoadState() != MediaLoadState::Loaded) {
    bar->ClearAlbumTracks();
    return;
  }
  // The chapters of the file, from the filter of the graph that lists them.
  ATL::CComPtr<IDSMChapterBag> chapters;
  ATL::CComPtr<IGraphBuilder> graph;
  {
    // The lock covers only the copying of the pointer. The copy holds its own reference, so the
    // graph stays alive during the enumeration even if the member is reset meanwhile.
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
  }
  ATL::CComPtr<IEnumFilters> filters;
  if (graph && SUCCEEDED(graph->EnumFilters(&filters)) && filters) {
    // The filter is released after each round because Next writes a new reference into the same
    // pointer. The loop tests chapters itself, so a filter that lacks the interface simply leads
    // on to the next one.
    for (ATL::CComPtr<IBaseFilter> filter; !chapters && filters->Next(1, &filter, nullptr) == S_OK; filter.Release())
      filter->QueryInterface(__uuidof(IDSMChapterBag), reinterpret_cast<void**>(&chapters));
  }
  bar->LoadAlbumTracks(chapters, m_fAudioOnly);
}

// Null until CreatePlaylistPanel has stored a finished panel; callers here also check the window
// handle before using the bar.
CPlayerPlaylistBar* CMainFrame::GetPlaylistBar() const { return m_pPlaylistPanel ? &m_pPlaylistPanel->bar : nullptr; }

std::unique_ptr<IFramePlaylist> CMainFrame::MakePanelPlaylist(CPlayerPlaylistBar& bar) {
  return std::make_unique<CPanelFramePlaylist>(bar);
}

// Builds the panel in a local pointer, so a failure on the way destroys it and leaves the member
// unset. Docking is enabled on the frame before the bar is created and docked, and the starting
// width is set before the window is made.
bool CMainFrame::CreatePlaylistPanel() {
  auto panel = std::unique_ptr<FramePlaylistPanel, FramePlaylistPanelDelete>(new FramePlaylistPanel(this));
  if (!EnableThemedDocking(this, CBRS_ALIGN_ANY)) return false;
  // Wide enough for both tabs and the Time column at the window's DPI.
  panel->bar.SetStartingWidth(CPlayerPlaylistBar::kStartingWidth);
  if (!panel->bar.Create(this)) return false;
  panel->bar.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&panel->bar, AFX_IDW_DOCKBAR_RIGHT);
  ShowControlBar(&panel->bar, FALSE, FALSE);
  // The move hands over ownership without moving the object, so the bar address already given to
  // the docking code stays valid. The controls layout and the playlist below take the bar from the
  // member and so have to come after this.
  m_pPlaylistPanel = std::move(panel);
  // The controls layout shows, hides and auto-hides it from now on.
  if (CMainFrameControls* controls = GetControls())
    controls->SetPanels({{CMainFrameControls::kPlaylist, &m_pPlaylistPanel->bar}});
  SetPlaylist(MakePanelPlaylist(m_pPlaylistPanel->bar));
  SetPlaylistStartupRestore(&RestoreMainFramePlaylist);
  return true;
}

// Empty when there is no settings folder. RestorePlaylistPanel passes that on, and
// SavePlaylistPanelState then skips writing the list.
CString CMainFrame::DefaultAutoPlaylistPath() {
  CVendrakeApp* app = AfxGetVendrakeApp();
  CString folder;
  if (!app || !app->GetSettingsFolder(folder) || folder.IsEmpty()) return CString();
  CString path;
  CombinePathInto(path, folder, CurrentEdition().autosavePlaylist);
  return path;
}

void CMainFrame::RestorePlaylistPanel(const CString& autoPlaylistPath, const CString& lastPlayedFile) {
  CPlayerPlaylistBar* bar = GetPlaylistBar();
  if (!bar || !bar->GetSafeHwnd()) return;
  // Set before the list is loaded at the end, as LoadAutoPlaylist is given only the last played
  // file and not the path.
  bar->SetAutoPlaylistPath(autoPlaylistPath);
  // Back on the side (or floating where) it was, with its sizes.
  bar->LoadState(this);
  // With no stored value the default of 1 shows the panel, so it appears on a first run although
  // it was created hidden.
  if (AppGetProfileInt(kPanelSection, L"Visible", 1) != 0 && !bar->IsWindowVisible()) {
    ShowControlBar(bar, TRUE, FALSE);
    RecalcLayout();
  }
  bar->LoadAutoPlaylist(lastPlayedFile);
}

void CMainFrame::SavePlaylistPanelState() {
  CPlayerPlaylistBar* bar = GetPlaylistBar();
  // Only a playlist the start-up restored is kept for the next run.
  if (!bar || !bar->GetSafeHwnd()) return;
  // The bar's own state is saved even when the playlist is not; the path check below guards the
  // rest.
  bar->SaveState();
  if (bar->AutoPlaylistPath().IsEmpty()) return;
  bar->SaveAutoPlaylist(false);
  CAppSettings* settings = AfxGetAppSettings();
  const bool hideInFullScreen = settings && settings->HidePlaylistFullScreen;
  AppWriteProfileInt(kPanelSection, L"Visible", bar->SavesAsVisible(hideInFullScreen) ? 1 : 0);
  if (settings) {
    CString listFile;
    // Cleared when the list does not match an unchanged playlist file, so that the next run does
    // not find a path left from an earlier list.
    settings->ExternalPlayListPath = bar->GetUnchangedPlaylistPath(listFile) ? listFile : CString();
  }
}

// Handles the Playlist command ahead of the usual routing; true means handled, and false lets
// other commands and notification codes go on.
bool CMainFrame::PlaylistCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  CPlayerPlaylistBar* bar = GetPlaylistBar();
  if (!bar || !bar->GetSafeHwnd() || nID != CPlayerPlaylistBar::kPanelId) return false;
  if (nCode == static_cast<int>(CN_COMMAND)) {
    // With handler info supplied, MFC is only asking whether a handler exists, so the panel must
    // not be toggled.
    if (pHandlerInfo) return true;
    if (CMainFrameControls* controls = GetControls())
      controls->TogglePanel(CMainFrameControls::kPlaylist);
    else
      ShowControlBar(bar, !bar->IsWindowVisible(), FALSE);
    RecalcLayout();
    // Read back after the toggle, because the controls layout decides what is shown.
    const bool show = bar->IsWindowVisible();
    // A row that was to be shown while the list was hidden: the current one.
    if (show && bar->m_scrollPending) {
      // Cleared even when there is no current row, so the request does not come up again the next
      // time the panel is shown.
      bar->m_scrollPending = false;
      if (const int row = bar->Core().CurrentRow(); row >= 0) bar->List().EnsureVisible(row, TRUE);
    }
    return true;
  }
  if (nCode == static_cast<int>(CN_UPDATE_COMMAND_UI) && pExtra) {
    static_cast<CCmdUI*>(pExtra)->SetCheck(bar->IsWindowVisible() ? 1 : 0);
    return true;
  }
  return false;
}
